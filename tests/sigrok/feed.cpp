// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds a sigrok session's samples to a protocol decoder through libsigrokdecode as PulseView 0.4 does: in
// chunks, and without ever ending the input, so the decoder is still waiting for more when this program
// exits. Prints the first text of each annotation of one class as it is put, one a line.
// With "end" it ends the input as sigrok-test's runner does and prints every annotation of the class
// (of all classes for "-") in that runner's form: `SS-ES DECODER: CLASS: "text" "text" …`.
// Usage: sigrok_feed DECODER CHANNELS CLASS PAD_SAMPLES SESSION.sr [end]
//   CHANNELS: the decoder's channel ids and the session's channel names, as sigrok-cli -P takes them
//   ("d0=D0:...:wr=/WR"), or the channels' numbers from 0 ("d0=0:...:wr=8"); PAD_SAMPLES copies of the
//   last sample follow the session's own, as an analyser's capture goes on after the bus fell idle.
#include <libsigrokdecode/libsigrokdecode.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int wanted = -1; // -1: every class
bool full = false;

void Annotation(srd_proto_data* pdata, void*)
{
    const auto* a = static_cast<const srd_proto_data_annotation*>(pdata->data);
    if (wanted >= 0 && a->ann_class != wanted)
        return;
    if (!full) {
        std::printf("%s\n", a->ann_text[0]);
        return;
    }
    const srd_decoder* d = pdata->pdo->di->decoder;
    const auto* names = static_cast<char**>(g_slist_nth_data(d->annotations, static_cast<guint>(a->ann_class)));
    std::printf("%llu-%llu %s: %s:", static_cast<unsigned long long>(pdata->start_sample),
                static_cast<unsigned long long>(pdata->end_sample), d->id, names ? names[0] : "?");
    for (char** t = a->ann_text; *t; ++t)
        std::printf(" \"%s\"", *t);
    std::printf("\n");
}

int ClassIndex(const char* decoder, const char* name)
{
    const srd_decoder* d = srd_decoder_get_by_id(decoder);
    int i = 0;
    for (const GSList* l = d ? d->annotations : nullptr; l; l = l->next, ++i)
        if (std::strcmp(static_cast<char**>(l->data)[0], name) == 0)
            return i;
    return -1;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "sigrok_feed: %s\n", what);
    return 1;
}

bool ReadEntry(zip_t* zip, const std::string& name, std::vector<uint8_t>& out)
{
    zip_stat_t st;
    zip_file_t* f = zip_stat(zip, name.c_str(), 0, &st) == 0 ? zip_fopen(zip, name.c_str(), 0) : nullptr;
    if (!f)
        return false;
    const size_t at = out.size();
    out.resize(at + st.size);
    const bool ok = zip_fread(f, out.data() + at, st.size) == static_cast<zip_int64_t>(st.size);
    zip_fclose(f);
    return ok;
}

// The session's metadata: samplerate ("1 MHz"), unitsize and the channel names by their bit.
struct Session {
    uint64_t rate = 0;
    size_t unit = 0;
    std::map<std::string, int> bits;
    std::vector<uint8_t> samples;
};

bool ReadSession(const char* path, Session& s)
{
    zip_t* zip = zip_open(path, ZIP_RDONLY, nullptr);
    std::vector<uint8_t> meta;
    if (!zip || !ReadEntry(zip, "metadata", meta))
        return false;
    const std::string text(meta.begin(), meta.end());
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "unitsize") {
            s.unit = std::strtoul(value.c_str(), nullptr, 10);
        } else if (key == "samplerate") {
            char* unit = nullptr;
            const double number = std::strtod(value.c_str(), &unit);
            const double factor = std::strstr(unit, "GHz") ? 1e9 : std::strstr(unit, "MHz") ? 1e6
                                                                : std::strstr(unit, "kHz") ? 1e3 : 1;
            s.rate = static_cast<uint64_t>(number * factor + 0.5);
        } else if (key.compare(0, 5, "probe") == 0) {
            s.bits[value] = std::atoi(key.c_str() + 5) - 1;
        }
    }
    if (!ReadEntry(zip, "logic-1", s.samples))
        for (int i = 1; ReadEntry(zip, "logic-1-" + std::to_string(i), s.samples); ++i) {
        }
    zip_close(zip);
    return s.unit > 0 && s.unit <= 8 && s.samples.size() >= s.unit && s.samples.size() % s.unit == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && !(argc == 7 && std::strcmp(argv[6], "end") == 0)) {
        std::fprintf(stderr, "Aufruf: %s DECODER KANÄLE KLASSE AUFFÜLLEN SITZUNG.sr [end]\n", argv[0]);
        return 2;
    }
    full = argc == 7;
    const char* decoder = argv[1];
    const size_t pad = std::strtoul(argv[4], nullptr, 10);
    Session s;
    if (!ReadSession(argv[5], s))
        return Fail("the session cannot be read");
    const size_t unit = s.unit;
    const std::vector<uint8_t> last(s.samples.end() - static_cast<long>(unit), s.samples.end());
    for (size_t i = 0; i < pad; ++i)
        s.samples.insert(s.samples.end(), last.begin(), last.end());

    srd_session* session = nullptr;
    if (srd_init(nullptr) != SRD_OK || srd_decoder_load(decoder) != SRD_OK || srd_session_new(&session) != SRD_OK)
        return Fail("libsigrokdecode cannot load the decoder");
    if (std::strcmp(argv[3], "-") != 0 && (wanted = ClassIndex(decoder, argv[3])) < 0)
        return Fail("no such annotation class");
    GHashTable* options = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    srd_decoder_inst* di = srd_inst_new(session, decoder, options);
    GHashTable* channels = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    gchar** pairs = g_strsplit(argv[2], ":", -1);
    for (gchar** p = pairs; *p; ++p) {
        gchar** kv = g_strsplit(*p, "=", 2);
        const bool number = kv[0] && kv[1] && *kv[1] && std::strspn(kv[1], "0123456789") == std::strlen(kv[1]);
        if (!kv[0] || !kv[1] || (!number && !s.bits.count(kv[1])))
            return Fail("channels: id=NAME or id=NUMBER of a channel of the session expected");
        const int bit = number ? std::atoi(kv[1]) : s.bits[kv[1]];
        g_hash_table_insert(channels, g_strdup(kv[0]), g_variant_ref_sink(g_variant_new_int32(bit)));
        g_strfreev(kv);
    }
    g_strfreev(pairs);
    if (!di || srd_inst_channel_set_all(di, channels) != SRD_OK
        || srd_pd_output_callback_add(session, SRD_OUTPUT_ANN, Annotation, nullptr) != SRD_OK
        || srd_session_start(session) != SRD_OK
        || srd_session_metadata_set(session, SRD_CONF_SAMPLERATE, g_variant_new_uint64(s.rate)) != SRD_OK)
        return Fail("libsigrokdecode cannot start the session");

    // Each send returns once the decoder has taken the chunk; what it put by then is printed.
    const size_t chunk = 4096;
    const uint64_t total = s.samples.size() / unit;
    for (uint64_t start = 0; start < total; start += chunk) {
        const uint64_t end = start + chunk < total ? start + chunk : total;
        if (srd_session_send(session, start, end, s.samples.data() + start * unit, (end - start) * unit, unit) != SRD_OK)
            return Fail("the decoder failed");
    }
    if (full) {
        // The end of the input: the decoder's wait() fails and it gives what was still open.
        const int ended = srd_session_terminate_reset(session);
        srd_session_destroy(session);
        srd_exit();
        std::fflush(stdout);
        return ended == SRD_OK ? 0 : Fail("the decoder failed at the end of the input");
    }
    // No end of the input: the decoder is left waiting, as PulseView leaves it.
    std::fflush(stdout);
    _exit(0);
}
