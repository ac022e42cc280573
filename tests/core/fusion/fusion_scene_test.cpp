// The attitude of drives in scenes against their truth: a stand after a
// rolling first fix and a turn, a unit standing tilted on its mount, a
// receiver that reports a speed at rest, a queue creeping round a bend, a
// logger repeating its last fix, fast corner exits on grades with body
// roll, and a gyro with a bias of a degree a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/fusion/fusion_inputs.h"
#include "core/fusion/fusion_run.h"
#include "scene_drive.h"

namespace vorn {
namespace {

using namespace test;

struct SceneErrors {
    AngleError roll, pitch, yaw;
};

// Errors of `mode` against the truth over [from, to) s.
SceneErrors scene_errors(const Dataset& ds, const SceneTruth& truth, FusionMode mode, double from, double to = kInf) {
    const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
    EXPECT_FALSE(out.channels.empty());
    if (out.channels.empty()) return {};
    return {angle_error(values(out, "fused_roll"), truth.roll, ds.time, from, to),
            angle_error(values(out, "fused_pitch"), truth.pitch, ds.time, from, to),
            angle_error(values(out, "fused_yaw"), truth.yaw, ds.time, from, to)};
}

const char* scene_mode_name(FusionMode m) {
    return m == FusionMode::Orientation ? "orientation" : m == FusionMode::Navigation ? "navigation" : "single antenna";
}

// A car rolls to a stand as the first fix comes, stands a minute and a
// half, pulls away to 10 m/s and turns right through 90° at 9 °/s: the
// turn's 1.6 m/s² across the car is its own, not gravity's. So too when the
// receiver gets its first fix only once the car is on the move, its speed
// there at once.
TEST(FusionScene, TurnAfterALongStandIsNotTakenAsRoll) {
    struct Case {
        const char* what;
        double gnss_from;
    };
    for (const Case& c : {Case{"the first fix rolling to the stand", 0}, Case{"the first fix on the move", 96}}) {
        SCOPED_TRACE(c.what);
        SceneOptions o;
        o.speed0 = 1.2;
        o.fix_hz = 0;  // a fix on every row
        o.grade = 0;
        o.gnss_from = c.gnss_from;
        o.steps = {{2, 0, 1}, {90, 0}, {5, 10, 2.5}, {3, 10}, {10, 10, 2, 9}, {20, 10}};
        SceneTruth truth;
        const Dataset ds = scene_drive(o, &truth);
        const SceneErrors e = scene_errors(ds, truth, FusionMode::Orientation, 92);
        EXPECT_LT(e.roll.max, 4.0) << "at " << e.roll.at << " s";
        EXPECT_LT(e.pitch.max, 4.0) << "at " << e.pitch.at << " s";
    }
}

// A unit standing still, pitched −5.28° and rolled 0.43° on its mount, with
// a 20 Hz IMU and a 5 Hz receiver that finds its first fix after 25 s and
// then reports a few tenths of a metre a second in any direction. Every
// mode reads the unit's own tilt from gravity: single antenna from the
// first fix on, orientation also before it, while no speed is known.
TEST(FusionScene, AUnitAtRestReadsItsOwnTilt) {
    SceneOptions o;
    o.imu_hz = 20;
    o.fix_hz = 5;
    o.gnss_from = 25;
    o.mount_pitch = -5.28;
    o.mount_roll = 0.43;
    o.grade = 0;
    o.gyro_bias = {0.05, 0.06, -0.05};
    o.steps = {{60, 0}};
    SceneTruth truth;
    const Dataset ds = scene_drive(o, &truth);
    struct Case {
        FusionMode mode;
        double from;
    };
    for (const Case& c : {Case{FusionMode::MonoAntenna, 25}, Case{FusionMode::Orientation, 0},
                          Case{FusionMode::Navigation, 25}}) {
        SCOPED_TRACE(scene_mode_name(c.mode));
        const SceneErrors e = scene_errors(ds, truth, c.mode, c.from);
        EXPECT_LT(e.pitch.max, 0.5) << "at " << e.pitch.at << " s";
        EXPECT_LT(e.roll.max, 0.5) << "at " << e.roll.at << " s";
    }
}

// A 100 Hz log of a car standing 18 s, its receiver reporting 0.2 m/s on
// average in any direction (above single antenna's stop speed in a good
// share of rows) and its vertical gyro biased −0.2 °/s: the heading holds
// and the tilt sits on gravity's, in every mode.
TEST(FusionScene, AReceiverReportingASpeedAtRestMovesNothing) {
    SceneOptions o;
    o.fix_hz = 0;
    o.grade = 0;
    o.gyro_bias = {0.05, -0.05, -0.2};
    o.steps = {{18, 0}};
    SceneTruth truth;
    const Dataset ds = scene_drive(o, &truth);
    for (FusionMode mode : {FusionMode::MonoAntenna, FusionMode::Orientation, FusionMode::Navigation}) {
        SCOPED_TRACE(scene_mode_name(mode));
        const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
        const auto& yaw = values(out, "fused_yaw");
        ASSERT_EQ(yaw.size(), ds.time.size());
        const AngleError pitch = angle_error(values(out, "fused_pitch"), truth.pitch, ds.time, 1);
        EXPECT_LT(pitch.max, 0.5) << "at " << pitch.at << " s";
        // Nothing measures the heading of a car that never moves: navigation
        // and orientation show none. Single antenna's must not turn.
        if (mode != FusionMode::MonoAntenna) {
            EXPECT_EQ(std::count_if(yaw.begin(), yaw.end(), [](double y) { return std::isfinite(y); }), 0);
            continue;
        }
        std::size_t first = 0;
        while (first < yaw.size() && !std::isfinite(yaw[first])) ++first;
        ASSERT_LT(first, yaw.size());
        double turned = 0;
        for (std::size_t i = first; i < yaw.size(); ++i)
            turned = std::max(turned, std::fabs(std::remainder(yaw[i] - yaw[first], 360.0)));
        EXPECT_LT(turned, 0.5);
    }
}

// A queue creeping round a bend below the stop speed, then standing, then
// driving off: the creep turns the car, and that turn is not a gyro bias.
TEST(FusionScene, ACreepingTurnIsNotAStand) {
    struct Case {
        const char* what;
        FusionMode mode;
        double creep, rate, seconds;  // m/s, °/s, s
    };
    const Case cases[] = {
        {"pit-lane queue, orientation", FusionMode::Orientation, 0.7, 2, 40},
        {"pit-lane queue, navigation", FusionMode::Navigation, 0.7, 2, 40},
        {"pit-lane queue, single antenna", FusionMode::MonoAntenna, 0.7, 2, 40},
        {"a crawl, single antenna", FusionMode::MonoAntenna, 0.12, 1.5, 60},
        {"a crawl, navigation", FusionMode::Navigation, 0.12, 1.5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneOptions o;
        o.speed0 = 10;
        o.steps = {{20, 10}, {8, c.creep}, {c.seconds, c.creep, 2, c.rate}, {30, 0},
                   {10, 15}, {60, 15},      {10, 15, 2, 20},             {20, 15}};
        SceneTruth truth;
        const Dataset ds = scene_drive(o, &truth);
        const double stand_end = 28 + c.seconds + 30;
        // From the stand on, and after the drive away.
        const SceneErrors e = scene_errors(ds, truth, c.mode, stand_end - 30);
        EXPECT_LT(e.yaw.max, 5.0) << "at " << e.yaw.at << " s";
    }
}

// A logger that repeats its last fix through a loss of the GNSS, and has no
// "gps_valid" column to say so: the repeated speed and course are no
// longer the car's once they stop changing while the car moves, for ten
// seconds and for a receiver that freezes until the end.
TEST(FusionScene, AFixRepeatedThroughALossIsNoFix) {
    SceneOptions o;
    o.speed0 = 15;
    o.valid_column = false;
    o.frozen = {{60, 70}, {150, 1e9}};
    o.steps = {{10, 15},        {10, 25, 2, 20},  {10, 15, 3, -20}, {20, 30},         {10, 20, 3, 25},
               {20, 20, 2, -15}, {30, 25},        {20, 15, 2, 20},  {30, 20, 2, -20}, {40, 25, 2, 10}};
    SceneTruth truth;
    const Dataset ds = scene_drive(o, &truth);
    const SceneErrors e = scene_errors(ds, truth, FusionMode::Orientation, 0);
    EXPECT_LT(e.roll.max, 4.0) << "at " << e.roll.at << " s";
    EXPECT_LT(e.pitch.max, 4.0) << "at " << e.pitch.at << " s";
}

// Figure-eights at 1.5 g with a degree of body roll per m/s², on grades,
// each corner left at full throttle: the car's acceleration taken out at
// the heading's rate leaves the roll on gravity's at every exit.
TEST(FusionScene, CornerExitsOnGradesKeepTheRoll) {
    SceneOptions o;
    o.speed0 = 18;
    o.body_roll = 1.0;
    o.grade = 0.08;
    o.grade_length = 500;
    for (int k = 0; k < 5; ++k) {
        const double turn = k % 2 ? -40 : 40;
        o.steps.push_back({270.0 / 40, 18, 2, turn});
        o.steps.push_back({6, 35, 6});
        o.steps.push_back({4, 18, 8});
    }
    SceneTruth truth;
    const Dataset ds = scene_drive(o, &truth);
    const SceneErrors e = scene_errors(ds, truth, FusionMode::Orientation, 5);
    EXPECT_LT(e.roll.max, 3.0) << "at " << e.roll.at << " s";
    EXPECT_LT(e.roll.rms, 1.0);
}

// An uncalibrated logger IMU, its gyros biased a degree a second, on a
// drive with a 48 s pit stop: single antenna's roll is the truth's through
// the drive and gravity's while the car stands.
TEST(FusionScene, ABiasedGyroLeavesNoRollBehind) {
    SceneOptions o;
    o.speed0 = 15;
    o.gyro_bias = {1, -1, 1};
    o.steps = {{10, 20},        {10, 20, 2, 20}, {10, 30}, {10, 15, 3, -20}, {20, 25}, {10, 0, 3},
               {48, 0},         {10, 20, 3},     {10, 20, 2, 20}, {20, 30}, {10, 15, 3, -20}, {30, 25}};
    SceneTruth truth;
    const Dataset ds = scene_drive(o, &truth);
    struct Span {
        const char* what;
        double from, to, rms, max;  // s, s, degrees, degrees
    };
    for (const Span& c : {Span{"to the pit", 1, 75, 0.6, 1.2}, Span{"standing in the pit", 82, 128, 0.2, 0.5},
                          Span{"after the pit", 130, kInf, 1.0, 2.0}}) {
        SCOPED_TRACE(c.what);
        const SceneErrors e = scene_errors(ds, truth, FusionMode::MonoAntenna, c.from, c.to);
        EXPECT_LT(e.roll.rms, c.rms);
        EXPECT_LT(e.roll.max, c.max) << "at " << e.roll.at << " s";
    }
}

// An uncalibrated logger IMU whose gyros read half a degree to a degree a
// second at rest, on a four-minute drive that never stops: orientation
// finds the bias from the course and gravity, so the turn it takes out of
// each reading of gravity is the car's own, and the roll and the heading
// stay on the truth's.
TEST(FusionScene, OrientationFindsAnUncalibratedGyrosBias) {
    for (const double bias : {0.5, 1.0}) {
        SCOPED_TRACE(bias);
        SceneOptions o;
        o.speed0 = 15;
        o.gyro_bias = {bias, -bias, bias};
        for (int lap = 0; lap < 4; ++lap)
            for (const Step& s : {Step{10, 30}, Step{10, 20, 3, 25}, Step{15, 35}, Step{10, 18, 3, -30},
                                  Step{10, 40}, Step{5, 25, 4}})
                o.steps.push_back(s);
        SceneTruth truth;
        const Dataset ds = scene_drive(o, &truth);
        const SceneErrors e = scene_errors(ds, truth, FusionMode::Orientation, 20);
        std::printf("orientation, %.1f deg/s: roll %.2f rms %.2f max, yaw %.2f rms (deg)\n", bias, e.roll.rms,
                    e.roll.max, e.yaw.rms);
        EXPECT_LT(e.roll.rms, 0.5);
        EXPECT_LT(e.roll.max, 3.0) << "at " << e.roll.at << " s";
        EXPECT_LT(e.yaw.rms, 0.5);
    }
}

// A 1 Hz receiver whose first fix comes with the car speeding up at
// 2 m/s²: that second's speeds are one value held on every row, and the
// slope that levelling takes out comes from that fix to the next, not from
// a window that sees no change (which left 11° of pitch for a second).
TEST(FusionScene, A1HzStartOnTheMoveLevelsOnGravity) {
    SceneOptions o;
    o.speed0 = 15;
    o.fix_hz = 1;
    o.grade = 0;
    o.steps = {{10, 40, 2}, {20, 40}, {10, 25, 2, 15}, {20, 30}};
    SceneTruth truth;
    const Dataset ds = scene_drive(o, &truth);
    for (FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation}) {
        SCOPED_TRACE(scene_mode_name(mode));
        const SceneErrors e = scene_errors(ds, truth, mode, 0, 3);
        std::printf("1 Hz start on the move, %s: pitch %.2f max (deg) at %.2f s\n", scene_mode_name(mode),
                    e.pitch.max, e.pitch.at);
        EXPECT_LT(e.pitch.max, 3.0) << "at " << e.pitch.at << " s";
    }
}

// A fix stops changing while the car moves: frozen after two and a half of
// the usual times between changes, by position where there is one, else by
// speed and course; a car standing may repeat its fix.
TEST(FusionScene, FrozenFixesAreThoseThatStopWhileMoving) {
    std::vector<double> t, lat, lon, speed, course;
    for (int i = 0; i < 100; ++i) {
        t.push_back(0.1 * i);
        const bool frozen = i >= 40 && i < 70;
        const int k = frozen ? 39 : i;
        lat.push_back(0.8 + 1e-7 * k);
        lon.push_back(0.09);
        speed.push_back(i >= 80 ? 0.0 : 10.0 + 0.01 * k);
        course.push_back(90.0 + 0.1 * k);
    }
    // At rest from 8 s: the position stays, as a standing car's may.
    for (int i = 80; i < 100; ++i) lat[std::size_t(i)] = lat[79];
    struct Case {
        const char* what;
        bool position;
    };
    for (const Case& c : {Case{"by position", true}, Case{"by speed and course", false}}) {
        SCOPED_TRACE(c.what);
        const auto frozen = fusion_frozen_fixes(t, c.position ? &lat : nullptr, c.position ? &lon : nullptr, &speed,
                                                &course, 1.0);
        ASSERT_EQ(frozen.size(), t.size());
        for (int i = 0; i < 100; ++i) {
            const bool expect = i >= 42 && i < 70;
            EXPECT_EQ(frozen[std::size_t(i)] != 0, expect) << "row " << i;
        }
    }
}

} // namespace
} // namespace vorn
