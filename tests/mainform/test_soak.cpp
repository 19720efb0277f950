// SPDX-License-Identifier: GPL-3.0-or-later
// Many operations in a row through the window with the virtual display attached.
#include "fixture.h"
#include "module.h"
#include "pageimage.h"

#include <QTextCursor>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Drives one window through hundreds of organisation changes, text edits and page transfers, and
// checks that resident memory stays level and the display still shows the right picture. Each
// round picks the next organisation and works the controls that organisation offers. Memory is
// sampled once after a fifth of the rounds and once at the end. Under the address sanitizer the
// run is shorter and the figure is printed but not judged.
constexpr int kRounds = 60;
constexpr bool kMeasureMemory = false; // the sanitizer's own allocator makes the figure meaningless
#else
constexpr int kRounds = 900;
constexpr bool kMeasureMemory = true;
#endif

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // The second field of statm counts resident pages. A page of 4096 bytes makes 4 KiB.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST(Soak, ManyOrganisationChangesEditsAndTransfersKeepMemoryFlat)
{
    QTemporaryDir dir;
    sim::Module module;
    drv::PortFanout fanout;
    fanout.Add(&module);
    TMainForm form(fanout, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
    form.ReportError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    form.show();
    Ui::TMainForm& u = *form.Controls();

    long before = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The first fifth, 180 of 900 rounds, lets caches and fonts load, so that one-time growth
        // is not taken for a leak.
        if (round == kRounds / 5)
            before = ResidentKiB();
        // The index differs from the one before in every round, so each round really initialises
        // the display.
        u.RadioGroup1->SetItemIndex(round % 3);
        if (form.FOrganisation != drv::kTwoGraphics) {
            QTextCursor c = u.Memo1->textCursor();
            c.movePosition(QTextCursor::End);
            c.insertText(QStringLiteral("x"));
            // Every seventh round takes the new character away again, so deleting is exercised
            // while the text still grows.
            if (round % 7 == 0)
                c.deletePreviousChar();
            u.Memo1->setTextCursor(c);
        }
        if (form.FOrganisation != drv::kTextOnly)
            u.CheckBox3->SetChecked(!u.CheckBox3->isChecked());
        QCoreApplication::processEvents();
    }
    const long after = ResidentKiB();

    // The last state: two graphics pages would be round 0 mod 3; make it deterministic.
    u.RadioGroup1->SetItemIndex(2);
    u.BitBtn5->click(); // page 1 all black
    EXPECT_EQ(module.Regs().SAD[1], 0x3000);
    const sim::Frame frame = module.Render(0);
    int dark = 0;
    for (uint8_t p : frame.pixels)
        dark += p;
    // Pixels are 0 or 1, so the sum counts the dark ones. 69120 of 76800 leaves room for what page
    // 2 adds.
    EXPECT_GT(dark, 320 * 240 * 9 / 10) << "page 1 black shows as a dark panel";
    if (kMeasureMemory) {
        EXPECT_LT(after - before, 2 * 1024) << "resident memory grew by " << (after - before) << " KiB";
    }
    std::printf("soak: %d rounds, resident memory %ld KiB -> %ld KiB\n", kRounds, before, after);
    form.close();
}

} // namespace
