// The defaults a new recording gets and the input series the filters read.
#include <gtest/gtest.h>

#include <cmath>

#include "core/docs/fusion_doc.h"
#include "core/fusion/fusion_inputs.h"
#include "core/json/json_schema.h"
#include "fusion_fixture.h"

namespace vorn {
namespace {

// Leaves the time axis empty, because the callers only check which channel names `for_recording`
// matches.
Dataset with_channels(std::initializer_list<const char*> names) {
    Dataset ds;
    for (const char* n : names) ds.channels.push_back(test::channel(n));
    return ds;
}

TEST(FusionSettings, DefaultsPickTheFirstCandidatePresent) {
    constexpr double g = 9.80665, deg = 0.017453292519943295;
    struct Case {
        // Each list's backing array lives as long as `cases`, since it is bound directly in the
        // aggregate initialisation; building a Case elsewhere and copying it in would leave the
        // list dangling.
        std::initializer_list<const char*> names;
        // A pointer to member lets one table check a different input on each row.
        InputRef FusionConfig::*field;
        InputRef expected;
    };
    // The scale belongs to the candidate that matched: `bno_ax` brings g, `acc_x` brings 1.0. When
    // nothing matches, the name is empty but a scale is still set.
    const Case cases[] = {
        {{"qmi_ax", "acc_x", "bno_ax"}, &FusionConfig::ax, {"bno_ax", g}},  // candidate order, not channel order
        {{"acc_x"}, &FusionConfig::ax, {"acc_x", 1.0}},
        {{}, &FusionConfig::ax, {std::nullopt, g}},
        {{"A:bno_ax", "bno_ax_2"}, &FusionConfig::ax, {std::nullopt, g}},  // no suffix rule
        {{"qmi_gz", "gyr_z"}, &FusionConfig::wz, {"qmi_gz", deg}},
        {{"gps_lng"}, &FusionConfig::gps_lon, {"gps_lng", deg}},
        {{"gps_lon"}, &FusionConfig::gps_lon, {std::nullopt, deg}},
        {{"gps_speed"}, &FusionConfig::gps_speed, {std::nullopt, 0.2777777777777778}},
        {{"gps_speed_kmh"}, &FusionConfig::gps_speed, {"gps_speed_kmh", 0.2777777777777778}},
        {{"gps_course"}, &FusionConfig::gps_course, {"gps_course", 1.0}},
    };
    for (const Case& c : cases) {
        const FusionConfig f = FusionConfig::for_recording(with_channels(c.names));
        EXPECT_EQ(f.*c.field, c.expected) << *c.names.begin();
    }
}

TEST(FusionSettings, DefaultsAreWholeAndSurviveTheWriterAndReader) {
    const FusionConfig f =
        FusionConfig::for_recording(with_channels({"bno_ax", "qmi_ay", "gyr_z", "gps_lat", "gps_lng", "gps_alt"}));
    // Starts from a default config, so the whole-object comparison also catches any field that
    // `for_recording` changes and this list doesn't mention.
    FusionConfig expected;
    expected.mode = FusionMode::MonoAntenna;
    expected.ax = {"bno_ax", 9.80665};
    expected.ay = {"qmi_ay", 9.80665};
    expected.az = {std::nullopt, 9.80665};
    expected.wx = expected.wy = {std::nullopt, 0.017453292519943295};
    expected.wz = {"gyr_z", 0.017453292519943295};
    expected.gps_lat = {"gps_lat", 0.017453292519943295};
    expected.gps_lon = {"gps_lng", 0.017453292519943295};
    expected.gps_alt = {"gps_alt", 1.0};
    expected.gps_speed = {std::nullopt, 1.0 / 3.6};
    expected.gps_course = {std::nullopt, 1.0};
    EXPECT_EQ(f, expected);

    // Equality after the round trip needs the text to carry every digit of the scales, and to keep
    // an unset channel name distinct from a set one.
    auto back = json::from_text<FusionConfig>(json::to_compact(f));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back.value(), f);
}

TEST(FusionSettings, ScaledValuesIgnoreCalibrationAndNeedAnExactName) {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(test::channel("ay", {1, -2, NAN}));
    // A calibration that would visibly alter the numbers if it were applied; the expected values
    // are the raw samples times the scale only, e.g. -2 × -9.80665 = 19.6133.
    ds.channels.back().cal = ChannelCal{10, 5, "g"};
    const auto v = InputRef{"ay", -9.80665}.scaled_values(ds);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 3u);
    EXPECT_EQ((*v)[0], -9.80665);
    EXPECT_EQ((*v)[1], 19.6133);
    EXPECT_TRUE(std::isnan((*v)[2]));
    // A name differing only in case gives no series at all, just like a reference with no name.
    EXPECT_FALSE((InputRef{"AY", 1}.scaled_values(ds)));
    EXPECT_FALSE((InputRef{std::nullopt, 1}.scaled_values(ds)));
}

TEST(FusionSettings, InputsComeOntoTheRecordingsAxis) {
    Dataset ds;
    ds.time = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5};
    // An IMU channel on its own slower time base, and a GNSS one.
    ds.channels.push_back(test::channel("acc", {0, 2, 4}, std::vector<double>{0.0, 1.0, 2.0}));
    ds.channels.push_back(test::channel("lat", {10, 20}, std::vector<double>{0.4, 1.4}));
    // On the recording's axis but cut short.
    ds.channels.push_back(test::channel("short", {1, 2, 3}));

    // Linear interpolation puts 1 at 0.5 s and 3 at 1.5 s; 2.5 s lies past the channel's last
    // sample, so its 4 is held.
    const auto acc = fusion_input_series(ds, {"acc", 1.0}, Filter::none());
    ASSERT_TRUE(acc);
    EXPECT_EQ(*acc, (std::vector<double>{0, 1, 2, 3, 4, 4}));
    const auto smoothed = fusion_input_series(ds, {"acc", 1.0}, Filter::moving_average(1100));
    ASSERT_TRUE(smoothed);
    ASSERT_EQ(smoothed->size(), 6u);
    EXPECT_DOUBLE_EQ((*smoothed)[2], 2.0);  // filtered on the axis, not left raw
    // The unfiltered series has 2.0 at index 2 as well, so this first value is what shows that the
    // filter ran.
    EXPECT_NE((*smoothed)[0], 0.0);

    // Held, not interpolated: 10 × 2 applies from 0.4 s, so rows 0.5 and 1.0 read 20, and 20 × 2
    // takes over from 1.4 s. The row at 0.0 precedes the first sample and stays NaN.
    const auto lat = fusion_held_series(ds, {"lat", 2.0});
    ASSERT_TRUE(lat);
    ASSERT_EQ(lat->size(), 6u);
    EXPECT_TRUE(std::isnan((*lat)[0]));
    // Skips the first element because NaN never compares equal, even to itself.
    EXPECT_EQ((std::vector<double>(lat->begin() + 1, lat->end())), (std::vector<double>{20, 20, 40, 40, 40}));

    // Three values for six rows: both functions repeat the final 3 to fill the axis.
    EXPECT_EQ(*fusion_held_series(ds, {"short", 1.0}), (std::vector<double>{1, 2, 3, 3, 3, 3}));
    EXPECT_EQ(*fusion_input_series(ds, {"short", 1.0}, Filter::none()), (std::vector<double>{1, 2, 3, 3, 3, 3}));
    EXPECT_FALSE(fusion_held_series(ds, {"nope", 1.0}));
}

// Works in place, treats infinity like NaN, and writes 0 where no finite value has come yet.
TEST(FusionSettings, NonFiniteSamplesHoldTheLastFiniteOne) {
    std::vector<double> v = {NAN, 1.0, INFINITY, NAN, -2.0, NAN};
    hold_last_finite(v);
    EXPECT_EQ(v, (std::vector<double>{0.0, 1.0, 1.0, 1.0, -2.0, -2.0}));
}

// Readings no IMU can give are missing samples, judged after scaling: the
// last good value stands in for them (0 before any), in m/s² and in rad/s.
TEST(FusionSettings, ImpossibleImuReadingsHoldTheLastGoodOne) {
    struct Case {
        const char* what;
        std::vector<double> raw;
        // `limit` is in the unit reached after `mult`, so 5000 °/s is compared as about 87.3 rad/s
        // and kept, while 6000 °/s, about 104.7, is replaced.
        double mult, limit;
        std::vector<double> expected;
    };
    constexpr double kDeg = 3.141592653589793 / 180;
    const Case cases[] = {
        {"specific force, m/s²", {1, 1e30, NAN, -2500, 3, INFINITY}, 1.0, kMaxSpecificForce, {1, 1, 1, 1, 3, 3}},
        {"the limit itself is a reading", {-2000, 2000, 2000.5, -1e300, 0, 0}, 1.0, kMaxSpecificForce,
         {-2000, 2000, 2000, 2000, 0, 0}},
        {"rates in °/s, judged in rad/s", {1e30, 5000, 6000, NAN, -5000, -1e30}, kDeg, kMaxRate,
         {0, 5000 * kDeg, 5000 * kDeg, 5000 * kDeg, -5000 * kDeg, -5000 * kDeg}},
        {"a scale that is not a number", {1, 2, 3, 4, 5, 6}, NAN, kMaxRate, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds;
        // Six rows, matching the six raw samples of each case.
        ds.time = {0.0, 0.01, 0.02, 0.03, 0.04, 0.05};
        ds.channels.push_back(test::channel("imu", c.raw));
        // No filter, so the output shows the replacement of bad samples alone.
        const auto v = fusion_imu_series(ds, {"imu", c.mult}, Filter::none(), ds.time, c.limit);
        ASSERT_TRUE(v);
        ASSERT_EQ(v->size(), c.expected.size());
        for (std::size_t i = 0; i < v->size(); ++i) EXPECT_NEAR((*v)[i], c.expected[i], 1e-12) << "sample " << i;
    }
    // An unknown channel gives no series, unlike a NaN scale, which gives a full one of zeros.
    Dataset ds;
    ds.time = {0.0, 0.5};
    EXPECT_FALSE(fusion_imu_series(ds, {"nope", 1.0}, Filter::none(), ds.time, kMaxRate));
}

} // namespace
} // namespace vorn
