// What a fusion run needs before it makes anything, the reason it gives
// when it cannot or goes without an aid, and answers that must not be
// untrue: a corner at the first sample, an empty height at the first fix, a
// heading that turns while nothing does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "core/fusion/fusion_inputs.h"
#include "core/fusion/fusion_nav.h"
#include "core/fusion/fusion_orientation.h"
#include "core/fusion/fusion_run.h"
#include "core/fusion/mono_filter.h"
#include "fusion_drive.h"

namespace vorn {
namespace {

using namespace test;

std::size_t channel_count(FusionMode mode) {
    return mode == FusionMode::MonoAntenna ? 14u : mode == FusionMode::Navigation ? 9u : 3u;
}

const char* mode_name(FusionMode mode) {
    return mode == FusionMode::MonoAntenna ? "mono" : mode == FusionMode::Navigation ? "navigation" : "orientation";
}

TEST(FusionInputs, ModesWithoutTheirInputsMakeNothingAndNameThem) {
    struct Case {
        const char* what;
        std::function<void(FusionConfig&, Dataset&)> spoil;
        // The inputs named, per mode (mono, navigation, orientation); "" = the run goes.
        const char* en[3];
    };
    const Case cases[] = {
        {"all connected", [](FusionConfig&, Dataset&) {}, {"", "", ""}},
        {"forward accelerometer on \u2014", [](FusionConfig& c, Dataset&) { c.ax.channel.reset(); },
         {"inputs not connected: Acc forward; ", "inputs not connected: Acc forward; ", ""}},
        {"down gyro naming no channel", [](FusionConfig& c, Dataset&) { c.wz.channel = "gone"; },
         {"inputs not connected: Gyro down; ", "inputs not connected: Gyro down; ", ""}},
        {"no IMU (a VBOX run)",
         [](FusionConfig& c, Dataset&) {
             for (InputRef* in : {&c.ax, &c.ay, &c.az, &c.wx, &c.wy, &c.wz}) in->channel.reset();
         },
         {"inputs not connected: Acc forward, Acc right, Acc down, Gyro forward, Gyro right, Gyro down; ",
          "inputs not connected: Acc forward, Acc right, Acc down, Gyro forward, Gyro right, Gyro down; ",
          "inputs not connected: Acc forward, Acc right, Acc down, or else one of Gyro forward, Gyro right, "
          "Gyro down (the three accelerometer axes or one gyro axis); "}},
        // Orientation holds roll and pitch with gravity (three axes) or
        // integrates a rate: one axis alone would give 0 throughout.
        {"one accelerometer, no gyro",
         [](FusionConfig& c, Dataset&) {
             for (InputRef* in : {&c.ax, &c.ay, &c.wx, &c.wy, &c.wz}) in->channel.reset();
         },
         {"inputs not connected: Acc forward, Acc right, Gyro forward, Gyro right, Gyro down; ",
          "inputs not connected: Acc forward, Acc right, Gyro forward, Gyro right, Gyro down; ",
          "inputs not connected: Acc forward, Acc right, or else one of Gyro forward, Gyro right, Gyro down "
          "(the three accelerometer axes or one gyro axis); "}},
        {"three accelerometers, no gyro",
         [](FusionConfig& c, Dataset&) {
             for (InputRef* in : {&c.wx, &c.wy, &c.wz}) in->channel.reset();
         },
         {"inputs not connected: Gyro forward, Gyro right, Gyro down; ",
          "inputs not connected: Gyro forward, Gyro right, Gyro down; ", ""}},
        {"one gyro only",
         [](FusionConfig& c, Dataset&) {
             for (InputRef* in : {&c.ax, &c.ay, &c.az, &c.wx, &c.wy}) in->channel.reset();
         },
         {"inputs not connected: Acc forward, Acc right, Acc down, Gyro forward, Gyro right; ",
          "inputs not connected: Acc forward, Acc right, Acc down, Gyro forward, Gyro right; ", ""}},
        {"no GPS position", [](FusionConfig& c, Dataset&) { c.gps_lat.channel.reset(); c.gps_lon.channel.reset(); },
         {"inputs not connected: GPS lat, GPS lon; ", "inputs not connected: GPS lat, GPS lon; ", ""}},
        {"accelerometer without a number",
         [](FusionConfig&, Dataset& d) { std::fill(d.channels[1].values.begin(), d.channels[1].values.end(), kNaN); },
         {"inputs without a single value: Acc right; ", "inputs without a single value: Acc right; ",
          "inputs without a single value: Acc right; "}},
    };
    for (const Case& c : cases) {
        for (int m = 0; m < 3; ++m) {
            const FusionMode mode = m == 0 ? FusionMode::MonoAntenna : m == 1 ? FusionMode::Navigation
                                                                            : FusionMode::Orientation;
            SCOPED_TRACE(std::string(c.what) + " / " + mode_name(mode));
            Dataset ds = drive(straight_east, {.seconds = 2});
            FusionConfig cfg = mode_config(ds, mode);
            c.spoil(cfg, ds);
            const FusionOutput out = run_fusion(ds, cfg);
            if (!*c.en[m]) {
                EXPECT_EQ(out.channels.size(), channel_count(mode));
                EXPECT_FALSE(out.empty_reason);
                continue;
            }
            EXPECT_TRUE(out.channels.empty());
            ASSERT_TRUE(out.empty_reason);
            EXPECT_EQ(out.empty_reason->en, std::string(c.en[m]) + "choose them in \u201c1 \u00b7 Inputs\u201d");
            EXPECT_TRUE(out.empty_reason->fr.ends_with("à choisir dans « 1 \u00b7 Entrées »")) << out.empty_reason->fr;
        }
    }
}

// A run that goes without an aid its mode uses says which, and why; what it
// installs is still numbers on every sample from its start.
TEST(FusionInputs, ARunWithoutAnAidSaysWhich) {
    struct Case {
        const char* what;
        FusionMode mode;
        std::function<void(FusionConfig&, Dataset&)> spoil;
        const char* en;  // the note; "" none
    };
    auto all_nan = [](Dataset& d, const char* name) {
        auto& v = d.channels[*d.find_channel(name)].values;
        std::fill(v.begin(), v.end(), kNaN);
    };
    const Case cases[] = {
        {"everything", FusionMode::MonoAntenna, [](FusionConfig&, Dataset&) {}, ""},
        {"course without a number", FusionMode::MonoAntenna,
         [&](FusionConfig&, Dataset& d) { all_nan(d, "gps_course"); }, "computed without GPS heading (no value)"},
        {"course on —", FusionMode::Orientation, [](FusionConfig& c, Dataset&) { c.gps_course.channel.reset(); },
         "computed without GPS heading (not connected)"},
        {"a clip without GPS", FusionMode::Orientation,
         [](FusionConfig& c, Dataset&) {
             for (InputRef* in : {&c.gps_lat, &c.gps_lon, &c.gps_alt, &c.gps_speed, &c.gps_course})
                 in->channel.reset();
         },
         "computed without GPS speed (not connected), GPS heading (not connected)"},
        {"no height", FusionMode::Navigation, [](FusionConfig& c, Dataset&) { c.gps_alt.channel.reset(); },
         "computed without GPS alt (not connected)"},
        {"accelerometer dead at 0", FusionMode::Orientation,
         [](FusionConfig&, Dataset& d) {
             for (std::size_t k = 0; k < 3; ++k) std::fill(d.channels[k].values.begin(), d.channels[k].values.end(), 0.0);
         },
         "computed without Acc forward, Acc right, Acc down (never gravity)"},
        {"accelerometer in g taken as m/s²", FusionMode::MonoAntenna,
         [](FusionConfig& c, Dataset&) {
             for (InputRef* in : {&c.ax, &c.ay, &c.az}) in->mult = 1 / 9.80665;
         },
         "computed without Acc forward, Acc right, Acc down (never gravity)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds = drive(straight_east, {.seconds = 2});
        FusionConfig cfg = mode_config(ds, c.mode);
        c.spoil(cfg, ds);
        const FusionOutput out = run_fusion(ds, cfg);
        ASSERT_EQ(out.channels.size(), channel_count(c.mode));
        if (!*c.en) {
            EXPECT_FALSE(out.note) << out.note->en;
        } else {
            ASSERT_TRUE(out.note);
            EXPECT_EQ(out.note->en, c.en);
            EXPECT_TRUE(out.note->fr.starts_with("calculée sans ")) << out.note->fr;
        }
        const auto& roll = values(out, "fused_roll");
        EXPECT_TRUE(std::all_of(roll.begin() + 1, roll.end(), [](double v) { return std::isfinite(v); }));
    }
}

// The dock checks the names alone, every frame: a channel without numbers
// only shows when the run reads it.
TEST(FusionInputs, TheDocksCheckLooksAtNamesOnly) {
    Dataset ds = drive(straight_east, {.seconds = 1});
    std::fill(ds.channels[1].values.begin(), ds.channels[1].values.end(), kNaN);
    FusionConfig cfg = mode_config(ds, FusionMode::MonoAntenna);
    EXPECT_FALSE(fusion_missing_inputs(ds, cfg, cfg.mode, false));
    EXPECT_TRUE(fusion_missing_inputs(ds, cfg, cfg.mode, true));
    cfg.ax.mult = kNaN;  // a factor that is not a number leaves nothing either
    std::fill(ds.channels[1].values.begin(), ds.channels[1].values.end(), 0.0);
    const auto missing = fusion_missing_inputs(ds, cfg, cfg.mode, true);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->en.starts_with("inputs without a single value: Acc forward;")) << missing->en;
}

// The reason given is the one that holds: a video's telemetry whose axis
// only spans its IMU channels and whose GPS was not read is told about its
// GPS, not about its two-stamp axis.
TEST(FusionInputs, TheReasonIsTheTrueOne) {
    struct Case {
        const char* what;
        std::function<void(Dataset&)> spoil;
        const char* en;
    };
    const Case cases[] = {
        {"telemetry without GPS",
         [](Dataset& d) {
             for (Channel& ch : d.channels) ch.time = d.time;
             d.time = {d.time.front(), d.time.back()};
             std::erase_if(d.channels, [](const Channel& ch) { return ch.name.starts_with("gps_"); });
         },
         "inputs not connected: GPS lat, GPS lon; choose them in \u201c1 \u00b7 Inputs\u201d"},
        {"GPS columns with no fix",
         [](Dataset& d) {
             for (Channel& ch : d.channels)
                 if (ch.name == "gps_lat") std::fill(ch.values.begin(), ch.values.end(), kNaN);
         },
         "no usable GNSS fix"},
        {"one fix then nothing",
         [](Dataset& d) {
             for (Channel& ch : d.channels)
                 if (ch.name == "gps_lat") std::fill(ch.values.begin() + 10, ch.values.end(), kNaN);
         },
         "a single usable GNSS position: at least two are needed"},
        {"two fixes at the very end",
         [](Dataset& d) {
             for (Channel& ch : d.channels) {
                 if (ch.name != "gps_lat") continue;
                 const std::size_t n = ch.values.size();
                 std::fill(ch.values.begin(), ch.values.end() - 2, kNaN);
                 ch.values[n - 1] += 1e-6;
             }
         },
         "fewer than 3 samples from the first GNSS fix on"},
    };
    for (const Case& c : cases) {
        Dataset ds = drive(straight_east, {.seconds = 2});
        c.spoil(ds);
        for (FusionMode mode : {FusionMode::MonoAntenna, FusionMode::Navigation}) {
            SCOPED_TRACE(std::string(c.what) + " / " + mode_name(mode));
            if (mode == FusionMode::Navigation && std::string(c.what) == "two fixes at the very end") continue;
            const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
            EXPECT_TRUE(out.channels.empty());
            ASSERT_TRUE(out.empty_reason);
            EXPECT_EQ(out.empty_reason->en, c.en);
        }
    }
}

// An empty height cell at the first fix does not throw the later heights
// away: the run is referred to the first finite one.
TEST(FusionInputs, ReferenceHeightIsTheFirstFiniteAltitude) {
    Dataset ds = drive(straight_east, {.seconds = 5});
    for (Channel& ch : ds.channels)
        if (ch.name == "gps_alt") std::fill(ch.values.begin(), ch.values.begin() + 10, kNaN);
    for (FusionMode mode : {FusionMode::MonoAntenna, FusionMode::Navigation}) {
        SCOPED_TRACE(mode_name(mode));
        const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
        ASSERT_EQ(out.channels.size(), channel_count(mode));
        EXPECT_LT(worst_gap(values(out, "fused_alt"), ds, kH0, 1, 1), 1.0);
    }
}

// A steady turn at 20 m/s and 10 °/s from the very first sample, the car
// level: its own pull to the centre (3.5 m/s²) is not tilt.
Truth turn_from_start(double t) {
    const double w = 10 * kPi / 180, v = 20, r = v / w, psi = w * t;
    return {r * std::sin(psi), r * (1 - std::cos(psi)), v * std::cos(psi), v * std::sin(psi),
            -v * w * std::sin(psi), v * w * std::cos(psi), psi, w};
}

TEST(FusionInputs, EveryModeStartsLevelInASteadyTurn) {
    const Dataset ds = drive(turn_from_start, {.seconds = 30});
    for (FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna}) {
        SCOPED_TRACE(mode_name(mode));
        const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
        ASSERT_EQ(out.channels.size(), channel_count(mode));
        // From the first sample for the forward filters; the smoothed run
        // settles in its first second.
        const double from = mode == FusionMode::MonoAntenna ? 1.0 : 0.0;
        EXPECT_LT(worst_gap(values(out, "fused_roll"), ds, 0.0, from, 0), 2.0);
        EXPECT_LT(worst_gap(values(out, "fused_pitch"), ds, 0.0, from, 0), 2.0);
        const auto& yaw = values(out, "fused_yaw");
        double worst = 0;
        for (std::size_t i = 0; i < ds.time.size(); ++i)
            if (ds.time[i] >= 2)
                worst = std::max(worst, std::fabs(wrap_pi(yaw[i] * kPi / 180 - turn_from_start(ds.time[i]).yaw)));
        EXPECT_LT(worst * 180 / kPi, 3.0);
    }
}

// Largest departure of a channel from `expected` (degrees, the short way
// round for a heading) over the finite samples; a channel with none fails.
double worst_angle(const std::vector<double>& v, double expected) {
    double worst = 0;
    std::size_t finite = 0;
    for (double x : v) {
        if (!std::isfinite(x)) continue;
        ++finite;
        worst = std::max(worst, std::fabs(wrap_pi((x - expected) * kPi / 180)) * 180 / kPi);
    }
    return finite ? worst : 1e9;
}

// A car standing still: gravity says nothing of the heading, and neither
// does a receiver wandering at rest. Roll and pitch are held too, but by
// orientation and single antenna only: navigation takes the first fix's
// rolling speed, gone at the next fix with no braking felt, for a tilt.
TEST(FusionInputs, EveryModeHoldsTheHeadingOfACarStandingStill) {
    struct Case {
        const char* what;
        Standing drive;
        double tolerance;  // degrees
    };
    const Case cases[] = {
        // Navigation turns with the Earth, which these still gyros do not
        // feel: 0.09° in the 30 s.
        {"noise-free IMU", {.accel_sigma = 0}, 0.1},
        {"accelerometer noise 0.3 m/s²", {}, 3.0},
        {"receiver creeping at walking pace", {.creep = true}, 3.0},
    };
    for (FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode_name(mode)) + ", " + c.what);
            const Dataset ds = standing_east(c.drive);
            const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
            ASSERT_FALSE(out.channels.empty()) << (out.empty_reason ? out.empty_reason->en : "");
            EXPECT_LE(worst_angle(values(out, "fused_yaw"), 90.0), c.tolerance);
            if (mode == FusionMode::Navigation) continue;
            EXPECT_LE(worst_angle(values(out, "fused_roll"), 0.0), c.tolerance);
            EXPECT_LE(worst_angle(values(out, "fused_pitch"), 0.0), c.tolerance);
        }
    }
}

// One reading no sensor can give, in the middle of a three-minute road
// drive (a yaw rate of 1e30 °/s, then a roll rate that is not a number): a
// missing sample, so every mode runs to the end without a note and with the
// angles of the same drive without them.
TEST(FusionInputs, AnImpossibleGyroReadingIsAMissingSample) {
    RoadOptions o;
    o.seconds = 180;
    const Dataset clean = road_drive(o);
    Dataset spoiled = clean;
    spoiled.channels[5].values[10000] = 1e30;  // gyr_z at 100 s, in the loop of an eight
    spoiled.channels[3].values[12000] = kNaN;  // gyr_x at 120 s
    for (const FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna}) {
        SCOPED_TRACE(mode_name(mode));
        const FusionOutput before = run_fusion(clean, mode_config(clean, mode));
        const FusionOutput after = run_fusion(spoiled, mode_config(spoiled, mode));
        ASSERT_EQ(after.channels.size(), channel_count(mode));
        EXPECT_EQ(after.note.has_value(), before.note.has_value()) << (after.note ? after.note->en : "");
        for (const char* name : {"fused_roll", "fused_pitch", "fused_yaw"}) {
            SCOPED_TRACE(name);
            const auto &a = values(after, name), &b = values(before, name);
            ASSERT_EQ(a.size(), spoiled.time.size());
            ASSERT_EQ(b.size(), clean.time.size());
            double worst = 0;
            for (std::size_t i = 9900; i < a.size(); ++i) {
                ASSERT_TRUE(std::isfinite(a[i])) << "at " << spoiled.time[i] << " s";
                if (std::isfinite(b[i])) worst = std::max(worst, std::fabs(std::remainder(a[i] - b[i], 360.0)));
            }
            EXPECT_LT(worst, 1.0);
        }
    }
}

} // namespace
} // namespace vorn
