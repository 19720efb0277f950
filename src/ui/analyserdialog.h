// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Logikanalysator": which analyser, its sample rate and the channel of each bus line; Start and Stop of
// a live capture, and how it goes. The capture itself belongs to the simulation window.
#include "analyser.h"
#include "livecapture.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class AnalyserDialog;
}
class QSpinBox;

class AnalyserDialog : public QDialog {
    Q_OBJECT

public:
    explicit AnalyserDialog(capture::AnalyserSeam& seam, QWidget* parent = nullptr);
    ~AnalyserDialog() override;

    // The kept choice, key by key from these files (the first that has a key wins).
    void LoadChoice(const std::vector<std::string>& lookup);
    // Writes the choice shown; a German message when the file cannot be written, else empty.
    std::string SaveChoice(const std::string& path) const;
    void SetRequest(const capture::CaptureRequest& request);
    // What the controls say; Check() tells first whether they make sense.
    capture::CaptureRequest Request() const;
    QString Check() const;

    // Looks for analysers on a thread of its own and lists them when it is done.
    void Scan();
    bool Scanning() const { return scan_ != nullptr; }
    void SetRunning(bool running);
    // Stop asked, the capture not yet over: nothing to press.
    void SetEnding();
    // What a capture started elsewhere runs with; `rate`: the one it took (0: not yet known).
    void ShowRunning(const capture::CaptureRequest& request, uint64_t rate);
    void ShowStatus(const QString& text);
    void ShowMessage(const QString& text);
    Ui::AnalyserDialog& Controls() { return *ui_; }

signals:
    void StartRequested();
    void StopRequested();

private:
    struct ScanJob;
    void ScanTick();
    void UpdateButtons();
    void Fit();
    void StartClicked();
    void AnalyserChosen(int index);
    void UpdateRateHint();
    QSpinBox* LineSpin(int line) const;

    capture::AnalyserSeam& seam_;
    std::unique_ptr<Ui::AnalyserDialog> ui_;
    std::vector<capture::FoundAnalyser> found_;
    std::unique_ptr<ScanJob> scan_;
    QTimer* scanTimer_ = nullptr;
    enum class State { Idle, Running, Ending } state_ = State::Idle;
};
