// The picture dialog: a preview of the file under the cursor, German filters, OK returns the file.
#include "picturedialog.h"

#include <QApplication>
#include <QDeadlineTimer>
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
};

// Runs the dialog, points it at file, then accepts or rejects it.
QString RunDialog(const QString& file, bool accept, DialogRun& run)
{
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        run.filters = dialog->nameFilters();
        dialog->selectFile(file);
        if (WaitFor([&] { return FindLabel(dialog, QStringLiteral("Bildpunkte")) != nullptr; })) {
            run.preview = FindLabel(dialog, QStringLiteral("Bildpunkte"))->text();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->pixmap().isNull())
                    run.pictureShown = true;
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

} // namespace
