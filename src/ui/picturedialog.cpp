// SPDX-License-Identifier: GPL-3.0-or-later
#include "picturedialog.h"

#include "bmpcheck.h"
#include "pageeditor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Asks for a picture file in Qt's own file dialog, extended by a preview pane. Selecting or typing
// a file name runs MakePreview, whose picture and text go into two labels. BMP files pass through
// ReadBitmapFile, the reader that page loading uses, while other formats are shown but marked as
// not loadable. The chosen path is returned without being loaded, and an empty string means
// cancel.
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;
constexpr qint64 kMaxPreviewBytes = 64LL * 1024 * 1024;

// Small picture of the file, or a word why there is none.
struct Preview {
    QPixmap Picture;
    QString Text;
};

Preview MakePreview(const QString& path)
{
    Preview result;
    const QFileInfo info(path);
    // A folder or a missing file gives an empty result, which clears both labels.
    if (!info.isFile())
        return result;
    QImage image;
    const QByteArray format = QImageReader::imageFormat(path);
    if (format == "bmp") {
        // Read exactly as the loading reads it: what shows here is what the page gets, and a file the
        // loading refuses shows the loading's message.
        try {
            image = ReadBitmapFile(path);
        } catch (const std::runtime_error& e) {
            result.Text = QString::fromUtf8(e.what());
            return result;
        }
    } else {
        if (info.size() > kMaxPreviewBytes) {
            result.Text = QStringLiteral("Keine Vorschau");
            return result;
        }
        QImageReader reader(path, format);
        const QSize size = reader.size();
        // The size is asked before the pixels are decoded, so a huge picture is turned down early,
        // as is one whose size is unknown. The product is 64-bit because 60000 x 60000 =
        // 3600000000 exceeds an int.
        if (!size.isValid() || qint64(size.width()) * size.height() > bmp::kMaxPixels) {
            result.Text = QStringLiteral("Keine Vorschau");
            return result;
        }
        image = reader.read();
    }
    if (image.isNull()) {
        result.Text = QStringLiteral("Keine Vorschau");
        return result;
    }
    // Small pictures are enlarged too: 16 x 16 becomes 120 x 120. The text below still gives the
    // unscaled size.
    result.Picture = QPixmap::fromImage(
        image.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::FastTransformation));
    result.Text = QStringLiteral("%1 × %2 Bildpunkte").arg(image.width()).arg(image.height());
    if (format != "bmp")
        result.Text += QStringLiteral("\n(nur BMP-Dateien lassen sich laden)");
    return result;
}

} // namespace

QString GetPictureFileName(QWidget* parent, const QString& title)
{
    // Kept between calls, so the next dialog opens where the last file was accepted; a cancel
    // leaves it unchanged.
    static QString folder;
    if (folder.isEmpty())
        folder = QDir::currentPath();

    QFileDialog dialog(parent, title, folder);
    // The pane needs Qt's own dialog, since a native one offers neither a layout to extend nor a
    // name field to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true); // the patterns list every case twice
    const QString bitmaps = QStringLiteral("Bitmap-Dateien (*.bmp *.BMP *.dib *.DIB)");
    dialog.setNameFilters({QStringLiteral("Alle Grafikdateien (*.bmp *.BMP *.dib *.DIB *.png *.PNG *.jpg *.JPG "
                                          "*.jpeg *.JPEG *.gif *.GIF *.ico *.ICO)"),
                           bitmaps, QStringLiteral("Alle Dateien (*)")});
    dialog.selectNameFilter(bitmaps);

    auto* pane = new QWidget(&dialog);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(6, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Vorschau"), pane);
    auto* picture = new QLabel(pane);
    picture->setFixedSize(kPreviewWidth + 4, kPreviewHeight + 4);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFrameShape(QFrame::StyledPanel);
    auto* details = new QLabel(pane);
    details->setWordWrap(true);
    details->setFixedWidth(kPreviewWidth + 4);
    paneLayout->addWidget(caption);
    paneLayout->addWidget(picture);
    paneLayout->addWidget(details);
    paneLayout->addStretch(1);
    // The pane goes into a new column to the right and spans the existing rows.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (dialog.layout())
        dialog.layout()->addWidget(pane);

    // Captures the labels by pointer; they are children of the pane, which is also the context of
    // both connections, so the calls end with it.
    auto show = [picture, details](const QString& path) {
        const Preview preview = MakePreview(path);
        picture->setPixmap(preview.Picture);
        details->setText(preview.Text);
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, show);
    // A name typed or set into the name field shows as well.
    if (auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QObject::connect(nameField, &QLineEdit::textChanged, pane, [&dialog, show](const QString& text) {
            if (text.isEmpty())
                return;
            // A relative name is resolved against the folder the dialog shows, not the working
            // directory; the test below keeps half-typed names from clearing the preview.
            const QString path = QDir(dialog.directory()).absoluteFilePath(text);
            if (QFileInfo(path).isFile())
                show(path);
        });
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    folder = QFileInfo(chosen).absolutePath();
    return chosen;
}
