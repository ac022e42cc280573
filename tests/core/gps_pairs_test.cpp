/*
 * Exercises how latitude and longitude channels are recognised by name, ranked into pairs and cut
 * into a track, and how a speed series and a source label are picked. The datasets are built in
 * memory: the pairing tests set channel names only, while the track and speed tests also fill in
 * values and times. Pairs are compared as whole vectors, so their rank counts as much as their
 * content. The label test switches the language for later calls and leaves it at 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gps_pairs.h"
#include "base/i18n.h"

namespace vorn {
namespace {

// Keeps the order of the names, so a name's position in the list is its channel index. The
// channels get neither values nor times, which is enough for lookups by name.
Dataset with_channels(std::initializer_list<const char*> names) {
    Dataset ds;
    for (const char* n : names) {
        Channel ch;
        ch.name = n;
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

TEST(FindGpsPairs, RecognisesAndRanksSources) {
    using K = GpsSourceKind;
    struct Case {
        std::initializer_list<const char*> names;
        std::vector<GpsPair> want;
    };
    // The order in want is the rank: the RTK pair comes first although its channels come last.
    // Both halves must share a prefix, so "A:gps_lat" does not pair with a bare "gps_lng", and the
    // x of "xgps_lat" is no prefix.
    const Case cases[] = {
        {{"gps_lat", "gps_lng", "gps_rtk_lat", "gps_rtk_lng"},
         {{"gps_rtk_lat", "gps_rtk_lng", K::RtkCorrected}, {"gps_lat", "gps_lng", K::OtherLogger}}},
        {{"GoPro:gps_lat", "GoPro:gps_lng", "GoPro:accl_x"}, {{"GoPro:gps_lat", "GoPro:gps_lng", K::GoPro}}},
        {{"A:gps_lat", "gps_lng"}, {}},
        {{"xgps_lat", "xgps_lng"}, {}},
        {{"gps_lat", "gps_lng", "gps_hdop", "gps_dop"}, {{"gps_lat", "gps_lng", K::GoPro}}},
        {{"gps_lat", "gps_lng", "gps_utc", "gps_valid"}, {{"gps_lat", "gps_lng", K::OtherLogger}}},
        {{"gps_lat", "gps_lng", "gps_utc", "gps_valid", "gps_speed_kmh"}, {{"gps_lat", "gps_lng", K::Vbox}}},
        // Companion channels are looked for under the pair's own prefix only.
        {{"GoPro:gps_lat", "GoPro:gps_lng", "accl_x", "V:gps_lat", "V:gps_lng", "V:t_us"},
         {{"V:gps_lat", "V:gps_lng", K::OwnLogger}, {"GoPro:gps_lat", "GoPro:gps_lng", K::OtherLogger}}},
    };
    for (const Case& c : cases) {
        Dataset ds = with_channels(c.names);
        EXPECT_EQ(find_gps_pairs(ds.channels), c.want) << *c.names.begin();
    }
}

TEST(FirstGpsPair, FallbackNamesAndKindWithoutPair) {
    Dataset none = with_channels({"speed"});
    EXPECT_FALSE(first_gps_pair(none));
    EXPECT_EQ(gps_channel_names(none), (std::pair<std::string, std::string>{"gps_lat", "gps_lng"}));
    EXPECT_EQ(gps_pair_kind(none, "gps_lat"), GpsSourceKind::None);
    // Pins the number itself, so renumbering the enum fails here.
    EXPECT_EQ(static_cast<int>(GpsSourceKind::None), 255);
    EXPECT_FALSE(gps_channel_indices(none));
    EXPECT_FALSE(gps_track(none));

    Dataset two = with_channels({"gps_lat", "gps_lng", "gps_rtk_lat", "gps_rtk_lng"});
    EXPECT_EQ(gps_channel_names(two), (std::pair<std::string, std::string>{"gps_rtk_lat", "gps_rtk_lng"}));
    EXPECT_EQ(gps_channel_indices(two), (std::pair<std::size_t, std::size_t>{2, 3}));
    // The kind belongs to the pair holding the named channel, not to the first-ranked pair.
    EXPECT_EQ(gps_pair_kind(two, "gps_lat"), GpsSourceKind::OtherLogger);
}

TEST(GpsTrack, CutToShortestAndTimedByLatitude) {
    Dataset ds;
    for (int i = 0; i < 500; ++i) ds.time.push_back(i * 0.1);
    Channel lat;
    lat.name = "gps_lat";
    lat.values.assign(500, 45.0);
    lat.cal = ChannelCal{1e-7, 0, "deg"};
    Channel lng;
    lng.name = "gps_lng";
    lng.values.assign(498, 7.0);
    lng.time = std::vector<double>(498, 99.0); // never consulted
    ds.channels = {lat, lng};
    auto track = gps_track(ds);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->time.size(), 498u);
    EXPECT_EQ(track->lat.size(), 498u);
    EXPECT_EQ(track->lng.size(), 498u);
    // 497 * 0.1 from the dataset's clock; the longitude's own times would give 99.
    EXPECT_DOUBLE_EQ(track->time[497], 49.7);
    // The calibration is applied: 45.0 * 1e-7.
    EXPECT_DOUBLE_EQ(track->lat[0], 45e-7);

    // One longitude sample cuts the track to a single point, too short to be returned.
    ds.channels[1].values.resize(1);
    EXPECT_FALSE(gps_track(ds));
}

TEST(SpeedKmhSeries, FirstUsableCandidateWithFactor) {
    Dataset ds;
    ds.time = {0, 1, 2};
    Channel one;
    one.name = "speed";
    one.values = {5};
    one.time = std::vector<double>{0};
    Channel big;
    big.name = "Speed";
    big.values = {1, 2, 3};
    ds.channels = {one, big};
    // "speed" comes first but has a single sample, so "Speed" is taken, unscaled.
    auto s = speed_kmh_series(ds);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->second, (std::vector<double>{1, 2, 3}));

    Dataset fused;
    fused.time = {0, 1};
    Channel f;
    f.name = "GoPro:fused_speed";
    f.values = {10, 10};
    fused.channels = {f};
    s = speed_kmh_series(fused);
    ASSERT_TRUE(s);
    // The fused speed is multiplied by 3.6: 10 becomes 36.
    EXPECT_DOUBLE_EQ(s->second[0], 36);
    EXPECT_EQ(s->first, fused.time);

    EXPECT_FALSE(speed_kmh_series(Dataset{}));
}

TEST(GpsSourceLabel, BilingualWhereTheTextDiffers) {
    set_language(1);
    EXPECT_STREQ(gps_source_label(GpsSourceKind::OtherLogger), "Logger");
    EXPECT_STREQ(gps_source_label(GpsSourceKind::RtkCorrected), "Vorn3D, RTK-corrected");
    set_language(0);
    EXPECT_STREQ(gps_source_label(GpsSourceKind::OtherLogger), "Enregistreur");
    EXPECT_STREQ(gps_source_label(GpsSourceKind::RtkCorrected), "Vorn3D recalé RTK");
    EXPECT_STREQ(gps_source_label(GpsSourceKind::Vbox), "VBOX");
}

} // namespace
} // namespace vorn
