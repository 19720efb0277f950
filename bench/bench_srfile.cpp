// SPDX-License-Identifier: GPL-3.0-or-later
// A long logic-analyser session (.sr) read as a recording: 100 M samples of 16 channels, as 4 s at 24 MHz.
// The reading is measured against inflating the same chunks and nothing else, and its peak memory is
// stated: the samples must stream through, never be unpacked whole.
#include "longsession.h"
#include "recording.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kSamples = 100'000'000;
constexpr uint64_t kUnit = 2;
constexpr uint64_t kChunkBytes = 4 * 1024 * 1024; // what sigrok writes per chunk
constexpr uint64_t kChunkSamples = kChunkBytes / kUnit;

// A microcontroller writing bursts of 8000 bytes (a command, then data), one byte per microsecond: four
// samples set-up, eight with /WR low, twelve with /WR high again; between the bursts the bus is idle.
// D0-D7 on bits 0-7, /WR bit 8, A0 bit 9, /CS bit 10; the other five channels stay low.
constexpr uint64_t kCycle = 24;
constexpr uint64_t kBurstBytes = 8000;
constexpr uint64_t kBurst = kBurstBytes * kCycle;
constexpr uint64_t kPeriod = kBurst + 200'000;

uint16_t SampleAt(uint64_t i)
{
    const uint64_t burst = i / kPeriod, at = i % kPeriod;
    if (at >= kBurst)
        return 0x500; // /WR and /CS high
    const uint64_t byte = at / kCycle, phase = at % kCycle;
    uint64_t h = (burst * kBurstBytes + byte + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    uint16_t s = static_cast<uint16_t>(h & 0xFF);
    if (byte == 0)
        s |= 0x200; // A0: the command of the burst
    if (phase < 4 || phase >= 12)
        s |= 0x100;
    return s;
}

// The bytes in the capture: those whose edge (the 13th sample of their cycle) it holds.
uint64_t Bytes() { return kSamples / kPeriod * kBurstBytes + std::min((kSamples % kPeriod + 11) / kCycle, kBurstBytes); }

void Add(zip_t* zip, const std::string& name, zip_source_t* source)
{
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
        throw std::runtime_error("cannot add " + name + ": " + zip_strerror(zip));
}

class Session {
public:
    Session()
    {
        char dir[] = "/tmp/bench_srfile_XXXXXX";
        if (!::mkdtemp(dir))
            throw std::runtime_error("no temp folder");
        dir_ = dir;
        path_ = dir_ + "/capture.sr";
        int error = 0;
        zip_t* zip = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip)
            throw std::runtime_error("cannot create " + path_);
        static const char version[] = "2";
        std::string meta = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\ntotal probes=16\n"
                           "samplerate=24 MHz\ntotal analog=0\n";
        const char* names[16] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "/WR", "A0", "/CS",
                                 "CH11", "CH12", "CH13", "CH14", "CH15"};
        for (int i = 0; i < 16; ++i)
            meta += "probe" + std::to_string(i + 1) + "=" + names[i] + "\n";
        meta += "unitsize=2\n";
        meta_ = meta;
        Add(zip, "version", zip_source_buffer(zip, version, 1, 0));
        Add(zip, "metadata", zip_source_buffer(zip, meta_.data(), meta_.size(), 0));
        for (uint64_t first = 0, n = 1; first < kSamples; first += kChunkSamples, ++n) {
            // Made as libzip reads them, so the whole capture is never in memory.
            Add(zip, "logic-1-" + std::to_string(n),
                simtest::SampleChunkSource(zip, first, std::min(kChunkSamples, kSamples - first), SampleAt));
            ++chunks_;
        }
        if (zip_close(zip) != 0)
            throw std::runtime_error(std::string("cannot write the session: ") + zip_strerror(zip));
    }
    ~Session() { std::filesystem::remove_all(dir_); }

    const std::string& Path() const { return path_; }
    int Chunks() const { return chunks_; }

private:
    std::string dir_, path_, meta_;
    int chunks_ = 0;
};

const Session& TheSession()
{
    static const Session session;
    return session;
}

double PeakRssMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // KB on Linux
}

double g_inflateSeconds = 0; // mean of the inflate-only runs

// The floor: every chunk inflated (and its checksum checked) by libzip, the samples thrown away.
void BM_InflateChunksOnly(benchmark::State& state)
{
    const Session& s = TheSession();
    std::vector<uint8_t> buffer(256 * 1024);
    double total = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int error = 0;
        zip_t* zip = zip_open(s.Path().c_str(), ZIP_RDONLY, &error);
        bytes = 0;
        for (int n = 1; n <= s.Chunks(); ++n) {
            zip_file_t* f = zip_fopen(zip, ("logic-1-" + std::to_string(n)).c_str(), 0);
            zip_int64_t got;
            while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0)
                bytes += static_cast<uint64_t>(got);
            zip_fclose(f);
        }
        zip_discard(zip);
        benchmark::DoNotOptimize(bytes);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_inflateSeconds = total / static_cast<double>(state.iterations());
    if (bytes != kSamples * kUnit)
        state.SkipWithError("the chunks do not hold all samples");
    state.counters["samples_M"] = static_cast<double>(kSamples) / 1e6;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(s.Path())) / 1e6;
    state.counters["peak_RSS_MB"] = PeakRssMB();
}
BENCHMARK(BM_InflateChunksOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// What "Aufzeichnung öffnen …" does with it. Target: at most 1.5 x the inflating alone, at most 100 MB
// resident at the peak.
void BM_ReadSession(benchmark::State& state)
{
    const Session& s = TheSession();
    double total = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const sim::RecordingResult r = sim::ReadRecording(s.Path());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.Ok()) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        bytes = r.recording.bytes.Size();
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes != Bytes())
        state.SkipWithError("not every byte of the session was read");
    const double seconds = total / static_cast<double>(state.iterations());
    state.counters["bus_bytes"] = static_cast<double>(bytes);
    if (g_inflateSeconds > 0)
        state.counters["x_inflate_only"] = seconds / g_inflateSeconds;
    state.counters["peak_RSS_MB"] = PeakRssMB();
}
BENCHMARK(BM_ReadSession)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of 270 KB: a session of 2,000 small chunks and its end record 2,978 times over (the comment's
// room). libzip reads the directory once for each copy (19 s); refused before it opens the archive.
// Target: under 10 ms.
void BM_RefuseEndRecordCopies(benchmark::State& state)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_endrecords_" + std::to_string(::getpid()) + ".sr")).string();
    {
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip) {
            state.SkipWithError("cannot create the archive");
            return;
        }
        static const char metadata[] = "[device 1]\ncapturefile=logic-1\nunitsize=2\nprobe1=D0\n";
        static const uint8_t samples[4] = {0, 1, 0, 0};
        Add(zip, "version", zip_source_buffer(zip, "2", 1, 0));
        Add(zip, "metadata", zip_source_buffer(zip, metadata, sizeof metadata - 1, 0));
        for (int i = 1; i <= 1998; ++i) {
            const std::string name = "logic-1-" + std::to_string(i);
            Add(zip, name, zip_source_buffer(zip, samples, sizeof samples, 0));
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(i + 1), ZIP_CM_STORE, 0);
        }
        if (zip_close(zip) != 0) {
            state.SkipWithError("cannot write the archive");
            return;
        }
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        std::vector<char> end(22);
        if (!f || std::fseek(f, -22, SEEK_END) != 0 || std::fread(end.data(), 1, 22, f) != 22) {
            state.SkipWithError("cannot read the end record");
            return;
        }
        std::fseek(f, 0, SEEK_END);
        for (int i = 0; i < 2978; ++i)
            std::fwrite(end.data(), 1, end.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        const sim::RecordingResult r = sim::ReadRecording(path);
        if (r.error.find("mehrmals") == std::string::npos) {
            state.SkipWithError(("not refused for its end records: " + r.error).c_str());
            break;
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_RefuseEndRecordCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
