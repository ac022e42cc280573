// The single-antenna run on drives made here with a known truth, and on the
// edges of its input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>

#include "core/fusion/fusion_mono.h"
#include "fusion_drive.h"

namespace vorn {
namespace {

using namespace test;

FusionOutput run(const Dataset& ds, MonoRecords form = MonoRecords::Compact) {
    return run_fusion_mono(ds, FusionConfig::for_recording(ds), form);
}

TEST(FusionMono, AtRestTheCarStaysOnItsFix) {
    const Dataset ds = drive(at_rest, {.seconds = 10});
    const FusionOutput out = run(ds);
    ASSERT_EQ(out.channels.size(), 14u);
    EXPECT_LT(worst_gap(values(out, "fused_speed"), ds, 0.0, 0, 0), 0.05);
    EXPECT_LT(worst_position_error(out, ds, at_rest, 0, 0), 0.1);
    EXPECT_LT(worst_gap(values(out, "fused_alt"), ds, kH0, 0, 0), 0.2);
    EXPECT_EQ(worst_gap(values(out, "fused_beta"), ds, 0.0, 0, 0), 0.0);  // below 1 m/s: exactly 0
}

TEST(FusionMono, StraightEast) {
    const Dataset ds = drive(straight_east);
    const FusionOutput out = run(ds);
    ASSERT_EQ(out.channels.size(), 14u);
    EXPECT_LT(worst_gap(values(out, "fused_yaw"), ds, 90.0, 1, 1), 1.0);
    EXPECT_LT(worst_gap(values(out, "fused_beta"), ds, 0.0, 1, 1), 1.0);
    EXPECT_LT(worst_gap(values(out, "fused_roll"), ds, 0.0, 1, 1), 1.0);
    EXPECT_LT(worst_gap(values(out, "fused_pitch"), ds, 0.0, 1, 1), 1.0);
    EXPECT_LT(worst_gap(values(out, "fused_speed"), ds, 20.0, 1, 1), 0.1);
    EXPECT_LT(worst_position_error(out, ds, straight_east, 1, 1), 0.3);
}

TEST(FusionMono, ClockwiseCircle) {
    const Dataset ds = drive(circle);
    const FusionOutput out = run(ds);
    ASSERT_EQ(out.channels.size(), 14u);
    EXPECT_LT(worst_gap(values(out, "fused_yaw_rate"), ds, 0.4 * 180 / kPi, 1, 1), 1.0);  // +22.9 °/s, across ±180°
    EXPECT_LT(worst_gap(values(out, "fused_a_lat"), ds, 8.0, 1, 1), 0.3);
    EXPECT_LT(worst_gap(values(out, "fused_a_long"), ds, 0.0, 1, 1), 0.3);
    EXPECT_LT(worst_gap(values(out, "fused_speed"), ds, 20.0, 1, 1), 0.1);
    EXPECT_LT(worst_gap(values(out, "fused_beta"), ds, 0.0, 1, 1), 1.0);
    EXPECT_LT(worst_position_error(out, ds, circle, 1, 1), 0.3);
    const auto& lon = values(out, "fused_lon");
    const auto [lo, hi] = std::minmax_element(lon.begin(), lon.end());
    EXPECT_NEAR((*hi - *lo) * kPi / 180 * radii().k_e, 100.0, 0.3);
    // Yaw follows the truth through every heading.
    const auto& yaw = values(out, "fused_yaw");
    double worst = 0;
    for (std::size_t i = 100; i + 100 < ds.time.size(); ++i) {
        double d = std::fmod(yaw[i] - circle(ds.time[i]).yaw * 180 / kPi, 360.0);
        d = d > 180 ? d - 360 : d < -180 ? d + 360 : d;
        worst = std::max(worst, std::fabs(d));
        ASSERT_GE(yaw[i], 0.0);
        ASSERT_LT(yaw[i], 360.0);
    }
    EXPECT_LT(worst, 1.0);
}

TEST(FusionMono, LeverArmDoesNotBiasThePosition) {
    const DriveOptions o{.lever = {1.0, 0.5, -1.0}};
    const Dataset ds = drive(circle, o);
    FusionConfig cfg = FusionConfig::for_recording(ds);
    cfg.lever = o.lever;
    const FusionOutput out = run_fusion_mono(ds, cfg);
    EXPECT_LT(worst_position_error(out, ds, circle, 1, 1), 0.3);
    // The height starts the lever arm below the antenna's and follows the
    // GNSS heights and the body's own constraint (no vertical speed is made
    // up as zero, which a grade would belie).
    EXPECT_LT(worst_gap(values(out, "fused_alt"), ds, kH0, 1, 1), 0.3);
    EXPECT_LT(worst_gap(values(out, "fused_speed"), ds, 20.0, 1, 1), 0.1);
}

// Without speed and course no epoch may pass for a stop: the moving car
// keeps its position updates and its speed.
TEST(FusionMono, CircleWithoutSpeedOrCourse) {
    const Dataset ds = drive(circle, {.seconds = 40, .speed_and_course = false});
    const FusionOutput out = run(ds);
    ASSERT_EQ(out.channels.size(), 14u);
    // From rest and north, heading and speed are found from the track alone.
    EXPECT_LT(worst_gap(values(out, "fused_speed"), ds, 20.0, 20, 2), 0.2);
    EXPECT_LT(worst_position_error(out, ds, circle, 20, 2), 0.3);
}

TEST(FusionMono, WithoutAltitudeTheRunWorksAtZeroHeight) {
    const Dataset ds = drive(straight_east, {.seconds = 5, .altitude = false});
    const FusionOutput out = run(ds);
    EXPECT_LT(worst_position_error(out, ds, straight_east, 1, 1), 0.3);
    EXPECT_LT(worst_gap(values(out, "fused_alt"), ds, 0.0, 1, 1), 0.3);
}

// Records kept compact and recomputed backwards give the very same numbers.
TEST(FusionMono, CompactRecordsMatchThePlainOnesBitForBit) {
    const Dataset ds = drive(circle, {.seconds = 2, .lever = {0.3, 0.1, -0.5}});
    const FusionOutput a = run(ds, MonoRecords::Compact), b = run(ds, MonoRecords::Plain);
    ASSERT_EQ(a.channels.size(), 14u);
    expect_same_channels(a, b);
}

TEST(FusionMono, OwnTimeBasesAndBadImuSamples) {
    Dataset ds = drive(circle, {.seconds = 10});
    // GNSS at its own 10 Hz (no held copies), one IMU sample lost.
    for (Channel& ch : ds.channels) {
        if (ch.name.rfind("gps_", 0) != 0) continue;
        std::vector<double> t, v;
        for (std::size_t i = 0; i < ch.values.size(); i += 10) {
            t.push_back(ds.time[i]);
            v.push_back(ch.values[i]);
        }
        ch.time = std::move(t);
        ch.values = std::move(v);
    }
    ds.channels[5].values[300] = NAN;
    ds.channels[0].values.resize(ds.time.size() - 50);  // a column cut short
    const FusionOutput out = run(ds);
    ASSERT_EQ(out.channels.size(), 14u);
    EXPECT_LT(worst_position_error(out, ds, circle, 1, 1), 0.4);
    EXPECT_LT(worst_gap(values(out, "fused_speed"), ds, 20.0, 1, 1), 0.2);
}

// Video telemetry's axis only spans its channels: the run takes the accelerometer's stamps.
TEST(FusionMono, RecordingWithoutSharedAxis) {
    Dataset ds = drive(straight_east, {.seconds = 3});
    for (Channel& ch : ds.channels) ch.time = ds.time;
    const std::vector<double> stamps = ds.time;
    ds.time = {stamps.front(), stamps.back()};
    const FusionOutput out = run(ds);
    ASSERT_EQ(out.channels.size(), 14u);
    EXPECT_EQ(out.channels[13].time, stamps);
    ds.time = stamps;
    EXPECT_LT(worst_gap(values(out, "fused_speed"), ds, 20.0, 1, 1), 0.1);
}

TEST(FusionMono, EmptyRunsSayWhy) {
    struct Case {
        const char* what;
        std::function<void(Dataset&)> spoil;
        const char* en;
    };
    const Case cases[] = {
        {"two samples, one fix", [](Dataset& d) {
             d.time.resize(2);
             for (Channel& ch : d.channels) ch.values.resize(2);
         }, "a single usable GNSS position: at least two are needed"},
        {"two samples, two fixes", [](Dataset& d) {
             d.time.resize(2);
             for (Channel& ch : d.channels) ch.values.resize(2);
             d.channels[6].values[1] += 1e-6;
         }, "fewer than 3 samples from the first GNSS fix on"},
        {"no GNSS columns", [](Dataset& d) { d.channels.resize(6); },
         "inputs not connected: GPS lat, GPS lon; choose them in \u201c1 \u00b7 Inputs\u201d"},
        {"latitude 0", [](Dataset& d) { std::fill(d.channels[6].values.begin(), d.channels[6].values.end(), 0.0); },
         "no usable GNSS fix"},
        {"gps_valid 0", [](Dataset& d) { std::fill(d.channels[11].values.begin(), d.channels[11].values.end(), 0.0); },
         "no usable GNSS fix"},
        {"NaN latitude", [](Dataset& d) { std::fill(d.channels[6].values.begin(), d.channels[6].values.end(), NAN); },
         "no usable GNSS fix"},
    };
    for (const Case& c : cases) {
        Dataset ds = drive(straight_east, {.seconds = 1});
        c.spoil(ds);
        const FusionOutput out = run(ds);
        EXPECT_TRUE(out.channels.empty()) << c.what;
        ASSERT_TRUE(out.empty_reason) << c.what;
        EXPECT_EQ(out.empty_reason->en, c.en) << c.what;
        EXPECT_FALSE(out.empty_reason->fr.empty());
    }
    Dataset three = drive(straight_east, {.seconds = 0.02});
    ASSERT_EQ(three.time.size(), 3u);
    three.channels[6].values[2] += 1e-6;  // a second fix
    const FusionOutput out = run(three);
    EXPECT_EQ(out.channels.size(), 14u);
    EXPECT_FALSE(out.empty_reason);
}

// A held IMU that reads nothing (not even gravity), the fix frozen until the
// last sample, and every aid refused by its gate: the filter only
// integrates, so the vertical velocity grows by g·dt with the clamped step:
// repeated stamps count 0.1 ms, a 5 s gap 1 s.
Dataset unaided(std::vector<double> time, std::vector<double> roll_rate_deg) {
    Dataset ds;
    ds.time = std::move(time);
    const std::size_t n = ds.time.size();
    ds.channels.push_back(test::channel("gps_lat", std::vector<double>(n, kDriveLat0)));
    ds.channels.push_back(test::channel("gps_lng", std::vector<double>(n, kLon0)));
    ds.channels[1].values.back() += 1e-6;  // a run needs a second fix
    for (const char* a : {"acc_x", "acc_y", "acc_z"}) ds.channels.push_back(test::channel(a, std::vector<double>(n, 0.0)));
    ds.channels.push_back(test::channel("gyr_x", std::move(roll_rate_deg)));
    for (const char* g : {"gyr_y", "gyr_z"}) ds.channels.push_back(test::channel(g, std::vector<double>(n, 0.0)));
    return ds;
}

FusionOutput run_unaided(const Dataset& ds) {
    FusionConfig cfg = FusionConfig::for_recording(ds);
    cfg.mono.gate_chi2 = 1e-12;  // only an aid that changes nothing passes
    return run_fusion_mono(ds, cfg);
}

TEST(FusionMono, FrozenFixAndClampedSteps) {
    const std::vector<double> time = {0.0, 0.5, 1.0, 1.0, 6.0, 6.5, 7.0, 7.0, 7.0, 7.5};
    const std::size_t n = time.size();
    Dataset ds = unaided(time, std::vector<double>(n, 0.0));
    ds.channels.push_back(test::channel("gps_speed_kmh", std::vector<double>(n, 0.0)));
    ds.channels[0].values[0] = NAN;  // no fix yet
    const FusionOutput out = run_unaided(ds);
    ASSERT_EQ(out.channels.size(), 14u);
    const auto& vd = values(out, "fused_vd");
    EXPECT_TRUE(std::isnan(vd[0])) << "before the first fix";
    // The stop at the first fix may leave a small accelerometer bias: the
    // downward acceleration is whatever the first step shows, then constant.
    const double expected_dt[] = {0, 0, 0.5, 1e-4, 1.0, 0.5, 0.5, 1e-4, 1e-4, 0.5};
    const double a = (vd[2] - vd[1]) / 0.5;
    EXPECT_NEAR(a, kG, 0.5);
    for (std::size_t i = 3; i < n; ++i) EXPECT_NEAR(vd[i] - vd[i - 1], a * expected_dt[i], 1e-9) << i;
    // Both neighbours of sample 7 carry the same stamp: no rate there.
    EXPECT_TRUE(std::isnan(values(out, "fused_yaw_rate")[7]));
    EXPECT_TRUE(std::isnan(values(out, "fused_a_long")[7]));
    EXPECT_TRUE(std::isnan(values(out, "fused_a_lat")[7]));
    EXPECT_TRUE(std::isnan(values(out, "fused_yaw_rate")[1])) << "first record";
    EXPECT_TRUE(std::isnan(values(out, "fused_yaw_rate")[n - 1])) << "last record";
    EXPECT_TRUE(std::isfinite(values(out, "fused_yaw_rate")[5]));
}

TEST(FusionMono, GyroRollWrapsAtHalfATurn) {
    // Nothing corrects the integration of 10 °/s about the forward axis.
    const std::size_t n = 2001;
    std::vector<double> time;
    for (std::size_t i = 0; i < n; ++i) time.push_back(double(i) / 100);
    const FusionOutput out = run_unaided(unaided(std::move(time), std::vector<double>(n, 10.0)));
    const auto& roll = values(out, "fused_roll");
    EXPECT_NEAR(roll[900], 90.0, 1e-6);
    EXPECT_NEAR(roll[1790], 179.0, 1e-6);
    EXPECT_NEAR(std::fabs(roll[1800]), 180.0, 1e-6);
    EXPECT_NEAR(roll[1810], -179.0, 1e-6);
}

TEST(FusionMono, GpsExactIgnoresTheHorizontalSigma) {
    const Dataset ds = drive(circle, {.seconds = 2});
    FusionConfig a = FusionConfig::for_recording(ds), b = a;
    b.mono.sigma_pos_h = 100.0;
    EXPECT_EQ(values(run_fusion_mono(ds, a), "fused_lat"), values(run_fusion_mono(ds, b), "fused_lat"));
    a.gps_exact = b.gps_exact = false;
    EXPECT_NE(values(run_fusion_mono(ds, a), "fused_lat"), values(run_fusion_mono(ds, b), "fused_lat"));
}

TEST(FusionMono, HeadingJustWestOfNorthReadsNear360) {
    const auto north_west = [](double t) {
        const double psi = -0.5 * kPi / 180;
        return Truth{15 * t * std::cos(psi), 15 * t * std::sin(psi), 15 * std::cos(psi), 15 * std::sin(psi), 0, 0, psi, 0};
    };
    const Dataset ds = drive(north_west, {.seconds = 5});
    const FusionOutput out = run(ds);
    EXPECT_LT(worst_gap(values(out, "fused_yaw"), ds, 359.5, 1, 1), 0.4);
}

// One hour at 100 Hz: about 374 MB of compact records, five times that plain.
TEST(FusionMono, RecordsPastHalfTheMachineAreRefused) {
    constexpr std::size_t hour = 360000, mb = std::size_t(1) << 20;
    EXPECT_FALSE(mono_memory_refusal(hour, MonoRecords::Compact, 1024 * mb));
    EXPECT_FALSE(mono_memory_refusal(hour, MonoRecords::Compact, 0));
    const auto refused = mono_memory_refusal(hour, MonoRecords::Compact, 512 * mb);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->en, "not enough memory: the fusion would need 374 MB, more than half of the machine's "
                           "memory (512 MB)");
    EXPECT_TRUE(mono_memory_refusal(hour, MonoRecords::Plain, 2048 * mb));
}

} // namespace
} // namespace vorn
