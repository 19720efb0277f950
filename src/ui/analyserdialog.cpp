// SPDX-License-Identifier: GPL-3.0-or-later
#include "analyserdialog.h"

#include "ui_analyserdialog.h"

#include <QLayout>
#include <QSpinBox>

#include <algorithm>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Lets the user choose a logic analyser, its rate and its channels, and signals when a capture
// should start or stop. SetRequest and Request carry the settings to and from the fields, and
// Check tests them before StartRequested goes out. The capture runs outside the dialog, which is
// told of it through SetRunning, SetEnding, ShowRunning and ShowStatus. A scan has its own thread
// and hands its result over in a ScanJob, which a timer polls, so the widgets are touched on the
// dialog's thread alone.
QString Text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// A scan on its own thread: libsigrok may take its time, or wait for a capture that is closing.
struct AnalyserDialog::ScanJob {
    std::vector<capture::FoundAnalyser> found;
    std::string error;
    // The thread sets this last. Until it is true, found and error belong to the thread, and
    // reading them would be a data race.
    std::atomic<bool> done{false};
    std::thread thread;
};

AnalyserDialog::AnalyserDialog(capture::AnalyserSeam& seam, QWidget* parent)
    : QDialog(parent), seam_(seam), ui_(std::make_unique<Ui::AnalyserDialog>())
{
    ui_->setupUi(this);
    // Long messages make the dialog taller, never the channel fields thinner.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    connect(ui_->scanButton, &QPushButton::clicked, this, &AnalyserDialog::Scan);
    connect(ui_->startButton, &QPushButton::clicked, this, &AnalyserDialog::StartClicked);
    connect(ui_->stopButton, &QPushButton::clicked, this, &AnalyserDialog::StopRequested);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::hide);
    connect(ui_->analyserCombo, &QComboBox::activated, this, &AnalyserDialog::AnalyserChosen);
    connect(ui_->rateCombo, &QComboBox::currentTextChanged, this, &AnalyserDialog::UpdateRateHint);
    // What was found describes the analyser listed, not one typed in its place.
    connect(ui_->analyserCombo, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (ui_->analyserCombo->findText(text) < 0)
            ui_->analyserInfo->clear();
    });
    scanTimer_ = new QTimer(this);
    scanTimer_->setInterval(20);
    connect(scanTimer_, &QTimer::timeout, this, &AnalyserDialog::ScanTick);
    SetRequest({});
    SetRunning(false);
}

AnalyserDialog::~AnalyserDialog()
{
    // A scan ends by itself within the library's wait.
    if (scan_)
        scan_->thread.join();
}

QSpinBox* AnalyserDialog::LineSpin(int line) const
{
    // The order is that of the channel map: D0 to D7 are 0 to 7, then /WR 8, A0 9 and /CS 10. line
    // is not checked and must be below kLineCount. If that count grows without a spin box added
    // here, the new entry is null.
    QSpinBox* const spins[capture::kLineCount] = {ui_->d0Spin, ui_->d1Spin, ui_->d2Spin, ui_->d3Spin,
                                                  ui_->d4Spin, ui_->d5Spin, ui_->d6Spin, ui_->d7Spin,
                                                  ui_->wrSpin, ui_->a0Spin, ui_->csSpin};
    return spins[line];
}

void AnalyserDialog::LoadChoice(const std::vector<std::string>& lookup)
{
    std::string problem;
    // The returned request fills the fields even when problem gets a text, which is then shown as
    // well.
    SetRequest(capture::RequestFromChoice(settings::LoadAnalyserChoice(settings::SettingsLookup(lookup)), problem));
    if (!problem.empty())
        ShowMessage(QStringLiteral("Einstellungsdatei, Abschnitt ANALYSER: ") + Text(problem));
}

std::string AnalyserDialog::SaveChoice(const std::string& path) const
{
    try {
        settings::SaveAnalyserChoice(path, capture::ChoiceFromRequest(Request()));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

void AnalyserDialog::SetRequest(const capture::CaptureRequest& request)
{
    capture::AnalyserSpec target = request.target;
    target.rate = 0; // in the rate's own field
    ui_->analyserCombo->setCurrentText(Text(target.Text()));
    // request.rate wins over a rate inside the target. When both are 0, the first entry, the best
    // rate, is shown.
    const uint64_t rate = request.rate ? request.rate : request.target.rate;
    ui_->rateCombo->setCurrentText(rate ? Text(capture::RateText(rate)) : ui_->rateCombo->itemText(0));
    for (int line = 0; line < capture::kLineCount; ++line)
        LineSpin(line)->setValue(request.channels.channel[static_cast<size_t>(line)]);
    UpdateRateHint();
}

capture::CaptureRequest AnalyserDialog::Request() const
{
    capture::CaptureRequest request;
    std::string error;
    // The error is dropped here; Check parses the same text and reports it.
    capture::ParseAnalyserSpec(ui_->analyserCombo->currentText().trimmed().toStdString(), request.target, error);
    // The first entry asks for the best rate and leaves request.rate at 0. Typing can change the
    // text while the index stays 0, so the text is compared too.
    if (ui_->rateCombo->currentIndex() != 0 || ui_->rateCombo->currentText() != ui_->rateCombo->itemText(0))
        request.rate = capture::ParseRate(ui_->rateCombo->currentText().toStdString());
    // A rate given with the analyser counts when the rate field yields none: a target rate of
    // 12000000 moves to request.rate, and target.rate becomes 0.
    if (request.rate == 0)
        request.rate = request.target.rate;
    request.target.rate = 0;
    for (int line = 0; line < capture::kLineCount; ++line)
        request.channels.channel[static_cast<size_t>(line)] = LineSpin(line)->value();
    return request;
}

QString AnalyserDialog::Check() const
{
    capture::AnalyserSpec target;
    std::string error;
    if (!capture::ParseAnalyserSpec(ui_->analyserCombo->currentText().trimmed().toStdString(), target, error))
        return Text(error);
    const QString rate = ui_->rateCombo->currentText();
    if (rate != ui_->rateCombo->itemText(0) && capture::ParseRate(rate.toStdString()) == 0)
        return QStringLiteral("Unverständliche Abtastrate „%1“ (erwartet z. B. „12 MHz“ oder „24M“).").arg(rate);
    if (const std::string map = capture::CheckChannelMap(Request().channels); !map.empty())
        return Text(map);
    // A driver or option the library does not know is said now, not once the capture runs.
    return Text(seam_.CheckTarget(target));
}

void AnalyserDialog::Scan()
{
    if (scan_)
        return;
    scan_ = std::make_unique<ScanJob>();
    ShowMessage(QStringLiteral("Suche nach Logikanalysatoren …"));
    UpdateButtons();
    // The thread gets the job and the seam but not the dialog, so it touches no widget. The job's
    // address stays the same while scan_ owns it.
    scan_->thread = std::thread([job = scan_.get(), &seam = seam_] {
        job->found = seam.Scan({}, job->error);
        job->done = true;
    });
    scanTimer_->start();
}

void AnalyserDialog::ScanTick()
{
    if (!scan_ || !scan_->done)
        return;
    scanTimer_->stop();
    scan_->thread.join();
    // Emptying scan_ before UpdateButtons lets the scan button come back; job keeps the error
    // alive for the messages below.
    const std::unique_ptr<ScanJob> job = std::move(scan_);
    UpdateButtons();
    found_ = std::move(job->found);
    // Read before clear() empties the field.
    const QString typed = ui_->analyserCombo->currentText();
    ui_->analyserCombo->clear();
    for (const capture::FoundAnalyser& a : found_)
        ui_->analyserCombo->addItem(Text(a.Spec().Text()));
    if (!job->error.empty())
        ShowMessage(Text(job->error));
    else if (found_.empty())
        ShowMessage(QStringLiteral("Kein Logikanalysator gefunden. Zu prüfen: ist er am USB angeschlossen (lsusb), "
                                   "darf dieser Benutzer auf ihn zugreifen (die udev-Regeln des Pakets libsigrok4, "
                                   "danach neu einstecken)? Treiber und conn=… lassen sich auch eintippen."));
    else if (found_.size() == 1)
        ShowMessage(QStringLiteral("1 Logikanalysator gefunden."));
    else
        ShowMessage(QStringLiteral("%1 Logikanalysatoren gefunden.").arg(found_.size()));
    // A typed analyser that was found again stays chosen; otherwise the first found.
    const int again = ui_->analyserCombo->findText(typed);
    if (again >= 0 || found_.empty()) {
        ui_->analyserCombo->setCurrentText(typed);
        if (again >= 0)
            AnalyserChosen(again);
    } else {
        ui_->analyserCombo->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, so the details are filled in by a direct call.
        AnalyserChosen(0);
    }
}

void AnalyserDialog::AnalyserChosen(int index)
{
    if (index < 0 || index >= static_cast<int>(found_.size()))
        return;
    const capture::FoundAnalyser& a = found_[static_cast<size_t>(index)];
    // Read before the entries go, since removing the current one changes the text.
    const QString kept = ui_->rateCombo->currentText();
    // The first entry stays, as the other methods recognise the best rate by its text.
    while (ui_->rateCombo->count() > 1)
        ui_->rateCombo->removeItem(1);
    std::vector<uint64_t> rates(a.rates.rbegin(), a.rates.rend());
    // Without a list of its own, the analyser is offered the common rates inside its range: 1 MHz
    // to 24 MHz leaves 24, 12, 8 and 1 MHz.
    if (rates.empty())
        for (uint64_t r : {100'000'000ull, 50'000'000ull, 24'000'000ull, 12'000'000ull, 8'000'000ull, 1'000'000ull})
            if (r >= a.rateMin && r <= a.rateMax)
                rates.push_back(r);
    for (uint64_t r : rates)
        ui_->rateCombo->addItem(Text(capture::RateText(r)));
    ui_->rateCombo->setCurrentText(kept);
    const std::vector<uint64_t> best = capture::DefaultRates(a);
    ui_->rateCombo->setItemText(0, best.empty() ? QStringLiteral("die beste")
                                                : QStringLiteral("die beste (%1)").arg(Text(capture::RateText(best.front()))));
    ui_->analyserInfo->setText(QStringLiteral("%1, %2 Kanäle (%3 …), %4 bis %5")
                                   .arg(Text(a.description.empty() ? a.driver : a.description))
                                   .arg(a.channels.size())
                                   .arg(a.channels.empty() ? QString() : Text(a.channels.front()))
                                   .arg(Text(capture::RateText(a.rateMin)), Text(capture::RateText(a.rateMax))));
    UpdateRateHint();
}

void AnalyserDialog::UpdateRateHint()
{
    const QString text = ui_->rateCombo->currentText();
    // 0 covers both the best rate and text that is no rate; neither brings up the hint.
    const uint64_t rate = text == ui_->rateCombo->itemText(0) ? 0 : capture::ParseRate(text.toStdString());
    ui_->rateHint->setVisible(rate != 0 && rate < capture::kLowestGoodRate);
}

void AnalyserDialog::StartClicked()
{
    const QString problem = Check();
    if (!problem.isEmpty()) {
        ShowMessage(problem);
        return;
    }
    // Clears the message of an earlier failed check. state_ is left alone here; SetRunning changes
    // it.
    ShowMessage({});
    emit StartRequested();
}

void AnalyserDialog::SetRunning(bool running)
{
    state_ = running ? State::Running : State::Idle;
    UpdateButtons();
}

void AnalyserDialog::SetEnding()
{
    // Start and stop are both disabled in this state, until SetRunning is called.
    state_ = State::Ending;
    UpdateButtons();
}

void AnalyserDialog::UpdateButtons()
{
    const bool idle = state_ == State::Idle;
    ui_->startButton->setEnabled(idle);
    ui_->stopButton->setEnabled(state_ == State::Running);
    // libsigrok serves one caller at a time: a scan would wait for the capture to end.
    ui_->scanButton->setEnabled(idle && !scan_);
    ui_->settingsBox->setEnabled(idle);
}

void AnalyserDialog::ShowRunning(const capture::CaptureRequest& request, uint64_t rate)
{
    SetRequest(request);
    const uint64_t asked = request.rate ? request.rate : request.target.rate;
    if (!asked && rate)
        ui_->rateCombo->setItemText(0, QStringLiteral("die beste (%1)").arg(Text(capture::RateText(rate))));
}

void AnalyserDialog::ShowStatus(const QString& text)
{
    if (ui_->statusLabel->text() == text)
        return;
    // A height in pixels, not a count, taken before the text changes so that Fit runs only when
    // the wrapped height differs.
    const int lines = ui_->statusLabel->heightForWidth(ui_->statusLabel->width());
    ui_->statusLabel->setText(text);
    if (ui_->statusLabel->heightForWidth(ui_->statusLabel->width()) != lines)
        Fit();
}

void AnalyserDialog::ShowMessage(const QString& text)
{
    ui_->messageLabel->setText(text);
    ui_->messageLabel->setVisible(!text.isEmpty());
    Fit();
}

// Grows the dialog but does not shrink it: at height 300, a need of 340 gives 340 and a need of
// 260 leaves 300. sizeHint steps in when heightForWidth gives no positive height.
void AnalyserDialog::Fit()
{
    // The wrapped texts take the height their lines need at the dialog's width.
    if (isVisible())
        resize(width(), std::max(height(), heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height()));
}
