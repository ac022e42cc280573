// The 3D render window's replay work, both done on the UI thread on their
// events only. Goals, against a plain pass in the same run:
// - the track of a 3-hour 10 Hz recording (108,000 fixes, longitude on its
//   own time base) rebuilt within 3× one pass that resamples the longitude
//   and converts the fixes to metres;
// - the ground grid of a 2,500,000-splat scene within 3× one pass that
//   transforms the same centres and counts them per cell.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/interp.h"
#include "core/view3d/ground_grid.h"
#include "core/view3d/splat_scene.h"
#include "core/view3d/track_cache.h"

namespace {

using namespace vorn;

constexpr std::size_t kBenchFixes = 108'000;
constexpr double kBenchDeg = 3.141592653589793 / 180;

// A 3 km loop driven again and again at 10 Hz; the longitude logged 50 ms
// after the latitude, on its own times.
const Dataset& bench_recording() {
    static const Dataset ds = [] {
        Dataset d;
        d.time = {0, 10800};
        std::vector<double> lat, lat_t, lon, lon_t;
        for (std::size_t i = 0; i < kBenchFixes; ++i) {
            const double t = 0.1 * double(i);
            const double a = t * 2 * 3.141592653589793 / 90;  // one lap in 90 s
            lat_t.push_back(t);
            lat.push_back(45.0 + 0.004 * std::sin(a));
            lon_t.push_back(t + 0.05);
            lon.push_back(6.0 + 0.006 * std::cos(a + 0.05 * 2 * 3.141592653589793 / 90));
        }
        Channel la;
        la.name = "GPS_Lat";
        la.values = std::move(lat);
        la.time = std::move(lat_t);
        Channel lo;
        lo.name = "GPS_Long";
        lo.values = std::move(lon);
        lo.time = std::move(lon_t);
        d.channels.push_back(std::move(la));
        d.channels.push_back(std::move(lo));
        return d;
    }();
    return ds;
}

void BM_TrackRebuild(benchmark::State& state) {
    const Dataset& ds = bench_recording();
    TrackCache cache;
    std::uint64_t revision = 0;
    for (auto _ : state) {
        refresh_track_cache(cache, ds, 0.5f, ++revision);
        benchmark::DoNotOptimize(cache.smoothed.data());
    }
}
BENCHMARK(BM_TrackRebuild)->Unit(benchmark::kMillisecond);

// The plain pass: the longitude onto the latitude's times, each fix to metres.
void BM_TrackPlainPass(benchmark::State& state) {
    const Dataset& ds = bench_recording();
    const Channel& lat = ds.channels[0];
    const Channel& lon = ds.channels[1];
    for (auto _ : state) {
        const std::vector<double> lons = resample_linear(*lon.time, lon.values, *lat.time);
        std::vector<Vec3d> out;
        out.reserve(lons.size());
        const double lat0 = lat.values[0], lon0 = lons[0];
        const double s = std::sin(lat0 * kBenchDeg), w = 1 - 0.0066943799901413165 * s * s;
        const double m0 = 6335439.3272928195 / (w * std::sqrt(w)), n0 = 6378137.0 / std::sqrt(w) * std::cos(lat0 * kBenchDeg);
        for (std::size_t i = 0; i < lons.size(); ++i) {
            if (!std::isfinite(lons[i])) continue;
            out.push_back({n0 * (lons[i] - lon0) * kBenchDeg, m0 * (lat.values[i] - lat0) * kBenchDeg, 0});
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TrackPlainPass)->Unit(benchmark::kMillisecond);

struct GroundInputs {
    SplatScene scene;
    std::vector<Vec3d> track;
    std::array<double, 9> a{1, 0, 0, 0, 0, -1, 0, 1, 0};  // Y down to Z up
    std::array<double, 3> t{10, -20, 3};
    GroundInputs() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> xy(-800, 800), h(-2, 30);
        const std::size_t n = 2'500'000;
        scene.centres.reserve(n);
        scene.colours.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            scene.centres.push_back({xy(rng), -h(rng), xy(rng)});
            scene.colours.push_back(i % 10 == 0 ? 0x40808080u : 0xFF808080u);
        }
        for (int i = 0; i < 900; ++i) {
            const double a = i * 2 * 3.141592653589793 / 900;
            track.push_back({600 * std::cos(a), 400 * std::sin(a), 0});
        }
    }
};
const GroundInputs& ground_inputs() {
    static const GroundInputs g;
    return g;
}

void BM_GroundBuild(benchmark::State& state) {
    const GroundInputs& g = ground_inputs();
    for (auto _ : state) {
        GroundGrid grid = build_model_ground(g.track, {}, g.a, g.t, &g.scene, nullptr);
        benchmark::DoNotOptimize(grid.heights.data());
    }
}
BENCHMARK(BM_GroundBuild)->Unit(benchmark::kMillisecond);

// The plain pass: the same centres transformed and counted per cell.
void BM_GroundPlainPass(benchmark::State& state) {
    const GroundInputs& g = ground_inputs();
    const double x0 = -660, y0 = -460, cell = 2;
    const std::size_t nx = 660, ny = 460;
    for (auto _ : state) {
        std::vector<std::uint32_t> counts(nx * ny, 0);
        for (const auto& p : g.scene.centres) {
            const double x = g.a[0] * p[0] + g.a[3] * p[1] + g.a[6] * p[2] + g.t[0];
            const double y = g.a[1] * p[0] + g.a[4] * p[1] + g.a[7] * p[2] + g.t[1];
            const double z = g.a[2] * p[0] + g.a[5] * p[1] + g.a[8] * p[2] + g.t[2];
            benchmark::DoNotOptimize(z);
            if (!(x >= x0 && x < x0 + cell * double(nx) && y >= y0 && y < y0 + cell * double(ny))) continue;
            ++counts[std::size_t((x - x0) / cell) + nx * std::size_t((y - y0) / cell)];
        }
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(BM_GroundPlainPass)->Unit(benchmark::kMillisecond);

} // namespace
