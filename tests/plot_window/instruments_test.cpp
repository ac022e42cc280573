// The instruments' rules: number texts, the G-G cloud, grid and trail, the
// bar and dial ranges, the gauge grid and arc, compared-lap entries, the value
// display's sizes and small line, and the cursor inside a selection.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "base/i18n.h"
#include "plot_window/instruments.h"
#include "plot_window/plot_fixture.h"

namespace vorn {
namespace {

using test::kNaN;
using test::make_channel;
using test::make_dataset;
using test::ramp_time;

// Sets the language for one scope. The destructor sets 1 whatever was in force before, so a guard
// nested inside one that holds another flag would leave the outer scope on 1. The tests rely on 1
// writing a decimal point and 0 a decimal comma.
struct LanguageGuard {
    explicit LanguageGuard(std::uint8_t flag) { set_language(flag); }
    ~LanguageGuard() { set_language(1); }
};

// Curve 0 takes channel 0 as the lateral axis and curve 1 takes channel 1 as the longitudinal one,
// so callers must list their channels in that order. The kind is set after make, and each curve is
// refreshed against the dataset before the window is used; a dataset without channels is accepted
// too.
PlotWindow gg_window(const Dataset& ds) {
    std::vector<PlotCurve> curves{PlotCurve::for_channel(0, {255, 0, 0, 255}), PlotCurve::for_channel(1, {0, 255, 0, 255})};
    PlotWindow w = PlotWindow::make(1, "gg", std::move(curves), YLayout{});
    w.kind = WindowKind::Gg;
    for (PlotCurve& c : w.curves) c.refresh(ds);
    return w;
}

TEST(InstrumentText, GaugeNumberAndSmallLine) {
    const LanguageGuard en(1);
    EXPECT_EQ(format_gauge_number("bar", 1.23456), "1.235 bar");
    EXPECT_EQ(format_gauge_number("", 2.0), "2.000");  // no trailing space
    EXPECT_EQ(format_gauge_number("g", kNaN), "\u2014");
    EXPECT_EQ(format_gauge_number("g", INFINITY), "\u2014");
    // The difference is the value minus the reference, 3.0 − 1.0 = +2.000, and comes first. L2 is
    // NaN and leaves no gap or dash in the line. A NaN on either side of the difference drops it,
    // and with no laps the line is then empty.
    const std::vector<std::pair<std::string, double>> cmp{{"L1", 2.0}, {"L2", kNaN}, {"L3", -1.0}};
    EXPECT_EQ(value_small_line(3.0, 1.0, cmp), "\u0394+2.000   L1 : 2.000   L3 : -1.000");
    EXPECT_EQ(value_small_line(3.0, std::nullopt, cmp), "L1 : 2.000   L3 : -1.000");
    EXPECT_EQ(value_small_line(kNaN, 1.0, {}), "");
    EXPECT_EQ(value_small_line(3.0, kNaN, {}), "");
    {
        // This guard ends by setting 1, which is also what the outer guard chose, so the order of
        // the two scopes does no harm here.
        const LanguageGuard fr(0);
        EXPECT_EQ(format_gauge_number("", -1.5), "\u22121,500");
        EXPECT_EQ(value_small_line(1.0, 3.0, {}), "\u0394\u22122,000");
    }
}

TEST(InstrumentRules, NiceNumbersAndGgGrid) {
    // The result is the next of 1, 2, 5 or 10 times a power of ten that is not below x: 1.2 gives
    // 2 and 3 gives 5, while 0.5 stays. Zero, negative and NaN input falls back to 1, so a caller
    // gets a positive step.
    const struct {
        double x, nice;
    } nice_cases[] = {{1.0, 1.0}, {1.2, 2.0}, {3.0, 5.0}, {7.0, 10.0}, {0.0, 1.0}, {-2.0, 1.0}, {kNaN, 1.0}, {0.5, 0.5}};
    for (const auto& c : nice_cases) EXPECT_DOUBLE_EQ(nice_number(c.x), c.nice) << c.x;

    const GgGrid g3 = gg_grid(3.0);
    EXPECT_EQ(g3.decimals, 0);
    EXPECT_EQ(g3.radii, (std::vector<double>{1.0, 2.0, 3.0}));
    const GgGrid g15 = gg_grid(1.5);
    EXPECT_EQ(g15.decimals, 1);
    ASSERT_EQ(g15.radii.size(), 3u);
    EXPECT_DOUBLE_EQ(g15.radii[2], 1.5);

    // No finite pair: the smallest automatic scale.
    const double s = gg_auto_scale({});
    EXPECT_DOUBLE_EQ(s, 1e-6);
    // Even the smallest scale is split, into steps of 5e-7. Writing that step exactly would take
    // seven decimals, but the labels stop at six.
    const GgGrid tiny = gg_grid(s);
    EXPECT_DOUBLE_EQ(tiny.step, 5e-7);
    EXPECT_EQ(tiny.decimals, 6);

    const std::vector<std::pair<float, float>> pts{{0.5f, -1.7f}, {1.1f, 0.2f}};
    EXPECT_DOUBLE_EQ(gg_auto_scale(pts), 2.0);

    // The step goes from 1 to 2 at exactly 40000 points. An empty cloud still gets 1, because a
    // loop advancing by 0 would not end.
    EXPECT_EQ(gg_decimation_step(39999), 1u);
    EXPECT_EQ(gg_decimation_step(40000), 2u);
    EXPECT_EQ(gg_decimation_step(0), 1u);

    // Negative and NaN entries become 0, so neither can reach the grid as a radius.
    EXPECT_EQ(gg_max_from_input(2.5), 2.5);
    EXPECT_EQ(gg_max_from_input(-1.0), 0.0);
    EXPECT_EQ(gg_max_from_input(kNaN), 0.0);
}

TEST(InstrumentRules, GgTimeWindowAndTrail) {
    // Fewer than two samples span no time, so both the empty and the one-sample recording get the
    // stand-by window 0 to 1, not a zero-width one at 5.0.
    Dataset empty = make_dataset({}, {});
    PlotWindow w = gg_window(empty);
    EXPECT_EQ(gg_time_window(w, empty), (Range{0.0, 1.0}));
    Dataset one = make_dataset({5.0}, {});
    EXPECT_EQ(gg_time_window(w, one), (Range{0.0, 1.0}));

    Dataset ds = make_dataset(ramp_time(11), {});
    // The recording covers 0 to 10 s. The G-G view cuts the zoom to it, giving 0 to 4, and with
    // following switched off it takes the whole recording. The bars do the same when there is no
    // zoom to follow.
    w.linked_view_range = Range{-3.0, 4.0};
    EXPECT_EQ(gg_time_window(w, ds), (Range{0.0, 4.0}));
    EXPECT_EQ(bars_period(w, ds), (Range{-3.0, 4.0}));  // the bars take the zoom whole
    w.gg_follow = w.bars_follow = false;
    EXPECT_EQ(gg_time_window(w, ds), (Range{0.0, 10.0}));
    EXPECT_EQ(bars_period(w, ds), (Range{0.0, 10.0}));
    w.bars_follow = true;
    w.linked_view_range.reset();
    EXPECT_EQ(bars_period(w, ds), (Range{0.0, 10.0}));

    const std::vector<double> t{0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
    // The pair is half-open: at 2.0 s, {1, 5} takes the samples from 0.5 s up to and including the
    // one at the cursor. The second argument caps the end, so 3 cuts it to {1, 3}. A cursor before
    // the first sample, or a NaN one, gives an empty pair.
    EXPECT_EQ(gg_trail_range(t, 7, 2.0), (std::pair<std::size_t, std::size_t>{1, 5}));
    EXPECT_EQ(gg_trail_range(t, 3, 2.0), (std::pair<std::size_t, std::size_t>{1, 3}));
    EXPECT_EQ(gg_trail_range(t, 7, -1.0), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(gg_trail_range(t, 7, kNaN), (std::pair<std::size_t, std::size_t>{0, 0})) << "not the whole recording";
}

TEST(InstrumentRules, GgCloudSkipsGapsAndRebuildsOnDataChange) {
    Dataset ds = make_dataset(ramp_time(5), {make_channel("acc_y", {0.1, kNaN, 0.3, 0.4, 0.5}),
                                             make_channel("acc_x", {1.0, 1.0, 1.0, 1.0, 1.0})});
    PlotWindow w = gg_window(ds);
    const Range win = gg_time_window(w, ds);
    // The reference is read only before the next gg_cloud call, which rebuilds the points.
    const auto& pts = gg_cloud(w, ds, win);
    ASSERT_EQ(pts.size(), 4u);  // the lateral NaN dropped
    EXPECT_FLOAT_EQ(pts[1].first, 0.3f);

    // A refresh that keeps the count and both maxima still rebuilds.
    ds.channels[0].values = {0.1, 0.2, 0.3, 0.4, 0.5};
    for (PlotCurve& c : w.curves) c.refresh(ds);
    EXPECT_EQ(gg_cloud(w, ds, win).size(), 5u);

    // Past the longitudinal series' end, the resampled values are NaN.
    ds.channels[1].time = std::vector<double>{0.0, 1.0, 2.0};
    ds.channels[1].values = {1.0, 1.0, 1.0};
    for (PlotCurve& c : w.curves) c.refresh(ds);
    EXPECT_EQ(gg_cloud(w, ds, win).size(), 3u);

    // Swapping must also drop the cached points, since they were paired in the old axis order.
    gg_swap_axes(w);
    EXPECT_FALSE(w.gg_points.points);
    EXPECT_EQ(w.curves[0].channel_index, 1u);
}

TEST(InstrumentRules, RangesAndBars) {
    // A range that is empty or reversed is opened around its lower argument: 20 gives 19 to 21,
    // while 0 and 5 get half a unit on each side. A bound that is not finite gives 0 to 1, so
    // later divisions by the width stay defined.
    const struct {
        double lo, hi;
        Range want;
    } cases[] = {
        {2.0, 8.0, {2.0, 8.0}},   {20.0, 20.0, {19.0, 21.0}},  {0.0, 0.0, {-0.5, 0.5}},
        {5.0, 1.0, {4.5, 5.5}},   {kNaN, 1.0, {0.0, 1.0}},     {0.0, INFINITY, {0.0, 1.0}},
    };
    for (const auto& c : cases) {
        const Range r = instrument_range(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(r.first, c.want.first) << c.lo << " " << c.hi;
        EXPECT_DOUBLE_EQ(r.second, c.want.second) << c.lo << " " << c.hi;
    }
    PlotCurve c;
    c.y_mode = curve_y::Fixed{0.0, 0.0};
    EXPECT_EQ(curve_instrument_range(c), (Range{-0.5, 0.5}));
    c.y_mode = curve_y::AutoFull{};
    c.full_min = 0.0, c.full_max = 1.0;  // a constant channel is kept as 0…1
    EXPECT_EQ(curve_instrument_range(c), (Range{0.0, 1.0}));

    EXPECT_EQ(range_fraction(-3.0, {0.0, 2.0}), 0.0);
    EXPECT_EQ(range_fraction(9.0, {0.0, 2.0}), 1.0);
    EXPECT_EQ(range_fraction(0.5, {0.0, 2.0}), 0.25);
    // Bars grow from zero when the range holds it, otherwise from the lower end, even for −3 to −1
    // where the upper end is nearer zero.
    EXPECT_EQ(bar_base({-1.0, 2.0}), 0.0);
    EXPECT_EQ(bar_base({1.0, 2.0}), 1.0);
    EXPECT_EQ(bar_base({-3.0, -1.0}), -3.0);
    EXPECT_EQ(bar_base({0.0, 2.0}), 0.0);

    const std::vector<double> t{0.0, 1.0, 2.0, 3.0}, v{5.0, kNaN, -2.0, 9.0};
    // Both ends of the period count: 0.5 to 2.0 holds the NaN at 1 s and the −2 at 2 s, so minimum
    // and maximum coincide. A period holding only the NaN gives no range at all.
    EXPECT_EQ(finite_min_max_in(t, v, {0.5, 2.0}), (Range{-2.0, -2.0}));
    EXPECT_EQ(finite_min_max_in(t, v, {0.0, 3.0}), (Range{-2.0, 9.0}));
    EXPECT_FALSE(finite_min_max_in(t, v, {0.5, 1.5}));
    EXPECT_FALSE(finite_min_max_in({}, {}, {0.0, 1.0}));

    EXPECT_TRUE(std::isnan(nearest_sample_value({}, v, 1.0)));
    // The nearest time is index 3 but only one value exists, so the answer is NaN, not a read past
    // the end.
    EXPECT_TRUE(std::isnan(nearest_sample_value(t, std::vector<double>{1.0}, 3.0)));
    EXPECT_EQ(nearest_sample_value(t, v, -5.0), 5.0);
    EXPECT_EQ(nearest_sample_value(t, v, 2.5), -2.0);  // tie to the earlier
}

TEST(InstrumentRules, GaugeGridRadiusArcAndLabels) {
    // Columns are the square root of the count rounded up, and rows are as many as then needed: 5
    // gauges take 3 columns and 2 rows.
    const struct {
        std::size_t n, cols, rows;
    } grids[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {5, 3, 2}, {9, 3, 3}};
    for (const auto& g : grids) {
        const GaugeGrid got = gauge_grid(g.n);
        EXPECT_EQ(got.columns, g.cols) << g.n;
        EXPECT_EQ(got.rows, g.rows) << g.n;
    }
    EXPECT_EQ(gauge_radius(75.0f, 300.0f), 18.0f);
    EXPECT_EQ(gauge_radius(200.0f, 300.0f), 80.0f);

    // The fractions −1 and 2 are clamped to 0 and 1, and two segments make three points. Screen y
    // grows downwards, so 210° at radius 10 lands at x = 100 − 8.660 and y = 100 + 5.
    const auto arc = collect_gauge_arc_points({100.0f, 100.0f}, 10.0f, -1.0, 2.0, 2);
    ASSERT_EQ(arc.size(), 3u);
    // Below the range: 210°, lower left; above: −30°, lower right.
    EXPECT_NEAR(arc[0].x, 100.0f - 8.660f, 1e-3f);
    EXPECT_NEAR(arc[0].y, 105.0f, 1e-3f);
    EXPECT_NEAR(arc[2].x, 108.660f, 1e-3f);
    EXPECT_NEAR(arc[2].y, 105.0f, 1e-3f);
    EXPECT_EQ(collect_gauge_arc_points({0, 0}, 1.0f, 0.0, 1.0).size(), 41u);

    EXPECT_EQ(label_decimals(4.0 / 4), 0);
    EXPECT_EQ(label_decimals(0.4 / 4), 1);
    EXPECT_EQ(label_decimals(1e-9), 6);
    EXPECT_EQ(label_decimals(0.0), 0);
}

TEST(InstrumentRules, GaugeEntriesPerSelection) {
    Dataset loaded = make_dataset(ramp_time(4), {make_channel("rpm", {1.0, 2.0, 3.0, 4.0})});
    // Here "rpm" is channel 1, while the curve points at channel 0 of the loaded recording. The
    // match must go by name; by index this lap would read the zeros of "speed".
    Dataset other = make_dataset(ramp_time(4), {make_channel("speed", {0, 0, 0, 0}), make_channel("rpm", {10.0, 20.0, 30.0, 40.0})});
    Dataset lacking = make_dataset(ramp_time(4), {make_channel("speed", {0, 0, 0, 0})});
    PlotCurve c = PlotCurve::for_channel(0, {255, 255, 255, 255});
    c.refresh(loaded);
    Selection a{&loaded, 0.0, 3.0, 0.0, "A", {1, 2, 3, 255}, true, std::nullopt};
    Selection b{&lacking, 0.0, 3.0, 0.0, "B", {4, 5, 6, 255}, false, std::nullopt};
    Selection d{&other, 0.0, 3.0, 0.0, "C", {7, 8, 9, 255}, false, std::nullopt};
    const std::vector<Selection> sels{a, b, d};
    // Times run parallel to the selections, not to the resulting entries. Lap B has no "rpm" and
    // is left out, yet C still reads its own 2.0 s and gets 30; a shifted index would give 20.
    const std::vector<double> times{1.0, 1.0, 2.0};
    const auto e = gauge_entries(c, loaded, sels, times);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].value, 2.0);
    EXPECT_TRUE(e[0].reference);
    EXPECT_EQ(e[1].value, 30.0);
    EXPECT_EQ(e[1].color, (Rgba{7, 8, 9, 255}));
}

TEST(InstrumentRules, ValueDisplaySizes) {
    const ValueSizes one = value_display_sizes(200.0f, 1);
    EXPECT_EQ(one.row, 200.0f);
    EXPECT_EQ(one.big, 64.0f);
    EXPECT_EQ(one.name, 16.0f);
    EXPECT_EQ(one.small, 15.0f);
    // The row is the height shared out, 160 / 8 = 20. The text sizes do not follow it in
    // proportion: a tenth of the row height still leaves a quarter of the big size.
    const ValueSizes eight = value_display_sizes(160.0f, 8);
    EXPECT_EQ(eight.row, 20.0f);
    EXPECT_EQ(eight.big, 16.0f);
    EXPECT_EQ(eight.name, 11.0f);
    EXPECT_EQ(eight.small, 10.0f);
}

TEST(InstrumentRules, TextTooWideShrinksInProportion) {
    const struct {
        float px, width, available, fitted;
    } cases[] = {
        {64, 300, 323, 64},   // fits: the size asked for stays
        {64, 323, 323, 64},   // exactly as wide as the room
        {64, 460, 323, 44.93913f},
        {15, 600, 150, 3.75f},
        {64, 460, 0, 0},      // no room at all: nothing to draw
        {64, 460, -5, 0},
    };
    // Text that is too wide is scaled by available / width, 64 × 323 / 460 = 44.939, with no lower
    // limit on the size. Text that fits is not enlarged.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(fit_text_px(c.px, c.width, c.available), c.fitted) << c.width;
}

// A lap [10, 20] s slid 2 s, in a recording at 10 m/s from 0 s. The shared
// cursor reads it at its own time or its own distance, and never outside it:
// NaN before its start, past its end, or without a table to read through.
TEST(InstrumentRules, SelectionTimeAtCursor) {
    std::vector<double> dist(31);
    for (std::size_t i = 0; i < dist.size(); ++i) dist[i] = 10.0 * static_cast<double>(i);
    const Dataset ds = make_dataset(ramp_time(31), {make_channel("distance", dist)});
    // The same numbers under another name, so a lap of this recording has no distance to look up.
    const Dataset bare = make_dataset(ramp_time(31), {make_channel("speed", dist)});
    // Position along another lap's path: this lap is 40 m behind it all along.
    const auto position = std::make_shared<const XMapping>(XMapping{{0, 10}, {40, 140}});
    // An empty table is not the same as none. With a null series the lap's own distance is used,
    // and 90 m would give 19 s; with this one the lap stands nowhere.
    const auto nowhere = std::make_shared<const XMapping>();
    struct Case {
        const char* name;
        const Dataset* ds;
        std::optional<double> distance;
        std::shared_ptr<const XMapping> series;
        double cursor;
        double expected;  // NaN: the lap does not stand there
    };
    const Case cases[] = {
        {"time axis", &ds, std::nullopt, nullptr, 3.0, 11.0},
        {"time axis, on its last instant", &ds, std::nullopt, nullptr, 12.0, 20.0},
        {"time axis, past its end", &ds, std::nullopt, nullptr, 12.5, kNaN},
        {"time axis, before its start", &ds, std::nullopt, nullptr, 1.5, kNaN},
        {"distance", &ds, 25.0, nullptr, 3.0, 12.5},
        {"distance, its whole length", &ds, 100.0, nullptr, 3.0, 20.0},
        {"distance past its length", &ds, 130.0, nullptr, 3.0, kNaN},
        {"distance without a distance channel", &bare, 25.0, nullptr, 3.0, kNaN},
        {"position through the trace's table", &ds, 90.0, position, 3.0, 15.0},
        {"position it never reaches", &ds, 20.0, position, 3.0, kNaN},
        {"position without a table of its own", &ds, 90.0, nowhere, 3.0, kNaN},
    };
    // On the time axis the slide is taken off: cursor 3 gives 10 + (3 − 2) = 11 s. With a distance
    // set the cursor's 3.0 has no effect: 25 m at 10 m/s is 2.5 s into the lap, so 12.5 s. Through
    // the table, position 90 lies halfway from 40 to 140, so 5 s in.
    for (const Case& c : cases) {
        Selection s{c.ds, 10.0, 20.0, 2.0, "L", {}, false, c.distance};
        s.cursor_series = c.series;
        const double t = s.time_at_cursor(c.cursor);
        // NaN needs its own branch because it compares unequal to everything, itself included, so
        // EXPECT_NEAR would fail on a correct NaN.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(t)) << c.name << ": " << t;
        else EXPECT_NEAR(t, c.expected, 1e-9) << c.name;
    }
}

} // namespace
} // namespace vorn
