/*
 * Checks the building blocks used by readers of logged data: repairing time stamps, making channel
 * lists and reading text cells. Stamps are 64-bit microseconds, with kNoStamp for a row that has
 * no time, and both repair functions change the list in place. One closes huge clock jumps, the
 * other gives missing or out-of-order rows a time between their neighbours. The cell tests cover
 * trimming, numbers, dates and UTF-8 separately, since each function handles only its own part.
 */
#include "core/import/reader_blocks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/import/cells.h"

namespace vorn {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

// The stamps after the jump are the reference and stay; the earlier ones are shifted as a group.
// The usual step is 10 ms, so 20'000 moves to t - 10'000 and the spacing before it is kept.
TEST(RepairClockJumps, PowerUpStampsJoinTheGnssClock) {
    std::vector<std::int64_t> s = {0, 10'000, 20'000, 1'700'000'000 * kSecond, 1'700'000'000 * kSecond + 10'000};
    repair_clock_jumps(s);
    const std::int64_t t = 1'700'000'000 * kSecond;
    EXPECT_EQ(s, (std::vector<std::int64_t>{t - 30'000, t - 20'000, t - 10'000, t, t + 10'000}));
}

TEST(RepairClockJumps, OneOrNoStampChangesNothing) {
    std::vector<std::int64_t> one = {kNoStamp, 5, kNoStamp};
    repair_clock_jumps(one);
    EXPECT_EQ(one, (std::vector<std::int64_t>{kNoStamp, 5, kNoStamp}));
    std::vector<std::int64_t> none = {kNoStamp, kNoStamp};
    repair_clock_jumps(none);
    EXPECT_EQ(none, (std::vector<std::int64_t>{kNoStamp, kNoStamp}));
}

// The only step is the jump itself, so there is no ordinary step to measure and 10 ms is used.
TEST(RepairClockJumps, TwoStampsFortyDaysApartUseTheDefaultStep) {
    std::vector<std::int64_t> s = {0, 40 * kDay};
    repair_clock_jumps(s);
    EXPECT_EQ(s, (std::vector<std::int64_t>{40 * kDay - 10'000, 40 * kDay}));
}

TEST(RepairClockJumps, ThirtyDaysExactlyIsKeptOneMicrosecondMoreIsClosed) {
    std::vector<std::int64_t> exact = {0, 30 * kDay};
    repair_clock_jumps(exact);
    EXPECT_EQ(exact[0], 0);
    std::vector<std::int64_t> over = {0, 30 * kDay + 1};
    repair_clock_jumps(over);
    EXPECT_EQ(over[0], 30 * kDay + 1 - 10'000);
}

TEST(RepairClockJumps, RowsWithoutStampStayAndSeveralJumpsClose) {
    // Working back from b, the stamp a + 20'000 moves to b - 20'000 and a to b - 40'000; the first
    // group then ends at b - 60'000. Rows without a stamp must not be shifted, or the marker would
    // turn into a time.
    const std::int64_t a = 100 * kDay, b = 400 * kDay;
    std::vector<std::int64_t> s = {0, kNoStamp, 20'000, a, a + 20'000, kNoStamp, b, b + 20'000};
    repair_clock_jumps(s);
    // Typical step: the steps under an hour are 20 ms (×3); the jumps are closed to it.
    EXPECT_EQ(s, (std::vector<std::int64_t>{b - 80'000, kNoStamp, b - 60'000, b - 40'000, b - 20'000, kNoStamp, b,
                                            b + 20'000}));
}

TEST(RepairClockJumps, TypicalStepIsTheUpperMedianAndTwoHourGapsAreIgnored) {
    // Steps 10, 30 ms and a two-hour gap: the sorted short steps are 10, 30 → index 1 → 30 ms.
    std::vector<std::int64_t> s = {0, 10'000, 40'000, 40'000 + 7200 * kSecond};
    // A gap between an hour and 30 days is neither: too long to count as a normal step, too short
    // to be closed as a jump.
    EXPECT_EQ(typical_clock_step(s), 30'000);
    repair_clock_jumps(s);
    EXPECT_EQ(s[0], 0);  // a two-hour gap is not a clock jump
}

TEST(RepairClockJumps, HostileStampsSaturateInsteadOfOverflowing) {
    // The distance between -big and big is 1.8e19, about twice what 64 signed bits can hold. The
    // results must also avoid kNoStamp, or a row with a time would read as one without.
    const std::int64_t big = std::int64_t(9e18);
    std::vector<std::int64_t> s = {-big, big, -big, big};
    repair_clock_jumps(s);  // UBSan guards the arithmetic
    for (std::int64_t v : s) EXPECT_NE(v, kNoStamp);
}

TEST(FillUnorderedStamps, UnreadableAndBackwardRowsAreInterpolated) {
    // Row 2 unreadable, row 4 steps back: both get times between their neighbours.
    std::vector<std::int64_t> s = {0, 10, kNoStamp, 30, 20, 50};
    // The return value counts the rows that got a new time: index 2 goes midway between 10 and 30,
    // index 4 midway between 30 and 50.
    EXPECT_EQ(fill_unordered_stamps(s, 10), 2u);
    EXPECT_EQ(s, (std::vector<std::int64_t>{0, 10, 20, 30, 40, 50}));
}

// Keeping 5000 would make the three rows after it look late. Dropping it costs one row, so that
// one is retimed, midway between 20 and 40.
TEST(FillUnorderedStamps, AForwardSpikeIsTheOneRowRetimed) {
    std::vector<std::int64_t> s = {0, 10, 20, 5000, 40, 50, 60};
    EXPECT_EQ(fill_unordered_stamps(s, 10), 1u);
    EXPECT_EQ(s, (std::vector<std::int64_t>{0, 10, 20, 30, 40, 50, 60}));
}

TEST(FillUnorderedStamps, EdgesAreExtrapolatedByTheStep) {
    // Rows outside the known stamps are spaced by the given step: back from 100 to 90 and 80, and
    // on from 110 to 120.
    std::vector<std::int64_t> s = {kNoStamp, kNoStamp, 100, 110, kNoStamp};
    EXPECT_EQ(fill_unordered_stamps(s, 10), 3u);
    EXPECT_EQ(s, (std::vector<std::int64_t>{80, 90, 100, 110, 120}));
    std::vector<std::int64_t> negative_step = {100, kNoStamp};
    fill_unordered_stamps(negative_step, -5);
    EXPECT_EQ(negative_step[1], 100);  // never backwards
}

// Equal neighbours count as ordered. Without a single readable stamp there is nothing to start
// from, so the list stays as it is.
TEST(FillUnorderedStamps, OrderedOrEmptyListsStay) {
    std::vector<std::int64_t> ordered = {1, 1, 2, 3};
    EXPECT_EQ(fill_unordered_stamps(ordered, 1), 0u);
    EXPECT_EQ(ordered, (std::vector<std::int64_t>{1, 1, 2, 3}));
    std::vector<std::int64_t> none = {kNoStamp, kNoStamp};
    EXPECT_EQ(fill_unordered_stamps(none, 1), 0u);
    EXPECT_EQ(none[0], kNoStamp);
}

TEST(FillUnorderedStamps, ResultNeverDecreases) {
    std::vector<std::int64_t> s;
    std::uint64_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        // A fixed generator, so each run sees the same list. About one row in 16 has no stamp; the
        // others lie from 20 below to 19 above a ramp of 10 per row, so many step backwards.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        s.push_back((x >> 60) == 0 ? kNoStamp : std::int64_t(i * 10 + std::int64_t(x >> 58) % 40 - 20));
    }
    fill_unordered_stamps(s, 10);
    for (std::size_t i = 1; i < s.size(); ++i) ASSERT_LE(s[i - 1], s[i]) << i;
}

// Empty and repeated names keep their place, so the channel at an index still belongs to the name
// at that index.
TEST(CsvChannels, OnePlainChannelPerName) {
    auto chans = new_csv_channels_from_names({"a", "", "a"});
    ASSERT_EQ(chans.size(), 3u);
    EXPECT_EQ(chans[2].name, "a");
    EXPECT_FALSE(chans[0].time || chans[0].cal || chans[0].formula || chans[0].is_virtual);
}

// Makes one table record: the name cut or padded with NUL bytes to the record size.
std::vector<std::uint8_t> record(std::string name, std::size_t size = 24) {
    name.resize(size, '\0');
    return {name.begin(), name.end()};
}

TEST(WintaxChannelEntries, NamesFromFixedRecords) {
    std::vector<std::uint8_t> table = record("Speed");
    // The name field is the first 16 bytes of a record. A name that fills it has no closing NUL,
    // and "xyz" behind it must not be read as part of it.
    auto full = record("ABCDEFGHIJKLMNOPxyz");  // 16 name bytes without NUL
    table.insert(table.end(), full.begin(), full.end());
    table.resize(50, 0);  // a trailing partial record is ignored
    auto names = wintax_channel_entries(table, 24);
    EXPECT_EQ(names, (std::vector<std::string>{"Speed", "ABCDEFGHIJKLMNOP"}));

    // Spaces around the name are trimmed, and the byte FF, which is not valid UTF-8, becomes the
    // replacement character U+FFFD.
    auto odd = record(" \xFF" "T ");
    EXPECT_EQ(wintax_channel_entries(odd, 24), std::vector<std::string>{"\xEF\xBF\xBDT"});
    // A record size of 0 gives no names at all.
    EXPECT_TRUE(wintax_channel_entries(odd, 0).empty());
}

TEST(ZipWintaxChannels, TheShortestListDecides) {
    std::vector<std::string> names(10, "c");
    // Ten names and time lists but nine value lists: the last name has no data and gets no
    // channel.
    std::vector<std::vector<double>> values(9, {1.0}), times(10, {0.0});
    auto chans = zip_wintax_channels(names, values, times);
    ASSERT_EQ(chans.size(), 9u);
    EXPECT_EQ(chans[0].time, std::vector<double>{0.0});
    EXPECT_EQ(chans[0].filter, Filter::none());
}

TEST(RelabelGoproChannels, PrefixAndTimeline) {
    Channel lat;
    lat.name = "gps_lat";
    lat.values = {1, 2};
    lat.time = std::vector<double>{5.0, 6.0};
    lat.formula = "x";
    Channel shared;  // no own time base: dropped
    shared.name = "s";
    // The origin 2.0 is subtracted from the times, 5 - 2 = 3. The formula is cleared as well as
    // the name prefixed.
    auto plain = relabel_gopro_channels({lat, shared}, 2.0, std::nullopt, 990.0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, "GoPro:gps_lat");
    EXPECT_EQ(*plain[0].time, (std::vector<double>{3.0, 4.0}));
    EXPECT_FALSE(plain[0].formula);
    // With a UTC start for the recording, the times also move by its distance to the base: 5 - 2 +
    // (1000 - 990) = 13.
    auto utc = relabel_gopro_channels({lat}, 2.0, 1000.0, 990.0);
    EXPECT_EQ(*utc[0].time, (std::vector<double>{13.0, 14.0}));
}

// Cell readers.

TEST(Cells, UnicodeTrim) {
    EXPECT_EQ(trim_unicode_space("  12.5\t"), "12.5");
    EXPECT_EQ(trim_unicode_space("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8Ax\xE2\x80\xAF"), "x");
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
    // A lone first byte of a two-byte character is not white space and must be left in place.
    EXPECT_EQ(trim_unicode_space(" \xC2"), "\xC2");
    EXPECT_EQ(trim_unicode_space("   "), "");
}

TEST(Cells, DecimalNumbers) {
    // The whole cell has to be a number, and white space is not skipped here; trimming is a
    // separate step. A value too large for a double reads as infinity and is not refused.
    struct Case { const char* in; std::optional<double> out; } cases[] = {
        {"12.5", 12.5}, {"+1", 1.0}, {"-2e3", -2000.0}, {".5", 0.5}, {"5.", 5.0}, {"1E-2", 0.01},
        {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"", std::nullopt}, {"1,5", std::nullopt},
        {"abc", std::nullopt}, {"1e", std::nullopt}, {"+-1", std::nullopt}, {"++1", std::nullopt},
        {" 1", std::nullopt}, {"0x10", std::nullopt}, {"1e400", INFINITY},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_decimal_cell(c.in), c.out) << c.in;
    // Tested apart from the table because NaN never compares equal, not even to itself.
    auto nan = parse_decimal_cell("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(Cells, LoggerDateTimes) {
    const std::int64_t may1 = days_from_civil(2024, 5, 1) * 86400 * kSecond;
    // Unlike the RFC 3339 dates, these need a space between date and time, accept one-digit fields
    // and refuse a zone. Digits past the microsecond are cut off, and times before 1970 are
    // negative: half a second before is -500'000.
    struct Case { const char* in; std::optional<std::int64_t> out; } cases[] = {
        {"2024-05-01 10:00:00", may1 + 36000 * kSecond},
        {"2024-05-01 10:00:00.01", may1 + 36000 * kSecond + 10'000},
        {"2024-05-01 10:00:00.1234567891", may1 + 36000 * kSecond + 123'456},
        {"2024-5-1 9:5:3", may1 + (9 * 3600 + 5 * 60 + 3) * kSecond},
        {"1970-01-01 00:00:00", 0},
        {"1969-12-31 23:59:59.5", -500'000},
        {"2024-02-29 00:00:00", days_from_civil(2024, 2, 29) * 86400 * kSecond},
        {"2023-02-29 00:00:00", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01 24:00:00", std::nullopt},
        {"2024-05-01 10:00:00.", std::nullopt},
        {"0.01", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_logger_datetime(c.in), c.out) << c.in;
}

TEST(Cells, Utf8) {
    EXPECT_TRUE(valid_utf8("plain ascii, ok"));
    EXPECT_TRUE(valid_utf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(valid_utf8("abcdefgh\xFF"));
    EXPECT_FALSE(valid_utf8("\xE2\x82"));          // cut short
    // A cut-short sequence gives one replacement character, not one per byte. The literal is split
    // because "b" is a hex digit and would otherwise be taken into the escape.
    EXPECT_EQ(lossy_utf8("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Cells, UtcCalendarText) {
    EXPECT_EQ(format_utc_seconds_iso(1000.9), "1970-01-01 00:16:40");
    EXPECT_EQ(format_utc_seconds_iso(1714558830.0), "2024-05-01 10:20:30");
    // The fraction is cut towards zero, not down: -1.5 becomes -1, one second before midnight.
    EXPECT_EQ(format_utc_seconds_iso(-1.5), "1969-12-31 23:59:59");
    EXPECT_FALSE(format_utc_seconds_iso(NAN));
    // A finite number can still lie beyond the calendar's range; it gives no text, as NaN does.
    EXPECT_FALSE(format_utc_seconds_iso(1e300));
}

} // namespace
} // namespace vorn
