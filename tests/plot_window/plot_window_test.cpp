// The window record, its creation and the drop of a channel on it.
#include "plot_window/plot_window.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/palette.h"
#include "plot_fixture.h"
#include "plot_window/curves.h"
#include "plot_window/new_windows.h"

namespace vorn {
namespace {

using test::make_channel;
using test::make_dataset;

// Pins what a window starts with when it is given just a number, a title, no curves and a layout.
// The one number serves as both the id and the displayed number.
TEST(PlotWindowMake, EveryDefaultOfANewWindow) {
    const PlotWindow w = PlotWindow::make(7, "T", {}, y_layout::Overlay{});
    EXPECT_EQ(w.id, 7u);
    EXPECT_EQ(w.number, 7u);
    EXPECT_EQ(w.title, "T");
    EXPECT_EQ(w.kind, WindowKind::Time);
    EXPECT_TRUE(std::holds_alternative<y_layout::Overlay>(w.y_layout));
    EXPECT_EQ(w.step_ms, 10.0);
    EXPECT_TRUE(w.linked);
    EXPECT_TRUE(w.lap_bands);
    EXPECT_TRUE(w.delta_rezero);
    EXPECT_FALSE(w.snap_auto);
    EXPECT_FALSE(w.show_minmax);
    EXPECT_FALSE(w.x_dist);
    EXPECT_EQ(w.cursor_mode, CursorMode::Vertical);
    EXPECT_EQ(w.value_mode, ValueMode::Right);
    EXPECT_EQ(w.x_axis, XAxis::Time);
    // Even without curves the window has one area, with a height of 1.
    EXPECT_EQ(w.area_heights, std::vector<float>{1.0f});
    EXPECT_EQ(w.hist_bins, 40u);
    EXPECT_TRUE(w.hist_percent);
    EXPECT_FALSE(w.hist_overlay);
    EXPECT_TRUE(w.hist_follow);
    EXPECT_EQ(w.table_hz, 1.0);
    EXPECT_EQ(w.shown_x_range, (Range{0.0, 1.0}));
    EXPECT_EQ(w.plot_width_px, 1200u);
    EXPECT_TRUE(w.open);
    EXPECT_EQ(w.corner_cfg, kNewWindowCorners);
    EXPECT_EQ(w.seg_step_m, 200.0);
    EXPECT_EQ(w.keep_pct, 107.0);
    EXPECT_EQ(w.psd_nfft, 1024u);
    EXPECT_EQ(w.rain_nfft, 256u);
    EXPECT_EQ(w.readout_stat, ReadoutStat::Current);
    EXPECT_TRUE(w.table_follow_cursor);
    // One expression covers four fields, so a failure says that one of them is set but not which.
    EXPECT_FALSE(w.selected_curve || w.datum || w.requested_x_range || w.zoom_request);
    EXPECT_TRUE(w.zoom_history.empty() && w.redo_history.empty());
}

TEST(PlotWindowMake, SavedDefaultsMatchTheSavedRecord) {
    // The saved record and a new window must agree, or a restore changes settings.
    const PlotWindow w = PlotWindow::make(1, "T", {}, y_layout::Overlay{});
    // The expected values come from a default-built record and not from literals, so a default
    // changed on one side alone fails here.
    const WindowConfig cfg;
    EXPECT_EQ(w.xy_point_radius, cfg.xy_point_radius);
    EXPECT_EQ(w.xy_point_filled, cfg.xy_point_filled);
    EXPECT_EQ(w.fx3d_yaw, cfg.fx3d_yaw);
    EXPECT_EQ(w.xyz_pitch, cfg.xyz_pitch);
    EXPECT_EQ(w.rain_db, cfg.rain_db);
    EXPECT_EQ(w.gg_max, cfg.gg_max);
    EXPECT_EQ(w.trend_stat, cfg.trend_stat);
}

// Indices 0 to 3 stand for a, b, c and d; the drop tests refer to channels by these indices.
Dataset four_channels() {
    return make_dataset(test::ramp_time(3), {make_channel("a", {1, 2, 3}), make_channel("b", {4, 5, 6}),
                                             make_channel("c", {0, 0, 0}), make_channel("d", {7, 8, 9})});
}

std::vector<std::size_t> channels_of(const std::vector<PlotCurve>& cs) {
    std::vector<std::size_t> out;
    for (const auto& c : cs) out.push_back(c.channel_index);
    return out;
}

// Each case starts from a new window and drops its channels in order, then compares the X and Y
// lists separately. Order matters, since what a drop does depends on the curves already there.
TEST(DropChannel, RulesPerKind) {
    const Dataset ds = four_channels();
    struct Case {
        WindowKind kind;
        std::vector<std::size_t> drops;
        std::vector<std::size_t> want_x, want_y;
    };
    // In the four-drop Xyz case, 0 fills X, 1 and 2 fill the two Y places, and 3 then takes the
    // place of 2, which leaves {1, 3}. The G-G case keeps 0 the same way while 2 takes the place
    // of 1.
    const Case cases[] = {
        {WindowKind::Time, {0, 1, 0}, {}, {0, 1}},        // a duplicate is ignored
        {WindowKind::Xy, {0, 1, 2}, {0}, {1, 2}},         // first becomes X
        {WindowKind::Xy, {0, 0}, {0}, {0}},               // X channel again: a Y curve
        {WindowKind::Xyz, {0, 1, 2, 3}, {0}, {1, 3}},     // third Y replaces the second
        {WindowKind::Gg, {0, 1, 2}, {}, {0, 2}},          // G-G replaces the longitudinal
        {WindowKind::Gg, {0}, {}, {0}},
        {WindowKind::Gauge, {3, 2, 1}, {}, {3, 2, 1}},
    };
    for (const auto& c : cases) {
        PlotWindow w = PlotWindow::make(1, "w", {}, y_layout::Overlay{});
        // The kind is set after creation, as make takes none and starts as a time window. It has
        // to be in place before the first drop, which follows the rules of the kind it finds.
        w.kind = c.kind;
        for (auto ch : c.drops) drop_channel(w, ds, ch);
        EXPECT_EQ(channels_of(w.xy_x_curves), c.want_x) << int(c.kind);
        EXPECT_EQ(channels_of(w.curves), c.want_y) << int(c.kind);
    }
}

TEST(DropChannel, ColourCyclesThroughEightPaletteEntriesCountingXCurves) {
    std::vector<Channel> chans;
    for (int i = 0; i < 10; ++i) chans.push_back(make_channel(fmt::format("c{}", i), {1, 2}));
    const Dataset ds = make_dataset(test::ramp_time(2), std::move(chans));
    PlotWindow w = PlotWindow::make(1, "w", {}, y_layout::Overlay{});
    // Nine drops are one more than the eight colours, so the curve at index 8 comes back to the
    // colour of index 0.
    for (std::size_t i = 0; i < 9; ++i) drop_channel(w, ds, i);
    const auto& p = ui::palette();
    // The palette and the curves use two different colour types; this copies the four components
    // so that they can be compared.
    auto rgba = [](ui::Rgba c) { return Rgba{c.r, c.g, c.b, c.a}; };
    EXPECT_EQ(w.curves[0].color, rgba(p.series[0]));
    EXPECT_EQ(w.curves[3].color, rgba(p.series[3]));
    EXPECT_EQ(w.curves[8].color, w.curves[0].color);

    PlotWindow xy = PlotWindow::make(2, "xy", {}, y_layout::Overlay{});
    xy.kind = WindowKind::Xy;
    drop_channel(xy, ds, 0);
    drop_channel(xy, ds, 1);
    // Channel 0 became the X curve and used up the first colour, so the first Y curve gets the
    // second.
    EXPECT_EQ(xy.curves[0].color, rgba(p.series[1]));
}

// Index 99 is past the four channels. The drop still adds a curve, with no values to show and a
// full range of 0 to 1, so code that draws curves must cope with one that has no data.
TEST(DropChannel, UnknownChannelStillYieldsAnEmptyCurve) {
    const Dataset ds = four_channels();
    PlotWindow w = PlotWindow::make(1, "w", {}, y_layout::Overlay{});
    drop_channel(w, ds, 99);
    ASSERT_EQ(w.curves.size(), 1u);
    EXPECT_FALSE(w.curves[0].display_values);
    EXPECT_EQ(w.curves[0].full_min, 0.0);
    EXPECT_EQ(w.curves[0].full_max, 1.0);
}

TEST(NewWindows, NumberedTitlesKindsAndCounter) {
    set_language(0);
    const Dataset ds = make_dataset(test::ramp_time(3), {make_channel("Source:acc_y", {0, 1, 2}),
                                                         make_channel("acc_x", {0, 0, 0}),
                                                         make_channel("empty", {test::kNaN, test::kNaN, test::kNaN})});
    std::vector<PlotWindow> ws;
    std::uint64_t counter = 4;

    // Without a dataset the call returns null, adds nothing and leaves the counter alone, so no
    // number is lost.
    EXPECT_EQ(add_time_window(ws, counter, nullptr), nullptr);
    EXPECT_TRUE(ws.empty());
    EXPECT_EQ(counter, 4u);

    // Each window takes the counter's current value as its number and then moves it on: starting
    // from 4, the six windows are 4 to 9 and the counter ends at 10. The kinds share this one
    // sequence.
    add_time_window(ws, counter, &ds);
    add_xy_window(ws, counter, &ds);
    add_plot_window(ws, counter, &ds, WindowKind::Gauge, "Jauges");
    add_gg_window(ws, counter, &ds);
    add_channel_time_window(ws, counter, &ds, 2);
    add_xyz_window(ws, counter, &ds);
    ASSERT_EQ(ws.size(), 6u);
    EXPECT_EQ(counter, 10u);

    EXPECT_EQ(ws[0].title, "Graphe temporel \u2014 #4");
    EXPECT_EQ(ws[0].id, 4u);
    EXPECT_EQ(ws[1].title, "X/Y \u2014 #5");
    EXPECT_EQ(ws[1].kind, WindowKind::Xy);
    EXPECT_EQ(ws[2].title, "Jauges \u2014 #6");
    EXPECT_EQ(ws[2].kind, WindowKind::Gauge);
    EXPECT_EQ(ws[3].kind, WindowKind::Gg);
    EXPECT_EQ(channels_of(ws[3].curves), (std::vector<std::size_t>{0, 1}));  // prefixed acc_y found
    EXPECT_EQ(ws[4].title, "empty \u2014 #8");
    // The pointer is null when the layout is another alternative, hence the assertion before its
    // limits are read.
    const auto* fixed = std::get_if<y_layout::SharedFixed>(&ws[4].y_layout);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->min, 0.0);  // all samples missing: 0 to 1
    EXPECT_EQ(fixed->max, 1.0);
    EXPECT_EQ(ws[5].title, "XYZ 3D \u2014 #9");

    // The title is written in the language in force at creation and then kept: French is back
    // before the check, yet the title is still the English one.
    set_language(1);
    add_histogram_window(ws, counter, &ds);
    set_language(0);
    EXPECT_EQ(ws.back().title, "Histogram \u2014 #10");
}

// With acc_x alone the window is still created and returned, but the single acceleration is not
// added as a curve by itself.
TEST(NewWindows, GgWithoutBothAccelerationsOpensEmpty) {
    const Dataset ds = make_dataset(test::ramp_time(2), {make_channel("acc_x", {0, 1})});
    std::vector<PlotWindow> ws;
    std::uint64_t counter = 1;
    ASSERT_NE(add_gg_window(ws, counter, &ds), nullptr);
    EXPECT_TRUE(ws[0].curves.empty());
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

// The samples a lap owns on a 1 Hz time base 0..5 s: a lap ends on the
// sample the next lap starts with, which it leaves to that lap unless it is
// the last of the channel.
TEST(SelectionSampleRange, ALapOwnsItsSamplesButTheNextLapsFirst) {
    // At one sample a second from 0, a time equals its index, so the expected bounds can be read
    // straight from the lap's times.
    const std::vector<double> t{0, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        double start, end;
        std::size_t values;  // how many of the times have values
        std::size_t first, stop;
    };
    // A lap from 1 to 3 owns samples 1 and 2 and stops at 3, while one from 3 to 5 keeps sample 5
    // because no later one exists. "Last" counts values and not times: with five values, a lap
    // from 1 to 4 keeps sample 4 and stops at 5.
    const Case cases[] = {
        {"cut on samples", 1, 3, 6, 1, 3},
        {"cut between samples", 0.5, 3.5, 6, 1, 4},
        {"ends on the last sample", 3, 5, 6, 3, 6},
        {"ends on the last sample with values", 1, 4, 5, 1, 5},
        {"a lap of one sample", 2, 2, 6, 2, 2},
        {"the only sample of a short channel", 0, 0, 1, 0, 1},
        {"before every sample", -3, -1, 6, 0, 0},
        {"past every sample", 7, 9, 6, 6, 6},
    };
    for (const Case& c : cases) {
        const SampleRange r = selection_sample_range(t, c.values, c.start, c.end);
        EXPECT_EQ(r.first, c.first) << c.what;
        // For an empty range the start stands in for the end, so the test does not fix what end
        // such a range reports.
        EXPECT_EQ(r.empty() ? r.first : r.end, c.stop) << c.what;
        EXPECT_EQ(r.empty(), c.first == c.stop) << c.what;
    }
    const std::vector<double> v{0, 10, 20, 30, 40, 50};
    const SampleSpans own = span_samples(t, v, Range{1, 3});
    EXPECT_EQ(std::vector<double>(own.values.begin(), own.values.end()), (std::vector<double>{10, 20}));
    // Six times but four values: with no range given, the whole recording is taken and the times
    // are shortened to match, so both spans can be walked with one index.
    EXPECT_EQ(span_samples(t, std::span<const double>(v).first(4), std::nullopt).times.size(), 4u) << "cut to the values";
    EXPECT_TRUE(span_samples(t, v, Range{2, 2}).times.empty());
}

} // namespace
} // namespace vorn
