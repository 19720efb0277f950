// SPDX-License-Identifier: GPL-3.0-or-later
// The console as the program wires it: "Befehle …" opens it, it writes where the windows write at the port
// the main window uses, and reads go to the back end the module check reads with.
#include "consolewiring.h"
#include "mainform.h"
#include "module.h"
#include "printerform.h"
#include "simwindow.h"
#include "ui_commandconsole.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the wired console through its typed lines and checks both directions. For writing, a
// recorder beside the simulated module keeps the port writes, and BytesAt turns them back into the
// bytes a display would take. For reading, ModuleReader is exchanged between commands, with Reader
// as the back end that answers or names its problem, and both the answer and the status label must
// follow.
class Reader : public drv::BusReader {
public:
    std::string problem;
    std::string ReadProblem() const override { return problem; }
    void Read(bool, uint8_t* into, size_t count) override
    {
        // 0x21 has bit 6 clear, hence "STATUS 21: D6 = 0", and it differs from the simulation's
        // 00, so the answer shows who was read.
        for (size_t i = 0; i < count; ++i)
            into[i] = 0x21;
    }
    bool Fetch() override { return true; }
    std::string ReadError() const override { return {}; }
};

// Replays the writes: the data register is at base, the control register at base + 2, and other
// addresses are ignored.
std::vector<std::pair<bool, uint8_t>> BytesAt(const std::vector<drv::PortWrite>& writes, uint16_t base)
{
    std::vector<std::pair<bool, uint8_t>> out;
    uint8_t data = 0, control = 0;
    for (const auto& w : writes) {
        if (w.address == base)
            data = w.value;
        else if (w.address == base + 2) {
            // A byte counts when control bit 0 falls from 1 to 0, and bit 2 of the value before
            // the fall is its flag. Data 0x40, control 5, then control 4 gives {true, 0x40}.
            if ((control & 1) && !(w.value & 1))
                out.emplace_back((control & 4) != 0, data);
            control = w.value;
        }
    }
    return out;
}

TEST(ConsoleWiring, OpensFromTheSimulationWindowWritesAtThePortAndReadsThroughTheBackEnd)
{
    QTemporaryDir dir;
    drv::PortRecorder recorder;
    sim::Module module;
    drv::PortFanout fanout;
    fanout.Add(&recorder);
    fanout.Add(&module);
    SimulationWindow simulation(module);
    TMainForm form(fanout, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
    form.ReportError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    const auto console = app::WireConsole(simulation, form, fanout, module);
    EXPECT_FALSE(console->isVisible());
    simulation.findChild<QPushButton*>(QStringLiteral("consoleButton"))->click();
    EXPECT_TRUE(console->isVisible());

    // The port the main window uses now.
    form.FPortAddress = 0x278;
    // Drops what was written earlier, so that only this command's bytes are compared.
    recorder.Clear();
    console->SendLine(QStringLiteral("C 40"));
    EXPECT_EQ(BytesAt(recorder.writes, 0x278), (std::vector<std::pair<bool, uint8_t>>{{true, 0x40}}));

    struct Case {
        std::function<drv::BusReader*()> reader;
        QString answer;
        QString status;
    };
    Reader rd, noRd;
    noRd.problem = "RD ist nicht verdrahtet";
    const std::vector<Case> cases = {
        {[&]() -> drv::BusReader* { return &module; }, QStringLiteral("STATUS 00: D6 = 0 (Simulation)"),
         QStringLiteral("Display-Simulation (kein Modul am Port)")},
        {[]() -> drv::BusReader* { return nullptr; }, QStringLiteral("(Simulation)"),
         QStringLiteral("der Parallelport hat kein /RD")},
        {[&]() -> drv::BusReader* { return &noRd; }, QStringLiteral("(Simulation)"), QStringLiteral("RD ist nicht verdrahtet")},
        {[&]() -> drv::BusReader* { return &rd; }, QStringLiteral("STATUS 21: D6 = 0 (Modul)"),
         QStringLiteral("beantwortet das Modul über /RD")},
    };
    for (const Case& c : cases) {
        // Set after the wiring, so the console has to ask for the reader anew with each command.
        form.ModuleReader = c.reader;
        console->SendLine(QStringLiteral("STATUS"));
        // The line after the command typed is its answer.
        const QStringList lines = console->OutputText().split(QLatin1Char('\n'));
        // Every round types the same command, so the last match is the current one.
        const qsizetype typed = lines.lastIndexOf(QStringLiteral("> STATUS"));
        ASSERT_GE(typed, 0);
        ASSERT_LT(typed + 1, lines.size());
        EXPECT_TRUE(lines[typed + 1].endsWith(c.answer)) << lines[typed + 1].toStdString();
        EXPECT_TRUE(console->Controls().statusLabel->text().contains(c.status))
            << console->Controls().statusLabel->text().toStdString();
    }
}

} // namespace
