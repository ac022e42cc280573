/*
 * Builds GPS tracks whose lengths and radii are known in metres, then checks the path and
 * curvature computed from them. track_from_metres turns east and north offsets into latitude and
 * longitude channels, with the point's index as its time in seconds. build_track_path turns such a
 * dataset and a time window into an optional path, which the curvature functions then take as
 * input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/dataset.h"
#include "core/laps/track_path.h"

namespace vorn {
namespace {

constexpr double kLat0 = 45.0, kLng0 = 5.0;
constexpr double kMetresPerDegree = 111320.0;

// Fixes at 1 Hz on the dataset axis, from (east, north) metres around (kLat0, kLng0).
Dataset track_from_metres(const std::vector<std::pair<double, double>>& en) {
    Dataset ds;
    Channel lat, lng;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    // A degree of longitude shrinks with the cosine of the latitude: at 45° it is about 78,715 m
    // instead of 111,320 m. Without this factor an eastward step of 10 m would come back as about
    // 7 m.
    const double mx = kMetresPerDegree * std::cos(kLat0 * std::numbers::pi / 180);
    for (std::size_t i = 0; i < en.size(); ++i) {
        ds.time.push_back(static_cast<double>(i));
        lat.values.push_back(kLat0 + en[i].second / kMetresPerDegree);
        lng.values.push_back(kLng0 + en[i].first / mx);
    }
    ds.channels = {lat, lng};
    return ds;
}

// n points span n - 1 steps, so straight(9, 10.0) is 80 m long.
std::vector<std::pair<double, double>> straight(int n, double step) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) p.emplace_back(i * step, 0.0);
    return p;
}

TEST(TrackPath, FixCountAndLengthLimits) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> points;
        bool has_path;
    };
    auto parked = straight(9, 10.0);
    // Three copies after the first point make 12 fixes at 0 to 11 s; the second distinct point is
    // then reached at 4 s.
    parked.insert(parked.begin() + 1, 3, parked.front()); // at rest: repeated fixes
    // Each limit fails alone: 8 fixes cover 70 m but are too few, while 11 fixes at 4.999 m are
    // enough but cover just 49.99 m.
    const std::vector<Case> cases = {
        {"8 fixes", straight(8, 10.0), false},
        {"9 fixes over 80 m", straight(9, 10.0), true},
        {"just under 50 m", straight(11, 4.999), false},
        {"50.1 m", straight(11, 5.01), true},
        {"repeats collapse, 9 points remain", parked, true},
    };
    for (const Case& c : cases) {
        const Dataset ds = track_from_metres(c.points);
        const auto path = build_track_path(ds, "gps_lat", "gps_lng", 0, 1e9);
        EXPECT_EQ(path.has_value(), c.has_path) << c.what;
    }
    // Repeated fixes keep only their first point and its time.
    const auto path = build_track_path(track_from_metres(parked), "gps_lat", "gps_lng", 0, 1e9);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->times.size(), 9u);
    EXPECT_EQ(path->times[1], 4);
    EXPECT_NEAR(path->dist.back(), 80, 1e-3);
    EXPECT_NEAR(path->x.back(), 80, 1e-3);
    // A window that holds too few fixes.
    EXPECT_FALSE(build_track_path(track_from_metres(straight(30, 10.0)), "gps_lat", "gps_lng", 5, 12));
    // A reversed window gives no path.
    EXPECT_FALSE(build_track_path(track_from_metres(straight(30, 10.0)), "gps_lat", "gps_lng", 20, 10));
}

std::vector<std::pair<double, double>> circle(double radius, bool counter_clockwise) {
    std::vector<std::pair<double, double>> p;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        // 200 points on a 100 m radius lie about 3.14 m apart, and the last stops one step short
        // of the first.
        const double a = 2 * std::numbers::pi * i / n * (counter_clockwise ? 1 : -1);
        p.emplace_back(radius * std::cos(a), radius * std::sin(a));
    }
    return p;
}

TEST(TrackPath, CurvatureOfCircleAndStraightLine) {
    const double r = 100;
    for (const bool ccw : {true, false}) {
        const auto path = build_track_path(track_from_metres(circle(r, ccw)), "gps_lat", "gps_lng", 0, 1e9);
        ASSERT_TRUE(path);
        const CurvatureProfile prof = curvature_profile(*path);
        ASSERT_EQ(prof.dist.size(), prof.curvature.size());
        EXPECT_EQ(prof.dist[1], 2);
        EXPECT_EQ(prof.curvature[0], 0);
        const double expected = (ccw ? 1 : -1) / r;
        // Six samples at each end are left out, since the profile starts at 0 rather than 1/r.
        // Writing i + 6 on the left avoids unsigned wrap-around for a short profile.
        for (std::size_t i = 6; i + 6 < prof.curvature.size(); ++i)
            ASSERT_NEAR(prof.curvature[i], expected, 0.02 / r) << i;
        const auto at_points = path_curvature_at_points(*path);
        ASSERT_EQ(at_points.size(), path->dist.size());
        EXPECT_NEAR(at_points[at_points.size() / 2], expected, 0.02 / r);
    }
    const auto line = build_track_path(track_from_metres(straight(50, 7.0)), "gps_lat", "gps_lng", 0, 1e9);
    ASSERT_TRUE(line);
    for (double k : curvature_profile(*line).curvature) ASSERT_NEAR(k, 0, 1e-9);
    // An empty path still yields one curvature sample, not an empty profile.
    EXPECT_TRUE(curvature_profile(TrackPath{}).curvature.size() == 1u);
}

TEST(TrackPath, WholeRecordingTimes) {
    const auto times = whole_track_path(track_from_metres(straight(20, 10.0)));
    ASSERT_TRUE(times);
    EXPECT_EQ(times->size(), 20u);
    EXPECT_FALSE(whole_track_path(Dataset{}));
}

} // namespace
} // namespace vorn
