/*
 * Checks two ordering functions: a case-insensitive one for names, and one for rows that may have
 * a data start, a video start, both or neither. Names go through a whole sort, so the place of
 * equal names shows as well. Rows are compared in pairs, in both directions, which tells "equal"
 * apart from "later".
 */
#include "core/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>


namespace vorn {
namespace {

std::vector<std::string> sorted_ci(std::vector<std::string> names) {
    // The sort has to be stable: std::sort may swap names that compare equal, and the expected
    // order of "B" and "b" would then be left to chance.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return names_less_ci(a, b); });
    return names;
}

TEST(NamesLessCi, OrdersByUnicodeLowerCaseAndKeepsEqualsInPlace) {
    struct Case {
        std::vector<std::string> in, want;
    };
    // The two É/é cases give the pair in opposite orders and expect each kept, so a tie-break on
    // the raw bytes would fail the first of them.
    const Case cases[] = {
        {{"abc", "ABD", "ab"}, {"ab", "abc", "ABD"}},
        // Full Unicode lower case: É meets é, after every ASCII letter.
        {{"\xC3\xA9t\xC3\xA9", "zeta", "\xC3\x89t\xC3\xA9", "alpha"}, {"alpha", "zeta", "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"}},
        {{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
        {{"B", "a", "b", "A"}, {"a", "A", "B", "b"}},
        {{"", "a", ""}, {"", "", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sorted_ci(c.in), c.want) << c.in.front();
    EXPECT_FALSE(names_less_ci("Speed", "speed"));
    EXPECT_FALSE(names_less_ci("speed", "Speed"));
}

// The outer optional says whether the row has that side, the inner one whether its start is known.
// std::nullopt therefore means no side, and std::optional<double>{} a side without a start.
FolderLinkRowStarts row(std::optional<std::optional<double>> data, std::optional<std::optional<double>> video) {
    FolderLinkRowStarts r;
    if (data) r.data = {true, *data};
    if (video) r.video = {true, *video};
    return r;
}

TEST(FolderLinkRowsLess, DataStartFirstUnknownLastTotalOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        FolderLinkRowStarts a, b;
        bool a_first, b_first;
    };
    const Case cases[] = {
        {"earlier data first", row(10.0, std::nullopt), row(20.0, 5.0), true, false},
        {"data without start after any known start, even with a video start",
         row(std::optional<double>{}, 1.0), row(1e9, std::nullopt), false, true},
        {"video-only row keyed by the video", row(std::nullopt, 15.0), row(20.0, std::nullopt), true, false},
        {"row with neither goes last", row(std::nullopt, std::nullopt), row(std::nullopt, 1e12), false, true},
        {"equal data starts: video start decides", row(10.0, 30.0), row(10.0, 20.0), false, true},
        {"equal data starts: missing video last", row(10.0, std::nullopt), row(10.0, 99.0), false, true},
        {"negative before positive", row(-5.0, std::nullopt), row(0.0, std::nullopt), true, false},
        {"-0 before +0 in the total order", row(-0.0, std::nullopt), row(0.0, std::nullopt), true, false},
        {"+NaN after +inf", row(inf, std::nullopt), row(nan, std::nullopt), true, false},
        {"-NaN before everything", row(-nan, std::nullopt), row(-inf, std::nullopt), true, false},
        {"equal rows", row(3.0, 4.0), row(3.0, 4.0), false, false},
    };
    for (const auto& c : cases) {
        // Both directions are asked because equal rows must answer false twice, as sorting
        // requires of a strict ordering.
        EXPECT_EQ(folder_link_rows_less(c.a, c.b), c.a_first) << c.what;
        EXPECT_EQ(folder_link_rows_less(c.b, c.a), c.b_first) << c.what;
    }
}

} // namespace
} // namespace vorn
