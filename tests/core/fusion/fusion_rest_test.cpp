// A car at rest, as a real 100 Hz logger records it: gyros with a small bias
// and white noise, a receiver whose speed sits at a few centimetres a second
// while its positions wander by metres. The stand is where the gyros' bias
// is learnt, and the heading does not turn there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fusion/fusion_inputs.h"
#include "core/fusion/fusion_run.h"
#include "core/fusion/standstill.h"
#include "scene_drive.h"

namespace vorn {
namespace {

using namespace test;

const char* rest_mode_name(FusionMode m) {
    return m == FusionMode::Orientation ? "orientation" : m == FusionMode::Navigation ? "navigation" : "single antenna";
}

// A MEMS unit at rest with a good receiver: 0.05 m/s of speed noise, and
// positions wandering by metres over tens of seconds.
SceneOptions unit_at_rest(double fix_hz, double wander) {
    SceneOptions o;
    o.fix_hz = fix_hz;
    o.grade = 0;
    o.gyro_bias = {0.1, -0.08, -0.07};
    o.gyro_sigma = 0.1;
    o.accel_sigma = 0.03;
    o.rest_speed_sigma = 0.05;
    o.pos_sigma = wander;
    o.pos_tau = 10;
    o.pos_jitter = 0.5;
    return o;
}

struct RestReceiver {
    const char* what;
    double fix_hz, wander;  // Hz, m
};
const RestReceiver kRestReceivers[] = {
    {"10 Hz, positions wandering 1 m", 10, 1},
    {"10 Hz, positions wandering 2 m", 10, 2},
    {"20 Hz, positions wandering 2 m", 20, 2},
};

TEST(FusionRest, ACarWhoseSpeedStaysAtCentimetresStandsHoweverItsFixesWander) {
    for (const RestReceiver& r : kRestReceivers) {
        SCOPED_TRACE(r.what);
        SceneOptions o = unit_at_rest(r.fix_hz, r.wander);
        o.steps = {{30, 0}};
        const Dataset ds = scene_drive(o);
        const FusionConfig cfg = FusionConfig::for_recording(ds);
        const FusionSeries in = read_fusion_series(ds, cfg, ds.time);
        const auto mask = standstill_mask(ds.time, {&in.f[0], &in.f[1], &in.f[2]}, {&in.w[0], &in.w[1], &in.w[2]},
                                          &*in.speed, &*in.valid, standstill_speed(cfg), {&*in.lat, &*in.lon});
        // Away from the log's ends, where the windows are cut.
        EXPECT_GT(std::count(mask.begin() + 200, mask.end() - 200, 1), 2500);
    }
}

// A receiver that holds its last fix and a speed of 0 through a loss while
// the car pulls away: the positions jump tens of metres when it comes back,
// more than any wander, so the rows the car moves in are no stand (the
// gyros' bias learnt there would be the car's turn, a mount measured there
// its acceleration).
TEST(FusionRest, AFixHeldAtRestWhileTheCarPullsAwayIsNoStand) {
    SceneOptions o = unit_at_rest(10, 1);
    o.steps = {{20, 0}, {8, 12, 2.5}, {10, 12}};
    SceneTruth truth;
    Dataset ds = scene_drive(o, &truth);
    const auto start = std::size_t(
        std::find_if(truth.speed.begin(), truth.speed.end(), [](double v) { return v > 0; }) - truth.speed.begin());
    for (const char* name : {"gps_lat", "gps_lng", "gps_speed_kmh"}) {
        std::vector<double>& v = ds.channels[*ds.find_channel(name)].values;
        for (std::size_t i = start; i < start + 400; ++i) v[i] = name[4] == 's' ? 0.0 : v[start - 1];
    }
    const FusionConfig cfg = FusionConfig::for_recording(ds);
    const FusionSeries in = read_fusion_series(ds, cfg, ds.time);
    const auto mask = standstill_mask(ds.time, {&in.f[0], &in.f[1], &in.f[2]}, {&in.w[0], &in.w[1], &in.w[2]},
                                      &*in.speed, &*in.valid, standstill_speed(cfg), {&*in.lat, &*in.lon});
    for (std::size_t i = start + 50; i < start + 400; ++i)
        ASSERT_EQ(mask[i], 0) << "at " << ds.time[i] << " s, " << truth.speed[i] << " m/s";
    // The stand before is one.
    EXPECT_GT(std::count(mask.begin() + 200, mask.begin() + std::ptrdiff_t(start) - 100, 1), 1000);
}

// The car drives to the stand (so that its heading is known), then stands
// 18 s: every mode holds that heading within a degree.
TEST(FusionRest, TheHeadingHoldsThroughAStand) {
    for (const RestReceiver& r : kRestReceivers) {
        SceneOptions o = unit_at_rest(r.fix_hz, r.wander);
        o.speed0 = 10;
        o.steps = {{10, 10}, {6, 0, 3}, {18, 0}};
        SceneTruth truth;
        const Dataset ds = scene_drive(o, &truth);
        const auto stop = std::find(truth.speed.begin(), truth.speed.end(), 0.0) - truth.speed.begin();
        ASSERT_LT(std::size_t(stop) + 1500, ds.time.size());
        for (FusionMode mode : {FusionMode::MonoAntenna, FusionMode::Orientation, FusionMode::Navigation}) {
            SCOPED_TRACE(std::string(r.what) + ", " + rest_mode_name(mode));
            const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
            const auto& yaw = values(out, "fused_yaw");
            ASSERT_EQ(yaw.size(), ds.time.size());
            double turned = 0;
            for (std::size_t i = std::size_t(stop); i < yaw.size(); ++i)
                turned = std::max(turned, std::isfinite(yaw[i]) ? std::fabs(std::remainder(yaw[i] - yaw[stop], 360.0))
                                                                : 180.0);
            EXPECT_LT(turned, 1.0);
        }
    }
}

// Gyros in °/s mapped at ×1 on a log at rest: the car never turns, so no turn
// judges them, but their bias and noise read as rad/s are no gyro's at rest
// (the heading would turn by hundreds of degrees in 18 s). Every mode names
// them with their factor; a sound gyro, a biased and shaken one included,
// is never named.
TEST(FusionRest, GyrosInDegreesMappedAsRadiansAreNamedAtRest) {
    struct Case {
        const char* what;
        SceneOptions o;
        bool degrees_as_radians;
    };
    std::vector<Case> cases;
    SceneOptions unit = unit_at_rest(10, 1);
    unit.gyro_bias = {0.1, -0.08, -0.2};
    unit.steps = {{18, 0}};
    cases.push_back({"a MEMS unit, °/s at ×1", unit, true});
    cases.push_back({"a MEMS unit, mapped right", unit, false});
    SceneOptions cheap;  // a receiver reporting 0.2 m/s at rest, positions still
    cheap.grade = 0;
    cheap.gyro_bias = {0.05, -0.05, -0.2};
    cheap.steps = {{18, 0}};
    cases.push_back({"a cheap receiver, °/s at ×1", cheap, true});
    SceneOptions shaken = unit;  // an uncalibrated gyro on an idling engine
    shaken.gyro_bias = {2, -1.5, 2};
    shaken.gyro_sigma = 0.5;
    shaken.accel_sigma = 0.25;
    cases.push_back({"biased gyros on an idling engine, mapped right", shaken, false});
    for (const Case& c : cases) {
        const Dataset ds = scene_drive(c.o);
        for (FusionMode mode : {FusionMode::MonoAntenna, FusionMode::Orientation, FusionMode::Navigation}) {
            SCOPED_TRACE(std::string(c.what) + ", " + rest_mode_name(mode));
            FusionConfig cfg = mode_config(ds, mode);
            if (c.degrees_as_radians) cfg.wx.mult = cfg.wy.mult = cfg.wz.mult = 1.0;
            const FusionOutput out = run_fusion(ds, cfg);
            const std::string en = out.fault ? out.fault->en : "", fr = out.fault ? out.fault->fr : "";
            if (c.degrees_as_radians) {
                EXPECT_NE(en.find("Gyro forward, Gyro right, Gyro down (values 57.3 times too large: °/s read as "
                                  "rad/s?)"),
                          std::string::npos)
                    << en;
                EXPECT_NE(fr.find("Gyro avant, Gyro droite, Gyro bas (valeurs 57,3 fois trop grandes"),
                          std::string::npos)
                    << fr;
            } else {
                EXPECT_EQ(en.find("Gyro"), std::string::npos) << en;
            }
        }
    }
}

// A car that stands 10 s, its heading 37°, before it drives off: navigation
// and orientation show no heading while nothing has measured it (the 0° a
// filter starts from is a guess), then the car's own once it runs. So too
// without a "gps_valid" column.
TEST(FusionRest, NoHeadingIsShownBeforeTheCarFirstMoves) {
    for (bool valid_column : {true, false}) {
        SceneOptions o = unit_at_rest(10, 0.3);
        o.yaw0 = 37;
        o.valid_column = valid_column;
        o.steps = {{10, 0}, {8, 12, 3}, {10, 12, 2, 10}, {10, 12}};
        SceneTruth truth;
        const Dataset ds = scene_drive(o, &truth);
        const auto start = std::find_if(truth.speed.begin(), truth.speed.end(), [](double v) { return v > 0; }) -
                           truth.speed.begin();
        for (FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation}) {
            SCOPED_TRACE(std::string(rest_mode_name(mode)) + (valid_column ? "" : ", no gps_valid"));
            const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
            const auto& yaw = values(out, "fused_yaw");
            ASSERT_EQ(yaw.size(), ds.time.size());
            EXPECT_EQ(std::count_if(yaw.begin(), yaw.begin() + start, [](double y) { return std::isfinite(y); }), 0);
            // From 3 s after the start on, right and never empty again.
            const AngleError e = angle_error(yaw, truth.yaw, ds.time, ds.time[std::size_t(start)] + 3);
            EXPECT_LT(e.max, 3.0) << "at " << e.at << " s";
            // The other channels are there from the first fix.
            const AngleError roll = angle_error(values(out, "fused_roll"), truth.roll, ds.time, 1);
            EXPECT_LT(roll.max, 1.0) << "at " << roll.at << " s";
        }
    }
}

} // namespace
} // namespace vorn
