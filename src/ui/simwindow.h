// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Display-Simulation": the virtual display's panel, live, with the commands it has decoded; or a
// recording of a bus replayed into a second model, position by position.
#include "livecapture.h"

#include <chrono>
#include "module.h"
#include "outputfile.h"
#include "recording.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class SimulationWindow;
}
class AnalyserDialog;

// Writes `image` as a PNG to `path`; "" when it worked, else the reason in German.
std::string WritePng(const QImage& image, const std::string& path);

class SimulationWindow : public QWidget {
    Q_OBJECT

public:
    explicit SimulationWindow(sim::Module& module, QWidget* parent = nullptr);
    ~SimulationWindow() override;

    // Which back end serves the port, shown in the status line.
    // What the program writes to; `portAddressed` false for a back end without port address (FT232H, GPIO):
    // the status line then names no port.
    void SetBackendText(const QString& text, bool portAddressed = true);
    // The panel as it is shown now, one image pixel per display pixel (320 x 240).
    QImage PanelImage() const;
    // The panel shown as a PNG; false with the reason in German (e.g. "Zugriff verweigert").
    bool SavePng(const QString& path, std::string* reason = nullptr) const;

    // What a snapshot holds: the panel shown, the live model's, or the recording's after its last byte
    // (whatever position the window is at; it stays there).
    enum class Picture { Shown, Live, RecordingEnd };
    QImage Snapshot(Picture picture);

    int Zoom() const;
    void SetZoom(int factor); // 1 to 4
    QString StatusText() const;
    bool FlashTimerActive() const { return flashTimer_.isActive(); }
    int FlashTimerInterval() const { return flashTimer_.interval(); }

    // Loads a recording into the second model, at its end, and shows it. On failure `error` gets a German
    // message and nothing changes.
    bool OpenRecording(const QString& path, QString* error = nullptr);
    // What "Aufzeichnung öffnen …" does with the file chosen: reads it on a worker thread while a progress
    // dialog offers "Abbrechen"; the window goes on. A message box tells an error, a cancel nothing.
    void StartOpening(const QString& path);
    bool IsReading() const { return reading_ != nullptr; }
    void CancelReading();
    void LoadRecording(sim::Recording recording, const QString& name);
    bool HasRecording() const { return replay_ != nullptr; }
    bool ShowingRecording() const { return showingRecording_; }
    void ShowLive();
    void ShowRecording();
    // Bytes of the recording replayed (the panel and the log as they were after that many).
    size_t RecordingPosition() const { return replay_ ? replay_->Position() : 0; }
    void SetRecordingPosition(size_t position);

    // A logic analyser on the user's bus, live: shown in place of the live image while it runs, then kept
    // as the recording. `seam`: the analyser library, which outlives the window; without it there is no
    // capture.
    void SetAnalyserSeam(capture::AnalyserSeam* seam);
    // Where the dialog keeps its choice (section ANALYSER); empty: not kept.
    void SetSettingsPaths(const std::vector<std::string>& lookup, const std::string& write);
    // The capture's messages, each whole (the status line shows its first part); by default on stderr.
    void SetCaptureReport(std::function<void(const std::string&)> report);
    void StartCapture(const capture::CaptureRequest& request);
    // Asks the capture to end and returns: the window's timer waits for the analyser to be closed (giving
    // it up after a while) and loads what came as the recording, a piece a tick.
    void StopCapture();
    // How long a Stop waits for the analyser's library before the capture is given up.
    void SetLetGoTime(std::chrono::milliseconds limit) { letGo_ = limit; }
    // The same at once, for the program's end: waits at most `wait` for the analyser.
    void FinishCapture(std::chrono::milliseconds wait);
    // From Start until the recording is loaded.
    bool Capturing() const { return capturing_; }
    // Stop asked, the analyser not yet closed or the recording not yet loaded.
    bool CaptureEnding() const { return capturing_ && (stopping_ || pendingReplay_); }
    // A capture whose library did not let go at Stop: the library must then outlive the program's end.
    bool CaptureAbandoned() const { return captureAbandoned_; }
    capture::LiveCapture::Status CaptureStatus() const;
    // The recording as a bus VCD (empty of bytes when there is none); 0, or EOVERFLOW for a time too late.
    int WriteCapture(drv::OutputFile& file) const;
    // The recording (without one: the live bus since the start) as a command script; false when the file
    // failed. The live bus is kept from the window's creation on, up to sim::Module::kTapLimit bytes.
    bool WriteScript(drv::OutputFile& file, bool recording = true) const;
    const sim::RecordedBytes& LiveBytes() const { return liveBytes_; }
    // Into the file `path`, which never holds a part of it (written aside, then renamed); empty, or why not
    // (German).
    std::string SaveCapture(const std::string& path) const;
    AnalyserDialog* Dialog() const { return dialog_; }
    void OpenAnalyserDialog();

    // Light and dark of a lit panel; grey levels lie between.
    static QColor LightColor();
    static QColor DarkColor();

signals:
    // "Befehle …": the console is the shell's, which knows the back end.
    void ConsoleRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnFlush();
    void Redraw();
    void UpdateFlashTimer();
    void KeepOnScreen();
    void UpdateStatus();
    void UpdateLog();
    void SaveClicked();
    void OpenClicked();
    void SaveRecordingClicked();
    void SaveScriptClicked();
    void CaptureTick();
    void EndCapture();
    void LoadStep();
    void InstallReplay(std::unique_ptr<sim::Replay> replay, const QString& name);
    void UpdateDialog();
    void Report(const std::string& message);
    void UpdateReplayControls();
    void ReadingTick();
    void FinishReading();
    uint64_t FrameNow() const;
    // The module as it is now, even if the window never got to draw it; 320 x 240, RGB.
    QImage ImageOf(const sim::Module& model) const;
    // The model the panel shows: the live one or the recording's.
    const sim::Module& Shown() const;

    sim::Module& module_; // live: the program's writes
    sim::RecordedBytes liveBytes_; // the same, kept for "Als Skript speichern …"
    std::unique_ptr<Ui::SimulationWindow> ui_;
    QString backend_;
    bool portAddressed_ = true;
    QElapsedTimer clock_;
    QElapsedTimer logClock_; // the log's last update
    QTimer flashTimer_;
    QImage panel_; // Indexed8, darkness as index
    uint64_t logSerial_ = ~uint64_t{0};
    bool stale_ = true;
    bool sized_ = false; // the first show has given the log its height
    uint64_t drawnBytes_ = ~uint64_t{0}; // bytes received when the panel was last drawn
    struct Reading;
    std::unique_ptr<Reading> reading_;
    std::unique_ptr<sim::Replay> replay_;
    QString recordingName_;
    bool showingRecording_ = false;

    capture::AnalyserSeam* seam_ = nullptr;
    std::unique_ptr<capture::LiveCapture> capture_;
    capture::CaptureShow captureShow_;
    bool capturing_ = false;
    bool stopping_ = false;
    std::chrono::milliseconds letGo_{5'000};
    QElapsedTimer stopClock_;
    std::unique_ptr<sim::Replay> pendingReplay_; // the capture's recording, being replayed to its end
    QString pendingName_;
    capture::CaptureRequest runningRequest_;
    capture::LiveCapture::Status lastStatus_; // of the capture that ended
    bool captureAbandoned_ = false;
    QTimer captureTimer_;
    QString captureProblem_;      // the last message's headline, for the status line
    QString lastReport_;          // the last message whole, for a dialog opened later
    std::function<void(const std::string&)> report_;
    AnalyserDialog* dialog_ = nullptr;
    std::vector<std::string> settingsLookup_;
    std::string settingsWrite_;
};
