// The four instruments drawn headless through the pane body: the texts they
// paint for a small recording, the empty hints, and the "—" of a missing
// value; and in compare mode every view that shows the loaded recording alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "plot_window/curves.h"
#include "plot/plot.h"
#include "plot_window/dispatch.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/view_text.h"
#include "plot_window/xy.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

struct InstrumentScene {
    test::FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    double cursor = 2.0;
    std::vector<Selection> sels;  // compare mode when not empty

    explicit InstrumentScene(WindowKind kind)
        : ds(test::make_dataset(test::ramp_time(5), {test::make_channel("lat", {0.1, 0.2, 0.3, 0.4, 0.5}),
                                                      test::make_channel("lon", {-1.0, -0.5, test::kNaN, 0.5, 1.0})})),
          w(PlotWindow::make(1, "i", {}, y_layout::Overlay{})) {
        set_language(1);
        w.kind = kind;
    }
    ~InstrumentScene() { set_language(1); }
    const ImDrawData* draw(ImVec2 size = ImVec2(600, 400)) {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            plot_window_ui(w, ds, cursor, sels);
            ImGui::End();
        });
    }
    std::vector<std::string> texts() {
        start_view_text_capture();
        draw();
        return take_view_text();
    }
};

bool instruments_has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(InstrumentViews, EmptyInstrumentsShowTheirHintAlone) {
    const struct {
        WindowKind kind;
        std::size_t curves;
        const char* hint;
    } cases[] = {
        {WindowKind::Gg, 1, "Drop 2 channels: lateral (X) then longitudinal (Y) \u2014 e.g. acc_y, acc_x."},
        {WindowKind::Bars, 0, "Drop channels here: one bar per channel (value at cursor)."},
        {WindowKind::Gauge, 0, "Drop channels here: one gauge per channel (value at cursor)."},
        {WindowKind::Value, 0, "Drop channels here: value at cursor in big digits."},
    };
    for (const auto& c : cases) {
        InstrumentScene s(c.kind);
        for (std::size_t i = 0; i < c.curves; ++i) drop_channel(s.w, s.ds, i);
        EXPECT_EQ(s.texts(), std::vector<std::string>{c.hint});
    }
}

TEST(InstrumentViews, ValuesAtTheCursorAndTheirGaps) {
    {
        InstrumentScene s(WindowKind::Gg);
        drop_channel(s.w, s.ds, 0);
        drop_channel(s.w, s.ds, 1);
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "lat = 0.300"));
        EXPECT_TRUE(instruments_has(t, "lon = NaN"));  // the dot hides, the readout stays
    }
    {
        InstrumentScene s(WindowKind::Value);
        drop_channel(s.w, s.ds, 0);
        drop_channel(s.w, s.ds, 1);
        s.w.datum = 0.0;
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "0.300"));
        EXPECT_TRUE(instruments_has(t, "\u0394+0.200"));
        EXPECT_TRUE(instruments_has(t, "\u2014"));
    }
    {
        InstrumentScene s(WindowKind::Bars);
        drop_channel(s.w, s.ds, 0);
        s.w.curves.push_back(PlotCurve::for_channel(7, {1, 2, 3, 255}));  // a channel the recording lacks
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "0.300"));
        EXPECT_TRUE(instruments_has(t, "\u2014"));
        EXPECT_TRUE(instruments_has(t, ""));  // its empty name
    }
    {
        InstrumentScene s(WindowKind::Gauge);
        drop_channel(s.w, s.ds, 0);
        s.w.curves[0].y_mode = curve_y::Fixed{0.0, 4.0};
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "0.300"));
        EXPECT_TRUE(instruments_has(t, "0"));  // a range of 4: labels without decimals
        EXPECT_TRUE(instruments_has(t, "4"));
    }
}

// Two laps of one recording at 10 m/s whose "speed" reads the time: lap A
// from 0 s, lap B from 10 s. With a shared distance of 50 m every instrument
// reads A at 5 s and B at 15 s, whatever the common cursor (2 s) says.
TEST(InstrumentViews, CompareModeReadsEveryViewAtTheSharedDistance) {
    const auto scene = [](WindowKind kind, bool with_distance, std::optional<double> distance) {
        auto s = std::make_unique<InstrumentScene>(kind);
        std::vector<double> dist(31), speed(31);
        for (std::size_t i = 0; i < 31; ++i) {
            speed[i] = static_cast<double>(i);
            dist[i] = 10.0 * static_cast<double>(i);
        }
        std::vector<Channel> chans{test::make_channel("speed", speed)};
        if (with_distance) chans.push_back(test::make_channel("distance", dist));
        s->ds = test::make_dataset(test::ramp_time(31), std::move(chans));
        drop_channel(s->w, s->ds, 0);
        s->sels = {Selection{&s->ds, 0, 10, 0, "A", {200, 0, 0, 255}, true, distance},
                   Selection{&s->ds, 10, 20, 0, "B", {0, 0, 200, 255}, false, distance}};
        return s;
    };
    struct Case {
        WindowKind kind;
        bool with_distance;
        std::optional<double> distance;
        std::vector<std::string> shown, absent;
    };
    const Case cases[] = {
        {WindowKind::Gauge, true, 50.0, {"5.000", "15.000"}, {"2.000", "12.000"}},
        {WindowKind::Gauge, true, std::nullopt, {"2.000", "12.000"}, {"5.000"}},
        {WindowKind::Value, true, 50.0, {"5.000", "A : 5.000   B : 15.000"}, {"2.000"}},
        {WindowKind::Bars, true, 50.0, {"5.000"}, {"2.000"}},
        {WindowKind::Bars, true, std::nullopt, {"2.000"}, {"5.000"}},
        // A recording without distance reaches no shared distance: "—".
        {WindowKind::Gauge, false, 50.0, {"\u2014"}, {"2.000", "12.000"}},
        {WindowKind::Value, false, 50.0, {"\u2014"}, {"2.000"}},
        {WindowKind::Bars, false, 50.0, {"\u2014"}, {"2.000"}},
    };
    for (const Case& c : cases) {
        const auto s = scene(c.kind, c.with_distance, c.distance);
        const auto t = s->texts();
        for (const std::string& want : c.shown) EXPECT_TRUE(instruments_has(t, want)) << want;
        for (const std::string& not_wanted : c.absent) EXPECT_FALSE(instruments_has(t, not_wanted)) << not_wanted;
    }
}

// A tile about 345 points wide has no room for "193.756 km/h" or
// "3624.000 rpm" in 64-point digits: anchored at the right end, their first
// digits went past the left edge ("93.756 km/h" beside a gauge saying 3624).
// They shrink until the whole value fits; a value that fits keeps its size.
TEST(InstrumentViews, BigValuesShrinkToFitTheirRowAndAreNeverCut) {
    InstrumentScene s(WindowKind::Value);
    s.ds = test::make_dataset(test::ramp_time(5), {test::make_channel("speed", std::vector<double>(5, 193.756)),
                                                   test::make_channel("rpm", std::vector<double>(5, 3624.0)),
                                                   test::make_channel("gear", std::vector<double>(5, 3.0))});
    s.ds.channels[0].cal = ChannelCal{1.0, 0.0, "km/h"};
    s.ds.channels[1].cal = ChannelCal{1.0, 0.0, "rpm"};
    for (std::size_t i = 0; i < 3; ++i) drop_channel(s.w, s.ds, i);
    s.w.datum = 0.0;  // a small line under each value: "Δ+0.000"
    const struct {
        const char* text;
        bool fits_345;  // at its full size in the 345-point tile
    } values[] = {{"193.756 km/h", false}, {"3624.000 rpm", false}, {"3.000", true}, {"\u0394+0.000", true}};
    std::vector<float> full_widths;
    s.draw(ImVec2(1000, 420));
    const ImDrawData* wide = s.draw(ImVec2(1000, 420));
    for (const auto& v : values) {
        const auto b = test::find_text(wide, v.text);
        ASSERT_TRUE(b) << v.text;
        full_widths.push_back(b->max.x - b->min.x);
    }
    for (float width : {345.0f, 200.0f, 120.0f}) {
        SCOPED_TRACE(width);
        s.draw(ImVec2(width, 420));
        const ImDrawData* d = s.draw(ImVec2(width, 420));  // the smaller sizes baked
        for (std::size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(values[i].text);
            const auto box = test::find_text(d, values[i].text);
            ASSERT_TRUE(box) << "not drawn whole";
            EXPECT_GE(box->min.x, 0.0f);
            EXPECT_LE(box->max.x, width);
            if (width != 345.0f) continue;
            const float drawn = box->max.x - box->min.x;
            if (values[i].fits_345) {
                EXPECT_FLOAT_EQ(drawn, full_widths[i]);
            } else {
                EXPECT_LT(drawn, full_widths[i]);
            }
        }
    }
}

// The distance is read at the frame's own cursor through the table the trace
// drew with, from a trace drawn in this frame or the one before only.
TEST(InstrumentRules, SharedDistanceCursorIsTheFirstOpenWindows) {
    std::vector<PlotWindow> ws;
    for (std::uint64_t i = 0; i < 3; ++i) ws.push_back(PlotWindow::make(i, "w", {}, y_layout::SharedAuto{}));
    EXPECT_FALSE(shared_distance_cursor(ws, 5.0, 8)) << "no window on a distance axis";
    ws[1].distance_cursor = DistanceCursor{{{0, 10}, {0, 120}}, 7, {}};
    ws[2].distance_cursor = DistanceCursor{{{0, 10}, {0, 300}}, 7, {}};
    EXPECT_EQ(shared_distance_cursor(ws, 10.0, 8), 120.0);
    EXPECT_EQ(shared_distance_cursor(ws, 5.0, 8), 60.0) << "at this frame's cursor, not the one drawn";
    EXPECT_EQ(shared_distance_cursor(ws, 5.0, 7), 60.0) << "read after the trace drew, in its frame";
    EXPECT_FALSE(shared_distance_cursor(ws, 5.0, 9)) << "a trace not drawn in the last frame gives nothing";
    ws[2].distance_cursor->frame = 9;
    EXPECT_EQ(shared_distance_cursor(ws, 5.0, 9), 150.0) << "the first one drawn";
    ws[1].distance_cursor->frame = 9;
    ws[1].open = false;
    EXPECT_EQ(shared_distance_cursor(ws, 10.0, 9), 300.0) << "a closed window gives nothing";
}

// Outside compare mode a dial's one needle is drawn in the cursor's colour,
// not the curve's.
TEST(InstrumentViews, LoneGaugeNeedleTakesTheCursorColour) {
    InstrumentScene s(WindowKind::Gauge);
    drop_channel(s.w, s.ds, 0);
    const Rgba odd{1, 2, 3, 255};  // a curve colour nothing else uses
    s.w.curves[0].color = odd;
    const auto draw = [&] {
        return s.gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            plot_window_ui(s.w, s.ds, s.cursor, {});
            ImGui::End();
        });
    };
    draw();
    const ImDrawData* d = draw();
    // Lines sample the font atlas's white pixel; the name and value texts,
    // still in the curve's colour, do not.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::set<ImU32> line_colours;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.uv.x == white.x && v.uv.y == white.y) line_colours.insert(v.col);
    EXPECT_TRUE(line_colours.count(ui::to_imgui(ui::palette().slot(42))));
    EXPECT_FALSE(line_colours.count(IM_COL32(1, 2, 3, 255))) << "no needle in the curve's colour";
}

// The views compare mode leaves alone (X/Y, X/Y/Z, G-G, numeric table,
// histogram, rainfall) show the loaded recording: they read it where its
// compared lap stands, what they write back moves the comparison's cursor to
// that place, and a cursor that stands nowhere marks nothing.

constexpr float kLoadedPaneW = 800, kLoadedPaneH = 600;

// 31 samples at 1 s: "x" reads the time, "y" twice it, "h" is 0 for the
// first six seconds and 1 after (the histogram's bins then hold 19.4 % and
// 80.6 %), "distance" 10 m a second when asked for.
Dataset loaded_thirty_seconds(bool with_distance = false) {
    std::vector<double> x(31), y(31), h(31), d(31);
    for (std::size_t i = 0; i < 31; ++i) {
        x[i] = double(i);
        y[i] = 2.0 * double(i);
        h[i] = i < 6 ? 0.0 : 1.0;
        d[i] = 10.0 * double(i);
    }
    std::vector<Channel> chans{test::make_channel("x", x), test::make_channel("y", y), test::make_channel("h", h)};
    if (with_distance) chans.push_back(test::make_channel("distance", d));
    return test::make_dataset(test::ramp_time(31), std::move(chans));
}

struct LoadedViewScene {
    test::FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    double cursor = 3.0;
    std::vector<Selection> sels;
    ImDrawData* last = nullptr;

    // Laps A (5 to 15 s, the first: the one the views read) and B (15 to 25 s).
    LoadedViewScene(WindowKind kind, std::vector<std::size_t> channels, Dataset recording = loaded_thirty_seconds())
        : ds(std::move(recording)), w(PlotWindow::make(1, "v", {}, y_layout::Overlay{})) {
        set_language(1);
        ui::clear_plot_states();
        w.kind = kind;
        w.hist_bins = 5;
        for (std::size_t c : channels) drop_channel(w, ds, c);
        sels = {Selection{&ds, 5, 15, 0, "A", {200, 0, 0, 255}, true, std::nullopt},
                Selection{&ds, 15, 25, 0, "B", {0, 0, 200, 255}, false, std::nullopt}};
    }
    ~LoadedViewScene() {
        set_language(0);
        ui::clear_plot_states();
    }
    ImDrawData* frame() {
        last = gui.frame([&] { test::draw_plot_pane(w, ds, cursor, ImVec2(kLoadedPaneW, kLoadedPaneH), sels); });
        return last;
    }
    std::vector<std::string> texts() {
        frame();
        start_view_text_capture();
        frame();
        return take_view_text();
    }
    void click(ImVec2 at) {
        gui.mouse(at.x, at.y);
        frame();
        gui.mouse(at.x, at.y, true);
        frame();
        gui.mouse(at.x, at.y, false);
        frame();
    }
};

// The comparison's cursor 3 s into the laps stands for 8 s of the recording
// (lap A's), not for its own 3 s.
TEST(CompareModeViews, ReadTheLoadedRecordingWhereItsLapStands) {
    struct Case {
        WindowKind kind;
        std::vector<std::size_t> channels;
        std::string at_lap, at_raw_cursor;
    };
    const Case cases[] = {
        {WindowKind::Xy, {0, 1}, "y = 16.000", "y = 6.000"},
        {WindowKind::Gg, {0, 1}, "x = 8.000", "x = 3.000"},
        {WindowKind::Table, {1}, "8.00\t16.000", "3.00\t6.000"},
        {WindowKind::Histogram, {2}, "80.6 %", "19.4 %"},
    };
    for (const Case& c : cases) {
        LoadedViewScene s(c.kind, c.channels);
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, c.at_lap)) << int(c.kind) << " " << c.at_lap;
        EXPECT_FALSE(instruments_has(t, c.at_raw_cursor)) << int(c.kind);
        // Outside compare mode the cursor is a time of the recording.
        s.sels.clear();
        EXPECT_TRUE(instruments_has(s.texts(), c.at_raw_cursor)) << int(c.kind);
    }
}

// Lap A slid 2 s: the comparison's cursor c stands for c + 3 s of the
// recording, so a time t picked in a view moves it to t − 3.
TEST(CompareModeViews, WhatTheyPickMovesTheComparisonCursorToThatPlaceOfTheLap) {
    {
        LoadedViewScene s(WindowKind::Table, {0});
        s.sels[0].offset_s = 2.0;
        s.frame();
        s.frame();
        const auto row = test::find_text_topmost(s.last, "12.00");
        ASSERT_TRUE(row);
        s.click(ImVec2(row->min.x + 2, row->centre().y));
        EXPECT_DOUBLE_EQ(s.cursor, 9.0) << "row 12.00 s of the recording";
        EXPECT_TRUE(instruments_has(s.texts(), "12.00\t12.000")) << "and the table marks that row";
    }
    {
        LoadedViewScene s(WindowKind::Rainfall, {0});
        s.sels[0].offset_s = 2.0;
        s.frame();
        s.click(ImVec2(kLoadedPaneW / 2, kLoadedPaneH / 2));
        EXPECT_NEAR(s.cursor, 15.0 - 3.0, 0.1) << "the middle of the recording's 30 s";
    }
    {
        LoadedViewScene s(WindowKind::Xy, {0, 1});
        s.sels[0].offset_s = 2.0;
        s.frame();
        s.frame();
        const ui::PlotView v = ui::plot_view();
        const ImVec2 p = v.to_screen(12.0, xy_to_frame(24.0, xy_value_range(s.w.curves[0]), xy_frames(s.w)[0]));
        s.gui.mouse(p.x - 1, p.y);
        s.frame();
        s.gui.mouse(p.x, p.y);
        s.frame();
        s.frame();
        EXPECT_DOUBLE_EQ(s.cursor, 9.0) << "the point of 12 s";
        s.gui.mouse(-100, -100);
        EXPECT_TRUE(instruments_has(s.texts(), "y = 24.000")) << "read back at 12 s";
    }
}

// A shared distance the loaded recording cannot reach (it has no distance):
// its lap stands nowhere, so no view marks a sample, a row or a bin, and the
// readouts read NaN rather than the recording's first sample.
TEST(CompareModeViews, ALapThatStandsNowhereMarksNothing) {
    struct Case {
        WindowKind kind;
        std::vector<std::size_t> channels;
        std::vector<std::string> shown, absent;
    };
    const Case cases[] = {
        {WindowKind::Xy, {0, 1}, {"x = NaN", "y = NaN"}, {"x = 0.000"}},
        {WindowKind::Gg, {0, 1}, {"x = NaN", "y = NaN"}, {"x = 0.000"}},
        {WindowKind::Table, {1}, {}, {"0.00\t0.000"}},
        {WindowKind::Histogram, {2}, {"peak 80.6 %"}, {"19.4 %", "80.6 %"}},
        {WindowKind::Rainfall, {0}, {"x"}, {}},
        {WindowKind::Xyz, {0, 1}, {}, {}},
    };
    for (const Case& c : cases) {
        LoadedViewScene s(c.kind, c.channels);
        for (Selection& sel : s.sels) sel.cursor_distance = 50.0;
        const auto t = s.texts();
        for (const std::string& want : c.shown) EXPECT_TRUE(instruments_has(t, want)) << int(c.kind) << " " << want;
        for (const std::string& not_wanted : c.absent) EXPECT_FALSE(instruments_has(t, not_wanted)) << int(c.kind) << " " << not_wanted;
        EXPECT_EQ(s.cursor, 3.0) << "drawing alone moves nothing";
    }
}

TEST(CompareModeRules, CursorAtLoadedTimeUndoesLoadedCursorTime) {
    const Dataset ds = loaded_thirty_seconds(true);
    const Dataset other = loaded_thirty_seconds(true);  // a compared file
    Dataset fast = loaded_thirty_seconds(true);         // 20 m a second
    for (double& d : fast.channels.back().values) d *= 2.0;
    const Dataset bare = loaded_thirty_seconds(false);

    const Selection a{&ds, 5, 15, 2, "A", {}, true, std::nullopt};
    const Selection b{&ds, 15, 25, 0, "B", {}, false, std::nullopt};
    const Selection f{&other, 0, 30, 0, "F", {}, false, std::nullopt};
    EXPECT_EQ(cursor_at_loaded_time(ds, {}, 8.0), 8.0) << "outside compare mode";
    EXPECT_EQ(cursor_at_loaded_time(ds, std::vector{f}, 8.0), 8.0) << "no lap of the loaded recording";
    const std::vector<Selection> laps{f, a, b};
    EXPECT_DOUBLE_EQ(*cursor_at_loaded_time(ds, laps, 8.0), 5.0) << "the first lap of it, slid 2 s";
    for (double t : {5.0, 8.25, 15.0})
        EXPECT_DOUBLE_EQ(loaded_cursor_time(ds, laps, *cursor_at_loaded_time(ds, laps, t)), t);
    EXPECT_FALSE(cursor_at_loaded_time(ds, laps, kNaN));

    // With a shared distance: lap A is 30 m in at 8 s; the distance axis maps
    // through the first lap with a distance, which reaches 30 m at 1.5 s.
    std::vector<Selection> by_distance{Selection{&fast, 0, 30, 0, "F", {}, false, std::nullopt}, a};
    for (Selection& s : by_distance) s.cursor_distance = 0.0;
    EXPECT_DOUBLE_EQ(*cursor_at_loaded_time(ds, by_distance, 8.0), 1.5);
    std::vector<Selection> no_distance{Selection{&bare, 5, 15, 0, "A", {}, true, 0.0}};
    EXPECT_FALSE(cursor_at_loaded_time(bare, no_distance, 8.0)) << "a lap without distance reaches none";
}

} // namespace
} // namespace vorn
