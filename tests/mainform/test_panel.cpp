// SPDX-License-Identifier: GPL-3.0-or-later
// What the user sees on the virtual display for the text page with a user-defined set.
#include "chardef.h"
#include "fixture.h"
#include "module.h"

#include <QFontDatabase>
#include <QImage>

namespace {

// Compares the simulated panel pixel by pixel with a character set rendered from a font. The
// window writes straight into the simulated module, so upload, cell geometry and text page are all
// covered by what the module renders. The font is taken from a fixed file where that exists, and a
// panel picture can be saved for a look by eye.
QFont PinnedMono(int pixels)
{
    // Static, so the font is registered once for all sizes. If the file cannot be loaded the id is
    // -1 and the family is asked for by name.
    static const int id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    QFont f(id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(pixels);
    return f;
}

void SavePanel(const sim::Frame& frame)
{
    // For a look by eye: DT_PANEL_PNG=/tmp/panel.png
    const char* path = std::getenv("DT_PANEL_PNG");
    if (!path)
        return;
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            image.setPixel(x, y, frame.At(x, y) ? 0xFF203020 : 0xFFB8C8A8);
    image.save(QString::fromLocal8Bit(path));
}

TEST(Panel, UserDefinedSetsShowTheirPatternsInEveryCell)
{
    struct Case {
        int width, height, pixels;
    };
    // The sizes cover a plain cell, one with more than 8 rows and one that is also wider than 8
    // pixels.
    for (const Case c : {Case{8, 8, 9}, Case{6, 10, 9}, Case{12, 16, 15}}) {
        QTemporaryDir dir;
        sim::Module module;
        TMainForm form(module, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
        form.show();
        Ui::TMainForm& u = *form.Controls();
        u.RadioGroup1->SetItemIndex(drv::kTextOnly);
        content::TCharSetStore store = content::MakeDefaultCharSet();
        store.Width = static_cast<uint8_t>(c.width);
        store.Height = static_cast<uint8_t>(c.height);
        RenderFontIntoCharSet(store, PinnedMono(c.pixels), Qt::black);
        // The set has to be in place before RadioButton2 is checked, because that click starts the
        // upload.
        form.FCharSet = store;
        u.RadioButton2->SetChecked(true);
        u.Memo1->setPlainText(QStringLiteral("Wg|\nAb#"));

        const sim::Frame frame = module.Render(0);
        const char* lines[] = {"Wg|", "Ab#"};
        int inked = 0;
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col) {
                const int code = static_cast<unsigned char>(lines[row][col]);
                for (int r = 0; r < c.height; ++r)
                    for (int x = 0; x < c.width; ++x) {
                        const bool expected = CharPixel(store, code, x, r);
                        inked += expected;
                        // The cell's origin is column times width and row times height: with 12 x
                        // 16 the 'b' starts at (12, 16).
                        ASSERT_EQ(frame.At(col * c.width + x, row * c.height + r) != 0, expected)
                            << c.width << "x" << c.height << " '" << char(code) << "' pixel " << x << "," << r;
                    }
            }
        }
        // Guards against a blank font, with which every comparison above would pass on empty
        // cells. At 8 x 8 more than 48 pixels must be set.
        EXPECT_GT(inked, 6 * c.height) << "the font put ink into the cells";
        if (c.width == 12)
            SavePanel(frame);
        form.close();
    }
}

} // namespace
