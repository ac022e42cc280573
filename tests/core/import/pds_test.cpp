/*
 * Checks how a PDS image in memory becomes channels, and how the XML formulas inside it become a
 * gain and an offset per channel. Small string helpers write the XML, a PdsFile describes names,
 * blocks and header fields, and build_pds turns it into bytes; the tests then read those bytes,
 * whole, cut short or altered. The formula tests call read_pds_conversions directly, the others go
 * through the fixture's read(). The language is global state, so the fixture sets it before each
 * test and puts 0 back afterwards.
 */
#include "core/import/pds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>

#include <fmt/format.h>

#include "core/import/pds_formulas.h"
#include "support/pds_builder.h"

namespace vorn {
namespace {

using namespace test::pds;
using Bytes = std::vector<std::uint8_t>;

// Wraps a formula in a conversion record. The opening "<mathNode " is written here, so math must
// come without it; callers cut those 10 characters off with substr(10).
std::string conversion(const std::string& name, const std::string& math, const std::string& type = "Int16") {
    return fmt::format("<PcodeRecord name=\"{}\" dataType=\"{}\"><mathNode {}</PcodeRecord>", name, type, math);
}
const std::string kChannel = "<mathNode xsi:type=\"ChannelNode\"/>";
std::string constant(const std::string& v) { return fmt::format("<mathNode xsi:type=\"ConstNode\" value=\"{}\"/>", v); }
// The operands are written in the order given, which matters for "minus": constant first and
// channel second means 10 - x.
std::string binary(const std::string& op, const std::string& a, const std::string& b) {
    return fmt::format("<mathNode xsi:type=\"BinaryNode\" mathOperator=\"{}\">{}{}</mathNode>", op, a, b);
}

class Pds : public ::testing::Test {
protected:
    // Warnings are plain strings in the current language, and the tests compare them with English
    // text.
    void SetUp() override { set_language(1); }
    void TearDown() override { set_language(0); }
    static Result<Dataset> read(const Bytes& b) { return read_pds_bytes(b, "t.pds"); }
};

TEST_F(Pds, FormulasReduceToGainAndOffset) {
    struct Case {
        std::string root;  // the record's first math node, written from "xsi:type"
        double gain, offset;
    };
    // Cuts the leading "<mathNode " off, because the record below writes it in front of every
    // root.
    auto node = [](const std::string& full) { return full.substr(std::string("<mathNode ").size()); };
    // Gain and offset describe the line through the formula's values at 0 and 1: 10 - x gives 10
    // and 9, hence offset 10 and gain -1. A node with too many operands, or an operator such as
    // "div" that is not handled, gives the identity, gain 1 and offset 0.
    const Case cases[] = {
        {node(binary("plus", kChannel, constant("5"))), 1, 5},
        {node(binary("mult", kChannel, constant("0.01"))), 0.01, 0},
        {node(binary("minus", constant("10"), kChannel)), -1, 10},
        {"xsi:type=\"UnaryNode\" mathOperator=\"neg\">" + binary("mult", kChannel, constant("2")) + "</mathNode>", -2, 0},
        {"xsi:type=\"UnaryNode\" mathOperator=\"neg\">" + kChannel + kChannel + "</mathNode>", 1, 0},
        {node(binary("plus", kChannel, constant("abc"))), 1, 0},  // not a number: 0
        {"xsi:type=\"BinaryNode\" mathOperator=\"plus\">" + kChannel + kChannel + kChannel + "</mathNode>", 1, 0},
        {node(binary("mult", kChannel, kChannel)), 1, 0},  // x² through (0,0) and (1,1)
        {node(binary("div", kChannel, constant("2"))), 1, 0},
    };
    for (const Case& c : cases) {
        // The text in front of the record shows that records are searched for among other bytes,
        // not expected at the start.
        const std::string xml = "junk<PcodeRecord name=\"ch\"><mathNode " + c.root + "</PcodeRecord>";
        const auto map = read_pds_conversions({reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()});
        ASSERT_TRUE(map.count("ch")) << c.root;
        EXPECT_NEAR(map.at("ch").gain, c.gain, 1e-12) << c.root;
        EXPECT_NEAR(map.at("ch").offset, c.offset, 1e-12) << c.root;
    }
}

TEST_F(Pds, ConversionRecordsKeysTypesAndLimits) {
    // This record has both a key tag and a name, and is stored under each of them. The next one
    // reuses the name N with offset 2 and an unknown type, and must change nothing.
    std::string xml = "<PcodeRecord keyInputTag=\"K\" name=\"N\" dataType=\"Int32\"><mathNode " +
                      binary("plus", kChannel, constant("1")).substr(10) + "</PcodeRecord>";
    xml += conversion("N", binary("plus", kChannel, constant("2")).substr(10), "Bogus");
    xml += "<PcodeRecord othername=\"first\" name=\"second\"></PcodeRecord>";
    // The span only borrows the string's bytes, so the string has to live until the call that
    // reads them has returned.
    auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    auto map = read_pds_conversions(bytes(xml));
    EXPECT_EQ(map.at("K").offset, 1.0);
    EXPECT_EQ(map.at("N").offset, 1.0);  // the first record keeps the key
    EXPECT_EQ(map.at("N").type, PdsDataType::Int32);
    EXPECT_TRUE(map.count("first"));     // plain substring search
    EXPECT_FALSE(map.count("second"));

    // Records are read up to 200 000 bytes from start tag to end tag.
    for (std::size_t len : {200000u, 200001u}) {
        const std::string head = "<PcodeRecord name=\"L\">", tail = "</PcodeRecord>";
        // Pads with spaces so that the record measures exactly len bytes, tags included. It has no
        // formula and is still listed, so the count shows the size limit alone.
        const std::string rec = head + std::string(len - head.size() - tail.size(), ' ') + tail;
        EXPECT_EQ(read_pds_conversions(bytes(rec)).count("L"), len == 200000u ? 1u : 0u);
    }
    // Nesting beyond 64 levels gives the identity.
    std::string deep;
    for (int i = 0; i < 80; ++i) deep += "<mathNode xsi:type=\"UnaryNode\" mathOperator=\"neg\">";
    deep += kChannel;
    for (int i = 0; i < 80; ++i) deep += "</mathNode>";
    map = read_pds_conversions(bytes("<PcodeRecord name=\"D\">" + deep + "</PcodeRecord>"));
    EXPECT_EQ(map.at("D").gain, 1.0);
}

TEST_F(Pds, ReadsChannelsAtTheirOwnRatesWithConversions) {
    PdsFile f;
    f.names = {{"Speed", "km/h", 2}, {"Raw Throttle Rx", "", 3}, {"Throttle", "%", 2}, {"Steer", "", 6}};
    // Each block gives channel index, start, sample period and samples, in ticks of 100 ns: 100000
    // ticks are 10 ms. The second Speed block starts 300000 ticks after the first, so it continues
    // at 0.03 s, right after three samples of 10 ms.
    f.blocks = {
        {0, 1000000, 100000, {10, 11, 12}},      // 10 ms
        {1, 1000000, 50000, {1, 2, 3, 4}},       // 5 ms
        {0, 1300000, 100000, {13, 14}},
        {3, 1000000, 200000, {0.5f, 1.5f}},
        {0, 1000000, 200000, {99}},              // coarser than the channel's 10 ms: dropped
    };
    // Seventeen significant digits carry a double through text unchanged, so the radians factor
    // reaches the reader exactly.
    f.xml = conversion("Speed", binary("mult", kChannel, constant("0.1")).substr(10)) +
            conversion("Steer", binary("mult", kChannel, constant(fmt::format("{:.17g}", 0.1 * std::numbers::pi / 180))).substr(10), "Single");
    auto ds = read(build_pds(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    // Four names but three channels: the entry named "Throttle" has no block of its own, which
    // leaves its name free for the raw one.
    ASSERT_EQ(ds->channels.size(), 3u);
    const Channel& speed = ds->channels[0];
    EXPECT_EQ(speed.name, "Speed (km/h)");
    ASSERT_EQ(speed.values.size(), 5u);
    // The conversion is already applied to the stored values, 14 * 0.1 = 1.4, which is why the
    // channel has no calibration further down.
    EXPECT_NEAR(speed.values[4], 1.4, 1e-12);
    EXPECT_NEAR((*speed.time)[3], 0.03, 1e-12);
    EXPECT_NEAR((*speed.time)[4], 0.04, 1e-12);
    EXPECT_EQ(ds->channels[1].name, "Throttle");  // "Raw Throttle Rx" read as the channel it feeds
    EXPECT_EQ(ds->channels[1].values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(ds->channels[2].name, "Steer");
    // The factor is 0.1 * pi / 180 and the raw sample 1.5. Read as degrees the gain is 0.1, so the
    // result is 0.15.
    EXPECT_NEAR(ds->channels[2].values[1], 0.15, 1e-9);  // radians factor read as degrees
    EXPECT_FALSE(speed.cal);
    EXPECT_NEAR(ds->time.back(), 0.04, 1e-12);
    // Comes from the date and time that build_pds writes into the header by default, not from the
    // block times.
    EXPECT_EQ(ds->utc_hint, std::optional<double>(1711202712.25));
    EXPECT_TRUE(ds->warnings.empty());
}

TEST_F(Pds, OverlappingBlocksAndDuplicateNames) {
    PdsFile f;
    f.names = {{"Speed", "", 2}, {"Raw Speed Rx", "", 2}};
    f.blocks = {
        {0, 0, 10, {1, 2}},
        {0, 0, 10, {5, 6, 7}},  // same start, more samples: read first
        {1, 0, 10, {9}},
        {7, 0, 10, {4}},        // no name record
    };
    auto ds = read(build_pds(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    EXPECT_EQ(ds->channels[0].values, (std::vector<double>{5, 6, 7}));
    // Both entries have data here, so the shortened raw name would collide with the existing
    // "Speed" and gets a suffix.
    EXPECT_EQ(ds->channels[1].name, "Speed #1");
    // Data without a name record is kept, under a name made from its channel index.
    EXPECT_EQ(ds->channels[2].name, "chan_7");
}

TEST_F(Pds, LaggedBlockOffsetsAreRepaired) {
    // Blocks in data order at 1000, 1000, 1100, 1300 with lengths 100, 200,
    // 200, 200: the last three really start at 1100, 1300 and 1500.
    PdsFile f;
    f.names = {{"a", "", 1}, {"b", "", 1}};
    // The last field is the declared data offset. From the second block on it lags by one block,
    // so adding the previous block's length gives the true start: 1000 + 100 = 1100, 1100 + 200 =
    // 1300, 1300 + 200 = 1500.
    f.blocks = {
        {0, 0, 10, std::vector<double>(100, 0), 1000},
        {1, 0, 10, std::vector<double>(200, 0), 1000},
        {1, 2000, 10, std::vector<double>(200, 0), 1100},
        {1, 4000, 10, std::vector<double>(200, 0), 1300},
    };
    Bytes b = build_pds(f);
    // The last repaired block covers bytes 1500 to 1699, so the image must be at least 1700 bytes
    // long.
    if (b.size() < 1700) b.resize(1700);
    // Marks each true block with its own number. Read at its declared offset 1100, the second
    // block of "b" would give 1 where the test expects 2.
    for (std::size_t i = 1100; i < 1700; ++i) b[i] = std::uint8_t(1 + (i - 1100) / 200);  // 1, 2, 3 per block
    auto ds = read(b);
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    const Channel& ch = ds->channels[1];
    ASSERT_EQ(ch.values.size(), 600u);
    EXPECT_EQ(ch.values[0], 1);
    EXPECT_EQ(ch.values[200], 2);
    EXPECT_EQ(ch.values[599], 3);
}

TEST_F(Pds, FaultsAndHeaderTime) {
    PdsFile good;
    good.names = {{"a", "", 2}};
    good.blocks = {{0, 0, 10, {1, 2}}};
    struct Case {
        std::function<void(Bytes&)> damage;
        std::string message;
    };
    // The byte offsets fit the image that build_pds makes from one name and one block. A change to
    // that layout, or to the file above, means working them out again.
    const std::vector<Case> cases = {
        {[](Bytes& b) { b.resize(3); }, "Unrecognised PDS file (magic ≠ 1)."},
        {[](Bytes& b) { test::pds::put32(b, 0, 2); }, "Unrecognised PDS file (magic ≠ 1)."},
        {[](Bytes& b) { test::pds::put32(b, 148, 9); }, "Table des noms (1/3) introuvable."},
        {[](Bytes& b) { test::pds::put64(b, 184, 10000000); }, "Master data index (1/1) not found."},
        {[](Bytes& b) { test::pds::put32(b, 208 + 304 + 8 + 16, 0); }, "No usable logged channel in the PDS."},
        {[](Bytes& b) { test::pds::put32(b, 208 + 304 + 8 + 48, 0x7FFFFFFF); }, "No readable sample in the PDS."},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that the damages do not add up.
        Bytes b = build_pds(good);
        c.damage(b);
        auto ds = read(b);
        ASSERT_FALSE(ds.ok()) << c.message;
        EXPECT_EQ(ds.error().en, c.message);
    }
    struct Time {
        std::uint16_t year, month, day, second, ms;
        std::optional<double> hint;
    };
    // An impossible date only leaves the hint empty; the file still loads. Milliseconds above 999
    // are accepted after second 59, where 59 + 1.5 gives 60.5 s past the minute, but not after
    // second 58.
    const Time times[] = {{1999, 3, 23, 12, 0, std::nullopt}, {2024, 13, 23, 12, 0, std::nullopt},
                          {2023, 2, 29, 12, 0, std::nullopt}, {2024, 3, 23, 59, 1500, 1711202760.5},
                          {2024, 3, 23, 58, 1500, std::nullopt}};
    for (const Time& t : times) {
        PdsFile f = good;
        f.year = t.year;
        f.month = t.month;
        f.day = t.day;
        f.second = t.second;
        f.ms = t.ms;
        auto ds = read(build_pds(f));
        ASSERT_TRUE(ds.ok());
        EXPECT_EQ(ds->utc_hint, t.hint) << t.year << "-" << t.month << "-" << t.day;
    }
}

// A cut-off file loads what it holds and says so; a tiny file declaring a
// huge name table or sample counts costs no memory for them.
TEST_F(Pds, TruncationIsReportedAndHugeCountsCostNothing) {
    PdsFile f;
    f.names = {{"a", "", 2}, {"b", "", 2}};
    f.blocks = {{0, 0, 10, {1, 2}}, {1, 0, 10, {3, 4}}};
    // Declares five index records while two are written, so the reader has to stop at the end of
    // the data and say how many it got.
    f.index_count = 5;
    auto ds = read(build_pds(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    EXPECT_EQ(ds->warnings, std::vector<std::string>{"Truncated PDS file: 2 of the 5 index records read."});

    f.index_count = -1;
    f.blocks[1].count = 0x7FFFFFFF;  // claims 4 GB of samples in a file of a few hundred bytes
    f.name_count = 9999999;
    ds = read(build_pds(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    // Only "a" is left: the oversized block is skipped whole, and with it the channel that had no
    // other data. The huge name count neither fails the load nor adds a warning.
    EXPECT_EQ(ds->channels.size(), 1u);
    EXPECT_EQ(ds->warnings, std::vector<std::string>{"Truncated PDS file: 1 data block(s) past its end skipped."});
}

TEST_F(Pds, DamagedFilesNeverCrash) {
    PdsFile f;
    f.names = {{"Speed", "km/h", 2}, {"Raw Speed Rx", "", 4}, {"T", "", 6}};
    f.blocks = {{0, 0, 100, {1, 2, 3}}, {1, 0, 50, {4, 5}}, {2, 100, 100, {0.5f}}, {0, 300, 100, {7}}};
    f.xml = conversion("Speed", binary("mult", kChannel, constant("0.5")).substr(10));
    const Bytes good = build_pds(f);
    ASSERT_TRUE(read(good).ok());
    // Tries every shorter length, from the empty file to one byte less than the whole. Either a
    // result or an error is fine, as long as the call returns.
    for (std::size_t n = 0; n < good.size(); ++n) (void)read(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(210);
    std::uniform_int_distribution<std::size_t> where(0, good.size() - 1);
    for (int i = 0; i < 4000; ++i) {
        Bytes b = good;
        // Overwrites one to four bytes, depending on the round: i = 7 gives 1 + 3 = 4.
        for (int k = 0; k < 1 + i % 4; ++k) b[where(rng)] = std::uint8_t(rng());
        auto ds = read(b);
        if (!ds.ok()) continue;
        // Whatever was damaged, a file that loads must give as many times as values in each
        // channel.
        for (const Channel& c : ds->channels) EXPECT_EQ(c.values.size(), c.time->size());
    }
}

} // namespace
} // namespace vorn
