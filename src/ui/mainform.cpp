// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainform.h"

#include "cexportaction.h"
#include "checkdialog.h"

#include "ui_mainform.h"

#include "chardef.h"
#include "graphicpage.h"
#include "pageeditor.h"
#include "pageimage.h"
#include "printerform.h"
#include "settingsfile.h"
#include "textpage.h"
#include "widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <exception>

// Runs the main window that feeds the display. Signals from the controls pass through Guarded,
// apart from closing and the simulation request, into handlers that read the controls and send
// over FBus. InitDisplay is the centre: it sends the setup for FOrganisation, keeps the returned
// FGeometry, refits the cursor fields and sends the pages again, so the transfers depend on it
// having run. The constructor builds the page editors and the timer before it connects them. The
// port settings are loaded there and saved on closing.
const char* const kApplicationTitle = "G242CX5R1AC Display-Testprogramm";
TMainForm* MainForm = nullptr;

namespace {

// The values are page positions in PageControl1 and must follow its order, since tabs are shown,
// hidden and selected by them.
enum TabIndex { kTabGraphic1 = 0, kTabGraphic2 = 1, kTabText = 2, kTabCursor = 3 };

const char* const kMemoryQuestion =
    "Der gewünschte Zeichensatz paßt im gemischten Text&Grafik-Modus nicht in den Displayspeicher. "
    "Soll in den reinen Textmodus umgeschaltet werden?";

// The locale's long time format without a time zone: hours, minutes and seconds.
QString TimeOfDayText()
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Takes out each "t", so "HH:mm:ss t" becomes "HH:mm:ss " and trimmed() below drops the blank
    // left at the end.
    format.remove(QLatin1Char('t'));
    return locale.toString(QTime::currentTime(), format.trimmed());
}

// An edit field's background: the window colour when it takes input, button face when not.
void SetFieldColour(QWidget* w, QPalette::ColorRole role)
{
    // Taken from the application's palette, because the widget's own Base may already have been
    // replaced by an earlier call.
    const QColor wanted = QApplication::palette().color(role);
    if (w->palette().color(QPalette::Base) == wanted)
        return; // a new palette every time would fill the style's pixmap cache
    QPalette p = w->palette();
    p.setColor(QPalette::Base, wanted);
    w->setPalette(p);
}

} // namespace

// The order counts: setupUi makes the widgets that the later steps use, FormCreate makes the
// editors and the timer, and ConnectHandlers dereferences them. As the connections come last, they
// do not see the control changes made before them.
TMainForm::TMainForm(drv::PortSink& sink, settings::SettingsPaths settingsPaths, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()), FSink(sink), FBus(sink, FPortAddress),
      FSettingsPaths(std::move(settingsPaths))
{
    ui->setupUi(this);
    MainForm = this;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QFont memoFont(QStringLiteral("Fixedsys"));
    memoFont.setPixelSize(12);
    memoFont.setStyleHint(QFont::TypeWriter);
    ui->Memo1->setFont(memoFont);
    // Fixed client area without maximise; the menu bar sits above it.
    ui->centralwidget->setFixedSize(913, 681);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The layout holds the window at its size hint, so it follows the fixed central widget plus
    // the menu bar and cannot be dragged larger.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui->PageControl1->setCurrentIndex(kTabText);
    HighlightTabsUnderMouse(ui->PageControl1);
    // The groups of the narrow right-hand column need their full width for the item texts.
    for (TRadioGroup* group : findChildren<TRadioGroup*>())
        group->layout()->setContentsMargins(6, 2, 2, 2);
    // A replaceable function object, so callers do not depend on a real message box. Anything but
    // Yes counts as no, closing the box included.
    AskYesNo = [this](const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), text, QMessageBox::Yes | QMessageBox::No,
                        this);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
        box.button(QMessageBox::No)->setText(QStringLiteral("&Nein"));
        return box.exec() == QMessageBox::Yes;
    };
    // Guarded and FormClose call this without testing it, so it has to be set before any handler
    // can run.
    ReportError = [this](const QString& text) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, this);
        box.exec();
    };
    SetUpGlyphs();
    FormCreate();
    InstallAccelerators(this);
    ConnectHandlers();
}

TMainForm::~TMainForm()
{
    // A form created later has taken over the pointer; only the form it still points to may clear
    // it.
    if (MainForm == this)
        MainForm = nullptr;
}

// Either pointer may be null: the click that needs the dialog then returns without doing anything.
// Raw pointers are kept here, so the dialogs must outlive their use by this form.
void TMainForm::SetDialogs(TCharDefForm* charDef, TPrinterForm* printer)
{
    FCharDefForm = charDef;
    FPrinterForm = printer;
}

void TMainForm::SetUpGlyphs()
{
    const std::pair<QAbstractButton*, const char*> glyphs[] = {
        {ui->BitBtn1, ":/glyphs/init.png"},      {ui->BitBtn2, ":/glyphs/text.png"},
        {ui->BitBtn16, ":/glyphs/text.png"},     {ui->BitBtn3, ":/glyphs/font.png"},
        {ui->BitBtn15, ":/glyphs/font.png"},     {ui->BitBtn6, ":/glyphs/load.png"},
        {ui->BitBtn13, ":/glyphs/load.png"},     {ui->BitBtn4, ":/glyphs/white.png"},
        {ui->BitBtn11, ":/glyphs/white.png"},    {ui->BitBtn5, ":/glyphs/black.png"},
        {ui->BitBtn12, ":/glyphs/black.png"},    {ui->BitBtn8, ":/glyphs/edit.png"},
        {ui->BitBtn9, ":/glyphs/transfer.png"},  {ui->BitBtn10, ":/glyphs/abort.png"},
    };
    for (const auto& [button, path] : glyphs)
        button->setIcon(QIcon(QString::fromLatin1(path)));
    // Return on a focused button clicks it, as in the dialogs.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);
}

// Called by the constructor outside Guarded, so an exception raised here leaves the constructor
// instead of becoming a message.
void TMainForm::FormCreate()
{
    // Reading goes through the lookup paths, whereas FormClose saves to FSettingsPaths.write.
    const settings::PortSettings stored = settings::LoadPortSettings(settings::SettingsLookup(FSettingsPaths.lookup));
    FPortAddress = stored.PortAddress;
    FBidirectional = stored.Bidirectional;
    FCharSet = content::MakeDefaultCharSet();
    // InitDisplay passes this cell size to SendSetup, so it has to be set before the first
    // initialisation.
    FCharSet.Width = 8;
    FCharSet.Height = 8;
    const QPixmap pencil(QStringLiteral(":/cursors/pencil.png"));
    // A cross stands in when the picture cannot be loaded. The hot spot (4, 26) is the pixel of
    // the pencil that counts as the mouse position.
    appcursors::Register(1, pencil.isNull() ? QCursor(Qt::CrossCursor) : QCursor(pencil, 4, 26));
    ui->Image1->setCursor(appcursors::Get(1));
    ui->Image2->setCursor(appcursors::Get(1));
    FWorkBitmap = QImage();
    // One generator serves both graphics pages. TransferGraphicPage dereferences it unchecked, so
    // it must exist before the first transfer.
    FRandom = std::make_unique<content::DitherRandom>(content::DitherRandom::FromClock());
    FOrganisation = drv::kTwoGraphics;

    // Both editors get pointers to the same last position and work bitmap, so what one page leaves
    // there is seen by the other. These members must outlive the editors. The callback lets an
    // editor have its page sent without knowing the bus.
    FPage1 = std::make_unique<GraphicPageEditor>(ui->Image1, ui->Edit1, &FLastX, &FLastY, &FWorkBitmap,
                                                 [this] { TransferGraphicPage(1); });
    FPage2 = std::make_unique<GraphicPageEditor>(ui->Image2, ui->Edit2, &FLastX, &FLastY, &FWorkBitmap,
                                                 [this] { TransferGraphicPage(2); });
    FPage1->SetPencilCursor(appcursors::Get(1));
    FPage2->SetPencilCursor(appcursors::Get(1));
    ui->Image1->SetPicture(QImage(QStringLiteral(":/pictures/page1.bmp")));
    ui->Image2->SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));

    FTimer1 = new QTimer(this);
    FTimer1->setInterval(1000);
    // Started before ConnectHandlers connects it, which loses no tick: a timer fires only once the
    // event loop runs.
    FTimer1->start();
}

void TMainForm::ConnectHandlers()
{
    // Wraps a handler in a slot without parameters. Qt lets a slot take fewer arguments than its
    // signal, so the same wrapper fits clicked(bool) too. Handlers that need the arguments call
    // Guarded themselves.
    auto guard = [this](auto f) { return [this, f] { Guarded(f); }; };
    Ui::TMainForm& u = *ui;
    connect(FTimer1, &QTimer::timeout, this, guard([this] { Timer1Timer(); }));

    // Right-hand column and the menu bar.
    connect(u.BitBtn1, &QPushButton::clicked, this, guard([this] { InitDisplay(); }));
    connect(u.RadioGroup1, &TRadioGroup::Click, this, guard([this] { RadioGroup1Click(); }));
    connect(u.RadioGroup2, &TRadioGroup::Click, this, guard([this] { SetOverlay(); }));
    connect(u.CheckBox1, &TCheckBox::Click, this, guard([this] { SetDisplayOnOff(); }));
    // Closing goes without the wrapper, since FormClose catches and reports a failed save itself.
    connect(u.BitBtn10, &QPushButton::clicked, this, [this] { close(); });
    connect(u.Beenden1, &QAction::triggered, this, [this] { close(); });
    connect(u.Druckerschnittstelle1, &QAction::triggered, this, guard([this] { Druckerschnittstelle1Click(); }));
    connect(u.DisplaySimulation1, &QAction::triggered, this, [this] { emit SimulationRequested(); });
    connect(u.ModulPruefen1, &QAction::triggered, this, guard([this] { CheckModule(); }));
    connect(u.CQuelltextExportieren1, &QAction::triggered, this, guard([this] { ExportCSource(*this); }));

    // Graphics pages.
    struct PageControls {
        TImage* image;
        GraphicPageEditor* editor;
        QPushButton *write, *font, *load, *white, *black;
        TCheckBox* invert;
        TRadioGroup* display;
        int page;
    };
    // The two graphics pages differ only in their controls, so one loop connects both. A handler
    // added here applies to both pages.
    for (const PageControls& p :
         {PageControls{u.Image1, FPage1.get(), u.BitBtn2, u.BitBtn3, u.BitBtn6, u.BitBtn4, u.BitBtn5, u.CheckBox3,
                       u.RadioGroup3, 1},
          PageControls{u.Image2, FPage2.get(), u.BitBtn16, u.BitBtn15, u.BitBtn13, u.BitBtn11, u.BitBtn12,
                       u.CheckBox2, u.RadioGroup7, 2}}) {
        // p refers into a list that is gone after the loop, so the lambdas below copy the editor
        // pointer, and further down the page number, instead of capturing p.
        GraphicPageEditor* e = p.editor;
        connect(p.image, &TImage::MouseDown, this,
                [this, e](Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers m, int x, int y) {
                    // Capturing by reference is sound here because Guarded runs the operation
                    // before it returns.
                    Guarded([&] { e->MouseDown(b, bs, m, x, y); });
                });
        connect(p.image, &TImage::MouseMove, this,
                [this, e](Qt::MouseButtons bs, Qt::KeyboardModifiers m, int x, int y) {
                    Guarded([&] { e->MouseMove(bs, m, x, y); });
                });
        connect(p.image, &TImage::MouseUp, this,
                [this, e](Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers m, int x, int y) {
                    Guarded([&] { e->MouseUp(b, bs, m, x, y); });
                });
        connect(p.write, &QPushButton::clicked, this, guard([e] { e->ArmText(); }));
        connect(p.font, &QPushButton::clicked, this, guard([this, e] { e->ChooseFont(this); }));
        connect(p.load, &QPushButton::clicked, this, guard([this, e] { e->LoadPicture(this); }));
        connect(p.white, &QPushButton::clicked, this, guard([e] { e->FillWhite(); }));
        connect(p.black, &QPushButton::clicked, this, guard([e] { e->FillBlack(); }));
        const int page = p.page;
        // Inverting alters the picture data, so the whole page is sent again; the display choice
        // on the next line needs only the attribute command.
        connect(p.invert, &TCheckBox::Click, this, guard([this, page] { TransferGraphicPage(page); }));
        connect(p.display, &TRadioGroup::Click, this, guard([this] { SetDisplayOnOff(); }));
    }

    // Text page.
    connect(u.Memo1, &QPlainTextEdit::textChanged, this, guard([this] { Memo1Change(); }));
    // textChanged does not report a click that just moves the caret. Mouse events of a scroll area
    // arrive at its viewport, so the filter sits there and not on the memo.
    u.Memo1->viewport()->installEventFilter(this);
    connect(u.RadioGroup5, &TRadioGroup::Click, this, guard([this] { SetDisplayOnOff(); }));
    connect(u.RadioButton1, &TRadioButton::Click, this, guard([this] { RadioButton1Click(); }));
    connect(u.RadioButton2, &TRadioButton::Click, this, guard([this] { RadioButton2Click(); }));
    connect(u.BitBtn8, &QPushButton::clicked, this, guard([this] { BitBtn8Click(); }));
    connect(u.BitBtn9, &QPushButton::clicked, this, guard([this] { TransferText(); }));

    // Cursor page.
    connect(u.SpinEdit1, &TSpinEdit::Change, this, guard([this] { SetCursorAddress(); }));
    connect(u.SpinEdit2, &TSpinEdit::Change, this, guard([this] { SetCursorAddress(); }));
    connect(u.SpinEdit3, &TSpinEdit::Change, this, guard([this] { SetCursorForm(); }));
    connect(u.SpinEdit4, &TSpinEdit::Change, this, guard([this] { SetCursorForm(); }));
    connect(u.RadioGroup4, &TRadioGroup::Click, this, guard([this] { SetCursorForm(); }));
    connect(u.RadioGroup6, &TRadioGroup::Click, this, guard([this] { SetDisplayOnOff(); }));
}

void TMainForm::CheckModule()
{
    // reader is null when no ModuleReader is set or when it returns null, and the dialog is
    // created either way.
    drv::BusReader* reader = ModuleReader ? ModuleReader() : nullptr;
    CheckDialog dialog(FBus, reader, [this] { InitDisplay(); }, ModuleLineWhere, this);
    if (const std::string note = ModuleCheckNote ? ModuleCheckNote() : std::string(); !note.empty())
        dialog.AddNote(note);
    // A replacement, when set, runs instead of exec(), so the dialog need not wait for a user.
    if (RunCheckDialog)
        RunCheckDialog(dialog);
    else
        dialog.exec();
}

void TMainForm::Guarded(const std::function<void()>& operation)
{
    // Handlers can nest, and only the outermost one flushes. A click on BitBtn1 makes the depth 1;
    // a Change emitted by FitSpinEdit raises it to 2 and brings it back to 1 without a flush; the
    // end of InitDisplay reaches 0 and flushes once.
    ++FGuardDepth;
    try {
        operation();
    } catch (const std::exception& e) {
        // An error in a nested handler is reported at that level and goes no further, so the outer
        // operation carries on. The depth is still raised while the message is shown.
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("Unbekannter Fehler"));
    }
    // The operation has ended: let the trace and the virtual display catch up.
    if (--FGuardDepth == 0)
        FSink.Flush();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The memo's click: one per click (a double click is one click), released inside the memo.
    if (watched == ui->Memo1->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Qt sends press, release, double click, release. The flag marks the last release as
            // part of a click already handled.
            FMemoDoubleClick = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Reads and clears the flag in one step, whichever button was released, so it cannot
            // spoil the next click.
            const bool second = std::exchange(FMemoDoubleClick, false);
            if (mouse->button() == Qt::LeftButton && !second &&
                ui->Memo1->viewport()->rect().contains(mouse->position().toPoint()))
                Guarded([this] { Memo1Change(); });
        }
    }
    // Passed on in every case, so the memo still gets its own mouse handling.
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    if (!FShown) {
        // Set before FormShow runs, so neither a show event during it nor a later one, as after
        // hiding the window, initialises the display again.
        FShown = true;
        Guarded([this] { FormShow(); });
    }
    QMainWindow::showEvent(event);
}

void TMainForm::FormShow()
{
    // The first setup hangs on the group's Click signal, which leads to RadioGroup1Click and from
    // there to InitDisplay. It therefore has to come after ConnectHandlers.
    ui->RadioGroup1->SetItemIndex(drv::kTwoGraphics);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    // Accepted whether or not the settings could be saved. Closed is emitted only after the
    // attempt, so its receivers run when saving is over.
    event->accept();
    emit Closed();
}

void TMainForm::CloseBySignal()
{
    // Tells FormClose to write an error to stderr, as a modal box would wait for a user. close()
    // calls closeEvent before it returns, so the flag can be reset straight after.
    FClosingBySignal = true;
    close();
    FClosingBySignal = false;
}

void TMainForm::FormClose()
{
    try {
        settings::SavePortSettings(FSettingsPaths.write, settings::PortSettings{FPortAddress, FBidirectional});
    } catch (const std::exception& e) {
        // The window closes all the same; the user learns that the port choice was not kept.
        if (FClosingBySignal) {
            std::fprintf(stderr, "displaytest: %s\n", e.what());
            // Only closing by signal records the failure in the exit code; otherwise the message
            // box has told the user.
            FExitCode = 1;
        } else {
            ReportError(QString::fromUtf8(e.what()));
        }
    }
}

// --- Organisation and initialisation ------------------------------------------------------------

void TMainForm::RadioGroup1Click()
{
    Ui::TMainForm& u = *ui;
    // The cast wraps negative numbers: an index of -1 would become 255, which InitDisplay turns
    // away at its first test.
    FOrganisation = static_cast<uint8_t>(u.RadioGroup1->ItemIndex());
    // Entering the mixed mode goes back to the other character set whatever the size of the user's
    // own. Choosing that again passes the memory test in RadioButton2Click.
    if (FOrganisation == drv::kTextAndGraphics && u.RadioButton2->isChecked())
        u.RadioButton1->SetChecked(true);
    // Organisation 0 shows the text tab, 1 text and the first graphics page, 2 both graphics
    // pages. The cursor tab is not touched.
    u.PageControl1->setTabVisible(kTabGraphic1, FOrganisation == 1 || FOrganisation == 2);
    u.PageControl1->setTabVisible(kTabGraphic2, FOrganisation == 2);
    u.PageControl1->setTabVisible(kTabText, FOrganisation == 0 || FOrganisation == 1);
    if (FOrganisation == 0 || FOrganisation == 1)
        u.PageControl1->setCurrentIndex(kTabText);
    InitDisplay();
}

// Sends everything from the state of the controls, so it can be called again at any time. Setup
// comes first, then the character set, then the pages, because the later steps use the geometry
// that the setup returns.
void TMainForm::InitDisplay()
{
    if (FOrganisation > drv::kTwoGraphics)
        return;
    Ui::TMainForm& u = *ui;
    const bool userDefined = u.RadioButton2->isChecked();
    drv::AttributeControls c;
    c.CursorWidth = u.SpinEdit3->Value();
    c.CursorHeight = u.SpinEdit4->Value();
    c.CursorForm = u.RadioGroup4->ItemIndex();
    c.DisplayOn = u.CheckBox1->isChecked();
    c.CursorAttr = u.RadioGroup6->ItemIndex();
    c.TextAttr = u.RadioGroup5->ItemIndex();
    c.Graphic1Attr = u.RadioGroup3->ItemIndex();
    c.Graphic2Attr = u.RadioGroup7->ItemIndex();
    c.Overlay = u.RadioGroup2->ItemIndex();
    // The old geometry goes in and the new one replaces it. All the transfers and cursor addresses
    // below count on the new one.
    FGeometry = drv::SendSetup(FBus, FOrganisation, userDefined, FCharSet.Width, FCharSet.Height, FGeometry, c);

    if (userDefined)
        UploadCharSet();

    // The cursor fields may hold positions or sizes beyond the new geometry, so their ranges are
    // fitted before the transfers, which end by setting the cursor from these fields.
    const drv::CursorControlFit fit = drv::FitCursorControls(FOrganisation, FGeometry);
    FitSpinEdit(u.SpinEdit1, fit.Column.Maximum, fit.Column.ModValue, fit.Column.FixedValue);
    FitSpinEdit(u.SpinEdit2, fit.Row.Maximum, fit.Row.ModValue, fit.Row.FixedValue);
    FitSpinEdit(u.SpinEdit3, fit.Width.Maximum, fit.Width.ModValue, fit.Width.FixedValue);
    FitSpinEdit(u.SpinEdit4, fit.Height.Maximum, fit.Height.ModValue, fit.Height.FixedValue);
    u.SpinEdit4->setEnabled(fit.HeightEnabled);
    SetFieldColour(u.SpinEdit4, fit.HeightEnabled ? QPalette::Base : QPalette::Button);
    // A negative index means that the selected cursor form stays.
    if (fit.FormIndex >= 0)
        u.RadioGroup4->SetItemIndex(fit.FormIndex);
    u.RadioGroup4->setEnabled(fit.FormEnabled);

    // The default branch can only be the two graphics pages, as larger values have returned at the
    // top.
    switch (FOrganisation) {
    case drv::kTextOnly:
        TransferText();
        break;
    case drv::kTextAndGraphics:
        TransferText();
        TransferGraphicPage(1);
        break;
    default:
        TransferGraphicPage(1);
        TransferGraphicPage(2);
        break;
    }
}

// Maximum first, then the value modulo (maximum + 1), kept within the range; one change
// handler run when the shown text changes, as a typed change would.
void TMainForm::FitSpinEdit(TSpinEdit* spin, int maximum, bool modValue, int fixedValue)
{
    const QString before = spin->text();
    // Read before the maximum changes, since a lower maximum would clip the value and the modulo
    // would work on the wrong number.
    const int value = spin->Value();
    // With a maximum of 79, 85 gives 85 % 80 = 5. A value of 80 gives 0, which the clamp below
    // raises to the minimum if that is 1.
    const int result = modValue ? value % (maximum + 1) : fixedValue;
    {
        // Silences both steps, so no handler sees the new maximum with the old value. It ends with
        // the block, before Change is emitted by hand.
        const QSignalBlocker block(spin);
        spin->SetMaxValue(maximum);
        spin->SetValue(std::clamp(result, spin->minimum(), maximum));
    }
    // Compares the shown text, so a field that looks the same as before causes no extra cursor
    // command.
    if (spin->text() != before)
        emit spin->Change();
}

// --- Attribute operations -----------------------------------------------------------------------

void TMainForm::SetCursorForm()
{
    drv::SetCursorForm(FBus, ui->SpinEdit3->Value(), ui->SpinEdit4->Value(), ui->RadioGroup4->ItemIndex());
}

void TMainForm::SetDisplayOnOff()
{
    const Ui::TMainForm& u = *ui;
    // One call carries the on/off state and the attributes of cursor, text and both graphics
    // pages. That is why the check box and four radio groups all lead here, and why a change to
    // one sends the others again.
    drv::SetDisplayOnOff(FBus, FOrganisation, u.CheckBox1->isChecked(), u.RadioGroup6->ItemIndex(),
                         u.RadioGroup5->ItemIndex(), u.RadioGroup3->ItemIndex(), u.RadioGroup7->ItemIndex());
}

void TMainForm::SetOverlay()
{
    drv::SetOverlay(FBus, FOrganisation, ui->RadioGroup2->ItemIndex());
}

void TMainForm::SetCursorAddress()
{
    // Uses the geometry of the last setup. The transfers call this at their end to put the cursor
    // back where the fields say.
    drv::SetCursorAddress(FBus, FOrganisation, FGeometry, ui->SpinEdit1->Value(), ui->SpinEdit2->Value());
}

// --- Transfers ----------------------------------------------------------------------------------

void TMainForm::TransferText()
{
    // The memo's hard lines; a line separator (Shift+Return) inside a paragraph starts a line too.
    std::vector<std::string> lines;
    const QTextDocument* doc = ui->Memo1->document();
    // The limit is tested once per paragraph, so line separators can take the list beyond it: with
    // 16 rows and 15 lines collected, a paragraph with two separators makes 18.
    for (QTextBlock b = doc->begin(); b.isValid() && static_cast<int>(lines.size()) < FGeometry.TextRows;
         b = b.next()) {
        // Splitting an empty paragraph still gives one empty string, so blank lines keep their
        // row.
        for (const QString& text : b.text().split(QChar::LineSeparator)) {
            lines.push_back(content::ToWindows1252(std::u16string_view(
                reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()))));
        }
    }
    content::SendTextPage(FBus, lines, FGeometry);
    SetCursorAddress();
}

void TMainForm::UploadCharSet()
{
    content::SendCharSet(FBus, FCharSet);
    SetCursorAddress();
}

void TMainForm::TransferGraphicPage(int page)
{
    // Any number other than 1 selects the second page, its check box and its start address.
    const bool first = page == 1;
    const QImage& picture = (first ? ui->Image1 : ui->Image2)->Picture();
    const bool invert = (first ? ui->CheckBox3 : ui->CheckBox2)->isChecked();
    content::SendGraphicPage(FBus, first ? FGeometry.GraphicStart1 : FGeometry.GraphicStart2, picture, FGeometry,
                             invert, *FRandom);
    SetCursorAddress();
}

int TMainForm::CharSetMemoryNeed(const content::TCharSetStore& store) const
{
    return content::CharSetMemoryNeed(store);
}

// --- Text page ----------------------------------------------------------------------------------

// Counted like TransferText sends the text: a line separator starts a line, a character outside the
// basic plane (one "?" on the display) is one column.
std::pair<uint16_t, uint16_t> TMainForm::GetMemoCaret() const
{
    const QTextDocument* doc = ui->Memo1->document();
    // With text selected this is the start of the selection, wherever the caret itself stands.
    const int start = ui->Memo1->textCursor().selectionStart();
    const QTextBlock block = doc->findBlock(start);
    int line = 0;
    for (QTextBlock b = doc->begin(); b.isValid() && b != block; b = b.next())
        line += 1 + static_cast<int>(b.text().count(QChar::LineSeparator));
    const QString text = block.text();
    // Position within the paragraph, kept from running past its text.
    const int offset = std::min(static_cast<int>(text.size()), start - block.position());
    int column = 0;
    // For "ab", a separator and "c" with the caret at the end, the column goes 1, 2, back to 0 on
    // the next line, then 1.
    for (int i = 0; i < offset; ++i) {
        if (text[i] == QChar::LineSeparator) {
            ++line;
            // The second half of a surrogate pair adds no column, but a lone half does.
            column = 0;
        } else if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) {
            ++column;
        }
    }
    // Both numbers count from zero; Memo1Change adds 1 for the cursor fields.
    return {static_cast<uint16_t>(line), static_cast<uint16_t>(column)};
}

void TMainForm::Memo1Change()
{
    TransferText();
    const auto [line, column] = GetMemoCaret();
    ui->Edit3->setText(QStringLiteral("%1  %2").arg(line).arg(column));
    // The first character is 0, 0 in Edit3 but 1, 1 in the cursor fields, hence the + 1.
    ui->SpinEdit1->SetValue(column + 1);
    ui->SpinEdit2->SetValue(line + 1);
    // TransferText has already set the cursor, but from the old field values. This call sends the
    // position of the caret just worked out.
    SetCursorAddress();
}

// --- Character set ------------------------------------------------------------------------------

bool TMainForm::AskMemoryQuestion()
{
    return AskYesNo(QString::fromUtf8(kMemoryQuestion));
}

void TMainForm::RadioButton1Click()
{
    InitDisplay();
}

void TMainForm::RadioButton2Click()
{
    // The memory limit matters only when text and graphics share the display memory; in the other
    // organisations the set is taken without a question.
    if (FOrganisation == drv::kTextAndGraphics && CharSetMemoryNeed(FCharSet) > content::kCharSetMemoryLimit) {
        if (!AskMemoryQuestion()) {
            ui->RadioButton1->SetChecked(true);
            return;
        }
        // The user's set stays selected, as RadioGroup1Click drops it only on entering the mixed
        // mode.
        ui->RadioGroup1->SetItemIndex(drv::kTextOnly);
    }
    InitDisplay();
}

void TMainForm::BitBtn8Click()
{
    if (!FCharDefForm)
        return;
    // The dialog edits a copy, so Cancel, or No to the memory question, leaves the set in use as
    // it was.
    content::TCharSetStore work = FCharSet;
    if (!FCharDefForm->Execute(work))
        return;
    // Tests the edited copy, not the set in use, since a larger character cell can change the
    // need.
    if (FOrganisation == drv::kTextAndGraphics && CharSetMemoryNeed(work) > content::kCharSetMemoryLimit) {
        if (!AskMemoryQuestion())
            return;
        ui->RadioGroup1->SetItemIndex(drv::kTextOnly);
    }
    // Has to come before the lines below, because InitDisplay sends FCharSet.
    FCharSet = work;
    // If the user's set is already selected, the display is set up directly. Otherwise selecting
    // it leads through the button's Click to RadioButton2Click.
    if (ui->RadioButton2->isChecked())
        InitDisplay();
    else
        ui->RadioButton2->SetChecked(true);
}

// --- Clock and port dialog ----------------------------------------------------------------------

void TMainForm::Timer1Timer()
{
    // Only the first page's editor is given the time; it is called on each tick, whichever
    // organisation is chosen.
    FPage1->DrawClock(TimeOfDayText());
}

void TMainForm::Druckerschnittstelle1Click()
{
    if (!FPrinterForm)
        return;
    const uint16_t before = FPortAddress;
    // Its destructor reports a changed address on every way out, even when the dialog throws. It
    // runs at the end of the function, so PortAddressChanged follows PortChosen.
    struct Notify {
        TMainForm* form;
        uint16_t before;
        ~Notify()
        {
            if (form->FPortAddress != before)
                emit form->PortAddressChanged(form->FPortAddress);
        }
    } notify{this, before};
    // PortChosen is emitted when the dialog returns true, even if the address is the same as
    // before; PortAddressChanged needs a different one.
    if (RunPortDialog(*FPrinterForm, FPortAddress, FBidirectional))
        emit PortChosen(FPortAddress);
}
