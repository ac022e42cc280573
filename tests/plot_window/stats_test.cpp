// Readout statistics, Max & Min rows and their cache, lap statistics, area bands.
#include "plot_window/stats.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plot_fixture.h"
#include "plot_window/curves.h"
#include "plot_window/pixel.h"

namespace vorn {
namespace {

using test::kNaN;
using test::make_channel;
using test::make_dataset;

// The nearest-sample rule for a cursor between samples: 1.5 lies as far from t = 1 as from t = 2
// and reads the earlier value, 20, while 1.6 is closer to 2 and reads 30. A cursor before the
// first or after the last sample takes that end sample, so -5 reads 10 and 99 reads 40.
TEST(ReadoutStatistic, CurrentIsTheNearestSampleTiesToTheEarlier) {
    const std::vector<double> t{0, 1, 2, 3}, v{10, 20, 30, 40};
    struct Case {
        double cursor, want;
    };
    for (const Case c : {Case{1.5, 20}, Case{1.6, 30}, Case{-5, 10}, Case{99, 40}, Case{2.0, 30}})
        EXPECT_EQ(readout_statistic(0, 0, c.cursor, ReadoutStat::Current, t, v), c.want) << c.cursor;
    EXPECT_TRUE(std::isnan(readout_statistic(0, 0, 1, ReadoutStat::Current, {}, {})));
    // The time base runs past the values: an index beyond them reads NaN.
    const std::vector<double> short_v{10, 20};
    // Cursor 3 picks index 3 from the four times, but only indexes 0 and 1 have a value.
    EXPECT_TRUE(std::isnan(readout_statistic(0, 0, 3, ReadoutStat::Current, t, short_v)));
}

// A delta has no value past the reference lap's finish: a cursor on the
// finish whose nearest sample lies just past it reads the sample before, the
// last one the delta has. Only the pair around the cursor is looked at.
TEST(ReadoutStatistic, CurrentReadsTheOtherSampleOfItsPairWhenTheNearestHasNoValue) {
    const std::vector<double> t{0, 1, 2, 3, 4}, v{10, 20, 30, kNaN, kNaN};
    struct Case {
        double cursor, want;  // NaN: "—"
    };
    // At 2.9 the nearest sample is t = 3, a NaN, so the other sample of the pair (2, 3) is read:
    // 30. At 3.4 both samples of the pair (3, 4) are NaN, and the search goes no further back to
    // the 30 at t = 2.
    for (const Case c : {Case{2.9, 30}, Case{2.5, 30}, Case{2.0, 30}, Case{3.0, kNaN}, Case{3.4, kNaN},
                         Case{9.0, kNaN}}) {
        const double got = readout_statistic(0, 0, c.cursor, ReadoutStat::Current, t, v);
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(got)) << c.cursor << " read " << got;
        else EXPECT_EQ(got, c.want) << c.cursor;
    }
    const std::vector<double> first_missing{kNaN, 5, 6};
    // The fallback works forwards too: 0.2 is nearest to the NaN at t = 0 and reads the 5 at t =
    // 1. A cursor at -1 has no pair around it, only the first sample, so it stays NaN.
    EXPECT_EQ(readout_statistic(0, 0, 0.2, ReadoutStat::Current, std::span(t).first(3), first_missing), 5);
    EXPECT_TRUE(std::isnan(readout_statistic(0, 0, -1, ReadoutStat::Current, std::span(t).first(3), first_missing)));
}

TEST(ReadoutStatistic, WindowStatisticsOverFiniteValues) {
    // The window 0 to 4 holds NaN, 4, -2, 6, NaN; the 100 at t = 5 lies outside and would show up
    // as the maximum if the end were cut wrongly. Delta is the last finite value less the first, 6
    // - 4 = 2, and the average divides by the three finite values, not by five samples.
    const std::vector<double> t{0, 1, 2, 3, 4, 5}, v{kNaN, 4, -2, 6, kNaN, 100};
    struct Case {
        ReadoutStat stat;
        double want;
    };
    const Case cases[] = {{ReadoutStat::Min, -2}, {ReadoutStat::Max, 6}, {ReadoutStat::Range, 8},
                          {ReadoutStat::Delta, 2}, {ReadoutStat::Average, 8.0 / 3}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(readout_statistic(0, 4, 0, c.stat, t, v), c.want) << int(c.stat);
    // Only the NaN at t = 4 falls between 4 and 4.5, so there is no finite value to take a maximum
    // of.
    EXPECT_TRUE(std::isnan(readout_statistic(4, 4.5, 0, ReadoutStat::Max, t, v)));
    EXPECT_TRUE(std::isnan(readout_statistic(9, 1, 0, ReadoutStat::Min, t, v)));  // reversed window
}

TEST(AreaBands, WeightsFromTheTopWithAFloor) {
    struct Case {
        std::vector<float> heights;
        std::vector<Range> want;
    };
    // A band's share is its weight over the sum, handed out from the top down: weights 2, 1, 1 add
    // to 4, so the first band takes 0.5 to 1.0. No weights at all still gives one full band. In
    // the last case 0 is raised to 0.05, equal to its neighbour, and both get half.
    const Case cases[] = {
        {{2.0f, 1.0f, 1.0f}, {{0.5, 1.0}, {0.25, 0.5}, {0.0, 0.25}}},
        {{}, {{0.0, 1.0}}},
        {{1.0f}, {{0.0, 1.0}}},
        {{0.0f, 0.05f}, {{0.5, 1.0}, {0.0, 0.5}}},  // 0 counts as 0.05
    };
    for (const auto& c : cases) {
        const auto got = area_bands(c.heights);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.want[i].first, 1e-6);  // 0.05f is not 0.05
            EXPECT_NEAR(got[i].second, c.want[i].second, 1e-6);
        }
    }
}

// Refreshes the curve against the dataset it will be read with. A test that edits the channel or
// the filter afterwards has to call refresh again before it reads statistics. The index may lie
// past the channels, as one test below needs.
PlotCurve refreshed_curve(const Dataset& ds, std::size_t ch) {
    PlotCurve c = PlotCurve::for_channel(ch, Rgba{9, 8, 7, 255});
    c.refresh(ds);
    return c;
}

TEST(CurveMinMaxRow, FirstExtremaShiftedWindowAndStatistics) {
    Dataset ds = make_dataset(test::ramp_time(6), {make_channel("v", {1, 5, kNaN, 5, -1, 3})});
    ds.channels[0].cal = ChannelCal{1.0, 0.0, " km/h "};
    PlotCurve c = refreshed_curve(ds, 0);
    // With the last argument true the 0 to 0 range is ignored and the whole series counts. The
    // finite values 1, 5, 5, -1, 3 give a sum of 13, a sum of magnitudes of 15 and a sum of
    // squares of 61.
    const auto whole = curve_min_max_row(0, 0, ds, c, true);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->name, "v [km/h]");
    EXPECT_EQ(whole->max_x, 1.0) << "two equal maxima: the earlier";
    EXPECT_EQ(whole->min_x, 4.0);
    EXPECT_EQ(whole->count, 5u);
    EXPECT_DOUBLE_EQ(whole->mean, 13.0 / 5);
    EXPECT_DOUBLE_EQ(whole->mean_abs, 15.0 / 5);
    // The population form, mean of squares less square of the mean, divided by 5 and not by 4.
    EXPECT_DOUBLE_EQ(whole->sigma, std::sqrt(61.0 / 5 - (13.0 / 5) * (13.0 / 5)));
    EXPECT_EQ(whole->color, (Rgba{9, 8, 7, 255}));

    c.shift_x = 10.0;  // the window is in shifted time
    // Shifted by 10, the samples stand at 10 to 15. The window 12.5 to 14 holds those at 13 (value
    // 5) and 14 (value -1), its end included, and the extrema are reported at shifted times.
    const auto part = curve_min_max_row(12.5, 14.0, ds, c, false);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->min, -1.0);
    EXPECT_EQ(part->min_x, 14.0);
    EXPECT_EQ(part->max_x, 13.0);
    EXPECT_FALSE(curve_min_max_row(2.0, 2.0, ds, refreshed_curve(ds, 0), false)) << "only NaN in range";

    // One curve is visible, one is hidden and one names channel 3 of a dataset with a single
    // channel; only the first yields a range.
    std::vector<PlotCurve> curves{refreshed_curve(ds, 0), refreshed_curve(ds, 0), refreshed_curve(ds, 3)};
    curves[1].hidden = true;
    EXPECT_EQ(visible_curve_ranges(curves, ds, {0, 5}, false).size(), 1u);
}

TEST(MaxMinRows, RebuiltForANewRangeOrANewCalibrationOnly) {
    Dataset ds = make_dataset(test::ramp_time(4), {make_channel("v", {1, 2, 3, 4})});
    PlotWindow w = PlotWindow::make(1, "w", {refreshed_curve(ds, 0)}, y_layout::Overlay{});
    EXPECT_EQ(max_min_rows(w, ds, 0, 3, false).at(0).max, 4.0);
    // A repeated call returns a reference to the vector held in the window's cache, so its address
    // is compared. The next call asks for 0 to 1, where the largest value is 2.
    const auto* rows = &*w.max_min_cache.rows;
    EXPECT_EQ(&max_min_rows(w, ds, 0, 3, false), rows);
    EXPECT_EQ(max_min_rows(w, ds, 0, 1, false).at(0).max, 2.0);

    // Same range, same length, new calibration: the rows must follow.
    ds.channels[0].cal = ChannelCal{10.0, 0.0, ""};
    w.curves[0].refresh(ds);
    EXPECT_EQ(max_min_rows(w, ds, 0, 1, false).at(0).max, 20.0);
    EXPECT_EQ(max_min_rows(w, ds, 0, 3, false).at(0).max, 40.0);
    // A filter change of the curve as well.
    w.curves[0].filter = Filter::moving_average(5000);
    w.curves[0].refresh(ds);
    EXPECT_LT(max_min_rows(w, ds, 0, 3, false).at(0).max, 40.0);
}

TEST(LapStatsCached, EmptyLapsAndInvalidationOnDataChange) {
    Dataset ds = make_dataset(test::ramp_time(6), {make_channel("v", {1, 2, kNaN, 4, 5, 6})});
    PlotWindow w = PlotWindow::make(1, "w", {refreshed_curve(ds, 0)}, y_layout::Overlay{});
    // Lap 1 covers the values 1 and 2, lap 2 only the NaN at t = 2, and lap 3 the values 4, 5 and
    // 6. The result is indexed by curve, then by lap, and a lap without finite values keeps its
    // place with count 0 and NaN statistics.
    const std::vector<Lap> laps{{1, 0.0, 1.0}, {2, 2.0, 2.5}, {3, 3.0, 5.0}};
    auto s = lap_stats_cached(w, ds, laps);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].size(), 3u);
    EXPECT_EQ(s[0][0].count, 2u);
    EXPECT_DOUBLE_EQ(s[0][0].mean, 1.5);
    EXPECT_EQ(s[0][1].count, 0u);
    EXPECT_TRUE(std::isnan(s[0][1].min) && std::isnan(s[0][1].max) && std::isnan(s[0][1].mean));
    EXPECT_EQ(s[0][2].max, 6.0);
    const auto hash = w.lap_stats_hash;
    lap_stats_cached(w, ds, laps);
    EXPECT_EQ(w.lap_stats_hash, hash);

    // Same min, max and length, other values: the hash alone cannot tell.
    ds.channels[0].values[3] = 4.5;
    w.curves[0].refresh(ds);
    EXPECT_DOUBLE_EQ(lap_stats_cached(w, ds, laps)[0][2].mean, 15.5 / 3);
}

TEST(PixelHelpers, NonFiniteAndHugeValuesClamp) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        std::size_t idx;
        int px;
    };
    // NaN goes to the lower bound in both helpers, and infinities go to the bound on their side.
    // Fractions are cut towards zero: 3.7 gives 3 and -2.5 gives pixel -2, while the index is held
    // at 0.
    const Case cases[] = {
        {kNaN, 0, -(1 << 30)}, {inf, 10, 1 << 30}, {-inf, 0, -(1 << 30)}, {1e300, 10, 1 << 30},
        {-1e300, 0, -(1 << 30)}, {3.7, 3, 3}, {-2.5, 0, -2}, {10.0, 10, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_index_clamped(c.v, 0, 10), c.idx) << c.v;
        EXPECT_EQ(pixel_to_int(c.v), c.px) << c.v;
    }
    // These limits have no exact double: INT64_MAX rounds up to 2^63, which does not fit back into
    // the integer. The bound itself has to be returned, not a converted double.
    EXPECT_EQ(to_index_clamped(1e300, 0, SIZE_MAX), SIZE_MAX);
    EXPECT_EQ(to_int_clamped(1e300, INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(to_int_clamped(-1e300, INT64_MIN, INT64_MAX), INT64_MIN);
}

} // namespace
} // namespace vorn
