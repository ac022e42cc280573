// The orientation run: gravity holding roll and pitch, the GNSS course
// holding yaw, and the gates that keep either out.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/fusion/fusion_orientation.h"
#include "core/fusion/fusion_run.h"
#include "core/fusion/mono_filter.h"
#include "fusion_drive.h"

namespace vorn {
namespace {

using namespace test;

// `n` samples at 100 Hz of the accelerometer reading (ax, ay, az) m/s²,
// still gyros, and the speed (m/s) and course (degrees) when given.
Dataset imu(std::size_t n, Eigen::Vector3d f, std::optional<double> speed = std::nullopt,
            std::optional<double> course = std::nullopt) {
    Dataset ds;
    for (std::size_t i = 0; i < n; ++i) ds.time.push_back(0.01 * double(i));
    ds.channels.push_back(channel("acc_x", std::vector<double>(n, f[0])));
    ds.channels.push_back(channel("acc_y", std::vector<double>(n, f[1])));
    ds.channels.push_back(channel("acc_z", std::vector<double>(n, f[2])));
    for (const char* g : {"gyr_x", "gyr_y", "gyr_z"}) ds.channels.push_back(channel(g, std::vector<double>(n, 0.0)));
    if (speed) ds.channels.push_back(channel("gps_speed_kmh", std::vector<double>(n, *speed * 3.6)));
    if (course) ds.channels.push_back(channel("gps_course", std::vector<double>(n, *course)));
    return ds;
}

FusionConfig orientation(const Dataset& ds) {
    FusionConfig cfg = FusionConfig::for_recording(ds);
    cfg.mode = FusionMode::Orientation;
    return cfg;
}

void set_sample(Dataset& ds, std::size_t i, Eigen::Vector3d f) {
    for (int k = 0; k < 3; ++k) ds.channels[std::size_t(k)].values[i] = f[k];
}

// A reading of magnitude m of a car rolled 20° to the right.
Eigen::Vector3d tilted(double m) {
    const double r = 20 * kPi / 180;
    return {0.0, -m * std::sin(r), -m * std::cos(r)};
}

// Standing still facing north for 2 s, then the clockwise circle.
Truth rest_then_circle(double t) { return t < 2 ? Truth{} : circle(t - 2); }

TEST(FusionOrientation, LevelAtRestStaysLevel) {
    const Dataset ds = imu(300, {0, 0, -9.81});
    const FusionOutput out = run_fusion(ds, orientation(ds));
    ASSERT_EQ(out.channels.size(), 3u);
    for (const Channel& ch : out.channels) {
        ASSERT_EQ(ch.values.size(), 300u);
        for (double v : ch.values) ASSERT_NEAR(v, 0.0, 1e-12) << ch.name;
    }
}

TEST(FusionOrientation, InitialisesOnTheFirstReadingAboveOneMetrePerSecondSquared) {
    Dataset ds = imu(3, tilted(9.81));
    set_sample(ds, 0, {0, 0, -1.0});  // exactly 1 m/s²: not a reading of gravity
    const FusionOutput out = run_fusion_orientation(ds, orientation(ds));
    ASSERT_EQ(out.channels.size(), 3u);
    EXPECT_NEAR(values(out, "fused_roll")[0], 20.0, 1e-9);
}

TEST(FusionOrientation, AccelerometerGate) {
    struct Case {
        double magnitude;
        bool used;
    };
    for (const Case& c : {Case{10.79, true}, Case{10.80, false}}) {
        SCOPED_TRACE(c.magnitude);
        Dataset ds = imu(2, {0, 0, -9.81});
        set_sample(ds, 1, tilted(c.magnitude));
        FusionConfig cfg = orientation(ds);
        ASSERT_EQ(cfg.accel_gate, 0.1);
        const FusionOutput out = run_fusion_orientation(ds, cfg);
        ASSERT_EQ(out.channels.size(), 3u);
        const double roll = values(out, "fused_roll")[1];
        if (c.used) {
            EXPECT_GT(roll, 1.0);
        } else {
            EXPECT_EQ(roll, 0.0);
        }
    }
}

TEST(FusionOrientation, HeadingFromTheCourseStrictlyAboveTheGate) {
    struct Case {
        const char* what;
        std::optional<double> speed, course;
        double yaw;  // after 3 s
    };
    const Case cases[] = {
        {"at the gate", 1.0, 90.0, 0.0},
        {"above the gate", 1.01, 90.0, 90.0},
        {"west of north", 5.0, -10.0, 350.0},
        // Without a course there is no heading to pull to (not north).
        {"no course", 5.0, std::nullopt, 0.0},
        {"no speed", std::nullopt, 90.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dataset ds = imu(300, {0, 0, -9.81}, c.speed, c.course);
        const FusionOutput out = run_fusion_orientation(ds, orientation(ds));
        ASSERT_EQ(out.channels.size(), 3u);
        const double yaw = values(out, "fused_yaw").back();
        EXPECT_NEAR(wrap_pi((yaw - c.yaw) * kPi / 180), 0.0, 0.02);
        EXPECT_GE(yaw, 0.0);
        EXPECT_LT(yaw, 360.0);
    }
}

TEST(FusionOrientation, WithoutCourseTheYawFollowsTheGyro) {
    Dataset ds = imu(201, {0, 0, -9.81}, 10.0);
    for (double& v : ds.channels[5].values) v = 10.0;  // 10 °/s turning right
    FusionConfig cfg = orientation(ds);
    cfg.comp_kinematic = false;  // the still accelerometer has no turn in it
    const FusionOutput out = run_fusion_orientation(ds, cfg);
    ASSERT_EQ(out.channels.size(), 3u);
    EXPECT_NEAR(values(out, "fused_yaw").back(), 20.0, 0.05);
}

TEST(FusionOrientation, CircleDriveHoldsRollPitchAndHeading) {
    const Dataset ds = drive(rest_then_circle, {.seconds = 30, .gyro_bias = {0.1, -0.1, 0.2}});
    const FusionOutput out = run_fusion_orientation(ds, orientation(ds));
    ASSERT_EQ(out.channels.size(), 3u);
    // The centripetal 8 m/s² would tilt a filter that took it for gravity.
    EXPECT_LT(worst_gap(values(out, "fused_roll"), ds, 0.0, 5, 0), 3.0);
    EXPECT_LT(worst_gap(values(out, "fused_pitch"), ds, 0.0, 5, 0), 3.0);
    const auto& yaw = values(out, "fused_yaw");
    double worst = 0;
    for (std::size_t i = 0; i < ds.time.size(); ++i)
        if (ds.time[i] > 5)
            worst = std::max(worst,
                             std::fabs(wrap_pi(yaw[i] * kPi / 180 - rest_then_circle(ds.time[i]).yaw)) * 180 / kPi);
    EXPECT_LT(worst, 5.0);
}

TEST(FusionOrientation, FewerThanTwoSamplesGiveNothing) {
    const Dataset ds = imu(1, {0, 0, -9.81});
    const FusionOutput out = run_fusion_orientation(ds, orientation(ds));
    EXPECT_TRUE(out.channels.empty());
    ASSERT_TRUE(out.empty_reason);
    EXPECT_EQ(out.empty_reason->en, "fewer than 2 samples");
}

} // namespace
} // namespace vorn
