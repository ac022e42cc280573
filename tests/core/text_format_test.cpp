/*
 * Checks the text shown for numbers, durations, clocks and lap times, along with the reading of
 * hex colours and the search and sorting of channel lists. Most tests are tables that pair an
 * input with its exact output, chosen around rounding, sign and limit cases. Language flag 0 gives
 * a decimal comma and French text, 1 a decimal point and English text. Some functions take the
 * flag as an argument; others read the process-wide language, which LanguageGuard sets for a
 * scope.
 */
#include "core/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/i18n.h"

namespace vorn {
namespace {

// The destructor goes back to flag 0, not to the flag that was set before, so guards follow one
// another in separate scopes and are not nested.
struct LanguageGuard {
    explicit LanguageGuard(std::uint8_t flag) { set_language(flag); }
    ~LanguageGuard() { set_language(0); }
};

TEST(FormatSignedNumber, MinusSignAndDecimalSeparatorPerLanguage) {
    struct Case {
        unsigned decimals;
        std::uint8_t language;
        double value;
        const char* want;
    };
    // The sign is decided after rounding: -0.004 at two decimals is zero and loses its minus,
    // while -0.005001 rounds to 0.01 and keeps it. The minus is U+2212, not the ASCII hyphen.
    const Case cases[] = {
        {2, 0, -3.14159, "\u22123,14"},
        {2, 1, -3.14159, "\u22123.14"},
        {3, 0, 2.5, "2,500"},
        {3, 1, 0.0, "0.000"},
        {0, 0, -7.0, "\u22127"},
        {2, 0, -0.004, "0,00"},
        {2, 1, -0.0, "0.00"},
        {2, 0, -0.005001, "\u22120,01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_signed_number(c.decimals, c.language, c.value), c.want) << c.value << " lang " << int(c.language);
}

TEST(FormatPlainExponent, NoPlusSignNoLeadingZerosAndLocalisedAsANumber) {
    struct Case {
        double value;
        unsigned decimals;
        const char* want;
    };
    // Rounding can carry into the exponent: 0.99996 is 9.9996e-1, whose mantissa rounds to 10.000
    // and has to be written 1.000e0. With no decimals the point goes too.
    const Case cases[] = {
        {1.2344e-5, 3, "1.234e-5"}, {2.0, 3, "2.000e0"},   {-6.5e12, 3, "-6.500e12"},  {1e-300, 1, "1.0e-300"},
        {0.0, 2, "0.00e0"},         {9.9996e-1, 3, "1.000e0"}, {123456.0, 0, "1e5"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_plain_exponent(c.value, c.decimals), c.want) << c.value;
    EXPECT_EQ(format_plain_exponent(std::numeric_limits<double>::quiet_NaN(), 3), "nan");
    // The comma comes in French; the exponent's minus follows a letter and stays a hyphen.
    LanguageGuard fr(0);
    EXPECT_EQ(localize_number_text(format_plain_exponent(1.2344e-5, 3)), "1,234e-5");
    EXPECT_EQ(localize_number_text(format_plain_exponent(-1.2344e-5, 3)), "\u22121,234e-5");
}

TEST(FormatDurationShort, SecondsMinutesThenHours) {
    struct Case {
        double seconds;
        const char* want;
    };
    // The unit changes at 90, not at 60: 89.4 s stays in seconds, 90 s is 1.5 minutes and rounds
    // to 2, and 5400 s is the first value shown in hours. The sign is dropped.
    const Case cases[] = {
        {89.4, "89 s"}, {90.0, "2 min"}, {5399.0, "90 min"}, {5400.0, "1 h 30"}, {-45.0, "45 s"},
        {3 * 3600.0 + 5 * 60.0 + 20.0, "3 h 05"}, {7200.0 + 1769.0, "2 h 29"},
        // 29 s short of two hours: the minutes round to 60 and carry into the hours.
        {2 * 3600.0 - 29.0, "2 h 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration_short(c.seconds), c.want) << c.seconds;
}

TEST(FormatUtcClock, SpanCutToWholeSecondsOrNoClockText) {
    // The start's .9 is cut, giving :20 where rounding would give :21. The date is written once,
    // for the start only.
    EXPECT_EQ(format_utc_clock(std::pair{1700000000.9, 1700001800.2}),
              "14/11/2023 22:13:20 \u2192 22:43:20 UTC");
    {
        LanguageGuard fr(0);
        EXPECT_EQ(format_utc_clock(std::nullopt), "(pas d'horloge UTC)");
    }
    {
        LanguageGuard en(1);
        EXPECT_EQ(format_utc_clock(std::nullopt), "(no UTC clock)");
    }
}

TEST(FormatChronoDatetime, OutOfCalendarGivesEmptyPiece) {
    for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e300, 1e300})
        EXPECT_EQ(format_chrono_datetime(t, "%H:%M:%S"), "") << t;
    // One end outside the calendar leaves its place empty, while the arrow and the other end are
    // still written.
    EXPECT_EQ(format_utc_clock(std::pair{1e300, 0.0}), " \u2192 00:00:00 UTC");
}

TEST(ParseHexColour, SixHexDigitsAfterHashesElseGrey) {
    struct Case {
        const char* text;
        Rgba want;
    };
    const Rgba blue{54, 113, 198, 255}, grey{160, 160, 160, 255};
    // Blanks around the text and any leading hashes are dropped, then exactly six hex digits must
    // remain. Five, eight or a space among them give grey. 36, 71 and C6 are 54, 113 and 198.
    const Case cases[] = {
        {"#3671C6", blue}, {"3671c6", blue}, {"##3671C6", blue}, {"  #3671C6 \t", blue},
        {"3671C", grey}, {"3671C6FF", grey}, {"", grey}, {"#36 1C6", grey}, {"#GG71C6", grey},
        {"#FFFFFF", Rgba{255, 255, 255, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_colour(c.text), c.want) << '"' << c.text << '"';
}

// Only names are filled in. The order matters, because the filter answers with indices into this
// list.
std::vector<Channel> named(std::initializer_list<const char*> names) {
    std::vector<Channel> out;
    for (const char* n : names) {
        Channel c;
        c.name = n;
        out.push_back(std::move(c));
    }
    return out;
}

TEST(FilterChannelList, TrimmedCaseFreeSearchAndStableAToZ) {
    const auto chans = named({"speed", "gps_lat", "Source:GPS_speed", "rpm"});
    // The search matches inside a name, not just at its start: "gps" is found after "Source:".
    EXPECT_EQ(filter_channel_list(chans, " GPS ", false), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(filter_channel_list(chans, "", false), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(filter_channel_list(chans, "nothing", false), std::vector<std::size_t>{});

    const auto letters = named({"b", "A", "a"});
    // "A" and "a" compare equal, so they keep their list order, 1 then 2, ahead of "b".
    EXPECT_EQ(filter_channel_list(letters, "", true), (std::vector<std::size_t>{1, 2, 0}));
    // Shorter first on equal prefixes.
    const auto prefixes = named({"gps_lat2", "gps_lat"});
    EXPECT_EQ(filter_channel_list(prefixes, "gps", true), (std::vector<std::size_t>{1, 0}));
}

TEST(FilterChannelList, UnicodeSearchAndOrder) {
    // É is lowered with the rest, so "Émile" sorts among the é names (after
    // "éa"), where lowering ASCII only would put it before all of them.
    const auto chans = named({"zeta", "\xC3\x89mile", "emile", "\xC3\xA9" "a", "\xC3\xA9mile"});
    // The lowered é sorts after every ASCII letter, hence after "zeta". The two spellings of émile
    // are then equal and stay in list order.
    EXPECT_EQ(filter_channel_list(chans, "", true), (std::vector<std::size_t>{2, 0, 3, 1, 4}));
    // The search ends with a no-break space, which is trimmed like an ordinary one.
    EXPECT_EQ(filter_channel_list(chans, " \xC3\x89MILE\xC2\xA0", false), (std::vector<std::size_t>{1, 4}));
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

TEST(FormatLapTime, MinutesAndMilliseconds) {
    // The time is rounded to milliseconds before it is split: 59.9996 becomes 60.000 and so
    // 1:00.000, never 60.000 seconds. Minutes appear only from one minute up, and a time that is
    // not finite gives a dash.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {45.1234, "45.123"},
        {65.1234, "1:05.123"},
        {600, "10:00.000"},
        {59.9996, "1:00.000"},  // the rounding carries into the minutes
        {119.9996, "2:00.000"},
        {0, "0.000"},
        {-65.5, "\u22121:05.500"},
        {std::nan(""), "\u2014"},
        {INFINITY, "\u2014"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_lap_time(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(lap_time_text(0, 65.1234), "1:05,123");
    EXPECT_EQ(lap_time_text(1, 65.1234), "1:05.123");
}

} // namespace
} // namespace vorn
