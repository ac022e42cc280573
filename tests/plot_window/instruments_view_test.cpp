// The four instruments drawn headless through the pane body: the texts they
// paint for a small recording, the empty hints, and the "—" of a missing
// value; and in compare mode every view that shows the loaded recording alone.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "core/analysis/lap_series.h"
#include "framework/fonts.h"
#include "framework/framework_harness.h"
#include "framework/palette.h"
#include "plot_window/curves.h"
#include "plot/plot.h"
#include "plot_window/dispatch.h"
#include "plot_window/instruments.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/view_pieces.h"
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

    // A pane with no margin of its own, as the tiles draw their windows.
    bool flush = false;

    explicit InstrumentScene(WindowKind kind, float scale = 1.0f)
        : gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, scale}),
          ds(test::make_dataset(test::ramp_time(5), {test::make_channel("lat", {0.1, 0.2, 0.3, 0.4, 0.5}),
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
            if (flush) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            if (flush) ImGui::PopStyleVar();
            plot_window_ui(w, ds, cursor, sels);
            clip_left = ImGui::GetCurrentWindow()->InnerClipRect.Min.x;
            ImGui::End();
        });
    }
    float clip_left = 0;  // the pane's inner clip edge, left
    std::vector<std::string> texts() {
        start_view_text_capture();
        draw();
        return take_view_text();
    }
};

bool instruments_has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

bool overlap(const test::TextBox& a, const test::TextBox& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// Sizes in points, at 100, 150 and 200 %, in tiles as a 1200 × 800 window
// holds them: no text of an instrument is drawn over another.
TEST(InstrumentViews, TextsKeepClearOfEachOtherAtEveryScale) {
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        {
            // The value below the dial and the range's end labels beside it.
            InstrumentScene s(WindowKind::Gauge, scale);
            s.ds = test::make_dataset(test::ramp_time(5), {test::make_channel("rpm", std::vector<double>(5, 2646.0))});
            s.ds.channels[0].cal = ChannelCal{1.0, 0.0, "rpm"};
            drop_channel(s.w, s.ds, 0);
            s.w.curves[0].y_mode = curve_y::Fixed{1000.0, 7000.0};
            s.draw(ImVec2(245, 320));
            const ImDrawData* d = s.draw(ImVec2(245, 320));
            const auto value = test::find_text(d, "2646.000 rpm"), lo = test::find_text(d, "1000"),
                       hi = test::find_text(d, "7000");
            ASSERT_TRUE(value && lo && hi);
            EXPECT_FALSE(overlap(*value, *lo));
            EXPECT_FALSE(overlap(*value, *hi));
            EXPECT_GE(value->min.x, 0.0f);
            EXPECT_LE(value->max.x, 245.0f);
        }
        {
            // The two readouts, top left, and the outer circle's label "10"
            // above the centre: long names reach past the vertical axis.
            InstrumentScene s(WindowKind::Gg, scale);
            s.ds = test::make_dataset(test::ramp_time(5),
                                      {test::make_channel("G Force Lat - Front", {-8, -4, 2, 4, 8}),
                                       test::make_channel("G Force Long - Front", {-3, -2, 3, 2, 7})});
            drop_channel(s.w, s.ds, 0);
            drop_channel(s.w, s.ds, 1);
            s.draw(ImVec2(490, 260));
            const ImDrawData* d = s.draw(ImVec2(490, 260));
            const auto lat = test::find_text(d, "G Force Lat - Front = 2.000"),
                       lon = test::find_text(d, "G Force Long - Front = 3.000"), ten = test::find_text(d, "10");
            ASSERT_TRUE(lat && lon && ten);
            EXPECT_FALSE(overlap(*lat, *lon));
            EXPECT_FALSE(overlap(*lat, *ten));
            EXPECT_FALSE(overlap(*lon, *ten));
        }
        {
            // Two rows of 80 pixels: each value within its own row.
            InstrumentScene s(WindowKind::Value, scale);
            drop_channel(s.w, s.ds, 0);
            drop_channel(s.w, s.ds, 1);
            s.cursor = 4.0;
            s.draw(ImVec2(490, 160));
            const ImDrawData* d = s.draw(ImVec2(490, 160));
            const auto first = test::find_text(d, "0.500"), second = test::find_text(d, "1.000");
            ASSERT_TRUE(first && second);
            EXPECT_LE(first->max.y, 80.0f);
            EXPECT_GE(second->min.y, 80.0f);
            EXPECT_LE(second->max.y, 160.0f);
        }
    }
}

// The time column of the numeric table in a tile without margin: its texts
// start inside the pane's clip, so a leading "1" keeps its stroke, and end
// before the first value column at every scale; the column widens for times
// wider than its 70 points.
TEST(InstrumentViews, TableTimesAreWholeAtEveryScale) {
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        InstrumentScene s(WindowKind::Table, scale);
        s.flush = true;
        s.ds = test::make_dataset(test::ramp_time(1500), {test::make_channel("v", std::vector<double>(1500, 7.25))});
        drop_channel(s.w, s.ds, 0);
        s.cursor = 1234.0;
        s.draw(ImVec2(490, 300));
        const ImDrawData* d = s.draw(ImVec2(490, 300));
        const auto time = test::find_text(d, "1234.00"), header = test::find_text(d, "t (s)"),
                   value = test::find_text(d, "7.250");
        ASSERT_TRUE(time && header && value);
        EXPECT_GE(time->min.x, s.clip_left);
        EXPECT_GE(header->min.x, s.clip_left);
        EXPECT_LT(time->max.x, value->min.x);
    }
    // At 200 %: the column in points holds the widest time and the inset.
    const ui::FontId font = ui::mono_font(12);
    test::FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, 2.0f});
    gui.frame([&] { ui::font(font); });
    gui.frame([] {});
    const struct {
        double first, last;
        int decimals;
        bool wider;
    } cases[] = {{0, 99, 2, false}, {0, 99999.999999, 6, true}, {-8640000, 0, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        float widest = 0;
        for (double t : {c.first, c.last}) {
            const std::string text = table_time_text(t, c.decimals);
            widest = std::max(widest, ui::font(font)->CalcTextSizeA(ui::font_px(font), 1e9f, 0.0f, text.c_str()).x / 2);
        }
        const float width = table_time_column_width(c.first, c.last, c.decimals, font);
        EXPECT_GE(width, widest + kTableTimeInset);
        EXPECT_EQ(width > kTableTimeColumnWidth, c.wider);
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
        bool planes = false;  // a time window shown as 3D planes
    };
    const Case cases[] = {
        {WindowKind::Xy, {0, 1}, "y = 16.000", "y = 6.000"},
        {WindowKind::Gg, {0, 1}, "x = 8.000", "x = 3.000"},
        {WindowKind::Table, {1}, "8.00\t16.000", "3.00\t6.000"},
        {WindowKind::Histogram, {2}, "80.6 %", "19.4 %"},
        {WindowKind::Time, {0}, "x = 8.000", "x = 3.000", true},
    };
    for (const Case& c : cases) {
        LoadedViewScene s(c.kind, c.channels);
        s.w.fx3d = c.planes;
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, c.at_lap)) << int(c.kind) << " " << c.at_lap;
        EXPECT_FALSE(instruments_has(t, c.at_raw_cursor)) << int(c.kind);
        // Outside compare mode the cursor is a time of the recording.
        s.sels.clear();
        EXPECT_TRUE(instruments_has(s.texts(), c.at_raw_cursor)) << int(c.kind);
    }
}

// Laps cut back to back on a 1 Hz "distance" that starts again at each cut
// (10 m a second): the sample on a cut holds the next lap's 0, the one just
// before a cut between samples the previous lap's end. Every instrument reads
// a compared lap at its first and last instant among its own samples, as does
// a cursor outside the lap ("—").
TEST(CompareModeViews, ALapReadAtItsEdgesReadsThatLap) {
    struct Case {
        const char* what;
        double cut;         // laps [0, cut] and [cut, 30]
        bool second;        // the lap compared: the second, else the first
        double cursor;
        std::string own, neighbour;
    };
    const Case cases[] = {
        {"last instant, on the cut's sample", 10.0, false, 10.0, "90.000", "0.000"},
        {"first instant, between samples", 10.2, true, 0.0, "8.000", "100.000"},
        {"a cursor past the lap", 10.0, false, 12.0, "\u2014", "20.000"},
    };
    for (const WindowKind kind : {WindowKind::Value, WindowKind::Bars, WindowKind::Gauge}) {
        for (const Case& c : cases) {
            const std::vector<Lap> laps{{1, 0, c.cut}, {2, c.cut, 30}};
            TimeSeries travelled{test::ramp_time(31), {}};
            for (double t : travelled.times) travelled.values.push_back(10.0 * t);
            const TimeSeries rel = lap_relative_series(travelled, laps);
            LoadedViewScene s(kind, {0}, test::make_dataset(rel.times, {test::make_channel("distance", rel.values)}));
            const Lap& lap = laps[c.second ? 1 : 0];
            s.sels = {Selection{&s.ds, lap.start, lap.end, 0, "L", {200, 0, 0, 255}, true, std::nullopt}};
            s.cursor = c.cursor;
            const auto t = s.texts();
            EXPECT_TRUE(instruments_has(t, c.own)) << int(kind) << " " << c.what;
            EXPECT_FALSE(instruments_has(t, c.neighbour)) << int(kind) << " " << c.what;
        }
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

// Whether a shape (not a text) is drawn in the cursor's colour: the mark
// of the cursor's sample, bin, time or point in every view.
bool draws_cursor_mark(const ImDrawData* d) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImU32 cursor = ui::to_imgui(ui::palette().slot(42));
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.uv.x == white.x && v.uv.y == white.y && v.col == cursor) return true;
    return false;
}

// A shared distance the loaded recording cannot reach (it has no distance):
// its lap stands nowhere, so no view marks a sample, a row, a bin or a time,
// and the readouts read NaN rather than the recording's first sample. The
// same views outside compare mode mark the cursor's place.
TEST(CompareModeViews, ALapThatStandsNowhereMarksNothing) {
    struct Case {
        WindowKind kind;
        std::vector<std::size_t> channels;
        std::vector<std::string> shown, absent;
        bool planes = false;
        bool mark = true;  // the cursor's place drawn in the cursor's colour (the table marks a row)
    };
    const Case cases[] = {
        {WindowKind::Xy, {0, 1}, {"x = NaN", "y = NaN"}, {"x = 0.000"}},
        {WindowKind::Gg, {0, 1}, {"x = NaN", "y = NaN"}, {"x = 0.000"}},
        {WindowKind::Table, {1}, {}, {"0.00\t0.000"}, false, false},
        {WindowKind::Histogram, {2}, {"peak 80.6 %"}, {"19.4 %", "80.6 %"}},
        {WindowKind::Rainfall, {0}, {"x"}, {}},
        {WindowKind::Xyz, {0, 1}, {}, {}},
        {WindowKind::Time, {0}, {"x = NaN"}, {"x = 0.000"}, true},
    };
    for (const Case& c : cases) {
        LoadedViewScene s(c.kind, c.channels);
        s.w.fx3d = c.planes;
        for (Selection& sel : s.sels) sel.cursor_distance = 50.0;
        const auto t = s.texts();
        for (const std::string& want : c.shown) EXPECT_TRUE(instruments_has(t, want)) << int(c.kind) << " " << want;
        for (const std::string& not_wanted : c.absent) EXPECT_FALSE(instruments_has(t, not_wanted)) << int(c.kind) << " " << not_wanted;
        EXPECT_FALSE(draws_cursor_mark(s.last)) << int(c.kind);
        EXPECT_EQ(s.cursor, 3.0) << "drawing alone moves nothing";
        if (!c.mark) continue;
        s.sels.clear();
        s.texts();
        EXPECT_TRUE(draws_cursor_mark(s.last)) << int(c.kind) << " outside compare mode";
    }
}

// The time windows' zoom misses the compared lap (kMissedPeriod, as the
// application hands it then): every view that follows it counts nothing,
// where the same views given a zoom over the recording count its samples.
TEST(CompareModeViews, AZoomThatMissesTheLapCountsNothing) {
    struct Case {
        WindowKind kind;
        std::vector<std::size_t> channels;
        bool (*counts_nothing)(LoadedViewScene&, const std::vector<std::string>&);
        bool planes = false;
    };
    const Case cases[] = {
        {WindowKind::Histogram, {2},
         [](LoadedViewScene&, const std::vector<std::string>& t) {
             return instruments_has(t, "peak 0.0 %") && !instruments_has(t, "80.6 %");
         }},
        {WindowKind::Gg, {0, 1},
         [](LoadedViewScene& s, const std::vector<std::string>&) {
             return s.w.gg_points.points && s.w.gg_points.points->empty();
         }},
        {WindowKind::Xyz, {0, 1},
         [](LoadedViewScene&, const std::vector<std::string>& t) {
             return instruments_has(t, "Pick the X, Y (and Z) axes \u2014 right-click, or drop channels.");
         }},
        {WindowKind::Bars, {0},
         [](LoadedViewScene& s, const std::vector<std::string>&) {
             const PlotCurve& c = s.w.curves[0];
             return !finite_min_max_in(curve_time_base(c, s.ds), curve_source_values(c, s.ds), bars_period(s.w, s.ds));
         }},
        {WindowKind::Rainfall, {0},
         [](LoadedViewScene& s, const std::vector<std::string>&) { return !draws_cursor_mark(s.last); }},
        {WindowKind::Time, {0},
         [](LoadedViewScene& s, const std::vector<std::string>& t) {
             return instruments_has(t, "x = NaN") && !draws_cursor_mark(s.last);
         },
         true},
    };
    for (const Case& c : cases) {
        LoadedViewScene s(c.kind, c.channels);
        s.w.fx3d = c.planes;
        s.sels.clear();
        s.w.linked_view_range = kMissedPeriod;
        const auto missed = s.texts();
        EXPECT_TRUE(c.counts_nothing(s, missed)) << int(c.kind);
        s.w.linked_view_range = Range{0.0, 30.0};
        const auto whole = s.texts();
        EXPECT_FALSE(c.counts_nothing(s, whole)) << int(c.kind) << " the recording's zoom";
    }
}

// The time windows' shown range read on the first lap of the loaded
// recording, cut to that lap: lap A is 5 to 15 s, 10 m a second from 50 m.
TEST(CompareModeRules, TheZoomIsCountedOnTheComparedLap) {
    const Dataset ds = loaded_thirty_seconds(true);
    const Dataset bare = loaded_thirty_seconds(false);
    const Dataset other = loaded_thirty_seconds(true);
    const Selection a{&ds, 5, 15, 2, "A", {}, true, std::nullopt};
    const Selection b{&ds, 15, 25, 0, "B", {}, false, std::nullopt};
    const Selection f{&other, 0, 30, 0, "F", {}, false, std::nullopt};
    const auto seconds = [](double lo, double hi) { return ShownRange{{lo, hi}, {lo, hi}, false}; };
    const auto metres = [](double lo, double hi) { return ShownRange{{lo, hi}, {lo / 10.0, hi / 10.0}, true}; };
    const std::vector<Selection> laps{f, a, b};
    const struct {
        const Dataset* recording;
        std::vector<Selection> selections;
        ShownRange shown;
        std::optional<Range> counted;
        const char* why;
    } cases[] = {
        {&ds, {}, seconds(3, 7), Range{3, 7}, "outside compare mode, the recording's own time"},
        {&ds, {}, metres(30, 70), Range{3, 7}, "outside compare mode, a distance axis read back as time"},
        {&ds, {f}, seconds(3, 7), Range{3, 7}, "no lap of the loaded recording"},
        {&ds, laps, seconds(3, 6), Range{6, 9}, "lap A, slid 2 s"},
        {&ds, laps, seconds(0, 60), Range{5, 15}, "cut to lap A, not the out lap and lap B"},
        {&ds, laps, seconds(20, 30), std::nullopt, "after lap A's end"},
        {&ds, laps, seconds(-5, 2), std::nullopt, "before its start"},
        {&ds, laps, metres(20, 50), Range{7, 10}, "at its own distance"},
        {&ds, laps, metres(50, 500), Range{10, 15}, "cut at its end"},
        {&ds, laps, metres(150, 300), std::nullopt, "past its length"},
        {&bare, {Selection{&bare, 5, 15, 0, "A", {}, true, std::nullopt}}, metres(20, 50), std::nullopt,
         "no distance in the recording"},
        {&ds, {Selection{&ds, 5, 5, 0, "A", {}, true, std::nullopt}}, seconds(0, 60), std::nullopt, "a lap of one sample"},
    };
    for (const auto& c : cases) {
        const std::optional<Range> got = loaded_view_range(*c.recording, c.selections, c.shown);
        ASSERT_EQ(got.has_value(), c.counted.has_value()) << c.why;
        if (!got) continue;
        EXPECT_NEAR(got->first, c.counted->first, 1e-9) << c.why;
        EXPECT_NEAR(got->second, c.counted->second, 1e-9) << c.why;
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
