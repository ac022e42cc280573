// The attitude of road drives as cars make them, minutes long, against
// their truth: figure-eights on grades with stops, GNSS at 1 to 10 Hz with
// noisy speeds, GNSS outages and a biased gyro on a parked car.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/fusion/fusion_run.h"
#include "fusion_drive.h"

namespace vorn {
namespace {

using namespace test;

FusionOutput run(const Dataset& ds, FusionMode mode) { return run_fusion(ds, mode_config(ds, mode)); }

struct Errors {
    AngleError roll, pitch, yaw;
};

// Roll and pitch over the whole run; yaw once the car has driven for a
// while (parked at the start, nothing gives its heading).
Errors errors(const FusionOutput& out, const Dataset& ds, const RoadTruth& truth, double yaw_from = 45) {
    return {angle_error(values(out, "fused_roll"), truth.roll, ds.time),
            angle_error(values(out, "fused_pitch"), truth.pitch, ds.time),
            angle_error(values(out, "fused_yaw"), truth.yaw, ds.time, yaw_from)};
}

void record(const std::string& key, const AngleError& e) {
    ::testing::Test::RecordProperty(key + "_rms", std::to_string(e.rms));
    ::testing::Test::RecordProperty(key + "_max", std::to_string(e.max));
}

// Each course and speed counts once, when its fix comes: at 1 Hz as at
// 10 Hz the yaw stays within 2° rms and 6° at worst, and roll and pitch
// within 0.8° rms and 3°, through 0.05 m/s of speed noise and gyro biases.
TEST(FusionRoad, OrientationFollowsFigureEightsAtEveryFixRate) {
    struct Case {
        const char* what;
        double fix_hz, speed_sigma;
        std::array<double, 3> bias;  // °/s
        unsigned seed = 3;
    };
    const Case cases[] = {
        {"1 Hz", 1, 0.05, {0.02, -0.02, 0.02}},
        {"5 Hz", 5, 0.05, {0.02, -0.02, 0.02}},
        {"10 Hz", 10, 0.05, {0.02, -0.02, 0.02}},
        {"10 Hz, a clean speed", 10, 0.0, {0.02, -0.02, 0.02}},
        {"10 Hz, gyros biased 0.5 °/s", 10, 0.05, {0.5, -0.5, 0.5}},
        // Drives whose noise keeps the speed under the moving one for a
        // second after the car pulls away: the reading must not be taken
        // as a 10° tilt meanwhile.
        {"10 Hz, a slow start from the first stand", 10, 0.05, {0.02, -0.02, 0.02}, 6},
        {"10 Hz, a slow start after a stop", 10, 0.05, {0.02, -0.02, 0.02}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoadOptions o;
        o.fix_hz = c.fix_hz;
        o.speed_sigma = c.speed_sigma;
        o.gyro_bias = c.bias;
        o.seed = c.seed;
        RoadTruth truth;
        const Dataset ds = road_drive(o, &truth);
        const FusionOutput out = run(ds, FusionMode::Orientation);
        ASSERT_EQ(out.channels.size(), 3u);
        EXPECT_FALSE(out.note.has_value());
        const Errors e = errors(out, ds, truth);
        record(std::string(c.what) + " yaw", e.yaw);
        record(std::string(c.what) + " pitch", e.pitch);
        record(std::string(c.what) + " roll", e.roll);
        EXPECT_LT(e.yaw.rms, 2.0);
        EXPECT_LT(e.yaw.max, 6.0) << "at " << e.yaw.at << " s";
        for (const AngleError* tilt : {&e.roll, &e.pitch}) {
            EXPECT_LT(tilt->rms, 0.8);
            EXPECT_LT(tilt->max, 3.0) << "at " << tilt->at << " s";
        }
    }
}

// Two losses of 30 s in a five-minute drive. Orientation holds roll and
// pitch within 4° throughout. Navigation's own largest errors on this drive
// (2° of pitch in a hard braking from 45 m/s) come with or without GNSS:
// through each loss and the ten seconds after it, its roll and pitch stay
// within 0.1° of the same drive's without the losses.
TEST(FusionRoad, GnssOutagesLeaveTheAttitudeToTheGyros) {
    const std::vector<std::array<double, 2>> losses = {{70, 100}, {190, 220}};
    RoadTruth truth;
    const Dataset whole = road_drive(RoadOptions{}, &truth);
    const FusionOutput nav_whole = run(whole, FusionMode::Navigation);
    ASSERT_FALSE(nav_whole.channels.empty());
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "values held, gps_valid 0" : "empty cells");
        RoadOptions o;
        o.losses = losses;
        o.held_loss = held;
        const Dataset ds = road_drive(o);
        for (const FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation}) {
            const bool nav = mode == FusionMode::Navigation;
            SCOPED_TRACE(nav ? "navigation" : "orientation");
            const FusionOutput out = run(ds, mode);
            ASSERT_FALSE(out.channels.empty());
            const std::string key = std::string(held ? "held " : "empty ") + (nav ? "navigation" : "orientation");
            std::vector<std::array<double, 2>> spans = {{0, kInf}};
            if (nav) spans = {{losses[0][0], losses[0][1] + 10}, {losses[1][0], losses[1][1] + 10}};
            for (const auto& span : spans) {
                SCOPED_TRACE(span[0]);
                for (const char* name : {"fused_roll", "fused_pitch"}) {
                    const auto& truth_angle = std::string(name) == "fused_roll" ? truth.roll : truth.pitch;
                    const AngleError e = angle_error(values(out, name), truth_angle, ds.time, span[0], span[1]);
                    record(key + " " + name, e);
                    const double limit =
                        nav ? angle_error(values(nav_whole, name), truth_angle, ds.time, span[0], span[1]).max + 0.1
                            : 4.0;
                    EXPECT_LT(e.max, limit) << name << " at " << e.at << " s";
                }
            }
        }
    }
}

// A VBOX-like log of a car at rest: 100 Hz, accelerations in g and rates in
// °/s set up by hand, the yaw gyro biased −0.2 °/s, the receiver's position
// jittering by centimetres at 0 km/h.
std::pair<Dataset, FusionConfig> vbox_at_rest(double seconds) {
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t n = std::size_t(seconds * 100) + 1;
    const double roll = -1.8 * kPi / 180, pitch = 1.65 * kPi / 180;
    const double g[3] = {std::sin(pitch), -std::sin(roll) * std::cos(pitch), -std::cos(roll) * std::cos(pitch)};
    Dataset ds;
    const char* names[] = {"x_accel", "y_accel", "z_accel", "roll_rate", "pitch_rate", "yaw_rate",
                           "latitude", "longitude", "height", "velocity", "heading"};
    for (const char* name : names) ds.channels.push_back(channel(name, std::vector<double>(n)));
    const double bias[3] = {0.05, -0.03, -0.2};
    for (std::size_t i = 0; i < n; ++i) {
        ds.time.push_back(0.01 * double(i));
        for (std::size_t k = 0; k < 3; ++k) ds.channels[k].values[i] = g[k] + 0.003 * noise(rng);
        for (std::size_t k = 0; k < 3; ++k) ds.channels[3 + k].values[i] = bias[k] + 0.1 * noise(rng);
        ds.channels[6].values[i] = kDriveLat0 + 0.02 * noise(rng) / 111000;
        ds.channels[7].values[i] = kLon0 + 0.02 * noise(rng) / 75000;
        ds.channels[8].values[i] = kH0 + 0.05 * noise(rng);
        ds.channels[9].values[i] = 0.0;
        ds.channels[10].values[i] = 212.0;
    }
    FusionConfig cfg = FusionConfig::for_recording(ds);
    const std::pair<InputRef FusionConfig::*, InputRef> inputs[] = {
        {&FusionConfig::ax, {"x_accel", 9.80665}},       {&FusionConfig::ay, {"y_accel", 9.80665}},
        {&FusionConfig::az, {"z_accel", 9.80665}},       {&FusionConfig::wx, {"roll_rate", kPi / 180}},
        {&FusionConfig::wy, {"pitch_rate", kPi / 180}},  {&FusionConfig::wz, {"yaw_rate", kPi / 180}},
        {&FusionConfig::gps_lat, {"latitude", 1.0}},     {&FusionConfig::gps_lon, {"longitude", 1.0}},
        {&FusionConfig::gps_alt, {"height", 1.0}},       {&FusionConfig::gps_speed, {"velocity", 1 / 3.6}},
        {&FusionConfig::gps_course, {"heading", 1.0}}};
    for (const auto& [key, input] : inputs) cfg.*key = input;
    return {std::move(ds), cfg};
}

// The largest turn of a heading from its first shown value on (a car that
// has not moved yet shows none); a heading that goes missing once shown
// counts as turned round.
double largest_turn(const std::vector<double>& yaw) {
    double turned = 0, worst = 0;
    std::size_t first = 0;
    while (first < yaw.size() && !std::isfinite(yaw[first])) ++first;
    for (std::size_t i = first + 1; i < yaw.size(); ++i) {
        turned += std::isfinite(yaw[i] - yaw[i - 1]) ? std::remainder(yaw[i] - yaw[i - 1], 360.0) : 180.0;
        worst = std::max(worst, std::fabs(turned));
    }
    return worst;
}

TEST(FusionRoad, AParkedCarsHeadingHoldsWithABiasedGyro) {
    RoadOptions o;
    o.drive = false;
    o.seconds = 600;
    o.gyro_bias = {0.1, -0.1, 0.5};
    o.wander = {{60, 120}, {250, 330}, {480, 540}};
    const Dataset parked = road_drive(o);
    const auto [vbox, vbox_cfg] = vbox_at_rest(18);
    struct Case {
        const char* what;
        const Dataset* ds;
        FusionConfig cfg;
        double turn, roll, pitch;  // the largest turn allowed (°), the true roll and pitch (°)
    };
    std::vector<Case> cases;
    for (const FusionMode mode : {FusionMode::Orientation, FusionMode::Navigation}) {
        FusionConfig a = mode_config(parked, mode), b = vbox_cfg;
        b.mode = mode;
        const bool nav = mode == FusionMode::Navigation;
        cases.push_back({nav ? "10 min parked, navigation" : "10 min parked, orientation", &parked, a, 5, 0, 0});
        cases.push_back({nav ? "VBOX at rest, navigation" : "VBOX at rest, orientation", &vbox, b, 1, -1.8, 1.65});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FusionOutput out = run_fusion(*c.ds, c.cfg);
        ASSERT_FALSE(out.channels.empty()) << (out.empty_reason ? out.empty_reason->en : "");
        const double turn = largest_turn(values(out, "fused_yaw"));
        ::testing::Test::RecordProperty(c.what, std::to_string(turn));
        EXPECT_LT(turn, c.turn);
        EXPECT_LT(worst_gap(values(out, "fused_roll"), *c.ds, c.roll, 0, 0), 1.0);
        EXPECT_LT(worst_gap(values(out, "fused_pitch"), *c.ds, c.pitch, 0, 0), 1.0);
    }
}

} // namespace
} // namespace vorn
