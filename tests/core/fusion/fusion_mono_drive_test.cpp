// The single-antenna run on the drives cars make: hills and corners that
// pitch and roll the body, stops, a biased gyro, GNSS at 1 to 10 Hz; and a
// car parked with its receiver wandering. The truth of every drive is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "core/fusion/fusion_mono.h"
#include "core/fusion/fusion_run.h"
#include "core/import/importer.h"
#include "mono_drive.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using namespace test;

FusionOutput run_mono_drive(const Dataset& ds) { return run_fusion_mono(ds, FusionConfig::for_recording(ds)); }

// The roll integrated from the gyros follows the body through corners on
// grades, from gravity's roll at the start, with a small or a large gyro
// bias and GNSS fixes from 1 to 10 Hz. A log that starts on the move reads
// its first roll from readings rid of the car's turn: with an uncalibrated
// 1 °/s yaw gyro at 15 m/s, that turn's bias alone would be 1.5° of roll
// kept all drive long.
TEST(FusionMonoDrive, RollOnHillyFigureEights) {
    struct Case {
        const char* what;
        double bias;  // °/s on each axis, alternating in sign
        std::size_t fix_every;
        double v0;  // m/s at the first fix
        double roll_rms;
    };
    const Case cases[] = {{"0.5 deg/s, 10 Hz", 0.5, 10, 0, 2.0},
                          {"0.02 deg/s, 1 Hz", 0.02, 100, 0, 2.0},
                          {"1 deg/s, 10 Hz, started at 15 m/s", 1.0, 10, 15, 0.8},
                          {"0.5 deg/s, 1 Hz, started at 15 m/s", 0.5, 100, 15, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HillyDrive d = hilly_drive(hilly_figure_eights(),
                                         {.v0 = c.v0, .gyro_bias = {c.bias, -c.bias, c.bias}, .fix_every = c.fix_every});
        const FusionOutput out = run_mono_drive(d.ds);
        ASSERT_EQ(out.channels.size(), 14u) << (out.empty_reason ? out.empty_reason->en : "");
        const AngleErrors e = angle_errors(out, d.truth);
        std::printf("hilly figure-eights, %s: roll %.2f rms %.2f max, yaw %.2f rms %.2f max (deg)\n", c.what,
                    e.roll_rms, e.roll_max, e.yaw_rms, e.yaw_max);
        EXPECT_LT(e.roll_rms, c.roll_rms);
        EXPECT_LT(e.roll_max, 5.0);
        EXPECT_LT(e.yaw_rms, 2.0);
    }
}

// The filter's own roll (the integrated one switched off) on the same drive.
TEST(FusionMonoDrive, FilterRollOnHillyFigureEights) {
    const HillyDrive d = hilly_drive(hilly_figure_eights());
    FusionConfig cfg = FusionConfig::for_recording(d.ds);
    cfg.mono.roll_gyro_only = false;
    const AngleErrors e = angle_errors(run_fusion_mono(d.ds, cfg), d.truth);
    std::printf("hilly figure-eights, filter roll: %.2f rms %.2f max (deg)\n", e.roll_rms, e.roll_max);
    EXPECT_LT(e.roll_rms, 2.0);
    EXPECT_LT(e.roll_max, 5.0);
}

// A car standing does not turn, whatever its gyros read and wherever its
// receiver wanders; its roll is the one gravity shows.
TEST(FusionMonoDrive, ParkedCarHoldsItsHeadingAndReadsGravitysRoll) {
    struct Case {
        const char* what;
        Parked parked;
        double wander;  // degrees of heading allowed
    };
    const Case cases[] = {
        {"10 min, 0.5 deg/s, receiver wandering three times",
         {.wander = {{60, 60}, {250, 90}, {450, 60}}}, 5.0},
        {"10 min, 0.02 deg/s, receiver wandering three times",
         {.gyro_bias = {0.02, -0.02, 0.02}, .wander = {{60, 60}, {250, 90}, {450, 60}}}, 5.0},
        {"18 s logger at rest, -0.2 deg/s", {.seconds = 18, .gyro_bias = {0.15, -0.1, -0.2}}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dataset ds = parked(c.parked);
        const FusionOutput out = run_mono_drive(ds);
        ASSERT_EQ(out.channels.size(), 14u) << (out.empty_reason ? out.empty_reason->en : "");
        const double turned = heading_wander(out);
        double roll = 0;
        for (double r : mono_values(out, "fused_roll")) roll = std::max(roll, std::isfinite(r) ? std::fabs(r - c.parked.roll) : 1e9);
        std::printf("parked, %s: heading wanders %.2f deg, roll off gravity's by %.2f deg\n", c.what, turned, roll);
        EXPECT_LT(turned, c.wander);
        EXPECT_LT(roll, 1.0);
    }
}

} // namespace
} // namespace vorn
