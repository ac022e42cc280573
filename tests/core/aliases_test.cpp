/*
 * Checks rebuild_alias_channels, which adds to a recording channels computed from existing ones
 * under the names that aliases ask for. Each alias lists candidates with a scale and an offset,
 * and the first one present supplies the samples. The call returns the names it made, and the
 * caller hands that list to the next call so that those channels are replaced rather than taken
 * for recorded ones. The tests cover the choice of candidate, the refusals, and what a second pass
 * must leave behind.
 */
#include "core/aliases.h"
#include "support/channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn {
namespace {

// The shared time base has three samples, so a channel without its own times needs three values.
Dataset recording_with(std::vector<Channel> channels) {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels = std::move(channels);
    return ds;
}

using test::channel;

TEST(Aliases, FirstPresentCandidateScaledOnItsOwnTimeBase) {
    Channel lat = channel("Latitude", {10, 20});
    lat.time = std::vector<double>{0.5, 1.5};
    lat.cal = ChannelCal{2.0, 1.0, "deg"};  // the alias takes raw values, not the calibration
    Dataset ds = recording_with({channel("Lat2", {1, 2, 3}), std::move(lat)});
    // The order of the candidates decides, not that of the recording: Missing is skipped, then
    // Latitude wins although Lat2 is the first channel. Its raw samples give 10 * 0.5 + 3 = 8 and
    // 20 * 0.5 + 3 = 13. The spaces around the target name are trimmed.
    const std::vector<AliasConfig> aliases = {
        {"  gps_lat ", {{"Missing", 1, 0}, {"Latitude", 0.5, 3}, {"Lat2", 1, 0}}}};
    const auto made = rebuild_alias_channels(ds, aliases, {});
    ASSERT_EQ(made, std::vector<std::string>{"gps_lat"});
    const Channel& a = ds.channels.back();
    EXPECT_EQ(a.name, "gps_lat");
    EXPECT_EQ(a.values, (std::vector<double>{8, 13}));
    EXPECT_EQ(a.time, (std::vector<double>{0.5, 1.5}));
    EXPECT_FALSE(a.cal);
    EXPECT_FALSE(a.is_virtual);
    EXPECT_FALSE(a.formula);
}

TEST(Aliases, ExistingTargetsDuplicatesAndBlanksMakeNothing) {
    Dataset ds = recording_with({channel("acc_y", {1, 2, 3}), channel("G_lat", {4, 5, 6}), channel("G2", {7, 8, 9})});
    const std::vector<AliasConfig> aliases = {
        {"acc_y", {{"G_lat", 1, 0}}},  // a real channel of that name exists
        {"acc_x", {{"G_lat", 1, 0}}},
        {"acc_x", {{"G2", 1, 0}}},     // second alias of the same target
        {"   ", {{"G2", 1, 0}}},
        {"gps_lng", {{"nothing", 1, 0}}},
    };
    const auto made = rebuild_alias_channels(ds, aliases, {});
    EXPECT_EQ(made, std::vector<std::string>{"acc_x"});
    ASSERT_EQ(ds.channels.size(), 4u);
    // The values are those of G_lat, which shows that the first acc_x alias won and the later one,
    // from G2, did not overwrite it.
    EXPECT_EQ(ds.channels[3].values, (std::vector<double>{4, 5, 6}));
}

TEST(Aliases, RebuildReplacesWhatTheLastPassMade) {
    Dataset ds = recording_with({channel("G_lat", {4, 5, 6})});
    std::vector<AliasConfig> aliases = {{"acc_x", {{"G_lat", 1, 0}}}};
    auto made = rebuild_alias_channels(ds, aliases, {});
    aliases[0].candidates[0].scale = 10;
    // Passing the earlier list matters: acc_x is already in the recording, and without the list it
    // would count as a real channel and block the alias.
    made = rebuild_alias_channels(ds, aliases, made);
    ASSERT_EQ(ds.channels.size(), 2u);
    EXPECT_EQ(ds.channels[1].values, (std::vector<double>{40, 50, 60}));
    // Without aliases the made channel goes away and the recording is as read.
    made = rebuild_alias_channels(ds, {}, made);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(ds.channels.size(), 1u);
}


// Matching is by exact name only: no case folding, no "Source:" prefix, and a
// channel this pass makes is no candidate for a later alias.
TEST(Aliases, CandidatesMatchExactNamesAmongTheRecordedChannels) {
    struct Case {
        const char* what;
        std::vector<AliasConfig> aliases;
        std::vector<std::string> made;
    };
    // Both orders of the chained aliases are tried, so the outcome cannot depend on whether acc_x
    // was made before acc_y is looked at. In the last case the bare name Longitude is free as a
    // target, since only GPS:Longitude was recorded.
    const Case cases[] = {
        {"case differs", {{"gps_lat", {{"latitude", 1, 0}}}}, {}},
        {"source prefix", {{"gps_lng", {{"Longitude", 1, 0}}}}, {}},
        {"prefixed name given whole", {{"gps_lng", {{"GPS:Longitude", 1, 0}}}}, {"gps_lng"}},
        {"alias of an alias", {{"acc_x", {{"Latitude", 1, 0}}}, {"acc_y", {{"acc_x", 1, 0}}}}, {"acc_x"}},
        {"alias of an alias, later entry first", {{"acc_y", {{"acc_x", 1, 0}}}, {"acc_x", {{"Latitude", 1, 0}}}},
         {"acc_x"}},
        {"target prefixed in the recording", {{"Longitude", {{"Latitude", 1, 0}}}}, {"Longitude"}},
    };
    for (const Case& c : cases) {
        Dataset ds = recording_with({channel("Latitude", {1, 2, 3}), channel("GPS:Longitude", {4, 5, 6})});
        EXPECT_EQ(rebuild_alias_channels(ds, c.aliases, {}), c.made) << c.what;
        EXPECT_EQ(ds.channels.size(), 2 + c.made.size()) << c.what;
    }
}

TEST(Aliases, SlopeAndOffsetLeaveMissingSamplesMissing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Dataset ds = recording_with({channel("G", {3, nan, -1})});
    const std::vector<AliasConfig> aliases = {{"acc_x", {{"G", 2, -1}}}};
    rebuild_alias_channels(ds, aliases, {});
    // The samples are compared one by one because NaN never equals itself, so comparing whole
    // vectors would fail. The others give 3 * 2 - 1 = 5 and -1 * 2 - 1 = -3.
    const std::vector<double>& v = ds.channels.back().values;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], 5);
    EXPECT_TRUE(std::isnan(v[1]));
    EXPECT_EQ(v[2], -3);
}

// A pass reuses the channels of the last one: nothing of what they were
// (time base, calibration set since, length) may leak into the new ones.
TEST(Aliases, RemadeChannelsCarryNothingOfThePreviousPass) {
    // Own has four samples and its own times, while Shared has three on the common base, so a
    // leftover length or time base would show once the sources are swapped.
    Channel own = channel("Own", {1, 2, 3, 4});
    own.time = std::vector<double>{0, 0.5, 1, 1.5};
    Dataset ds = recording_with({std::move(own), channel("Shared", {7, 8, 9})});
    std::vector<AliasConfig> aliases = {{"a", {{"Own", 1, 0}}}, {"b", {{"Shared", 1, 0}}}};
    auto made = rebuild_alias_channels(ds, aliases, {});
    ASSERT_EQ(made, (std::vector<std::string>{"a", "b"}));
    // The made channels follow the two recorded ones, so index 2 is a and index 3 is b. Settings
    // are put on both to see that the next pass drops them.
    ds.channels[2].cal = ChannelCal{2, 0, "m"};
    ds.channels[3].filter = Filter::low_pass(5);

    // The sources and the order are exchanged, so both the name and the position of a reused
    // channel now call for different content. A third alias makes the list grow as well.
    aliases = {{"b", {{"Own", 1, 1}}}, {"a", {{"Shared", 1, 1}}}, {"c", {{"Shared", 0, 0}}}};
    made = rebuild_alias_channels(ds, aliases, made);
    ASSERT_EQ(made, (std::vector<std::string>{"b", "a", "c"}));
    ASSERT_EQ(ds.channels.size(), 5u);
    const Channel& b = ds.channels[2];
    const Channel& a = ds.channels[3];
    EXPECT_EQ(b.values, (std::vector<double>{2, 3, 4, 5}));
    EXPECT_EQ(b.time, (std::vector<double>{0, 0.5, 1, 1.5}));
    EXPECT_EQ(a.values, (std::vector<double>{8, 9, 10}));
    EXPECT_FALSE(a.time);
    // A scale of 0 is still a valid alias: the channel is made, with a zero for each of the three
    // samples of Shared.
    EXPECT_EQ(ds.channels[4].values, (std::vector<double>{0, 0, 0}));
    for (const Channel* ch : {&a, &b}) {
        EXPECT_FALSE(ch->cal) << ch->name;
        EXPECT_EQ(ch->filter, Filter::none()) << ch->name;
    }
}

} // namespace
} // namespace vorn
