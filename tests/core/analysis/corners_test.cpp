#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <vector>

#include "core/analysis/corners.h"
#include "core/gps_pairs.h"
#include "core/import/vbo_import.h"
#include "support/testdata.h"
#include "track_fixture.h"
#include "base/numbers.h"

namespace vorn {
namespace {

constexpr double kDeg = 57.29577951308232;

// A profile of n zeros with stretches of constant curvature.
struct Stretch {
    std::size_t first, count;
    double k;
};
std::vector<double> profile_k(std::size_t n, std::initializer_list<Stretch> stretches) {
    std::vector<double> k(n, 0.0);
    for (const Stretch& s : stretches)
        for (std::size_t i = s.first; i < s.first + s.count; ++i) k[i] = s.k;
    return k;
}

CurvatureProfile profile_of(std::vector<double> k) {
    CurvatureProfile p;
    for (std::size_t i = 0; i < k.size(); ++i) p.dist.push_back(2.0 * static_cast<double>(i));
    p.curvature = std::move(k);
    return p;
}

TEST(CornerRuns, ThresholdsAndMerging) {
    struct Case {
        const char* what;
        CornerConfig config;
        std::vector<double> k;
        std::vector<CornerRun> want;
    };
    const CornerConfig r2{2, 0, 10};    // behaves as 5 m: enter 0.2, runs from 0.08
    const CornerConfig r100{100, 0, 10}; // enter 0.01, runs from 0.004; gap 5 samples
    const std::vector<Case> cases = {
        {"r_enter 2 m reaches 0.2", r2, profile_k(40, {{10, 3, 0.0801}, {13, 1, 0.2}, {14, 2, 0.0799}}), {{10, 14}}},
        {"r_enter 2 m: 0.19 is not a corner", r2, profile_k(40, {{10, 5, 0.19}}), {}},
        {"reaches k_exit only", r100, profile_k(40, {{10, 5, 0.0099}}), {}},
        {"gap of exactly 5 samples merges", r100, profile_k(40, {{5, 4, 0.02}, {14, 4, 0.02}}), {{5, 18}}},
        {"gap of 6 does not", r100, profile_k(40, {{5, 4, 0.02}, {15, 4, 0.02}}), {{5, 9}, {15, 19}}},
        {"S-bend never merges", r100, profile_k(40, {{5, 4, 0.02}, {9, 4, -0.02}}), {{5, 9}, {9, 13}}},
        {"right-handers merge too", r100, profile_k(40, {{5, 4, -0.02}, {12, 4, -0.03}}), {{5, 16}}},
        {"merged run takes a third", r100, profile_k(60, {{5, 2, 0.02}, {10, 2, 0.02}, {15, 2, 0.02}}), {{5, 17}}},
        {"too short a profile", r100, profile_k(4, {{0, 4, 0.02}}), {}},
        {"NaN settings fall back", CornerConfig{kNaN, 0, kNaN}, profile_k(40, {{5, 3, 0.3}, {10, 3, 0.3}}), {{5, 8}, {10, 13}}},
    };
    for (const Case& c : cases) EXPECT_EQ(corner_runs(c.k, c.config), c.want) << c.what;
}

TEST(DetectCorners, AngleNumberingAndApex) {
    // 10 samples of k give 2 × 10 × k radians.
    const double k29 = 29.0 / kDeg / 20, k40 = 40.0 / kDeg / 20;
    const CurvatureProfile prof = profile_of(profile_k(200, {{20, 10, k29}, {60, 3, k40 / 2}, {63, 4, k40 * 2}, {67, 3, 0}, {100, 10, -k40}}));
    const TrackPath path = test::straight_path(400, 10);
    const CornerConfig cfg{100, 30, 2}; // gap 1 sample keeps the 0 samples inside the second run
    const std::vector<Corner> corners = detect_corners_on_profile(path, prof, nullptr, cfg);
    ASSERT_EQ(corners.size(), 2u); // the 29° corner is dropped
    EXPECT_EQ(corners[0].number, 1u);
    EXPECT_TRUE(corners[0].left);
    EXPECT_DOUBLE_EQ(corners[0].entry_s, 120);
    EXPECT_DOUBLE_EQ(corners[0].exit_s, 132);
    EXPECT_DOUBLE_EQ(corners[0].apex_s, 126); // first of the highest curvature
    EXPECT_NEAR(corners[0].radius_m, 1 / (k40 * 2), 1e-9);
    EXPECT_NEAR(corners[0].angle_deg, 2 * (3 * k40 / 2 + 4 * k40 * 2) * kDeg, 1e-9);
    EXPECT_EQ(corners[1].number, 2u);
    EXPECT_FALSE(corners[1].left);
    EXPECT_NEAR(corners[1].angle_deg, 40, 1e-9);

    // With a speed series the apex moves to the slowest point: 36 km/h at
    // t = 12.8 s (d = 128 m). Equal speeds keep the first point.
    SpeedSeries speed{{0, 12.8, 40}, {100, 36, 100}};
    auto slow = detect_corners_on_profile(path, prof, &speed, cfg);
    ASSERT_EQ(slow.size(), 2u);
    EXPECT_DOUBLE_EQ(slow[0].apex_s, 128);
    EXPECT_NEAR(slow[0].radius_m, corners[0].radius_m, 1e-12); // still the tightest radius
    SpeedSeries flat{{0, 40}, {80, 80}};
    slow = detect_corners_on_profile(path, prof, &flat, cfg);
    EXPECT_DOUBLE_EQ(slow[0].apex_s, slow[0].entry_s);
    SpeedSeries unknown{{0, 40}, {kNaN, kNaN}};
    slow = detect_corners_on_profile(path, prof, &unknown, cfg);
    EXPECT_DOUBLE_EQ(slow[0].apex_s, 126);
}

TEST(DetectCorners, FourLeftHandersOfARoundedSquare) {
    // 200 m straights joined by quarter circles of 30 m, at 1 fix per 2 m.
    test::Points pts;
    double x = 0, y = 0, heading = 0;
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < 100; ++i) {
            x += 2 * std::cos(heading);
            y += 2 * std::sin(heading);
            pts.emplace_back(x, y);
        }
        const int arc = static_cast<int>(std::round(30 * std::numbers::pi / 2 / 2));
        for (int i = 0; i < arc; ++i) {
            heading += (std::numbers::pi / 2) / arc;
            x += 2 * std::cos(heading);
            y += 2 * std::sin(heading);
            pts.emplace_back(x, y);
        }
    }
    for (int i = 0; i < 20; ++i) pts.emplace_back(x += 2, y); // run past the last corner's end
    const Dataset ds = test::track_dataset(pts, 0.1);          // 20 m/s
    const auto path = build_track_path(ds, "gps_lat", "gps_lng", 0, 1e9);
    ASSERT_TRUE(path);
    const auto corners = detect_corners(*path, nullptr, CornerConfig{});
    ASSERT_EQ(corners.size(), 4u);
    for (const Corner& c : corners) {
        EXPECT_TRUE(c.left);
        EXPECT_NEAR(c.angle_deg, 90, 6);
        EXPECT_NEAR(c.radius_m, 30, 5);
    }
    // A right-hand lap is the mirror image.
    for (auto& p : pts) p.second = -p.second;
    const auto mirrored = build_track_path(test::track_dataset(pts, 0.1), "gps_lat", "gps_lng", 0, 1e9);
    const auto right = detect_corners(*mirrored, nullptr, CornerConfig{});
    ASSERT_EQ(right.size(), 4u);
    EXPECT_FALSE(right[0].left);
}

TEST(CornerMetrics, SpeedsBrakingAndLateralG) {
    // Straight path at 10 m/s, so time = d / 10. 150 km/h up to d = 300 m,
    // down to 80 km/h at the apex (400 m), flat after.
    const TrackPath path = test::straight_path(800, 10);
    const SpeedSeries speed{{0, 30, 40, 80}, {150, 150, 80, 80}};
    Corner c;
    c.entry_s = 350;
    c.apex_s = 400;
    c.exit_s = 450;
    c.radius_m = 50;
    CornerMetrics m = corner_metrics(path, &speed, c);
    EXPECT_DOUBLE_EQ(m.t_entry, 35);
    EXPECT_DOUBLE_EQ(m.t_exit, 45);
    EXPECT_DOUBLE_EQ(m.duration_s, 10);
    EXPECT_DOUBLE_EQ(m.v_entry, 115);
    EXPECT_DOUBLE_EQ(m.v_min, 80);
    EXPECT_DOUBLE_EQ(m.v_exit, 80);
    // Threshold 150 − 1.4 km/h is last met at 302 m (0.7 km/h per metre).
    ASSERT_TRUE(m.brake_before_entry_m && m.brake_to_apex_m);
    EXPECT_NEAR(*m.brake_before_entry_m, 48, 1e-9);
    EXPECT_NEAR(*m.brake_to_apex_m, 98, 1e-9);
    EXPECT_NEAR(m.lat_g, (80 / 3.6) * (80 / 3.6) / 50 / 9.80665, 1e-12);

    struct Case {
        const char* what;
        double radius;
    };
    for (const Case& k : {Case{"radius 1 m", 1.0}, Case{"radius 0.5 m", 0.5},
                          Case{"straight", std::numeric_limits<double>::infinity()}}) {
        c.radius_m = k.radius;
        EXPECT_EQ(corner_metrics(path, &speed, c).lat_g, 0) << k.what;
    }

    // A drop of under 3 km/h is no braking.
    const SpeedSeries gentle{{0, 30, 40}, {100, 100, 97.5}};
    m = corner_metrics(path, &gentle, c);
    EXPECT_FALSE(m.brake_before_entry_m);
    EXPECT_FALSE(m.brake_to_apex_m);

    // Without speed: times only.
    m = corner_metrics(path, nullptr, c);
    EXPECT_EQ(m.v_min, 0);
    EXPECT_EQ(m.lat_g, 0);
    EXPECT_FALSE(m.brake_to_apex_m);
    EXPECT_DOUBLE_EQ(m.duration_s, 10);

    // Radius 50 m at 72 km/h (20 m/s): 0.816 g.
    c.radius_m = 50;
    const SpeedSeries steady{{0, 80}, {72, 72}};
    EXPECT_NEAR(corner_metrics(path, &steady, c).lat_g, 0.8157, 1e-4);
}

// A fast 200 m left-hander taken at 180 km/h (1.27 g), one fix in it 40 cm
// aside: the corner's lateral g is the car's, not the kink's.
TEST(CornerMetrics, LateralGOfAFastCornerIgnoresAKinkedFix) {
    const double radius = 200, step = 2.0; // 50 m/s, a fix every 40 ms
    test::Points p = test::straight(200, step);
    const double x0 = p.back().first;
    for (double a = step / radius; a < std::numbers::pi / 2; a += step / radius)
        p.emplace_back(x0 + radius * std::sin(a), radius - radius * std::cos(a));
    const auto [xe, ye] = p.back();
    for (double d = step; d < 400; d += step) p.emplace_back(xe, ye + d);
    for (const double aside : {0.0, 0.4}) {
        test::Points kinked = p;
        kinked[200 + 80].second += aside; // near the apex
        const Dataset ds = test::track_dataset(kinked, 0.04);
        const auto path = build_track_path(ds, "gps_lat", "gps_lng", 0, ds.time.back());
        ASSERT_TRUE(path);
        const SpeedSeries speed{{0, ds.time.back()}, {180, 180}};
        CornerConfig config;
        config.r_enter = 300;
        const std::vector<Corner> corners = detect_corners(*path, &speed, config);
        ASSERT_EQ(corners.size(), 1u) << aside;
        EXPECT_NEAR(corner_metrics(*path, &speed, corners[0]).lat_g, 50.0 * 50.0 / radius / 9.80665, 0.15) << aside;
    }
}

// Every corner of a real 25 Hz VBOX log, lap after lap: the logger's own
// combined acceleration never passes 3.4 g.
TEST(CornerMetrics, RoadAmericaCornersStayWithinWhatTheCarCanPull) {
    const auto file = test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(file);
    const auto ds = read_vbo_recording(file.string());
    ASSERT_TRUE(ds) << ds.error().en;
    const auto path = build_track_path(*ds, "gps_lat", "gps_lng", ds->time.front(), ds->time.back());
    ASSERT_TRUE(path);
    const auto speed = speed_kmh_series(*ds);
    ASSERT_TRUE(speed);
    const std::vector<Corner> corners = detect_corners(*path, &*speed, CornerConfig{});
    ASSERT_GT(corners.size(), 10u);
    double most = 0;
    for (const Corner& c : corners) {
        const double g = corner_metrics(*path, &*speed, c).lat_g;
        EXPECT_LE(g, 3.5) << "corner " << c.number << " at " << c.apex_s << " m";
        most = std::max(most, g);
    }
    EXPECT_GT(most, 1.5) << "fast corners keep their g";
    std::cout << "RoadAmerica_Run04: " << corners.size() << " corners, lateral g up to " << most << "\n";
}

TEST(CornerMarkers, FirstSelectionsCornersOnEverySelection) {
    // Two laps around a 60 m circle, with a straight lead-in: one long left-hander.
    test::Points pts = test::straight(50, 2.0);
    for (const auto& p : test::circle(60, 188, 2.0)) pts.emplace_back(p.first + 98, p.second);
    const Dataset ds = test::track_dataset(pts, 0.1);
    const Dataset empty;
    const double lap_end = ds.time.back();
    const std::vector<CompareSelection> sel = {
        {"A · 1", &ds, 0, lap_end},
        {"B · 2", &ds, 5, lap_end},
        {"C", &empty, 0, 10},
    };
    const auto markers = update_corner_markers(sel, "gps_lat", "gps_lng", CornerConfig{});
    ASSERT_FALSE(markers.empty());
    const CornerMarker& m = markers.front();
    EXPECT_TRUE(m.corner.left);
    ASSERT_GE(m.outline.size(), 3u);
    EXPECT_TRUE(std::isfinite(m.apex_lat) && std::isfinite(m.apex_lng));
    ASSERT_EQ(m.per_selection.size(), 3u);
    EXPECT_EQ(m.per_selection[1].label, "B · 2");
    EXPECT_EQ(m.per_selection[0].v_min, 0); // no speed channel
    EXPECT_GT(m.per_selection[0].duration_s, 0);
    EXPECT_TRUE(std::isnan(m.per_selection[2].v_min));
    EXPECT_TRUE(std::isnan(m.per_selection[2].duration_s));

    EXPECT_TRUE(update_corner_markers({}, "gps_lat", "gps_lng", CornerConfig{}).empty());
    const std::vector<CompareSelection> none = {{"C", &empty, 0, 10}};
    EXPECT_TRUE(update_corner_markers(none, "gps_lat", "gps_lng", CornerConfig{}).empty());
}

} // namespace
} // namespace vorn
