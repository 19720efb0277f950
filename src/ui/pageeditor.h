// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Editing of one graphics page: painting with the mouse, text placement, fills and picture loading.
// The main window makes one editor per page and calls it from its handlers; every operation that
// changes the page ends with the transfer it was given. Errors are thrown as std::runtime_error with a
// German message, before anything has changed.
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;
class TImage;

class GraphicPageEditor {
public:
    using Transfer = std::function<void()>;
    // Font dialog: preset with font and colour, true when the user confirmed (font and colour updated).
    using FontChooser = std::function<bool(QWidget* parent, QFont& font, QColor& color)>;
    // Picture dialog: the chosen file, empty on cancel.
    using FileChooser = std::function<QString(QWidget* parent)>;

    static constexpr int kPageWidth = 320;
    static constexpr int kPageHeight = 240;

    // lastX/lastY are the pen's last point, shared by both pages; workBitmap is the main window's
    // scratch bitmap that picture files are read into. All pointers must outlive the editor.
    GraphicPageEditor(TImage* image, QLineEdit* textField, int* lastX, int* lastY, QImage* workBitmap,
                      Transfer transfer);

    // Mouse handlers of the preview (picture coordinates).
    void MouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);

    // "Text schreiben": the next press on the preview places the text field's text.
    void ArmText();
    bool PlaceTextArmed() const { return FPlaceText; }

    // "Schriftart wählen": font dialog preset with the text field's font; confirmed → the field's font.
    void ChooseFont(QWidget* parent);

    // "Alles weiß" / "Alles schwarz": the picture becomes 320 x 240 in one colour, which also becomes the
    // fill colour behind text.
    void FillWhite();
    void FillBlack();

    // "Grafikdatei laden": picture dialog, then LoadPictureFile. Cancel changes nothing.
    void LoadPicture(QWidget* parent);
    // Reads a BMP file into the work bitmap and draws it scaled into the page, then transfers.
    // Throws std::runtime_error, leaving page, work bitmap and display untouched.
    void LoadPictureFile(const QString& path);

    // The clock: the time in the text field's font at (7, 100), opaque, nothing transferred.
    void DrawClock(const QString& timeText);

    // Draws text with the top-left corner of its first character cell at (x, y), opaque with the fill
    // colour, in the text field's font and the text colour snapped to black or white.
    void DrawText(int x, int y, const QString& text);

    // Fill colour behind text: white at start, black after "Alles schwarz".
    QColor FillColor() const { return FFillBlack ? QColor(Qt::black) : QColor(Qt::white); }
    // Colour of text: the one chosen in the font dialog, else the text field's text colour.
    QColor TextColor() const;
    void SetTextColor(const QColor& color);

    void SetFontChooser(FontChooser chooser) { FFontChooser = std::move(chooser); }
    void SetFileChooser(FileChooser chooser) { FFileChooser = std::move(chooser); }
    void SetPencilCursor(const QCursor& cursor);
    const QCursor& PencilCursor() const { return FPencil; }

    TImage* Image() const { return FImage; }

private:
    void Fill(bool black);
    void PenLine(int x0, int y0, int x1, int y1, bool black);
    void PenPixel(int x, int y, bool black);

    TImage* FImage;
    QLineEdit* FTextField;
    int* FLastX;
    int* FLastY;
    QImage* FWorkBitmap;
    Transfer FTransfer;
    FontChooser FFontChooser;
    FileChooser FFileChooser;
    QCursor FPencil;
    QColor FTextColor; // invalid until the font dialog returns one
    bool FPlaceText = false;
    bool FFillBlack = false;
};

// Reads a BMP file as the picture loading does: checked first (kind, truncation, at most 256 MiB
// decoded), then read as BMP only (bit-field pictures decoded here, every channel scaled by its own
// width), converted to 32 bits a pixel, at 96 dpi. Throws std::runtime_error with a German message.
QImage ReadBitmapFile(const QString& path);

// Target rectangle of a w x h picture in the 320 x 240 page: fills the full width or the full height,
// keeps the proportions, edge rounded half to even.
QRect PictureTarget(int width, int height);

// Grey value as the transfer computes it; 128 or more counts as white.
bool IsWhite(const QColor& color);

// The pencil cursor from the resources, hot spot at its tip (4, 26).
QCursor LoadPencilCursor();
