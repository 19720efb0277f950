// SPDX-License-Identifier: GPL-3.0-or-later
#include "livecapture.h"

#include <algorithm>
#include <cstdio>

namespace capture {

namespace {

// Runs one capture at a time on a thread of its own while the owner follows it. Start launches
// Work, which looks for the analyser, checks channels and rate and enters the seam's session; the
// samples come back on that thread through Logic and Take into a BusScanner, which fills the
// recording. The owner polls Now and Watch, shows new bytes through Feed and takes the recording
// and the messages at the end. mutex_ guards the recording, the scanner and their counters;
// messages and the end of the thread have locks of their own. A capture that does not end in time
// can be given up, after which Start begins no other.
std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    std::string t = text;
    std::replace(t.begin(), t.end(), '.', ',');
    return t + " s";
}

std::string Quoted(const std::string& s) { return "„" + s + "“"; }

} // namespace

CaptureRequest RequestFromChoice(const settings::AnalyserChoiceText& choice, std::string& problem)
{
    // Key by key: a key not understood keeps its default, the others count.
    CaptureRequest request;
    std::vector<std::string> problems;
    std::string error;
    // A driver text that fails leaves the target empty, as ParseAnalyserSpec writes it only on
    // success.
    if (!choice.driver.empty() && !ParseAnalyserSpec(choice.driver, request.target, error))
        problems.push_back(error);
    if (!choice.rate.empty()) {
        request.rate = ParseRate(choice.rate);
        if (request.rate == 0)
            problems.push_back("Unverständliche Abtastrate „" + choice.rate + "“ (erwartet z. B. „12M“).");
    }
    for (int line = 0; line < kLineCount; ++line) {
        const std::optional<std::string>& value = choice.lines[static_cast<size_t>(line)];
        int channel = -1;
        if (!value)
            continue;
        if (ParseChannel(line, *value, channel, error))
            request.channels.channel[static_cast<size_t>(line)] = channel;
        else
            problems.push_back(error);
    }
    for (const std::string& twice : choice.repeated)
        problems.push_back("Ein Schlüssel steht mehrmals da (" + twice + "); es gilt der erste.");
    // Needed besides the check of each line, because two valid numbers can be the same channel.
    // The request is returned with that map all the same; the caller learns of it from `problem`
    // alone.
    if (const std::string map = CheckChannelMap(request.channels); !map.empty())
        problems.push_back(map);
    problem.clear();
    for (const std::string& p : problems)
        problem += (problem.empty() ? "" : " ") + p;
    return request;
}

settings::AnalyserChoiceText ChoiceFromRequest(const CaptureRequest& request)
{
    settings::AnalyserChoiceText choice;
    choice.driver = request.target.Text();
    // Written as plain digits, not with RateText, so that ParseRate gives the same number back.
    choice.rate = request.rate ? std::to_string(request.rate) : std::string();
    for (int line = 0; line < kLineCount; ++line) {
        const int c = request.channels.channel[static_cast<size_t>(line)];
        choice.lines[static_cast<size_t>(line)] = c < 0 ? std::string("-") : std::to_string(c);
    }
    return choice;
}

// The owner's lock on mutex_, with precedence over the capture thread. The count tells CaptureTurn
// that an owner is waiting; without it a steady stream of packets could keep the owner from the
// lock for long.
class LiveCapture::OwnerTurn {
public:
    explicit OwnerTurn(const LiveCapture& capture) : capture_(capture)
    {
        // Raised before the lock is asked for, since the capture thread has to see it while the
        // owner is still blocked.
        capture_.ownerWaiting_.fetch_add(1);
        lock_ = std::unique_lock(capture_.mutex_);
        // Lowered only with the lock held: the capture thread then leaves CaptureTurn but stops at
        // mutex_ until this turn is over.
        capture_.ownerWaiting_.fetch_sub(1);
        capture_.ownerWaiting_.notify_all();
    }

private:
    const LiveCapture& capture_;
    std::unique_lock<std::mutex> lock_;
};

// To be called before mutex_ is taken. Waiting with it held would block the very owner that is
// waited for.
void LiveCapture::CaptureTurn() const
{
    // Unlocking wakes the waiting owner, but the capture thread would have the lock again long before the
    // owner runs: it waits until the owner has had its turn.
    for (int waiting = ownerWaiting_.load(); waiting != 0; waiting = ownerWaiting_.load())
        ownerWaiting_.wait(waiting);
}

LiveCapture::LiveCapture(AnalyserSeam& seam) : seam_(seam) {}

// The thread works on this object, and destroying a std::thread that is still joinable ends the
// program, so it is stopped and joined first.
LiveCapture::~LiveCapture()
{
    Stop();
    Wait();
}

void LiveCapture::Start(const CaptureRequest& request)
{
    // The thread before has to be joined even if it has long finished: assigning to a joinable
    // std::thread ends the program.
    Stop();
    Wait();
    if (abandoned_)
        return; // the library is still held by the capture given up
    {
        OwnerTurn turn(*this);
        name_ = request.target.Text();
        rate_ = 0;
        wiring_ = request.channels.Wiring();
        rec_ = {};
        rec_.format = sim::RecordingFormat::Analyser;
        scanner_.reset();
        samples_ = bytes_ = 0;
        Publish();
        sawEdge_ = warnedNoEdge_ = false;
        endedEarly_ = gotSamples_ = false;
        started_ = lastSamples_ = Clock::now().time_since_epoch().count();
    }
    // The Stop above has set this flag; left standing, it would keep Work from trying a single
    // rate.
    stopAsked_ = false;
    limitReached_ = false;
    // The rest of a cut sample from the last capture would shift every wide sample of this one.
    wide_.clear();
    // Set before the thread exists. Set afterwards, it could overwrite the false of a Work that
    // had already ended, and the capture would seem to run for good.
    running_ = true;
    thread_ = std::thread(&LiveCapture::Work, this, request);
}

void LiveCapture::Stop()
{
    // The flag goes first, so it is up when the seam makes the session look. It also ends the loop
    // over the rates in Work, where no session may be running.
    stopAsked_ = true;
    seam_.Stop();
}

void LiveCapture::Wait()
{
    if (thread_.joinable() && !abandoned_)
        thread_.join();
}

// True when the thread has ended or there was none, false when the capture is given up, now or
// earlier.
bool LiveCapture::WaitFor(std::chrono::milliseconds limit)
{
    if (!thread_.joinable() || abandoned_)
        return !abandoned_;
    {
        std::unique_lock lock(endMutex_);
        // The condition is tested before waiting, so an end that came earlier is not missed.
        if (!ended_.wait_for(lock, limit, [this] { return !running_.load(); })) {
            lock.unlock();
            Abandon();
            return false;
        }
    }
    // running_ is cleared in the last step of Work, so this join does not wait for the library.
    thread_.join();
    return true;
}

void LiveCapture::Abandon()
{
    if (abandoned_ || !thread_.joinable())
        return;
    abandoned_ = true;
    stopAsked_ = true;
    // A thread held in the library cannot be joined in bounded time; detached, it no longer stops
    // thread_ from being destroyed.
    thread_.detach();
}

// Takes no lock, so polling does not hold up the capture thread. The values are read one after
// another and may belong to neighbouring packets.
LiveCapture::Status LiveCapture::Now() const
{
    Status s;
    s.running = running_;
    s.analyser = name_;
    s.rate = rate_;
    s.samples = samplesNow_;
    s.bytes = bytesNow_;
    return s;
}

// samples_ and bytes_ hold what replaced scanners counted, and the current scanner adds its own.
// Called with mutex_ held.
void LiveCapture::Publish()
{
    samplesNow_ = samples_ + (scanner_ ? scanner_->Samples() : 0);
    bytesNow_ = bytes_ + (scanner_ ? scanner_->Taken() : 0);
}

size_t LiveCapture::Feed(sim::Module& model, size_t from, size_t most) const
{
    OwnerTurn turn(*this);
    const size_t size = rec_.bytes.Size();
    // Tested first because size - from would wrap when `from` lies past the end. With 1000 bytes,
    // from 900 and most 400, n is 100. `most` also bounds how long the capture thread is kept
    // waiting.
    const size_t n = from < size ? std::min(size - from, most) : 0;
    rec_.bytes.ForEach(from, from + n, [&model](uint8_t value, bool command) { model.Receive(command, value); });
    return n;
}

sim::Recording LiveCapture::TakeRecording()
{
    OwnerTurn turn(*this);
    // The scanner was made to write into rec_, so it goes before the recording is moved out.
    scanner_.reset();
    Publish();
    return std::exchange(rec_, {});
}

std::vector<std::string> LiveCapture::TakeMessages()
{
    std::lock_guard lock(messageMutex_);
    return std::exchange(messages_, {});
}

void LiveCapture::Say(std::string message)
{
    // A lock of its own, because Take and Watch call this with mutex_ held; locking that one again
    // here would deadlock.
    std::lock_guard lock(messageMutex_);
    messages_.push_back(std::move(message));
}

void LiveCapture::End()
{
    // Changed under the lock so that the notification cannot fall between WaitFor's test and its
    // sleep.
    std::lock_guard lock(endMutex_);
    running_ = false;
    ended_.notify_all();
}

void LiveCapture::Watch(Clock::time_point now)
{
    // Take only raises limitReached_ when the recording is full; the session is asked to end here.
    // Setting stopAsked_ makes this happen once.
    if (limitReached_ && running_ && !stopAsked_) {
        stopAsked_ = true;
        seam_.Stop();
        return;
    }
    // Without a lock while samples come: the capture thread takes it for every packet.
    const auto silent = [&] {
        // Read once, so that the start time and the limit belong together even if the first packet
        // arrives in between.
        const bool got = gotSamples_;
        const Clock::time_point since{Clock::duration{got ? lastSamples_.load() : started_.load()}};
        return now - since >= (got ? Clock::duration(kSilence) : Clock::duration(kFirstSamples));
    };
    // rate_ is 0 while Work is still looking for the analyser, and for one without a rate of its
    // own; silence is not judged then.
    if (!running_ || stopAsked_ || rate_ == 0 || endedEarly_ || !silent())
        return;
    OwnerTurn turn(*this);
    // Tested again because a packet may have come, or Work may have reported the end, while this
    // thread waited for the lock.
    if (!running_ || stopAsked_ || rate_ == 0 || endedEarly_ || !silent())
        return;
    endedEarly_ = true;
    const uint64_t samples = samples_ + (scanner_ ? scanner_->Samples() : 0);
    Say("Die Aufnahme des Logikanalysators " + Quoted(name_) + " endete vorzeitig nach " +
        Seconds(static_cast<double>(samples) / static_cast<double>(rate_.load())) + ": seit " +
        std::to_string((gotSamples_ ? kSilence : kFirstSamples).count()) +
        " s kommen keine Samples mehr (Puffer übergelaufen, weil der USB nicht mitkam, oder Gerät abgezogen). "
        "Was bis dahin kam, bleibt als Aufzeichnung.");
    // stopAsked_ stays unset; endedEarly_ already keeps Work from reporting the same end a second
    // time.
    seam_.Stop();
}

void LiveCapture::Logic(const uint8_t* data, size_t bytes, size_t unitsize)
{
    // After Stop nothing more is wanted; given up, nothing here may be touched any more.
    if (Stopping())
        return;
    // The scanner is given samples of at most 8 bytes. These hold channels 0 to 63, which is as
    // far as kMaxChannel goes.
    if (unitsize > 8)
        Narrow(data, bytes, unitsize);
    else
        Take(data, bytes, unitsize);
}

// Cuts each sample to its first 8 bytes. A packet may end inside a sample: with a unit of 10, 25
// bytes give two samples and leave 5 bytes in wide_, which the first 5 bytes of the next packet
// complete.
void LiveCapture::Narrow(const uint8_t* data, size_t bytes, size_t unitsize)
{
    narrow_.clear();
    size_t at = 0;
    if (!wide_.empty()) {
        const size_t n = std::min(bytes, unitsize - wide_.size());
        wide_.insert(wide_.end(), data, data + n);
        at = n;
        // The packet was too short to complete the sample; all of it is in wide_ now.
        if (wide_.size() < unitsize)
            return;
        narrow_.insert(narrow_.end(), wide_.begin(), wide_.begin() + 8);
        wide_.clear();
    }
    for (; at + unitsize <= bytes; at += unitsize)
        narrow_.insert(narrow_.end(), data + at, data + at + 8);
    wide_.assign(data + at, data + bytes);
    if (!narrow_.empty())
        Take(narrow_.data(), narrow_.size(), 8);
}

void LiveCapture::Take(const uint8_t* data, size_t bytes, size_t unitsize)
{
    CaptureTurn();
    std::lock_guard lock(mutex_);
    // Written before gotSamples_, so that Watch, once it sees the flag, does not measure the
    // silence from the start of the capture.
    lastSamples_ = Clock::now().time_since_epoch().count();
    gotSamples_ = true;
    // The size of a sample is known only from the first packet. If it changes, a new scanner takes
    // over and the counts of the old one are kept first.
    if (!scanner_ || scanner_->Unit() != unitsize) {
        if (scanner_) {
            samples_ += scanner_->Samples();
            bytes_ += scanner_->Taken();
        }
        // The ticks go on from the samples before: the times of a recording only grow.
        scanner_ = std::make_unique<sim::BusScanner>(wiring_, unitsize, rec_, samples_);
    }
    scanner_->Feed(data, bytes);
    Publish();
    // A byte taken shows that /WR has had a usable edge, so the warning below is no longer due.
    if (!sawEdge_ && scanner_->Taken() + bytes_ > 0)
        sawEdge_ = true;
    const uint64_t rate = rate_;
    // Without a rate this stays 0, and the warning about a missing edge never comes.
    const double seconds = rate ? static_cast<double>(samples_ + scanner_->Samples()) / static_cast<double>(rate) : 0;
    if (rec_.bytes.Size() >= sim::kMaxRecordedBytes) {
        limitReached_ = true;
        Say("Die Aufnahme des Logikanalysators " + Quoted(name_) + " hat nach " + Seconds(seconds) +
            " die Grenze von " + Count(sim::kMaxRecordedBytes) + " Bytes erreicht und endet dort: mehr hält eine "
            "Aufzeichnung nicht. Was bis dahin kam, bleibt als Aufzeichnung.");
        return;
    }
    if (!sawEdge_ && !warnedNoEdge_ && seconds >= kNoEdgeSeconds) {
        warnedNoEdge_ = true;
        Say("Der Logikanalysator " + Quoted(name_) + " liefert seit " + Seconds(seconds) +
            " Samples, aber keine steigende Flanke von /WR (Kanal " + std::to_string(wiring_.wr) +
            (wiring_.cs >= 0 ? ", während /CS auf Kanal " + std::to_string(wiring_.cs) + " low ist" : std::string()) +
            "): falsche Kanäle oder eine zu niedrige Abtastrate (" + RateText(rate) +
            ")? Die Aufnahme läuft weiter.");
    }
}

// The body of the capture thread. Each way out goes through finish(), since WaitFor and running_
// depend on it. The request is a copy because Start returns while this runs.
void LiveCapture::Work(CaptureRequest request)
{
    const std::string name = Quoted(request.target.Text());
    auto say = [this](std::string m) { Say(std::move(m)); };
    auto finish = [this] { End(); };
    std::string error;
    const std::vector<FoundAnalyser> found = seam_.Scan(request.target, error);
    if (!error.empty()) {
        say("Der Logikanalysator " + name + " kann nicht gesucht werden: " + error);
        return finish();
    }
    if (found.empty()) {
        say("Kein Logikanalysator " + name + " gefunden. Zu prüfen: ist er am USB angeschlossen (lsusb zeigt ihn), "
            "darf dieser Benutzer auf ihn zugreifen (die udev-Regeln des Pakets libsigrok4 installiert, danach neu "
            "eingesteckt), stimmen Treiber und conn=…?");
        return finish();
    }
    const FoundAnalyser& analyser = found.front();
    const int highest = request.channels.Highest();
    // Channels count from 0: a map with A0 on channel 9 needs ten channels, so an analyser with
    // eight is refused. One that lists no channels is not checked.
    if (!analyser.channels.empty() && highest >= static_cast<int>(analyser.channels.size())) {
        say("Der Logikanalysator " + name + " hat " + std::to_string(analyser.channels.size()) +
            " Kanäle (0 bis " + std::to_string(analyser.channels.size() - 1) + "); die Kanalbelegung braucht Kanal " +
            std::to_string(highest) + ".");
        return finish();
    }
    // The rate of the request goes before a "samplerate=" in the target.
    const uint64_t asked = request.rate ? request.rate : request.target.rate;
    const std::string channels = std::to_string(analyser.channels.size()) + " Kanälen";
    // A rate it does not list is not tried: a start the driver refuses can leave the library hanging.
    if (asked && !analyser.rates.empty() &&
        std::find(analyser.rates.begin(), analyser.rates.end(), asked) == analyser.rates.end()) {
        say("Der Logikanalysator " + name + " nimmt die Abtastrate " + RateText(asked) + " mit " + channels +
            " nicht an; mit " + channels + " bietet er " + RateList(analyser.rates) + ".");
        return finish();
    }
    // A rate that was asked for stands alone; only the default rates have others to fall back on.
    std::vector<uint64_t> rates = asked ? std::vector<uint64_t>{asked} : DefaultRates(analyser);
    if (rates.empty())
        rates.push_back(0); // an analyser without a rate of its own to choose
    for (size_t i = 0; i < rates.size() && !stopAsked_; ++i) {
        const uint64_t rate = rates[i];
        {
            // The owner may be reading rec_ in Feed. The bytes are set up anew for each try
            // because the length of a tick depends on the rate.
            std::lock_guard lock(mutex_);
            rate_ = rate;
            started_ = Clock::now().time_since_epoch().count();
            // One tick a sample; without a rate of its own the analyser's bytes have no times.
            rec_.bytes = rate ? sim::RecordedBytes(sim::TimeBase::TicksPerSecond(static_cast<double>(rate)))
                              : sim::RecordedBytes();
        }
        if (rate && rate < kLowestGoodRate)
            say("Die Abtastrate " + RateText(rate) + " des Logikanalysators liegt unter 8 MHz: /WR ist nur wenige "
                "hundert Nanosekunden low, Bytes können fehlen.");
        // A stop may have come since the loop's own test; no session is begun then.
        if (Stopping())
            break;
        const AnalyserSeam::RunResult r = seam_.Run(request.target, rate, *this);
        const std::string why = r.detail.empty() ? std::string() : " (libsigrok: " + r.detail + ")";
        const bool another = !asked && i + 1 < rates.size();
        switch (r.outcome) {
        case AnalyserSeam::Outcome::NotFound:
            say("Der Logikanalysator " + name + " ist nicht mehr zu finden" + why + ".");
            return finish();
        case AnalyserSeam::Outcome::Busy:
            say("Der Logikanalysator " + name + " lässt sich nicht öffnen" + why +
                ": er ist belegt – ein anderes Programm (PulseView, sigrok-cli) benutzt ihn –, oder dieser Benutzer "
                "darf nicht auf ihn zugreifen (udev-Regeln des Pakets libsigrok4).");
            return finish();
        case AnalyserSeam::Outcome::RateRefused:
        case AnalyserSeam::Outcome::StartFailed:
            // Goes on with the next rate of the loop, without a message; only the last refusal is
            // reported.
            if (another)
                continue; // with all its channels an analyser may refuse its highest rates
            say(r.outcome == AnalyserSeam::Outcome::RateRefused
                    ? "Der Logikanalysator " + name + " nimmt die Abtastrate " + RateText(rate) + " nicht an" + why +
                          "; mit " + channels + " bietet er " +
                          (analyser.rates.empty() ? RateText(analyser.rateMin) + " bis " + RateText(analyser.rateMax)
                                                  : RateList(analyser.rates)) + "."
                    : "Die Aufnahme des Logikanalysators " + name + " lässt sich mit " + RateText(rate) +
                          " nicht starten" + why + ".");
            return finish();
        case AnalyserSeam::Outcome::Ran: {
            {
                std::lock_guard lock(mutex_);
                // The session ended though nobody asked for it. Watch sets endedEarly_ under the
                // same lock, so only one of the two reports the end.
                if (!stopAsked_ && !limitReached_ && !abandoned_ && !endedEarly_) {
                    endedEarly_ = true;
                    const uint64_t samples = samples_ + (scanner_ ? scanner_->Samples() : 0);
                    Say("Die Aufnahme des Logikanalysators " + name + " endete vorzeitig nach " +
                        Seconds(rate ? static_cast<double>(samples) / static_cast<double>(rate) : 0) +
                        (r.unplugged ? std::string(": der Logikanalysator wurde abgezogen (libusb: kein Gerät mehr).")
                                     : std::string(": der Logikanalysator liefert keine Samples mehr (sein Puffer ist "
                                                   "übergelaufen, weil der USB nicht mitkam, oder er wurde abgezogen).")) +
                        " Was bis dahin kam, bleibt als Aufzeichnung.");
                }
            }
            return finish();
        }
        }
    }
    // Reached when the capture was stopped before a session or between two rates.
    finish();
}

// The model and the position belong together: bytes from the start of a recording only make sense
// on the state it began with. Needed again for each new recording, as an old position past its end
// makes Feed give nothing.
void CaptureShow::Reset(const sim::Module& initial)
{
    model_ = initial;
    fed_ = 0;
}

// Shows the next bytes and returns how many there were, 0 when nothing new has come. The position
// is kept here, so the capture itself is not changed by being shown.
size_t CaptureShow::Step(const LiveCapture& capture, size_t most)
{
    const size_t fed = capture.Feed(model_, fed_, most);
    fed_ += fed;
    return fed;
}

} // namespace capture
