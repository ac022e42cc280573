// The spectral views on an hour of a 1 kHz channel (3.6 M samples):
// - the rainfall lane of a new key: spectrogram of 4096 frames of 256 points
//   and its image (no GL context here, so the texture upload is left out).
//   Goal: at most 150 ms;
// - a frame whose rows are unchanged: no transform at all;
// - the Welch PSD with 1024-point segments, which now walks the uniform grid
//   a block at a time. Goal: at most 50 ms.
// The baseline, in the same run, is what the PSD used to pay before its first
// segment: resampling the whole hour onto the uniform grid in one array.
//
//   build/bench/rainfall_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/laps/spectra.h"
#include "plot_window/curves.h"
#include "plot_window/spectre.h"

namespace {

using namespace vorn;

constexpr double kFs = 1000.0;
constexpr std::size_t kSamples = 3600 * 1000;

// A 37 Hz tone in noise, on the recording's own axis.
const Dataset& recording() {
    static const Dataset ds = [] {
        Dataset d;
        d.time.resize(kSamples);
        Channel c;
        c.name = "accel";
        c.values.resize(kSamples);
        std::mt19937 gen(2);
        std::normal_distribution<double> noise(0, 1);
        for (std::size_t i = 0; i < kSamples; ++i) {
            const double t = static_cast<double>(i) / kFs;
            d.time[i] = t;
            c.values[i] = std::sin(2 * std::numbers::pi * 37 * t) + noise(gen);
        }
        d.channels.push_back(std::move(c));
        return d;
    }();
    return ds;
}

PlotWindow rainfall_window() {
    PlotWindow w = PlotWindow::make(1, "Rainfall", {}, y_layout::Overlay{});
    w.kind = WindowKind::Rainfall;
    drop_channel(w, recording(), 0);
    return w;
}

void BM_RainfallNewKey(benchmark::State& state) {
    PlotWindow w = rainfall_window();
    for (auto _ : state) {
        w.rain_rows.clear();
        if (refresh_rainfall_rows(w, recording()) != 1) state.SkipWithError("the lane was not computed");
        benchmark::DoNotOptimize(w.rain_rows.data());
    }
}
BENCHMARK(BM_RainfallNewKey)->Unit(benchmark::kMillisecond);

void BM_RainfallUnchangedFrame(benchmark::State& state) {
    PlotWindow w = rainfall_window();
    refresh_rainfall_rows(w, recording());
    for (auto _ : state)
        if (refresh_rainfall_rows(w, recording()) != 0) state.SkipWithError("an unchanged lane was computed again");
}
BENCHMARK(BM_RainfallUnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_PsdWelch1024(benchmark::State& state) {
    const Dataset& ds = recording();
    for (auto _ : state) {
        auto psd = compute_psd_welch(ds.time, ds.channels[0].values, 1024, PsdWindow::Hann, kFs);
        benchmark::DoNotOptimize(psd);
    }
}
BENCHMARK(BM_PsdWelch1024)->Unit(benchmark::kMillisecond);

void BM_BaselineWholeGrid(benchmark::State& state) {
    const Dataset& ds = recording();
    for (auto _ : state) {
        auto grid = resample_uniform(ds.time, ds.channels[0].values, kFs);
        benchmark::DoNotOptimize(grid);
    }
}
BENCHMARK(BM_BaselineWholeGrid)->Unit(benchmark::kMillisecond);

} // namespace
