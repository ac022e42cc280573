#pragma once
// Recordings and paths made of (east, north) metres around 45°N 5°E, so that
// the analyses' tests can describe tracks in plain geometry.
#include <cmath>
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

} // namespace vorn::test
