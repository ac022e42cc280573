// A fusion run says when its answer cannot be trusted: inputs whose units
// disagree by a fixed factor are named with that factor, a filter whose
// state leaves any sense stops (every run ends) and shows nothing past it,
// a gap in the log is said and caught up with, and the mount single antenna
// takes for a logger mounted pitched is said. Sound drives are never
// flagged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/fusion/fusion_checks.h"
#include "core/fusion/fusion_run.h"
#include "core/fusion/mono_filter.h"
#include "fusion_drive.h"

namespace vorn {
namespace {

using namespace test;

constexpr FusionMode kTrustModes[] = {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna};

const char* trust_mode_name(FusionMode m) {
    return m == FusionMode::Orientation ? "orientation" : m == FusionMode::Navigation ? "navigation" : "mono";
}

std::string trust_said(const FusionOutput& out) {
    std::string s = out.empty_reason ? "empty: " + out.empty_reason->en : "";
    if (out.fault) s += " fault: " + out.fault->en;
    if (out.note) s += " note: " + out.note->en;
    return s;
}

// Everything the run says, in one language: why it made nothing, or why it
// is not to be trusted.
std::string trust_fault(const FusionOutput& out, bool french) {
    if (out.empty_reason) return french ? out.empty_reason->fr : out.empty_reason->en;
    return out.fault ? (french ? out.fault->fr : out.fault->en) : "";
}

TEST(FusionTrust, WrapPiEndsOnAnyAngle) {
    EXPECT_EQ(wrap_pi(1e302), std::remainder(1e302, 2 * kPi));
    EXPECT_LE(std::fabs(wrap_pi(-7e153)), kPi);
    EXPECT_NEAR(wrap_pi(2 * kPi + 0.25), 0.25, 1e-12);
    EXPECT_NEAR(wrap_pi(-3 * kPi + 0.5), -kPi + 0.5, 1e-12);
    EXPECT_TRUE(std::isnan(wrap_pi(kNaN)));
}

// Unit mistakes on a drive that turns and runs: each is named, with its
// factor, in both languages, in every mode that reads the input.
TEST(FusionTrust, AMisScaledInputIsNamedWithItsFactor) {
    struct Case {
        const char* what;
        std::function<void(FusionConfig&)> spoil;
        const char *en, *fr;  // part of what the run says
        bool orientation;     // orientation reads the input too
    };
    const Case cases[] = {
        {"GNSS speed in km/h mapped as m/s", [](FusionConfig& c) { c.gps_speed.mult = 1.0; },
         "GPS speed (values 3.6 times too large: km/h read as m/s?)",
         "GPS vitesse (valeurs 3,6 fois trop grandes : km/h lus comme m/s ?)", true},
        {"latitude and longitude in degrees read as radians",
         [](FusionConfig& c) { c.gps_lat.mult = c.gps_lon.mult = 1.0; },
         "GPS lat, GPS lon (values 57.3 times too large: degrees read as radians?)",
         "GPS lat, GPS lon (valeurs 57,3 fois trop grandes : degrés lus comme radians ?)", false},
        {"gyros in °/s read as rad/s",
         [](FusionConfig& c) { c.wx.mult = c.wy.mult = c.wz.mult = 1.0; },
         "Gyro forward, Gyro right, Gyro down (values 57.3 times too large: °/s read as rad/s?)",
         "Gyro avant, Gyro droite, Gyro bas (valeurs 57,3 fois trop grandes : °/s lus comme rad/s ?)", true},
    };
    RoadOptions o;
    o.seconds = 90;
    const Dataset ds = road_drive(o);
    for (const Case& c : cases) {
        for (const FusionMode mode : kTrustModes) {
            if (mode == FusionMode::Orientation && !c.orientation) continue;
            SCOPED_TRACE(std::string(c.what) + ", " + trust_mode_name(mode));
            FusionConfig cfg = mode_config(ds, mode);
            c.spoil(cfg);
            const FusionOutput out = run_fusion(ds, cfg);
            EXPECT_NE(trust_fault(out, false).find(c.en), std::string::npos) << trust_said(out);
            EXPECT_NE(trust_fault(out, true).find(c.fr), std::string::npos) << trust_fault(out, true);
        }
    }
}

// The drives users record: none of them is said to be mis-scaled or
// stopped, in any mode.
TEST(FusionTrust, SoundDrivesAreNotFlagged) {
    struct Case {
        const char* what;
        RoadOptions o;
    };
    std::vector<Case> cases;
    {
        RoadOptions o;
        o.seconds = 120;
        cases.push_back({"figure-eights at 10 Hz", o});
        o.fix_hz = 1;
        cases.push_back({"figure-eights at 1 Hz", o});
        o.fix_hz = 10;
        o.speed_sigma = 0.2;
        o.gyro_bias = {0.5, -0.5, 0.5};
        cases.push_back({"a noisy speed and biased gyros", o});
        o = RoadOptions{};
        o.seconds = 120;
        o.losses = {{40, 46}, {70, 75}};
        cases.push_back({"fixes lost", o});
        o.held_loss = true;
        cases.push_back({"fixes frozen through a loss", o});
        o = RoadOptions{};
        o.drive = false;
        o.seconds = 120;
        o.gyro_bias = {0.1, -0.1, 0.5};
        o.wander = {{20, 80}};
        o.speed_sigma = 0.2;
        cases.push_back({"parked, a biased gyro, a receiver wandering", o});
    }
    for (const Case& c : cases) {
        const Dataset ds = road_drive(c.o);
        for (const FusionMode mode : kTrustModes) {
            SCOPED_TRACE(std::string(c.what) + ", " + trust_mode_name(mode));
            const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
            ASSERT_FALSE(out.channels.empty()) << trust_said(out);
            EXPECT_FALSE(out.fault) << trust_said(out);
        }
    }
}

// Gyros in °/s mapped at factor 1 on a ten-minute stop-and-go drive: the
// single-antenna and navigation filters lose any sense. The run ends, says
// why, and shows no number that is no car's.
TEST(FusionTrust, ARunOnExplodingInputsEndsAndSaysSo) {
    RoadOptions o;
    o.seconds = 600;
    const Dataset ds = road_drive(o);
    for (const FusionMode mode : kTrustModes) {
        SCOPED_TRACE(trust_mode_name(mode));
        FusionConfig cfg = mode_config(ds, mode);
        cfg.wx.mult = cfg.wy.mult = cfg.wz.mult = 1.0;
        const FusionOutput out = run_fusion(ds, cfg);
        ASSERT_TRUE(out.fault) << trust_said(out);
        EXPECT_FALSE(out.fault->fr.empty());
        for (const Channel& ch : out.channels) {
            SCOPED_TRACE(ch.name);
            const bool angle = ch.name == "fused_roll" || ch.name == "fused_pitch" || ch.name == "fused_yaw" ||
                               ch.name == "fused_beta";
            for (double v : ch.values) {
                if (!std::isfinite(v)) continue;
                double bound = kInf;
                if (ch.name == "fused_lat") bound = 90.0;
                if (ch.name == "fused_lon" || angle) bound = 360.0;
                if (ch.name == "fused_speed" || ch.name == "fused_vn" || ch.name == "fused_ve") bound = kMaxCarSpeed;
                ASSERT_LE(std::fabs(v), bound);
            }
        }
    }
}

// Rows [from, to) s taken out of a drive and its truth: a log that lost
// them.
void trust_cut(Dataset& ds, RoadTruth& truth, double from, double to) {
    std::size_t a = 0, b = 0;
    while (a < ds.time.size() && ds.time[a] < from) ++a;
    b = a;
    while (b < ds.time.size() && ds.time[b] < to) ++b;
    const auto cut = [&](std::vector<double>& v) { v.erase(v.begin() + std::ptrdiff_t(a), v.begin() + std::ptrdiff_t(b)); };
    cut(ds.time);
    for (Channel& ch : ds.channels) cut(ch.values);
    cut(truth.roll);
    cut(truth.pitch);
    cut(truth.yaw);
    cut(truth.speed);
}

// Five seconds of rows missing in the middle of a 25 °/s loop: every mode
// says where the gap was, and has the heading back within 2 s.
TEST(FusionTrust, AGapInTheLogIsSaidAndCaughtUp) {
    RoadOptions o;
    o.seconds = 90;
    RoadTruth truth;
    Dataset ds = road_drive(o, &truth);
    trust_cut(ds, truth, 30, 35);
    for (const FusionMode mode : kTrustModes) {
        SCOPED_TRACE(trust_mode_name(mode));
        const FusionOutput out = run_fusion(ds, mode_config(ds, mode));
        ASSERT_FALSE(out.channels.empty()) << trust_said(out);
        EXPECT_FALSE(out.fault) << trust_said(out);
        ASSERT_TRUE(out.note) << trust_said(out);
        EXPECT_NE(out.note->en.find("gap in the log: 5.0 s at 30.0 s"), std::string::npos) << out.note->en;
        EXPECT_NE(out.note->fr.find("trou dans l'enregistrement : 5,0 s à 30,0 s"), std::string::npos)
            << out.note->fr;
        const AngleError yaw = angle_error(values(out, "fused_yaw"), truth.yaw, ds.time, 37, 60);
        EXPECT_LT(yaw.max, 5.0) << "at " << yaw.at << " s";
    }
}

// A logger pitched on a sloping dash shows it at the stands, where
// gravity's pitch and the road's part ways: single antenna says the mount
// it takes, with the pitch measured there. A level logger on a car stopped
// on a grade reads the grade and says nothing.
TEST(FusionTrust, ALoggerPitchedOnTheCarIsSaidInSingleAntenna) {
    struct Case {
        const char* what;
        double mount;  // degrees, nose up
        double grade;
        bool said;
    };
    const Case cases[] = {
        {"pitched 3 deg up", 3.0, 0.0, true},
        {"pitched 3 deg down on grades", -3.0, 0.06, true},
        {"level, stopped on grades of 8 %", 0.0, 0.08, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoadOptions o;
        o.grade = c.grade;
        RoadTruth truth;
        Dataset ds = road_drive(o, &truth);
        pitch_logger(ds, c.mount);
        const FusionOutput out = run_fusion(ds, mode_config(ds, FusionMode::MonoAntenna));
        ASSERT_FALSE(out.channels.empty()) << trust_said(out);
        const bool said = out.note && out.note->en.find("mounted pitched") != std::string::npos;
        if (!c.said) {
            // The car did stop on a slope (the case would prove nothing on
            // level ground).
            double stand_slope = 0;
            for (std::size_t i = 1; i < truth.speed.size(); ++i)
                if (truth.speed[i] == 0 && ds.time[i] > 30)
                    stand_slope = std::max(stand_slope, std::fabs(truth.pitch[i]));
            EXPECT_GT(stand_slope, 1.5);
            EXPECT_FALSE(said) << trust_said(out);
            continue;
        }
        ASSERT_TRUE(said) << trust_said(out);
        // The pitch measured, to a few tenths, in both languages.
        const std::string en_at = "mounted pitched by ", fr_at = "incliné de ";
        const std::size_t en = out.note->en.find(en_at), fr = out.note->fr.find(fr_at);
        ASSERT_NE(fr, std::string::npos) << out.note->fr;
        EXPECT_NEAR(std::stod(out.note->en.substr(en + en_at.size())), c.mount, 0.5) << out.note->en;
        std::string fr_number = out.note->fr.substr(fr + fr_at.size(), 5);
        std::replace(fr_number.begin(), fr_number.end(), ',', '.');
        EXPECT_NEAR(std::stod(fr_number), c.mount, 0.5) << out.note->fr;
        EXPECT_NE(out.note->en.find("attitude given for that mount"), std::string::npos) << out.note->en;
    }
}

} // namespace
} // namespace vorn
