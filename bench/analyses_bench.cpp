// Lap analyses at the size of a race stint: 20 laps of 90 s logged at 100 Hz
// (180 000 samples), compared with a reference lap by distance and by GPS
// position, and the corners of every lap with its speed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/analysis/corners.h"
#include "core/analysis/delta_time.h"
#include "core/analysis/lap_series.h"
#include "core/dataset.h"
#include "core/gps_pairs.h"
#include "core/laps/track_path.h"

namespace {

using namespace vorn;

constexpr int kLaps = 20;
constexpr double kHz = 100;
constexpr double kLapS = 90;

struct Session {
    Dataset ds;
    std::vector<Lap> laps;
};

// A 3.3 km circuit with a dozen corners around 45°N; every lap a little
// slower or faster than the last, with centimetre-level GPS noise (a 100 Hz receiver smooths its fixes).
Session make_session() {
    Session s;
    const std::size_t n = static_cast<std::size_t>(kLaps * kLapS * kHz);
    Channel lat, lng, speed;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    speed.name = "gps_speed_kmh";
    std::mt19937 gen(7);
    std::normal_distribution<double> jitter(0, 0.02);
    const double mx = 111320.0 * std::cos(45.0 * std::numbers::pi / 180);
    const auto at = [](double a) {
        const double r = 500 + 120 * std::sin(3 * a) + 60 * std::cos(5 * a);
        return std::pair{r * std::cos(a), r * std::sin(a)};
    };
    double phase = 0, prev_x = 0, prev_y = 0, lap_start = 0;
    std::uint64_t lap_no = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kHz;
        const double lap_s = kLapS * (1 + 0.004 * std::sin(static_cast<double>(lap_no)));
        const double step = 2 * std::numbers::pi / (lap_s * kHz);
        phase += step * (1 + 0.15 * std::sin(4 * phase)); // slower in some places
        if (phase >= 2 * std::numbers::pi * static_cast<double>(lap_no)) {
            s.laps.push_back({lap_no, lap_start, t});
            lap_start = t;
            ++lap_no;
        }
        const auto [x, y] = at(phase);
        s.ds.time.push_back(t);
        lat.values.push_back(45.0 + (y + jitter(gen)) / 111320.0);
        lng.values.push_back(5.0 + (x + jitter(gen)) / mx);
        speed.values.push_back(i == 0 ? 0 : std::hypot(x - prev_x, y - prev_y) * kHz * 3.6);
        prev_x = x;
        prev_y = y;
    }
    s.laps.push_back({lap_no, lap_start, s.ds.time.back()});
    s.ds.channels = {std::move(lat), std::move(lng), std::move(speed)};
    return s;
}

const Session& session() {
    static const Session s = make_session();
    return s;
}

void BM_DeltaByDistance20Laps(benchmark::State& state) {
    const Session& s = session();
    const Lap& ref_lap = s.laps[*default_reference_lap(s.laps, std::nullopt)];
    for (auto _ : state) {
        const auto dist = distance_series(s.ds);
        const ReferencePath ref = build_reference_path(s.ds, ref_lap, &*dist);
        auto delta = compute_delta_time_by_distance(s.laps, *dist, ref);
        benchmark::DoNotOptimize(delta->values.data());
    }
    state.counters["laps"] = static_cast<double>(s.laps.size());
}
BENCHMARK(BM_DeltaByDistance20Laps)->Unit(benchmark::kMillisecond);

void BM_DeltaByPosition20Laps(benchmark::State& state) {
    const Session& s = session();
    const Lap& ref_lap = s.laps[*default_reference_lap(s.laps, std::nullopt)];
    for (auto _ : state) {
        const ReferencePath ref = build_reference_path(s.ds, ref_lap, nullptr);
        auto delta = compute_delta_time_by_position(s.ds, s.laps, ref);
        benchmark::DoNotOptimize(delta->values.data());
    }
}
BENCHMARK(BM_DeltaByPosition20Laps)->Unit(benchmark::kMillisecond);

// The corner report's work once every lap's path is known: its corners with
// speed, and what each pass through them gives.
void BM_CornerDetection20Laps(benchmark::State& state) {
    const Session& s = session();
    const auto speed = speed_kmh_series(s.ds);
    std::vector<TrackPath> paths;
    for (const Lap& lap : s.laps)
        if (auto p = build_track_path(s.ds, "gps_lat", "gps_lng", lap.start, lap.end)) paths.push_back(std::move(*p));
    std::size_t corners = 0;
    for (auto _ : state) {
        corners = 0;
        for (const TrackPath& path : paths) {
            const auto found = detect_corners(path, &*speed, CornerConfig{});
            for (const Corner& c : found) benchmark::DoNotOptimize(corner_metrics(path, &*speed, c));
            corners += found.size();
        }
    }
    state.counters["corners"] = static_cast<double>(corners);
    state.counters["paths"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_CornerDetection20Laps)->Unit(benchmark::kMillisecond);

// The same with the lap paths built each time, as a cold corner report does.
void BM_CornerDetectionWithPaths20Laps(benchmark::State& state) {
    const Session& s = session();
    const auto speed = speed_kmh_series(s.ds);
    for (auto _ : state) {
        for (const Lap& lap : s.laps) {
            const auto path = build_track_path(s.ds, "gps_lat", "gps_lng", lap.start, lap.end);
            if (!path) continue;
            benchmark::DoNotOptimize(detect_corners(*path, &*speed, CornerConfig{}).size());
        }
    }
}
BENCHMARK(BM_CornerDetectionWithPaths20Laps)->Unit(benchmark::kMillisecond);

} // namespace
