// SPDX-License-Identifier: GPL-3.0-or-later
// The seam's libsigrok side. libsigrok is not made for use from several threads at once: everything but
// Stop() runs under one lock, so a scan waits for a capture that is closing.
#include "analyser.h"

#include <libsigrok/libsigrok.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace capture {

namespace {

// Finds logic analysers through libsigrok and runs one acquisition at a time, passing its logic
// packets to a SampleFeed. Scan() and Run() both create the context on first use, start the wanted
// driver and turn the target's options into a libsigrok list. Run() then opens the first device
// found, sets channels and rate, and blocks in the session loop while OnPacket() hands on the
// samples. libraryMutex_ is held for the whole of either call; stopMutex_ guards session_ and
// stopped_ for short moments, so Stop() can reach a session that is running.
int OnLog(void*, int level, const char* format, va_list args)
{
    // Higher levels are more talkative: errors and warnings pass, the rest is dropped.
    if (level > SR_LOG_WARN)
        return SR_OK;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::fprintf(stderr, "displaytest: libsigrok: %s\n", text);
    return SR_OK;
}

void OnPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* data)
{
    if (packet->type != SR_DF_LOGIC)
        return;
    const auto* logic = static_cast<const sr_datafeed_logic*>(packet->payload);
    // Without a unit size the bytes cannot be divided into samples.
    if (logic->unitsize == 0)
        return;
    // `data` is the feed registered in Run(). The length is in bytes, not samples: 4096 bytes with
    // a unit size of 2 are 2048 samples.
    static_cast<SampleFeed*>(data)->Logic(static_cast<const uint8_t*>(logic->data), logic->length, logic->unitsize);
}

// Owns the list that MakeOptions() fills, each entry with its value, and frees it on every way out
// of the caller. Pass it by reference: a copy would free the same list twice.
struct Options {
    GSList* list = nullptr;
    ~Options()
    {
        for (GSList* l = list; l; l = l->next) {
            auto* c = static_cast<sr_config*>(l->data);
            g_variant_unref(c->data);
            g_free(c);
        }
        // The nodes go last, as the loop above still reads their next pointers.
        g_slist_free(list);
    }
};

class SigrokSeam final : public AnalyserSeam {
public:
    ~SigrokSeam() override
    {
        if (ctx_)
            sr_exit(ctx_);
    }

    std::vector<FoundAnalyser> Scan(const AnalyserSpec& target, std::string& error) override
    {
        std::lock_guard lock(libraryMutex_);
        std::vector<FoundAnalyser> found;
        if (!Ready(error))
            return found;
        // With no driver named, every logic analyser driver is searched, without the target's
        // options.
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

    RunResult Run(const AnalyserSpec& target, uint64_t rate, SampleFeed& feed) override
    {
        // Held until the session is over and the device closed; a Scan() from another thread waits
        // that long.
        std::lock_guard lock(libraryMutex_);
        RunResult result;
        std::string error;
        if (!Ready(error))
            return {Outcome::NotFound, error};
        sr_dev_driver* driver = Driver(target.driver, error);
        Options options;
        if (!driver || !MakeOptions(target, options, error))
            return {Outcome::NotFound, error};
        // Searched afresh, since Scan() returns descriptions and keeps no device. As in
        // LiveCapture::Work(), the first one found counts.
        GSList* devices = sr_driver_scan(driver, options.list);
        if (!devices)
            return {Outcome::NotFound, {}};
        auto* sdi = static_cast<sr_dev_inst*>(devices->data);
        // Frees the list only: the device instances belong to the driver, and sdi stays in use.
        g_slist_free(devices);
        if (const int rc = sr_dev_open(sdi); rc != SR_OK)
            return {Outcome::Busy, sr_strerror(rc)};
        // Every logic channel on, so bit N of a sample is channel N whatever the mapping; nothing else.
        for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next) {
            auto* ch = static_cast<sr_channel*>(l->data);
            sr_dev_channel_enable(ch, ch->type == SR_CHANNEL_LOGIC);
        }
        // A device without a settable rate skips this, which is how a rate of 0 gets through.
        if (sr_dev_has_option(sdi, SR_CONF_SAMPLERATE)) {
            if (const int rc = sr_config_set(sdi, nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(rate)); rc != SR_OK) {
                // From the successful open on, each way out has to close the device.
                sr_dev_close(sdi);
                return {Outcome::RateRefused, sr_strerror(rc)};
            }
        }
        sr_session* session = nullptr;
        sr_session_new(ctx_, &session);
        sr_session_dev_add(session, sdi);
        sr_session_datafeed_callback_add(session, OnPacket, &feed);
        {
            // Testing the flag, starting and publishing the session happen under one lock. A
            // Stop() therefore comes either before, and nothing starts, or after, and finds
            // session_; in between it would be lost.
            std::lock_guard stopLock(stopMutex_);
            if (!stopped_) {
                if (const int rc = sr_session_start(session); rc != SR_OK)
                    result = {Outcome::StartFailed, sr_strerror(rc)};
                else
                    session_ = session;
            }
        }
        // Read without the lock because only Run() writes session_, and libraryMutex_ admits one
        // Run() at a time. stopMutex_ must be free during the loop, or Stop() could not get in to
        // end it.
        if (session_)
            sr_session_run(session);
        {
            std::lock_guard stopLock(stopMutex_);
            // Cleared before the session is destroyed, so that Stop() cannot reach a dead one.
            session_ = nullptr;
        }
        sr_session_destroy(session);
        sr_dev_close(sdi);
        return result;
    }

    void Stop() override
    {
        std::lock_guard stopLock(stopMutex_);
        // Remembered even when no session runs: a stop during the search keeps the following Run()
        // from starting one.
        stopped_ = true;
        if (session_)
            sr_session_stop(session_);
    }

    // Call it between captures, as LiveCapture::Start() does after its wait; during one it would
    // cancel a stop that Run() has not seen yet.
    void Rearm() override
    {
        std::lock_guard stopLock(stopMutex_);
        stopped_ = false;
    }

private:
    // Call with libraryMutex_ held. The context is created once and kept; after a failure ctx_ is
    // null again, so the next call makes a new attempt.
    bool Ready(std::string& error)
    {
        if (ctx_)
            return true;
        // Set before sr_init(), so that messages from the start-up already go through OnLog().
        sr_log_callback_set(OnLog, nullptr);
        if (const int rc = sr_init(&ctx_); rc != SR_OK) {
            ctx_ = nullptr;
            error = std::string("libsigrok lässt sich nicht starten: ") + sr_strerror(rc);
            return false;
        }
        return true;
    }

    bool Init(sr_dev_driver* driver, std::string& error)
    {
        if (initialised_.count(driver))
            return true;
        if (const int rc = sr_driver_init(ctx_, driver); rc != SR_OK) {
            error = std::string("Der libsigrok-Treiber „") + driver->name + "“ lässt sich nicht starten: " + sr_strerror(rc);
            return false;
        }
        // Only success is remembered: a driver that failed to start is tried again the next time.
        initialised_.insert(driver);
        return true;
    }

    // Null has two causes, told apart by `error`: the name is unknown, or the driver is known but
    // did not start.
    sr_dev_driver* Driver(const std::string& name, std::string& error)
    {
        for (sr_dev_driver** d = sr_driver_list(ctx_); d && *d; ++d)
            if (name == (*d)->name)
                return Init(*d, error) ? *d : nullptr;
        error = "libsigrok kennt keinen Treiber „" + name + "“ (die Treiber zeigt „sigrok-cli --list-supported“).";
        return nullptr;
    }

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

    // Each value is converted to the type libsigrok declares for its key. When a later option
    // fails, those already appended stay in `options`, whose destructor frees them.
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
                    // The number must take up the whole text: "12x" stops at the x and is refused.
                    // Base 0 also reads prefixes, so "0x10" is 16.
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
                case SR_T_BOOL: data = g_variant_new_boolean(value == "1" || value == "true" || value == "on"); break;
                default: break;
                }
            }
            // data is null for an unknown key as well as for a value that does not fit; info tells
            // the two apart in the message.
            if (!data) {
                error = "Die Option „" + key + "=" + value + "“ für den Logikanalysator versteht libsigrok nicht" +
                        (info ? " (falscher Wert)." : " (unbekannte Option).");
                return false;
            }
            auto* config = static_cast<sr_config*>(g_malloc0(sizeof(sr_config)));
            config->key = info->key;
            // A new GVariant has a floating reference; sinking it makes it ours, and ~Options()
            // gives it back.
            config->data = g_variant_ref_sink(data);
            options.list = g_slist_append(options.list, config);
        }
        return true;
    }

    static void ScanDriver(sr_dev_driver* driver, GSList* options, std::vector<FoundAnalyser>& found)
    {
        GSList* devices = sr_driver_scan(driver, options);
        for (GSList* l = devices; l; l = l->next) {
            auto* sdi = static_cast<sr_dev_inst*>(l->data);
            FoundAnalyser a;
            a.driver = driver->name;
            if (const char* conn = sr_dev_inst_connid_get(sdi))
                a.conn = conn;
            // Vendor and model may each be null or empty; the space is added only when something
            // stands before it.
            for (const char* part : {sr_dev_inst_vendor_get(sdi), sr_dev_inst_model_get(sdi)})
                if (part && *part)
                    a.description += (a.description.empty() ? "" : " ") + std::string(part);
            for (GSList* c = sr_dev_inst_channels_get(sdi); c; c = c->next) {
                const auto* ch = static_cast<const sr_channel*>(c->data);
                // Only logic channels are listed, as their number is what LiveCapture::Work()
                // checks the wiring against.
                if (ch->type == SR_CHANNEL_LOGIC)
                    a.channels.push_back(ch->name);
            }
            GVariant* list = nullptr;
            // Drivers give their rates in one of two forms: a list of them, or minimum, maximum
            // and step. From the second only the limits are kept and a.rates stays empty.
            if (sr_config_list(driver, sdi, nullptr, SR_CONF_SAMPLERATE, &list) == SR_OK && list) {
                gsize n = 0;
                if (GVariant* v = g_variant_lookup_value(list, "samplerates", G_VARIANT_TYPE("at"))) {
                    const auto* rates = static_cast<const guint64*>(g_variant_get_fixed_array(v, &n, sizeof(guint64)));
                    // Copied before the unref, since the array belongs to v.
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
            // Done after the trimming above, so the limits shown to the user are those that can
            // really be used. First and last serve as limits, which needs a list in ascending
            // order.
            if (!a.rates.empty()) {
                a.rateMin = a.rates.front();
                a.rateMax = a.rates.back();
            }
            found.push_back(std::move(a));
        }
        g_slist_free(devices);
    }

    // Where both locks are needed this one is taken first; Stop() and Rearm() take only
    // stopMutex_.
    std::mutex libraryMutex_;
    sr_context* ctx_ = nullptr;
    std::set<const sr_dev_driver*> initialised_;
    std::mutex stopMutex_;
    // Set only between a successful start and the return of the session loop.
    sr_session* session_ = nullptr;
    bool stopped_ = false;
};

} // namespace

// No libsigrok call happens here; the context waits for the first Scan() or Run().
std::unique_ptr<AnalyserSeam> MakeSigrokSeam() { return std::make_unique<SigrokSeam>(); }

} // namespace capture
