// SPDX-License-Identifier: GPL-3.0-or-later
// The font dialog with colour: presetting keeps the real style, OK hands back font and colour,
// Cancel leaves both alone.
#include "fontdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets only family and size, so weight and slant keep QFont's defaults: normal and upright. A
// QFont is merely a request, so building one succeeds even where the family is not installed;
// tests that depend on the real font ask QFontDatabase first.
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
    // 100 lies beyond Qt's list of standard point sizes, which ends at 72, so the preset must
    // survive without a matching list entry.
    for (int size : {8, 11, 100}) {
        SCOPED_TRACE(size);
        QFont font = DejaVuSans(size);
        QColor color(Qt::black);
        // The callback takes the place of the user: it gets the finished dialog and returns its
        // result code. Accepting at once hands back exactly what the preset left in the dialog.
        const bool ok = ChooseFontWithColor(nullptr, font, color, {}, [](QDialog&) { return int(QDialog::Accepted); });
        ASSERT_TRUE(ok);
        EXPECT_EQ(font.family(), "DejaVu Sans");
        EXPECT_FALSE(font.italic());
        EXPECT_EQ(font.weight(), QFont::Normal);
        // A style name left in a QFont takes precedence over weight and italic when Qt matches
        // fonts, so a later setBold() on the returned font could go unheeded.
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
        // click() toggles, so both effects end up on only because the preset font has neither.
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
        // The dialog must hold something different before it is rejected; otherwise the
        // comparisons below would pass even if its font were copied back.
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
    // White is already in the list, so its own entry 15 is selected; the colour set before matched
    // none of the sixteen and became the seventeenth.
    dialog.SetColor(QColor(Qt::white));
    EXPECT_EQ(dialog.ColorBox()->currentIndex(), 15);
}

// The size field: any size the font renders at is taken, typed keys that make no number are refused,
// and OK with 0, nothing or more than the font can do shows why and keeps the dialog open.
struct SizeCase {
    // Borrowed pointers: the strings built from the largest size must outlive the table of cases.
    const char* typed;
    const char* field; // what the field holds after typing
    bool accepted;
};

TEST(FontDialog, SizeFieldTakesEveryRenderableSize)
{
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "DejaVu Sans not installed";
    const int largest = LargestFontSize(DejaVuSans(10));
    ASSERT_GT(largest, 512);
    const std::string largestText = std::to_string(largest);
    const std::string beyond = std::to_string(largest + 1);
    // Refused keys drop out one by one and the rest still counts: "-5" leaves "5", and "12,5"
    // leaves "125", which is then accepted as 125 points.
    const std::vector<SizeCase> cases = {
        {"600", "600", true},     {"5000", "5000", true},  {largestText.c_str(), largestText.c_str(), true},
        {"7", "7", true},         {"0", "0", false},       {"", "", false},
        {"-5", "5", true},        {"abc", "", false},      {"12,5", "125", true},
        {beyond.c_str(), beyond.c_str(), false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.typed);
        QFont font = DejaVuSans(10);
        QColor color(Qt::black);
        QStringList messages;
        QString field;
        const bool ok = ChooseFontWithColor(nullptr, font, color, {}, [&](QDialog& d) {
            auto& dialog = static_cast<TFontColorDialog&>(d);
            dialog.ShowMessage = [&](const QString& m) { messages << m; };
            QLineEdit* edit = dialog.SizeEdit();
            EXPECT_NE(edit, nullptr);
            // ASSERT_NE cannot be used here, since it returns without a value and this lambda has
            // to return an int.
            if (!edit)
                return int(QDialog::Rejected);
            edit->clear();
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
            field = edit->text();
            // A QDialog's result starts as Rejected, so when accept() refuses the size, result()
            // still says Rejected and the call returns false.
            dialog.accept();
            return dialog.result();
        });
        EXPECT_EQ(field.toStdString(), c.field);
        EXPECT_EQ(ok, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(font.pointSize(), std::stoi(c.field));
        } else {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0], QStringLiteral("Die Schriftgröße muss eine ganze Zahl von 1 bis %1 sein.").arg(largest));
            EXPECT_EQ(font.pointSize(), 10);
        }
    }
}

// The largest size the dialog takes still draws: a capital I at that size covers a small page.
TEST(FontDialog, LargestSizeStillRenders)
{
    QFont font = DejaVuSans(10);
    font.setPointSize(LargestFontSize(font));
    QImage page(64, 64, QImage::Format_RGB32);
    // 3780 dots per metre is 96 dpi (3780 x 0.0254 = 96.01). Point sizes turn into pixels through
    // this value, so fixing it makes the drawing independent of the screen.
    page.setDotsPerMeterX(3780);
    page.setDotsPerMeterY(3780);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QRect box = painter.fontMetrics().boundingRect(QStringLiteral("I"));
        // drawText() takes the baseline origin, so the box centre is subtracted to bring the
        // middle of the stem to (32, 32). A centre of (100, -2000) would give the origin (-68,
        // 2032).
        painter.drawText(QPoint(32 - box.center().x(), 32 - box.center().y()), QStringLiteral("I"));
    }
    EXPECT_EQ(qGray(page.pixel(32, 32)), 0);
    EXPECT_GT(LargestFontSize(font), 512);
}

} // namespace
