// The GPS paths the delta and corner reports build for every lap they
// compare: 20 laps of 90 s, the GPS pair logged at 10 Hz on its own time
// base beside 100 Hz channels, with a validity flag. Goal: all 20 paths in
// 50 ms or less.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/dataset.h"
#include "core/laps/track_path.h"

namespace {

using namespace vorn;

constexpr int kLaps = 20;
constexpr double kLapS = 90;
constexpr double kGpsHz = 10, kLogHz = 100;

struct Session {
    Dataset ds;
    std::vector<Lap> laps;
};

// An ellipse of about 3 km driven at a steady pace, lap after lap.
Session make_session() {
    Session s;
    const double total = kLaps * kLapS;
    const double mx = 111320.0 * std::cos(45.0 * std::numbers::pi / 180);
    Channel lat, lng, valid, rpm;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    valid.name = "gps_valid";
    rpm.name = "rpm";
    std::vector<double> gps_t;
    for (std::size_t i = 0; static_cast<double>(i) < total * kGpsHz; ++i) {
        const double t = static_cast<double>(i) / kGpsHz;
        const double a = 2 * std::numbers::pi * t / kLapS;
        gps_t.push_back(t);
        lat.values.push_back(45.0 + 300 * std::sin(a) / 111320.0);
        lng.values.push_back(5.0 + 650 * std::cos(a) / mx);
        valid.values.push_back(1.0);
    }
    lat.time = lng.time = valid.time = gps_t;
    for (std::size_t i = 0; static_cast<double>(i) < total * kLogHz; ++i) {
        s.ds.time.push_back(static_cast<double>(i) / kLogHz);
        rpm.values.push_back(8000 + 2000 * std::sin(static_cast<double>(i) * 0.01));
    }
    s.ds.channels = {std::move(rpm), std::move(lat), std::move(lng), std::move(valid)};
    for (int k = 0; k < kLaps; ++k)
        s.laps.push_back({static_cast<std::uint64_t>(k + 1), k * kLapS, (k + 1) * kLapS, false});
    return s;
}

const Session& session() {
    static const Session s = make_session();
    return s;
}

void BM_ReportTrackPaths20Laps(benchmark::State& state) {
    const Session& s = session();
    std::size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const Lap& lap : s.laps)
            if (auto p = build_track_path(s.ds, "gps_lat", "gps_lng", lap.start, lap.end)) points += p->dist.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReportTrackPaths20Laps)->Unit(benchmark::kMillisecond);

} // namespace
