// The X/Y view driven headless through the pane body: readout rows as
// painted, the hover snap moving the shared cursor, the right-drag box zoom,
// the keys through the key layer, readout clicks and the empty state.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <set>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "framework/key_script.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/time_trace.h"
#include "plot_window/view_text.h"
#include "plot_window/xy.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

constexpr float kPaneW = 800, kPaneH = 600;

// Five samples at 1 s: x 0..4, "up" along it, "down" against it, "flat", "more".
Dataset xy_recording() {
    auto ch = [](const char* name, std::vector<double> v) { return test::make_channel(name, std::move(v)); };
    return test::make_dataset(test::ramp_time(5, 1.0), {ch("x", {0, 1, 2, 3, 4}), ch("up", {0, 1, 2, 3, 4}),
                                                        ch("down", {4, 3, 2, 1, 0}), ch("flat", {1, 2, 1, 2, 1}),
                                                        ch("more", {0, 0, 5, 0, 0})});
}

class XyScene {
public:
    explicit XyScene(std::size_t y_curves = 2)
        : ds(xy_recording()), w(PlotWindow::make(1, "xy", {}, y_layout::Overlay{})) {
        set_language(0);
        ui::clear_plot_states();
        test::map_glfw_keys();
        w.kind = WindowKind::Xy;
        for (std::size_t i = 0; i <= y_curves; ++i) drop_channel(w, ds, i);
    }
    ~XyScene() {
        test::release_all();
        ui::clear_plot_states();
    }
    ImDrawData* frame() {
        return gui.frame([&] {
            test::draw_plot_pane(w, ds, cursor, ImVec2(kPaneW, kPaneH));
        });
    }
    // Screen position of sample i of Y curve k, as last drawn.
    ImVec2 sample(std::size_t k, std::size_t i) const {
        const ui::PlotView v = ui::plot_view();
        const double x = ds.channels[w.xy_x_curves[0].channel_index].values[i];
        const double y = ds.channels[w.curves[k].channel_index].values[i];
        return v.to_screen(x, xy_to_frame(y, xy_value_range(w.curves[k]), xy_frames(w)[k]));
    }
    // The pointer still at p for a few frames (ImGui sees no move on the first known position).
    void hover(ImVec2 p) {
        gui.mouse(p.x - 1, p.y);
        frame();
        gui.mouse(p.x, p.y);
        frame();
        frame();
    }
    void key(int k, int mods = 0) {
        test::press({k}, mods);
        frame();
        test::release_all();
        frame();
    }
    std::vector<std::string> readout() {
        start_view_text_capture();
        frame();
        return take_view_text();
    }

    test::FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    double cursor = 2.0;
};

using test::vertex_colours;

TEST(XyView, ReadoutRowsXFirstThenEachYCurve) {
    XyScene s;
    s.frame();
    EXPECT_EQ(s.readout(), (std::vector<std::string>{"x = 2,000", "up = 2,000", "down = 2,000"}));
    s.cursor = 3.4;
    EXPECT_EQ(s.readout(), (std::vector<std::string>{"x = 3,000", "up = 3,000", "down = 1,000"}));
    const ImDrawData* d = s.frame();
    EXPECT_TRUE(test::drew_text(d, "x = 3,000"));
    EXPECT_TRUE(test::drew_text(d, "clic droit : options \u2014 \u2190/\u2192 : canal unique \u2014 cadre : glisser droit"));
    const auto colours = vertex_colours(d);
    for (const PlotCurve& c : s.w.curves) EXPECT_TRUE(colours.count(ui::to_imgui(to_ui(c.color))));
    EXPECT_TRUE(colours.count(ui::to_imgui(ui::palette().slot(42)))) << "the cursor points";
}

// Scales side by side: a scale whose labels are wider than its column sets
// them smaller; they never run over the scale on their left.
TEST(XyView, WideScaleLabelsStayInTheirColumn) {
    XyScene s;
    s.ds.channels[2].values = {-12345678, -6000000, 0, 6000000, 12345678};  // "down", the second column
    for (PlotCurve& c : s.w.curves) c.refresh(s.ds);
    s.frame();
    const ImDrawData* d = s.frame();
    const float margin = xy_margin(s.w.y_layout, 2);
    const float left = ui::plot_view().min.x - margin - 4.0f;  // the pane's left edge
    const float first_edge = xy_scale_edge(s.w.y_layout, left, margin, 2, 0);
    const float second_edge = xy_scale_edge(s.w.y_layout, left, margin, 2, 1);
    const std::optional<test::TextBox> label = test::find_text(d, "12000000");
    ASSERT_TRUE(label);
    EXPECT_GT(label->min.x, first_edge) << "clear of the first scale";
    EXPECT_LE(label->max.x, second_edge - 4.0f) << "right-aligned before its own ticks";
}

// The readout's rows grow with their text at 150 and 200 %: none runs into the next.
TEST(XyView, ReadoutRowsKeepApartAtEveryZoom) {
    for (const float zoom : {1.0f, 1.5f, 2.0f}) {
        XyScene s;
        ui::set_zoom(zoom);
        s.frame();
        s.frame();
        const ImDrawData* d = s.frame();
        std::vector<test::TextBox> rows;
        for (const char* text : {"x = 2,000", "up = 2,000", "down = 2,000"}) {
            const auto box = test::find_text(d, text);
            ASSERT_TRUE(box) << text << " at " << zoom;
            rows.push_back(*box);
        }
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_GT(rows[i].min.y, rows[i - 1].max.y) << "rows " << i - 1 << " and " << i << " at " << zoom;
    }
}

// The readout lies over the curves, each row on a plate of the plot's ground
// painted after them, so a dense cloud under it never runs through its
// digits, at any zoom.
TEST(XyView, ReadoutRowsLieOverTheCurves) {
    for (const float zoom : {1.0f, 2.0f}) {
        XyScene s;
        ui::set_zoom(zoom);
        s.w.xy_points = true;  // markers: the densest the view draws
        s.frame();
        const ImDrawData* d = s.frame();
        const ImU32 plate = ui::to_imgui(ui::scale_premultiplied(ui::palette().plot_background, 0.85f));
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        // The list that holds the readout, and where its first row starts.
        const ImDrawList* list = nullptr;
        int text_at = -1;
        for (int l = 0; l < d->CmdListsCount && !list; ++l)
            for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
                if (test::find_text_with(*d->CmdLists[l], *f, "x = 2,000", false, &text_at)) {
                    list = d->CmdLists[l];
                    break;
                }
        ASSERT_NE(list, nullptr) << zoom;
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        int first_plate = -1;
        for (int i = 0; i < v.Size && first_plate < 0; ++i)
            if (v[i].col == plate) first_plate = i;
        ASSERT_GE(first_plate, 0) << "the rows have plates at " << zoom;
        EXPECT_LT(first_plate, text_at) << "under the text at " << zoom;
        for (const PlotCurve& c : s.w.curves) {
            const ImU32 col = ui::to_imgui(to_ui(c.color));
            int last_marker = -1;  // shapes, not the row's glyphs in the same colour
            for (int i = 0; i < v.Size; ++i)
                if (v[i].col == col && v[i].uv.x == white.x && v[i].uv.y == white.y) last_marker = i;
            ASSERT_GE(last_marker, 0) << "the markers are drawn in the readout's list";
            EXPECT_LT(last_marker, first_plate) << "the curves lie under the readout at " << zoom;
        }
        for (const char* text : {"x = 2,000", "up = 2,000", "down = 2,000"}) {
            const auto box = test::find_text(d, text);
            ASSERT_TRUE(box) << text;
            // The plates' vertices level with the row span the whole text.
            float lo = 1e9f, hi = -1e9f;
            for (const ImDrawVert& p : v)
                if (p.col == plate && p.pos.y > box->min.y - ui::pt(4) && p.pos.y < box->max.y + ui::pt(4)) {
                    lo = std::min(lo, p.pos.x);
                    hi = std::max(hi, p.pos.x);
                }
            EXPECT_TRUE(lo <= box->min.x && hi >= box->max.x) << text << " on its plate at " << zoom;
        }
    }
}

TEST(XyView, EmptyStateWithAnXCurveAlone) {
    XyScene s(0);
    ASSERT_EQ(s.w.xy_x_curves.size(), 1u);
    ASSERT_TRUE(s.w.curves.empty());
    EXPECT_TRUE(s.readout().empty()) << "nothing is painted";
    drop_channel(s.w, s.ds, 1);
    EXPECT_EQ(s.readout().size(), 2u);
}

TEST(XyView, HoverNearASampleMovesTheCursorFarDoesNot) {
    XyScene s;
    s.frame();
    // Halfway between two samples of "up": far from every sample.
    const ImVec2 a = s.sample(0, 0), b = s.sample(0, 1);
    s.hover(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f));
    EXPECT_DOUBLE_EQ(s.cursor, 2.0);
    const ImVec2 p = s.sample(1, 3);  // "down" at x = 3
    s.hover(ImVec2(p.x + 12, p.y + 12));
    EXPECT_DOUBLE_EQ(s.cursor, 3.0) << "17 points away: the cursor takes the sample's time";
    const ImDrawData* d = s.frame();
    EXPECT_TRUE(vertex_colours(d).count(IM_COL32(255, 255, 255, 255))) << "the white ring";
}

TEST(XyView, RightDragBoxZoomAndUndoRedo) {
    XyScene s;
    s.frame();
    auto drag = [&](ImVec2 from, ImVec2 to) {
        s.hover(from);
        ImGui::GetIO().MouseDown[1] = true;
        s.frame();
        s.gui.mouse(to.x, to.y);
        ImGui::GetIO().MouseDown[1] = true;
        s.frame();
        ImGui::GetIO().MouseDown[1] = false;
        s.frame();
        s.frame();
    };
    const ui::PlotView full = ui::plot_view();
    drag(ImVec2(300, 200), ImVec2(320, 205));
    EXPECT_TRUE(s.w.zoom_undo.empty()) << "20 × 5 points: no zoom";
    EXPECT_FALSE(s.w.box_zoom_start);
    EXPECT_EQ(ui::plot_view().x, full.x);

    drag(ImVec2(300, 200), ImVec2(500, 350));
    ASSERT_EQ(s.w.zoom_undo.size(), 1u);
    const ui::PlotRange first = ui::plot_view().x;
    EXPECT_LT(first.size(), full.x.size());
    drag(ImVec2(300, 200), ImVec2(400, 300));
    ASSERT_EQ(s.w.zoom_undo.size(), 2u);
    const ui::PlotRange second = ui::plot_view().x;
    EXPECT_LT(second.size(), first.size());

    s.hover(ImVec2(450, 250));
    s.key(GLFW_KEY_Z, ui::kModCtrl);
    EXPECT_NEAR(ui::plot_view().x.lo, first.lo, 1e-9) << "Ctrl+Z: back to the first box";
    s.key(GLFW_KEY_Y, ui::kModCtrl);
    EXPECT_NEAR(ui::plot_view().x.lo, second.lo, 1e-9) << "Ctrl+Y: the second again";
    s.key(GLFW_KEY_Z, ui::kModCtrl);
    EXPECT_EQ(s.w.zoom_redo.size(), 1u);
    drag(ImVec2(300, 200), ImVec2(400, 300));
    EXPECT_TRUE(s.w.zoom_redo.empty()) << "a box after Ctrl+Z empties the redo list";

    s.hover(ImVec2(450, 250));
    s.key(GLFW_KEY_HOME);
    EXPECT_NEAR(ui::plot_view().x.lo, 0.0, 1e-9);
    EXPECT_NEAR(ui::plot_view().x.hi, 4.0, 1e-9);
    EXPECT_NEAR(ui::plot_view().y.lo, -0.02, 1e-9);
    EXPECT_NEAR(ui::plot_view().y.hi, 1.02, 1e-9);
}

TEST(XyView, LeftArrowShowsTheLastCurveAloneAndStrikesTheOthers) {
    XyScene s(4);
    ASSERT_EQ(s.w.curves.size(), 4u);
    s.frame();
    s.hover(ImVec2(450, 500));
    s.key(GLFW_KEY_LEFT);
    EXPECT_EQ(s.w.single_curve, 3u);
    const ImDrawData* d = s.frame();
    const auto colours = vertex_colours(d);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(colours.count(ui::to_imgui(to_ui(s.w.curves[i].color)))) << "row " << i;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(xy_row_struck(s.w, i)) << i;
    EXPECT_FALSE(xy_row_struck(s.w, 3));
    EXPECT_EQ(xy_visible_curves(s.w), (std::vector<std::size_t>{3}));
}

TEST(XyView, TabThenHHidesTheFirstCurveAndAClickOnARowSelects) {
    XyScene s;
    s.frame();
    s.hover(ImVec2(450, 500));
    s.key(GLFW_KEY_TAB);
    s.key(GLFW_KEY_H);
    EXPECT_TRUE(s.w.curves[0].hidden);
    EXPECT_EQ(xy_visible_curves(s.w), (std::vector<std::size_t>{1}));

    // The second Y row ("down = …") is the third row of the readout.
    const ImDrawData* d = s.frame();
    const auto row = test::find_text(d, "down = 2,000");
    ASSERT_TRUE(row);
    const ImVec2 c((row->min.x + row->max.x) * 0.5f, (row->min.y + row->max.y) * 0.5f);
    s.hover(c);
    s.gui.mouse(c.x, c.y, true);
    s.frame();
    s.gui.mouse(c.x, c.y, false);
    s.frame();
    EXPECT_EQ(s.w.selected_curve, 1u);
}

TEST(XyView, FixedBoundsBeatTheResetAndTheCursorPointNeedsFiniteValues) {
    XyScene s;
    s.frame();
    s.w.bounds_request = XyBounds{1, 2, 0.25, 0.5};
    s.w.reset_view = true;
    s.frame();
    EXPECT_EQ(ui::plot_view().x, (ui::PlotRange{1, 2}));
    EXPECT_EQ(ui::plot_view().y, (ui::PlotRange{0.25, 0.5}));
    EXPECT_FALSE(s.w.bounds_request) << "one-shot";
    EXPECT_FALSE(s.w.reset_view);
    s.w.reset_view = true;
    s.frame();
    EXPECT_EQ(ui::plot_view().x, (ui::PlotRange{0, 4})) << "the reset alone: the X range";
    EXPECT_EQ(ui::plot_view().y, (ui::PlotRange{-0.02, 1.02}));

    // A NaN at the cursor sample on the only Y curve: no cursor point, and its row reads NaN.
    s.ds.channels[1].values[2] = test::kNaN;
    s.w.curves.resize(1);
    const auto cursor_red = ui::to_imgui(ui::palette().slot(42));
    EXPECT_FALSE(vertex_colours(s.frame()).count(cursor_red));
    EXPECT_EQ(s.readout(), (std::vector<std::string>{"x = 2,000", "up = NaN"}));
    s.cursor = 3.0;
    EXPECT_TRUE(vertex_colours(s.frame()).count(cursor_red));
}

TEST(XyView, ManyCurvesResampledOntoXAreDrawnFromListsStillHeld) {
    // Twenty Y channels, each on a time base of its own: the view resamples
    // each onto X's samples, more lists than it keeps from one call to the
    // next, and the plot reads them when it draws, after the last one was
    // made. Every curve must still be drawn from a list that is alive (the
    // sanitizers see a freed one), as lines and as points.
    std::vector<Channel> chans{test::make_channel("x", {0, 1, 2, 3, 4, 5, 6, 7})};
    for (int k = 0; k < 20; ++k) {
        Channel c = test::make_channel(fmt::format("y{}", k), {0, 1, 0, 2, 0, 3, 0, 4});
        std::vector<double> own(8);
        for (int i = 0; i < 8; ++i) own[std::size_t(i)] = double(i) + 0.01 * double(k + 1);
        c.time = std::move(own);
        chans.push_back(std::move(c));
    }
    XyScene s(0);
    s.ds = test::make_dataset(test::ramp_time(8, 1.0), std::move(chans));
    s.w = PlotWindow::make(1, "xy", {}, y_layout::Overlay{});
    s.w.kind = WindowKind::Xy;
    for (std::size_t c = 0; c <= 20; ++c) drop_channel(s.w, s.ds, c);
    ASSERT_EQ(s.w.curves.size(), 20u);
    for (const bool points : {false, true}) {
        s.w.xy_points = points;
        s.frame();
        const auto colours = vertex_colours(s.frame());
        for (const PlotCurve& c : s.w.curves)
            EXPECT_TRUE(colours.count(ui::to_imgui(to_ui(c.color)))) << (points ? "points" : "lines");
    }
}

} // namespace
} // namespace vorn
