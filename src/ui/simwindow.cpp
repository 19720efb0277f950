// SPDX-License-Identifier: GPL-3.0-or-later
#include "simwindow.h"

#include "analyserdialog.h"
#include "busvcd.h"
#include "ui_simwindow.h"
#include "writer.h"

#include "outputfile.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kDefaultZoom = 2;
constexpr int kFastestRedrawMs = 17; // about the screen's 60 Hz
constexpr qint64 kCaptureLogMs = 250;
constexpr size_t kCaptureLogLines = 100;
// How long the window's end waits for the analyser's library to let go.
constexpr std::chrono::milliseconds kCloseWait{1'000};
// Bytes of a finished capture replayed a tick while it becomes the recording.
constexpr size_t kLoadBytesPerTick = 1'000'000;

QString Number(qulonglong n) { return QLocale(QLocale::German).toString(n); }

QString ByteCount(qulonglong n) { return Number(n) + (n == 1 ? QStringLiteral(" Byte") : QStringLiteral(" Bytes")); }

// A message's first clause, for the status line: up to the first ": " or ". " that is neither inside
// quotes (an analyser "fx2lafw:conn=1.2") nor inside brackets (the library's own "(libsigrok: ...)").
QString Headline(const QString& message)
{
    int depth = 0;
    for (int i = 0; i + 1 < message.size(); ++i) {
        const QChar c = message[i];
        if (c == QLatin1Char('(') || c == QChar(0x201E))
            ++depth;
        else if ((c == QLatin1Char(')') || c == QChar(0x201C)) && depth > 0)
            --depth;
        else if (depth == 0 && (c == QLatin1Char(':') || c == QLatin1Char('.')) && message[i + 1] == QLatin1Char(' '))
            return message.left(i);
    }
    return message;
}

QString PortText(uint16_t base)
{
    return QStringLiteral("$") + QString::number(base, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// A capture's time in the unit that suits it: "12,345 ms".
QString TimeText(double seconds)
{
    const QLocale de(QLocale::German);
    if (seconds < 1e-3)
        return de.toString(seconds * 1e6, 'f', 3) + QStringLiteral(" µs");
    if (seconds < 1)
        return de.toString(seconds * 1e3, 'f', 3) + QStringLiteral(" ms");
    return de.toString(seconds, 'f', 3) + QStringLiteral(" s");
}

} // namespace

// A recording being read on a worker thread; the window polls it.
struct SimulationWindow::Reading {
    QString path;
    sim::ReadControl control;
    sim::RecordingResult result;
    std::atomic<bool> finished{false};
    std::thread thread;
    QProgressDialog* dialog = nullptr;
    QTimer timer;
};

QColor SimulationWindow::LightColor() { return QColor(0xB4, 0xC3, 0xA0); }
QColor SimulationWindow::DarkColor() { return QColor(0x24, 0x2C, 0x26); }

SimulationWindow::SimulationWindow(sim::Module& module, QWidget* parent)
    : QWidget(parent), module_(module), ui_(std::make_unique<Ui::SimulationWindow>()),
      panel_(sim::kPanelWidth, sim::kPanelHeight, QImage::Format_Indexed8)
{
    ui_->setupUi(this);
    ui_->logView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Four lines at the least, so the window with the replay controls fits a 1024 x 768 screen; more where
    // the screen has room (KeepOnScreen).
    ui_->logView->setMinimumHeight(ui_->logView->fontMetrics().lineSpacing() * 4 + 2 * ui_->logView->frameWidth() + 4);

    // Darkness 0..255 picks its colour between the lit background and a dark pixel.
    QList<QRgb> table;
    const QColor light = LightColor(), dark = DarkColor();
    for (int i = 0; i < 256; ++i) {
        auto mix = [i](int a, int b) { return a + (b - a) * i / 255; };
        table.push_back(qRgb(mix(light.red(), dark.red()), mix(light.green(), dark.green()),
                             mix(light.blue(), dark.blue())));
    }
    panel_.setColorTable(table);
    panel_.fill(0);

    ui_->zoomCombo->setCurrentIndex(kDefaultZoom - 1);
    clock_.start();
    flashTimer_.setTimerType(Qt::PreciseTimer);
    flashTimer_.setSingleShot(true); // each redraw schedules the next phase change

    connect(ui_->zoomCombo, &QComboBox::currentIndexChanged, this, [this] {
        const QSize least = minimumSizeHint(), had = size();
        Redraw();
        if (!isVisible())
            return;
        // A narrower panel gives back the width the wider one took (what the user added stays); the height goes
        // to the log, as far as the screen has it.
        layout()->activate();
        const int now = minimumSizeHint().width();
        resize(std::max(now, had.width() - least.width() + now), had.height());
        KeepOnScreen(); // a larger panel may push the status line off the screen
    });
    connect(ui_->saveButton, &QPushButton::clicked, this, &SimulationWindow::SaveClicked);
    connect(ui_->openButton, &QPushButton::clicked, this, &SimulationWindow::OpenClicked);
    connect(ui_->sourceCombo, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            ShowLive();
        else
            ShowRecording();
    });
    connect(ui_->positionSlider, &QSlider::valueChanged, this,
            [this](int value) { SetRecordingPosition(static_cast<size_t>(value)); });
    connect(ui_->positionSpin, &QSpinBox::valueChanged, this,
            [this](int value) { SetRecordingPosition(static_cast<size_t>(value)); });
    connect(ui_->previousByteButton, &QToolButton::clicked, this, [this] {
        if (RecordingPosition() > 0)
            SetRecordingPosition(RecordingPosition() - 1);
    });
    connect(ui_->nextByteButton, &QToolButton::clicked, this,
            [this] { SetRecordingPosition(RecordingPosition() + 1); });
    connect(ui_->previousCommandButton, &QToolButton::clicked, this, [this] {
        if (replay_)
            SetRecordingPosition(replay_->PreviousCommand());
    });
    connect(ui_->nextCommandButton, &QToolButton::clicked, this, [this] {
        if (replay_)
            SetRecordingPosition(replay_->NextCommand());
    });
    ui_->positionSpin->setLocale(QLocale(QLocale::German)); // "10.000", like the labels beside it
    ui_->sourceCombo->setEnabled(false);
    ui_->replayBar->hide();
    connect(&flashTimer_, &QTimer::timeout, this, &SimulationWindow::Redraw);
    connect(ui_->analyserButton, &QPushButton::clicked, this, &SimulationWindow::OpenAnalyserDialog);
    connect(ui_->saveRecordingButton, &QPushButton::clicked, this, &SimulationWindow::SaveRecordingClicked);
    ui_->saveRecordingButton->setEnabled(false);
    ui_->analyserButton->setEnabled(false);
    captureTimer_.setInterval(capture::kTickMs);
    connect(&captureTimer_, &QTimer::timeout, this, &SimulationWindow::CaptureTick);
    report_ = [](const std::string& message) { std::fprintf(stderr, "displaytest: %s\n", message.c_str()); };
    module_.SetFlushListener([this] { OnFlush(); });
    module_.SetTap(&liveBytes_);
    connect(ui_->saveScriptButton, &QPushButton::clicked, this, &SimulationWindow::SaveScriptClicked);
    connect(ui_->consoleButton, &QPushButton::clicked, this, &SimulationWindow::ConsoleRequested);
    Redraw();
}

SimulationWindow::~SimulationWindow()
{
    FinishCapture(kCloseWait);
    // A reading still going on stops within a few hundred kilobytes.
    if (reading_) {
        reading_->control.cancel = true;
        reading_->thread.join();
    }
    module_.SetFlushListener(nullptr);
    module_.SetTap(nullptr);
}

void SimulationWindow::SetBackendText(const QString& text, bool portAddressed)
{
    backend_ = text;
    portAddressed_ = portAddressed;
    UpdateStatus();
}

int SimulationWindow::Zoom() const { return ui_->zoomCombo->currentIndex() + 1; }

void SimulationWindow::SetZoom(int factor) { ui_->zoomCombo->setCurrentIndex(std::clamp(factor, 1, 4) - 1); }

QImage SimulationWindow::PanelImage() const
{
    return panel_.convertToFormat(QImage::Format_RGB32);
}

QImage SimulationWindow::ImageOf(const sim::Module& model) const
{
    QImage image(sim::kPanelWidth, sim::kPanelHeight, QImage::Format_Indexed8);
    image.setColorTable(panel_.colorTable());
    const sim::Frame f = model.RenderSeen(sim::FrameAt(clock_.elapsed(), model.FrameRateHz()));
    for (int y = 0; y < sim::kPanelHeight; ++y)
        std::memcpy(image.scanLine(y), f.pixels.data() + y * sim::kPanelWidth, sim::kPanelWidth);
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string WritePng(const QImage& image, const std::string& path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return "Das PNG-Bild lässt sich nicht erzeugen";
    drv::OutputFile file(path);
    file.Write(png.constData(), static_cast<size_t>(png.size()));
    return file.Close() ? std::string() : drv::ErrorText(file.Error());
}

bool SimulationWindow::SavePng(const QString& path, std::string* reason) const
{
    const std::string why = WritePng(ImageOf(Shown()), QFile::encodeName(path).toStdString());
    if (reason)
        *reason = why;
    return why.empty();
}

QImage SimulationWindow::Snapshot(Picture picture)
{
    switch (picture) {
    case Picture::Shown:
        break;
    case Picture::Live:
        return ImageOf(module_);
    case Picture::RecordingEnd:
        if (!replay_)
            break;
        const size_t position = replay_->Position();
        replay_->Seek(replay_->Size());
        QImage image = ImageOf(replay_->Model());
        replay_->Seek(position);
        return image;
    }
    return ImageOf(Shown());
}

QString SimulationWindow::StatusText() const { return ui_->statusLabel->text(); }

uint64_t SimulationWindow::FrameNow() const
{
    return sim::FrameAt(clock_.elapsed(), Shown().FrameRateHz());
}

void SimulationWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    KeepOnScreen();
    if (stale_)
        Redraw();
    UpdateFlashTimer();
}

// Height the window's layout does not need comes out of the log: the whole window, title bar included, stays
// on its screen as long as its minimum allows.
void SimulationWindow::KeepOnScreen()
{
    const QScreen* where = screen();
    if (!where || !isWindow())
        return;
    layout()->activate();
    const QRect area = where->availableGeometry();
    // Before the window manager has framed the window its frame is unknown: room for a usual one.
    const bool framed = frameGeometry() != geometry();
    const int above = framed ? geometry().top() - frameGeometry().top() : 32;
    const int below = framed ? frameGeometry().bottom() - geometry().bottom() : 4;
    const int room = area.height() - above - below;
    if (!sized_) {
        // A screen too small for the panel at the start zoom (800 x 600) gets the largest one that fits.
        while (Zoom() > 1 && minimumSizeHint().height() > room) {
            const QSignalBlocker quiet(ui_->zoomCombo);
            ui_->zoomCombo->setCurrentIndex(Zoom() - 2);
            Redraw();
            layout()->activate();
            resize(minimumSizeHint());
        }
    }
    const int least = minimumSizeHint().height();
    if (!sized_) {
        // Eight lines of log where the screen has them.
        sized_ = true;
        resize(width(), std::max(least, std::min(room, least + ui_->logView->fontMetrics().lineSpacing() * 4)));
    } else if (height() > room) {
        resize(width(), std::max(room, least));
    }
    // Up where it runs off the bottom and left where it runs off the right, but the title bar and the left edge
    // first: down and right where they are off the screen (pos() is the frame's once there is one).
    const int side = framed ? geometry().left() - frameGeometry().left() : 4;
    auto into = [](int overEnd, int pastStart) { return pastStart < 0 ? pastStart : std::max(0, std::min(overEnd, pastStart)); };
    const int up = into(geometry().bottom() + below - area.bottom(), geometry().top() - above - area.top());
    const int left = into(geometry().right() + side - area.right(), geometry().left() - side - area.left());
    if (up != 0 || left != 0)
        move(pos() - QPoint(left, up));
}

void SimulationWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    flashTimer_.stop();
}

void SimulationWindow::OnFlush()
{
    // A hidden window only remembers that it has to draw when it is shown.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    // Operations that wrote nothing (the clock's ticks) leave the panel as it is; so do all while a
    // recording is shown.
    if (showingRecording_ || capturing_ || module_.BytesReceived() == drawnBytes_)
        return;
    Redraw();
}

void SimulationWindow::Redraw()
{
    stale_ = false;
    drawnBytes_ = module_.BytesReceived();
    const sim::Frame f = Shown().RenderSeen(FrameNow());
    for (int y = 0; y < sim::kPanelHeight; ++y)
        std::memcpy(panel_.scanLine(y), f.pixels.data() + y * sim::kPanelWidth, sim::kPanelWidth);
    const int zoom = Zoom();
    ui_->panelLabel->setPixmap(QPixmap::fromImage(
        panel_.scaled(sim::kPanelWidth * zoom, sim::kPanelHeight * zoom, Qt::IgnoreAspectRatio,
                      Qt::FastTransformation)));
    ui_->panelLabel->setFixedSize(sim::kPanelWidth * zoom, sim::kPanelHeight * zoom);
    UpdateStatus();
    // While a capture comes in, the log (up to a thousand lines set anew) follows a few times a second; the
    // panel keeps its 30, and the capture's thread the machine.
    if (!capturing_ || !logClock_.isValid() || logClock_.elapsed() >= kCaptureLogMs) {
        UpdateLog();
        logClock_.start();
    }
    UpdateFlashTimer();
}

void SimulationWindow::UpdateFlashTimer()
{
    const int frames = Shown().FlashChangeFrames();
    if (frames == 0 || !isVisible()) {
        flashTimer_.stop();
        return;
    }
    // From the frame count of the model shown, not a rounded interval: a rounded one drifts against the phases.
    flashTimer_.start(static_cast<int>(
        sim::MsToNextFlashChange(clock_.elapsed(), Shown().FrameRateHz(), frames, kFastestRedrawMs)));
}

void SimulationWindow::UpdateStatus()
{
    const QString problem = captureProblem_.isEmpty() ? QString() : QStringLiteral(" – ") + captureProblem_;
    if (capturing_) {
        const capture::LiveCapture::Status s = capture_ ? capture_->Now() : lastStatus_;
        QString text = QStringLiteral("Logikanalysator „%1“").arg(QString::fromStdString(s.analyser));
        if (s.rate)
            text += QStringLiteral(" – ") + QString::fromStdString(capture::RateText(s.rate));
        text += QStringLiteral(" – ") + ByteCount(s.bytes) + QStringLiteral(" – ") + TimeText(s.Seconds()) +
                QStringLiteral(" aufgenommen");
        if (pendingReplay_)
            text += QStringLiteral(" – wird als Aufzeichnung geladen (%1 %)")
                        .arg(pendingReplay_->Position() * 100 / std::max<size_t>(1, pendingReplay_->Size()));
        else if (stopping_)
            text += QStringLiteral(" – wird beendet …");
        ui_->statusLabel->setText(text + problem);
        return;
    }
    if (showingRecording_) {
        const sim::Recording& rec = replay_->Data();
        QString text = QStringLiteral("Aufzeichnung: ") + recordingName_ + QStringLiteral(" – ") +
                       QString::fromStdString(sim::FormatName(rec.format));
        if (rec.format == sim::RecordingFormat::Trace) {
            text += QStringLiteral(" von Port ") + PortText(rec.portAddress);
            // The program moved to another port during the run: where the last bytes came from.
            if (rec.lastPortAddress != rec.portAddress && rec.lastPortAddress != 0)
                text += QStringLiteral(", zuletzt ") + PortText(rec.lastPortAddress);
        }
        text += QStringLiteral(" – ") + ByteCount(rec.bytes.Size());
        // Trace lines for no port the program wrote to: said, so a panel that differs has its reason.
        if (rec.skippedLines == 1)
            text += QStringLiteral(" – 1 Zeile an eine andere Adresse übergangen");
        else if (rec.skippedLines > 1)
            text += QStringLiteral(" – %1 Zeilen an andere Adressen übergangen").arg(Number(rec.skippedLines));
        ui_->statusLabel->setText(text + problem);
        return;
    }
    QString text;
    if (portAddressed_)
        text = QStringLiteral("Port $") +
               QString::number(module_.PortAddress(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
    if (!backend_.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" – ")) + backend_;
    text += QStringLiteral(" – ") + ByteCount(module_.BytesReceived()) + QStringLiteral(" empfangen");
    ui_->statusLabel->setText(text + problem);
}

void SimulationWindow::UpdateLog()
{
    if (Shown().LogSerial() == logSerial_)
        return;
    logSerial_ = Shown().LogSerial();
    const std::vector<std::string> lines = Shown().Log();
    // While a capture comes in, its last lines only: laying out a thousand would hold the window up.
    const size_t first = capturing_ && lines.size() > kCaptureLogLines ? lines.size() - kCaptureLogLines : 0;
    QString text;
    for (const std::string& line : std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end())) {
        text += QString::fromStdString(line);
        text += QLatin1Char('\n');
    }
    text.chop(1);
    ui_->logView->setPlainText(text);
    ui_->logView->verticalScrollBar()->setValue(ui_->logView->verticalScrollBar()->maximum());
}

void SimulationWindow::SaveClicked()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Bild speichern"), QStringLiteral("display.png"),
                                                QStringLiteral("PNG-Bilder (*.png)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    std::string reason;
    if (!SavePng(path, &reason))
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Das Bild konnte nicht gespeichert werden:\n%1\n%2.")
                                 .arg(path, QString::fromStdString(reason)));
}

const sim::Module& SimulationWindow::Shown() const
{
    return capturing_ ? captureShow_.Model() : showingRecording_ ? replay_->Model() : module_;
}

bool SimulationWindow::OpenRecording(const QString& path, QString* error)
{
    sim::RecordingResult result = sim::ReadRecording(QFile::encodeName(path).toStdString());
    if (!result.Ok()) {
        if (error)
            *error = QString::fromStdString(result.error);
        return false;
    }
    LoadRecording(std::move(result.recording), QFileInfo(path).fileName());
    return true;
}

void SimulationWindow::LoadRecording(sim::Recording recording, const QString& name)
{
    // The second model is built like the live one: same memory size and oscillator.
    sim::Module initial;
    initial.SetMemory64K(module_.Memory64K());
    initial.SetOscillatorHz(module_.OscillatorHz());
    auto replay = std::make_unique<sim::Replay>(std::move(recording), initial);
    replay->Seek(replay->Size());
    InstallReplay(std::move(replay), name);
}

void SimulationWindow::InstallReplay(std::unique_ptr<sim::Replay> replay, const QString& name)
{
    replay_ = std::move(replay);
    recordingName_ = name;
    ui_->saveRecordingButton->setEnabled(true);
    const QString item = QStringLiteral("Aufzeichnung: ") + name;
    if (ui_->sourceCombo->count() < 2)
        ui_->sourceCombo->addItem(item);
    else
        ui_->sourceCombo->setItemText(1, item);
    ui_->sourceCombo->setEnabled(true);
    const int size = static_cast<int>(std::min<size_t>(replay_->Size(), INT_MAX));
    {
        const QSignalBlocker blockSlider(ui_->positionSlider);
        const QSignalBlocker blockSpin(ui_->positionSpin);
        ui_->positionSlider->setRange(0, size);
        ui_->positionSlider->setPageStep(std::max(1, size / 100));
        ui_->positionSpin->setRange(0, size);
    }
    // Room for the longest text the label takes, so the slider keeps its width while it moves.
    QString widest = QStringLiteral("von %1").arg(Number(replay_->Size()));
    const sim::RecordedBytes& bytes = replay_->Data().bytes;
    if (bytes.HasTimes() && !bytes.Empty()) {
        const QString last = TimeText(bytes.Seconds(bytes.Size() - 1));
        widest += QStringLiteral(" – bei ") + std::max(last, QStringLiteral("000,000 ms"), [](const QString& a, const QString& b) {
                      return a.size() < b.size();
                  });
    }
    const QFontMetrics metrics = ui_->positionTotalLabel->fontMetrics();
    ui_->positionTotalLabel->setMinimumWidth(metrics.horizontalAdvance(widest) + metrics.averageCharWidth());
    ShowRecording();
}

void SimulationWindow::ShowLive()
{
    if (capturing_)
        return;
    showingRecording_ = false;
    ui_->sourceCombo->setCurrentIndex(0);
    ui_->replayBar->hide();
    logSerial_ = ~uint64_t{0};
    Redraw();
}

void SimulationWindow::ShowRecording()
{
    if (!replay_ || capturing_)
        return;
    showingRecording_ = true;
    ui_->sourceCombo->setCurrentIndex(1);
    ui_->replayBar->show();
    if (isVisible())
        KeepOnScreen();
    logSerial_ = ~uint64_t{0};
    UpdateReplayControls();
    Redraw();
}

void SimulationWindow::SetRecordingPosition(size_t position)
{
    if (!replay_)
        return;
    replay_->Seek(position);
    UpdateReplayControls();
    if (showingRecording_)
        Redraw();
}

void SimulationWindow::UpdateReplayControls()
{
    const size_t pos = replay_->Position();
    {
        const QSignalBlocker blockSlider(ui_->positionSlider);
        const QSignalBlocker blockSpin(ui_->positionSpin);
        ui_->positionSlider->setValue(static_cast<int>(pos));
        ui_->positionSpin->setValue(static_cast<int>(pos));
    }
    QString total = QStringLiteral("von %1").arg(Number(replay_->Size()));
    const sim::RecordedBytes& bytes = replay_->Data().bytes;
    if (pos > 0 && pos <= bytes.Size() && bytes.HasTimes())
        total += QStringLiteral(" – bei ") + TimeText(bytes.Seconds(pos - 1));
    ui_->positionTotalLabel->setText(total);
    ui_->previousByteButton->setEnabled(pos > 0);
    ui_->previousCommandButton->setEnabled(pos > 0);
    ui_->nextByteButton->setEnabled(pos < replay_->Size());
    ui_->nextCommandButton->setEnabled(pos < replay_->Size());
}

void SimulationWindow::OpenClicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Aufzeichnung öffnen"), QString(),
        QStringLiteral("Aufzeichnungen (*.txt *.trace *.vcd *.sr);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    StartOpening(path);
}

void SimulationWindow::StartOpening(const QString& path)
{
    if (reading_)
        return;
    reading_ = std::make_unique<Reading>();
    Reading& r = *reading_;
    r.path = path;
    r.dialog = new QProgressDialog(QStringLiteral("Die Aufzeichnung „%1“ wird gelesen …").arg(QFileInfo(path).fileName()),
                                   QStringLiteral("Abbrechen"), 0, 1000, this);
    r.dialog->setWindowTitle(QStringLiteral("Aufzeichnung öffnen"));
    r.dialog->setWindowModality(Qt::WindowModal);
    r.dialog->setAutoClose(false);
    r.dialog->setAutoReset(false);
    r.dialog->setMinimumDuration(300); // a small file is read before it would show
    r.dialog->setValue(0);
    connect(r.dialog, &QProgressDialog::canceled, this, &SimulationWindow::CancelReading);
    connect(r.dialog, &QDialog::rejected, this, &SimulationWindow::CancelReading);
    const std::string file = QFile::encodeName(path).toStdString();
    r.thread = std::thread([&r, file] {
        r.result = sim::ReadRecording(file, &r.control);
        r.finished = true;
    });
    connect(&r.timer, &QTimer::timeout, this, &SimulationWindow::ReadingTick);
    r.timer.start(30);
}

void SimulationWindow::CancelReading()
{
    if (reading_)
        reading_->control.cancel = true;
}

void SimulationWindow::ReadingTick()
{
    Reading& r = *reading_;
    if (r.finished) {
        FinishReading();
        return;
    }
    const uint64_t total = r.control.total, done = r.control.done;
    if (total > 0 && !r.control.cancel)
        r.dialog->setValue(static_cast<int>(std::min<uint64_t>(999, done * 1000 / total)));
}

void SimulationWindow::FinishReading()
{
    std::unique_ptr<Reading> r = std::move(reading_);
    r->timer.stop();
    r->thread.join();
    // Gone now, not later: a dialog merely hidden would still show itself once its minimum duration is up,
    // inside the warning box's event loop, over the box.
    r->dialog->disconnect(this);
    delete r->dialog;
    r->dialog = nullptr;
    if (r->result.cancelled)
        return;
    if (!r->result.Ok()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Die Aufzeichnung „%1“ kann nicht geladen werden.\n\n%2")
                                 .arg(QFileInfo(r->path).fileName(), QString::fromStdString(r->result.error)));
        return;
    }
    LoadRecording(std::move(r->result.recording), QFileInfo(r->path).fileName());
}

void SimulationWindow::SaveRecordingClicked()
{
    if (!replay_)
        return;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Aufzeichnung speichern"),
                                                QStringLiteral("aufzeichnung.vcd"),
                                                QStringLiteral("VCD des Displaybusses (*.vcd)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".vcd"), Qt::CaseInsensitive))
        path += QStringLiteral(".vcd");
    if (const std::string error = SaveCapture(QFile::encodeName(path).toStdString()); !error.empty())
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Die Aufzeichnung „%1“ kann nicht gespeichert werden: %2.")
                                 .arg(path, QString::fromStdString(error)));
}

void SimulationWindow::SetAnalyserSeam(capture::AnalyserSeam* seam)
{
    seam_ = seam;
    ui_->analyserButton->setEnabled(seam != nullptr);
}

void SimulationWindow::SetSettingsPaths(const std::vector<std::string>& lookup, const std::string& write)
{
    settingsLookup_ = lookup;
    settingsWrite_ = write;
}

void SimulationWindow::SetCaptureReport(std::function<void(const std::string&)> report)
{
    report_ = std::move(report);
}

void SimulationWindow::Report(const std::string& message)
{
    if (report_)
        report_(message);
    captureProblem_ = Headline(QString::fromStdString(message));
    lastReport_ = QString::fromStdString(message);
    if (dialog_)
        dialog_->ShowMessage(lastReport_);
    UpdateStatus();
}

capture::LiveCapture::Status SimulationWindow::CaptureStatus() const
{
    return capture_ ? capture_->Now() : capture::LiveCapture::Status{};
}

void SimulationWindow::StartCapture(const capture::CaptureRequest& request)
{
    if (!seam_)
        return;
    FinishCapture(kCloseWait); // only from the command line; the dialog offers no Start meanwhile
    sim::Module initial;
    initial.SetMemory64K(module_.Memory64K());
    initial.SetOscillatorHz(module_.OscillatorHz());
    captureShow_.Reset(initial);
    if (!capture_)
        capture_ = std::make_unique<capture::LiveCapture>(*seam_);
    captureProblem_.clear();
    lastReport_.clear();
    if (dialog_)
        dialog_->ShowMessage({}); // what was said belongs to the capture before
    runningRequest_ = request;
    capture_->Start(request);
    capturing_ = true;
    stopping_ = false;
    showingRecording_ = false;
    const QString item = QStringLiteral("Logikanalysator: ") + QString::fromStdString(request.target.Text());
    if (ui_->sourceCombo->count() < 2)
        ui_->sourceCombo->addItem(item);
    else
        ui_->sourceCombo->setItemText(1, item);
    ui_->sourceCombo->setCurrentIndex(1);
    ui_->sourceCombo->setEnabled(false);
    ui_->replayBar->hide();
    ui_->openButton->setEnabled(false);
    ui_->saveRecordingButton->setEnabled(false);
    ui_->saveScriptButton->setEnabled(false); // the capture is a script once it has ended
    logSerial_ = ~uint64_t{0};
    captureTimer_.start();
    // What is captured is shown here: a capture started while the window was closed opens it.
    if (!isVisible()) {
        show();
        raise();
    }
    Redraw();
    UpdateDialog();
}

void SimulationWindow::CaptureTick()
{
    if (!capturing_)
        return;
    if (pendingReplay_) {
        LoadStep();
        return;
    }
    capture_->Watch(capture::LiveCapture::Clock::now());
    for (const std::string& m : capture_->TakeMessages())
        Report(m);
    if (!capture_->Running()) {
        EndCapture();
        return;
    }
    if (stopping_) {
        // An analyser's library that does not let go is no reason to hang: the capture is given up, what came kept.
        if (stopClock_.elapsed() >= letGo_.count()) {
            capture_->Abandon();
            EndCapture();
        } else {
            UpdateStatus();
            UpdateDialog();
        }
        return;
    }
    const size_t fed = captureShow_.Step(*capture_, capture::kBytesPerTick);
    if (fed > 0 && isVisible())
        Redraw();
    else
        UpdateStatus();
    UpdateDialog();
}

void SimulationWindow::StopCapture()
{
    if (!capturing_ || stopping_ || pendingReplay_)
        return;
    capture_->Stop();
    stopping_ = true;
    stopClock_.start();
    UpdateStatus();
    UpdateDialog();
}

void SimulationWindow::FinishCapture(std::chrono::milliseconds wait)
{
    if (!capturing_)
        return;
    if (!pendingReplay_) {
        capture_->Stop();
        (void)capture_->WaitFor(wait); // a library that does not let go by then: given up, EndCapture says so
        EndCapture();
    }
    if (pendingReplay_) {
        pendingReplay_->Seek(pendingReplay_->Size());
        LoadStep();
    }
}

void SimulationWindow::EndCapture()
{
    for (const std::string& m : capture_->TakeMessages())
        Report(m);
    lastStatus_ = capture_->Now();
    lastStatus_.running = false;
    if (capture_->Abandoned()) {
        Report("Der Logikanalysator „" + lastStatus_.analyser + "“ lässt sich nicht beenden: libsigrok gibt ihn seit " +
               std::to_string(std::max<qint64>(1, stopClock_.isValid() ? stopClock_.elapsed() / 1000 : 0)) +
               " s nicht frei. Die Aufnahme wird aufgegeben; was kam, bleibt. Die nächste wartet, bis libsigrok ihn "
               "freigibt.");
    }
    sim::Recording recording = capture_->TakeRecording();
    if (capture_->Abandoned()) {
        // Its thread may still wake up inside the library: that capture and the library stay for good; the
        // next capture is a new one.
        captureAbandoned_ = true;
        static auto* const givenUp = new std::vector<std::unique_ptr<capture::LiveCapture>>; // for good
        givenUp->push_back(std::move(capture_));
    }
    stopping_ = false;
    if (recording.bytes.Empty()) {
        // Nothing came (the analyser missing, refusing, or no /WR edge): what was shown before stays.
        capturing_ = false;
        captureTimer_.stop();
        ui_->openButton->setEnabled(true);
        ui_->saveScriptButton->setEnabled(true);
        if (replay_) {
            ui_->sourceCombo->setItemText(1, QStringLiteral("Aufzeichnung: ") + recordingName_);
            ui_->sourceCombo->setEnabled(true);
            ui_->saveRecordingButton->setEnabled(true);
            ShowRecording();
        } else {
            ui_->sourceCombo->removeItem(1);
            ShowLive();
        }
        UpdateDialog();
        return;
    }
    sim::Module initial;
    initial.SetMemory64K(module_.Memory64K());
    initial.SetOscillatorHz(module_.OscillatorHz());
    pendingReplay_ = std::make_unique<sim::Replay>(std::move(recording), initial);
    pendingName_ = QStringLiteral("Logikanalysator „%1“").arg(QString::fromStdString(lastStatus_.analyser));
    LoadStep();
}

void SimulationWindow::LoadStep()
{
    const size_t size = pendingReplay_->Size();
    pendingReplay_->Seek(std::min(size, pendingReplay_->Position() + kLoadBytesPerTick));
    if (pendingReplay_->Position() < size) {
        UpdateStatus();
        UpdateDialog();
        return;
    }
    capturing_ = false;
    captureTimer_.stop();
    ui_->openButton->setEnabled(true);
    ui_->saveScriptButton->setEnabled(true);
    InstallReplay(std::move(pendingReplay_), pendingName_);
    UpdateDialog();
}

void SimulationWindow::UpdateDialog()
{
    if (!dialog_)
        return;
    if (!capturing_)
        dialog_->SetRunning(false);
    else if (stopping_ || pendingReplay_)
        dialog_->SetEnding();
    else
        dialog_->SetRunning(true);
    dialog_->ShowStatus(StatusText());
}

int SimulationWindow::WriteCapture(drv::OutputFile& file) const
{
    return sim::WriteBusVcd(replay_ ? replay_->Data() : sim::Recording{}, file);
}

bool SimulationWindow::WriteScript(drv::OutputFile& file, bool recording) const
{
    const bool fromRecording = recording && replay_;
    const sim::RecordedBytes& bytes = fromRecording ? replay_->Data().bytes : liveBytes_;
    std::string comment = "displaytest-Befehlsskript: ";
    if (fromRecording)
        comment += "Aufzeichnung " + recordingName_.toStdString() + " (" + sim::FormatName(replay_->Data().format) + ")";
    else
        comment += "live seit dem Start";
    comment += ", " + QLocale(QLocale::German).toString(static_cast<qulonglong>(bytes.Size())).toStdString() + " Bytes";
    if (!fromRecording && bytes.Size() >= sim::Module::kTapLimit)
        comment += " (nur die ersten: mehr behält das Programm nicht)";
    return script::WriteScript(bytes, comment, file);
}

void SimulationWindow::SaveScriptClicked()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Als Skript speichern"), QStringLiteral("befehle.txt"),
                                                QStringLiteral("Befehlsskript (*.txt);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    drv::OutputFile file(QFile::encodeName(path).toStdString());
    if (!WriteScript(file, showingRecording_))
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Das Skript „%1“ kann nicht gespeichert werden: %2.")
                                 .arg(path, QString::fromStdString(drv::ErrorText(file.Error()))));
}

std::string SimulationWindow::SaveCapture(const std::string& path) const
{
    const sim::Recording none;
    const sim::Recording& rec = replay_ ? replay_->Data() : none;
    const int error = sim::SaveBusVcd(rec, path);
    return error ? sim::BusVcdErrorText(rec, error) : std::string();
}

void SimulationWindow::closeEvent(QCloseEvent* event)
{
    StopCapture(); // the timer goes on and ends it
    QWidget::closeEvent(event);
}

void SimulationWindow::OpenAnalyserDialog()
{
    if (!seam_)
        return;
    const bool opened = !dialog_;
    if (!dialog_) {
        dialog_ = new AnalyserDialog(*seam_, this);
        dialog_->LoadChoice(settingsLookup_);
        connect(dialog_, &AnalyserDialog::StartRequested, this, [this] {
            if (!settingsWrite_.empty()) {
                const std::string error = dialog_->SaveChoice(settingsWrite_);
                if (!error.empty())
                    Report(error);
            }
            StartCapture(dialog_->Request());
        });
        connect(dialog_, &AnalyserDialog::StopRequested, this, &SimulationWindow::StopCapture);
    }
    // A capture started elsewhere (--analyser) is what the dialog shows.
    if (capturing_) {
        dialog_->ShowRunning(runningRequest_, capture_ ? capture_->Now().rate : lastStatus_.rate);
    } else if (opened && !runningRequest_.target.driver.empty()) {
        // A capture from the command line that has ended (or never began): what was tried, and why it ended,
        // to be mended and started again.
        dialog_->ShowRunning(runningRequest_, 0);
        if (!lastReport_.isEmpty())
            dialog_->ShowMessage(lastReport_);
    }
    UpdateDialog();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}
