/*
 * Checks the channel list of a Dataset (lookup by name, replacing or adding channels, copying
 * samples out), along with lap labels, parsing of typed decimals and lap configuration equality.
 * The tests build small recordings in memory from bare named channels and share no state, so they
 * can run in any order. Expected positions in the channel list matter throughout, since lookups
 * return indices and the replacing methods differ in whether a channel keeps its place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/lap_config.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// The channel has no samples, time base, calibration or formula unless a test sets them, so
// whatever shows up later came from the method under test.
Channel named(std::string name, bool is_virtual = false) {
    Channel ch;
    ch.name = std::move(name);
    ch.is_virtual = is_virtual;
    return ch;
}

// Fills in names only; the recording's time axis stays empty, which is enough for lookups.
Dataset with_channels(std::initializer_list<const char*> names) {
    Dataset ds;
    for (const char* n : names) ds.channels.push_back(named(n));
    return ds;
}

TEST(DatasetLookup, EmptyRecordingFindsNothing) {
    Dataset ds;
    EXPECT_FALSE(ds.find_channel("speed"));
    EXPECT_FALSE(ds.find_channel_suffix("speed"));
}

TEST(DatasetLookup, SuffixLookupPrefersExactNameThenFileOrder) {
    struct Case {
        std::initializer_list<const char*> names;
        const char* query;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {{"GoPro:speed", "speed"}, "speed", 1},   // exact wins although later
        {{"airspeed"}, "speed", std::nullopt},    // no ':' before the name
        {{"x:y:speed"}, "speed", 0},
        {{"A:speed", "B:speed"}, "speed", 0},     // file order among prefixed
        {{"speed"}, "Speed", std::nullopt},       // case matters
        {{":"}, "", 0},                           // ":" + "" ends every name with ':'
        {{"eed"}, "speed", std::nullopt},         // shorter than ":speed"
    };
    // Matching is on the whole name first, then on ':' plus the query, so "airspeed" is no match
    // for "speed".
    for (const Case& c : cases) {
        Dataset ds = with_channels(c.names);
        EXPECT_EQ(ds.find_channel_suffix(c.query), c.want) << c.query;
    }
    // The plain lookup takes no prefix: the name that the suffix lookup would find is not found
    // here.
    Dataset ds = with_channels({"GoPro:speed"});
    EXPECT_FALSE(ds.find_channel("speed"));
}

// Only a computed channel may be overwritten. The recorded "distance" stays at index 0, and the
// plain lookup returns it because it comes first.
TEST(DatasetUpsertVirtual, AppendsBesideRecordedChannelOfSameName) {
    Dataset ds = with_channels({"distance"});
    ds.upsert_virtual_channel("distance", {1, 2}, std::vector<double>{0, 1}, "m");
    ASSERT_EQ(ds.channels.size(), 2u);
    EXPECT_TRUE(ds.channels[1].is_virtual);
    EXPECT_EQ(ds.channels[1].cal, (ChannelCal{1.0, 0.0, "m"}));
    EXPECT_EQ(ds.find_channel("distance"), 0u);
}

TEST(DatasetUpsertVirtual, ReplacesDataButKeepsCalibrationFilterAndFormula) {
    Dataset ds;
    Channel ch = named("distance", true);
    ch.values = {1, 2, 3};
    ch.time = std::vector<double>{0, 1, 2};
    ch.cal = ChannelCal{2.0, 1.0, "m"};
    ch.filter = Filter::low_pass(5);
    ch.formula = "x";
    ds.channels.push_back(ch);

    // Passing no time base must clear the old one: its three instants would not fit the two new
    // values. The unit "km" is ignored because the channel already has a calibration.
    ds.upsert_virtual_channel("distance", {7, 8}, std::nullopt, "km");
    ASSERT_EQ(ds.channels.size(), 1u);
    const Channel& got = ds.channels[0];
    EXPECT_EQ(got.values, (std::vector<double>{7, 8}));
    EXPECT_FALSE(got.time);
    EXPECT_EQ(got.cal, (ChannelCal{2.0, 1.0, "m"}));
    EXPECT_EQ(got.filter, Filter::low_pass(5));
    EXPECT_EQ(got.formula, "x");
}

TEST(DatasetUpsertVirtual, UnitGivesCalibrationOnlyWhenNotEmpty) {
    Dataset ds;
    ds.upsert_virtual_channel("a", {1}, std::nullopt, "");
    EXPECT_FALSE(ds.channels[0].cal);
    EXPECT_EQ(ds.channels[0].filter.kind, FilterKind::None);
    // An existing computed channel without calibration gains one from the unit.
    ds.upsert_virtual_channel("a", {2}, std::nullopt, "s");
    ASSERT_EQ(ds.channels.size(), 1u);
    EXPECT_EQ(ds.channels[0].cal, (ChannelCal{1.0, 0.0, "s"}));
}

// A channel is removed only if it is both computed and named "fused_…": "fused_raw" is recorded
// and "dist" has another name, so both stay. "fused_lng" goes even though nothing in the new set
// replaces it.
TEST(DatasetAppendVirtual, ReplacesOnlyComputedFusedChannels) {
    Dataset ds;
    ds.channels = {named("fused_lat", true), named("fused_raw"), named("speed"), named("fused_lng", true),
                   named("dist", true)};
    // Neither is flagged as computed; the append has to set the flag itself.
    std::vector<Channel> fused{named("fused_lat"), named("fused_alt")};
    ds.append_virtual_channels(std::move(fused));
    std::vector<std::string> names;
    for (const Channel& ch : ds.channels) names.push_back(ch.name);
    EXPECT_EQ(names, (std::vector<std::string>{"fused_raw", "speed", "dist", "fused_lat", "fused_alt"}));
    EXPECT_FALSE(ds.channels[0].is_virtual);
    EXPECT_TRUE(ds.channels[3].is_virtual);
    EXPECT_TRUE(ds.channels[4].is_virtual);
}

// Unlike the computed-channel upsert, nothing of the old record survives: calibration, formula and
// flag all come from the incoming channel. It keeps the old one's index, and unmatched names go to
// the end.
TEST(DatasetUpsertChannels, ReplacesWholeRecordByExactNameOrAppends) {
    Dataset ds;
    Channel old = named("GoPro:accl_x", true);
    old.cal = ChannelCal{3, 0, "g"};
    old.formula = "f";
    ds.channels = {old, named("rpm")};

    Channel fresh = named("GoPro:accl_x");
    fresh.values = {1, 2};
    std::vector<Channel> incoming{fresh, named("GoPro:gyro_x")};
    ds.upsert_channels(std::move(incoming));
    ASSERT_EQ(ds.channels.size(), 3u);
    EXPECT_EQ(ds.channels[0].values, (std::vector<double>{1, 2}));
    EXPECT_FALSE(ds.channels[0].cal);
    EXPECT_FALSE(ds.channels[0].formula);
    EXPECT_FALSE(ds.channels[0].is_virtual);
    EXPECT_EQ(ds.channels[2].name, "GoPro:gyro_x");
}

TEST(CloneChannelSamples, CalibratesKeepsNaNAndReturnsLengthsAsTheyAre) {
    Dataset ds;
    ds.time = {0, 1, 2};
    Channel a = named("a");
    a.values = {1, kNaN, 3};
    a.cal = ChannelCal{2, 10, "u"};
    Channel b = named("b");
    b.values = {5, 6};
    b.time = std::vector<double>{0, 0.5, 1}; // one time too many: handed out as is
    ds.channels = {a, b};

    // This channel has no time base of its own, so it gets the recording's. Calibration is value *
    // 2 + 10: 1 gives 12, 3 gives 16.
    auto [ta, va] = clone_channel_samples(ds, 0);
    EXPECT_EQ(ta, ds.time);
    ASSERT_EQ(va.size(), 3u);
    EXPECT_EQ(va[0], 12);
    EXPECT_TRUE(std::isnan(va[1]));
    EXPECT_EQ(va[2], 16);

    auto [tb, vb] = clone_channel_samples(ds, 1);
    EXPECT_EQ(tb, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(vb, (std::vector<double>{5, 6}));
}

TEST(LapLabel, OutNumberedAndInLaps) {
    struct Case {
        std::uint64_t number;
        bool zero;
        const char* want;
    };
    // With 5 passed as the second argument, 5 is the in lap, 0 and 1 are out laps, and the rest
    // show their number less one (4 gives "3"). The zero flag overrides all of these, even on lap
    // 5.
    const Case cases[] = {{1, false, "OUT"}, {2, false, "1"}, {4, false, "3"},
                          {5, false, "IN"},  {0, false, "OUT"}, {3, true, "0"}, {5, true, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(lap_label(Lap{c.number, 0, 1, c.zero}, 5), c.want) << c.number;
}

TEST(ParseDecimalInput, AcceptsFrenchAndEnglishNotation) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // Literals are split after a hex escape because a following digit would be read as part of the
    // escape. Spaces are dropped at the ends but refused inside, and at most one sign is taken.
    const Case cases[] = {
        {" 1,5 ", 1.5},
        {"1.5", 1.5},
        {"\xE2\x88\x92" "0,30", -0.3}, // minus sign U+2212
        {"-0.30", -0.3},
        {"\xC2\xA0" "2,5\xE2\x80\xAF", 2.5}, // no-break spaces around
        {"\t1e3\n", 1000.0},
        {"+4", 4.0},
        {"1.234,5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 000", std::nullopt},
        {"1,5x", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"+", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_decimal_input(c.text), c.want) << "'" << c.text << "'";

    auto inf = parse_decimal_input("-Infinity");
    ASSERT_TRUE(inf);
    EXPECT_TRUE(std::isinf(*inf) && *inf < 0);
    // NaN differs from itself, so an equality row in the table could not check it. Infinity and
    // NaN are accepted as input, so a caller needing a finite number must test for it.
    auto nan = parse_decimal_input("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(LapConfig, DefaultsAreEmptyAndComparable) {
    LapConfig a;
    LapConfig b;
    b.trigger = TriggerConfig{"beacon", 5.0, TriggerEdge::Both};
    EXPECT_NE(a, b);
    // Pins the enumerator's numeric value, so reordering the enum or inserting before it fails
    // here.
    EXPECT_EQ(static_cast<int>(TriggerEdge::Both), 2);
}

} // namespace
} // namespace vorn
