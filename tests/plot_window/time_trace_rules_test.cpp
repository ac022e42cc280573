// The rules of the time trace that need no GUI: X and Y bounds, areas and
// bands, the axis of the frame, cursor snapping and line/mark choice, the
// readout and label texts, the Max & Min copy and the Go-to entry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "plot_window/time_trace.h"
#include "plot_window/plot_fixture.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using test::kNaN;

// Restores French after a test that switches to English.
struct RulesLanguage {
    // Number texts depend on the language: French writes 12,500 and U+2212 for minus, English
    // 12.500 and a hyphen. The destructor sets French whatever was active before, so it restores
    // the default, not the previous choice.
    explicit RulesLanguage(bool english) { set_language(english ? 1 : 0); }
    ~RulesLanguage() { set_language(0); }
};

// Compares both ends to 1e-9. A failure is reported at the lines in here, so what has to name the
// case.
void expect_range(Range got, Range want, const std::string& what) {
    EXPECT_NEAR(got.first, want.first, 1e-9) << what;
    EXPECT_NEAR(got.second, want.second, 1e-9) << what;
}

TEST(TimeTraceBounds, WheelPendingZoomAndExtent) {
    // 100 points of wheel scale the width by exp(-0.25), about 0.78, and -100 points by its
    // inverse, about 1.28.
    const double in = std::exp(-0.25), out = std::exp(0.25);
    struct Case {
        const char* what;
        Range current;
        double wheel;
        bool hovered;
        double cursor_x;
        std::optional<Range> pending;
        Range want;
    };
    // All cases share the extent 0..100. Zooming out from 10..90 would reach -1.4..101.4 and is
    // cut to the extent. A pending range that fits is moved instead of cut: 90..120 is 30 wide and
    // becomes 70..100. A cursor at 5, left of 20..60, counts as 20, which gives about 20..51.2.
    const Case cases[] = {
        {"wheel up zooms about the cursor", {0, 100}, 100, true, 50, std::nullopt, {50 - 50 * in, 50 + 50 * in}},
        {"wheel down widens but stays in the extent", {10, 90}, -100, true, 50, std::nullopt,
         {std::max(0.0, 50 - 40 * out), std::min(100.0, 50 + 40 * out)}},
        {"cursor left of the bounds zooms about the left edge", {20, 60}, 100, true, 5, std::nullopt,
         {20, 20 + 40 * in}},
        {"the wheel does nothing while the pointer is elsewhere", {20, 60}, 100, false, 40, std::nullopt, {20, 60}},
        {"a pending zoom replaces the wheel and is ordered", {0, 100}, 100, true, 50, Range{70, 30}, {30, 70}},
        {"a pending zoom wider than the extent shows the extent", {0, 10}, 0, false, 0, Range{-50, 500}, {0, 100}},
        {"a pending zoom past the end keeps its width", {0, 10}, 0, false, 0, Range{90, 120}, {70, 100}},
        {"a pending zoom before the start keeps its width", {0, 10}, 0, false, 0, Range{-15, 5}, {0, 20}},
        {"bounds that are not numbers fall back to the extent", {kNaN, 10}, 0, false, 0, std::nullopt, {0, 100}},
    };
    for (const Case& c : cases)
        expect_range(trace_x_bounds(c.current, c.wheel, c.hovered, c.cursor_x, c.pending, {0, 100}), c.want, c.what);
}

TEST(TimeTraceBounds, OneWheelNotchZoomsByAboutTwelvePercent) {
    // ImGui counts notches; the zoom rule counts points.
    EXPECT_DOUBLE_EQ(wheel_points(1.0f), 50.0);
    EXPECT_DOUBLE_EQ(wheel_points(-0.5f), -25.0) << "smooth scrolling gives fractions of a notch";
    const Range one = trace_x_bounds({0, 100}, wheel_points(1.0f), true, 50, std::nullopt, {0, 100});
    // 50 points give exp(-0.125), about 0.8825: the 100 s shrink to 88.25 s, from 5.875 to 94.125.
    EXPECT_NEAR((one.second - one.first) / 100.0, std::exp(-0.125), 1e-12);
    EXPECT_GT(1.0 - (one.second - one.first) / 100.0, 0.11);
    EXPECT_LT(1.0 - (one.second - one.first) / 100.0, 0.13);
    // Opposite notches have inverse factors, so 88.25 s grow back to 100 s. Zooming in and out
    // again must not let the view drift.
    const Range back = trace_x_bounds(one, wheel_points(-1.0f), true, 50, std::nullopt, {0, 100});
    expect_range(back, {0, 100}, "a notch down undoes a notch up about the same cursor");
}

TEST(TimeTraceBounds, YBoundsFollowTheLayout) {
    // Uses the same SharedAuto layout that yields no bounds at the end of this test: a normalised
    // plot needs fixed ones, 0..1 with a margin of 0.015 at either end.
    const auto normalised = trace_y_bounds(true, y_layout::SharedAuto{}, {0, 100});
    ASSERT_TRUE(normalised);
    expect_range(*normalised, {-0.015, 1.015}, "normalised");
    const auto visible = trace_y_bounds(false, y_layout::SharedAutoVisible{}, {0, 100});
    ASSERT_TRUE(visible);
    // 5 % of the visible span of 100 is added at each end. SharedFixed below gets no such padding
    // and ignores the visible range.
    expect_range(*visible, {-5, 105}, "SharedAutoVisible pads 5 %");
    const auto fixed = trace_y_bounds(false, y_layout::SharedFixed{-2, 3}, {0, 100});
    ASSERT_TRUE(fixed);
    expect_range(*fixed, {-2, 3}, "SharedFixed");
    EXPECT_FALSE(trace_y_bounds(false, y_layout::SharedAuto{}, {0, 100})) << "SharedAuto leaves Y to the widget";
}

// Heights are assigned after make(), so a test can pass lists that are too long or uneven. Without
// the argument there is one area.
PlotWindow window_with(std::vector<PlotCurve> curves, YLayout layout, std::vector<float> heights = {1.0f}) {
    PlotWindow w = PlotWindow::make(3, "t", std::move(curves), std::move(layout));
    w.area_heights = std::move(heights);
    return w;
}

PlotCurve curve(std::uint64_t area = 0, bool hidden = false) {
    PlotCurve c = PlotCurve::for_channel(0, Rgba{255, 0, 0, 255});
    c.area = area;
    c.hidden = hidden;
    return c;
}

// Bands are fractions of the plot's height with 0 at the bottom, while areas are listed from the
// top. Weights 1, 1, 2 add up to 4: the first area gets the upper quarter, 0.75..1, and the last
// the lower half.
TEST(TimeTraceLayout, AreasAreNormalisedAndWeighted) {
    PlotWindow w = window_with({curve()}, y_layout::SharedAuto{}, {1, 1, 2});
    TraceLayout lay = trace_layout(w);
    EXPECT_TRUE(lay.normalised) << "several areas normalise the plot";
    ASSERT_EQ(lay.area_bands.size(), 3u);
    expect_range(lay.area_bands[0], {0.75, 1}, "top area");
    expect_range(lay.area_bands[2], {0, 0.5}, "bottom area");

    w.area_heights.assign(11, 1.0f);
    // Called for its effect on the window: trace_layout corrects area_heights in place, so code
    // that indexes the list afterwards finds between one and ten entries.
    trace_layout(w);
    EXPECT_EQ(w.area_heights.size(), 10u) << "eleven heights are cut to ten";
    w.area_heights.clear();
    lay = trace_layout(w);
    EXPECT_EQ(w.area_heights, std::vector<float>{1.0f});
    // Plot values survive only with both conditions met. The same layout with three areas was
    // normalised above, and no curve needs a band of its own here.
    EXPECT_FALSE(lay.normalised) << "one area with a shared layout keeps plot values";
    EXPECT_TRUE(lay.curve_bands.empty());
}

TEST(TimeTraceLayout, CurveBandsPerLayout) {
    {
        PlotWindow w = window_with({curve(0), curve(7)}, y_layout::Overlay{}, {1, 1});
        const TraceLayout lay = trace_layout(w);
        // An area index past the end counts as the last area, here 0..0.5. The band leaves 3 % of
        // the area's height free at each end: 0.015..0.485.
        expect_range(lay.curve_bands[1], {0.03 * 0.5, 0.5 - 0.03 * 0.5}, "area 7 of 2 lands in the second area");
    }
    {
        PlotWindow w = window_with({curve(), curve(), curve()}, y_layout::Lanes{});
        const TraceLayout lay = trace_layout(w);
        // Three lanes are 1/3 high each. A band starts 0.02 above its lane's floor and ends 0.32
        // above it, a little under the lane's top, so neighbouring curves don't touch.
        expect_range(lay.curve_bands[0], {2.0 / 3 + 0.02, 2.0 / 3 + 0.32}, "first lane on top");
        expect_range(lay.curve_bands[2], {0.02, 0.32}, "last lane at the bottom");
    }
    {
        // Manual edges are measured from the top down but bands from the bottom up, so a band is
        // {1 - bottom, 1 - top}. For a, the bottom 0.4 lies above the top 0.5 and becomes 0.52,
        // giving 0.48..0.5. For b, the top is held at 0.98 and the bottom becomes 1.0, giving
        // 0..0.02.
        PlotCurve a = curve(), b = curve();
        a.man_top = 0.5f, a.man_bottom = 0.4f;
        b.man_top = 0.99f, b.man_bottom = 0.2f;
        PlotWindow w = window_with({a, b}, y_layout::Manual{});
        const TraceLayout lay = trace_layout(w);
        expect_range(lay.curve_bands[0], {1 - 0.52, 0.5}, "bottom raised to top + 0.02");
        expect_range(lay.curve_bands[1], {0, 0.02}, "top past 0.98: the bottom 2 %");
    }
}

// Overlaid curves need their scales next to each other: three take 162, which is 104 more than the
// 58 for one. Hidden curves take no room, and in lanes the scales stand above one another, so
// three still fit in 58.
TEST(TimeTraceLayout, MarginGrowsWithSideBySideScales) {
    PlotWindow three = window_with({curve(), curve(), curve()}, y_layout::Overlay{});
    EXPECT_FLOAT_EQ(trace_layout(three).margin, 162.0f);
    PlotWindow one_visible = window_with({curve(), curve(0, true)}, y_layout::Overlay{});
    EXPECT_FLOAT_EQ(trace_layout(one_visible).margin, 58.0f);
    PlotWindow lanes = window_with({curve(), curve(), curve()}, y_layout::Lanes{});
    EXPECT_FLOAT_EQ(trace_layout(lanes).margin, 58.0f);
}

TEST(TimeTraceCursor, LineAndMarksPerCursorMode) {
    struct Case {
        // The flag passed to draws_cursor_line says whether some curve is selected; the one passed
        // to draws_cursor_mark says whether the curve being marked is the selected one.
        CursorMode mode;
        bool line_without_selection, line_with_selection, mark_selected, mark_other;
    };
    // SingleCross is the mode where the selection matters for both: without one it draws the line,
    // with one it drops the line and marks just the selected curve.
    const Case cases[] = {
        {CursorMode::Vertical, true, true, false, false},
        {CursorMode::Horizontal, true, true, true, true},
        {CursorMode::Intersection, true, true, true, true},
        {CursorMode::MultipleCross, false, false, true, true},
        {CursorMode::SingleCross, true, false, true, false},
    };
    for (const Case& c : cases) {
        const int m = static_cast<int>(c.mode);
        EXPECT_EQ(draws_cursor_line(c.mode, false), c.line_without_selection) << m;
        EXPECT_EQ(draws_cursor_line(c.mode, true), c.line_with_selection) << m;
        EXPECT_EQ(draws_cursor_mark(c.mode, true), c.mark_selected) << m;
        EXPECT_EQ(draws_cursor_mark(c.mode, false), c.mark_other) << m;
    }
}

TEST(TimeTraceCursor, SnapsToTheDensestVisibleCurve) {
    Channel slow = test::make_channel("slow", std::vector<double>(11, 1.0));
    // Each channel gets a time base of its own over the same second, 0.1 s and 0.01 s apart, so
    // the two curves offer different samples near 0.437.
    slow.time = test::ramp_time(11, 0.1);
    Channel fast = test::make_channel("fast", std::vector<double>(101, 2.0));
    fast.time = test::ramp_time(101, 0.01);
    const Dataset ds = test::make_dataset(test::ramp_time(11, 0.1), {slow, fast});
    std::vector<PlotCurve> curves{PlotCurve::for_channel(0, {}), PlotCurve::for_channel(1, {})};
    for (auto& c : curves) c.refresh(ds);

    EXPECT_NEAR(snap_cursor_to_samples(curves, ds, 0.437), 0.44, 1e-12) << "100 Hz samples win";
    curves[1].hidden = true;
    EXPECT_NEAR(snap_cursor_to_samples(curves, ds, 0.437), 0.4, 1e-12) << "hidden curves are ignored";
    // Shifted by 0.03, the slow samples lie at 0.33, 0.43 and 0.53. The nearest to 0.437 is 0.43;
    // ignoring the shift would give 0.4.
    curves[0].shift_x = 0.03;
    EXPECT_NEAR(snap_cursor_to_samples(curves, ds, 0.437), 0.43, 1e-12) << "the curve's shift moves its samples";
    curves[0].hidden = true;
    EXPECT_DOUBLE_EQ(snap_cursor_to_samples(curves, ds, 0.437), 0.437) << "no visible curve: unchanged";
}

TEST(TimeTraceTexts, Readouts) {
    struct Case {
        bool english;
        ReadoutStat stat;
        double s;
        std::optional<double> datum;
        bool selected;
        std::string want;
    };
    // The part after the delta sign is value minus datum and carries its sign even when positive:
    // 11.5 - 10 gives +1,500. A NaN datum drops that part altogether, whereas a NaN value is
    // written as a dash.
    const Case cases[] = {
        {false, ReadoutStat::Current, 12.5, std::nullopt, false, "speed [km/h] = 12,500"},
        {true, ReadoutStat::Current, 12.5, std::nullopt, false, "speed [km/h] = 12.500"},
        {false, ReadoutStat::Current, -3.0, std::nullopt, false, "speed [km/h] = \u22123,000"},
        {false, ReadoutStat::Range, kNaN, std::nullopt, false, "speed [km/h] \u00e9tendue = \u2014"},
        {false, ReadoutStat::Current, 11.5, 10.0, false, "speed [km/h] = 11,500  \u0394+1,500"},
        {true, ReadoutStat::Current, 11.5, 10.0, false, "speed [km/h] = 11.500  \u0394+1.500"},
        {true, ReadoutStat::Min, 8.5, 10.0, false, "speed [km/h] min = 8.500  \u0394-1.500"},
        {false, ReadoutStat::Min, 8.5, 10.0, false, "speed [km/h] min = 8,500  \u0394\u22121,500"},
        {true, ReadoutStat::Current, 1.0, kNaN, false, "speed [km/h] = 1.000"},
        {true, ReadoutStat::Average, 2.0, std::nullopt, true, "\u25b6 speed [km/h] moy = 2.000"},
        {true, ReadoutStat::Delta, 2.0, std::nullopt, false, "speed [km/h] \u0394 = 2.000"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so the language is back to French before the next case picks
        // its own.
        RulesLanguage lang(c.english);
        EXPECT_EQ(readout_text("speed [km/h]", c.stat, c.s, c.datum, c.selected), c.want);
    }
    RulesLanguage fr(false);
    // The dot in "v1.2" must survive in French. Replacing dots in the finished text would turn the
    // name into "v1,2", so only the number may be converted.
    EXPECT_EQ(readout_text("v1.2", ReadoutStat::Max, 1.25, std::nullopt, false), "v1.2 max = 1,250")
        << "the channel name is not localised";
}

TEST(TimeTraceTexts, CursorLabelAndCompareReadout) {
    RulesLanguage fr(false);
    // Time has three decimals, rounded: 12.3456 becomes 12,346. The optional distance comes first
    // in whole metres, 850.4 as 850, and the optional datum adds the signed difference, 12 - 13.5
    // = -1.5.
    EXPECT_EQ(cursor_label_text(12.3456, std::nullopt, std::nullopt), "12,346 s");
    EXPECT_EQ(cursor_label_text(12.0, std::nullopt, 13.5), "12,000 s  \u0394\u22121,500 s");
    EXPECT_EQ(cursor_label_text(12.0, 850.4, std::nullopt), "850 m  12,000 s");
    EXPECT_EQ(cursor_label_text(12.0, 850.4, 10.0), "850 m  12,000 s  \u0394+2,000 s");
    EXPECT_EQ(compare_readout_text("delta_t", ReadoutStat::Min, true, "Tour 3", 0.25),
              "delta_t min \u21ba \u2014 Tour 3 = 0,250");
    EXPECT_EQ(compare_readout_text("speed", ReadoutStat::Current, false, "Tour 3", kNaN), "speed \u2014 Tour 3 = \u2014");
}

// The column titles follow the language but the numbers don't: they keep the dot and the plain
// hyphen even in French, so the pasted table reads the same in both.
TEST(TimeTraceTexts, MaxMinCopyIsTabSeparatedAndUnlocalised) {
    RulesLanguage fr(false);
    EXPECT_EQ(max_min_copy_text({}), "Canal\tMin\tMin X\tMax\tMax X\tMoy\tMoy |x|\t\u03c3\tN\n");
    MinMaxRow r;
    r.name = "speed";
    // Covers the ways a cell can be written: values with six decimals, X positions with three, the
    // count as a whole number, and infinities and NaN as words, so no column is left out and the
    // tabs stay aligned.
    r.min = -1.5, r.min_x = 12.5, r.max = kInf, r.max_x = 3, r.mean = kNaN, r.mean_abs = 2, r.sigma = -kInf, r.count = 42;
    const MinMaxRow rows[] = {r};
    EXPECT_EQ(max_min_copy_text(rows), "Canal\tMin\tMin X\tMax\tMax X\tMoy\tMoy |x|\t\u03c3\tN\n"
                                       "speed\t-1.500000\t12.500\tinf\t3.000\tNaN\t2.000000\t-inf\t42\n");
    // The range label is meant for the screen and therefore does use the comma and U+2212.
    EXPECT_EQ(max_min_range_label(12.5, -1.0), "T1 = 12,500 s    T2 = \u22121,000 s");
    RulesLanguage en(true);
    EXPECT_EQ(max_min_copy_text({}), "Channel\tMin\tMin X\tMax\tMax X\tAvg\tAvg |x|\t\u03c3\tN\n");
}

TEST(TimeTraceTexts, GoToTarget) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // Comma and dot are both accepted, and so is U+2212, the sign the entry itself is prefilled
    // with for a negative cursor. Numbers outside the extent go to its nearer end: 500 to 100, -3
    // to 0. Text that is no number gives no target, so the cursor has nowhere to jump.
    const Case cases[] = {
        {"12,5", 12.5}, {"12.5", 12.5}, {" 7 ", 7.0}, {"500", 100.0}, {"\u22123", 0.0}, {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(go_to_target(c.text, {0, 100}), c.want) << c.text;
}

TEST(TimeTraceAxis, KindExtentLabelAndLinks) {
    Channel dist = test::make_channel("distance", {0, 10, 20, 30, 40});
    const Dataset with_distance = test::make_dataset(test::ramp_time(5), {test::make_channel("speed", {1, 2, 3, 4, 5}), dist});
    const Dataset without = test::make_dataset(test::ramp_time(5), {test::make_channel("speed", {1, 2, 3, 4, 5})});
    PlotWindow w = PlotWindow::make(7, "t", {}, y_layout::SharedAuto{});

    TraceAxis a = trace_axis(w, with_distance, {});
    EXPECT_TRUE(a.mapping.empty());
    // The time link carries no window id, so windows with a time axis get the same name. The
    // distance links below end in the id, 7, which keeps each window's distance axis separate.
    EXPECT_EQ(a.axis_link, "vorn3d_time_axis");
    EXPECT_EQ(a.cursor_link, "vorn3d_time_cursor");
    EXPECT_EQ(a.label, "temps (s)");
    expect_range(a.x_extent, {0, 4}, "time extent");

    w.x_dist = true;  // the older switch counts as a distance axis
    a = trace_axis(w, with_distance, {});
    ASSERT_FALSE(a.mapping.empty());
    EXPECT_EQ(a.axis_link, "vorn3d_dist_axis_7");
    EXPECT_EQ(a.cursor_link, "vorn3d_dist_cur_7");
    EXPECT_EQ(a.label, "distance (m)");
    expect_range(a.x_extent, {0, 40}, "distance extent");
    // Halfway between the samples at 2 s and 3 s, so 25 m lies halfway between 20 and 30. The way
    // back must return the same time, or the cursor would shift when converted to X and back.
    EXPECT_DOUBLE_EQ(map_time_to_x(a.mapping, 2.5), 25.0);
    EXPECT_DOUBLE_EQ(map_x_to_time(a.mapping, 25.0), 2.5);

    w.x_dist = false;
    w.x_axis = XAxis::Distance;
    a = trace_axis(w, without, {});
    EXPECT_TRUE(a.mapping.empty()) << "no distance channel: a time axis";
    EXPECT_EQ(a.label, "temps (s)");

    const Dataset empty = test::make_dataset({}, {});
    // Without samples, or with times that don't increase as in {3, 3}, the extent is 0..1, so the
    // axis never has zero width.
    expect_range(trace_axis(w, empty, {}).time_extent, {0, 1}, "empty axis");
    const Dataset flat = test::make_dataset({3, 3}, {});
    expect_range(trace_axis(w, flat, {}).time_extent, {0, 1}, "axis not increasing");

    Selection tiny;
    tiny.dataset = &without;
    // The extent of selections counts from their start, so the result begins at 0 and not at 2.
    // Its length of 1e-9 s is raised to 1e-6 to keep the axis from collapsing.
    tiny.start = 2.0, tiny.end = 2.0 + 1e-9;
    const Selection sels[] = {tiny};
    expect_range(trace_time_extent(without, sels), {0, 1e-6}, "selections shorter than 1e-6 s");
}

} // namespace
} // namespace vorn
