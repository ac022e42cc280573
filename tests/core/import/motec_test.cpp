#include "core/import/motec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "support/testdata.h"

namespace vorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
void put_text(Bytes& b, std::size_t at, const std::string& s) { std::memcpy(&b[at], s.data(), s.size()); }

struct LdChannel {
    std::string name;
    std::string unit;
    std::uint16_t rate = 10;
    std::uint16_t size = 2;
    std::uint8_t type = 1;
    std::int16_t shift = 0, multiplier = 1, scale = 1, decimals = 0;
    std::vector<double> samples;  // stored as the type says
    std::string tail;             // bytes written right after the record (long names)
};

struct LdFile {
    std::vector<LdChannel> channels;
    std::string date = "23/03/2024";
    std::string time = "14:05:12";
    std::int32_t declared = -1;    // -1: the real count
    std::uint32_t first = 0x400;
};

// Header, then the records one after another (each with room for a tail),
// then the data area.
Bytes build_ld(const LdFile& f) {
    const std::size_t stride = 104 + 300;
    const std::size_t data_area = f.first + stride * f.channels.size();
    std::size_t data_bytes = 0;
    for (const LdChannel& c : f.channels) data_bytes += c.samples.size() * c.size;
    Bytes b(data_area + data_bytes, 0);
    put32(b, 0, 0x40);
    put32(b, 8, f.first);
    put32(b, 12, std::uint32_t(data_area));
    put16(b, 86, f.declared < 0 ? std::uint32_t(f.channels.size()) : std::uint32_t(f.declared));
    put_text(b, 94, f.date);
    put_text(b, 126, f.time);
    std::size_t data = data_area;
    for (std::size_t i = 0; i < f.channels.size(); ++i) {
        const LdChannel& c = f.channels[i];
        const std::size_t r = f.first + i * stride;
        put32(b, r, i == 0 ? 0 : std::uint32_t(r - stride));
        put32(b, r + 4, i + 1 == f.channels.size() ? 0 : std::uint32_t(r + stride));
        put32(b, r + 8, std::uint32_t(data));
        put32(b, r + 12, std::uint32_t(c.samples.size()));
        put16(b, r + 20, c.size);
        put16(b, r + 22, c.rate);
        put16(b, r + 24, std::uint16_t(c.shift));
        put16(b, r + 26, std::uint16_t(c.multiplier));
        put16(b, r + 28, std::uint16_t(c.scale));
        put16(b, r + 30, std::uint16_t(c.decimals));
        put_text(b, r + 32, c.name.substr(0, 32));
        put_text(b, r + 64, c.name.substr(0, 7));  // short name
        put_text(b, r + 72, c.unit);
        b[r + 101] = c.type;
        put_text(b, r + 104, c.tail);
        for (double v : c.samples) {
            if (c.size == 2) {
                put16(b, data, std::uint16_t(std::int16_t(v)));
            } else if (c.type == 3) {
                float x = float(v);
                std::memcpy(&b[data], &x, 4);
            } else {
                put32(b, data, std::uint32_t(std::int32_t(v)));
            }
            data += c.size;
        }
    }
    return b;
}

LdChannel channel(std::string name, std::vector<double> samples, std::uint16_t rate = 10) {
    LdChannel c;
    c.name = std::move(name);
    c.samples = std::move(samples);
    c.rate = rate;
    return c;
}

// Offset of record i in build_ld's layout.
std::size_t record_at(const LdFile& f, std::size_t i) { return f.first + i * 404; }

Result<Dataset> read(const Bytes& b) { return read_motec_ld_bytes(b, "test.ld"); }

class Motec : public ::testing::Test {
protected:
    void SetUp() override { set_language(1); }
    void TearDown() override { set_language(0); }
};

TEST_F(Motec, DecodesTheThreeSampleTypesWithTheirScaling) {
    struct Case {
        std::uint16_t size;
        std::uint8_t type;
        std::int16_t shift, multiplier, scale, decimals;
        double raw, expected;
    };
    const Case cases[] = {
        {2, 1, 0, 1, 1, 0, -1234, -1234},    // identity: values as decoded
        {2, 1, 0, 1, 1, 2, 1234, 12.34},     // decimal places
        {2, 1, 5, 2, 10, 0, 1234, 256.8},    // (1234 / 10 + 5) × 2
        {4, 1, 0, 1, 1, 0, -100000, -100000},
        {4, 3, 0, 1, 1, 0, 1.5, 1.5},
        {4, 3, 0, 1, 2, 1, 4.0, 0.2},
        {2, 0, 0, 1, 1, 1, -25, -2.5},       // type code left at 0: integers of the stated size
        {4, 0, 0, 1, 1, 0, 70000, 70000},
    };
    for (const Case& c : cases) {
        LdFile f;
        LdChannel ch = channel("x", {c.raw, c.raw});
        ch.size = c.size;
        ch.type = c.type;
        ch.shift = c.shift;
        ch.multiplier = c.multiplier;
        ch.scale = c.scale;
        ch.decimals = c.decimals;
        f.channels = {ch};
        auto ds = read(build_ld(f));
        ASSERT_TRUE(ds.ok()) << ds.error().en;
        ASSERT_EQ(ds->channels.size(), 1u);
        EXPECT_NEAR(ds->channels[0].values[1], c.expected, 1e-9) << c.size << "/" << int(c.type);
    }
}

TEST_F(Motec, EveryChannelKeepsItsOwnRateAndTheAxisSpansTheLongest) {
    LdFile f;
    f.channels = {channel("fast", std::vector<double>(500, 1.0), 100), channel("slow", std::vector<double>(100, 2.0), 10)};
    f.channels[0].unit = "km/h";
    auto ds = read(build_ld(f));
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
    f.channels = {channel("Speed", {1}), channel("Speed", {2}), channel("RPM", {3}), channel("Speed", {4})};
    auto ds = read(build_ld(f));
    ASSERT_TRUE(ds.ok());
    std::vector<std::string> names;
    for (const Channel& c : ds->channels) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Speed (2)", "RPM", "Speed (3)"}));
    ASSERT_EQ(ds->warnings.size(), 2u);
    EXPECT_EQ(ds->warnings[1], "Two channels named \u201cSpeed\u201d: the duplicate becomes \u201cSpeed (3)\u201d.");
}

TEST_F(Motec, DeclaredCountMismatchIsAWarningButZeroSaysNothing) {
    LdFile f;
    f.channels = {channel("a", {1}), channel("b", {2})};
    f.declared = 3;
    auto ds = read(build_ld(f));
    ASSERT_TRUE(ds.ok());
    EXPECT_EQ(ds->warnings, std::vector<std::string>{"Header declares 3 channels, 2 read — the file may be damaged."});
    f.declared = 0;
    EXPECT_TRUE(read(build_ld(f))->warnings.empty());
}

TEST_F(Motec, LongNameIsFoundAfterTheRecord) {
    const std::string full = std::string(32, 'N') + "_and_twenty_more_ch";  // 52 characters
    LdFile f;
    LdChannel c = channel(full, {1});
    c.tail = std::string(16, 'x') + full;  // 120 bytes after the record start
    f.channels = {c};
    auto ds = read(build_ld(f));
    ASSERT_TRUE(ds.ok());
    EXPECT_EQ(ds->channels[0].name, full);

    f.channels[0].tail.clear();  // no longer form: the 32 bytes stand
    EXPECT_EQ(read(build_ld(f))->channels[0].name, full.substr(0, 32));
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
        f.channels = {channel("a", {1})};
        f.date = c.date;
        f.time = c.time;
        auto ds = read(build_ld(f));
        ASSERT_TRUE(ds.ok());
        EXPECT_EQ(ds->utc_hint, c.hint) << c.date << " " << c.time;
    }
}

TEST_F(Motec, FaultsStopTheReadWithTheirMessage) {
    LdFile base;
    base.channels = {channel("a", {1, 2}), channel("b", {3, 4})};
    const std::size_t r0 = record_at(base, 0), r1 = record_at(base, 1);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"marker", [](Bytes& b) { b[0] = 0x41; }, "Not a MoTeC .ld file (bad marker or pointers)."},
        {"first record at 100", [](Bytes& b) { put32(b, 8, 100); }, "Not a MoTeC .ld file (bad marker or pointers)."},
        {"back-pointer 0", [&](Bytes& b) { put32(b, r1, 0); },
         fmt::format("Inconsistent channel chain at {:#x} (back-pointer 0x0, expected {:#x}).", r1, r0)},
        {"next to itself", [&](Bytes& b) { put32(b, r0 + 4, std::uint32_t(r0)); },
         fmt::format("Channel chain does not advance at {:#x} (next {:#x}).", r0, r0)},
        {"record past the end", [&](Bytes& b) { put32(b, r0 + 4, std::uint32_t(b.size() - 50)); },
         ""},  // offset checked below: it depends on the file size
        {"zero rate", [&](Bytes& b) { put16(b, r0 + 22, 0); }, "Channel \u201ca\u201d: zero sample rate."},
        {"unknown type", [&](Bytes& b) { put16(b, r0 + 20, 4); b[r0 + 101] = 2; },
         "Channel \u201ca\u201d: unknown sample type (size 4, type 2)."},
        {"zero scale", [&](Bytes& b) { put16(b, r0 + 28, 0); }, "Channel \u201ca\u201d: zero scale factor."},
        {"no samples anywhere", [&](Bytes& b) { put32(b, r0 + 12, 0); put32(b, r1 + 12, 0); },
         "No usable channel in this MoTeC file."},
    };
    for (const Case& c : cases) {
        Bytes b = build_ld(base);
        c.damage(b);
        auto ds = read(b);
        ASSERT_FALSE(ds.ok()) << c.what;
        if (std::string(c.what) == "record past the end")
            EXPECT_EQ(ds.error().en, fmt::format("Channel record lies outside the file (offset {:#x}).", b.size() - 50));
        else
            EXPECT_EQ(ds.error().en, c.message) << c.what;
    }
}

TEST_F(Motec, EmptyChannelIsSkippedEvenWithZeroRateButDataPastTheEndFails) {
    LdFile f;
    f.channels = {channel("empty", {}, 0), channel("a", {1, 2})};
    auto ds = read(build_ld(f));
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    ASSERT_EQ(ds->channels.size(), 1u);
    EXPECT_EQ(ds->channels[0].name, "a");

    Bytes b = build_ld(f);
    put32(b, record_at(f, 1) + 12, 3);  // one sample more than the file holds
    auto bad = read(b);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().en, fmt::format("Channel \u201ca\u201d: data lies outside the file (expected end {:#x}).",
                                          b.size() + 2));
}

TEST_F(Motec, MessagesFollowTheLanguage) {
    set_language(0);
    LdFile f;
    f.channels = {channel("Speed", {1}), channel("Speed", {2})};
    auto ds = read(build_ld(f));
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
        LdChannel c = channel(fmt::format("ch{}", i), std::move(samples), std::uint16_t(100 * (i + 1)));
        c.decimals = std::int16_t(i % 2);
        f.channels.push_back(std::move(c));
    }
    auto ds = read(build_ld(f));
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
    LdChannel a = channel(std::string(32, 'L') + "ong", {1, 2, 3, 4}, 50);
    a.tail = std::string(32, 'L') + "ong";
    LdChannel b = channel("b", {1.5, 2.5}, 5);
    b.size = 4;
    b.type = 3;
    f.channels = {a, b, channel("c", {7}, 1)};
    const Bytes good = build_ld(f);
    ASSERT_TRUE(read(good).ok());
    for (std::size_t n = 0; n < good.size(); ++n) {
        auto ds = read(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
        if (!ds.ok()) continue;
        EXPECT_FALSE(ds->channels.empty());
    }
    std::mt19937 rng(6);
    std::uniform_int_distribution<std::size_t> where(0, good.size() - 1);
    for (int i = 0; i < 4000; ++i) {
        Bytes b2 = good;
        for (int k = 0; k < 1 + i % 4; ++k) b2[where(rng)] = std::uint8_t(rng());
        auto ds = read(b2);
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
}

} // namespace
} // namespace vorn
