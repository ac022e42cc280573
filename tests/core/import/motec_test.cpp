#include "core/import/motec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "core/io/le_bytes.h"
#include "support/ld_builder.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using namespace test::ld;
using Bytes = std::vector<std::uint8_t>;

Result<Dataset> read_ld(const Bytes& b) { return read_motec_ld_bytes(b, "test.ld"); }

// The unit of each channel read, in order; empty for a channel without one.
std::vector<std::string> channel_units(const Bytes& b) {
    auto ds = read_ld(b);
    EXPECT_TRUE(ds.ok()) << ds.error().en;
    std::vector<std::string> out;
    if (ds.ok())
        for (const Channel& c : ds->channels) out.push_back(c.cal ? c.cal->unit : "");
    return out;
}

class Motec : public ::testing::Test {
protected:
    void SetUp() override { set_language(1); }
    void TearDown() override { set_language(0); }
};

// The kind field (offset 18) and the size decide; the byte at offset 101
// only where the kind field holds no known kind, and then only for integers.
TEST_F(Motec, DecodesEveryEncodingWithItsScaling) {
    struct Case {
        std::uint16_t kind, size;
        std::uint8_t type;
        std::int16_t shift, multiplier, scale, decimals;
        double raw, expected;
    };
    const Case cases[] = {
        {3, 2, 3, 0, 1, 1, 0, -1234, -1234},      // identity: values as decoded
        {3, 2, 3, 0, 1, 1, 2, 1234, 12.34},       // decimal places
        {3, 2, 3, 5, 2, 10, 0, 1234, 256.8},      // (1234 / 10 + 5) × 2
        {0, 2, 0, 0, 1, 1, 1, -25, -2.5},
        {5, 2, 3, 0, 1, 1, 0, 300, 300},
        {3, 4, 3, 0, 1, 1, 0, -100000, -100000},  // code 3 on a 32-bit integer: still an integer
        {0, 4, 3, 0, 1, 1, 0, 70000, 70000},
        {5, 4, 1, 0, 1, 1, 0, 123456, 123456},
        {7, 4, 3, 0, 1, 1, 0, 1.5, 1.5},
        {7, 4, 0, 0, 1, 2, 1, 4.0, 0.2},
        {7, 2, 3, 0, 1, 1, 0, 0x3E00, 1.5},       // half float, raw bits
        {7, 2, 3, 0, 1, 1, 0, 0xC000, -2.0},
        {9, 2, 1, 0, 1, 1, 0, -7, -7},            // unknown kind: the integer codes still decide
        {9, 4, 0, 0, 1, 1, 0, 70000, 70000},
    };
    for (const Case& c : cases) {
        LdFile f;
        LdChannel ch = ld_channel("x", {c.raw, c.raw});
        ch.kind = c.kind;
        ch.size = c.size;
        ch.type = c.type;
        ch.shift = c.shift;
        ch.multiplier = c.multiplier;
        ch.scale = c.scale;
        ch.decimals = c.decimals;
        f.channels = {ch};
        auto ds = read_ld(build_ld(f));
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        ASSERT_EQ(ds->channels.size(), 1u) << c.kind << "/" << c.size << "/" << int(c.type);
        EXPECT_NEAR(ds->channels[0].values[1], c.expected, 1e-9) << c.kind << "/" << c.size << "/" << int(c.type);
        EXPECT_TRUE(ds->warnings.empty());
    }
}

// A log as an M1-series ECU writes it: 16-bit and 32-bit integers and
// floats all with code 3 at offset 101, and one channel nobody can read,
// which is left out with a warning while the rest loads.
TEST_F(Motec, EachChannelDecodedByKindAndSizeAndAnUnknownOneSkipped) {
    LdFile f;
    LdChannel i16 = ld_channel("Engine Speed", {0, 6500, -32768, 32767}, 20);
    LdChannel i32 = ld_channel("Odometer", {0, 100000, -2000000000, 2147483647}, 20);
    i32.size = 4;
    LdChannel f32 = ld_channel("Lambda", {0.5, 1.25, -3.75, 1e6}, 20);
    f32.kind = 7;
    f32.size = 4;
    LdChannel odd = ld_channel("Odd One", {1, 2, 3, 4}, 20);
    odd.kind = 7;
    odd.size = 8;
    odd.samples.clear();  // its bytes: 32 of them, whatever they are
    odd.tail.clear();
    f.channels = {i16, odd, i32, f32};
    Bytes b = build_ld(f);
    put32(b, record_at(f, 1) + 12, 4);  // four 8-byte samples, inside the file
    put32(b, record_at(f, 1) + 8, std::uint32_t(0x40));
    auto ds = read_ld(b);
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    ASSERT_EQ(ds->channels.size(), 3u);
    EXPECT_EQ(ds->channels[0].name, "Engine Speed");
    EXPECT_EQ(ds->channels[0].values, (std::vector<double>{0, 6500, -32768, 32767}));
    EXPECT_EQ(ds->channels[1].name, "Odometer");
    EXPECT_EQ(ds->channels[1].values, (std::vector<double>{0, 100000, -2000000000, 2147483647}));
    EXPECT_EQ(ds->channels[2].name, "Lambda");
    EXPECT_EQ(ds->channels[2].values, (std::vector<double>{0.5, 1.25, -3.75, 1e6}));
    EXPECT_EQ(ds->warnings,
              std::vector<std::string>{"Channel \u201cOdd One\u201d skipped: unknown sample type (size 8, kind 7, code 3)."});

    set_language(0);
    EXPECT_EQ(read_ld(b)->warnings.at(0),
              "Canal « Odd One » ignoré : type d'échantillon inconnu (taille 8, genre 7, code 3).");
    set_language(1);

    // Nothing readable at all is still a failure.
    f.channels = {odd};
    Bytes only = build_ld(f);
    put32(only, record_at(f, 0) + 12, 1);
    EXPECT_EQ(read_ld(only).error().en, "No usable channel in this MoTeC file.");
}

TEST_F(Motec, EveryChannelKeepsItsOwnRateAndTheAxisSpansTheLongest) {
    LdFile f;
    f.channels = {ld_channel("fast", std::vector<double>(500, 1.0), 100), ld_channel("slow", std::vector<double>(100, 2.0), 10)};
    f.channels[0].unit = "km/h";
    auto ds = read_ld(build_ld(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    ASSERT_EQ(ds->channels.size(), 2u);
    const Channel& fast = ds->channels[0];
    ASSERT_TRUE(fast.time);
    ASSERT_EQ(fast.time->size(), 500u);
    EXPECT_DOUBLE_EQ((*fast.time)[1], 0.01);
    EXPECT_NEAR(fast.time->back(), 4.99, 1e-12);
    ASSERT_TRUE(fast.cal);
    EXPECT_EQ(fast.cal->unit, "km/h");
    EXPECT_EQ(fast.cal->scale, 1.0);
    EXPECT_FALSE(ds->channels[1].cal);
    EXPECT_EQ(ds->time, (std::vector<double>{0.0, 9.9}));
    EXPECT_EQ(ds->source, "test.ld");
    EXPECT_TRUE(ds->warnings.empty());
}

TEST_F(Motec, DuplicateNamesAreNumberedWithAWarningEach) {
    LdFile f;
    f.channels = {ld_channel("Speed", {1}), ld_channel("Speed", {2}), ld_channel("RPM", {3}), ld_channel("Speed", {4})};
    auto ds = read_ld(build_ld(f));
    ASSERT_TRUE(ds.ok());
    std::vector<std::string> names;
    for (const Channel& c : ds->channels) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Speed (2)", "RPM", "Speed (3)"}));
    ASSERT_EQ(ds->warnings.size(), 2u);
    EXPECT_EQ(ds->warnings[1], "Two channels named \u201cSpeed\u201d: the duplicate becomes \u201cSpeed (3)\u201d.");
}

TEST_F(Motec, DeclaredCountMismatchIsAWarningButZeroSaysNothing) {
    LdFile f;
    f.channels = {ld_channel("a", {1}), ld_channel("b", {2})};
    f.declared = 3;
    auto ds = read_ld(build_ld(f));
    ASSERT_TRUE(ds.ok());
    EXPECT_EQ(ds->warnings, std::vector<std::string>{"Header declares 3 channels, 2 read — the file may be damaged."});
    f.declared = 0;
    EXPECT_TRUE(read_ld(build_ld(f))->warnings.empty());
}

TEST_F(Motec, LongNameIsFoundAfterTheRecord) {
    const std::string full = std::string(32, 'N') + "_and_twenty_more_ch";  // 52 characters
    LdFile f;
    LdChannel c = ld_channel(full, {1});
    c.tail = std::string(16, 'x') + full;  // 120 bytes after the record start
    f.channels = {c};
    auto ds = read_ld(build_ld(f));
    ASSERT_TRUE(ds.ok());
    EXPECT_EQ(ds->channels[0].name, full);

    f.channels[0].tail.clear();  // no longer form: the 32 bytes stand
    EXPECT_EQ(read_ld(build_ld(f))->channels[0].name, full.substr(0, 32));
}

TEST_F(Motec, HeaderDateAndTimeGiveTheUtcHint) {
    struct Case {
        std::string date, time;
        std::optional<double> hint;
    };
    const Case cases[] = {
        {"23/03/2024", "14:05:12", 1711202712.0},
        {"05/13/2023", "00:00:00", 1683936000.0},  // no 13th month: month/day/year
        {"31/02/2023", "00:00:00", std::nullopt},
        {"23/03/2024", "25:00:00", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        LdFile f;
        f.channels = {ld_channel("a", {1})};
        f.date = c.date;
        f.time = c.time;
        auto ds = read_ld(build_ld(f));
        ASSERT_TRUE(ds.ok());
        EXPECT_EQ(ds->utc_hint, c.hint) << c.date << " " << c.time;
    }
}

// Only a file whose header or first channel record cannot be read is
// refused; past that, a broken chain ends the channel list and a channel
// that cannot be read whole is skipped, each said in the notes.
TEST_F(Motec, FaultsRefuseTheFileOnlyInItsHeaderOrFirstRecord) {
    LdFile base;
    base.channels = {ld_channel("a", {1, 2}), ld_channel("b", {3, 4})};
    const std::size_t r0 = record_at(base, 0), r1 = record_at(base, 1);
    const std::size_t size = build_ld(base).size();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string refused;                 // the message when the file is refused
        std::vector<std::string> channels;   // else the channels read
        std::string warning = {};
    };
    const std::vector<Case> cases = {
        {"marker", [](Bytes& b) { b[0] = 0x41; }, "Not a MoTeC .ld file (bad marker or pointers).", {}},
        {"first record at 100", [](Bytes& b) { put32(b, 8, 100); }, "Not a MoTeC .ld file (bad marker or pointers).",
         {}},
        {"first record cut", [&](Bytes& b) { b.resize(r0 + 50); },
         fmt::format("Truncated MoTeC file: the first channel record lies outside the file (offset {:#x}).", r0), {}},
        {"first record's back-pointer", [&](Bytes& b) { put32(b, r0, 8); },
         fmt::format("Inconsistent channel chain at {:#x} (back-pointer 0x8, expected 0).", r0), {}},
        {"back-pointer 0 on the second", [&](Bytes& b) { put32(b, r1, 0); }, "", {"a"},
         fmt::format("Inconsistent channel chain at {:#x} (back-pointer 0x0, expected {:#x}); channels read before "
                     "it: 1.",
                     r1, r0)},
        {"next to itself", [&](Bytes& b) { put32(b, r0 + 4, std::uint32_t(r0)); }, "", {"a"},
         fmt::format("Channel chain does not advance at {:#x} (next {:#x}).", r0, r0)},
        {"record past the end", [&](Bytes& b) { put32(b, r0 + 4, std::uint32_t(b.size() - 50)); }, "", {"a"},
         fmt::format("Channel list cut at {:#x} (truncated file); channels read before it: 1.", size - 50)},
        {"zero rate", [&](Bytes& b) { put16(b, r0 + 22, 0); }, "", {"b"}, "Channel \u201ca\u201d skipped: zero sample rate."},
        {"zero scale", [&](Bytes& b) { put16(b, r0 + 28, 0); }, "", {"b"},
         "Channel \u201ca\u201d skipped: zero scale factor."},
        {"cut in the second channel's data", [&](Bytes& b) { b.pop_back(); }, "", {"a", "b"},
         "Channel \u201cb\u201d cut short: 1 of 2 samples read, the file ends 1 byte(s) early."},
        {"cut inside the channel list", [&](Bytes& b) { b.resize(r1 + 50); },
         fmt::format("Truncated MoTeC file, cut before its data area ({:#x}, data from {:#x}): no usable channel.",
                     r1 + 50, r1 + 404),
         {}},
        {"no samples anywhere", [&](Bytes& b) { put32(b, r0 + 12, 0); put32(b, r1 + 12, 0); },
         "No usable channel in this MoTeC file.", {}},
    };
    for (const Case& c : cases) {
        Bytes b = build_ld(base);
        c.damage(b);
        auto ds = read_ld(b);
        if (!c.refused.empty()) {
            ASSERT_FALSE(ds.ok()) << c.what;
            EXPECT_EQ(ds.error().en, c.refused) << c.what;
            continue;
        }
        ASSERT_TRUE(ds.ok()) << c.what << ": " << ds.error().en;
        std::vector<std::string> names;
        for (const Channel& ch : ds->channels) names.push_back(ch.name);
        EXPECT_EQ(names, c.channels) << c.what;
        EXPECT_NE(std::find(ds->warnings.begin(), ds->warnings.end(), c.warning), ds->warnings.end())
            << c.what << ": " << (ds->warnings.empty() ? "no note" : ds->warnings.front());
    }
}

TEST_F(Motec, EmptyChannelIsSkippedEvenWithZeroRateAndDataPastTheEndIsNoted) {
    LdFile f;
    f.channels = {ld_channel("empty", {}, 0), ld_channel("a", {1, 2})};
    auto ds = read_ld(build_ld(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    ASSERT_EQ(ds->channels.size(), 1u);
    EXPECT_EQ(ds->channels[0].name, "a");

    f.channels.push_back(ld_channel("b", {5, 6}));
    Bytes b = build_ld(f);
    put32(b, record_at(f, 1) + 12, 5);  // more samples than the file holds
    auto partial = read_ld(b);
    ASSERT_TRUE(partial.ok()) << partial.error().en;
    ASSERT_EQ(partial->channels.size(), 1u);
    EXPECT_EQ(partial->channels[0].name, "b");
    set_language(0);
    EXPECT_EQ(read_ld(b)->warnings.at(0).rfind("Canal « a » ignoré : données hors du fichier", 0), 0u);
    set_language(1);
}

// Logs keep a channel's unit at offset 64 of its record, or an 8-byte short
// name there and the unit at 72. Each kind shows its units; a short name is
// never taken for a unit, even in a log without any unit.
TEST_F(Motec, UnitsAtOffset64OrAfterAShortName) {
    LdFile f;
    f.channels = {ld_channel("Corr Speed", {5408}), ld_channel("Engine RPM", {7000}), ld_channel("Lap Number", {2}),
                  ld_channel("G", {1})};
    f.channels[0].unit = "m/s";
    f.channels[1].unit = "rpm";
    f.channels[3].unit = "G";
    const Bytes after_short_name = build_ld(f);
    Bytes at_64 = after_short_name;
    for (std::size_t i = 0; i < f.channels.size(); ++i) {
        const std::size_t r = record_at(f, i);
        std::fill(at_64.begin() + std::ptrdiff_t(r + 64), at_64.begin() + std::ptrdiff_t(r + 84), 0);
        put_text(at_64, r + 64, f.channels[i].unit);
    }
    const std::vector<std::string> want = {"m/s", "rpm", "", "G"};
    EXPECT_EQ(channel_units(after_short_name), want);
    EXPECT_EQ(channel_units(at_64), want);

    // A long unit at 64 runs past offset 72 and stays whole.
    Bytes long_unit = at_64;
    put_text(long_unit, record_at(f, 0) + 64, "metres/second");
    EXPECT_EQ(channel_units(long_unit).front(), "metres/second");

    // Short names and no unit anywhere: no channel gets its short name as a unit.
    for (LdChannel& c : f.channels) c.unit.clear();
    EXPECT_EQ(channel_units(build_ld(f)), (std::vector<std::string>{"", "", "", ""}));
}

// A log cut inside its data area says so: the channels stored whole load and
// a note says the file is cut; with none left, the message says it is cut.
// A few bytes short, the channel the file ends inside keeps its whole samples.
TEST_F(Motec, CutInsideTheDataAreaIsSaid) {
    LdFile f;
    f.channels = {ld_channel("a", {1, 2, 3}), ld_channel("b", {4, 5, 6})};
    const Bytes whole = build_ld(f);
    const std::size_t data = record_at(f, 0) + 2 * 404;
    Bytes one_left(whole.begin(), whole.begin() + std::ptrdiff_t(data + 6 + 3));  // a whole, b cut
    auto partial = read_ld(one_left);
    ASSERT_TRUE(partial.ok()) << partial.error().en;
    ASSERT_EQ(partial->channels.size(), 2u);
    EXPECT_EQ(partial->channels[1].values, std::vector<double>{4});
    EXPECT_EQ(partial->warnings,
              std::vector<std::string>{"Channel \u201cb\u201d cut short: 1 of 3 samples read, the file ends 3 byte(s) early."});
    auto only_a = read_ld(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(data + 5)));  // 7 bytes short
    ASSERT_TRUE(only_a.ok()) << only_a.error().en;
    ASSERT_EQ(only_a->channels.size(), 1u);
    EXPECT_EQ(only_a->channels[0].values, (std::vector<double>{1, 2}));

    // More bytes short than a loss of a few explains: a cut all the same,
    // and the channel it runs through keeps its whole samples.
    f.channels[1].samples = {4, 5, 6, 7, 8, 9};
    const Bytes longer = build_ld(f);
    auto cut = read_ld(Bytes(longer.begin(), longer.end() - 10));
    ASSERT_TRUE(cut.ok()) << cut.error().en;
    ASSERT_EQ(cut->channels.size(), 2u);
    EXPECT_EQ(cut->channels[1].values, std::vector<double>{4});
    EXPECT_EQ(cut->warnings,
              std::vector<std::string>{"Channel \u201cb\u201d cut short: 1 of 6 samples read, the file ends 10 byte(s) early."});
    // A cut that leaves a channel no whole sample leaves it out, said.
    f.channels.push_back(ld_channel("c", {7, 8, 9}));
    const Bytes three = build_ld(f);
    auto no_whole = read_ld(Bytes(three.begin(), three.end() - 5));
    ASSERT_TRUE(no_whole.ok()) << no_whole.error().en;
    ASSERT_EQ(no_whole->channels.size(), 2u);
    EXPECT_EQ(no_whole->warnings.back(), fmt::format("Partial import: MoTeC file cut inside its data area ({:#x}, "
                                                     "expected end {:#x}); 1 channel(s) left out.",
                                                     three.size() - 5, three.size()));
    for (const std::size_t size : {data, data + 1}) {
        SCOPED_TRACE(size);
        auto none = read_ld(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().en.rfind("Truncated MoTeC file, cut inside its data area: the samples of 2 channel(s)", 0), 0u)
            << none.error().en;
    }
    set_language(0);
    EXPECT_EQ(read_ld(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(data))).error().text().rfind(
                  "Fichier MoTeC tronqué dans sa zone de données", 0),
              0u);
    set_language(1);
}

// A log that opens, a log refused as a whole: what the folder browser needs
// to know from the head of the file alone.
TEST_F(Motec, HeaderFaultFromTheHeadOfTheFile) {
    LdFile f;
    f.channels = {ld_channel("a", {1, 2}), ld_channel("b", {3, 4})};
    const Bytes good = build_ld(f);
    const std::size_t r0 = record_at(f, 0);
    EXPECT_EQ(motec_head_size(good), r0 + 104);
    EXPECT_FALSE(motec_header_fault(good, good.size()));
    EXPECT_FALSE(motec_header_fault(std::span(good).first(r0 + 104), good.size())) << "the head is enough";
    EXPECT_FALSE(motec_header_fault(good, good.size() - 3)) << "cut in the data: opens";
    EXPECT_TRUE(motec_header_fault(good, r0 + 50)) << "cut in the first record";
    EXPECT_TRUE(motec_header_fault(std::span(good).first(r0), good.size())) << "head too short to tell";
    EXPECT_TRUE(motec_header_fault(std::span(good).first(10), good.size()));
}

TEST_F(Motec, MessagesFollowTheLanguage) {
    set_language(0);
    LdFile f;
    f.channels = {ld_channel("Speed", {1}), ld_channel("Speed", {2})};
    auto ds = read_ld(build_ld(f));
    ASSERT_TRUE(ds.ok());
    EXPECT_EQ(ds->warnings.at(0), "Deux canaux nommés « Speed » : le doublon devient « Speed (2) ».");
    auto missing = read_motec_ld("/nonexistent/run.ld");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text().rfind("Ouverture impossible : ", 0), 0u);
}

// Large logs are decoded on several threads; the result must not depend on it.
TEST_F(Motec, LargeLogDecodesEveryChannelInPlace) {
    LdFile f;
    for (int i = 0; i < 5; ++i) {
        std::vector<double> samples(1500000);
        for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = double(int(k % 30000) - 15000 + i);
        LdChannel c = ld_channel(fmt::format("ch{}", i), std::move(samples), std::uint16_t(100 * (i + 1)));
        c.decimals = std::int16_t(i % 2);
        f.channels.push_back(std::move(c));
    }
    auto ds = read_ld(build_ld(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    ASSERT_EQ(ds->channels.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const Channel& c = ds->channels[std::size_t(i)];
        EXPECT_EQ(c.name, fmt::format("ch{}", i));
        const double div = i % 2 ? 10.0 : 1.0;
        for (std::size_t k : {std::size_t(0), std::size_t(777777), std::size_t(1499999)}) {
            EXPECT_NEAR(c.values[k], double(int(k % 30000) - 15000 + i) / div, 1e-9);
            EXPECT_NEAR((*c.time)[k], double(k) / (100.0 * (i + 1)), 1e-9);
        }
    }
    EXPECT_NEAR(ds->time.back(), 1499999 / 100.0, 1e-9);
}

// Every truncation and a few thousand random byte changes of a small log give
// either a message or a recording; none may crash or read out of bounds.
TEST_F(Motec, DamagedFilesNeverCrash) {
    LdFile f;
    LdChannel a = ld_channel(std::string(32, 'L') + "ong", {1, 2, 3, 4}, 50);
    a.tail = std::string(32, 'L') + "ong";
    LdChannel b = ld_channel("b", {1.5, 2.5}, 5);
    b.size = 4;
    b.kind = 7;
    f.channels = {a, b, ld_channel("c", {7}, 1)};
    const Bytes good = build_ld(f);
    ASSERT_TRUE(read_ld(good).ok());
    for (std::size_t n = 0; n < good.size(); ++n) {
        auto ds = read_ld(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
        if (!ds.ok()) continue;
        EXPECT_FALSE(ds->channels.empty());
    }
    std::mt19937 rng(6);
    std::uniform_int_distribution<std::size_t> where(0, good.size() - 1);
    for (int i = 0; i < 4000; ++i) {
        Bytes b2 = good;
        for (int k = 0; k < 1 + i % 4; ++k) b2[where(rng)] = std::uint8_t(rng());
        auto ds = read_ld(b2);
        if (!ds.ok()) continue;
        for (const Channel& c : ds->channels) EXPECT_EQ(c.values.size(), c.time->size());
    }
}

TEST_F(Motec, RealLogSample1) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    auto ds = read_motec_ld(path.string());
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    EXPECT_EQ(ds->channels.size(), 78u);
    EXPECT_NEAR(ds->time.back(), 454.0, 5.0);
    double lo = 1e9, hi = 0;
    for (const Channel& c : ds->channels) {
        ASSERT_TRUE(c.time);
        ASSERT_EQ(c.time->size(), c.values.size());
        ASSERT_GT(c.values.size(), 1u);
        const double rate = 1.0 / ((*c.time)[1] - (*c.time)[0]);
        lo = std::min(lo, rate);
        hi = std::max(hi, rate);
        for (double v : c.values) ASSERT_TRUE(std::isfinite(v)) << c.name;
    }
    EXPECT_NEAR(lo, 1.0, 1e-9);
    EXPECT_NEAR(hi, 100.0, 1e-9);
    for (const std::string& w : ds->warnings) std::cout << "warning: " << w << "\n";
    EXPECT_TRUE(ds->utc_hint.has_value());

    // Engineering values a car can have: the encodings and scalings are right.
    auto range = [&](const std::string& name, const char* unit) {
        const auto i = ds->find_channel(name);
        EXPECT_TRUE(i) << name;
        if (!i) return std::pair<double, double>{0, 0};
        const Channel& c = ds->channels[*i];
        EXPECT_TRUE(c.cal && c.cal->unit == unit) << name;
        const auto [lo_it, hi_it] = std::minmax_element(c.values.begin(), c.values.end());
        return std::pair<double, double>{*lo_it, *hi_it};
    };
    const auto air = range("Air Temp Inlet", "C");
    EXPECT_GE(air.first, -20.0);
    EXPECT_LE(air.second, 60.0);
    for (const char* speed : {"Ground Speed", "Drive Speed"}) {
        const auto v = range(speed, "km/h");
        EXPECT_GE(v.first, 0.0) << speed;
        EXPECT_GT(v.second, 200.0) << speed;
        EXPECT_LE(v.second, 250.0) << speed;
    }
    const auto rpm = range("Engine RPM", "rpm");
    EXPECT_GT(rpm.second, 5000.0);
    EXPECT_LT(rpm.second, 9000.0);
}

// Sample1.ld cut in the middle of its data: the channels stored whole still
// load, each other one is named in the notes.
TEST_F(Motec, RealLogCutInHalf) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() / 2);
    auto ds = read_ld(bytes);
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    EXPECT_GT(ds->channels.size(), 10u);
    EXPECT_LT(ds->channels.size(), 78u);
    std::size_t skipped = 0;
    for (const std::string& w : ds->warnings) skipped += w.find("skipped: data lies outside the file") != std::string::npos;
    EXPECT_EQ(ds->channels.size() + skipped, 78u);
    EXPECT_NE(ds->warnings.back().find(fmt::format("cut inside its data area ({:#x}", bytes.size())), std::string::npos)
        << ds->warnings.back();
    for (const Channel& c : ds->channels) EXPECT_EQ(c.values.size(), c.time->size());
}

Bytes sample1_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sample1.ld keeps short names at 64 and units at 72: its units stay as
// read there (the 15 channels without one stay without). The same log
// rewritten with each unit at 64 and nothing at 72 shows the same units.
TEST_F(Motec, RealLogUnitsInEitherPlace) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    const Bytes bytes = sample1_bytes(path);
    const std::vector<std::string> as_stored = channel_units(bytes);
    ASSERT_EQ(as_stored.size(), 78u);
    EXPECT_EQ(std::count(as_stored.begin(), as_stored.end(), ""), 15);
    Bytes moved = bytes;
    for (std::uint32_t r = le32(bytes, 8); r != 0; r = le32(bytes, r + 4)) {
        const std::string unit(reinterpret_cast<const char*>(&bytes[r + 72]));
        std::fill(moved.begin() + r + 64, moved.begin() + r + 84, 0);
        put_text(moved, r + 64, unit.substr(0, 12));
    }
    EXPECT_EQ(channel_units(moved), as_stored);
}

// Sample1.ld cut in its header, its channel list, at the start of its data,
// in the middle and inside its last sample: a message, or the channels
// stored whole with the same samples as the whole log and a note of the cut.
TEST_F(Motec, RealLogCutAnywhere) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    const Bytes bytes = sample1_bytes(path);
    auto whole = read_ld(bytes);
    ASSERT_TRUE(whole.ok());
    const std::size_t data_area = le32(bytes, 12);
    for (const std::size_t size : {std::size_t(60), std::size_t(le32(bytes, 8) + 50), std::size_t(data_area - 200),
                                   data_area, data_area + 1000, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(size);
        auto cut = read_ld(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)));
        if (!cut.ok()) {
            EXPECT_NE(cut.error().en.find("Truncated MoTeC file"), std::string::npos) << cut.error().en;
            continue;
        }
        ASSERT_FALSE(cut->warnings.empty());
        for (const Channel& c : cut->channels) {
            const auto i = whole->find_channel(c.name);
            ASSERT_TRUE(i) << c.name;
            // A channel said cut short keeps the start of its samples.
            const std::vector<double>& all = whole->channels[*i].values;
            const bool said_cut = std::any_of(cut->warnings.begin(), cut->warnings.end(), [&](const std::string& w) {
                return w.find("\u201c" + c.name + "\u201d cut short") != std::string::npos;
            });
            if (said_cut)
                EXPECT_TRUE(c.values.size() < all.size() && std::equal(c.values.begin(), c.values.end(), all.begin()));
            else
                EXPECT_EQ(c.values, all) << c.name;
        }
    }
}

// Where each channel's samples start in build_ld's layout.
std::vector<std::size_t> data_starts(const LdFile& f) {
    std::vector<std::size_t> starts;
    for (std::size_t at = record_at(f, 0) + f.channels.size() * 404; const LdChannel& c : f.channels)
        starts.push_back(at), at += c.samples.size() * c.size;
    return starts;
}

// A minute of a lap at 50 Hz, one channel per encoding: engine speed through
// the gears, throttle, a slow oil temperature, lateral g as floats and the
// distance run as 32-bit integers.
LdFile lap_minute() {
    constexpr int n = 3000;
    std::vector<double> rpm, throttle, oil, lat_g, dist;
    for (int i = 0; i < n; ++i) {
        const double t = i / 50.0;
        rpm.push_back(4000 + 3000 * std::fmod(t, 8.0) / 8.0 + 40 * std::sin(t * 9));
        throttle.push_back(std::round(500 + 480 * std::sin(t / 3)));
        oil.push_back(std::round(950 + 30 * std::sin(t / 40)));
        lat_g.push_back(1.4 * std::sin(t / 2.5) + 0.02 * std::sin(t * 31));
        dist.push_back(std::round(t * 45.0 * 100));
    }
    LdFile f;
    f.channels = {ld_channel("Engine Speed", rpm, 50), ld_channel("Throttle Pos", throttle, 50),
                  ld_channel("Oil Temp", oil, 50), ld_channel("G Force Lat", lat_g, 50),
                  ld_channel("Distance", dist, 50)};
    f.channels[1].decimals = 1;
    f.channels[3].kind = 7;
    f.channels[3].size = 4;
    f.channels[4].size = 4;
    return f;
}

// A log cut short loses only what the cut took: every channel stored before
// it reads whole and the channel it runs through keeps its whole samples,
// said, however many bytes are gone; bytes appended after the last sample
// touch no channel. The last channel is a slow one (344 samples at 1 Hz) in
// the shapes loggers write: stepping, holding still, noisy.
TEST_F(Motec, CutOrBytesAppendedAtTheEndKeepEveryWholeSample) {
    struct Shape {
        const char* what;
        std::function<double(int)> sample;
    };
    const Shape shapes[] = {
        {"fuel stepping down", [](int i) { return 4500.0 - 5 * (i / 7); }},
        {"holding still", [](int) { return 812.0; }},
        {"noisy", [](int i) { return double((i * 7919) % 613) - 300; }},
    };
    const std::vector<Bytes> tails = {{0x0A}, {0x0D, 0x0A}, Bytes(8, 0), {0x5B, 0xC1, 0x07, 0xFF, 0x00, 0x12, 0x34, 0x80,
                                                                          0x9E, 0x01, 0x44, 0x2A, 0x00, 0xE0, 0x7F, 0x03}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        LdFile f = lap_minute();
        std::vector<double> last;
        for (int i = 0; i < 344; ++i) last.push_back(shape.sample(i));
        f.channels.push_back(ld_channel("Fuel Level", last, 1));
        const Bytes whole = build_ld(f);
        auto intact = read_ld(whole);
        ASSERT_TRUE(intact.ok()) << intact.error().en;
        ASSERT_EQ(intact->channels.size(), 6u);
        for (std::size_t k = 1; k <= 12; ++k) {
            SCOPED_TRACE(fmt::format("{} byte(s) short", k));
            auto ds = read_ld(Bytes(whole.begin(), whole.end() - std::ptrdiff_t(k)));
            ASSERT_TRUE(ds.ok()) << ds.error().en;
            ASSERT_EQ(ds->channels.size(), 6u) << (ds->warnings.empty() ? "" : ds->warnings.back());
            for (std::size_t c = 0; c < 5; ++c) EXPECT_EQ(ds->channels[c].values, intact->channels[c].values) << c;
            const std::size_t kept = 344 - (k + 1) / 2;
            EXPECT_EQ(ds->channels[5].values, std::vector<double>(last.begin(), last.begin() + std::ptrdiff_t(kept)));
            EXPECT_EQ(ds->warnings, std::vector<std::string>{fmt::format(
                                        "Channel \u201cFuel Level\u201d cut short: {} of 344 samples read, the file "
                                        "ends {} byte(s) early.",
                                        kept, k)});
        }
        for (const Bytes& tail : tails) {
            SCOPED_TRACE(fmt::format("{} byte(s) appended", tail.size()));
            Bytes longer = whole;
            longer.insert(longer.end(), tail.begin(), tail.end());
            auto ds = read_ld(longer);
            ASSERT_TRUE(ds.ok()) << ds.error().en;
            ASSERT_EQ(ds->channels.size(), 6u) << (ds->warnings.empty() ? "" : ds->warnings.back());
            for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(ds->channels[c].values, intact->channels[c].values) << c;
            EXPECT_TRUE(ds->warnings.empty()) << ds->warnings.front();
        }
    }
}

// One byte lost in the data area leaves the log one byte short and every
// later channel out of step. The note says from which channel the values
// cannot be trusted, and those channels are left out; the channels before
// the loss read as in the whole log. A byte cut from the end is a cut.
TEST_F(Motec, ByteLostInTheDataAreaIsSaidFromWhereItCounts) {
    const LdFile f = lap_minute();
    const Bytes whole = build_ld(f);
    auto intact = read_ld(whole);
    ASSERT_TRUE(intact.ok()) << intact.error().en;
    const std::vector<std::size_t> starts = data_starts(f);
    struct Case {
        const char* what;
        std::size_t lost;             // offset of the byte taken out
        std::size_t kept;             // channels read before the loss
    };
    const Case cases[] = {
        {"inside the throttle", starts[1] + 2001, 1},
        {"first byte of the floats", starts[3], 3},
        {"inside the floats", starts[3] + 4000 + 2, 3},
        {"inside the last channel", starts[4] + 9001, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole;
        damaged.erase(damaged.begin() + std::ptrdiff_t(c.lost));
        auto ds = read_ld(damaged);
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        ASSERT_EQ(ds->channels.size(), c.kept);
        for (std::size_t k = 0; k < c.kept; ++k) EXPECT_EQ(ds->channels[k].values, intact->channels[k].values);
        ASSERT_FALSE(ds->warnings.empty());
        EXPECT_EQ(ds->warnings.back(),
                  fmt::format("Damaged MoTeC file: 1 byte(s) lost in its data area, the values can no longer be "
                              "trusted from channel \u201c{}\u201d on; {} channel(s) left out.",
                              f.channels[c.kept].name, f.channels.size() - c.kept));
        EXPECT_EQ(ds->warnings.size(), 1u) << "the cut channel is not said apart";
    }
    // The first channel out of step: nothing can be shown.
    Bytes first = whole;
    first.erase(first.begin() + std::ptrdiff_t(starts[0] + 3001));
    auto none = read_ld(first);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().en, "Damaged MoTeC file: 1 byte(s) lost in its data area, the values can no longer be "
                               "trusted from channel \u201cEngine Speed\u201d on; 5 channel(s) left out.");
    set_language(0);
    EXPECT_EQ(none.error().text().rfind("Fichier MoTeC abîmé dans sa zone de données : 1 octet(s) perdu(s)", 0), 0u);
    set_language(1);
    // A byte cut from the end: every channel before the last reads whole, and
    // the last keeps its whole samples.
    auto cut = read_ld(Bytes(whole.begin(), whole.end() - 1));
    ASSERT_TRUE(cut.ok());
    ASSERT_EQ(cut->channels.size(), 5u);
    EXPECT_EQ(cut->channels[4].values,
              std::vector<double>(intact->channels[4].values.begin(), intact->channels[4].values.end() - 1));
    EXPECT_EQ(cut->warnings, std::vector<std::string>{"Channel \u201cDistance\u201d cut short: 2999 of 3000 samples "
                                                      "read, the file ends 1 byte(s) early."});
}

// Sample1.ld with one byte lost in the middle of its data: no channel is
// shown out of step, and the note names where the values stop being trusted.
TEST_F(Motec, RealLogWithAByteLost) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    const Bytes bytes = sample1_bytes(path);
    auto whole = read_ld(bytes);
    ASSERT_TRUE(whole.ok());
    struct Placed {
        std::string name;
        std::size_t begin, end;
    };
    std::vector<Placed> by_data;
    for (std::uint32_t r = le32(bytes, 8); r != 0; r = le32(bytes, r + 4)) {
        const std::size_t begin = le32(bytes, r + 8);
        by_data.push_back({std::string(reinterpret_cast<const char*>(&bytes[r + 32])), begin,
                           begin + std::size_t(le32(bytes, r + 12)) * le16(bytes, r + 20)});
    }
    std::sort(by_data.begin(), by_data.end(), [](const Placed& a, const Placed& b) { return a.begin < b.begin; });
    const std::size_t data_area = le32(bytes, 12);
    for (const std::size_t at : {data_area + (bytes.size() - data_area) / 3, data_area + (bytes.size() - data_area) / 2,
                                 bytes.size() - 20000}) {
        SCOPED_TRACE(at);
        Bytes damaged = bytes;
        damaged.erase(damaged.begin() + std::ptrdiff_t(at));
        auto ds = read_ld(damaged);
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        const auto hit = std::find_if(by_data.begin(), by_data.end(), [&](const Placed& p) { return p.end > at; });
        ASSERT_NE(hit, by_data.end());
        for (const Channel& c : ds->channels) {
            const auto i = whole->find_channel(c.name);
            ASSERT_TRUE(i) << c.name;
            EXPECT_EQ(c.values, whole->channels[*i].values) << c.name;
        }
        // Every channel stored after the lost byte is left out, and the note
        // names the channel that held it.
        for (auto p = hit + 1; p != by_data.end(); ++p) EXPECT_FALSE(ds->find_channel(p->name)) << p->name;
        EXPECT_NE(ds->warnings.back().find(fmt::format("trusted from channel \u201c{}\u201d on", hit->name)),
                  std::string::npos)
            << ds->warnings.back();
    }
}

// A lap as a student's logger writes it: the minute above with slow tyre
// temperatures as floats (31 to 76 °C), a rev limit that never moves and the
// distance in 32-bit integers at the end.
LdFile motec_damage_lap() {
    LdFile f = lap_minute();
    std::vector<double> tyre, limit;
    for (int i = 0; i < 3000; ++i) {
        tyre.push_back(31 + 45 * (1 - std::exp(-i / 50.0 / 20)));
        limit.push_back(12000);
    }
    LdChannel t = ld_channel("Tyre Temp FL", tyre, 50);
    t.kind = 7;
    t.size = 4;
    const LdChannel distance = f.channels.back();
    f.channels.pop_back();
    f.channels.push_back(t);
    f.channels.push_back(ld_channel("Rev Limit", limit, 50));
    f.channels.push_back(distance);
    return f;  // Engine Speed, Throttle Pos, Oil Temp, G Force Lat, Tyre Temp FL, Rev Limit, Distance
}

// Bytes lost or added inside the data area: the channels stored wholly before
// the damage read as in the whole log; the one that holds it and every one
// after it are left out, never shown out of step, and the note says how many
// bytes, from which channel, and between which channels where the damage can
// only be bounded.
TEST_F(Motec, DamageInsideTheDataAreaIsSaidAndNeverShown) {
    const LdFile f = motec_damage_lap();
    const Bytes whole = build_ld(f);
    auto intact = read_ld(whole);
    ASSERT_TRUE(intact.ok()) << intact.error().en;
    const std::vector<std::size_t> starts = data_starts(f);
    struct Case {
        const char* what;
        std::size_t channel, offset;  // where: inside which channel, how far in
        int change;                   // bytes added (positive) or lost
        std::size_t kept;             // channels shown, the first ones in the file
        std::string note;             // empty: refused with this text
        bool refused = false;
    };
    const std::string lost1 = "Damaged MoTeC file: 1 byte(s) lost in its data area";
    const Case cases[] = {
        {"a byte lost in the throttle", 1, 2001, -1, 1,
         lost1 + ", the values can no longer be trusted from channel \u201cThrottle Pos\u201d on; 6 channel(s) left out."},
        {"three bytes lost early in the slow floats", 4, 101, -3, 4,
         "Damaged MoTeC file: 3 byte(s) lost in its data area, the values can no longer be trusted from channel "
         "\u201cTyre Temp FL\u201d on; 3 channel(s) left out."},
        {"two bytes lost in the oil temperature: bounded", 2, 3001, -2, 2,
         "Damaged MoTeC file: 2 byte(s) lost in its data area, somewhere between channel \u201cThrottle Pos\u201d and "
         "channel \u201cG Force Lat\u201d, the values can no longer be trusted from channel \u201cOil Temp\u201d on; 5 "
         "channel(s) left out."},
        {"a byte added in the lateral g", 3, 6001, 1, 3,
         "Damaged MoTeC file: 1 byte(s) too many in its data area, the values can no longer be trusted from channel "
         "\u201cG Force Lat\u201d on; 4 channel(s) left out."},
        // The distance starts at 0, which the rev limit read late would end
        // on as well as any channel closing with zeros: it is not shown.
        {"four bytes added in the distance", 6, 8000, 4, 5,
         "Damaged MoTeC file: 4 byte(s) too many in its data area, somewhere after channel \u201cTyre Temp FL\u201d, "
         "the values can no longer be trusted from channel \u201cRev Limit\u201d on; 2 channel(s) left out."},
        {"two bytes added in the first channel", 0, 1001, 2, 0,
         "Damaged MoTeC file: 2 byte(s) too many in its data area", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole;
        const auto at = damaged.begin() + std::ptrdiff_t(starts[c.channel] + c.offset);
        if (c.change < 0) damaged.erase(at, at - c.change);
        else damaged.insert(at, std::size_t(c.change), std::uint8_t(0xA5));
        auto ds = read_ld(damaged);
        if (c.refused) {
            ASSERT_FALSE(ds.ok());
            EXPECT_EQ(ds.error().en.rfind(c.note, 0), 0u) << ds.error().en;
            continue;
        }
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        ASSERT_EQ(ds->channels.size(), c.kept);
        for (std::size_t k = 0; k < c.kept; ++k) EXPECT_EQ(ds->channels[k].values, intact->channels[k].values) << k;
        EXPECT_EQ(ds->warnings, std::vector<std::string>{c.note});
    }
    // The French note.
    set_language(0);
    Bytes added = whole;
    added.insert(added.begin() + std::ptrdiff_t(starts[3] + 6001), std::uint8_t(0xA5));
    EXPECT_EQ(read_ld(added)->warnings.at(0),
              "Fichier MoTeC abîmé dans sa zone de données : 1 octet(s) en trop, les valeurs ne sont plus fiables à "
              "partir du canal « G Force Lat » ; 4 canal(aux) ignoré(s).");
    set_language(1);
}

// Floats of whole units keep their low bytes 0: read a byte or two out of
// step they are the same curve in subnormal numbers, as smooth as the true
// one. Bytes lost inside such a channel must still leave it out from where
// it holds the loss, and a log only cut short or carrying bytes after its
// end must still show it whole.
TEST_F(Motec, WholeUnitFloatsAreJudgedByWhereTheyBreak) {
    LdFile f = lap_minute();
    std::vector<double> oil;
    for (int i = 0; i < 3000; ++i) oil.push_back(std::round(350 + 120 * std::sin(i / 200.0) + 8 * std::sin(i * 0.34)));
    LdChannel pressure = ld_channel("Oil Pressure", oil, 50);
    pressure.kind = 7;
    pressure.size = 4;
    f.channels.insert(f.channels.begin() + 3, pressure);  // before the lateral g
    const Bytes whole = build_ld(f);
    auto intact = read_ld(whole);
    ASSERT_TRUE(intact.ok()) << intact.error().en;
    const std::size_t oil_at = record_at(f, 0) + f.channels.size() * 404 + 3000 * (2 + 2 + 2);
    for (const double where : {0.45, 0.5, 0.6}) {
        for (const std::size_t lost : {1u, 2u}) {
            SCOPED_TRACE(fmt::format("{} byte(s) lost at {} of the oil pressure", lost, where));
            Bytes damaged = whole;
            const auto at = damaged.begin() + std::ptrdiff_t(oil_at + std::size_t(where * 12000) + 1);
            damaged.erase(at, at + std::ptrdiff_t(lost));
            auto ds = read_ld(damaged);
            ASSERT_TRUE(ds.ok()) << ds.error().en;
            ASSERT_EQ(ds->channels.size(), 3u) << ds->warnings.back();
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(ds->channels[c].values, intact->channels[c].values);
            EXPECT_EQ(ds->warnings, std::vector<std::string>{fmt::format(
                                        "Damaged MoTeC file: {} byte(s) lost in its data area, the values can no "
                                        "longer be trusted from channel \u201cOil Pressure\u201d on; 3 channel(s) "
                                        "left out.",
                                        lost)});
        }
    }
    struct Whole {
        const char* what;
        Bytes bytes;
    };
    Bytes appended = whole, cut(whole.begin(), whole.end() - 3);
    appended.push_back(0x0A);
    for (const Whole& w : {Whole{"a line feed appended", appended}, Whole{"cut 3 bytes short", cut}}) {
        SCOPED_TRACE(w.what);
        auto ds = read_ld(w.bytes);
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        ASSERT_EQ(ds->channels.size(), 6u) << (ds->warnings.empty() ? "" : ds->warnings.back());
        for (std::size_t c = 0; c < 5; ++c) EXPECT_EQ(ds->channels[c].values, intact->channels[c].values) << c;
    }
}

// A log whose slow ECU channels mostly hold still: a gear and a lap count of
// few values, error groups of zeros (two with short flags), a status that
// dips now and then, between a busy channel before and one after. A byte
// lost or added among them reads alike wherever it lies until the next
// busy channel.
LdFile motec_still_channels() {
    std::vector<double> rpm, gear, lap, err1, zeros(300, 0.0), err6, status, slip;
    for (int i = 0; i < 1500; ++i) {
        rpm.push_back(4000 + std::floor(2500 * std::fabs(std::sin(i / 40.0))) + std::floor(37 * std::sin(i * 1.7)));
        slip.push_back(std::trunc(300 * std::sin(i / 25.0) + 40 * std::sin(i * 2.3)));
    }
    for (int i = 0; i < 600; ++i) gear.push_back(1 + (i / 37) % 5);
    for (int i = 0; i < 60; ++i) lap.push_back(std::min(4, i / 15));
    for (int i = 0; i < 300; ++i) {
        err1.push_back((i >= 40 && i < 43) || (i >= 70 && i < 73) ? 2 : 0);
        err6.push_back(i >= 150 && i < 152 ? 64 : 0);
        status.push_back(i % 60 == 10 || i % 60 == 11 ? 8 : 56);
    }
    LdFile f;
    f.channels = {ld_channel("Engine Speed", rpm, 50), ld_channel("Gear", gear, 10), ld_channel("Lap Number", lap, 1),
                  ld_channel("Err Grp 1", err1, 5),      ld_channel("Err Grp 2", zeros, 5), ld_channel("Err Grp 3", zeros, 5),
                  ld_channel("Err Grp 6", err6, 5),      ld_channel("Status", status, 5),  ld_channel("Wheel Slip", slip, 50)};
    return f;
}

// A byte lost or added among channels that hold still: every channel stored
// wholly before it still shows, and whatever shows reads as in the whole log
// (a channel of zeros reads the same on either side of the damage; a byte
// added as a lone small value among zeros is never shown).
TEST_F(Motec, ByteLostOrAddedAmongStillChannelsKeepsThoseBeforeIt) {
    const LdFile f = motec_still_channels();
    const Bytes whole = build_ld(f);
    auto intact = read_ld(whole);
    ASSERT_TRUE(intact.ok()) << intact.error().en;
    const std::vector<std::size_t> starts = data_starts(f);
    struct Case {
        const char* what;
        std::size_t channel, offset;  // the damage: inside which channel, how far in
        int added;                    // the byte added, or -1: the byte there lost
    };
    const Case cases[] = {
        {"added among the zeros after an error group's flags", 3, 401, 0x60},
        {"lost in an error group of zeros", 5, 301, -1},
        {"lost at the start of an error group of zeros", 5, 0, -1},
        {"added after the flag of an error group", 6, 401, 0xEF},
        {"added as a small value where an error group holds 0", 6, 400, 0x60},
        {"added early in the status", 7, 201, 0x60},
        {"lost early in the status", 7, 11, -1},
        {"lost in an error group's flags", 3, 141, -1},
        {"added in the lap count", 2, 38, 0x60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole;
        const auto at = damaged.begin() + std::ptrdiff_t(starts[c.channel] + c.offset);
        if (c.added < 0) damaged.erase(at);
        else damaged.insert(at, std::uint8_t(c.added));
        auto ds = read_ld(damaged);
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        for (std::size_t k = 0; k < c.channel; ++k) EXPECT_TRUE(ds->find_channel(f.channels[k].name)) << f.channels[k].name;
        for (const Channel& ch : ds->channels) {
            const auto i = intact->find_channel(ch.name);
            ASSERT_TRUE(i) << ch.name;
            EXPECT_EQ(ch.values, intact->channels[*i].values) << ch.name;
        }
        EXPECT_FALSE(ds->find_channel("Wheel Slip"));
        ASSERT_FALSE(ds->warnings.empty());
        EXPECT_EQ(ds->warnings.back().rfind(fmt::format("Damaged MoTeC file: 1 byte(s) {} in its data area",
                                                        c.added < 0 ? "lost" : "too many"),
                                            0),
                  0u)
            << ds->warnings.back();
    }
}

// Bytes lost or added in the channel list shift the record that held them and
// every sample stored after the list: no channel is shown, and the message
// says where the list broke and how many of the channels read before it are
// left out.
TEST_F(Motec, DamageInTheChannelListShowsNoChannel) {
    const LdFile f = motec_damage_lap();
    const Bytes whole = build_ld(f);
    const std::size_t r2 = record_at(f, 2);
    struct Case {
        const char* what;
        std::size_t at;
        int change;
        std::string message;
    };
    const Case cases[] = {
        {"a byte lost in a name", r2 + 36, -1,
         fmt::format("Damaged MoTeC file: 1 byte(s) lost in its channel list after {:#x}, the data that follows is "
                     "out of step; 3 channel(s) left out.",
                     r2)},
        {"four bytes added after a record", r2 + 200, 4,
         fmt::format("Damaged MoTeC file: 4 byte(s) too many in its channel list after {:#x}, the data that follows "
                     "is out of step; 3 channel(s) left out.",
                     r2)},
        {"two bytes lost in a record's first pointer", r2 + 1, -2,
         fmt::format("Damaged MoTeC file: 2 byte(s) lost in its channel list after {:#x}, the data that follows is "
                     "out of step; 2 channel(s) left out.",
                     r2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole;
        const auto at = damaged.begin() + std::ptrdiff_t(c.at);
        if (c.change < 0) damaged.erase(at, at - c.change);
        else damaged.insert(at, std::size_t(c.change), std::uint8_t(0));
        auto ds = read_ld(damaged);
        ASSERT_FALSE(ds.ok()) << (ds.ok() ? ds->channels.front().name : "");
        EXPECT_EQ(ds.error().en, c.message);
    }
    // A next pointer one byte off with nothing lost: the samples read in
    // step, so the channels read before the break still show.
    Bytes pointer = whole;
    put32(pointer, r2 + 4, std::uint32_t(record_at(f, 3) + 1));
    auto ds = read_ld(pointer);
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    EXPECT_EQ(ds->channels.size(), 3u);
}

struct MotecRealSpan {
    std::string name;
    std::size_t begin, end;
};

// Sample1.ld's channels in the order of their samples.
std::vector<MotecRealSpan> motec_real_spans(const Bytes& bytes) {
    std::vector<MotecRealSpan> out;
    for (std::uint32_t r = le32(bytes, 8); r != 0; r = le32(bytes, r + 4)) {
        const std::size_t begin = le32(bytes, r + 8);
        out.push_back({std::string(reinterpret_cast<const char*>(&bytes[r + 32])), begin,
                       begin + std::size_t(le32(bytes, r + 12)) * le16(bytes, r + 20)});
    }
    std::sort(out.begin(), out.end(), [](const MotecRealSpan& a, const MotecRealSpan& b) { return a.begin < b.begin; });
    return out;
}

// Sample1.ld with a few bytes lost or added in its data area, or cut from its
// end: every channel shown reads as in the whole log (a channel said cut
// short keeps the start of its samples), none stored after the damage is
// shown, the channels stored before it that must still show do, and a note
// says it.
TEST_F(Motec, RealLogWithBytesLostOrAdded) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    const Bytes bytes = sample1_bytes(path);
    auto whole = read_ld(bytes);
    ASSERT_TRUE(whole.ok());
    const std::vector<MotecRealSpan> spans = motec_real_spans(bytes);
    ASSERT_EQ(spans.size(), 78u);
    const auto mid = [&](std::size_t i) { return (spans[i].begin + spans[i].end) / 2 + 1; };
    struct Case {
        std::size_t at;        // damage offset
        int change;            // bytes added (positive) or lost
        std::size_t at_least;  // channels stored before the damage that must show
        const char* note;      // what the last note starts with
        std::uint8_t byte = 0xA5;  // the bytes added
    };
    const Case cases[] = {
        {bytes.size() - 1, -1, 78, "Channel \u201cSteered Angle\u201d cut short: 9079 of 9080 samples read"},
        {bytes.size() - 7, -7, 78, "Channel \u201cSteered Angle\u201d cut short: 9076 of 9080 samples read"},
        {mid(1), -2, 1, "Damaged MoTeC file: 2 byte(s) lost"},
        {mid(1), -4, 1, "Damaged MoTeC file: 4 byte(s) lost"},
        {mid(1), -6, 1, "Damaged MoTeC file: 6 byte(s) lost"},
        {mid(38), -1, 38, "Damaged MoTeC file: 1 byte(s) lost"},
        {mid(38), -3, 38, "Damaged MoTeC file: 3 byte(s) lost"},
        {mid(73), -1, 73, "Damaged MoTeC file: 1 byte(s) lost"},  // inside Susp Pos FL
        {mid(1), 1, 1, "Damaged MoTeC file: 1 byte(s) too many"},
        {mid(1), 2, 1, "Damaged MoTeC file: 2 byte(s) too many"},
        {mid(1), 4, 1, "Damaged MoTeC file: 4 byte(s) too many"},
        {mid(38), 1, 38, "Damaged MoTeC file: 1 byte(s) too many"},
        {mid(38), 2, 35, "Damaged MoTeC file: 2 byte(s) too many"},  // three channels of zeros before it
        {mid(70), 4, 66, "Damaged MoTeC file: 4 byte(s) too many"},  // channels closing with zeros before it
        // Among the ECU's error groups, which hold 0 but for a few flags: the
        // gear, lap number and error groups before the damage still show.
        {352685, 1, 31, "Damaged MoTeC file: 1 byte(s) too many", 0x60},
        {366951, -1, 34, "Damaged MoTeC file: 1 byte(s) lost"},
        {371429, 1, 35, "Damaged MoTeC file: 1 byte(s) too many", 0xEF},
        {373563, 1, 36, "Damaged MoTeC file: 1 byte(s) too many", 0x60},  // just after them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes at {}", c.change, c.at));
        Bytes damaged = bytes;
        if (c.change < 0) damaged.erase(damaged.begin() + std::ptrdiff_t(c.at), damaged.begin() + std::ptrdiff_t(c.at - c.change));
        else damaged.insert(damaged.begin() + std::ptrdiff_t(c.at), std::size_t(c.change), c.byte);
        auto ds = read_ld(damaged);
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        ASSERT_FALSE(ds->warnings.empty());
        EXPECT_EQ(ds->warnings.back().rfind(c.note, 0), 0u) << ds->warnings.back();
        for (const Channel& ch : ds->channels) {
            const auto i = whole->find_channel(ch.name);
            ASSERT_TRUE(i) << ch.name;
            const std::vector<double>& all = whole->channels[*i].values;
            if (ch.values.size() < all.size() && c.at >= bytes.size() - 7)
                EXPECT_TRUE(std::equal(ch.values.begin(), ch.values.end(), all.begin())) << ch.name;
            else
                EXPECT_EQ(ch.values, all) << ch.name;
        }
        for (const MotecRealSpan& s : spans) {
            if (s.end <= c.at && std::size_t(&s - spans.data()) < c.at_least) {
                EXPECT_TRUE(ds->find_channel(s.name)) << "before the damage: " << s.name;
            }
            if (s.begin > c.at) {
                EXPECT_FALSE(ds->find_channel(s.name)) << "after the damage: " << s.name;
            }
        }
    }
}

// Sample1.ld with a byte lost in its channel list (a name, the gap after a
// record, a record's first pointer, after the last record): no channel is
// shown with another's samples or with a damaged name.
TEST_F(Motec, RealLogWithAByteLostInItsChannelList) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    const Bytes bytes = sample1_bytes(path);
    const std::size_t first = le32(bytes, 8), data = le32(bytes, 12);
    for (const std::size_t at : {first + 124 + 40, first + 124 * 5 + 110, first + 124 * 40 + 2, data - 30}) {
        SCOPED_TRACE(at);
        Bytes damaged = bytes;
        damaged.erase(damaged.begin() + std::ptrdiff_t(at));
        auto ds = read_ld(damaged);
        ASSERT_FALSE(ds.ok()) << ds->channels.size() << " channel(s) shown";
        EXPECT_EQ(ds.error().en.rfind("Damaged MoTeC file: 1 byte(s) lost in its ", 0), 0u) << ds.error().en;
    }
}

} // namespace
} // namespace vorn
