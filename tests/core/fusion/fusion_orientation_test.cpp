// The orientation run: gravity holding roll and pitch, the GNSS course
// holding yaw, and the gates that keep either out.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <Eigen/Cholesky>
#include <Eigen/LU>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "core/fusion/fusion_nav.h"
#include "core/fusion/fusion_orientation.h"
#include "core/fusion/fusion_run.h"
#include "core/fusion/mono_filter.h"
#include "core/fusion/orientation_filter.h"
#include "core/import/importer.h"
#include "fusion_drive.h"
#include "support/testdata.h"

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

FusionConfig orientation(const Dataset& ds) { return mode_config(ds, FusionMode::Orientation); }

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
        double yaw;  // after 3 s; NaN: none shown
    };
    const Case cases[] = {
        // A course never taken leaves the heading unknown: none is shown.
        {"at the gate", 1.0, 90.0, kNaN},
        {"above the gate", 1.01, 90.0, 90.0},
        {"west of north", 5.0, -10.0, 350.0},
        // Without a course there is no heading to pull to (not north): the
        // gyros' turn from the start is all there is.
        {"no course", 5.0, std::nullopt, 0.0},
        {"no speed", std::nullopt, 90.0, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dataset ds = imu(300, {0, 0, -9.81}, c.speed, c.course);
        const FusionOutput out = run_fusion_orientation(ds, orientation(ds));
        ASSERT_EQ(out.channels.size(), 3u);
        const double yaw = values(out, "fused_yaw").back();
        if (std::isnan(c.yaw)) {
            EXPECT_TRUE(std::isnan(yaw)) << yaw;
            continue;
        }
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

// Largest |angle − truth| in degrees, the short way round, over the samples
// from `from` s on; a sample that is not a number counts as 1e9.
double worst_vs(const std::vector<double>& v, const Dataset& ds, const std::function<double(double)>& truth,
                double from = 0) {
    double worst = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (ds.time[i] < from) continue;
        const double d = wrap_pi((v[i] - truth(ds.time[i])) * kPi / 180) * 180 / kPi;
        worst = std::max(worst, std::isfinite(d) ? std::fabs(d) : 1e9);
    }
    return worst;
}

// The stops and starts a car makes, in a table: each drive has its truth,
// and roll and pitch (the car is level) must stay within their bound from
// the first sample to the last, the yaw within 5° of the truth wherever the
// course has told it (from `yaw_from` s on). Before, a large heading
// variance (a car standing at its first sample, or standing long) turned the
// covariance indefinite: roll and pitch went tens of degrees off, then
// every angle froze; and a 10 Hz speed differenced on 100 Hz rows read as
// spikes of acceleration that tilted the car.
TEST(FusionOrientation, StopsStartsAndBrakingOfALevelCar) {
    // Rolling to a stop at the first fix (1.2 m/s, course 90), then standing.
    auto rolling_first_fix = [](Dataset& ds) {
        auto& speed = ds.channels[9].values;
        for (std::size_t i = 0; i < 10; ++i) speed[i] = 1.2 * 3.6;
    };
    struct Case {
        const char* what;
        std::function<Truth(double)> truth;
        double seconds;
        DriveOptions options;
        std::function<void(Dataset&)> edit;
        double level_bound;  // degrees, roll and pitch
        double yaw_from;     // s; negative: the yaw is not known to the run
    };
    const Case cases[] = {
        {"parked from the first sample", phases(0, 90, {{60}}), 60, {.accel_sigma = 0.3, .gyro_sigma = 0}, {}, 3, -1},
        {"parked ten minutes", phases(0, 90, {{600}}), 600, {.accel_sigma = 0.3}, {}, 3, -1},
        {"standing 90 s after a rolling first fix, then a right turn of 90° at 9 °/s",
         phases(0, 90, {{90}, {4, 2.5}, {6}, {10, 0, 9}, {10}}), 120, {.accel_sigma = 0.3}, rolling_first_fix, 4, 0},
        {"a stop of five minutes between two drives",
         phases(10, 0, {{10}, {4, -2.5}, {300}, {4, 2.5}, {10, 0, -9}, {10}}), 338, {.accel_sigma = 0.3}, {}, 4, 0},
        {"a level road with 10 Hz speed: +3 m/s² for 5 s, then -5 m/s² for 4 s",
         phases(10, 0, {{3}, {5, 3}, {4, -5}, {3}}), 15, {}, {}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveOptions o = c.options;
        o.seconds = c.seconds;
        Dataset ds = drive(c.truth, o);
        if (c.edit) c.edit(ds);
        const FusionOutput out = run_fusion(ds, orientation(ds));
        ASSERT_EQ(out.channels.size(), 3u) << (out.empty_reason ? out.empty_reason->en : "");
        EXPECT_FALSE(out.note) << out.note->en;
        EXPECT_LE(worst_vs(values(out, "fused_roll"), ds, [](double) { return 0.0; }), c.level_bound);
        EXPECT_LE(worst_vs(values(out, "fused_pitch"), ds, [](double) { return 0.0; }), c.level_bound);
        if (c.yaw_from >= 0) {
            EXPECT_LE(worst_vs(values(out, "fused_yaw"), ds, [&](double t) { return c.truth(t).yaw * 180 / kPi; },
                               c.yaw_from),
                      5.0);
        }
    }
}

// Without a gyro the course, when the car moves, is the only heading there
// is: nothing to check it against, it is taken. A 1 Hz course through a
// turn of 90° at 20 °/s.
TEST(FusionOrientation, WithoutAGyroTheCourseTurnsTheYaw) {
    const auto truth = phases(10, 0, {{10}, {4.5, 0, 20}, {10}});
    const Dataset ds = drive(truth, {.seconds = 24.5, .fix_every = 100, .gyro = false});
    FusionConfig cfg = orientation(ds);
    ASSERT_FALSE(cfg.wz.channel);
    const FusionOutput out = run_fusion(ds, cfg);
    ASSERT_EQ(out.channels.size(), 3u) << (out.empty_reason ? out.empty_reason->en : "");
    EXPECT_NEAR(values(out, "fused_yaw").back(), 90.0, 5.0);
    // Without a gyro nothing turns between the courses: the yaw follows the
    // latest course, a second (20°) behind the car and a little more.
    EXPECT_LE(worst_vs(values(out, "fused_yaw"), ds, [&](double t) { return truth(t).yaw * 180 / kPi; }, 0), 25.0);
}

// A VBOX-like log of a car at rest, accelerations in g and rates in °/s,
// set up by hand (the program proposes no inputs for these names): the
// attitude is gravity's, with the six axes and with the accelerometers alone.
TEST(FusionOrientation, ImuLogAtRestInGAndDegreesPerSecond) {
    const double roll = -1.8 * kPi / 180, pitch = 1.65 * kPi / 180;
    // A body at (roll, pitch) reads −g·(third row of C) : (sin θ, −sin φ cos θ, −cos φ cos θ) g.
    const Eigen::Vector3d f(std::sin(pitch), -std::sin(roll) * std::cos(pitch), -std::cos(roll) * std::cos(pitch));
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t n = 6000;
    Dataset ds;
    const char* names[] = {"x_accel", "y_accel", "z_accel", "roll_rate", "pitch_rate", "yaw_rate", "heading", "velocity"};
    for (const char* name : names) ds.channels.push_back(channel(name, std::vector<double>(n)));
    for (std::size_t i = 0; i < n; ++i) {
        ds.time.push_back(0.01 * double(i));
        for (int k = 0; k < 3; ++k) ds.channels[std::size_t(k)].values[i] = f[k] + 0.01 * noise(rng);
        for (int k = 3; k < 6; ++k) ds.channels[std::size_t(k)].values[i] = 0.1 * noise(rng);
        ds.channels[6].values[i] = 212.0;
        ds.channels[7].values[i] = 0.0;
    }
    for (bool gyro : {true, false}) {
        SCOPED_TRACE(gyro ? "six axes" : "accelerometers only");
        FusionConfig cfg = orientation(ds);
        cfg.ax = {"x_accel", 9.80665};
        cfg.ay = {"y_accel", 9.80665};
        cfg.az = {"z_accel", 9.80665};
        if (gyro) {
            cfg.wx = {"roll_rate", kPi / 180};
            cfg.wy = {"pitch_rate", kPi / 180};
            cfg.wz = {"yaw_rate", kPi / 180};
        }
        cfg.gps_course = {"heading", 1.0};
        cfg.gps_speed = {"velocity", 1 / 3.6};
        const FusionOutput out = run_fusion(ds, cfg);
        ASSERT_EQ(out.channels.size(), 3u) << (out.empty_reason ? out.empty_reason->en : "");
        EXPECT_LE(worst_vs(values(out, "fused_roll"), ds, [](double) { return -1.8; }), 1.0);
        EXPECT_LE(worst_vs(values(out, "fused_pitch"), ds, [](double) { return 1.65; }), 1.0);
    }
}

// The filter itself over ten minutes of a car parked from its first sample
// (a heading variance of π² next to a gyro bias variance of 2.5·10⁻⁷), then
// driving with courses: after every step its covariance is exactly
// symmetric and positive definite, and its attitude is gravity's.
TEST(FusionOrientation, CovarianceStaysSymmetricAndPositiveOverALongRun) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    OrientationFilter f;
    f.P = Mat6::Identity() * 0.1;
    f.P(2, 2) = kPi * kPi;
    f.P.bottomRightCorner<3, 3>() = Eigen::Matrix3d::Identity() * 2.5e-7;
    const Eigen::Matrix3d R = Eigen::Matrix3d::Identity() * 0.04;
    const Eigen::Vector3d q_b = Eigen::Vector3d::Constant(2 * 2.5e-7 / 3600);
    std::size_t bad = 0;
    for (int i = 0; i < 70000; ++i) {
        const Eigen::Vector3d w(0.001 * noise(rng), 0.001 * noise(rng), 0.001 * noise(rng));
        orientation_predict(f, w - f.b, 0.01, 4e-4, q_b);
        orientation_gravity_update(f, Eigen::Vector3d(0.3 * noise(rng), 0.3 * noise(rng), -9.81 + 0.3 * noise(rng)), R);
        if (i >= 60000) orientation_heading_update(f, 0.5 + 0.02 * noise(rng));
        const bool symmetric = f.P == f.P.transpose();
        const bool positive = Eigen::LLT<Mat6>(f.P).info() == Eigen::Success;
        if (!symmetric || !positive || !orientation_sound(f)) ++bad;
    }
    EXPECT_EQ(bad, 0u);
    const Eigen::Vector3d e = euler_degrees(rotation_of(f.q));
    EXPECT_LT(std::fabs(e[0]), 1.0);
    EXPECT_LT(std::fabs(e[1]), 1.0);
    EXPECT_NEAR(e[2], 0.5 * 180 / kPi, 2.0);
}

// Inputs a run cannot make angles from: it says so, and shows no angle it
// does not have. A reading no sensor can give is a missing sample: the run
// goes on through it.
TEST(FusionOrientation, BadInputSaysWhatAndShowsNothingMadeUp) {
    struct Case {
        const char* what;
        std::function<void(Dataset&)> edit;
        const char* reason;  // empty output, this reason; else null
        const char* note;    // part of the note; null: no note
        double stop_at;      // s from which the angles are empty; negative: none
    };
    auto fill = [](std::size_t k, double v) {
        return [k, v](Dataset& ds) { std::fill(ds.channels[k].values.begin(), ds.channels[k].values.end(), v); };
    };
    const Case cases[] = {
        {"accelerometer all zero", [&](Dataset& ds) { for (int k = 0; k < 3; ++k) fill(std::size_t(k), 0.0)(ds); },
         nullptr, "never gravity", -1},
        {"accelerometer all NaN", [&](Dataset& ds) { for (int k = 0; k < 3; ++k) fill(std::size_t(k), kNaN)(ds); },
         "inputs without a single value: Acc forward, Acc right, Acc down", nullptr, -1},
        {"gyro all NaN", fill(5, kNaN), "inputs without a single value: Gyro down", nullptr, -1},
        {"course all NaN", fill(10, kNaN), nullptr, "GPS heading (no value)", -1},
        {"no GNSS at all",
         [](Dataset& ds) { ds.channels.erase(ds.channels.begin() + 6, ds.channels.end()); }, nullptr,
         "GPS speed (not connected), GPS heading (not connected)", -1},
        // No gyro reads that: a missing sample, not a reason to stop.
        {"a gyro reading out of all scale at 4 s",
         [](Dataset& ds) { ds.channels[5].values[400] = 1e200; }, nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds = drive(phases(10, 0, {{10, 0, 5}}), {.seconds = 10});
        c.edit(ds);
        const FusionOutput out = run_fusion(ds, orientation(ds));
        if (c.reason) {
            EXPECT_TRUE(out.channels.empty());
            ASSERT_TRUE(out.empty_reason);
            EXPECT_NE(out.empty_reason->en.find(c.reason), std::string::npos) << out.empty_reason->en;
            EXPECT_FALSE(out.empty_reason->fr.empty());
            continue;
        }
        ASSERT_EQ(out.channels.size(), 3u) << (out.empty_reason ? out.empty_reason->en : "");
        if (c.note) {
            ASSERT_TRUE(out.note);
            EXPECT_NE(out.note->en.find(c.note), std::string::npos) << out.note->en;
            EXPECT_FALSE(out.note->fr.empty());
        } else {
            EXPECT_FALSE(out.note);
        }
        for (const Channel& ch : out.channels)
            for (std::size_t i = 0; i < ds.time.size(); ++i)
                ASSERT_EQ(std::isfinite(ch.values[i]), c.stop_at < 0 || ds.time[i] < c.stop_at - 1e-9)
                    << ch.name << " at " << ds.time[i];
    }
}

// A GoPro clip's IMU, set up by hand (the program proposes no inputs for a
// clip; its axes are fed as the camera writes them): the yaw follows the
// gyro's turn as navigation's does. It stood still before.
TEST(FusionOrientation, GoProClipFollowsTheGyrosTurn) {
    const auto clip = test::testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(clip);
    auto loaded = load_file(clip.string(), ImportScope::RecordingsAndVideos);
    ASSERT_TRUE(loaded) << loaded.error().en;
    const Dataset& ds = loaded->dataset;
    FusionConfig cfg = FusionConfig::for_recording(ds);
    cfg.ax = {"accl_x", 1.0};
    cfg.ay = {"accl_y", 1.0};
    cfg.az = {"accl_z", 1.0};
    cfg.wx = {"gyro_x", 1.0};
    cfg.wy = {"gyro_y", 1.0};
    cfg.wz = {"gyro_z", 1.0};
    auto turn = [&](FusionMode mode) {
        cfg.mode = mode;
        const FusionOutput out = run_fusion(ds, cfg);
        EXPECT_FALSE(out.channels.empty()) << (out.empty_reason ? out.empty_reason->en : "");
        double sum = 0, prev = kNaN;
        for (const Channel& ch : out.channels)
            if (ch.name == "fused_yaw")
                for (double y : ch.values) {
                    if (!std::isfinite(y)) continue;
                    if (std::isfinite(prev)) sum += std::remainder(y - prev, 360.0);
                    prev = y;
                }
        return sum;
    };
    const double navigation = turn(FusionMode::Navigation);
    const double oriented = turn(FusionMode::Orientation);
    std::printf("GoPro turn: navigation %.1f°, orientation %.1f°\n", navigation, oriented);
    EXPECT_GT(std::fabs(navigation), 10.0);
    EXPECT_NEAR(oriented, navigation, 3.0);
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
