// The rules behind the histogram and numeric-table windows: binning and its
// cache, the bands' layout, the table's rows and scrolling, the rate groups
// and the clipboard text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/i18n.h"
#include "plot_window/curves.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/table_hist.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// Gives a curve already refreshed against the dataset, the state in which the histogram and table
// functions are called here.
PlotCurve curve_on(const Dataset& ds, std::size_t channel) {
    PlotCurve c = PlotCurve::for_channel(channel, Rgba{200, 100, 50, 255});
    c.refresh(ds);
    return c;
}

// Builds a cell from scratch. A new cell has no key, so the update must report a rebuild; the
// EXPECT catches a cell wrongly taken as cached. Without a period the whole series is counted.
HistogramCell built(const Dataset& ds, std::size_t channel, std::size_t bins,
                    std::optional<Range> period = std::nullopt) {
    HistogramCell cell;
    EXPECT_TRUE(update_histogram_cell(cell, curve_on(ds, channel), ds, bins, period));
    return cell;
}

// Sets the language for a scope: 1 gives the English texts and 0 the French ones. The destructor
// goes back to 1, not to the language found on entry, so a failed ASSERT that leaves the test
// early still leaves English for the next one.
struct TableLanguage {
    explicit TableLanguage(std::uint8_t flag) { set_language(flag); }
    ~TableLanguage() { set_language(1); }
};

// --- Histogram ---

TEST(Histogram, BinCountHeldToFiveThroughTwoHundred) {
    // Settings outside the range are held to its nearer end: 0 and 3 become 5, and 500 becomes
    // 200.
    const struct {
        std::uint64_t setting;
        std::size_t bins;
    } cases[] = {{0, 5}, {3, 5}, {5, 5}, {40, 40}, {200, 200}, {500, 200}};
    for (const auto& c : cases) EXPECT_EQ(histogram_bin_count(c.setting), c.bins) << c.setting;
}

TEST(Histogram, EdgesAndBinsOfConstantAndEmptySeries) {
    TableLanguage en(1);
    const Dataset ds = test::make_dataset(
        test::ramp_time(4), {test::make_channel("ten", {10, 10, 10, 10}), test::make_channel("hundred", {100, 100, 100, 100}),
                             test::make_channel("nan", {test::kNaN, test::kNaN, kInf, -kInf})});
    // A constant series has no width, so its range is opened by 5 % of the value on both sides: 10
    // becomes 9.5 to 10.5 and 100 becomes 95 to 105. The value then sits in the middle, and (10 -
    // 9.5) / 1 * 40 = 20 is its bin index.
    const HistogramCell ten = built(ds, 0, 40);
    EXPECT_EQ(ten.lo, 9.5);
    EXPECT_EQ(ten.hi, 10.5);
    ASSERT_EQ(ten.fractions.size(), 40u);
    EXPECT_EQ(ten.fractions[20], 1.0f) << "the 21st bin holds every sample";
    EXPECT_EQ(histogram_peak(ten), 1.0) << "its bar reaches the full bar space";

    const HistogramCell hundred = built(ds, 1, 40);
    EXPECT_EQ(hundred.lo, 95.0);
    EXPECT_EQ(hundred.hi, 105.0);
    EXPECT_EQ(hundred.fractions[20], 1.0f);

    // NaN and the infinities are left out of the range and the count. With nothing finite the
    // range falls back to 0 to 1 and the bars stay at zero, while the peak is held at 1e-6 so that
    // it is not zero as a divisor.
    const HistogramCell none = built(ds, 2, 40);
    EXPECT_EQ(none.lo, 0.0);
    EXPECT_EQ(none.hi, 1.0);
    for (float f : none.fractions) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(histogram_peak(none), 1e-6);
    EXPECT_EQ(histogram_bound_text(none.lo, histogram_bound_decimals(none.lo, none.hi)), "0.00");
}

TEST(Histogram, BinsOfASpreadSeries) {
    const Dataset ds = test::make_dataset(test::ramp_time(5), {test::make_channel("v", {0, 1, 2, 3, 10})});
    const HistogramCell cell = built(ds, 0, 5);
    // Five bins over 0 to 10 are 2 wide: 0 and 1 fall in the first, 2 and 3 in the second. The
    // maximum computes to index 5, one past the end, and is held to 4. The duration is the time
    // from first to last sample, 4 s, not the sample count.
    EXPECT_EQ(cell.fractions, (std::vector<float>{0.4f, 0.4f, 0.0f, 0.0f, 0.2f})) << "the maximum lands in the last bin";
    EXPECT_EQ(cell.duration, 4.0);
    // Values outside the range are held to the end bins, and NaN maps to bin 0. Because of that, a
    // caller that must not count NaN has to drop it before asking for a bin, as the long-series
    // test does.
    EXPECT_EQ(histogram_bin_of(-5, 0, 10, 5), 0u);
    EXPECT_EQ(histogram_bin_of(15, 0, 10, 5), 4u);
    EXPECT_EQ(histogram_bin_of(test::kNaN, 0, 10, 5), 0u);
}

TEST(Histogram, ALongSeriesCountedInSlicesMatchesOneByOne) {
    // Over a million samples: the count runs in slices on several threads.
    const std::size_t n = 1'200'003;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::fmod(double(i) * 0.37, 97.0) - 20.0;
    // The non-finite values are spread over the series, so that leaving them out is tested in
    // distant parts of it and not just near the start.
    v[3] = test::kNaN;
    v[700'000] = kInf;
    v[1'100'000] = -kInf;
    const Dataset ds = test::make_dataset(test::ramp_time(n), {test::make_channel("v", v)});
    const HistogramCell cell = built(ds, 0, 40);
    EXPECT_EQ(cell.lo, -20.0);
    std::vector<std::size_t> count(40, 0);
    std::size_t finite = 0;
    for (double x : v)
        if (std::isfinite(x)) {
            ++count[histogram_bin_of(x, cell.lo, cell.hi, 40)];
            ++finite;
        }
    // Exact equality holds only because the expected share is formed the same way: a whole count
    // divided by the finite count in double, then narrowed to float. The counts must therefore
    // agree to the sample.
    for (std::size_t k = 0; k < 40; ++k) EXPECT_EQ(cell.fractions[k], float(double(count[k]) / double(finite))) << k;
}

TEST(Histogram, PeakInSecondsAndPercent) {
    // Four samples over 60 s, two of them in the lowest bin.
    const Dataset ds = test::make_dataset({0, 20, 40, 60}, {test::make_channel("v", {0, 0, 1, 2})});
    // The range 0 to 2 in five bins makes them 0.4 wide, so the two zeros share the lowest bin: 2
    // of 4 samples, a peak of 0.5. Over 60 s that reads as 30.0 s, and as a percentage 50.0 %.
    // Seconds are thus a share of the duration, not a sum of sample gaps.
    const HistogramCell cell = built(ds, 0, 5);
    EXPECT_EQ(cell.duration, 60.0);
    const double peak = histogram_peak(cell);
    {
        TableLanguage en(1);
        EXPECT_EQ(histogram_peak_text(false, peak, cell.duration), "peak 30.0 s");
        EXPECT_EQ(histogram_peak_text(true, peak, cell.duration), "peak 50.0 %");
        // The cursor text takes a bin's share directly: 0.25 of 60 s is 15 s.
        EXPECT_EQ(histogram_cursor_text(false, 0.25, cell.duration), "15.0 s");
    }
    {
        TableLanguage fr(0);
        EXPECT_EQ(histogram_peak_text(false, peak, cell.duration), "pic 30,0 s");
        EXPECT_EQ(histogram_cursor_text(true, 0.125, cell.duration), "12,5 %");
    }
}

TEST(Histogram, EdgeDecimalsFollowTheRange) {
    const struct {
        double lo, hi;
        int decimals;
    } cases[] = {{1.0, 1.02, 4}, {0.0, 250.0, 0}, {0.0, 100.0, 0}, {0.0, 1.0, 2}, {5.0, 5.0 + 1e-9, 6}};
    for (const auto& c : cases) EXPECT_EQ(histogram_bound_decimals(c.lo, c.hi), c.decimals) << c.hi - c.lo;
}

TEST(Histogram, CursorMarksTheNearestSamplesBinTiesToTheEarlier) {
    const Dataset ds = test::make_dataset(test::ramp_time(3), {test::make_channel("v", {0, 10, test::kNaN})});
    const PlotCurve c = curve_on(ds, 0);
    HistogramCell cell;
    // The cell has to be built first: its lo and hi, here 0 and 10, place the sample under the
    // cursor in a bin.
    update_histogram_cell(cell, c, ds, 10, std::nullopt);
    EXPECT_EQ(histogram_cursor_bin(cell, c, ds, 10, 0.5), 0u) << "halfway: the earlier sample";
    // Just past halfway the second sample is nearest; its value 10 is the maximum and lands in the
    // last of the ten bins, index 9.
    EXPECT_EQ(histogram_cursor_bin(cell, c, ds, 10, 0.51), 9u);
    EXPECT_EQ(histogram_cursor_bin(cell, c, ds, 10, -100), 0u) << "before the start: the first";
    EXPECT_EQ(histogram_cursor_bin(cell, c, ds, 10, 1.9), std::nullopt) << "a NaN sample marks nothing";
    PlotCurve shifted = c;
    shifted.shift_x = 1.0;
    // Cursor 1.2 less the shift of 1.0 is 0.2 on the channel's own times, nearest to the sample at
    // 0.
    EXPECT_EQ(histogram_cursor_bin(cell, shifted, ds, 10, 1.2), 0u) << "the shift is taken off the cursor";
}

TEST(Histogram, FollowedZoomRebuildsOnlyWhileFollowing) {
    const Dataset ds = test::make_dataset(test::ramp_time(10), {test::make_channel("v", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})});
    PlotWindow w = PlotWindow::make(1, "h", {curve_on(ds, 0)}, y_layout::Overlay{});
    w.linked_view_range = Range{2.0, 4.0};
    HistogramCell cell;
    // The followed period is the linked view range while hist_follow is on, which is how the
    // window starts here. Only the samples at 2, 3 and 4 s are counted, so the edges come from
    // their values and the duration is 2 s.
    EXPECT_TRUE(update_histogram_cell(cell, w.curves[0], ds, 5, histogram_followed_period(w)));
    EXPECT_EQ(cell.lo, 2.0);
    EXPECT_EQ(cell.hi, 4.0);
    EXPECT_EQ(cell.duration, 2.0);
    EXPECT_FALSE(update_histogram_cell(cell, w.curves[0], ds, 5, histogram_followed_period(w))) << "cached";
    w.linked_view_range = Range{2.0, 6.0};
    EXPECT_TRUE(update_histogram_cell(cell, w.curves[0], ds, 5, histogram_followed_period(w))) << "zoom changed";
    EXPECT_EQ(cell.hi, 6.0);

    w.hist_follow = false;
    // Turning the following off changes the period the cell was built for, which costs one rebuild
    // over all ten samples. From then on the linked range no longer enters the period, so moving
    // it leaves the cell as it is.
    EXPECT_TRUE(update_histogram_cell(cell, w.curves[0], ds, 5, histogram_followed_period(w))) << "whole series once";
    EXPECT_EQ(cell.hi, 9.0);
    w.linked_view_range = Range{0.0, 1.0};
    EXPECT_FALSE(update_histogram_cell(cell, w.curves[0], ds, 5, histogram_followed_period(w))) << "zoom ignored";

    // A shifted curve counts the samples whose shifted time is in the period.
    EXPECT_EQ(histogram_counted_span(ds.time, 10, 1.0, Range{3.0, 5.0}), (std::pair<std::size_t, std::size_t>{2, 5}));
    // Only three values exist for ten times, so both ends of the span are pulled back to 3 and it
    // is empty.
    EXPECT_EQ(histogram_counted_span(ds.time, 3, 0.0, Range{5.0, 8.0}), (std::pair<std::size_t, std::size_t>{3, 3}))
        << "held to the values";
    EXPECT_EQ(histogram_counted_span(ds.time, 10, 0.0, Range{8.0, 2.0}), (std::pair<std::size_t, std::size_t>{8, 8}))
        << "a reversed period counts nothing";
}

TEST(Histogram, ACalibrationOfTheSameLengthRebuildsTheBars) {
    Dataset ds = test::make_dataset(test::ramp_time(4), {test::make_channel("v", {0, 1, 2, 3})});
    PlotCurve c = curve_on(ds, 0);
    HistogramCell cell;
    update_histogram_cell(cell, c, ds, 5, std::nullopt);
    EXPECT_EQ(cell.hi, 3.0);
    // Only the factor changes, not the sample count, so a cache that compared lengths alone would
    // keep bars for 0 to 3. The calibrated values run from 0 to 30.
    ds.channels[0].cal = ChannelCal{10.0, 0.0, "kPa"};
    c.refresh(ds);  // what the application does after the edit
    EXPECT_TRUE(update_histogram_cell(cell, c, ds, 5, std::nullopt));
    EXPECT_EQ(cell.hi, 30.0);
}

TEST(Histogram, ResizedCellsKeepTheirOrderAndNewOnesAreUnbuilt) {
    std::vector<HistogramCell> cells(3);
    cells[0].lo = 7.0;
    // Any key marks the cell as built. Cutting the list to one keeps this first cell; growing it
    // again must add a cell with no key, which makes the next update build it instead of showing
    // bars left over from a removed one.
    cells[0].key = HistogramKey{};
    resize_histogram_cells(cells, 1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].lo, 7.0);
    resize_histogram_cells(cells, 2);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_FALSE(cells[1].key.has_value());
    EXPECT_TRUE(cells[1].fractions.empty());
}

TEST(Histogram, BandsStackedAndOverlaid) {
    EXPECT_FALSE(histogram_overlay_on(true, 1)) << "one overlaid curve is drawn as a band";
    EXPECT_TRUE(histogram_overlay_on(true, 2));
    const HistogramBand one = histogram_band(0, 1, histogram_overlay_on(true, 1), 0, 300);
    EXPECT_EQ(one.height, 300.0f);
    EXPECT_EQ(one.fill_factor, 0.85f);

    // The last two arguments are the top and bottom of the area, not a top and a height. From 100
    // to 500 two bands get 200 px each, so the second starts at 300. Its bars stand on 484, 16 px
    // above the bottom, and 18 px more stay free at the top: 200 - 16 - 18 = 166.
    const HistogramBand second = histogram_band(1, 2, false, 100, 500);
    EXPECT_EQ(second.top, 300.0f);
    EXPECT_EQ(second.base(), 484.0f);
    EXPECT_EQ(second.bar_space(), 166.0f);

    float names[3], cursors[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // Overlaid bands share the whole area, so their labels are what must be kept apart. Names
        // step down by 15 px, and the stack offset of 30 is the two extra name rows of three
        // curves. The cursor labels start 16 px under that, at 46, and step by 13.
        const HistogramBand b = histogram_band(i, 3, true, 0, 400);
        EXPECT_EQ(b.top, 0.0f);
        EXPECT_EQ(b.fill_factor, 0.5f);
        EXPECT_EQ(b.stack_offset, 30.0f);
        names[i] = b.top + 3 + b.label_offset;
        cursors[i] = histogram_cursor_label_y(b, true, i);
    }
    EXPECT_EQ(names[1] - names[0], 15.0f);
    EXPECT_EQ(names[2] - names[1], 15.0f);
    EXPECT_EQ(cursors[1] - cursors[0], 13.0f);
    EXPECT_EQ(cursors[0], 46.0f);
    // The margins of 16 and 18 px alone would leave 6 of these 40 px, so the floor applies.
    EXPECT_EQ(histogram_band(0, 3, true, 0, 40).bar_space(), 8.0f) << "never below 8 px";
}

TEST(Histogram, CursorLabelStaysInsideOrAtTheLineWhenNarrow) {
    // The label's position is held 30 px from both sides: in a pane from 0 to 200 it stays between
    // 30 and 170. A pane 59 px wide is narrower than the two margins together, and there the label
    // takes the cursor's own x instead of a reversed range.
    EXPECT_EQ(histogram_cursor_label_x(5, 0, 200), 30.0f);
    EXPECT_EQ(histogram_cursor_label_x(195, 0, 200), 170.0f);
    EXPECT_EQ(histogram_cursor_label_x(100, 0, 200), 100.0f);
    EXPECT_EQ(histogram_cursor_label_x(5, 0, 59), 5.0f) << "no room between the margins";
}

TEST(Histogram, NameLabelsWithUnitAndOverlaidRange) {
    Dataset ds = test::make_dataset(test::ramp_time(2), {test::make_channel("p", {1, 2})});
    ds.channels[0].cal = ChannelCal{1.0, 0.0, " bar "};
    HistogramCell cell;
    // The edges are set by hand, since the label reads them from the cell and needs no built bars.
    // A width of 2 gives two decimals.
    cell.lo = -0.5;
    cell.hi = 1.5;
    TableLanguage fr(0);
    const PlotCurve c = curve_on(ds, 0);
    EXPECT_EQ(histogram_name_label(ds, c, false, cell), "p [bar]");
    // Overlaid curves have no edge labels of their own, so the range goes into the name. It uses
    // the decimal comma and the true minus sign U+2212, and the unit has lost the blanks around
    // it.
    EXPECT_EQ(histogram_name_label(ds, c, true, cell), "p [bar]   [\u22120,50 \u2026 1,50]");
    PlotCurve gone = c;
    // A curve whose channel no longer exists gets an empty label, not a failure.
    gone.channel_index = 9;
    EXPECT_EQ(histogram_name_label(ds, gone, false, cell), "");
}

// --- Numeric table ---

Dataset span_of(double seconds, double dt = 1.0) {
    // One sample more than there are steps: 600 s at 1 s apart needs 601. Rounding keeps a
    // quotient that comes out just under a whole number from losing the last sample.
    const std::size_t n = std::size_t(std::llround(seconds / dt)) + 1;
    return test::make_dataset(test::ramp_time(n, dt), {});
}

TEST(NumericTable, RowsAndTimeDecimalsByRate) {
    const Dataset ten_min = span_of(600);
    const struct {
        double hz;
        std::size_t rows;
        int decimals;
    } cases[] = {{1.0, 601, 2}, {20.0, 12001, 2}, {200.0, 120001, 3}, {10000.0, 2'000'000, 4},
                 {0.0, 7, 2},   {-3.0, 7, 2},     {1e9, 2'000'000, 4}};
    for (const auto& c : cases) {
        const TableGeometry g = numeric_table_geometry(ten_min, c.hz);
        EXPECT_EQ(g.rows, c.rows) << c.hz;
        EXPECT_EQ(g.time_decimals, c.decimals) << c.hz;
    }
    EXPECT_EQ(numeric_table_geometry(span_of(3 * 3600.0, 10.0), 10000).rows, 2'000'000u) << "108,000,001 cut";
    const TableGeometry empty = numeric_table_geometry(Dataset{}, 2.0);
    EXPECT_EQ(empty.t0, 0.0);
    EXPECT_EQ(empty.rows, 3u) << "an empty axis reads as 0 to 1 s";
    // The table starts at the first sample's time and not at zero; 5 to 7 s at 1 Hz is three rows.
    const Dataset offset = test::make_dataset({5.0, 6.0, 7.0}, {});
    EXPECT_EQ(numeric_table_geometry(offset, 1.0).t0, 5.0);
    EXPECT_EQ(numeric_table_geometry(offset, 1.0).rows, 3u);
}

TEST(NumericTable, CursorRowRoundsHalvesUpAndStaysInTheTable) {
    // Times 100 to 200 at 1 Hz make rows 0 to 100. A cursor at 110.5 is 10.5 steps in and rounds
    // up to 11, unlike the nearest-sample lookup, where a tie goes to the earlier. NaN gives row
    // 0, and times outside give the end rows.
    const TableGeometry g = numeric_table_geometry(test::make_dataset({100.0, 200.0}, {}), 1.0);
    EXPECT_EQ(table_cursor_row(g, 110.5), 11u) << "0.5 step after row 10";
    EXPECT_EQ(table_cursor_row(g, 110.49), 10u);
    EXPECT_EQ(table_cursor_row(g, 0.0), 0u);
    EXPECT_EQ(table_cursor_row(g, 1e12), 100u);
    EXPECT_EQ(table_cursor_row(g, test::kNaN), 0u);
}

TEST(NumericTable, VisibleRowsClickRowAndFollowOffset) {
    const double pitch = 22.0;
    // A 220 px view holds ten rows of 22 px, and the span adds one spare row at the end. Scrolled
    // to 22,000,011 the view starts half a row into row 1,000,000, so two partial rows show and
    // twelve are laid out. The end is excluded.
    EXPECT_EQ(table_visible_rows(0, 220, pitch, 2'000'000).first, 0u);
    EXPECT_EQ(table_visible_rows(0, 220, pitch, 2'000'000).end, 11u);
    const TableRowSpan middle = table_visible_rows(22'000'011.0, 220, pitch, 2'000'000);
    EXPECT_EQ(middle.first, 1'000'000u);
    EXPECT_EQ(middle.end, 1'000'012u);
    // A scroll left over from a longer table would point at row 454 of 20. The span keeps its
    // length of 12 and is moved back to end at 20, so it starts at 8 and the pane is not blank.
    const TableRowSpan past = table_visible_rows(10'000, 220, pitch, 20);
    EXPECT_EQ(past.first, 8u) << "moved back to end at the last row, same length";
    EXPECT_EQ(past.end, 20u);
    EXPECT_EQ(table_visible_rows(0, 1000, pitch, 5).end, 5u);
    EXPECT_EQ(table_visible_rows(0, 1000, pitch, 5).first, 0u);

    // The click's y is added to the scroll before dividing: 22,000,030 / 22 is just over
    // 1,000,001. Clicks above or below the list are held to the first and last row.
    EXPECT_EQ(table_row_at(30.0, 22'000'000.0, pitch, 2'000'000), 1'000'001u);
    EXPECT_EQ(table_row_at(-5.0, 0.0, pitch, 10), 0u);
    EXPECT_EQ(table_row_at(1e9, 0.0, pitch, 10), 9u);
    // Row 100 begins at 2,200 px; scrolling to 2,000 puts it 200 px down a 500 px view, at 40 % of
    // its height. Row 3 would need a negative scroll and stays at 0.
    EXPECT_EQ(table_follow_scroll(100, pitch, 500), 2000.0);
    EXPECT_EQ(table_follow_scroll(3, pitch, 500), 0.0);
    // The gap of 4 px after the last row is not part of the content: 2,000,000 * 22 - 4 - 500 =
    // 43,999,496.
    EXPECT_EQ(table_max_scroll(2'000'000, pitch, 4, 500), 43'999'496.0);
}

// Channels on their own time bases: rates 100, 100.9 and 102 Hz.
Channel at_rate(std::string name, double hz) {
    Channel ch = test::make_channel(std::move(name), std::vector<double>(50, 1.0));
    ch.time = std::vector<double>(50);
    for (std::size_t i = 0; i < 50; ++i) (*ch.time)[i] = double(i) / hz;
    return ch;
}

TEST(NumericTable, RateGroupsJoinWithinOnePercentHighestFirst) {
    const Dataset ds = test::make_dataset(test::ramp_time(2), {at_rate("a", 100.0), at_rate("b", 100.9),
                                                               at_rate("c", 102.0), at_rate("d", 10.0)});
    // The curves are given out of rate order, with the 10 Hz one first, so the order of the groups
    // must come from sorting. 102 Hz is more than 1 % away from both 100 and 100.9 and keeps a
    // group of its own. The curve on channel 40 has no channel behind it and adds nothing.
    std::vector<PlotCurve> curves{curve_on(ds, 3), curve_on(ds, 0), curve_on(ds, 1), curve_on(ds, 2)};
    PlotCurve gone = curve_on(ds, 0);
    gone.channel_index = 40;
    curves.push_back(gone);
    const std::vector<RateGroup> groups = table_rate_groups(curves, ds);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_NEAR(groups[0].rate, 102.0, 1e-9);
    EXPECT_EQ(groups[1].names, "a, b") << "100.9 Hz joins the 100 Hz group";
    EXPECT_NEAR(groups[1].rate, 100.0, 1e-9) << "the group keeps its first rate";
    EXPECT_EQ(groups[2].names, "d");
    EXPECT_TRUE(table_rate_groups({gone}, ds).empty()) << "no rate: the Hz field instead";

    EXPECT_EQ(rate_group_label({100.0, "a, b"}), "100 Hz  \u00b7  a, b");
    EXPECT_EQ(rate_group_label({12.5, "x"}), "12.5 Hz  \u00b7  x") << "never localised";
    EXPECT_EQ(rate_group_label({10.000000000000568, "x"}), "10 Hz  \u00b7  x") << "an estimate's noise left out";
    // The names may take 42 characters. One more cuts them to 41 and an ellipsis, which is again
    // 42. The accented letter takes two bytes in UTF-8 but counts as one character, so 40 letters
    // follow it.
    const std::string forty_two(42, 'n');
    EXPECT_EQ(rate_group_label({1.0, forty_two}), "1 Hz  \u00b7  " + forty_two);
    EXPECT_EQ(rate_group_label({1.0, forty_two + "m"}), "1 Hz  \u00b7  " + std::string(41, 'n') + "\u2026");
    EXPECT_EQ(rate_group_label({1.0, "\u00e9" + forty_two}), "1 Hz  \u00b7  \u00e9" + std::string(40, 'n') + "\u2026")
        << "characters, not bytes";
    // The match is looser than equality, so that a rounded or estimated rate still marks its
    // group: 0.4 Hz off passes and 0.6 Hz off does not.
    EXPECT_TRUE(rate_group_selected(99.6, 100.0));
    EXPECT_FALSE(rate_group_selected(99.4, 100.0));
}

TEST(NumericTable, CopyTextHeaderTimesValuesAndNaN) {
    Dataset ds = test::make_dataset(test::ramp_time(3, 0.1), {test::make_channel("v", {1.5, -2.0, test::kNaN})});
    ds.channels[0].cal = ChannelCal{1.0, 0.0, "m"};
    const std::vector<PlotCurve> curves{curve_on(ds, 0)};
    TableLanguage fr(0);
    // The geometry shows two time decimals at 10 Hz, but the copy writes at least three. Number
    // formatting must ignore the language set above, since a decimal comma would change what a
    // spreadsheet reads.
    const TableCopy copy = numeric_table_copy(curves, ds, numeric_table_geometry(ds, 10.0));
    EXPECT_EQ(copy.text, "t (s)\tv [m]\n0.000\t1.500000\n0.100\t-2.000000\n0.200\tNaN\n")
        << "a point and a hyphen in French too, 3 time decimals from 2";
    EXPECT_EQ(copy.rows, 3u);
    // 0.00025 s at 10 kHz is 2.5 steps: rows 0, 1 and 2 fit and the half step gets no row. With no
    // curves the text is the time column alone.
    const Dataset short_run = test::make_dataset({0.0, 0.00025}, {});
    const TableCopy fine = numeric_table_copy({}, short_run, numeric_table_geometry(short_run, 10000));
    EXPECT_EQ(fine.text, "t (s)\n0.0000\n0.0001\n0.0002\n");
}

TEST(NumericTable, CopyOfFourColumnsStopsAtFiftyThousandRows) {
    const Dataset ds = test::make_dataset(test::ramp_time(3601, 1.0), {test::make_channel("v", std::vector<double>(3601, 0.0))});
    const std::vector<PlotCurve> curves(4, curve_on(ds, 0));
    // 3,600 s at 100 Hz makes 360,001 rows. Four value columns by 50,000 rows is 200,000 values,
    // where the copy stops; the total keeps the uncut count so that the status can tell how much
    // is missing.
    const TableCopy copy = numeric_table_copy(curves, ds, numeric_table_geometry(ds, 100.0));
    EXPECT_EQ(copy.total, 360'001u);
    EXPECT_EQ(copy.rows, 50'000u);
    // The header line ends in a newline as well, hence one more than the rows.
    EXPECT_EQ(std::count(copy.text.begin(), copy.text.end(), '\n'), 50'001);
    EXPECT_EQ(copy.text.back(), '\n');
    TableLanguage fr(0);
    EXPECT_EQ(table_copy_status(copy.rows, copy.total), "50000 lignes copi\u00e9es sur 360001");
    TableLanguage en(1);
    EXPECT_EQ(table_copy_status(copy.rows, copy.total), "Copied 50000 of 360001 rows");
}

TEST(NumericTable, ResampledColumnsRepeatAndShift) {
    // A 10 Hz channel on its own time base, shown at 100 Hz.
    Channel slow = test::make_channel("slow", {0, 1, 2, 3});
    slow.time = std::vector<double>{0.0, 0.1, 0.2, 0.3};
    // The dataset's axis runs from 0 to 0.3 s in steps of 0.01 and sets the table's span, while
    // the values come from the channel's own four times.
    const Dataset ds = test::make_dataset(test::ramp_time(31, 0.01), {slow});
    std::vector<PlotCurve> curves{curve_on(ds, 0), curve_on(ds, 0)};
    curves[1].shift_x = 0.1;
    const std::string text = numeric_table_copy(curves, ds, numeric_table_geometry(ds, 100.0)).text;
    // A row shows the nearest sample, not an interpolated value: 0.05 is halfway between 0 and 0.1
    // and still reads the earlier 0, and 0.06 reads 1. The second column looks up 0.06 - 0.1,
    // before its start, and holds the first value.
    EXPECT_NE(text.find("0.040\t0.000000\t0.000000\n0.050\t0.000000\t0.000000\n0.060\t1.000000\t0.000000\n"),
              std::string::npos)
        << text.substr(0, 400);
    EXPECT_NE(text.find("0.140\t1.000000\t0.000000\n"), std::string::npos) << "the shifted column reads t - 0.1";
    // Row 0.16 is nearest to the sample at 0.2, value 2; shifted, it looks up 0.06 and reads the
    // sample at 0.1, value 1.
    EXPECT_NE(text.find("0.160\t2.000000\t1.000000\n"), std::string::npos);
}

} // namespace
} // namespace vorn
