/*
 * Pins down the arithmetic behind an RTK job: which archive days and hours a time window touches,
 * the median position, the outlier limits, the smoothing and the shift from GPS time to UTC. The
 * functions are called directly with small tables of numbers and share no state, so the cases can
 * be worked out by hand. Many inputs sit exactly on a limit or just beside it, where a changed
 * comparison shows first.
 */
#include "core/gnss/rtk_model.h"

#include <gtest/gtest.h>

namespace vorn::gnss {
namespace {

constexpr double kDay = 86400.0;
// 2024-03-10 00:00:00 in seconds since 1970 (day of year 70).
constexpr double kMarch10 = 1710028800.0;

TEST(RtkModel, DaysOfAWindow) {
    struct Case {
        const char* name;
        double start, end;
        // Year, day of the year and two-digit year. Noon to noon over three days touches four
        // calendar days, which is also the cap: six days are cut to the first four without an
        // error.
        std::vector<std::array<int, 3>> days;
    } cases[] = {
        {"inside a day", kMarch10 + 3600, kMarch10 + 7200, {{2024, 70, 24}}},
        {"across midnight", kMarch10 + 23 * 3600, kMarch10 + kDay + 600, {{2024, 70, 24}, {2024, 71, 24}}},
        {"three days exactly", kMarch10 + 43200, kMarch10 + 43200 + 259200,
         {{2024, 70, 24}, {2024, 71, 24}, {2024, 72, 24}, {2024, 73, 24}}},
        {"longer is cut at four", kMarch10, kMarch10 + 6 * kDay, {{2024, 70, 24}, {2024, 71, 24}, {2024, 72, 24}, {2024, 73, 24}}},
        {"across a new year", 1704067200.0 - 600, 1704067200.0 + 600, {{2023, 365, 23}, {2024, 1, 24}}},
        {"leap day 366", 1735603200.0 + 10, 1735603200.0 + 20, {{2024, 366, 24}}},  // 2024-12-31
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto days = rtk_days(c.start, c.end);
        ASSERT_EQ(days.size(), c.days.size());
        for (std::size_t i = 0; i < days.size(); ++i) {
            EXPECT_EQ(days[i].year, c.days[i][0]);
            EXPECT_EQ(days[i].doy, c.days[i][1]);
            EXPECT_EQ(days[i].yy, c.days[i][2]);
        }
    }
}

TEST(RtkModel, HourSlotsOfADay) {
    const double d = kMarch10;
    EXPECT_EQ(rtk_hour_slots(d, d + 22.5 * 3600, d + 25 * 3600), (std::vector<int>{22, 23}));
    // The window ends at 01:00, the very start of hour 1, and that hour is still included.
    EXPECT_EQ(rtk_hour_slots(d + kDay, d + 22.5 * 3600, d + 25 * 3600), (std::vector<int>{0, 1}));
    // Touching bounds count: the end of hour 0 and the start of hour 3.
    EXPECT_EQ(rtk_hour_slots(d, d + 3600, d + 3 * 3600), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(rtk_hour_slots(d, d + 2 * kDay, d + 3 * kDay).empty());
}

TEST(RtkModel, DecimalYear) {
    EXPECT_EQ(decimal_year(1704067200.0), 2024.0);  // 2024-01-01 00:00
    EXPECT_EQ(decimal_year(1704067200.0 + 86399), 2024.0);
    // The time of day is dropped, and the day index, counted from 0, is divided by 365.25 in a
    // leap year too: noon on 31 December 2024 is 2024 + 365 / 365.25, still below 2025.
    EXPECT_DOUBLE_EQ(decimal_year(1735603200.0 + 43200), 2024 + 365 / 365.25);
    EXPECT_DOUBLE_EQ(decimal_year(kMarch10), 2024 + 69 / 365.25);
}

TEST(RtkModel, MedianPositionTakesTheUpperMiddle) {
    std::vector<SppFix> fixes = {{0, 3, 40, 7, 5, 1}, {1, 1, 10, 9, 5, 1}, {2, 2, 30, 8, 5, 1}, {3, 4, 20, 6, 5, 1}};
    // Each coordinate has its own median, so the result need not be one of the fixes. Sorted, x is
    // 1, 2, 3, 4 and index 4 / 2 gives 3, from the first fix, while y = 30 and z = 8 come from the
    // third.
    EXPECT_EQ(median_position(fixes), (std::array<double, 3>{3, 30, 8}));
    fixes.pop_back();
    EXPECT_EQ(median_position(fixes), (std::array<double, 3>{2, 30, 8}));
    EXPECT_EQ(median_of({}), 0.0);
}

// The bounds are strict: |e| and |n| below 12, |u| below 20, rms below 8, and at least five
// satellites. Each failing row breaks one rule alone.
TEST(RtkModel, OutlierTest) {
    struct Case {
        double e, n, u, rms;
        std::uint64_t sats;
        bool ok;
    } cases[] = {
        {11.99, -11.99, 19.99, 7.99, 5, true}, {12, 0, 0, 1, 5, false},  {0, -12, 0, 1, 5, false},
        {0, 0, 20, 1, 5, false},               {0, 0, -20, 1, 5, false}, {0, 0, 0, 8, 5, false},
        {0, 0, 0, 1, 4, false},
    };
    std::vector<double> e, n, u;
    std::vector<SppFix> fixes;
    for (const Case& c : cases) {
        e.push_back(c.e);
        n.push_back(c.n);
        u.push_back(c.u);
        fixes.push_back({0, 0, 0, 0, c.sats, c.rms});
    }
    const std::vector<bool> ok = collect_rtk_epoch_ok_flags(e, n, u, fixes);
    ASSERT_EQ(ok.size(), std::size(cases));
    for (std::size_t i = 0; i < ok.size(); ++i) EXPECT_EQ(ok[i], cases[i].ok) << i;
}

TEST(RtkModel, RobustSmoothing) {
    const std::vector<double> t = {0, 10, 20, 30, 40};
    const std::vector<double> step = {0, 0, 10, 10, 10};
    // ±10 s medians, then each alone.
    EXPECT_EQ(robust_smooth(t, step, 20), (std::vector<double>{0, 0, 10, 10, 10}));
    // ±20 s medians 0, 10 (upper middle of four), 10, 10, 10; then means over ±10 s.
    const auto s = robust_smooth(t, step, 40);
    ASSERT_EQ(s.size(), 5u);
    // At the edge just two medians lie within ±10 s, so the mean is (0 + 10) / 2; the next point
    // has three, (0 + 10 + 10) / 3.
    EXPECT_DOUBLE_EQ(s[0], 5);
    EXPECT_DOUBLE_EQ(s[1], 20.0 / 3);
    EXPECT_DOUBLE_EQ(s[2], 10);
    EXPECT_DOUBLE_EQ(s[4], 10);
    // A lone spike is gone.
    std::vector<double> tt, spike;
    for (int i = 0; i < 40; ++i) {
        tt.push_back(30.0 * i);
        spike.push_back(i == 17 ? 9.0 : 1.0);
    }
    // A width of 120 s gives medians over ±60 s, five samples at 30 s; one 9 among four 1s cannot
    // reach the middle.
    for (double v : robust_smooth(tt, spike, 120)) EXPECT_EQ(v, 1.0);
    EXPECT_TRUE(robust_smooth({}, {}, 10).empty());
}

TEST(RtkModel, GpsToUtc) {
    EXPECT_EQ(shift_times_minus_18s({100, 118.5}), (std::vector<double>{82, 100.5}));
}

} // namespace
} // namespace vorn::gnss
