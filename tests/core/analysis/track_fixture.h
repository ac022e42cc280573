#pragma once
// Recordings and paths made of (east, north) metres around 45°N 5°E, so that
// the analyses' tests can describe tracks in plain geometry.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "core/laps/track_path.h"
#include "support/channels.h"

namespace vorn::test {

constexpr double kLat0 = 45.0, kLng0 = 5.0;
constexpr double kMetresPerDegree = 111320.0;

using Points = std::vector<std::pair<double, double>>; // (east, north) m

// Fixes every `dt` seconds on the dataset axis, as channels `prefix`gps_lat/lng.
inline Dataset track_dataset(const Points& en, double dt, const std::string& prefix = "") {
    Dataset ds;
    std::vector<double> lat, lng;
    const double mx = kMetresPerDegree * std::cos(kLat0 * std::numbers::pi / 180);
    for (std::size_t i = 0; i < en.size(); ++i) {
        ds.time.push_back(static_cast<double>(i) * dt);
        lat.push_back(kLat0 + en[i].second / kMetresPerDegree);
        lng.push_back(kLng0 + en[i].first / mx);
    }
    ds.channels.push_back(make_channel(prefix + "gps_lat", std::move(lat)));
    ds.channels.push_back(make_channel(prefix + "gps_lng", std::move(lng)));
    return ds;
}

// A straight line east, one point every `step` m.
inline Points straight(std::size_t n, double step) {
    Points p;
    for (std::size_t i = 0; i < n; ++i) p.emplace_back(static_cast<double>(i) * step, 0.0);
    return p;
}

// A circle of `radius` around the origin, counter-clockwise (a left-hander)
// unless `left` is false; `n` points per turn, `turns` turns.
inline Points circle(double radius, std::size_t n, double turns, bool left = true) {
    Points p;
    const auto count = static_cast<std::size_t>(static_cast<double>(n) * turns);
    for (std::size_t i = 0; i < count; ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n) * (left ? 1 : -1);
        p.emplace_back(radius * std::sin(a), radius - radius * std::cos(a));
    }
    return p;
}

// A straight path east driven at `speed` m/s, a point every 1 m.
inline TrackPath straight_path(double length, double speed) {
    TrackPath path;
    for (double d = 0; d <= length; d += 1.0) {
        path.times.push_back(d / speed);
        path.dist.push_back(d);
        path.x.push_back(d);
        path.y.push_back(0);
    }
    return path;
}

// A repeatable noise in [−1, 1] for sample i of stream `seed`.
inline double jitter(std::size_t i, std::size_t seed = 1) {
    std::uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull ^ seed * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// A car that drives 240 m east at 20 m/s, stands for 60 s, then drives on:
// 25 fixes a second, the parked fixes wandering by up to 5 cm, the GPS
// altitude by up to 1 m everywhere. With `speed`, a speed channel reading
// 0.1–0.3 km/h at rest. The stop lasts from 12 s to 72 s.
inline Dataset parked_between_drives(bool speed) {
    Points en;
    std::vector<double> kmh, alt;
    const double dt = 0.04;
    for (std::size_t i = 0; i < 2100; ++i) {
        const double t = static_cast<double>(i) * dt;
        double east = 20 * t;
        bool parked = false;
        if (t >= 12 && t < 72) {
            east = 240 + 0.05 * jitter(i, 2);
            parked = true;
        } else if (t >= 72) {
            east = 240 + 20 * (t - 72);
        }
        en.emplace_back(east, parked ? 0.05 * jitter(i, 3) : 0.0);
        kmh.push_back(parked ? 0.2 + 0.1 * jitter(i, 4) : 72);
        alt.push_back(100 + jitter(i, 5));
    }
    Dataset ds = track_dataset(en, dt);
    ds.channels.push_back(make_channel("gps_alt", std::move(alt)));
    if (speed) ds.channels.push_back(make_channel("speed", std::move(kmh)));
    return ds;
}

} // namespace vorn::test
