// Display values, refresh, decimation and its cache, Y ranges and rebinding.
#include "plot_window/curves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plot_fixture.h"

namespace vorn {
namespace {

using test::kNaN;
using test::make_channel;
using test::make_dataset;

// These tests follow a curve from a dataset channel to the points that are drawn. A curve names
// its channel by index and holds no reference to the dataset, so each step is handed the dataset
// again. Refresh comes first: it works out the display values and the full range, which the
// decimation and the Y ranges then build on. Decimated points are cached in the curve, and the
// window-level checks ask whether that cache still fits the window's range, width, shift and data.
// The last tests move curves to another dataset by channel name and map points into lanes,
// distance and compared laps.
PlotCurve refreshed(const Dataset& ds, std::size_t ch) {
    PlotCurve c = PlotCurve::for_channel(ch, Rgba{1, 2, 3, 255});
    c.refresh(ds);
    return c;
}

TEST(Refresh, RangeOfFiniteSamplesElseZeroToOne) {
    const Dataset ds = make_dataset(test::ramp_time(4), {make_channel("ok", {3, kNaN, -1, 5}),
                                                         make_channel("flat", {2, 2, 2, 2}),
                                                         make_channel("none", {kNaN, kNaN, kNaN, kNaN})});
    struct Case {
        std::size_t ch;
        double lo, hi, mean;
    };
    // NaN is left out of both range and mean: (3 - 1 + 5) / 3 = 7/3. A flat channel gets the range
    // 0..1 but keeps its true mean of 2. A channel without a finite sample, and index 9 in a set
    // of three, give 0..1 and a mean of 0.
    const Case cases[] = {{0, -1, 5, 7.0 / 3}, {1, 0, 1, 2}, {2, 0, 1, 0}, {9, 0, 1, 0}};
    for (const auto& c : cases) {
        const PlotCurve pc = refreshed(ds, c.ch);
        EXPECT_EQ(pc.full_min, c.lo) << c.ch;
        EXPECT_EQ(pc.full_max, c.hi) << c.ch;
        EXPECT_DOUBLE_EQ(pc.mean, c.mean) << c.ch;
        EXPECT_FALSE(pc.display_values) << "no calibration, no filter: the channel is read as it is";
    }
}

TEST(Refresh, CalibrationGivesDisplayValuesAndAnIndexOutsideClearsThem) {
    Dataset ds = make_dataset(test::ramp_time(3), {make_channel("v", {1, 2, 3})});
    // Applied as value × 2 + 1, so 1, 2, 3 is displayed as 3, 5, 7 and the full range follows the
    // displayed values.
    ds.channels[0].cal = ChannelCal{2.0, 1.0, "bar"};
    PlotCurve c = refreshed(ds, 0);
    ASSERT_TRUE(c.display_values);
    EXPECT_EQ(*c.display_values, (std::vector<double>{3, 5, 7}));
    EXPECT_EQ(c.full_max, 7.0);
    EXPECT_EQ(channel_label(ds, 0), "v [bar]");

    // The curve still holds 3, 5, 7 at this point. Refresh has to drop them, or the old channel
    // would go on being shown under an index that no longer exists.
    c.channel_index = 5;
    c.refresh(ds);
    EXPECT_FALSE(c.display_values);
    EXPECT_EQ(c.full_min, 0.0);
    EXPECT_EQ(c.full_max, 1.0);
    EXPECT_TRUE(curve_source_values(c, ds).empty());
    EXPECT_EQ(channel_label(ds, 5), "");
}

TEST(ChannelDisplayValues, CurveFilterRunsAfterTheChannels) {
    Dataset ds = make_dataset(test::ramp_time(5, 0.1), {make_channel("v", {0, 10, 0, 10, 0})});
    const auto raw = channel_display_values(ds, 0, Filter::none());
    // With nothing to apply, the result points at the channel's own vector instead of copying it,
    // so it must not outlive the dataset. With a filter the values are owned and the pointer is
    // null; view() covers both cases.
    EXPECT_EQ(raw.borrowed, &ds.channels[0].values);
    const auto avg = channel_display_values(ds, 0, Filter::moving_average(250));
    EXPECT_EQ(avg.borrowed, nullptr);
    EXPECT_NE(avg.owned, ds.channels[0].values);
    EXPECT_TRUE(channel_display_values(ds, 3, Filter::none()).view().empty());
}

struct Series {
    Dataset ds;
    PlotCurve curve;
};

// Given values must number n, since the time base is built from n alone. Without them the samples
// are sin(0.01 i): they stay within ±1 and change slowly from one to the next.
Series ramp_series(std::size_t n, std::vector<double> values = {}) {
    if (values.empty()) {
        values.resize(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = std::sin(static_cast<double>(i) * 0.01);
    }
    Series s{make_dataset(test::ramp_time(n), {make_channel("v", std::move(values))}), {}};
    s.curve = refreshed(s.ds, 0);
    return s;
}

TEST(DecimatedPoints, AtMostFourTimesBucketsIsReturnedWhole) {
    // Buckets = width clamped to 16..8192; a visible range of 4 × B samples is kept whole.
    struct Case {
        std::uint64_t width;
        std::size_t buckets;
    };
    // One width below the clamp, one inside it and one above it. Width 10 gives 16 buckets, so 64
    // samples are kept whole and the series has 65.
    for (const Case c : {Case{10, 16}, Case{500, 500}, Case{10000, 8192}}) {
        const std::size_t whole = 4 * c.buckets;
        Series s = ramp_series(whole + 1);
        // X range covering all but the last sample; the one after the range
        // is kept for the line to the edge, so shrink the range by one more.
        const auto& kept = s.curve.decimated_points(s.ds, c.width, 0.0, static_cast<double>(whole - 2));
        // For width 10 the range 0..62 shows 63 samples, and the one after the range makes 64,
        // exactly the limit. This is checked before the next call, which asks the same curve for
        // another range.
        EXPECT_EQ(kept.points.size(), whole) << c.width;
        // Now all 65 samples are visible, one over the limit, so the series has to be reduced.
        const auto& cut = s.curve.decimated_points(s.ds, c.width, 0.0, static_cast<double>(whole));
        EXPECT_LT(cut.points.size(), whole + 1) << c.width;
        EXPECT_LE(cut.points.size(), 4 * c.buckets) << c.width;
    }
}

TEST(DecimatedPoints, LongSeriesIsBoundedByThePlotWidth) {
    Series s = ramp_series(100000);
    const auto& d = s.curve.decimated_points(s.ds, 500, 0.0, 99999.0);
    // 500 buckets of 200 samples give at most four points each: 2000 points for 100000 samples.
    EXPECT_LE(d.points.size(), 4u * 500u);
    EXPECT_GT(d.points.size(), 500u);
    // Strictly rising x means the points of a bucket come out in time order and a sample that
    // fills two roles, such as first and lowest, is not given twice.
    for (std::size_t i = 1; i < d.points.size(); ++i) ASSERT_LT(d.points[i - 1].x, d.points[i].x);
    // The first and last samples survive, so the line reaches both ends of the data.
    EXPECT_EQ(d.points.front().x, 0.0);
    EXPECT_EQ(d.points.back().x, 99999.0);
}

TEST(DecimatedPoints, FlatBucketKeepsFirstAndLastAndNaNLeavesAGap) {
    std::vector<double> v(16 * 8, 1.0);  // 16 buckets of 8 samples
    v[20] = kNaN;                        // in bucket 2 (samples 16..23)
    Series s = ramp_series(v.size(), v);
    // 128 samples are more than 4 × 16, so they are reduced. The range end lies far past the data
    // and must not stretch the buckets beyond the samples that exist.
    const auto& d = s.curve.decimated_points(s.ds, 16, 0.0, 1e9);
    // Buckets 0, 1: first and last each. Bucket 2: first, last, then the gap.
    ASSERT_GE(d.points.size(), 7u);
    // Bucket 0 gives x 0 and 7, bucket 1 gives 8 and 15, bucket 2 gives 16 and 23, which puts the
    // bucket starts at points 0, 2 and 4.
    EXPECT_EQ(d.points[0].x, 0.0);
    EXPECT_EQ(d.points[2].x, 8.0);
    EXPECT_EQ(d.points[4].x, 16.0);
    EXPECT_EQ(d.points[5].x, 23.0);
    // The missing sample is at 20, but its gap comes after the bucket's last point and shares its
    // x of 23. With NaN in the data, x may therefore repeat.
    EXPECT_TRUE(std::isnan(d.points[6].y));
    EXPECT_EQ(d.points[6].x, 23.0);
    EXPECT_EQ(d.min, 1.0);
    EXPECT_EQ(d.max, 1.0);
}

TEST(DecimatedPoints, ShiftAndEdgeSamplesAndEmptyRanges) {
    Series s = ramp_series(10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The shift is added to the sample times, so the range 103.5..105.5 on the plot is 3.5..5.5 in
    // the recording.
    s.curve.shift_x = 100.0;
    const auto& d = s.curve.decimated_points(s.ds, 100, 103.5, 105.5);
    // Visible samples 4, 5 plus one on each side.
    ASSERT_EQ(d.points.size(), 4u);
    EXPECT_EQ(d.points.front(), (PlotPoint{103.0, 3.0}));
    EXPECT_EQ(d.points.back(), (PlotPoint{106.0, 6.0}));
    // The minimum counts the neighbour outside the range too: 3 from sample 3, not 4 from the
    // first visible one.
    EXPECT_EQ(d.min, 3.0);

    PlotCurve none = PlotCurve::for_channel(7, {});
    none.refresh(s.ds);
    const auto& e = none.decimated_points(s.ds, 100, 0, 1);
    EXPECT_TRUE(e.points.empty());
    // With no points the minimum stays at plus infinity, which leaves a minimum taken together
    // with other curves unchanged.
    EXPECT_TRUE(std::isinf(e.min) && e.min > 0);
}

TEST(DecimatedPoints, NonFiniteRangeAndWidthDoNotFault) {
    Series s = ramp_series(1000);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double lo, hi;
        std::uint64_t width;
    };
    // NaN limits, infinite limits, finite limits far too large for a sample index, and a reversed
    // range with no width at all.
    for (const Case c : {Case{kNaN, kNaN, 100}, Case{-inf, inf, 100}, Case{-1e300, 1e300, UINT64_MAX},
                         Case{5.0, 1.0, 0}}) {
        const auto& d = s.curve.decimated_points(s.ds, c.width, c.lo, c.hi);
        // A loose ceiling: up to four points and one gap for each of at most 8192 buckets. What
        // matters most is that the calls return.
        EXPECT_LE(d.points.size(), 5u * 8192u);
    }
}

TEST(DecimatedPoints, CacheIsKeyedOnRangeWidthShiftAndData) {
    Series s = ramp_series(5000);
    const auto* first = &s.curve.decimated_points(s.ds, 300, 0, 4000);
    // A copy, because the cached points may be replaced by later calls and are compared again at
    // the end.
    const auto before = first->points;
    EXPECT_EQ(&s.curve.decimated_points(s.ds, 300, 0, 4000), first);
    EXPECT_EQ(s.curve.decimated_points(s.ds, 300, 0, 4000).points, before);

    // The curve is copied in with its cache filled for 0..4000 at width 300, so a window with that
    // range and width needs no preparation.
    PlotWindow w = PlotWindow::make(1, "w", {s.curve}, y_layout::Overlay{});
    w.shown_x_range = {0, 4000};
    w.plot_width_px = 300;
    EXPECT_FALSE(needs_preparation(w, s.ds));
    w.plot_width_px = 301;
    EXPECT_TRUE(needs_preparation(w, s.ds));
    prepare_window_curves(w, s.ds);
    EXPECT_FALSE(needs_preparation(w, s.ds));
    w.curves[0].shift_x = 1.0;
    EXPECT_TRUE(needs_preparation(w, s.ds));
    // The points are still out of date from the shift; hiding the curve is what turns the answer
    // to false.
    w.curves[0].hidden = true;
    EXPECT_FALSE(needs_preparation(w, s.ds)) << "hidden curves are not prepared";
    w.kind = WindowKind::Xy;
    w.curves[0].hidden = false;
    EXPECT_FALSE(needs_preparation(w, s.ds)) << "only time windows are prepared";

    // A calibration of the same length changes the values: the points must follow.
    w.kind = WindowKind::Time;
    w.curves[0].shift_x = 0.0;
    prepare_window_curves(w, s.ds);
    EXPECT_FALSE(needs_preparation(w, s.ds));
    s.ds.channels[0].cal = ChannelCal{10.0, 0.0, ""};
    // The new calibration sits in the dataset; refresh brings it into the curve. Range, width,
    // shift and length are all as before, so only the change of data can make the cached points
    // stale.
    w.curves[0].refresh(s.ds);
    EXPECT_TRUE(needs_preparation(w, s.ds));
    const auto& after = w.curves[0].decimated_points(s.ds, 300, 0, 4000);
    // Samples 0 to 4000 of the sine reach nearly 1, so the calibrated maximum is close to 10.
    EXPECT_GT(after.max, 5.0) << "raw values stay within ±1";
    EXPECT_NE(after.points, before);
}

TEST(PreparePlotWindowsParallel, EveryWindowEndsPrepared) {
    Series s = ramp_series(20000);
    std::vector<PlotWindow> ws;
    for (int i = 0; i < 3; ++i) {
        ws.push_back(PlotWindow::make(i, "w", {s.curve}, y_layout::Overlay{}));
        // Different range starts, so each window needs points of its own.
        ws.back().shown_x_range = {i * 100.0, 10000.0};
    }
    // Addresses are taken after the last push_back, which could otherwise move the windows.
    std::vector<PlotWindow*> ptrs{&ws[0], &ws[1], &ws[2]};
    prepare_plot_windows_parallel(ptrs, s.ds);
    for (const auto& w : ws) EXPECT_FALSE(needs_preparation(w, s.ds));
}

TEST(YRange, ModesAndFlatVisibleWidening) {
    Series s = ramp_series(10, {0, 100, 100, 100, 2, 2, 2, kNaN, kNaN, 50});
    struct Case {
        CurveYMode mode;
        double lo, hi;
        Range want;
    };
    // In the visible mode a flat 100 widens by 5 to 95..105 and a flat 2 by 0.5 to 1.5..2.5.
    // Samples 1..3 read as flat because the neighbours, 0 and 2, are not counted here, unlike in
    // the minimum of the decimated points. 100 and 2 together need no widening.
    const Case cases[] = {
        {curve_y::AutoFull{}, 1, 3, {0, 100}},
        {curve_y::Fixed{-5, 5}, 1, 3, {-5, 5}},
        {curve_y::AutoVisible{}, 1, 3, {95, 105}},
        {curve_y::AutoVisible{}, 4, 6, {1.5, 2.5}},
        {curve_y::AutoVisible{}, 7, 8, {0, 100}},   // nothing visible: the full range
        {curve_y::AutoVisible{}, 3, 4, {2, 100}},
    };
    for (const auto& c : cases) {
        s.curve.y_mode = c.mode;
        EXPECT_EQ(s.curve.y_range(s.ds, c.lo, c.hi), c.want) << c.lo << ".." << c.hi;
    }
}

TEST(CurveYRanges, LayoutsAreasAndCompareMode) {
    const Dataset ds = make_dataset(test::ramp_time(4), {make_channel("a", {0, 1, 2, 3}),
                                                         make_channel("b", {10, 20, 20, 10}),
                                                         make_channel("z", {0, 0, 0, 0})});
    auto window = [&](YLayout layout, std::vector<float> areas) {
        PlotWindow w = PlotWindow::make(1, "w", {refreshed(ds, 0), refreshed(ds, 1)}, std::move(layout));
        // The number of areas matters, not only the layout: a shared layout with a single area
        // leaves each curve its own range.
        w.area_heights = std::move(areas);
        return w;
    };
    const std::vector<Range> own{{0, 3}, {10, 20}};
    EXPECT_EQ(curve_y_ranges(0, 3, window(y_layout::SharedAuto{}, {1}), ds, {}), own);
    EXPECT_EQ(curve_y_ranges(0, 3, window(y_layout::Overlay{}, {1, 1}), ds, {}), own);
    EXPECT_EQ(curve_y_ranges(0, 3, window(y_layout::SharedAuto{}, {1, 1}), ds, {}),
              (std::vector<Range>{{0, 20}, {0, 20}}));
    // Between 1 and 2 the first curve spans 1..2 and the second is flat at 20, so the shared range
    // is 1..20.
    EXPECT_EQ(curve_y_ranges(1, 2, window(y_layout::SharedAutoVisible{}, {1, 1}), ds, {}),
              (std::vector<Range>{{1, 20}, {1, 20}}));
    EXPECT_EQ(curve_y_ranges(0, 3, window(y_layout::SharedFixed{-1, 1}, {1, 1}), ds, {}),
              (std::vector<Range>{{-1, 1}, {-1, 1}}));

    // Compare mode: each curve spans its own values over every selection, in
    // lanes and overlay alike; a shared layout of several areas still shares;
    // a curve's own fixed scale stays; a flat zero curve widens to ±0.05.
    Selection sel;
    sel.dataset = &ds;
    sel.start = 0.0;
    sel.end = 1.0;
    Selection later = sel;
    later.start = 2.0;
    later.end = 3.0;
    const std::vector<Selection> sels{sel, later};
    // The first curve runs 0..1 in the first selection and 2..3 in the second, together 0..3. The
    // plotted range 0..1 passed below would alone give only 0..1.
    const std::vector<Range> across{{0, 3}, {10, 20}};
    EXPECT_EQ(curve_y_ranges(0, 1, window(y_layout::Overlay{}, {1}), ds, sels), across);
    EXPECT_EQ(curve_y_ranges(0, 1, window(y_layout::Lanes{}, {1}), ds, sels), across);
    EXPECT_EQ(curve_y_ranges(0, 1, window(y_layout::Overlay{}, {1, 1}), ds, sels), across);
    EXPECT_EQ(curve_y_ranges(0, 1, window(y_layout::SharedAuto{}, {1, 1}), ds, sels),
              (std::vector<Range>{{0, 20}, {0, 20}}));
    EXPECT_EQ(curve_y_ranges(0, 1, window(y_layout::SharedFixed{-1, 1}, {1, 1}), ds, sels),
              (std::vector<Range>{{-1, 1}, {-1, 1}}));
    PlotWindow fixed = window(y_layout::Lanes{}, {1});
    // Only the second curve is fixed; the first still spans its values over the selections.
    fixed.curves[1].y_mode = curve_y::Fixed{0, 100};
    EXPECT_EQ(curve_y_ranges(0, 1, fixed, ds, sels), (std::vector<Range>{{0, 3}, {0, 100}}));
    PlotWindow flat = PlotWindow::make(1, "w", {refreshed(ds, 2)}, y_layout::Overlay{});
    const auto r = curve_y_ranges(0, 3, flat, ds, sels);
    EXPECT_DOUBLE_EQ(r[0].first, -0.05);
    EXPECT_DOUBLE_EQ(r[0].second, 0.05);
}

TEST(RebindWindowCurves, ByExactNameKeepingSettings) {
    const Dataset old_ds = make_dataset(test::ramp_time(2), {make_channel("speed", {1, 2}), make_channel("rpm", {3, 4}),
                                                             make_channel("gone", {5, 6})});
    const Dataset new_ds = make_dataset(test::ramp_time(2), {make_channel("rpm", {30, 40}),
                                                             make_channel("Speed", {0, 0}),
                                                             make_channel("speed", {10, 20})});
    std::vector<PlotWindow> ws;
    ws.push_back(PlotWindow::make(1, "w", {refreshed(old_ds, 0), refreshed(old_ds, 2), refreshed(old_ds, 1)},
                                  y_layout::Overlay{}));
    ws[0].curves[0].filter = Filter::low_pass(5);
    ws[0].curves[0].y_mode = curve_y::Fixed{0, 50};
    ws[0].xy_x_curves.push_back(refreshed(old_ds, 2));
    // Names must be read from the old dataset before rebinding, because the curves know only
    // indexes: index 0 is "speed" here but "rpm" in the new one.
    const auto names = window_channel_names(old_ds, ws);
    rebind_window_curves(new_ds, ws, names);
    ASSERT_EQ(ws[0].curves.size(), 2u);
    // Index 2, not 1: "Speed" differs by its capital letter and does not match.
    EXPECT_EQ(ws[0].curves[0].channel_index, 2u);
    EXPECT_EQ(ws[0].curves[0].color, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(ws[0].curves[0].filter, Filter::low_pass(5));
    EXPECT_EQ(ws[0].curves[0].y_mode, CurveYMode(curve_y::Fixed{0, 50}));
    // The curve on "gone" was removed, so "rpm" moves up to second place, and its range is taken
    // again from the new values 30 and 40.
    EXPECT_EQ(ws[0].curves[1].channel_index, 0u);
    EXPECT_EQ(ws[0].curves[1].full_max, 40.0);
    EXPECT_TRUE(ws[0].xy_x_curves.empty());
}

TEST(PlotPoints, DistanceMappingAndLaneRescaling) {
    const std::vector<PlotPoint> pts{{0.0, 10.0}, {1.0, 20.0}, {2.0, kNaN}};
    // Time 0..2 maps to 0..100, so time 1 lands on 50. Lane 1 is 0.5..1.0 and the source range
    // 10..20 fills it, so 10 goes to 0.5 and 20 to 1.0.
    const std::vector<double> map_t{0, 2}, map_x{0, 100};
    const std::vector<Range> bands{{0.0, 0.5}, {0.5, 1.0}};
    const auto out = channel_plot_points(pts, map_t, map_x, bands, 1, {10.0, 20.0});
    EXPECT_EQ(out[0], (PlotPoint{0.0, 0.5}));
    EXPECT_EQ(out[1], (PlotPoint{50.0, 1.0}));
    EXPECT_TRUE(std::isnan(out[2].y));
    // Without a map and lanes the points pass through unchanged, and the source range 0..1 has no
    // effect.
    const auto same = channel_plot_points(pts, {}, {}, {}, 0, {0, 1});
    EXPECT_EQ(same[1], pts[1]);
    // A flat source range does not divide by zero.
    EXPECT_TRUE(std::isfinite(channel_plot_points(pts, {}, {}, bands, 0, {10.0, 10.0})[0].y));

    Selection sel;
    sel.start = 100.0;
    sel.offset_s = 5.0;
    const std::vector<double> t{99, 100, 101, 102}, v{1, 2, 3, 4};
    // Samples are taken from index 1, and the end of 10 is cut to the four that exist, leaving
    // three. Time 100 becomes 100 - 100 + 5 = 5, and 2.0 is taken off each value, so 2 becomes 0.
    const auto cmp = build_curve_points(t, v, 1, 10, sel, {}, {}, 2.0, {}, 0, {0, 1});
    ASSERT_EQ(cmp.size(), 3u);
    EXPECT_EQ(cmp[0], (PlotPoint{5.0, 0.0}));
    EXPECT_EQ(cmp[2], (PlotPoint{7.0, 2.0}));
}

} // namespace
} // namespace vorn
