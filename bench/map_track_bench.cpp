// The map's track at the size of a long run: one hour at 25 Hz (90,000
// fixes) coloured by speed, against a plain copy of the same channels as the
// baseline of this machine's memory speed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/dataset.h"
#include "core/geo/map_track.h"

namespace {

using namespace vorn;

// Times the extraction of a coloured track, a bare copy of its channels and single position
// lookups, each on its own copy of the same synthetic drive, built before timing. The drive
// circles an oval once every 90 s, 40 laps in all, while speed swings three times a lap between 80
// and 160. It has no random part, so each run sees equal data.
Dataset hour_at_25hz() {
    const std::size_t n = 3600 * 25;
    Dataset ds;
    ds.time.resize(n);
    Channel lat, lng, speed;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    speed.name = "speed";
    lat.values.resize(n);
    lng.values.resize(n);
    speed.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 25;
        const double a = t / 90 * 2 * 3.141592653589793;
        ds.time[i] = t;
        lat.values[i] = 45 + 0.003 * std::sin(a);
        lng.values[i] = 7 + 0.004 * std::cos(a);
        speed.values[i] = 120 + 40 * std::sin(3 * a);
    }
    ds.channels = {lat, lng, speed};
    return ds;
}

void BM_ExtractColouredTrack(benchmark::State& state) {
    const Dataset ds = hour_at_25hz();
    for (auto _ : state) {
        MapTrack t = extract_gps_track(ds, "gps_lat", "gps_lng", "speed");
        benchmark::DoNotOptimize(t.points.data());
    }
}
BENCHMARK(BM_ExtractColouredTrack)->Unit(benchmark::kMillisecond);

void BM_CopyThreeChannels(benchmark::State& state) {
    const Dataset ds = hour_at_25hz();
    for (auto _ : state) {
        std::vector<std::vector<double>> copies;
        // Copies the samples only, not the names or the time axis.
        for (const Channel& c : ds.channels) copies.push_back(c.values);
        benchmark::DoNotOptimize(copies.data());
    }
}
BENCHMARK(BM_CopyThreeChannels)->Unit(benchmark::kMillisecond);

void BM_PositionAt(benchmark::State& state) {
    const Dataset ds = hour_at_25hz();
    double t = 0;
    for (auto _ : state) {
        auto p = gps_position_at(ds, "gps_lat", "gps_lng", std::nullopt, t);
        benchmark::DoNotOptimize(p);
        // Steps of 7.3 s land about 182 samples apart, so successive lookups do not hit
        // neighbouring fixes. The time goes back to 0 after passing 3500, at about 3504, and so
        // stays inside the recording.
        t = t > 3500 ? 0 : t + 7.3;
    }
}
BENCHMARK(BM_PositionAt);

} // namespace
