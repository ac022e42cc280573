// Single antenna with a logger mounted pitched on the car (a sloping dash):
// the stands measure the mount, the run takes it into the car's axes, and
// the logger's attitude comes out right in corners, where a mount read as
// level leaks the yaw rate into the roll. A car stopped on a real slope has
// no mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fusion/fusion_mono.h"
#include "core/fusion/fusion_run.h"
#include "fusion_drive.h"

namespace vorn {
namespace {

using namespace test;

std::string note_of(const FusionOutput& out) { return out.note ? out.note->en : std::string(); }

// The number after `at` in `text`, read with a decimal comma or point.
double number_after(const std::string& text, const std::string& at) {
    const std::size_t k = text.find(at);
    if (k == std::string::npos) return kNaN;
    std::string digits = text.substr(k + at.size(), 6);
    std::replace(digits.begin(), digits.end(), ',', '.');
    return std::stod(digits);
}

// The drive of road_drive (stands at its start and every third lap, loops
// at 25 and 20 °/s, grades up to the case's) with the logger pitched on the
// car: roll and pitch of the logger within a few tenths of their truth all
// along, the mount said with the value taken. Read as level, a 3° mount
// ran the roll 11–18° off in these loops. The level logger on 8 % grades is
// the control: the slope at its stands is the road's, nothing is taken.
TEST(FusionMount, APitchedLoggerReadsItsAttitudeInSingleAntenna) {
    struct Case {
        const char* what;
        double mount;  // degrees, nose up
        double grade;
    };
    const Case cases[] = {
        {"pitched 3 deg up on level roads", 3.0, 0.0},
        {"pitched 3 deg down on grades of 6 %", -3.0, 0.06},
        {"pitched 5 deg up on grades of 4 %", 5.0, 0.04},
        {"level, stopped on grades of 8 %", 0.0, 0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoadOptions o;
        o.grade = c.grade;
        RoadTruth truth;
        Dataset ds = road_drive(o, &truth);
        pitch_logger(ds, c.mount);
        // The logger's pitch is the road's and the mount's; the car does
        // not roll, nor does a logger turned only about its y axis.
        for (double& p : truth.pitch) p += c.mount;
        const FusionOutput out = run_fusion(ds, mode_config(ds, FusionMode::MonoAntenna));
        ASSERT_FALSE(out.channels.empty());
        EXPECT_FALSE(out.fault) << out.fault->en;
        const AngleError roll = angle_error(values(out, "fused_roll"), truth.roll, ds.time, 2);
        const AngleError pitch = angle_error(values(out, "fused_pitch"), truth.pitch, ds.time, 2);
        EXPECT_LT(roll.max, 2.0) << "at " << roll.at << " s";
        EXPECT_LT(pitch.max, 1.5) << "at " << pitch.at << " s";
        EXPECT_LT(pitch.rms, 0.5);
        const std::string note = note_of(out);
        // Nothing says the attitude is not to be trusted: it is right.
        EXPECT_EQ(note.find("not to be trusted"), std::string::npos) << note;
        if (c.mount == 0.0) {
            EXPECT_EQ(note.find("mounted pitched"), std::string::npos) << note;
            continue;
        }
        ASSERT_TRUE(out.note);
        EXPECT_NEAR(number_after(note, "mounted pitched by "), c.mount, 0.3) << note;
        EXPECT_NEAR(number_after(out.note->fr, "incliné de "), c.mount, 0.3) << out.note->fr;
    }
}

// The run made again in the car's axes gives the same numbers whether its
// records are kept compact (the smoother recomputing each prediction from
// the inputs it was made with) or whole; with an antenna off the logger.
TEST(FusionMount, ThePitchedRunKeepsCompactAndPlainRecordsEqual) {
    RoadOptions o;
    o.seconds = 45;
    o.grade = 0.0;
    Dataset ds = road_drive(o);
    pitch_logger(ds, 4.0);
    FusionConfig cfg = mode_config(ds, FusionMode::MonoAntenna);
    cfg.lever = {0.5, 0.2, -0.8};
    const FusionOutput a = run_fusion_mono(ds, cfg, MonoRecords::Compact);
    const FusionOutput b = run_fusion_mono(ds, cfg, MonoRecords::Plain);
    ASSERT_EQ(a.channels.size(), 14u);
    // Its only stand is at the start, before 25 s of driving: the mount is
    // read a little short, but read.
    EXPECT_NEAR(number_after(note_of(a), "mounted pitched by "), 4.0, 0.6) << note_of(a);
    expect_same_channels(a, b);
}

} // namespace
} // namespace vorn
