#pragma once
// A small oval driven anticlockwise around 45°N: two 300 m straights (east
// along y = 0, west along y = 100) joined by two 50 m-radius semicircles, GPS
// and speed at 10 Hz. Each lap has its own pace: the reference takes the
// straights at 30 m/s and the bends at 15 m/s, and a lap of pace p takes p
// times as long over every stretch.
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "core/analysis/track_fixture.h"
#include "core/interp.h"
#include "core/lap_config.h"

namespace vorn::test {

constexpr double kStraightM = 300.0, kBendR = 50.0;
constexpr double kBendM = std::numbers::pi * kBendR;
constexpr double kOvalM = 2 * kStraightM + 2 * kBendM;
constexpr double kGpsDt = 0.1;

// (east, north) m at `s` m along the lap from (0, 0).
inline std::pair<double, double> oval_point(double s) {
    s = std::fmod(s, kOvalM);
    if (s < kStraightM) return {s, 0.0};
    s -= kStraightM;
    if (s < kBendM) {
        const double a = s / kBendR;  // from straight below the centre (300, 50)
        return {kStraightM + kBendR * std::sin(a), kBendR - kBendR * std::cos(a)};
    }
    s -= kBendM;
    if (s < kStraightM) return {kStraightM - s, 2 * kBendR};
    s -= kStraightM;
    const double a = s / kBendR;  // from straight above the centre (0, 50)
    return {-kBendR * std::sin(a), kBendR + kBendR * std::cos(a)};
}

// Distance and time at the stretch ends of one reference lap.
inline const std::pair<std::vector<double>, std::vector<double>>& oval_pace_table() {
    static const auto table = [] {
        std::vector<double> s{0}, t{0};
        for (double v : {30.0, 15.0, 30.0, 15.0}) {
            const double len = v == 30.0 ? kStraightM : kBendM;
            s.push_back(s.back() + len);
            t.push_back(t.back() + len / v);
        }
        return std::pair{std::move(s), std::move(t)};
    }();
    return table;
}

// Elapsed time of the reference lap at `s` m.
inline double oval_ref_time(double s) { return interp_sorted(oval_pace_table().first, oval_pace_table().second, s); }
inline double oval_lap_s(double pace) { return pace * oval_ref_time(kOvalM); }

// Laps of the given paces one after the other, from t = 0 at s = 0, sampled
// every kGpsDt s up to `stop` of the last lap's length (1: the whole lap);
// with "speed" in km/h unless `speed` is false.
inline Dataset oval_session(const std::vector<double>& paces, bool speed = true, double stop = 1.0) {
    const auto& [st, tt] = oval_pace_table();
    std::vector<double> starts{0.0};  // of each lap, then the end of the drive
    for (std::size_t k = 0; k < paces.size(); ++k)
        starts.push_back(starts.back() + oval_lap_s(paces[k]) * (k + 1 == paces.size() ? stop : 1.0));
    Points en;
    std::vector<double> kmh;
    std::size_t k = 0;
    for (std::size_t i = 0; static_cast<double>(i) * kGpsDt < starts.back() - 1e-9; ++i) {
        const double t = static_cast<double>(i) * kGpsDt;
        while (k + 1 < paces.size() && t >= starts[k + 1]) ++k;
        const double s = interp_sorted(tt, st, (t - starts[k]) / paces[k]);
        en.push_back(oval_point(s));
        const bool straight = s < kStraightM || (s >= kStraightM + kBendM && s < 2 * kStraightM + kBendM);
        kmh.push_back((straight ? 30.0 : 15.0) / paces[k] * 3.6);
    }
    Dataset ds = track_dataset(en, kGpsDt);
    if (speed) ds.channels.push_back(make_channel("speed", std::move(kmh)));
    return ds;
}

// The laps of oval_session (the last one up to where the drive stops).
inline std::vector<Lap> oval_laps(const std::vector<double>& paces) {
    std::vector<Lap> laps;
    double t0 = 0.0;
    for (std::size_t k = 0; k < paces.size(); ++k) {
        laps.push_back({k + 1, t0, t0 + oval_lap_s(paces[k]), false});
        t0 = laps.back().end;
    }
    return laps;
}

// A line across the track at (east, north) from `a` to `b`, in degrees.
inline GateConfig oval_line(std::pair<double, double> a, std::pair<double, double> b) {
    const double mx = kMetresPerDegree * std::cos(kLat0 * std::numbers::pi / 180);
    const auto deg = [&](std::pair<double, double> p) {
        return std::pair{kLat0 + p.second / kMetresPerDegree, kLng0 + p.first / mx};
    };
    return GateConfig{deg(a), deg(b)};
}

// Split lines across the first straight at 100 m and the second at 150 m
// from its start (607 m into the lap), listed out of order.
inline std::vector<GateConfig> oval_split_lines() {
    return {oval_line({150, 90}, {150, 110}), oval_line({100, -10}, {100, 10})};
}

} // namespace vorn::test
