// SPDX-License-Identifier: GPL-3.0-or-later
// The simulation window with a recording loaded, offscreen: which model it shows, the position controls,
// bad files, the snapshot.
#include "longsession.h"
#include "recordingfiles.h"
#include "simrig.h"
#include "simwindow.h"
#include "tracesink.h"
#include "vcdwriter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>

using simtest::Rig;

namespace {

// What the window must show for a model: the panel in its colours, one pixel per dot.
QImage Expected(const sim::Module& m)
{
    // The tests compare whole images for equality, so colours, rounding and image format here must
    // match the window's to the bit.
    const QColor l = SimulationWindow::LightColor(), d = SimulationWindow::DarkColor();
    const sim::Frame f = m.RenderSeen(0);
    QImage image(sim::kPanelWidth, sim::kPanelHeight, QImage::Format_RGB32);
    for (int y = 0; y < sim::kPanelHeight; ++y)
        for (int x = 0; x < sim::kPanelWidth; ++x) {
            const int level = f.At(x, y);
            // Level 0 gives the light colour and 255 the dark one, with a straight mix between,
            // cut to whole numbers. From 200 to 50 at level 128: -150 * 128 / 255 is -75, which
            // gives 125.
            auto mix = [level](int a, int b) { return a + (b - a) * level / 255; };
            image.setPixel(x, y, qRgb(mix(l.red(), d.red()), mix(l.green(), d.green()), mix(l.blue(), d.blue())));
        }
    return image;
}

// A text page, as a second program would write it: it looks nothing like the live panel.
void TextRun(drv::Bus& bus)
{
    const drv::DisplayGeometry g = drv::SendSetup(bus, drv::kTextOnly, false, 8, 8, {}, {});
    const uint8_t text[] = {'A', 'u', 'f', 'z', 'e', 'i', 'c', 'h', 'n', 'u', 'n', 'g'};
    // 40 bytes after the start of the text, which the log shows as address 0028 in hex.
    drv::WriteMemory(bus, g.TextStart + 40, text, sizeof text);
    // Callers compare the model or read the file right after this returns, so nothing may be left
    // waiting in the bus.
    bus.Flush();
}

// The first two are written by sinks that listen to the port; the third is a VCD of the display
// bus itself, built from the bytes.
enum class Kind { Trace, Vcd, Sigrok };

// Keeps two models apart: the live one, which the window is built on, and `recorded`, which gets
// the bytes of the recording without the window and so serves as reference for what it must show.
// `live` is declared before `window` because the window is constructed from its module.
class ReplayFixture : public testing::Test {
protected:
    QTemporaryDir dir;
    Rig live;
    drv::DisplayGeometry g;
    SimulationWindow window{live.module};
    // It keeps adding up, so a second recorded run in one test would no longer match the bytes of
    // a single file.
    sim::Module recorded; // the model of the recorded run, fed as it ran

    void SetUp() override
    {
        g = live.Setup(drv::kTwoGraphics);
        // Two bytes of set dots make the live picture differ from the text page, so a test can
        // tell which model is shown.
        live.Write(g.GraphicStart1, {0xFF, 0xFF});
        window.show();
        live.bus.Flush();
    }

    // The text run recorded in the given form; `recorded` gets the same writes.
    QString Record(Kind kind)
    {
        // Both VCD kinds get the same file name, so the ending cannot tell the window which one it
        // is opening.
        const QString path = dir.filePath(kind == Kind::Trace ? QStringLiteral("lauf.txt") : QStringLiteral("lauf.vcd"));
        const std::string file = path.toStdString();
        // No sink is involved here: the bytes of the run are collected, given to `recorded` on the
        // way, and laid out on named bus lines. The temporary stream is closed at the end of its
        // statement, so the file is complete on return.
        if (kind == Kind::Sigrok) {
            const auto bytes = simtest::BytesOf(TextRun, &recorded);
            std::ofstream(file) << simtest::SigrokVcd({{"D[7:0]"}, "/WR", "A0", "/CS"}, bytes);
            return path;
        }
        // Declared before the fanout, which keeps the bare pointer, and before the bus, so it is
        // destroyed after both.
        std::unique_ptr<drv::PortSink> sink;
        if (kind == Kind::Trace)
            sink = std::make_unique<drv::TraceSink>(file);
        else
            sink = std::make_unique<sim::VcdWriter>(file);
        drv::PortFanout fanout;
        // The model and the file hang on the same fanout and get the same writes, which is what
        // makes `recorded` a fair reference.
        fanout.Add(&recorded);
        fanout.Add(sink.get());
        uint16_t port = 0x378;
        drv::Bus bus(fanout, port);
        TextRun(bus);
        return path;
    }

    QString Log() const { return window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText(); }
    QComboBox* Source() const { return window.findChild<QComboBox*>(QStringLiteral("sourceCombo")); }
    QSlider* Slider() const { return window.findChild<QSlider*>(QStringLiteral("positionSlider")); }
    QSpinBox* Spin() const { return window.findChild<QSpinBox*>(QStringLiteral("positionSpin")); }
    QToolButton* Button(const char* name) const { return window.findChild<QToolButton*>(QLatin1String(name)); }
};

// Each TEST_P below runs once per way of recording, with the fixture built anew each time.
class ReplayWindow : public ReplayFixture, public testing::WithParamInterface<Kind> {};

TEST_P(ReplayWindow, ShowsTheRecordingWhileTheLiveModelGoesOn)
{
    // Before a recording is loaded there is nothing to choose from, so the selector is locked on
    // "Live".
    EXPECT_EQ(Source()->currentText(), QStringLiteral("Live"));
    EXPECT_FALSE(Source()->isEnabled());
    const QString path = Record(GetParam());
    QString error;
    ASSERT_TRUE(window.OpenRecording(path, &error)) << error.toStdString();
    const QString name = QFileInfo(path).fileName();

    EXPECT_TRUE(window.ShowingRecording());
    EXPECT_EQ(Source()->currentText(), QStringLiteral("Aufzeichnung: ") + name);
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Aufzeichnung: ") + name + QStringLiteral(" – ")))
        << window.StatusText().toStdString();
    // A recording opens after its last byte, so the position equals the number of bytes the
    // reference model received.
    EXPECT_EQ(window.RecordingPosition(), recorded.BytesReceived());
    EXPECT_EQ(window.PanelImage(), Expected(recorded));
    EXPECT_TRUE(Log().endsWith(QStringLiteral("MWRITE 12 Bytes ab 0028"))) << Log().toStdString();

    // The program writes on: the live model takes it, the window stays with the recording.
    live.Write(g.GraphicStart1 + 100, {0xAA});
    live.bus.Flush();
    EXPECT_EQ(window.PanelImage(), Expected(recorded));
    // Guards the check before it: if both models looked the same, an unchanged picture would say
    // nothing about which one is shown.
    EXPECT_NE(Expected(live.module), Expected(recorded));

    // Qt sends this signal when a user picks an entry, not when code sets the index, so the test
    // sends it itself. Entry 0 is the live panel, entry 1 the recording.
    emit Source()->activated(0);
    EXPECT_FALSE(window.ShowingRecording());
    EXPECT_EQ(window.PanelImage(), Expected(live.module));
    // The write made while the recording was shown is in the live log now: offset 100 is 0064 in
    // hex.
    EXPECT_TRUE(Log().endsWith(QStringLiteral("MWRITE 1 Byte ab 0064"))) << Log().toStdString();
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Port $0378"))) << window.StatusText().toStdString();
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("replayBar"))->isVisible());

    emit Source()->activated(1);
    EXPECT_TRUE(window.ShowingRecording());
    EXPECT_EQ(window.PanelImage(), Expected(recorded));

    // A second recording takes the first one's place in the selector.
    window.ShowLive();
    // The copy has the same content and ending, so the name is what shows that the second
    // recording was taken.
    const QString second = dir.filePath(QStringLiteral("zweite.") + QFileInfo(path).suffix());
    ASSERT_TRUE(QFile::copy(path, second));
    ASSERT_TRUE(window.OpenRecording(second, &error)) << error.toStdString();
    // Still two entries: the new recording replaces the old one instead of being added.
    ASSERT_EQ(Source()->count(), 2);
    EXPECT_EQ(Source()->itemText(0), QStringLiteral("Live"));
    EXPECT_EQ(Source()->itemText(1), QStringLiteral("Aufzeichnung: ") + QFileInfo(second).fileName());
    EXPECT_EQ(Source()->currentIndex(), 1);
    EXPECT_TRUE(window.ShowingRecording());
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Aufzeichnung: zweite."))) << window.StatusText().toStdString();
}

// Only a trace knows its port, only a VCD its times: at every position, from the last byte (where a
// recording opens) to none.
TEST_P(ReplayWindow, StatusNamesThePortOfATraceAndTheTimeOfAVcd)
{
    const QString path = Record(GetParam());
    ASSERT_TRUE(window.OpenRecording(path));
    const size_t size = recorded.BytesReceived();
    const QString format = GetParam() == Kind::Trace ? QStringLiteral("Trace-Datei von Port $0378")
                           : GetParam() == Kind::Vcd ? QStringLiteral("VCD der Portleitungen")
                                                     : QStringLiteral("VCD des Displaybusses");
    const QString status = QStringLiteral("Aufzeichnung: ") + QFileInfo(path).fileName() + QStringLiteral(" – ") +
                           format + QStringLiteral(" – ") + QLocale(QLocale::German).toString(qulonglong(size)) +
                           QStringLiteral(" Bytes");
    // Numbers are written the German way, with a dot between thousands, so the test formats them
    // with the same locale.
    const QString total = QStringLiteral("von ") + QLocale(QLocale::German).toString(qulonglong(size));
    QLabel* label = window.findChild<QLabel*>(QStringLiteral("positionTotalLabel"));
    const bool timed = GetParam() != Kind::Trace;
    // Both ends and their neighbours, where an index is most easily off by one, and one position
    // in the middle.
    for (const size_t at : {size, size - 1, size / 2, size_t{1}, size_t{0}}) {
        SCOPED_TRACE(at);
        // The end is not set by hand, so the first round checks the state that opening the file
        // leaves behind.
        if (at != size)
            window.SetRecordingPosition(at);
        ASSERT_EQ(window.RecordingPosition(), at);
        EXPECT_TRUE(window.StatusText().startsWith(status)) << window.StatusText().toStdString();
        EXPECT_TRUE(label->text().startsWith(total)) << label->text().toStdString();
        // The time belongs to the last byte received, so at position 0 even a VCD has none to
        // show.
        EXPECT_EQ(label->text().contains(QStringLiteral(" – bei ")), timed && at > 0) << label->text().toStdString();
    }
}

// The function gives each run a readable name in the test's output instead of a number. Such names
// may hold letters and digits but no blanks.
INSTANTIATE_TEST_SUITE_P(Formats, ReplayWindow, testing::Values(Kind::Trace, Kind::Vcd, Kind::Sigrok),
                         [](const auto& info) {
                             return std::string(info.param == Kind::Trace ? "Trace"
                                                : info.param == Kind::Vcd ? "PortVcd"
                                                                          : "SigrokVcd");
                         });

using ReplayPosition = ReplayFixture;

// Puts line breaks between the lines but none after the last, as the log view returns its text. An
// empty log gives an empty string.
QString Joined(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& l : lines)
        list << QString::fromStdString(l);
    return list.join(QLatin1Char('\n'));
}

// The panel and the log after byte N: the slider, the number field and the step buttons.
TEST_F(ReplayPosition, StepsThroughTheRecording)
{
    // The same list feeds the window and the models it is compared with, so position n means the
    // first n entries in both.
    const std::vector<sim::RecordedByte> bytes = simtest::BytesOf(TextRun, &recorded);
    sim::Recording rec;
    rec.bytes = simtest::Untimed(bytes);
    window.LoadRecording(rec, QStringLiteral("hand"));
    // Everything the window shows at a position, against a fresh model that got as many bytes.
    auto expectAt = [&](size_t n) {
        SCOPED_TRACE(n);
        // Built from nothing for every position, so a step backwards in the window is checked
        // against a model that only ever went forwards.
        sim::Module m;
        for (size_t i = 0; i < n; ++i)
            m.Receive(bytes[i].command, bytes[i].value);
        EXPECT_EQ(window.RecordingPosition(), n);
        // Slider and number field must agree whichever of them, or which button, moved the
        // position.
        EXPECT_EQ(Slider()->value(), static_cast<int>(n));
        EXPECT_EQ(Spin()->value(), static_cast<int>(n));
        EXPECT_EQ(Log(), Joined(m.Log()));
        EXPECT_EQ(window.PanelImage(), Expected(m));
    };
    ASSERT_EQ(Slider()->maximum(), static_cast<int>(bytes.size()));
    expectAt(bytes.size());
    // After the last byte there is nowhere to step forward to.
    EXPECT_FALSE(Button("nextByteButton")->isEnabled());

    // SYSTEM SET takes a command and 8 parameters, 9 bytes. Position 12 therefore lies after the
    // SCROLL command and two of its parameters.
    Slider()->setValue(12); // SYSTEM SET complete, SCROLL begun
    expectAt(12);
    Button("nextCommandButton")->click(); // SCROLL complete, before the next command
    const size_t scrollEnd = window.RecordingPosition();
    ASSERT_GT(scrollEnd, 12u);
    // Position n means that entries 0 to n - 1 were received, so the entry at this index is the
    // next to come, and it must be a command.
    EXPECT_TRUE(bytes[scrollEnd].command);
    // The bytes passed on the way must be parameters; a command among them would mean that the
    // button went too far.
    for (size_t i = 13; i < scrollEnd; ++i)
        EXPECT_FALSE(bytes[i].command) << i;
    expectAt(scrollEnd);
    Button("nextByteButton")->click();
    expectAt(scrollEnd + 1);
    // One byte further, the next command's own byte has been received, so stepping back lands just
    // before it, at scrollEnd again.
    Button("previousCommandButton")->click();
    expectAt(scrollEnd);
    Button("previousByteButton")->click();
    expectAt(scrollEnd - 1);

    // From here the number field leads and the slider has to follow, the reverse of the first
    // move.
    Spin()->setValue(static_cast<int>(bytes.size()) - 3);
    expectAt(bytes.size() - 3);
    Spin()->setValue(0);
    expectAt(0);
    EXPECT_FALSE(Button("previousByteButton")->isEnabled());
    EXPECT_FALSE(Button("previousCommandButton")->isEnabled());
}

// The recording flashes as its own model says, while the live panel (grey, steady) does not.
TEST_F(ReplayPosition, FlashesAsTheRecordingDoes)
{
    // The live picture is steady, so a timer running later can come from nothing but the
    // recording.
    ASSERT_FALSE(window.FlashTimerActive());
    const auto flashingText = [](drv::Bus& bus) {
        drv::AttributeControls c;
        // This setting makes the text flash; the check of FlashChangeFrames below confirms it on
        // the reference model before the window is tested.
        c.TextAttr = 2;
        const drv::DisplayGeometry tg = drv::SendSetup(bus, drv::kTextOnly, false, 8, 8, {}, c);
        const uint8_t text[] = {'B', 'l', 'i', 'n', 'k'};
        drv::WriteMemory(bus, tg.TextStart, text, sizeof text);
        bus.Flush();
    };
    sim::Recording rec;
    rec.bytes = simtest::Untimed(simtest::BytesOf(flashingText, &recorded));
    ASSERT_NE(recorded.FlashChangeFrames(), 0);
    window.LoadRecording(rec, QStringLiteral("blinkt"));
    EXPECT_TRUE(window.FlashTimerActive());
    EXPECT_GT(window.FlashTimerInterval(), 0);
    // The timer may not be slower than the model's change: frames divided by frames per second, in
    // milliseconds and rounded up. 32 frames at 70 Hz would be 457.1 ms, so at most 458.
    EXPECT_LE(window.FlashTimerInterval(),
              static_cast<int>(std::ceil(recorded.FlashChangeFrames() / recorded.FrameRateHz() * 1000)));
    window.SetRecordingPosition(0); // before its DISP ON nothing flashes
    EXPECT_FALSE(window.FlashTimerActive());
    window.SetRecordingPosition(rec.bytes.Size());
    EXPECT_TRUE(window.FlashTimerActive());
    // The timer follows the model that is shown: off for the steady live panel, on again when the
    // recording returns at the position it was left.
    window.ShowLive();
    EXPECT_FALSE(window.FlashTimerActive());
    window.ShowRecording();
    EXPECT_TRUE(window.FlashTimerActive());
}

// Trace lines for no port are counted in the status line, and only then.
TEST_F(ReplayPosition, StatusCountsTraceLinesPassedOver)
{
    const QString path = dir.filePath(QStringLiteral("fremd.txt"));
    // Of the eight lines, five go to 0378 and 037A, where 037A goes to 01 and back to 00 twice and
    // gives the two bytes. The lines for 0379, 0278 and 0279 are the three passed over.
    std::ofstream(path.toStdString()) << "0378 40\n0379 00\n037A 01\n037A 00\n0278 41\n0279 00\n"
                                         "037A 01\n037A 00\n";
    // The text is compared at its end, so for the first file it also shows that no count follows
    // "Bytes" when no line was passed over.
    for (const auto& [file, ending] :
         {std::pair{Record(Kind::Trace), QStringLiteral(" Bytes")},
          std::pair{path, QStringLiteral(" – 2 Bytes – 3 Zeilen an andere Adressen übergangen")}}) {
        ASSERT_TRUE(window.OpenRecording(file));
        EXPECT_TRUE(window.StatusText().endsWith(ending)) << window.StatusText().toStdString();
    }
    // Set by hand to reach the singular wording, which differs from the plural in three words.
    sim::Recording one;
    one.bytes = {{0x40, false}};
    one.skippedLines = 1;
    window.LoadRecording(one, QStringLiteral("hand"));
    EXPECT_TRUE(window.StatusText().endsWith(QStringLiteral(" – 1 Zeile an eine andere Adresse übergangen")))
        << window.StatusText().toStdString();
}

TEST_F(ReplayPosition, BadFileChangesNothing)
{
    const QString good = Record(Kind::Trace);
    ASSERT_TRUE(window.OpenRecording(good));
    // A position that is neither the start nor the end, so that a window reset by a failed opening
    // would be noticed.
    window.SetRecordingPosition(20);
    const QImage before = window.PanelImage();
    const QString status = window.StatusText();

    const QString bad = dir.filePath(QStringLiteral("kaputt.txt"));
    // The first two lines are well formed; the third has one digit where two belong. The error
    // must name that line, and the good lines before it must not be shown.
    std::ofstream(bad.toStdString()) << "0378 40\n037A 04\n037A 4\n";
    QString error;
    EXPECT_FALSE(window.OpenRecording(bad, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Zeile 3: "))) << error.toStdString();
    EXPECT_FALSE(window.OpenRecording(dir.filePath(QStringLiteral("fehlt.vcd")), &error));
    EXPECT_FALSE(error.isEmpty());
    // A logic analyser's session cut off in its second entry.
    const QString cut = dir.filePath(QStringLiteral("kaputt.sr"));
    // A copy is made to be cut, so the test data itself stays whole.
    std::ofstream(cut.toStdString(), std::ios::binary)
        << std::ifstream(DT_SIM_TEST_DATA "/hello_bus.sr", std::ios::binary).rdbuf();
    ASSERT_TRUE(QFile::resize(cut, 300));
    EXPECT_FALSE(window.OpenRecording(cut, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("ZIP-Archiv"))) << error.toStdString();

    // Checked after all three failures: position, picture, status and selector must still be those
    // of the good recording.
    EXPECT_EQ(window.RecordingPosition(), 20u);
    EXPECT_EQ(window.PanelImage(), before);
    EXPECT_EQ(window.StatusText(), status);
    EXPECT_EQ(Source()->currentText(), QStringLiteral("Aufzeichnung: lauf.txt"));
}

TEST_F(ReplayPosition, SessionNamedInTheStatusLine)
{
    ASSERT_TRUE(window.OpenRecording(QStringLiteral(DT_SIM_TEST_DATA "/hello_bus.sr")));
    EXPECT_EQ(window.StatusText(), QStringLiteral("Aufzeichnung: hello_bus.sr – sigrok-Sitzung – 32 Bytes"));
}

TEST_F(ReplayPosition, SnapshotIsThePanelShown)
{
    ASSERT_TRUE(window.OpenRecording(Record(Kind::Vcd)));
    const QString path = dir.filePath(QStringLiteral("bild.png"));
    ASSERT_TRUE(window.SavePng(path));
    // An image read from a PNG may come in another pixel format, so it is brought to the one
    // Expected uses before comparing.
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), Expected(recorded));
    window.ShowLive();
    // Written over the first picture, so the same path must now hold the live panel.
    ASSERT_TRUE(window.SavePng(path));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), Expected(live.module));
}

// Saving the recording: empty when saved, else the reason in German, the time too late for the file named.
TEST_F(ReplayFixture, SaveCaptureTellsWhyNot)
{
    sim::Recording rec;
    // One tick is a nanosecond, the same step the message names for the file, so ticks and the
    // times in the text can be compared digit by digit.
    rec.bytes = sim::RecordedBytes(sim::TimeBase::SecondsPerTick(1e-9));
    rec.bytes.Append(0x40, true, 1000);
    // The largest 64-bit value, 18446744073709551615 ticks, is the time named for byte 2. The
    // limit in the message lies 100 ticks below it.
    rec.bytes.Append(0x30, false, UINT64_MAX);
    window.LoadRecording(rec, QStringLiteral("weit.vcd"));
    const std::string path = dir.filePath(QStringLiteral("gespeichert.vcd")).toStdString();
    EXPECT_EQ(window.SaveCapture(path), "Byte 2 der Aufzeichnung liegt bei 18.446.744.073,709551615 s; eine VCD-Datei "
                                        "in Schritten zu 1 ns reicht nur bis 18.446.744.073,709551515 s");
    // A refused save must not leave a file behind that looks like a recording.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    rec.bytes = sim::RecordedBytes(sim::TimeBase::SecondsPerTick(1e-9));
    rec.bytes.Append(0x40, true, 1000);
    window.LoadRecording(rec, QStringLiteral("nah.vcd"));
    // The same recording without the late byte is saved, so the time alone was the reason. An
    // empty text means success.
    EXPECT_EQ(window.SaveCapture(path), "");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(window.SaveCapture(dir.filePath(QStringLiteral("fehlt/x.vcd")).toStdString()),
              "Datei oder Ordner nicht gefunden");
}

} // namespace

// The end-of-run snapshot of a replay is the recording after its last byte, wherever the user left the
// window; the window stays there.
TEST_F(ReplayPosition, RecordingEndSnapshotWhateverIsShown)
{
    using Picture = SimulationWindow::Picture;
    ASSERT_TRUE(window.OpenRecording(Record(Kind::Trace)));
    const QImage end = Expected(recorded), liveImage = Expected(live.module);
    // If the recording's end looked like the live panel, the checks below could not tell the
    // pictures apart.
    ASSERT_NE(end, liveImage);
    struct Left {
        size_t position;
        bool live;
    };
    // At the very start, part of the way through, and part of the way through with the live panel
    // shown instead.
    for (const Left left : {Left{0, false}, Left{30, false}, Left{30, true}}) {
        SCOPED_TRACE(testing::Message() << "position " << left.position << (left.live ? ", live" : ""));
        // The position is set while the recording is shown; the switch to the live panel comes
        // last, so that it is the state the snapshot meets.
        window.ShowRecording();
        window.SetRecordingPosition(left.position);
        if (left.live)
            window.ShowLive();
        const QImage shown = window.PanelImage();
        // The end picture is asked for although the window stands elsewhere, and the two checks
        // after the snapshots make sure that neither position nor panel moved for it.
        EXPECT_EQ(window.Snapshot(Picture::RecordingEnd), end);
        EXPECT_EQ(window.Snapshot(Picture::Live), liveImage);
        EXPECT_EQ(window.Snapshot(Picture::Shown), shown);
        EXPECT_EQ(window.RecordingPosition(), left.position);
        EXPECT_EQ(window.PanelImage(), shown);
    }
}

namespace {

// Events handled until the window has finished reading.
bool WaitForReading(const SimulationWindow& window)
{
    // At least 10 ms in each of 6000 rounds, so it gives up after a minute or more. Events are
    // handled in every round because the window needs its event loop to finish an opening and to
    // show dialogs.
    for (int i = 0; i < 6000 && window.IsReading(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !window.IsReading();
}

// "Aufzeichnung öffnen …" reads on a worker thread: the window goes on, "Abbrechen" in the progress dialog
// stops a long reading and leaves the recording shown as it was.
TEST_F(ReplayFixture, OpensInTheBackgroundAndCancels)
{
    const QString first = Record(Kind::Trace);
    window.StartOpening(first);
    // Holds before any event has been handled, so the opening counts as under way from the call
    // on.
    EXPECT_TRUE(window.IsReading());
    ASSERT_TRUE(WaitForReading(window));
    ASSERT_TRUE(window.ShowingRecording());
    const QString status = window.StatusText();
    EXPECT_TRUE(status.contains(QStringLiteral("lauf.txt"))) << status.toStdString();

    const QString big = dir.filePath(QStringLiteral("lang.sr"));
    // As many bytes as a recording may have, so that reading lasts long enough to be cancelled in
    // the middle.
    ASSERT_TRUE(simtest::WriteLongSession(big.toStdString(), sim::kMaxRecordedBytes, 1));
    window.StartOpening(big);
    QProgressDialog* dialog = nullptr;
    for (int i = 0; i < 200 && !dialog; ++i) {
        // A dialog also counts when it is not visible yet but names the new file, so the test need
        // not wait for its delayed appearance.
        for (QProgressDialog* d : window.findChildren<QProgressDialog*>())
            if (d->isVisible() || d->labelText().contains(QStringLiteral("lang.sr")))
                dialog = d;
        QCoreApplication::processEvents();
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Die Aufzeichnung „lang.sr“ wird gelesen …"));
    QPushButton* cancel = nullptr;
    // The button is found by its German text, which makes the wording part of the check.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Abbrechen"))
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // The click asks the reading to stop; the window counts as reading until that is done, so the
    // status is compared after the wait.
    ASSERT_TRUE(WaitForReading(window));
    EXPECT_EQ(window.StatusText(), status); // the first recording, as it was
}

// A file refused at once: the warning box stands alone. The progress dialog, due after 300 ms, must not come
// up over the box (its timer firing inside the box's event loop) and stay there.
TEST_F(ReplayFixture, RefusedFileLeavesNoProgressDialog)
{
    const QString bad = dir.filePath(QStringLiteral("kaputt.vcd"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "#" must be followed by a time in numbers, so this file is refused almost as soon as reading
    // starts.
    file.write("$timescale 1 us $end\n#x\n");
    file.close();
    bool sawBox = false, progressShown = false;
    QElapsedTimer since;
    QTimer poll;
    // The warning box runs an event loop of its own and holds up the code below until it is
    // closed. A timer still fires inside that loop, so it can watch the box and close it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = nullptr;
        for (QMessageBox* b : window.findChildren<QMessageBox*>())
            if (b->isVisible())
                box = b;
        // Before the box is up there is nothing to measure, and a progress dialog is not counted
        // then.
        if (!box)
            return;
        // The clock starts when the box is first seen, not when the opening starts, so the time
        // measured is time the box really stood there.
        if (!sawBox)
            since.start();
        sawBox = true;
        // Once seen, it stays noted: a dialog that comes up and goes again between other rounds is
        // not forgotten.
        for (QProgressDialog* d : window.findChildren<QProgressDialog*>())
            progressShown = progressShown || d->isVisible();
        // More than twice the 300 ms after which the progress dialog would come, so it had its
        // chance. Closing the box ends its event loop and lets the waiting below go on.
        if (since.elapsed() > 700)
            box->done(QMessageBox::Ok);
    });
    poll.start(20);
    window.StartOpening(bad);
    ASSERT_TRUE(WaitForReading(window));
    poll.stop();
    EXPECT_TRUE(sawBox);
    EXPECT_FALSE(progressShown);
    // Another half second or more with the box gone, in case the progress dialog was merely held
    // back until then.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (QProgressDialog* d : window.findChildren<QProgressDialog*>())
        EXPECT_FALSE(d->isVisible());
}

} // namespace
