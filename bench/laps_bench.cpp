// Lap splitting and spectra at the sizes a long session brings: a 3-hour
// track at 10 Hz split by a GPS gate, and the PSD of an hour at 1 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/dataset.h"
#include "core/laps/lap_split.h"
#include "core/laps/spectra.h"

namespace {

using namespace vorn;

// Laps of a 1.2 km oval around 45°N, 90 s each, with a little GPS noise.
Dataset gps_session(double hours, double hz) {
    const std::size_t n = static_cast<std::size_t>(hours * 3600 * hz);
    Dataset ds;
    ds.time.resize(n);
    Channel lat, lng;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    lat.values.resize(n);
    lng.values.resize(n);
    std::mt19937 gen(1);
    std::normal_distribution<double> jitter(0, 2e-6);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / hz;
        const double a = 2 * std::numbers::pi * t / 90.0;
        ds.time[i] = t;
        lat.values[i] = 45.0 + 0.0015 * std::sin(a) + jitter(gen);
        lng.values[i] = 5.0 + 0.003 * std::cos(a) + jitter(gen);
    }
    ds.channels = {std::move(lat), std::move(lng)};
    return ds;
}

void BM_GateSplit3h10Hz(benchmark::State& state) {
    const Dataset ds = gps_session(3, 10);
    LapConfig cfg;
    cfg.gate = GateConfig{{45.0, 5.0025}, {45.0, 5.0035}}; // across the east end of the oval
    cfg.min_lap_s = 30;
    std::size_t laps = 0;
    for (auto _ : state) {
        const auto result = split_laps(ds, cfg, "gps_lat", "gps_lng");
        laps = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["laps"] = static_cast<double>(laps);
}
BENCHMARK(BM_GateSplit3h10Hz)->Unit(benchmark::kMillisecond);

// An hour at 1 kHz: a 37 Hz sine in unit noise.
struct HourAt1kHz {
    static constexpr double fs = 1000;
    std::vector<double> t, v;
};

const HourAt1kHz& hour_at_1khz() {
    static const HourAt1kHz h = [] {
        HourAt1kHz r;
        const std::size_t n = 3600 * 1000;
        r.t.resize(n);
        r.v.resize(n);
        std::mt19937 gen(2);
        std::normal_distribution<double> noise(0, 1);
        for (std::size_t i = 0; i < n; ++i) {
            r.t[i] = static_cast<double>(i) / HourAt1kHz::fs;
            r.v[i] = std::sin(2 * std::numbers::pi * 37 * r.t[i]) + noise(gen);
        }
        return r;
    }();
    return h;
}

// The Welch sums spread over the machine's cores: compare the wall time
// (Time) with BM_Psd1h1kHzOneThread below, in the same run.
void BM_Psd1h1kHz(benchmark::State& state) {
    const HourAt1kHz& h = hour_at_1khz();
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto psd = compute_psd_welch(h.t, h.v, size, PsdWindow::Hann, HourAt1kHz::fs);
        benchmark::DoNotOptimize(psd);
    }
}
BENCHMARK(BM_Psd1h1kHz)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);

// The same density on the calling thread alone.
void BM_Psd1h1kHzOneThread(benchmark::State& state) {
    const HourAt1kHz& h = hour_at_1khz();
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto psd = compute_psd_welch(h.t, h.v, size, PsdWindow::Hann, HourAt1kHz::fs, 1);
        benchmark::DoNotOptimize(psd);
    }
}
BENCHMARK(BM_Psd1h1kHzOneThread)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);

} // namespace
