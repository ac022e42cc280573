// A car at rest, as a real 100 Hz logger records it: gyros with a small bias
// and white noise, a receiver whose speed sits at a few centimetres a second
// while its positions wander by metres. The stand is where the gyros' bias
// is learnt, and the heading does not turn there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

} // namespace
} // namespace vorn
