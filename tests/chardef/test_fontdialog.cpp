// The font dialog with colour: presetting keeps the real style, OK hands back font and colour,
// Cancel leaves both alone.
#include "fontdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

QFont DejaVuSans(int pointSize)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(pointSize);
    return f;
}

TEST(FontDialog, PresetKeepsRegularStyleAndSize)
{
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "DejaVu Sans not installed";
    for (int size : {8, 11, 100}) {
        SCOPED_TRACE(size);
        QFont font = DejaVuSans(size);
        QColor color(Qt::black);
        const bool ok = ChooseFontWithColor(nullptr, font, color, {}, [](QDialog&) { return int(QDialog::Accepted); });
        ASSERT_TRUE(ok);
        EXPECT_EQ(font.family(), "DejaVu Sans");
        EXPECT_FALSE(font.italic());
        EXPECT_EQ(font.weight(), QFont::Normal);
        EXPECT_TRUE(font.styleName().isEmpty());
        EXPECT_EQ(font.pointSize(), size);
        EXPECT_EQ(color, QColor(Qt::black));
    }
}

TEST(FontDialog, OkReturnsColourAndEffects)
{
    QFont font = DejaVuSans(10);
    QColor color(Qt::black);
    const bool ok = ChooseFontWithColor(nullptr, font, color, QStringLiteral("Schriftart"), [](QDialog& d) {
        auto& dialog = static_cast<TFontColorDialog&>(d);
        EXPECT_EQ(dialog.windowTitle(), "Schriftart");
        dialog.ColorBox()->setCurrentIndex(dialog.ColorBox()->findText(QString::fromUtf8("Rot")));
        const auto boxes = dialog.findChildren<QCheckBox*>();
        EXPECT_EQ(boxes.size(), 2); // strike-out and underline
        for (QCheckBox* b : boxes)
            b->click(); // the dialog follows clicks, as from the user
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(color, QColor(255, 0, 0));
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.strikeOut());
}

TEST(FontDialog, CancelLeavesFontAndColour)
{
    QFont font = DejaVuSans(10);
    QColor color(0, 0, 128);
    const QFont before = font;
    const bool ok = ChooseFontWithColor(nullptr, font, color, {}, [](QDialog& d) {
        auto& dialog = static_cast<TFontColorDialog&>(d);
        dialog.ColorBox()->setCurrentIndex(0);
        dialog.setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 30));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(font, before);
    EXPECT_EQ(color, QColor(0, 0, 128));
}

TEST(FontDialog, ColourBoxOffersTheSixteenColours)
{
    TFontColorDialog dialog;
    QComboBox* box = dialog.ColorBox();
    ASSERT_EQ(box->count(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(box->itemText(i), QString::fromUtf8(kStandardColors[i].Name));
        EXPECT_EQ(box->itemData(i).value<QColor>(), QColor(kStandardColors[i].Rgb));
    }
    EXPECT_EQ(box->itemText(15), QString::fromUtf8("Weiß"));
    bool labelled = false;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        labelled = labelled || (l->text() == "&Farbe:" && l->buddy() == box);
    EXPECT_TRUE(labelled);
}

TEST(FontDialog, OtherColourGetsAnEntryOfItsOwn)
{
    TFontColorDialog dialog;
    dialog.SetColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(dialog.ColorBox()->count(), 17);
    EXPECT_EQ(dialog.Color(), QColor(0x12, 0x34, 0x56));
    dialog.SetColor(QColor(Qt::white));
    EXPECT_EQ(dialog.ColorBox()->currentIndex(), 15);
}

} // namespace
