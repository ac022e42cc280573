// The 3D view's recorder against the bare encoder it wraps: 640 × 360 frames
// at 30 frames/s through Mp4Recorder (RGB to I420, OpenH264, the MP4 file on
// its worker thread), beside the same pictures already in I420 through the
// OpenH264 encoder alone. The recorder should keep at least 80 % of the bare
// encoder's frames per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/video/mp4_recorder.h"

namespace fs = std::filesystem;
using namespace vorn;
using namespace vorn::video;

namespace {

constexpr std::uint32_t kW = 640, kH = 360;

// Grey with a white square moving along the top edge, so frames differ.
std::vector<RecorderFrame> frames() {
    std::vector<RecorderFrame> out;
    for (std::uint32_t i = 0; i < 30; ++i) {
        RecorderFrame f{std::vector<std::uint8_t>(std::size_t(kW) * kH * 3, 0x80), kW, kH};
        const std::uint32_t x0 = (i * 4) % (kW - 64);
        for (std::uint32_t y = 0; y < 64; ++y)
            std::fill_n(f.rgb.begin() + std::ptrdiff_t((std::size_t(y) * kW + x0) * 3), 64 * 3, 255);
        out.push_back(std::move(f));
    }
    return out;
}

// Frames per run: each run starts its encoder or recorder and ends with
// every frame encoded (the recorder's file finished).
constexpr std::size_t kFrames = 150;

void BM_BareEncoder(benchmark::State& state) {
    const auto rgb = frames();
    std::vector<I420Picture> pictures(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb_to_i420(rgb[i].rgb.data(), kW, kH, pictures[i]);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        auto enc = create_openh264_encoder({kW, kH, 30, 120000});
        if (!enc) {
            state.SkipWithError(enc.error().en.c_str());
            return;
        }
        for (std::size_t i = 0; i < kFrames; ++i) {
            if (!(*enc)->encode(pictures[i % pictures.size()], out)) state.SkipWithError("encode failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations() * kFrames), benchmark::Counter::kIsRate);
}

// The recorder's own share of the work: the colour conversion of one frame.
void BM_RgbToI420(benchmark::State& state) {
    const auto rgb = frames();
    I420Picture pic;
    std::size_t i = 0;
    for (auto _ : state) {
        rgb_to_i420(rgb[i++ % rgb.size()].rgb.data(), kW, kH, pic);
        benchmark::DoNotOptimize(pic.data.data());
    }
}

void BM_Mp4Recorder(benchmark::State& state) {
    const auto rgb = frames();
    const fs::path out = fs::temp_directory_path() / ("vorn_bench_recorder_" + std::to_string(::getpid()) + ".mp4");
    for (auto _ : state) {
        // The window owns its pictures before it sends them: copies are made untimed.
        state.PauseTiming();
        std::vector<RecorderFrame> batch;
        batch.reserve(kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) batch.push_back(rgb[i % rgb.size()]);
        state.ResumeTiming();
        auto rec = Mp4Recorder::start(out, 30);
        if (!rec) {
            state.SkipWithError(rec.error().en.c_str());
            return;
        }
        // Every frame is queued at once; the figure is the worker's throughput.
        for (RecorderFrame& f : batch) (void)rec->send(std::move(f));
        auto written = rec->stop();
        if (!written || *written != kFrames) state.SkipWithError("the recording is not complete");
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations() * kFrames), benchmark::Counter::kIsRate);
    std::error_code ec;
    fs::remove(out, ec);
}

} // namespace

BENCHMARK(BM_BareEncoder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RgbToI420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp4Recorder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
