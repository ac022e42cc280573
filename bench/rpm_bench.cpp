// The engine-speed estimate over one hour of engine sound at 22,050 Hz with
// the default settings (FFT 2048, 30–300 Hz, 20 % jump): the goal is 10 s on
// one core. The spectra alone (one Hann FFT per 0.05 s frame) run beside it
// as the baseline, so the figure can be read as a ratio on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "core/analysis/spectre_son.h"
#include "core/laps/spectra.h"

namespace {

using namespace vorn;

// An engine sweeping slowly between 40 and 150 Hz, six harmonics, some noise.
const video::PcmAudio& hour_of_sound() {
    static const video::PcmAudio clip = [] {
        video::PcmAudio c;
        const std::size_t n = 3600u * video::kPcmRate;
        c.samples.resize(n);
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0.0, 0.01);
        double phase = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / video::kPcmRate;
            const double f = 95.0 + 55.0 * std::sin(2.0 * std::numbers::pi * t / 40.0);
            double v = noise(rng);
            for (int h = 1; h <= 6; ++h) v += 0.3 / h * std::sin(h * phase);
            c.samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 0.99) * 32767.0));
            phase += 2.0 * std::numbers::pi * f / video::kPcmRate;
        }
        return c;
    }();
    return clip;
}

void BM_EstimateRpmOneHour(benchmark::State& state) {
    const video::PcmAudio& clip = hour_of_sound();
    for (auto _ : state) {
        RpmTrack t = estimate_rpm_from_sound(clip, 2048, 30, 300, 0.2);
        benchmark::DoNotOptimize(t.frequencies.data());
    }
}
BENCHMARK(BM_EstimateRpmOneHour)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SpectraOnlyOneHour(benchmark::State& state) {
    const video::PcmAudio& clip = hour_of_sound();
    const std::size_t frames = static_cast<std::size_t>(3600.0 / kRpmFrameStep);
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t j = 1; j + 1 < frames; ++j) {
            const auto block = video::pcm_s16_to_f64(clip, 2048, kRpmFrameStep * static_cast<double>(j));
            if (!block) continue;
            const auto s = magnitude_spectrum(*block, PsdWindow::Hann);
            if (s) sum += (*s)[10];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SpectraOnlyOneHour)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
