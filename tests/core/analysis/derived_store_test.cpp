// Derived channels go into the recording whole or not at all: a channel whose
// values do not match its time base stops the batch before anything is written.
#include "core/analysis/derived_store.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// The recording's own axis has three instants, the count that a batch without a time base is held
// against. Its single channel sits at index 0, so what the tests store starts at index 1.
Dataset three_samples() {
    Dataset ds;
    ds.time = {0, 1, 2};
    Channel rpm;
    rpm.name = "rpm";
    rpm.values = {1, 2, 3};
    ds.channels.push_back(rpm);
    return ds;
}

TEST(DerivedStore, LengthMismatchStoresNothing) {
    struct Case {
        const char* what;
        std::vector<DerivedChannel> channels;
        const char* fr;
        const char* en;
    };
    // In the first case "a" fits (2 values, 2 times) and only "b" is wrong, so storing channel by
    // channel would have replaced "a" before the error showed. The second brings no time base and
    // is measured against the recording's three instants. In the third, empty values are no
    // exception: 0 against 1 is a mismatch too.
    const Case cases[] = {
        {"own time base longer",
         {{"a", "m", {1, 2}, std::vector<double>{0, 1}}, {"b", "m", {1, 2}, std::vector<double>{0, 1, 2}}},
         "Canal calculé « b » : 2 valeurs pour 3 instants ; aucun canal n'a été enregistré.",
         "Computed channel \u201cb\u201d: 2 values for 3 times; no channel was stored."},
        {"recording's axis shorter", {{"a", "", {1, 2, 3, 4}, std::nullopt}},
         "Canal calculé « a » : 4 valeurs pour 3 instants ; aucun canal n'a été enregistré.",
         "Computed channel \u201ca\u201d: 4 values for 3 times; no channel was stored."},
        {"empty values on a time base", {{"a", "", {}, std::vector<double>{0}}},
         "Canal calculé « a » : 0 valeurs pour 1 instants ; aucun canal n'a été enregistré.",
         "Computed channel \u201ca\u201d: 0 values for 1 times; no channel was stored."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds = three_samples();
        // An earlier run of the same channels must keep its samples too.
        ds.upsert_virtual_channel("a", {9, 9, 9}, std::nullopt, "m");
        // A copy, not a reference: it has to keep the state from before the call, including the 9,
        // 9, 9 that each case's "a" would overwrite.
        const std::vector<Channel> before = ds.channels;
        const Result<void> r = store_derived_channels(ds, c.channels);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (Msg{c.fr, c.en}));
        ASSERT_EQ(ds.channels.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(ds.channels[i].name, before[i].name);
            EXPECT_EQ(ds.channels[i].values, before[i].values);
            EXPECT_EQ(ds.channels[i].time, before[i].time);
        }
    }
}

TEST(DerivedStore, FittingBatchReplacesOrAppendsInOrder) {
    Dataset ds = three_samples();
    ds.upsert_virtual_channel("a", {9, 9, 9}, std::nullopt, "m");
    // "a" goes from three samples on the recording's axis to two on its own, which fits because
    // its length is checked against the base it brings. It keeps index 1, while the new "b" is
    // appended at 2, so the count ends at 3: rpm, a, b.
    ASSERT_TRUE(store_derived_channels(
        ds, {{"a", "m", {1, 2}, std::vector<double>{0, 2}}, {"b", "g", {4, 5, 6}, std::nullopt}}));
    ASSERT_EQ(ds.channels.size(), 3u);
    EXPECT_EQ(ds.channels[1].name, "a");
    EXPECT_EQ(ds.channels[1].values, (std::vector<double>{1, 2}));
    EXPECT_EQ(ds.channels[1].time, (std::vector<double>{0, 2}));
    EXPECT_EQ(ds.channels[2].name, "b");
    EXPECT_TRUE(ds.channels[2].is_virtual);
    EXPECT_FALSE(ds.channels[2].time);
    ASSERT_TRUE(ds.channels[2].cal);
    EXPECT_EQ(ds.channels[2].cal->unit, "g");
}

TEST(DerivedStore, GpsAccelerationsAreOneBatch) {
    GpsAccel good{.times = {0, 1}, .a_long = {0.1, 0.2}, .a_lat = {0.3, 0.4}, .slope_pct = {0, 0}, .altitude_channel = {}};
    Dataset ds = three_samples();
    ASSERT_TRUE(add_gps_accel_channels(ds, good));
    const std::pair<const char*, const char*> expected[] = {{"gps_a_long", "g"}, {"gps_a_lat", "g"}, {"gps_slope", "%"}};
    ASSERT_EQ(ds.channels.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ds.channels[i + 1].name, expected[i].first);
        EXPECT_EQ(ds.channels[i + 1].cal->unit, expected[i].second);
        EXPECT_EQ(ds.channels[i + 1].time, (std::vector<double>{0, 1}));
    }
    EXPECT_EQ(ds.channels[2].values, (std::vector<double>{0.3, 0.4}));

    // The slope one sample short: none of the three is replaced.
    GpsAccel bad = good;
    // Fits the two times and differs from the stored 0.1, 0.2, so a partial write would show in
    // the last check.
    bad.a_long = {7, 7};
    bad.slope_pct = {1};
    const Result<void> r = add_gps_accel_channels(ds, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en, "Computed channel \u201cgps_slope\u201d: 1 values for 2 times; no channel was stored.");
    EXPECT_EQ(ds.channels[1].values, (std::vector<double>{0.1, 0.2}));
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

// A car driving north at 20 m/s, braking gently: one GPS fix every 0.1 s.
Dataset gps_drive(std::size_t fixes) {
    Dataset ds;
    Channel lat, lng;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    double north = 0;
    for (std::size_t i = 0; i < fixes; ++i) {
        const double t = 0.1 * double(i);
        ds.time.push_back(t);
        // Adds speed times 0.1 s before the fix is stored: 2 m for the first fix, 1.995 m for the
        // second. The track therefore starts 2 m north of 45 degrees, which does not matter to a
        // distance taken between fixes.
        north += (20.0 - 0.5 * t) * 0.1;
        lat.values.push_back(45.0 + north / 111'320.0);
        lng.values.push_back(5.0);
    }
    ds.channels = {lat, lng};
    return ds;
}

// What the program adds on loading, as the developer tools see it too: the
// distance and the GPS accelerations; nothing without a usable track; a
// channel the file already has is left as it is.
TEST(LoadChannels, DistanceAndGpsAccelerationsWhereTheTrackAllows) {
    Dataset drive = gps_drive(200);
    // The result is false in each call here, whether channels were added or there was nothing to
    // add, so the outcome has to be read from the channel list.
    EXPECT_FALSE(add_load_channels(drive));
    for (const char* name : {"distance", "gps_a_long", "gps_a_lat", "gps_slope"}) {
        const auto i = drive.find_channel(name);
        ASSERT_TRUE(i) << name;
        EXPECT_TRUE(drive.channels[*i].is_virtual) << name;
    }
    const Channel& distance = drive.channels[*drive.find_channel("distance")];
    // Integral of 20 - 0.5 t up to the last fix at 19.9 s: 398 - 99 = 299 m.
    EXPECT_NEAR(distance.values.back(), 20 * 19.9 - 0.25 * 19.9 * 19.9, 15.0) << "metres driven";

    Dataset own = gps_drive(200);
    Channel mine;
    mine.name = "distance";
    // A constant 7 cannot be mistaken for a computed distance, which begins at 0, so the first
    // value alone tells which channel survived.
    mine.values.assign(own.time.size(), 7.0);
    own.channels.push_back(mine);
    EXPECT_FALSE(add_load_channels(own));
    EXPECT_EQ(own.channels[*own.find_channel("distance")].values.front(), 7.0) << "the file's own channel kept";

    for (std::size_t fixes : {std::size_t(0), std::size_t(1)}) {
        Dataset bare = gps_drive(fixes);
        const std::size_t before = bare.channels.size();
        EXPECT_FALSE(add_load_channels(bare)) << fixes << " fixes";
        EXPECT_FALSE(bare.find_channel("gps_a_long")) << fixes << " fixes";
        // One added channel is tolerated; only the GPS accelerations are ruled out for so short a
        // track.
        EXPECT_LE(bare.channels.size(), before + 1) << fixes << " fixes";
    }
    Dataset no_gps;
    no_gps.time = {0, 1, 2};
    EXPECT_FALSE(add_load_channels(no_gps));
    EXPECT_TRUE(no_gps.channels.empty());
}

} // namespace
} // namespace vorn
