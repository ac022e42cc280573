// Orientation mode against the speeds real receivers give: one that steps
// from 0 to 10 m/s in a row after a long stand, and a cheap one that
// scatters its speed by tenths of a metre a second.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/fusion/fusion_run.h"
#include "scene_drive.h"

namespace vorn {
namespace {

using namespace test;

struct LevelErrors {
    AngleError roll, pitch;
};

LevelErrors orientation_errors(const Dataset& ds, const SceneTruth& truth, double from) {
    const FusionOutput out = run_fusion(ds, mode_config(ds, FusionMode::Orientation));
    EXPECT_FALSE(out.channels.empty());
    EXPECT_FALSE(out.fault) << out.fault->en;
    return {angle_error(values(out, "fused_roll"), truth.roll, ds.time, from),
            angle_error(values(out, "fused_pitch"), truth.pitch, ds.time, from)};
}

// A car stands on valid fixes, then pulls away at 2.5 m/s² and takes a
// 25 °/s corner at 15 m/s. Its speed channel says 0 until the car does
// 10 m/s (a receiver whose Doppler settles late, a speed held by the
// logger) and then the car's speed, in one row or over a ramp of 3 s;
// positions and courses are the car's throughout. The speed's jump is no
// acceleration of the car, and once the speed agrees with the positions
// the run reads the corner right.
TEST(FusionOrientationSpeed, ASpeedThatStepsAfterAStandIsTakenOnceItHolds) {
    struct Case {
        const char* what;
        double stand;          // s
        double ramp;           // s over which the speed climbs to the car's
        double rest_sigma;     // m/s of the receiver's speed at rest
    };
    const Case cases[] = {
        {"a stand of 40 s, a step", 40, 0, 0.17},
        {"a stand of 5 minutes, a step", 300, 0, 0.17},
        {"a stand of 5 minutes at a speed of 0, a step", 300, 0, 0},
        {"a stand of 5 minutes, a ramp of 3 s", 300, 3, 0.17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneOptions o;
        o.grade = 0.03;
        o.rest_speed_sigma = c.rest_sigma;
        o.steps = {{c.stand, 0}, {10, 15, 2.5}, {8, 15, 2, 25}, {6, 15}, {8, 15, 2, -25}, {6, 15}};
        SceneTruth truth;
        Dataset ds = scene_drive(o, &truth);
        std::vector<double>& speed = ds.channels[9].values;  // km/h
        std::size_t step = 0;
        while (step < truth.speed.size() && (ds.time[step] < c.stand || truth.speed[step] < 10)) ++step;
        ASSERT_LT(step, truth.speed.size());
        for (std::size_t i = 0; i < step; ++i)
            if (ds.time[i] >= c.stand) speed[i] = 0;
        for (std::size_t i = step; i < speed.size() && ds.time[i] < ds.time[step] + c.ramp; ++i)
            speed[i] *= (ds.time[i] - ds.time[step]) / c.ramp;
        const LevelErrors e = orientation_errors(ds, truth, ds.time[step] + c.ramp + 2.0);
        EXPECT_LT(e.roll.max, 3.0) << "at " << e.roll.at << " s";
        EXPECT_LT(e.pitch.max, 3.0) << "at " << e.pitch.at << " s";
    }
}

// A cheap receiver's speed, 0.3 m/s of noise at 10 Hz or 0.2 m/s at 5 Hz,
// on a drive of slow U-turns (6 m/s at 30 °/s), hard braking (6 m/s²) and
// straights on grades: the speed's slope is read over enough fixes that
// its noise tilts nothing, and no later than the braking it reads.
TEST(FusionOrientationSpeed, ACheapReceiversSpeedNoiseTiltsNothing) {
    struct Case {
        const char* what;
        double fix_hz, speed_sigma;
    };
    for (const Case& c : {Case{"10 Hz, 0.3 m/s", 10, 0.3}, Case{"5 Hz, 0.2 m/s", 5, 0.2}}) {
        SCOPED_TRACE(c.what);
        SceneOptions o;
        o.speed0 = 20;
        o.fix_hz = c.fix_hz;
        o.speed_sigma = c.speed_sigma;
        o.steps = {{10, 20},        {5, 6, 6},   {6, 6, 2, 30},  {10, 25, 3}, {5, 25},
                   {5, 6, 6},       {6, 6, 2, -30}, {10, 30, 3}, {6, 30},     {6, 8, 6},
                   {6, 8, 2, 30},   {10, 20, 3}};
        SceneTruth truth;
        const Dataset ds = scene_drive(o, &truth);
        const LevelErrors e = orientation_errors(ds, truth, 3.0);
        EXPECT_LT(e.roll.max, 3.0) << "at " << e.roll.at << " s";
        EXPECT_LT(e.pitch.max, 3.0) << "at " << e.pitch.at << " s";
    }
}

} // namespace
} // namespace vorn
