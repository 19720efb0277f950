// SPDX-License-Identifier: GPL-3.0-or-later
// The seam's libsigrok side. libsigrok is not made for use from several threads at once: a scan and a
// capture take one lock in turn, each on a thread of its own, never the window's; a caller waits for it a
// short while only, so a capture the library does not let go of holds up nothing else for long. Stop()
// takes no lock the capture holds across a library call.
#include "analyser.h"
#include "sigrokcalls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

namespace capture {

// Finds logic analysers through libsigrok and runs captures on them, handing raw logic packets to
// a SampleFeed. Run() holds the library lock from the device search until the device is closed,
// and blocks inside the session while OnPacket() passes on data. Stop() comes from another thread
// and reaches the session only through a pointer with a small lock of its own. Library log lines
// arrive through a callback that Run() reads for its failure reasons and for an unplugged device.
// The session calls come from one static, changeable table, so an entry replaced there takes
// effect at the next Run().
SessionCalls& CurrentSessionCalls()
{
    static SessionCalls calls;
    return calls;
}

namespace {

// How long a scan or a start waits for the library while another capture still holds it.
constexpr std::chrono::seconds kLibraryWait{2};

// Runs on the thread inside sr_session_run(). `data` must be exactly the SampleFeed* that Run()
// registers: a pointer to a derived class passed as void* would be cast back wrongly.
void OnPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* data)
{
    if (packet->type != SR_DF_LOGIC)
        return;
    const auto* logic = static_cast<const sr_datafeed_logic*>(packet->payload);
    if (logic->unitsize == 0)
        return;
    // The length counts bytes, not samples: 8 bytes at a unit size of 2 are 4 samples.
    static_cast<SampleFeed*>(data)->Logic(static_cast<const uint8_t*>(logic->data), logic->length, logic->unitsize);
}

// Owns the option list for a driver scan: each entry, its value's reference and the list nodes. It
// has to outlive the scan that reads the list, and is handed on by reference, since a copy would
// free the same list twice.
struct Options {
    GSList* list = nullptr;
    ~Options()
    {
        for (GSList* l = list; l; l = l->next) {
            auto* c = static_cast<sr_config*>(l->data);
            g_variant_unref(c->data);
            g_free(c);
        }
        g_slist_free(list);
    }
};

// Lock order: libraryMutex_ is taken first and for long, the other mutexes briefly inside it.
// OnLog() takes logMutex_ during library calls, so no library call that may log can be made while
// logMutex_ is held.
class SigrokSeam final : public AnalyserSeam {
public:
    // libsigrok has one log callback for the whole process, and it keeps this pointer: the object
    // must stay at its address until the destructor sets the default callback again.
    SigrokSeam() { sr_log_callback_set(OnLog, this); }
    ~SigrokSeam() override
    {
        // The context goes before the callback is reset, so what the library logs while closing
        // still reaches OnLog() with the members alive.
        if (ctx_)
            sr_exit(ctx_);
        sr_log_callback_set_default();
    }

    void SetLibraryLog(bool on) override { verbose_ = on; }

    // Checks the driver name, its kind and the options without starting the driver or looking for
    // devices. An empty string means the target is acceptable.
    std::string CheckTarget(const AnalyserSpec& target) override
    {
        std::string error;
        if (!Ready(error))
            return error;
        sr_dev_driver* found = nullptr;
        for (sr_dev_driver** d = sr_driver_list(ctx_); d && *d; ++d)
            if (target.driver == (*d)->name)
                found = *d;
        if (!found)
            return "libsigrok kennt keinen Treiber „" + target.driver + "“ (die Treiber zeigt „sigrok-cli --list-supported“).";
        if (!IsLogicAnalyser(found))
            return "Der libsigrok-Treiber „" + target.driver + "“ ist für keinen Logikanalysator.";
        Options options;
        if (!MakeOptions(target, options, error))
            return error;
        // The keys this driver takes for finding its devices.
        std::set<uint32_t> scanKeys;
        // A driver without such a list leaves scanKeys empty, so whatever option is given is then
        // refused with "er nimmt keine".
        if (GArray* keys = sr_driver_scan_options_list(found)) {
            for (guint i = 0; i < keys->len; ++i)
                scanKeys.insert(g_array_index(keys, uint32_t, i));
            g_array_free(keys, TRUE);
        }
        for (const auto& [key, value] : target.options) {
            // The lookup cannot give null here: MakeOptions() above has already refused every key
            // the library does not know.
            const sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, key.c_str());
            if (!scanKeys.count(info->key)) {
                std::string known;
                for (uint32_t k : scanKeys)
                    if (const sr_key_info* i = sr_key_info_get(SR_KEY_CONFIG, k); i && i->id)
                        known += (known.empty() ? "" : ", ") + std::string(i->id);
                return "Der libsigrok-Treiber „" + target.driver + "“ nimmt die Option „" + key + "“ nicht an" +
                       (known.empty() ? std::string(" (er nimmt keine).") : " (er nimmt " + known + " und samplerate).");
            }
        }
        return {};
    }

    // An empty driver name asks every logic analyser driver in turn and passes no options, even if
    // the target has some. With a named driver, an empty result and an empty `error` mean that no
    // device was found.
    std::vector<FoundAnalyser> Scan(const AnalyserSpec& target, std::string& error) override
    {
        std::vector<FoundAnalyser> found;
        std::unique_lock lock(libraryMutex_, kLibraryWait);
        if (!lock.owns_lock()) {
            error = Held();
            return found;
        }
        if (!Ready(error))
            return found;
        if (target.driver.empty()) {
            for (sr_dev_driver** d = sr_driver_list(ctx_); d && *d; ++d)
                if (IsLogicAnalyser(*d) && Init(*d, error))
                    ScanDriver(*d, nullptr, found);
            error.clear(); // a driver that fails to start is no reason to hide the others
            return found;
        }
        sr_dev_driver* driver = Driver(target.driver, error);
        if (!driver)
            return found;
        Options options;
        if (!MakeOptions(target, options, error))
            return found;
        ScanDriver(driver, options.list, found);
        return found;
    }

    // Blocks for the whole capture. The steps build on one another (driver, device, channels,
    // rate, session), and each early return closes and destroys what was opened up to then.
    RunResult Run(const AnalyserSpec& target, uint64_t rate, SampleFeed& feed) override
    {
        std::unique_lock lock(libraryMutex_, kLibraryWait);
        if (!lock.owns_lock())
            return {Outcome::StartFailed, Held()};
        {
            // Lines left from an earlier scan or run must not explain a failure of this one.
            std::lock_guard logLock(logMutex_);
            errors_.clear();
            unplugged_ = false;
        }
        RunResult result;
        std::string error;
        if (!Ready(error))
            return {Outcome::NotFound, error};
        sr_dev_driver* driver = Driver(target.driver, error);
        Options options;
        if (!driver || !MakeOptions(target, options, error))
            return {Outcome::NotFound, error};
        GSList* devices = sr_driver_scan(driver, options.list);
        // No device is told apart from an unusable driver or option by its empty message; both are
        // NotFound.
        if (!devices)
            return {Outcome::NotFound, {}};
        // With several matches the first is taken. Only the list nodes are freed, since the device
        // instances belong to the driver.
        auto* sdi = static_cast<sr_dev_inst*>(devices->data);
        g_slist_free(devices);
        if (const int rc = sr_dev_open(sdi); rc != SR_OK)
            return {Outcome::Busy, Reason(rc)};
        // Every logic channel on, so bit N of a sample is channel N whatever the mapping; nothing else.
        for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next) {
            auto* ch = static_cast<sr_channel*>(l->data);
            sr_dev_channel_enable(ch, ch->type == SR_CHANNEL_LOGIC);
        }
        // A device without this option is captured as it stands, and `rate` is then not applied.
        if (sr_dev_has_option(sdi, SR_CONF_SAMPLERATE)) {
            if (const int rc = sr_config_set(sdi, nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(rate)); rc != SR_OK) {
                sr_dev_close(sdi);
                return {Outcome::RateRefused, Reason(rc)};
            }
        }
        const SessionCalls& calls = CurrentSessionCalls();
        sr_session* session = nullptr;
        int rc = calls.sessionNew(ctx_, &session);
        // A null session counts as a failure even when the code says SR_OK; the message below then
        // uses SR_ERR, so it does not report success as the reason. Once a step has failed, the
        // later ones are skipped and `failed` keeps its name.
        const char* failed = rc != SR_OK || !session ? "sr_session_new" : nullptr;
        if (!failed && (rc = calls.devAdd(session, sdi)) != SR_OK)
            failed = "sr_session_dev_add";
        if (!failed && (rc = calls.callbackAdd(session, OnPacket, &feed)) != SR_OK)
            failed = "sr_session_datafeed_callback_add";
        if (failed) {
            if (session)
                sr_session_destroy(session);
            sr_dev_close(sdi);
            return {Outcome::StartFailed, std::string(failed) + ": " + sr_strerror(rc == SR_OK ? SR_ERR : rc)};
        }
        // A main context of this thread's own: the session's sources stay off the window's (GLib's default
        // context, which Qt iterates), and the library's unref of it after a failed start is never the last.
        GMainContext* context = g_main_context_new();
        // Must come before the start, where the session picks up the calling thread's default
        // context.
        g_main_context_push_thread_default(context);
        bool started = false;
        // If the stop was asked for already, nothing is started: `rc` is still SR_OK from
        // callbackAdd and `result` keeps its initial value.
        if (!feed.Stopping()) {
            if ((rc = calls.start(session)) != SR_OK) {
                result = {Outcome::StartFailed, Reason(rc)};
            } else {
                started = true;
                {
                    std::lock_guard sessionLock(sessionMutex_);
                    session_ = session;
                }
                // A Stop() while the session started found none to stop.
                if (feed.Stopping())
                    sr_session_stop(session);
                // Returns only when the session has ended; the packets are delivered from within
                // this call.
                sr_session_run(session);
                // Waits for a Stop() that is just using the session, and hides it from later ones,
                // before it is destroyed below.
                std::lock_guard sessionLock(sessionMutex_);
                session_ = nullptr;
            }
        }
        g_main_context_pop_thread_default(context);
        // After a failed start the driver's sources may still hang on the context, and freeing them can
        // hang in the library: the context is left to itself then.
        if (started || rc == SR_OK)
            g_main_context_unref(context);
        sr_session_destroy(session);
        sr_dev_close(sdi);
        std::lock_guard logLock(logMutex_);
        // Reached after a failed start as well, so a device that vanished at that moment is
        // reported along with StartFailed.
        result.unplugged = unplugged_;
        return result;
    }

    // Only asks the session to end; Run() returns later on its own thread. Without a session it
    // does nothing. It must not take libraryMutex_, which Run() holds throughout the capture.
    void Stop() override
    {
        std::lock_guard sessionLock(sessionMutex_);
        if (session_)
            sr_session_stop(session_);
    }

private:
    static int OnLog(void* data, int level, const char* format, va_list args)
    {
        auto* seam = static_cast<SigrokSeam*>(data);
        // Higher levels are less severe: information and debug lines are dropped, warnings and
        // errors go on.
        if (level > SR_LOG_WARN)
            return SR_OK;
        char text[1024];
        // Longer lines are cut to 1023 characters and still terminated.
        std::vsnprintf(text, sizeof text, format, args);
        if (seam->verbose_)
            std::fprintf(stderr, "displaytest: libsigrok: %s\n", text);
        std::lock_guard lock(seam->logMutex_);
        // Looked for before the error filter below, so a mere warning with this text also marks
        // the device as unplugged.
        if (std::strstr(text, "LIBUSB_ERROR_NO_DEVICE"))
            seam->unplugged_ = true;
        if (level <= SR_LOG_ERR) {
            seam->errors_.emplace_back(text);
            // Keeps the last four errors: a fifth pushes out the first, and Reason() then starts
            // from the second.
            if (seam->errors_.size() > 4)
                seam->errors_.pop_front();
        }
        return SR_OK;
    }

    // The library's code, and the first of its own lines about it where there is one.
    std::string Reason(int rc)
    {
        std::string reason = sr_strerror(rc);
        std::lock_guard lock(logMutex_);
        // With a kept line "A" and the code's text "B" the result is "A – B"; without a kept line
        // it is "B" alone.
        if (!errors_.empty())
            reason = errors_.front() + (reason.empty() ? "" : " – " + reason);
        return reason;
    }

    static std::string Held()
    {
        return "libsigrok ist noch mit einer Aufnahme beschäftigt, die sich nicht beenden ließ; gleich noch einmal "
               "versuchen";
    }

    // Starts the library at first use. It has a lock of its own because CheckTarget() gets here
    // without libraryMutex_. A failed start leaves ctx_ null, so the next call tries again.
    bool Ready(std::string& error)
    {
        std::lock_guard lock(initMutex_);
        if (ctx_)
            return true;
        sr_context* ctx = nullptr;
        if (const int rc = sr_init(&ctx); rc != SR_OK) {
            error = std::string("libsigrok lässt sich nicht starten: ") + sr_strerror(rc);
            return false;
        }
        ctx_ = ctx;
        return true;
    }

    // Starts each driver once. initialised_ has no lock of its own: callers must hold
    // libraryMutex_, as Scan() and Run() do. A driver that failed is not entered, so it is tried
    // again next time.
    bool Init(sr_dev_driver* driver, std::string& error)
    {
        if (initialised_.count(driver))
            return true;
        if (const int rc = sr_driver_init(ctx_, driver); rc != SR_OK) {
            error = std::string("Der libsigrok-Treiber „") + driver->name + "“ lässt sich nicht starten: " + sr_strerror(rc);
            return false;
        }
        initialised_.insert(driver);
        return true;
    }

    // Gives a started driver, or null with `error` set, whether the name is unknown or the start
    // failed.
    sr_dev_driver* Driver(const std::string& name, std::string& error)
    {
        for (sr_dev_driver** d = sr_driver_list(ctx_); d && *d; ++d)
            if (name == (*d)->name)
                return Init(*d, error) ? *d : nullptr;
        error = "libsigrok kennt keinen Treiber „" + name + "“ (die Treiber zeigt „sigrok-cli --list-supported“).";
        return nullptr;
    }

    // Asks for the driver's own options, with no device given, so it needs neither a scan nor a
    // started driver.
    static bool IsLogicAnalyser(const sr_dev_driver* driver)
    {
        GArray* keys = sr_dev_options(driver, nullptr, nullptr);
        bool logic = false;
        for (guint i = 0; keys && i < keys->len; ++i)
            logic = logic || g_array_index(keys, uint32_t, i) == SR_CONF_LOGIC_ANALYZER;
        if (keys)
            g_array_free(keys, TRUE);
        return logic;
    }

    // Turns the text options into typed values for the scan. When one is refused, those already
    // appended stay in `options` and are freed with it.
    static bool MakeOptions(const AnalyserSpec& target, Options& options, std::string& error)
    {
        for (const auto& [key, value] : target.options) {
            const sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, key.c_str());
            GVariant* data = nullptr;
            if (info) {
                char* end = nullptr;
                switch (info->datatype) {
                case SR_T_STRING: data = g_variant_new_string(value.c_str()); break;
                case SR_T_UINT64: {
                    const unsigned long long n = std::strtoull(value.c_str(), &end, 0);
                    // Base 0 reads "0x10" as 16 and "010" as 8. "12M" stops at the M and is
                    // refused; an empty value would also end at a zero byte, hence the separate
                    // test.
                    if (!value.empty() && *end == 0)
                        data = g_variant_new_uint64(n);
                    break;
                }
                case SR_T_INT32: {
                    const long n = std::strtol(value.c_str(), &end, 0);
                    if (!value.empty() && *end == 0)
                        data = g_variant_new_int32(static_cast<int32_t>(n));
                    break;
                }
                // Any other text, such as "off", is false; a boolean is never refused.
                case SR_T_BOOL: data = g_variant_new_boolean(value == "1" || value == "true" || value == "on"); break;
                default: break;
                }
            }
            // Unknown keys, unreadable values and types the switch does not handle all end here;
            // `info` tells the first from the others.
            if (!data) {
                error = "Die Option „" + key + "=" + value + "“ für den Logikanalysator versteht libsigrok nicht" +
                        (info ? " (falscher Wert)." : " (unbekannte Option).");
                return false;
            }
            auto* config = static_cast<sr_config*>(g_malloc0(sizeof(sr_config)));
            config->key = info->key;
            // A new GVariant has a floating reference; sinking it makes it the one that ~Options()
            // gives back.
            config->data = g_variant_ref_sink(data);
            options.list = g_slist_append(options.list, config);
        }
        return true;
    }

    // Appends one entry for each device found, leaving those of drivers asked earlier in place.
    static void ScanDriver(sr_dev_driver* driver, GSList* options, std::vector<FoundAnalyser>& found)
    {
        GSList* devices = sr_driver_scan(driver, options);
        for (GSList* l = devices; l; l = l->next) {
            auto* sdi = static_cast<sr_dev_inst*>(l->data);
            FoundAnalyser a;
            a.driver = driver->name;
            if (const char* conn = sr_dev_inst_connid_get(sdi))
                a.conn = conn;
            for (const char* part : {sr_dev_inst_vendor_get(sdi), sr_dev_inst_model_get(sdi)})
                if (part && *part)
                    a.description += (a.description.empty() ? "" : " ") + std::string(part);
            for (GSList* c = sr_dev_inst_channels_get(sdi); c; c = c->next) {
                const auto* ch = static_cast<const sr_channel*>(c->data);
                if (ch->type == SR_CHANNEL_LOGIC)
                    a.channels.push_back(ch->name);
            }
            // Drivers give either a list of rates or a range as lowest, highest and step. A device
            // that gives neither keeps the defaults.
            GVariant* list = nullptr;
            if (sr_config_list(driver, sdi, nullptr, SR_CONF_SAMPLERATE, &list) == SR_OK && list) {
                gsize n = 0;
                if (GVariant* v = g_variant_lookup_value(list, "samplerates", G_VARIANT_TYPE("at"))) {
                    const auto* rates = static_cast<const guint64*>(g_variant_get_fixed_array(v, &n, sizeof(guint64)));
                    // The array belongs to the variant, so the rates are copied before it is
                    // released.
                    a.rates.assign(rates, rates + n);
                    g_variant_unref(v);
                } else if (GVariant* s = g_variant_lookup_value(list, "samplerate-steps", G_VARIANT_TYPE("at"))) {
                    const auto* steps = static_cast<const guint64*>(g_variant_get_fixed_array(s, &n, sizeof(guint64)));
                    if (n >= 2) {
                        a.rateMin = steps[0];
                        a.rateMax = steps[1];
                    }
                    g_variant_unref(s);
                }
                g_variant_unref(list);
            }
            // fx2lafw takes 16-bit samples at 12 MHz at most (its start fails above that), and with more than 8
            // channels every sample is 16 bits wide.
            if (a.driver == "fx2lafw" && a.channels.size() > 8)
                a.rates.erase(std::remove_if(a.rates.begin(), a.rates.end(), [](uint64_t r) { return r > 12'000'000; }),
                              a.rates.end());
            // Takes the list as ascending, and must follow the filter above: with 16 channels on
            // fx2lafw, a list ending in 12 and 24 MHz gives a rateMax of 12 MHz.
            if (!a.rates.empty()) {
                a.rateMin = a.rates.front();
                a.rateMax = a.rates.back();
            }
            found.push_back(std::move(a));
        }
        g_slist_free(devices);
    }

    // Timed, so that a scan or start gives up after kLibraryWait when a capture does not let go.
    std::timed_mutex libraryMutex_;
    std::mutex initMutex_;
    std::atomic<sr_context*> ctx_{nullptr};
    std::set<const sr_dev_driver*> initialised_;
    std::mutex sessionMutex_; // session_ only; never held across a call that waits for the session
    sr_session* session_ = nullptr;
    std::atomic<bool> verbose_{false};
    std::mutex logMutex_; // what the library said during the last Run()
    std::deque<std::string> errors_;
    bool unplugged_ = false;
};

} // namespace

std::unique_ptr<AnalyserSeam> MakeSigrokSeam() { return std::make_unique<SigrokSeam>(); }

} // namespace capture
