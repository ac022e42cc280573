// Where the filters' memory and the car part ways: a log that resumes in a
// fast corner after a gap, a log that starts in one, a speed that ends
// while the car brakes, a fix tens of kilometres off, accelerometers in g.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/fusion/fusion_checks.h"
#include "core/fusion/fusion_run.h"
#include "scene_drive.h"

namespace vorn {
namespace {

using namespace test;

const char* transition_mode_name(FusionMode m) {
    return m == FusionMode::Orientation ? "orientation" : m == FusionMode::Navigation ? "navigation" : "single antenna";
}

// The rows of [from, to) s taken out of the log and of its truth, as a
// logger that stopped writing for a while leaves them.
void cut_log_rows(Dataset& ds, SceneTruth& truth, double from, double to) {
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < ds.time.size(); ++i)
        if (ds.time[i] < from || ds.time[i] >= to) keep.push_back(i);
    auto pick = [&](std::vector<double>& v) {
        std::vector<double> out;
        for (std::size_t i : keep) out.push_back(v[i]);
        v = std::move(out);
    };
    pick(ds.time);
    for (Channel& ch : ds.channels) pick(ch.values);
    pick(truth.roll);
    pick(truth.pitch);
    pick(truth.yaw);
    pick(truth.speed);
}

struct TransitionErrors {
    AngleError roll, pitch;
};

TransitionErrors transition_errors(const FusionOutput& out, const Dataset& ds, const SceneTruth& truth, double from,
                       double to = kInf) {
    return {angle_error(values(out, "fused_roll"), truth.roll, ds.time, from, to),
            angle_error(values(out, "fused_pitch"), truth.pitch, ds.time, from, to)};
}

// 25 m/s into a 30 °/s corner (13 m/s² across the car, its body rolled
// 6.5°): the logger stops for `gap` s and starts again 4 s into the corner.
// The attitude carried across the gap is no longer known; what the car
// reads when the log resumes is its turn as much as gravity, and is right
// once that turn is taken out. Every mode is right within 3° from 2 s after
// the gap on.
TEST(FusionTransitions, AGapEndingInAFastCornerIsRightTwoSecondsAfter) {
    for (const double gap : {5.0, 30.0}) {
        SceneOptions o;
        o.speed0 = 25;
        o.grade = 0.03;
        o.steps = {{40, 25}, {12, 25, 2, 30}, {20, 25}};
        SceneTruth truth;
        Dataset ds = scene_drive(o, &truth);
        const double end = 44.0;
        cut_log_rows(ds, truth, end - gap, end);
        for (FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna}) {
            SCOPED_TRACE(std::string(transition_mode_name(mode)) + ", gap of " + std::to_string(int(gap)) + " s");
            const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
            ASSERT_FALSE(out.channels.empty());
            const TransitionErrors e = transition_errors(out, ds, truth, end + 2.0);
            EXPECT_LT(e.roll.max, 3.0) << "at " << e.roll.at << " s";
            EXPECT_LT(e.pitch.max, 3.0) << "at " << e.pitch.at << " s";
        }
    }
}

// A logger switched on in a fast corner (25 m/s at 30 °/s, the body rolled
// 6.5°) of a drive that never stops: single antenna's roll, integrated from
// the first readings of gravity, has no stand to put it right later.
TEST(FusionTransitions, ALogStartingInAFastCornerLevelsOnGravity) {
    SceneOptions o;
    o.speed0 = 25;
    o.grade = 0.03;
    o.steps = {{8, 25, 2, 30}, {10, 25}, {10, 25, 2, -25}, {20, 25}};
    SceneTruth truth;
    Dataset ds = scene_drive(o, &truth);
    cut_log_rows(ds, truth, 0, 3);  // 3 s into the corner
    for (FusionMode mode : {FusionMode::MonoAntenna, FusionMode::Orientation, FusionMode::Navigation}) {
        SCOPED_TRACE(transition_mode_name(mode));
        const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
        ASSERT_FALSE(out.channels.empty());
        const TransitionErrors e = transition_errors(out, ds, truth, 6.0);
        EXPECT_LT(e.roll.max, 3.0) << "at " << e.roll.at << " s";
        EXPECT_LT(e.pitch.max, 3.0) << "at " << e.pitch.at << " s";
    }
}

// A car braking at 4 m/s² when its log stops writing, for good or for a
// while: the speed's slope there is read from before the edge, not from a
// line held flat past the last fix (which read half the braking and
// pitched orientation's attitude by 5–7°). At 1 Hz the last fix may come
// nearly a second before the last row.
TEST(FusionTransitions, TheSpeedsSlopeAtAnEdgeIsReadFromOneSide) {
    struct Case {
        const char* what;
        double fix_hz;
        bool gap;
    };
    for (const Case& c : {Case{"1 Hz log ending", 1, false}, Case{"5 Hz log ending", 5, false},
                          Case{"10 Hz log with a gap", 10, true}}) {
        SCOPED_TRACE(c.what);
        SceneOptions o;
        o.speed0 = 30;
        o.fix_hz = c.fix_hz;
        o.grade = 0;
        o.steps = {{30, 30}, {4.4, 5, 4}, {c.gap ? 30.0 : 0.0, 5}};
        SceneTruth truth;
        Dataset ds = scene_drive(o, &truth);
        const double edge = 34.2;  // the braking goes on
        if (c.gap) cut_log_rows(ds, truth, edge, edge + 5);
        const FusionOutput out = run_fusion(ds, mode_config(ds, FusionMode::Orientation));
        ASSERT_FALSE(out.channels.empty());
        const TransitionErrors e = transition_errors(out, ds, truth, edge - 1.5, edge);
        EXPECT_LT(e.pitch.max, 2.0) << "at " << e.pitch.at << " s";
    }
}

// One fix far off (a receiver's glitch, a row written wrong) is left out,
// in every mode, and the run says so; the drive around it is untouched.
TEST(FusionTransitions, OneFixFarOffIsLeftOutAndSaid) {
    for (const double km : {50.0, 1000.0}) {
        SceneOptions o;
        o.speed0 = 20;
        o.grade = 0.03;
        o.steps = {{20, 20}, {10, 20, 2, 15}, {20, 25}};
        SceneTruth truth;
        Dataset ds = scene_drive(o, &truth);
        std::vector<double>& lat = ds.channels[6].values;  // degrees
        for (std::size_t i = 2500; i < 2510; ++i) lat[i] += km * 1000.0 / 6371000.0 * 180.0 / kPi;
        for (FusionMode mode : {FusionMode::Navigation, FusionMode::MonoAntenna, FusionMode::Orientation}) {
            SCOPED_TRACE(std::string(transition_mode_name(mode)) + ", " + std::to_string(int(km)) + " km");
            const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
            ASSERT_FALSE(out.channels.empty());
            EXPECT_FALSE(out.fault) << out.fault->en;
            ASSERT_TRUE(out.note);
            EXPECT_NE(out.note->en.find("1 GNSS fix left out at 25.0 s"), std::string::npos) << out.note->en;
            const TransitionErrors e = transition_errors(out, ds, truth, 2.0);
            EXPECT_LT(e.roll.max, 3.0) << "at " << e.roll.at << " s";
            EXPECT_LT(e.pitch.max, 3.0) << "at " << e.pitch.at << " s";
        }
    }
}

// Which fixes no car reaches: a jump away and back is left out however many
// fixes it lasts (up to ten seconds), a jump after which the fixes stay
// where they jumped to is kept (the log may join two drives), and a car
// that runs fast or comes back from a long gap in its fixes keeps them all.
TEST(FusionTransitions, FarFixesAreThoseThatJumpAwayAndBack) {
    constexpr double kRadPerKm = 1000.0 / 6371000.0;
    struct Case {
        const char* what;
        std::vector<double> t, north_km;  // one fix per row
        std::size_t left_out;
    };
    const Case cases[] = {
        {"one fix 50 km off", {0, 1, 2, 3, 4}, {0, 0.02, 50, 0.06, 0.08}, 1},
        {"three fixes 20 km off", {0, 1, 2, 3, 4, 5}, {0, 0.02, 20, 20.01, 20.02, 0.1}, 3},
        {"a jump that stays", {0, 1, 2, 3, 4}, {0, 0.02, 50, 50.02, 50.04}, 0},
        {"a fast car", {0, 1, 2, 3}, {0, 0.09, 0.18, 0.27}, 0},
        {"fixes back after a minute", {0, 1, 61, 62}, {0, 0.02, 6.0, 6.02}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> lat, lon(c.t.size(), 0.09);
        for (double km : c.north_km) lat.push_back(0.82 + km * kRadPerKm);
        const FarFixes far = fusion_far_fixes(c.t, lat, lon, nullptr);
        EXPECT_EQ(far.fixes, c.left_out);
        std::size_t rows = 0;
        for (auto r : far.rows) rows += r;
        EXPECT_EQ(rows, c.left_out);
    }
}

// Accelerometers logged in g and mapped at ×1 read gravity as 1: the run
// names them and their factor, on the move and at rest alike; the same log
// in m/s² says nothing of the kind.
TEST(FusionTransitions, AccelerometersInGAreNamedWithTheirFactor) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    for (const Case& c : {Case{"a drive", {{20, 20}, {10, 20, 2, 20}, {10, 25}}}, Case{"a stand", {{30, 0}}}}) {
        const Dataset ds = scene_drive([&] {
            SceneOptions o;
            o.speed0 = c.steps.front().speed;
            o.steps = c.steps;
            return o;
        }());
        for (FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna}) {
            SCOPED_TRACE(std::string(c.what) + ", " + transition_mode_name(mode));
            FusionConfig cfg = mode_config(ds, mode);
            const FusionOutput right = run_fusion(ds, cfg);
            EXPECT_TRUE(!right.fault || right.fault->en.find("Acc") == std::string::npos) << right.fault->en;
            for (InputRef* in : {&cfg.ax, &cfg.ay, &cfg.az}) in->mult /= kG;
            const FusionOutput in_g = run_fusion(ds, cfg);
            ASSERT_TRUE(in_g.fault);
            EXPECT_NE(in_g.fault->en.find("Acc forward, Acc right, Acc down (values 9.8 times too small: g read as m/s²?)"),
                      std::string::npos)
                << in_g.fault->en;
        }
    }
}

} // namespace
} // namespace vorn
