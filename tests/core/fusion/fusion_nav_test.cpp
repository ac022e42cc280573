// The navigation run on drives made with a known truth, its error-state
// model step by step, and the edges of its input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "core/fusion/fusion_nav.h"
#include "core/fusion/mono_filter.h"
#include "core/fusion/nav_filter.h"
#include "fusion_drive.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using namespace test;

FusionConfig navigation(const Dataset& ds) {
    FusionConfig cfg = FusionConfig::for_recording(ds);
    cfg.mode = FusionMode::Navigation;
    return cfg;
}

// Largest heading gap (degrees, the short way) between "fused_yaw" and the
// truth from `from` s on.
double worst_yaw_error(const FusionOutput& out, const Dataset& ds, const std::function<Truth(double)>& truth,
                       double from) {
    const auto& yaw = values(out, "fused_yaw");
    double worst = 0;
    for (std::size_t i = 0; i < ds.time.size(); ++i) {
        if (ds.time[i] < from) continue;
        const double d = wrap_pi((yaw[i] - truth(ds.time[i]).yaw * 180 / kPi) * kPi / 180) * 180 / kPi;
        worst = std::max(worst, std::isfinite(d) ? std::fabs(d) : 1e9);
    }
    return worst;
}

TEST(FusionNavigation, DrivesWithGyroBiasAndLeverArmAreTracked) {
    struct Case {
        const char* what;
        std::function<Truth(double)> truth;
        bool heading_seen;  // at a constant velocity the heading shows only through the lever arm
    };
    for (const Case& c : {Case{"straight", straight_east, false}, Case{"circle", circle, true}}) {
        SCOPED_TRACE(c.what);
        const Dataset ds = drive(c.truth, {.seconds = 30, .lever = {1.0, 0.5, -0.8}, .gyro_bias = {0.1, -0.1, 0.2}});
        FusionConfig cfg = navigation(ds);
        cfg.lever = {1.0, 0.5, -0.8};
        const FusionOutput out = run_fusion_navigation(ds, cfg);
        ASSERT_EQ(out.channels.size(), 9u);
        // Within the GNSS noise the filter is told of (3 m) once settled.
        EXPECT_LT(worst_position_error(out, ds, c.truth, 5, 0), 1.5);
        // The circle starts with its centripetal force taken for a tilt; turning shows the heading.
        if (c.heading_seen) {
            EXPECT_LT(worst_yaw_error(out, ds, c.truth, 15), 4.0);
        }
        const Truth end = c.truth(ds.time.back());
        // The GNSS speed is the antenna's, which turns about the IMU on the circle.
        EXPECT_NEAR(values(out, "fused_vn").back(), end.vn, 1.0);
        EXPECT_NEAR(values(out, "fused_ve").back(), end.ve, 1.0);
    }
}

TEST(FusionNavigation, WithoutSpeedOrCourseTheCarIsNotHeldStill) {
    const Dataset ds = drive(circle, {.seconds = 30, .speed_and_course = false});
    const FusionOutput out = run_fusion_navigation(ds, navigation(ds));
    ASSERT_EQ(out.channels.size(), 9u);
    // A zero velocity at every fix would keep the car tens of metres behind.
    EXPECT_LT(worst_position_error(out, ds, circle, 15, 0), 3.0);
}

TEST(FusionNavigation, StepTimes) {
    const std::vector<double> t = {0.0, 0.0, 0.5, 4.0, kNaN, 5.0};
    EXPECT_EQ(nav_step_dt(t, 0, 0), 0.0);  // the first fix does not move
    EXPECT_EQ(nav_step_dt(t, 1, 0), 1e-4);
    EXPECT_EQ(nav_step_dt(t, 2, 0), 0.5);
    EXPECT_EQ(nav_step_dt(t, 3, 0), 1.0);
    EXPECT_EQ(nav_step_dt(t, 4, 0), 1e-4);
    EXPECT_EQ(nav_step_dt(t, 2, 2), 0.0);
}

TEST(FusionNavigation, ZeroStepLeavesTheCovarianceAsItWas) {
    FusionConfig cfg;
    NavState s;
    s.lat = 0.8;
    const Mat21 P0 = nav_initial_covariance(cfg);
    Mat21 P = P0;
    nav_propagate(P, 0.0, s, Eigen::Vector3d(0.1, 0.2, 0.3), Eigen::Vector3d(1, 2, -9.8), cfg);
    EXPECT_EQ(P, P0);
    EXPECT_DOUBLE_EQ(P0(8, 8), 0.2741556778080377);  // (30°)² on the heading
}

// Samples at 10 Hz with a held fix; `lat`, `lon`, `height` per sample; still
// gyros. A run needs a second fix: the last sample's is moved a hair east.
Dataset still_car(std::vector<double> lat, std::vector<double> lon, std::vector<double> height) {
    Dataset ds;
    const std::size_t n = lat.size();
    for (std::size_t i = 0; i < n; ++i) ds.time.push_back(0.1 * double(i));
    if (n > 1) lon.back() += 1e-9;
    ds.channels.push_back(channel("acc_x", std::vector<double>(n, 0.0)));
    ds.channels.push_back(channel("acc_y", std::vector<double>(n, 0.0)));
    ds.channels.push_back(channel("acc_z", std::vector<double>(n, -9.806)));
    for (const char* g : {"gyr_x", "gyr_y", "gyr_z"}) ds.channels.push_back(channel(g, std::vector<double>(n, 0.0)));
    ds.channels.push_back(channel("gps_lat", std::move(lat)));
    ds.channels.push_back(channel("gps_lng", std::move(lon)));
    ds.channels.push_back(channel("gps_alt", std::move(height)));
    return ds;
}

// Metres north of the fix of the first sample.
double north_of_first(const FusionOutput& out, std::size_t k) {
    const auto& lat = values(out, "fused_lat");
    return (lat[k] - 45.0) * kPi / 180 * nav_radius_meridian(45.0 * kPi / 180);
}

TEST(FusionNavigation, HeldFixesUpdateOnlyWhenTheyChange) {
    // A lever arm 2 m forward of a car heading north: the first update
    // pulls the IMU back towards 2 m south of the fix, part of the way.
    std::vector<double> lat(30, 45.0), lon(30, 7.0), h(30, 200.0);
    for (std::size_t i = 20; i < 30; ++i) h[i] = 200.01;
    const Dataset ds = still_car(lat, lon, h);
    FusionConfig cfg = navigation(ds);
    cfg.lever = {2.0, 0.0, 0.0};
    const FusionOutput out = run_fusion_navigation(ds, cfg);
    ASSERT_EQ(out.channels.size(), 9u);
    const double first = north_of_first(out, 0);
    EXPECT_LT(first, -1.5);  // the first fix updates although dt is 0
    EXPECT_GT(first, -2.0);
    EXPECT_NEAR(north_of_first(out, 19), first, 0.01);  // the held fix is not used again
    EXPECT_LT(north_of_first(out, 20), first - 0.02);   // a new height is a new fix
}

TEST(FusionNavigation, NoFixBeforeTheFirstUsableOne) {
    struct Case {
        const char* what;
        std::vector<double> lat;
        std::optional<std::vector<double>> valid;
    };
    const std::vector<Case> cases = {
        {"latitude 0", {0, 0, 45, 45, 45}, std::nullopt},
        {"latitude NaN", {kNaN, kNaN, 45, 45, 45}, std::nullopt},
        {"not valid", {45, 45, 45, 45, 45}, std::vector<double>{0, 0, 1, 1, 1}},
        // Shorter than the axis: held from its last value, never read past its end.
        {"short validity", {45, 45, 45, 45, 45}, std::vector<double>{0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds = still_car(c.lat, std::vector<double>(5, 7.0), std::vector<double>(5, 200.0));
        if (c.valid) ds.channels.push_back(channel("gps_valid", *c.valid));
        const FusionOutput out = run_fusion_navigation(ds, navigation(ds));
        ASSERT_EQ(out.channels.size(), 9u);
        for (const Channel& ch : out.channels) {
            EXPECT_TRUE(std::isnan(ch.values[1])) << ch.name;
            // A car that never moves has no heading anything measured.
            EXPECT_EQ(std::isfinite(ch.values[2]), ch.name != "fused_yaw") << ch.name;
        }
    }
}

TEST(FusionNavigation, InitialHeadingFromTheCourseAboveTheGateOnly) {
    struct Case {
        double speed, course, yaw, vn, ve;
    };
    // Below the gate the course tells nothing: no heading is shown.
    for (const Case& c : {Case{0.5, 90, kNaN, 0, 0}, Case{1.0, 90, kNaN, 0, 0}, Case{10, 90, 90, 0, 10},
                          Case{10, -10, 350, 9.848, -1.736}}) {
        SCOPED_TRACE(c.speed);
        Dataset ds = still_car({45, 45}, {7, 7}, {200, 200});
        ds.channels.push_back(channel("gps_speed_kmh", {c.speed * 3.6, c.speed * 3.6}));
        ds.channels.push_back(channel("gps_course", {c.course, c.course}));
        FusionConfig cfg = navigation(ds);
        cfg.gnss_vel_std = 0;  // the initial state as it stands
        const FusionOutput out = run_fusion_navigation(ds, cfg);
        ASSERT_EQ(out.channels.size(), 9u);
        if (std::isnan(c.yaw))
            EXPECT_TRUE(std::isnan(values(out, "fused_yaw")[0]));
        else
            EXPECT_NEAR(values(out, "fused_yaw")[0], c.yaw, 1e-9);
        EXPECT_NEAR(values(out, "fused_vn")[0], c.vn, 1e-3);
        EXPECT_NEAR(values(out, "fused_ve")[0], c.ve, 1e-3);
    }
}

TEST(FusionNavigation, EulerAnglesAtAndAwayFromTheVertical) {
    struct Case {
        const char* what;
        Eigen::Matrix3d C;
        double roll, pitch, yaw;
    };
    Eigen::Matrix3d up, down, turned;
    up << 0, 0.6, 0.8, 0, 0.8, -0.6, -1, 0, 0;   // σ = −1
    down << 0, 0.6, -0.8, 0, 0.8, 0.6, 1, 0, 0;  // σ = +1
    const double a = -10 * kPi / 180;
    turned << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
    const Case cases[] = {
        {"pitch up", up, std::atan2(0.6, 0.8) * 180 / kPi, 90, 0},
        {"pitch down", down, -std::atan2(0.6, 0.8) * 180 / kPi, -90, 0},
        {"yaw -10", turned, 0, 0, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Eigen::Vector3d e = euler_degrees(c.C);
        EXPECT_NEAR(e[0], c.roll, 1e-9);
        EXPECT_NEAR(e[1], c.pitch, 1e-9);
        EXPECT_NEAR(e[2], c.yaw, 1e-9);
    }
}

TEST(FusionNavigation, ZeroScaleSigmaKeepsTheScaleStatesAtZero) {
    FusionConfig cfg;
    cfg.scale_std = 0;
    cfg.scale_tau = 0;
    cfg.lever = {1, 0.5, 0};
    NavState s;
    s.lat = 0.8;
    s.lon = 0.1;
    Mat21 P = nav_initial_covariance(cfg);
    Eigen::Vector3d prev = Eigen::Vector3d::Zero();
    for (int k = 0; k < 200; ++k) {
        const Eigen::Vector3d w(0.01, -0.02, 0.3), f(1.0, 2.0, -9.8);
        nav_mechanise(s, w, f, 0.01, prev);
        nav_propagate(P, 0.01, s, w, f, cfg);
        if (k % 10 == 0) {
            nav_gnss_position_update(P, s, Eigen::Vector3d(0.8 + 1e-6, 0.1, 3.0), cfg);
            nav_gnss_velocity_update(P, s, 5.0, 45.0, cfg);
        }
    }
    EXPECT_EQ(s.sg, Eigen::Vector3d::Zero());
    EXPECT_EQ(s.sa, Eigen::Vector3d::Zero());
    EXPECT_TRUE((P.block<6, 21>(15, 0).array() == 0.0).all());
    EXPECT_NE(s.bg, Eigen::Vector3d::Zero());  // the other states did move
}

TEST(FusionNavigation, VelocityUpdateOnlyWithAPositiveSigma) {
    for (double sigma : {0.0, -1.0, kNaN}) {
        FusionConfig cfg;
        cfg.gnss_vel_std = sigma;
        NavState s;
        s.v = Eigen::Vector3d(3, 4, 0);
        Mat21 P = nav_initial_covariance(cfg);
        const Mat21 P0 = P;
        nav_gnss_velocity_update(P, s, 10.0, 0.0, cfg);
        EXPECT_EQ(s.v, Eigen::Vector3d(3, 4, 0)) << sigma;
        EXPECT_EQ(P, P0) << sigma;
    }
}

TEST(FusionNavigation, LongitudeAcrossTheAntimeridianIsOneShortStep) {
    FusionConfig cfg;
    NavState s;
    s.lat = 0.3;
    s.lon = kPi - 1e-7;
    Mat21 P = nav_initial_covariance(cfg);
    nav_gnss_position_update(P, s, Eigen::Vector3d(0.3, -kPi + 1e-7, 0.0), cfg);
    // Both points are about 1.2 m apart: the state moves by less than that.
    EXPECT_LT(std::fabs(wrap_pi(s.lon - (kPi - 1e-7))), 2.5e-7);
    EXPECT_LE(std::fabs(s.lon), kPi);
}

TEST(FusionNavigation, BadInputGivesNothingWithItsReason) {
    Dataset none = still_car({45}, {7}, {200});
    Dataset no_gnss = still_car({45, 45, 45}, {7, 7, 7}, {200, 200, 200});
    std::erase_if(no_gnss.channels, [](const Channel& c) { return c.name.starts_with("gps_"); });
    Dataset never_valid = still_car({0, 0, 0}, {7, 7, 7}, {200, 200, 200});
    struct Case {
        const char* what;
        const Dataset* ds;
        const char* reason;
    };
    Dataset no_imu = still_car({45, 45, 45}, {7, 7, 7}, {200, 200, 200});
    std::erase_if(no_imu.channels, [](const Channel& c) { return !c.name.starts_with("gps_"); });
    for (const Case& c : {Case{"one sample", &none, "a single usable GNSS position: at least two are needed"},
                          Case{"no GNSS", &no_gnss, "inputs not connected: GPS lat, GPS lon; choose them in \u201c1 \u00b7 Inputs\u201d"},
                          Case{"no IMU", &no_imu, "inputs not connected: Acc forward, Acc right, Acc down, Gyro forward, "
                                                  "Gyro right, Gyro down; choose them in \u201c1 \u00b7 Inputs\u201d"},
                          Case{"no fix", &never_valid, "no usable GNSS fix"}}) {
        SCOPED_TRACE(c.what);
        const FusionOutput out = run_fusion_navigation(*c.ds, navigation(*c.ds));
        EXPECT_TRUE(out.channels.empty());
        ASSERT_TRUE(out.empty_reason);
        EXPECT_EQ(out.empty_reason->en, c.reason);
    }
}

TEST(FusionNavigation, NonFiniteImuSamplesDoNotSpread) {
    Dataset ds = drive(straight_east, {.seconds = 5});
    for (Channel& ch : ds.channels)
        if (ch.name.starts_with("acc_") || ch.name.starts_with("gyr_"))
            for (std::size_t i = 100; i < 110; ++i) ch.values[i] = i % 2 ? kNaN : INFINITY;
    const FusionOutput out = run_fusion_navigation(ds, navigation(ds));
    ASSERT_EQ(out.channels.size(), 9u);
    for (const Channel& ch : out.channels)
        for (double v : ch.values) ASSERT_TRUE(std::isfinite(v)) << ch.name;
}

// A drive whose log starts on the move, at 15 m/s and speeding up, with a
// receiver whose velocity carries 0.2 m/s of noise north and east (its
// speed and its course both): the heading starts from the course and stays
// within 3° of the truth from the second second on.
TEST(FusionNavigation, ADriveStartedOnTheMoveKeepsTheCourseAsHeading) {
    struct Case {
        const char* what;
        double accel, yaw0;  // m/s², degrees
        unsigned seed;
    };
    const Case cases[] = {
        {"speeding up to the north-east", 1.5, 30, 1},
        {"speeding up to the west", 2.0, 265, 2},
        {"speeding up to the south", 1.0, 170, 3},
        {"steady to the east", 0.0, 95, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto truth = phases(15, c.yaw0, {{12, c.accel, 0}});
        Dataset ds = drive(truth, {.seconds = 12, .seed = c.seed});
        std::mt19937 rng(c.seed + 100);
        std::normal_distribution<double> noise(0.0, 1.0);
        auto& speed = ds.channels[*ds.find_channel("gps_speed_kmh")].values;
        auto& course = ds.channels[*ds.find_channel("gps_course")].values;
        for (std::size_t i = 0; i < speed.size(); ++i) {
            if (i % 10 != 0) {
                speed[i] = speed[i - 1];
                course[i] = course[i - 1];
                continue;
            }
            const double v = speed[i] / 3.6, c = course[i] * kPi / 180;
            const double vn = v * std::cos(c) + 0.2 * noise(rng), ve = v * std::sin(c) + 0.2 * noise(rng);
            speed[i] = std::hypot(vn, ve) * 3.6;
            course[i] = std::fmod(std::atan2(ve, vn) * 180 / kPi + 360, 360.0);
        }
        const FusionOutput out = run_fusion_navigation(ds, navigation(ds));
        ASSERT_FALSE(out.channels.empty());
        EXPECT_LT(worst_yaw_error(out, ds, truth, 2.0), 3.0);
    }
}

} // namespace
} // namespace vorn
