// The studio export's GPMF data track: one hour of 20 channels at 100 Hz
// built into one-second device containers and written as its MP4 file,
// beside the same values written as raw big-endian floats the same way.
// Building and writing the track should take at most 5 times the raw write.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/io/atomic_file.h"
#include "core/video/gpmf_mp4.h"

namespace fs = std::filesystem;
using namespace vorn::video;

namespace {

// Compares two ways of turning the same in-memory channels into a file. Both benchmarks take their
// input from one shared set of synthetic tracks, built on first use before either timed loop
// starts. Each pass then builds its whole output from scratch and replaces a scratch file, which
// is removed after the last pass.
constexpr int kChannels = 20, kRateHz = 100, kSeconds = 3600;

const std::vector<GpmfChannelTrack>& hour() {
    static const std::vector<GpmfChannelTrack> tracks = [] {
        std::vector<GpmfChannelTrack> out;
        for (int c = 0; c < kChannels; ++c) {
            GpmfChannelTrack t;
            t.name = "channel_" + std::to_string(c);
            t.unit = c % 2 ? "km/h" : "";
            const std::size_t n = std::size_t(kRateHz) * kSeconds;
            t.times.resize(n);
            t.values.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Sample 250 falls at 2.5 s and the last at 3599.99 s, so every stamp lies inside
                // the 0 to kSeconds span passed to the builder.
                t.times[i] = double(i) / kRateHz;
                t.values[i] = float(std::sin(double(i) * 0.001 * (c + 1)) * 100.0);
            }
            out.push_back(std::move(t));
        }
        return out;
    }();
    return tracks;
}

fs::path scratch(const char* name) {
    // The process id keeps two runs at the same time from writing to one file.
    return fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
}

void BM_GpmfTrackBuildAndWrite(benchmark::State& state) {
    const auto& tracks = hour();
    const fs::path out = scratch("vorn_bench_gpmf.mp4");
    for (auto _ : state) {
        // Zeroed again for each pass, one per track, so no pass starts from an earlier one's
        // counts.
        std::vector<std::uint32_t> counters(tracks.size(), 0);
        const auto samples = build_gpmf_samples(tracks, counters, 0, kSeconds);
        if (!write_gpmf_mp4(out, samples, 1000)) state.SkipWithError("write failed");
    }
    std::error_code ec;
    state.counters["file_MB"] = double(fs::file_size(out, ec)) / 1e6;
    fs::remove(out, ec);
}

void BM_RawFloatsWrite(benchmark::State& state) {
    const auto& tracks = hour();
    const fs::path out = scratch("vorn_bench_raw.f32");
    for (auto _ : state) {
        std::string bytes;
        // 28,800,000 bytes, the exact final size, so push_back never reallocates.
        bytes.reserve(std::size_t(kChannels) * kRateHz * kSeconds * 4);
        for (const auto& t : tracks)
            for (float v : t.values) {
                std::uint32_t u;
                std::memcpy(&u, &v, 4);
                // Highest byte first: 1.0f, bits 0x3F800000, is stored as 3F 80 00 00.
                for (int s = 24; s >= 0; s -= 8) bytes.push_back(char(u >> s));
            }
        // A set error code means failure here, the opposite sense to write_gpmf_mp4's result.
        if (vorn::write_file_atomic_ec(out, bytes)) state.SkipWithError("write failed");
    }
    std::error_code ec;
    fs::remove(out, ec);
}

} // namespace

BENCHMARK(BM_GpmfTrackBuildAndWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawFloatsWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
