// SPDX-License-Identifier: GPL-3.0-or-later
// The picture dialog: a preview of the file under the cursor, German filters, OK returns the file.
#include "picturedialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

QLabel* FindLabel(QWidget* dialog, const QString& part)
{
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text().contains(part))
            return label;
    return nullptr;
}

bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct DialogRun {
    QStringList filters;
    QString preview;
    bool pictureShown = false;
    QImage picture;
};

// Runs the dialog, points it at file, waits for the preview to say `expect`, then accepts or rejects.
QString RunDialog(const QString& file, bool accept, DialogRun& run,
                  const QString& expect = QStringLiteral("Bildpunkte"))
{
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        run.filters = dialog->nameFilters();
        dialog->selectFile(file);
        if (WaitFor([&] { return FindLabel(dialog, expect) != nullptr; })) {
            run.preview = FindLabel(dialog, expect)->text();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->pixmap().isNull()) {
                    run.pictureShown = true;
                    run.picture = label->pixmap().toImage();
                }
        }
        QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject", Qt::QueuedConnection);
    });
    return GetPictureFileName(nullptr, QStringLiteral("Grafikdatei laden"));
}

TEST(PictureDialogTest, PreviewsTheFileAndReturnsItOnOk)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bild.bmp"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(picture.save(file, "BMP"));

    DialogRun run;
    EXPECT_EQ(RunDialog(file, true, run), file);
    EXPECT_TRUE(run.preview.contains(QStringLiteral("64 × 48 Bildpunkte"))) << run.preview.toStdString();
    EXPECT_TRUE(run.pictureShown);
    ASSERT_FALSE(run.filters.isEmpty());
    EXPECT_TRUE(run.filters.filter(QStringLiteral("Bitmap-Dateien")).size() == 1);
    EXPECT_TRUE(run.filters.filter(QStringLiteral("Alle Dateien")).size() == 1);

    DialogRun cancelled;
    EXPECT_EQ(RunDialog(file, false, cancelled), QString());
}

// The preview reads as the loading does: a picture with 10 and 11 bits a channel shows its colours,
// not black, and a file too short for its header gets the loading's refusal instead of a read past it.
TEST(PictureDialogTest, PreviewReadsAsTheLoadingDoes)
{
    DialogRun wide;
    RunDialog(QStringLiteral(DT_BMPSUITE_DIR "/q/rgb32-111110.bmp"), false, wide);
    EXPECT_TRUE(wide.preview.contains(QStringLiteral("127 × 64 Bildpunkte"))) << wide.preview.toStdString();
    ASSERT_TRUE(wide.pictureShown);
    int dark = 0;
    const QImage shown = wide.picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 32;
    EXPECT_LT(dark, shown.width() * shown.height() / 2);

    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("kurz.bmp"));
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A 20-byte OS/2 header with bit-field compression, the masks behind it cut away.
    const unsigned char bytes[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 46, 0, 0, 0, 20, 0, 0, 0, 1, 0,
                                   0,   0,   1, 0, 0, 0, 1, 0, 16, 0, 3, 0, 0, 0, 0x1F, 0, 0, 0};
    file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    file.close();
    DialogRun refused;
    RunDialog(cut, false, refused, QStringLiteral("Bitmap image is not valid"));
    EXPECT_EQ(refused.preview, QStringLiteral("Bitmap image is not valid"));
    EXPECT_FALSE(refused.pictureShown);
}

} // namespace
