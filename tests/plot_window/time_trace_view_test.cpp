// The time trace driven headless through the pane body: curves drawn in their
// colours, keys and wheel acting on the cursor and the X range, a channel
// dropped on the window, the tool windows and the floating window.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/inputs.h"
#include "framework/key_layouts.h"
#include "framework/key_script.h"
#include "framework/framework_harness.h"
#include "plot/plot.h"
#include "base/i18n.h"
#include "core/analysis/lap_series.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/time_trace.h"
#include "plot_window/view_text.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

constexpr float kTracePaneW = 800, kTracePaneH = 600;
const ImVec2 kTraceInsidePlot{400, 250};

// Five 10 Hz channels over 0..99.9 s; the window shows the first four.
Dataset trace_recording() {
    const std::size_t n = 1000;
    std::vector<Channel> chans;
    const char* names[] = {"speed", "rpm", "throttle", "brake", "gear"};
    for (int k = 0; k < 5; ++k) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = (k + 1) * 10.0 * std::sin(0.05 * double(i) + k);
        chans.push_back(test::make_channel(names[k], std::move(v)));
    }
    return test::make_dataset(test::ramp_time(n, 0.1), std::move(chans));
}

class TraceScene {
public:
    TraceScene() : ds(trace_recording()), w(PlotWindow::make(1, "trace", {}, y_layout::SharedAuto{})) {
        ui::clear_plot_states();
        test::map_glfw_keys();
        for (std::size_t i = 0; i < 4; ++i) drop_channel(w, ds, i);
    }
    ~TraceScene() {
        test::release_all();
        ui::clear_plot_states();
    }

    // One frame: `before` runs ahead of the pane (e.g. a drag source).
    ImDrawData* frame(const std::function<void()>& before = {}) {
        return gui.frame([&] {
            if (before) before();
            test::draw_plot_pane(w, ds, cursor, size);
        });
    }
    // Puts the pointer still over the plot (the cursor follows it once).
    void hover_still(const std::function<void()>& before = {}) {
        // ImGui reports no movement for the first known position.
        gui.mouse(kTraceInsidePlot.x - 10, kTraceInsidePlot.y);
        frame(before);
        gui.mouse(kTraceInsidePlot.x, kTraceInsidePlot.y);
        frame(before);
        frame(before);
    }
    void key(int k, int mods = 0) {
        test::press({k}, mods);
        frame();
        test::release_all();
    }

    test::FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    double cursor = 5.0;
    ImVec2 size{kTracePaneW, kTracePaneH};
};

using test::vertex_colours;

TEST(TimeTraceView, FourCurvesDrawInTheirColoursWithTheCursor) {
    TraceScene s;
    s.frame();
    const ImDrawData* d = s.frame();
    ASSERT_EQ(s.w.curves.size(), 4u);
    EXPECT_NEAR(s.w.shown_x_range.first, 0.0, 1e-9);
    EXPECT_NEAR(s.w.shown_x_range.second, 99.9, 1e-9) << "a new window shows the whole recording";
    EXPECT_GT(s.w.plot_width_px, 600u);
    const auto colours = vertex_colours(d);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(s.w.curves[i].decimation) << i;
        EXPECT_FALSE(s.w.curves[i].decimation->points.empty()) << i;
        EXPECT_TRUE(colours.count(ui::to_imgui(ui::palette().series[i]))) << "curve " << i << " drawn in its colour";
    }
    EXPECT_TRUE(colours.count(ui::to_imgui(ui::palette().slot(42)))) << "cursor colour";
}

// Split mode's pending cuts: one red 1.6 px line at each mark's X, none
// without marks.
TEST(TimeTraceView, PendingCutsAreDrawnAsRedLines) {
    const ImU32 red = IM_COL32(224, 48, 48, 255);
    TraceScene s;
    s.frame();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    EXPECT_FALSE(vertex_colours(s.frame()).count(red)) << "no mark, no line";
    s.w.cut_marks = {25.0, 75.0};
    const ImDrawData* d = s.frame();
    std::set<int> xs;  // the lines' X, to the pixel
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.col == red && v.uv.x == white.x && v.uv.y == white.y) xs.insert(int(std::lround(v.pos.x)));
    ASSERT_FALSE(xs.empty());
    // Two lines, each a thin quad, a quarter and three quarters of the way across.
    const int span = *xs.rbegin() - *xs.begin();
    EXPECT_NEAR(span, (75.0 - 25.0) / 99.9 * s.w.plot_width_px, 3.0);
    for (const int x : xs) EXPECT_TRUE(std::abs(x - *xs.begin()) <= 2 || std::abs(x - *xs.rbegin()) <= 2) << x;
}

// Bounding box of the text glyphs drawn in colour c (glyph quads sample the
// font texture away from its white pixel; lines and fills sample that pixel).
struct Box {
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    bool empty() const { return min.x > max.x; }
    bool overlaps(const Box& o) const {
        return !empty() && !o.empty() && min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
    }
};
Box glyph_box(const ImDrawData* d, ImU32 c) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    Box b;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
            if (v.col != c || (v.uv.x == white.x && v.uv.y == white.y)) continue;
            b.min = ImVec2(std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y));
            b.max = ImVec2(std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y));
        }
    return b;
}

TEST(TimeTraceView, CursorTagHidesNoReadout) {
    // The tag stands at the right edge, over the readouts of the Right mode;
    // with a datum it is longer still.
    for (const bool datum : {false, true})
        for (const ValueMode mode : {ValueMode::Right, ValueMode::Follow, ValueMode::Left}) {
            TraceScene s;
            s.cursor = mode == ValueMode::Left ? 0.5 : 99.0;
            s.w.value_mode = mode;
            if (datum) s.w.datum = 20.0;
            s.frame();
            const ImDrawData* d = s.frame();
            Box tag = glyph_box(d, IM_COL32(26, 18, 6, 255));
            ASSERT_FALSE(tag.empty());
            tag.min = ImVec2(tag.min.x - 6, tag.min.y - 2);  // the box around the text
            tag.max = ImVec2(tag.max.x + 6, tag.max.y + 2);
            for (std::size_t i = 0; i < 4; ++i) {
                const Box readout = glyph_box(d, ui::to_imgui(ui::palette().series[i]));
                ASSERT_FALSE(readout.empty()) << i;
                EXPECT_FALSE(tag.overlaps(readout)) << "readout " << i << ", datum " << datum << ", mode "
                                                    << int(mode);
            }
        }
}

// At 150 and 200 % the readouts' text grows: their rows grow with it, so that
// no readout runs into the next, and the first stays below the cursor's tag.
TEST(TimeTraceView, ReadoutRowsKeepApartAtEveryZoom) {
    for (const float zoom : {1.0f, 1.5f, 2.0f}) {
        TraceScene s;
        ui::set_zoom(zoom);
        s.cursor = 50.0;
        s.frame();
        s.frame();
        const ImDrawData* d = s.frame();
        Box tag = glyph_box(d, IM_COL32(26, 18, 6, 255));
        ASSERT_FALSE(tag.empty()) << zoom;
        std::vector<Box> rows;
        for (std::size_t i = 0; i < 4; ++i) {
            rows.push_back(glyph_box(d, ui::to_imgui(ui::palette().series[i])));
            ASSERT_FALSE(rows.back().empty()) << "readout " << i << " at " << zoom;
        }
        EXPECT_GT(rows[0].min.y, tag.max.y) << zoom;
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_GT(rows[i].min.y, rows[i - 1].max.y) << "readouts " << i - 1 << " and " << i << " at " << zoom;
    }
}

// Two overlaid scales in a 377-pixel tile at 200 %: each scale's labels keep
// to its own column instead of touching the next scale's, and a readout wider
// than the plot is set smaller, starting inside the plot rather than cut at
// its left.
TEST(TimeTraceView, OverlaidScalesAndReadoutsKeepToTheirRoomInASmallTile) {
    TraceScene s;
    ui::set_zoom(2.0f);
    s.size = ImVec2(377, 420);
    s.ds.channels[1].name = "regime_moteur_filtre_corrige";
    s.ds.channels[1].values[500] = -12345.678;  // a wide label on its scale
    s.w.curves.resize(2);
    s.w.y_layout = y_layout::Overlay{};
    s.cursor = 50.0;
    s.frame();
    s.frame();
    start_view_text_capture();
    const ImDrawData* d = s.frame();
    const std::vector<std::string> texts = take_view_text();
    const ImGuiWindow* pane = ImGui::FindWindowByName("pane");
    ASSERT_NE(pane, nullptr);
    const float rule = pane->ContentRegionRect.Min.x + trace_layout(s.w).margin + 1.0f;
    // Each scale's glyphs: left of the rule, in its curve's colour.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    Box scale[2];
    for (std::size_t i = 0; i < 2; ++i)
        for (int l = 0; l < d->CmdListsCount; ++l)
            for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
                if (v.col != ui::to_imgui(ui::palette().series[i]) || v.pos.x >= rule) continue;
                if (v.uv.x == white.x && v.uv.y == white.y) continue;
                scale[i].min = ImVec2(std::min(scale[i].min.x, v.pos.x), std::min(scale[i].min.y, v.pos.y));
                scale[i].max = ImVec2(std::max(scale[i].max.x, v.pos.x), std::max(scale[i].max.y, v.pos.y));
            }
    ASSERT_FALSE(scale[0].empty());
    ASSERT_FALSE(scale[1].empty());
    EXPECT_LT(scale[0].max.x, scale[1].min.x) << "the second scale's labels stay right of the first's";
    EXPECT_GE(scale[0].min.x, pane->ContentRegionRect.Min.x) << "the first scale's labels are whole";
    const auto readout = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("regime_moteur_filtre_corrige");
    });
    ASSERT_NE(readout, texts.end());
    const std::optional<test::TextBox> box = test::find_text(d, *readout);
    ASSERT_TRUE(box) << *readout;
    EXPECT_GT(box->min.x, rule) << "the readout starts inside the plot";
    EXPECT_LE(box->max.x, pane->Pos.x + s.size.x) << "and ends inside the tile";
}

TEST(TimeTraceView, TickLabelsAtTheEdgesAreWholeAndLocalised) {
    // 0..450 s and 0..244.6 km/h, as a MoTeC log: the X label 450 sits at the
    // right edge of the pane and the scale's 240 near the top of the plot.
    set_language(0);  // French, the tests' default
    const std::size_t n = 4501;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 122.3 + 122.3 * std::sin(0.01 * double(i));
    const Dataset ds = test::make_dataset(test::ramp_time(n, 0.1), {test::make_channel("speed", std::move(v))});
    PlotWindow w = PlotWindow::make(1, "trace", {}, y_layout::SharedFixed{0.0, 244.6});
    drop_channel(w, ds, 0);
    ui::clear_plot_states();
    test::FrameworkImGui gui;
    double cursor = 100.0;
    const ImDrawData* d = nullptr;
    for (int i = 0; i < 3; ++i)
        d = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kTracePaneW, kTracePaneH));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            plot_window_ui(w, ds, cursor, {});
            ImGui::End();
        });
    const auto x450 = test::find_text(d, "450");
    ASSERT_TRUE(x450) << "the last X label is drawn";
    EXPECT_LE(x450->max.x, kTracePaneW) << "and ends inside the pane";
    const auto y240 = test::find_text(d, "240");
    ASSERT_TRUE(y240) << "the top tick of the scale is labelled";
    EXPECT_GE(y240->min.y, 0.0f);
    EXPECT_TRUE(test::drew_text(d, "100,000 s")) << "the cursor's tag, localised";
    ui::clear_plot_states();
}

TEST(TimeTraceView, CursorFollowsThePointerAndTheArrowKeys) {
    TraceScene s;
    s.frame();
    s.hover_still();
    const double at_pointer = s.cursor;
    EXPECT_GT(at_pointer, 30.0);
    EXPECT_LT(at_pointer, 70.0);

    s.key(GLFW_KEY_RIGHT);
    EXPECT_NEAR(s.cursor, at_pointer + 0.01, 1e-9) << "10 ms step";
    s.w.step_ms = 0.0;
    s.key(GLFW_KEY_LEFT);
    EXPECT_NEAR(s.cursor, at_pointer + 0.01 - 0.0001, 1e-9) << "a zero step moves 0.1 ms";

    s.cursor = 99.9;
    s.key(GLFW_KEY_RIGHT);
    EXPECT_DOUBLE_EQ(s.cursor, 99.9) << "the cursor stays at the end of the recording";
}

TEST(TimeTraceView, TabSelectsAndHHides) {
    TraceScene s;
    s.frame();
    s.hover_still();
    s.key(GLFW_KEY_TAB);
    EXPECT_EQ(s.w.selected_curve, std::optional<std::size_t>(0));
    s.key(GLFW_KEY_TAB);
    s.key(GLFW_KEY_H);
    EXPECT_EQ(s.w.selected_curve, std::optional<std::size_t>(1));
    EXPECT_TRUE(s.w.curves[1].hidden);
    s.key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(s.w.selected_curve);
}

// A side panel drawn before the pane, as the channel panel is: a search field
// and two buttons.
// The field's line is y 18 to 37, from x 828 to 1108; the buttons follow below.
struct SidePanel {
    std::string search;
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(820, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetNextItemWidth(280);
        ui::input_text("##search", nullptr, search);
        ImGui::Button("un");
        ImGui::Button("deux");
        ImGui::End();
    }
};

// The program's keyboard: navigation on and the framework's rules in force.
void keyboard_as_in_the_program() {
    test::enable_keyboard_navigation();
    ui::install_keyboard_rules();
}

TEST(TimeTraceView, TypingStaysInAFieldBeingEditedAndThePlotTakesItsKeysOtherwise) {
    // "+", "-", "=", h and d as each layout types them, then the layout's dead
    // key (none on US), which types nothing: on QWERTZ "=" is Shift+0 and the
    // key where US has "=" is the dead acute.
    const test::TypedKey us_keys[] = {{GLFW_KEY_EQUAL, U'+'}, {GLFW_KEY_MINUS, U'-'}, {GLFW_KEY_EQUAL, U'='},
                                      {GLFW_KEY_H, U'h'}, {GLFW_KEY_D, U'd'}};
    const int us_mods[] = {ui::kModShift, 0, 0, 0, 0};
    const test::TypedKey azerty_keys[] = {{GLFW_KEY_EQUAL, U'+'}, {GLFW_KEY_6, U'-'}, {GLFW_KEY_EQUAL, U'='},
                                          {GLFW_KEY_H, U'h'}, {GLFW_KEY_D, U'd'}};
    const test::TypedKey qwertz_keys[] = {{GLFW_KEY_RIGHT_BRACKET, U'+'}, {GLFW_KEY_SLASH, U'-'}, {GLFW_KEY_0, U'='},
                                          {GLFW_KEY_H, U'h'}, {GLFW_KEY_D, U'd'}};
    const int qwertz_mods[] = {0, 0, ui::kModShift, 0, 0};
    const struct {
        const char* layout;
        ui::KeyNameFn names;
        const test::TypedKey* keys;
        const int* mods;
        int dead_key;
    } layouts[] = {{"US", test::us_key_name, us_keys, us_mods, 0},
                   {"AZERTY", test::azerty_key_name, azerty_keys, us_mods, GLFW_KEY_LEFT_BRACKET},
                   {"QWERTZ", test::qwertz_key_name, qwertz_keys, qwertz_mods, GLFW_KEY_EQUAL}};
    for (const auto& l : layouts) {
        test::KeyLayout layout(l.names);
        TraceScene s;
        keyboard_as_in_the_program();
        SidePanel side;
        const auto with_side = [&] { side.draw(); };
        const auto type_all = [&] {
            for (int i = 0; i < 5; ++i) {
                test::press_typing({l.keys[i]}, l.mods[i]);
                s.frame(with_side);
                test::release_all();
                s.frame(with_side);
            }
            if (!l.dead_key) return;
            test::press_typing({{l.dead_key, 0}});
            s.frame(with_side);
            test::release_all();
            s.frame(with_side);
        };
        s.gui.click(900, 25, [&] { s.frame(with_side); });  // in the search field
        s.hover_still(with_side);  // the field is still being edited
        type_all();
        EXPECT_EQ(side.search, "+-=hd") << l.layout << ": every key typed into the field";
        EXPECT_TRUE(s.w.zoom_history.empty()) << l.layout;
        EXPECT_FALSE(s.w.datum) << l.layout;
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << l.layout << ": the field keeps the focus";

        // Editing ends with Enter: the same keys now act on the plot.
        test::press({GLFW_KEY_ENTER});
        s.frame(with_side);
        test::release_all();
        s.frame(with_side);
        s.frame(with_side);
        ASSERT_FALSE(ImGui::GetIO().WantTextInput) << l.layout;
        type_all();
        EXPECT_EQ(side.search, "+-=hd") << l.layout;
        EXPECT_EQ(s.w.zoom_history.size(), 3u) << l.layout << ": +, - and = each zoomed, the dead key did not";
        EXPECT_TRUE(s.w.datum) << l.layout;
    }
}

TEST(TimeTraceView, KeysActWithoutAClickAfterKeyboardNavigationElsewhere) {
    TraceScene s;
    keyboard_as_in_the_program();
    SidePanel side;
    const auto with_side = [&] { side.draw(); };
    s.frame(with_side);
    // A click in the side panel, then the pointer rests over the plot and
    // Down moves the keyboard focus there: ImGui now ignores the pointer
    // until it moves again.
    s.gui.click(840, 50, [&] { s.frame(with_side); });  // on the first button
    s.hover_still(with_side);
    test::press({GLFW_KEY_DOWN});
    s.frame(with_side);
    test::release_all();
    s.frame(with_side);
    s.frame(with_side);
    ASSERT_TRUE(GImGui->NavDisableMouseHover) << "the scene needs the state keyboard navigation leaves";

    const double start = s.cursor;
    for (int i = 0; i < 5; ++i) {
        test::press({GLFW_KEY_RIGHT});
        s.frame(with_side);
        test::release_all();
        s.frame(with_side);
    }
    EXPECT_NEAR(s.cursor, start + 5 * 0.01, 1e-9) << "five presses, five steps";
    test::press({GLFW_KEY_KP_ADD});
    s.frame(with_side);
    test::release_all();
    EXPECT_EQ(s.w.zoom_history.size(), 1u);
}

TEST(TimeTraceView, WheelZoomsAboutTheCursorAndHomeRestores) {
    TraceScene s;
    s.frame();
    s.hover_still();
    const double c = s.cursor;
    ImGui::GetIO().MouseWheel = 2.0f;  // notches: 100 points
    s.frame();
    ImGui::GetIO().MouseWheel = 0.0f;
    const double f = std::exp(-0.25);
    EXPECT_NEAR(s.w.shown_x_range.first, c - f * c, 1e-6);
    EXPECT_NEAR(s.w.shown_x_range.second, c + f * (99.9 - c), 1e-6);

    s.key(GLFW_KEY_HOME);
    s.frame();
    EXPECT_NEAR(s.w.shown_x_range.first, 0.0, 1e-9);
    EXPECT_NEAR(s.w.shown_x_range.second, 99.9, 1e-9);
    ASSERT_EQ(s.w.zoom_history.size(), 1u) << "Home keeps the zoomed range for Ctrl+Z";
    s.key(GLFW_KEY_Z, ui::kModCtrl);
    s.frame();
    EXPECT_NEAR(s.w.shown_x_range.second - s.w.shown_x_range.first, f * 99.9, 1e-6);
}

TEST(TimeTraceView, ChannelDroppedOnTheWindowBecomesACurve) {
    TraceScene s;
    s.frame();
    s.gui.mouse(kTraceInsidePlot.x, kTraceInsidePlot.y, true);
    const auto source = [](std::uint64_t index) {
        return [index] {
            ImGui::SetNextWindowPos(ImVec2(1000, 700));
            ImGui::Begin("channels", nullptr, ImGuiWindowFlags_NoSavedSettings);
            if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
                ImGui::SetDragDropPayload(kChannelPayload, &index, sizeof index);
                ImGui::EndDragDropSource();
            }
            ImGui::End();
        };
    };
    s.frame(source(4));
    s.frame(source(4));
    s.gui.mouse(kTraceInsidePlot.x, kTraceInsidePlot.y, false);
    s.frame(source(4));
    ASSERT_EQ(s.w.curves.size(), 5u);
    EXPECT_EQ(s.w.curves[4].channel_index, 4u);

    // The same channel again changes nothing.
    s.gui.mouse(kTraceInsidePlot.x, kTraceInsidePlot.y, true);
    s.frame(source(4));
    s.frame(source(4));
    s.gui.mouse(kTraceInsidePlot.x, kTraceInsidePlot.y, false);
    s.frame(source(4));
    EXPECT_EQ(s.w.curves.size(), 5u);
}

TEST(TimeTraceView, RightDragBoxZoomsWhenWiderThanEightPixels) {
    struct Case {
        float dx;
        bool zooms;
    };
    for (const Case c : {Case{8.0f, false}, Case{120.0f, true}}) {
        TraceScene s;
        s.frame();
        s.hover_still();
        ImGui::GetIO().MouseDown[1] = true;
        s.frame();
        s.gui.mouse(kTraceInsidePlot.x + c.dx, kTraceInsidePlot.y + 40);
        ImGui::GetIO().MouseDown[1] = true;
        s.frame();
        ImGui::GetIO().MouseDown[1] = false;
        s.frame();
        s.frame();
        const double width = s.w.shown_x_range.second - s.w.shown_x_range.first;
        if (c.zooms) {
            EXPECT_LT(width, 30.0) << c.dx;
            EXPECT_EQ(s.w.zoom_history.size(), 1u) << c.dx;
        } else {
            EXPECT_NEAR(width, 99.9, 1e-9) << c.dx;
            EXPECT_TRUE(s.w.zoom_history.empty()) << c.dx;
        }
        EXPECT_FALSE(s.w.box_zoom_start) << c.dx;
        EXPECT_TRUE(std::holds_alternative<y_layout::SharedAuto>(s.w.y_layout)) << "no Ctrl: X only";
    }
}

TEST(TimeTraceView, CompareModeDrawsEachLapOnItsOwnTime) {
    TraceScene s;
    Selection lap;
    lap.dataset = &s.ds;
    lap.start = 20.0, lap.end = 50.0;
    lap.label = "Tour 2";
    lap.color = Rgba{10, 200, 30, 255};
    const Selection sels[] = {lap};
    ImDrawData* d = nullptr;
    for (int i = 0; i < 2; ++i)
        d = s.gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kTracePaneW, kTracePaneH));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            plot_window_ui(s.w, s.ds, s.cursor, sels);
            ImGui::End();
        });
    EXPECT_NEAR(s.w.shown_x_range.first, 0.0, 1e-9);
    EXPECT_NEAR(s.w.shown_x_range.second, 30.0, 1e-9) << "the X extent is the lap's length";
    EXPECT_TRUE(vertex_colours(d).count(ui::to_imgui(ui::Rgba{10, 200, 30, 255}))) << "lines in the lap's colour";
    EXPECT_FALSE(s.w.distance_cursor) << "a time axis publishes no distance";
}

// One recording at 10 m/s sampled each second, whose "speed" reads the time,
// with the distance from each lap's start that compare mode stores. Every
// compared lap is read at the shared distance measured from its own start,
// and never past its end: "—" there, as its line stops.
TEST(TimeTraceView, CompareModeReadsEachLapAtItsOwnPlace) {
    struct Case {
        const char* name;
        double cut;                   // laps [0, cut] and [cut, 30]
        bool first_is_second_lap;     // the axis maps through the first selection
        XAxis axis;
        double cursor;
        std::string first, second;    // the readouts of the laps
    };
    const Case cases[] = {
        // 52 m: the first lap at 5.2 s, the second 52 m after 10.5 s.
        {"distance", 10.5, false, XAxis::Distance, 5.2, "speed \u2014 A = 5.000", "speed \u2014 B = 16.000"},
        {"distance past the shorter lap", 10.5, true, XAxis::Distance, 14.8, "speed \u2014 B = 25.000",
         "speed \u2014 A = \u2014"},
        {"time past the shorter lap", 10.5, true, XAxis::Time, 14.8, "speed \u2014 B = 25.000",
         "speed \u2014 A = \u2014"},
        // An in lap of 45 m after a lap of 255 m.
        {"short last lap", 25.5, false, XAxis::Distance, 2.2, "speed \u2014 A = 2.000", "speed \u2014 B = 28.000"},
    };
    for (const Case& c : cases) {
        set_language(1);
        TraceScene s;
        std::vector<double> speed(31);
        TimeSeries travelled{test::ramp_time(31), std::vector<double>(31)};
        for (std::size_t i = 0; i < 31; ++i) {
            speed[i] = double(i);
            travelled.values[i] = 10.0 * double(i);
        }
        const std::vector<Lap> laps{{1, 0, c.cut}, {2, c.cut, 30}};
        TimeSeries rel = lap_relative_series(travelled, laps);
        s.ds = test::make_dataset(rel.times, {test::make_channel("speed", speed), test::make_channel("distance", rel.values)});
        s.w = PlotWindow::make(1, "trace", {}, y_layout::SharedAuto{});
        drop_channel(s.w, s.ds, 0);
        s.w.x_axis = c.axis;
        s.cursor = c.cursor;
        Selection a{&s.ds, 0, c.cut, 0, "A", {200, 0, 0, 255}, false, std::nullopt};
        Selection b{&s.ds, c.cut, 30, 0, "B", {0, 0, 200, 255}, false, std::nullopt};
        const std::vector<Selection> sels = c.first_is_second_lap ? std::vector{b, a} : std::vector{a, b};
        s.gui.frame([&] { test::draw_plot_pane(s.w, s.ds, s.cursor, ImVec2(kTracePaneW, kTracePaneH), sels); });
        start_view_text_capture();
        s.gui.frame([&] { test::draw_plot_pane(s.w, s.ds, s.cursor, ImVec2(kTracePaneW, kTracePaneH), sels); });
        const std::vector<std::string> texts = take_view_text();
        EXPECT_EQ(texts, (std::vector<std::string>{c.first, c.second})) << c.name;
        if (c.axis == XAxis::Time) continue;
        // What the other views are handed reads each lap the same way.
        ASSERT_TRUE(s.w.distance_cursor) << c.name;
        std::vector<Selection> handed = sels;
        for (Selection& h : handed) {
            h.cursor_distance = s.w.distance_cursor->at(s.cursor);
            h.cursor_series = s.w.distance_cursor->series_of(h);
        }
        EXPECT_NEAR(handed[0].time_at_cursor(s.cursor), sels[0].start + c.cursor, 1e-9) << c.name;
        const double second = handed[1].time_at_cursor(s.cursor);
        if (c.second.ends_with("\u2014")) EXPECT_TRUE(std::isnan(second)) << c.name;
        else EXPECT_NEAR(second, sels[1].start + *handed[0].cursor_distance / 10.0, 1e-9) << c.name;
    }
    set_language(0);
}

// A "distance" that starts again at each lap cut (10 m a second, 1 Hz): the
// sample on a cut holds the next lap's 0. A lap read at its first or last
// instant, on the time and the distance axis, reads its own samples, with
// every statistic; a lap of one sample and a cursor past the lap read "—".
TEST(TimeTraceView, CompareModeReadsALapAtItsEdges) {
    struct Case {
        const char* name;
        double cut;      // laps [0, cut] and [cut, 30]
        bool second;     // the lap compared
        XAxis axis;
        double cursor;
        ReadoutStat stat;
        std::string text;
    };
    const Case cases[] = {
        {"last instant, time", 10, false, XAxis::Time, 10, ReadoutStat::Current, "distance \u2014 L = 90.000"},
        {"last instant, distance", 10, false, XAxis::Distance, 10, ReadoutStat::Current,
         "distance \u2014 L = 90.000"},
        {"first instant between samples, time", 10.2, true, XAxis::Time, 0, ReadoutStat::Current,
         "distance \u2014 L = 8.000"},
        {"first instant between samples, distance", 10.2, true, XAxis::Distance, 0, ReadoutStat::Current,
         "distance \u2014 L = 8.000"},
        // The next lap's 0 on the cut is no sample of the lap's statistics.
        {"change over the lap", 10, false, XAxis::Time, 5, ReadoutStat::Delta, "distance \u0394 \u2014 L = 90.000"},
        {"mean over the lap", 10, false, XAxis::Time, 5, ReadoutStat::Average, "distance moy \u2014 L = 45.000"},
        {"past the lap", 10, false, XAxis::Time, 12, ReadoutStat::Current, "distance \u2014 L = \u2014"},
        {"a lap of one sample", 10, false, XAxis::Time, 0, ReadoutStat::Current, "distance \u2014 L = \u2014"},
    };
    for (const Case& c : cases) {
        set_language(1);
        TraceScene s;
        const std::vector<Lap> laps{{1, 0, c.cut}, {2, c.cut, 30}};
        TimeSeries travelled{test::ramp_time(31), {}};
        for (double t : travelled.times) travelled.values.push_back(10.0 * t);
        const TimeSeries rel = lap_relative_series(travelled, laps);
        s.ds = test::make_dataset(rel.times, {test::make_channel("distance", rel.values)});
        s.w = PlotWindow::make(1, "trace", {}, y_layout::SharedAuto{});
        drop_channel(s.w, s.ds, 0);
        s.w.x_axis = c.axis;
        s.w.readout_stat = c.stat;
        s.cursor = c.cursor;
        Lap lap = laps[c.second ? 1 : 0];
        if (std::string(c.name) == "a lap of one sample") lap = {2, 10, 10};
        const std::vector<Selection> sels{Selection{&s.ds, lap.start, lap.end, 0, "L", {200, 0, 0, 255}, false,
                                                    std::nullopt}};
        s.gui.frame([&] { test::draw_plot_pane(s.w, s.ds, s.cursor, ImVec2(kTracePaneW, kTracePaneH), sels); });
        start_view_text_capture();
        s.gui.frame([&] { test::draw_plot_pane(s.w, s.ds, s.cursor, ImVec2(kTracePaneW, kTracePaneH), sels); });
        EXPECT_EQ(take_view_text(), (std::vector<std::string>{c.text})) << c.name;
    }
    set_language(0);
}

// A recording compared whole, its delta 2 + 0.5 t s, read at 10 s over the
// whole view: re-zeroing at the view's left edge takes its first delta as
// base only where that rests on a fix on the reference's path; a whole entry
// beside its own laps reads its own channels before its recording's.
TEST(TimeTraceView, CompareModeReZeroesADeltaOnlyFromAFixOnThePath) {
    struct Case {
        const char* name;
        const char* channel;
        std::vector<Range> off_path;
        bool own_channels;
        std::string text;
    };
    const Case cases[] = {
        {"switched on in the paddock", "delta_gps", {{0, 3}}, false, "delta_gps \u2014 W = 7.000"},
        {"switched on on the path", "delta_gps", {}, false, "delta_gps \u2014 W = 5.000"},
        {"off the path later only", "delta_gps", {{4, 6}}, false, "delta_gps \u2014 W = 5.000"},
        {"a delta by distance has no path", "delta_t", {{0, 3}}, false, "delta_t \u2014 W = 5.000"},
        {"its own channels first", "delta_gps", {{0, 3}}, true, "delta_gps \u2014 W = 70.000"},
    };
    for (const Case& c : cases) {
        set_language(1);
        TraceScene s;
        std::vector<double> delta;
        for (double t : test::ramp_time(31)) delta.push_back(2 + 0.5 * t);
        s.ds = test::make_dataset(test::ramp_time(31), {test::make_channel(c.channel, delta)});
        for (double& v : delta) v *= 10;
        const Dataset own = test::make_dataset(test::ramp_time(31), {test::make_channel(c.channel, delta)});
        s.w = PlotWindow::make(1, "trace", {}, y_layout::SharedAuto{});
        drop_channel(s.w, s.ds, 0);
        s.cursor = 10;
        Selection whole{&s.ds, 0, 30, 0, "W", {200, 0, 0, 255}, false, std::nullopt};
        whole.off_path = c.off_path;
        if (c.own_channels) whole.own_channels = &own;
        const std::vector<Selection> sels{whole};
        s.gui.frame([&] { test::draw_plot_pane(s.w, s.ds, s.cursor, ImVec2(kTracePaneW, kTracePaneH), sels); });
        start_view_text_capture();
        s.gui.frame([&] { test::draw_plot_pane(s.w, s.ds, s.cursor, ImVec2(kTracePaneW, kTracePaneH), sels); });
        EXPECT_EQ(take_view_text(), (std::vector<std::string>{c.text})) << c.name;
    }
    set_language(0);
}

// Laps OUT, 1, 2, IN with 1 and 2 joined: the view's laps keep their numbers
// and are named with the recording's lap count, so the strip and the lap
// lines read 1 and 2, not IN IN.
TEST(TimeTraceView, JoinedLapsKeepTheirNames) {
    TraceScene s;
    s.w.lap_bands = true;
    s.w.lap_bounds = {{2, 0, 50, false}, {3, 50, 99.9, false}};
    s.w.lap_count = 4;
    s.frame();
    ImDrawData* d = s.frame();
    EXPECT_FALSE(test::drew_text(d, "IN"));
    EXPECT_TRUE(test::drew_text(d, "1"));
    EXPECT_TRUE(test::drew_text(d, "2"));
    s.w.lap_count = 0;  // named by the two laps shown alone
    s.frame();
    d = s.frame();
    EXPECT_TRUE(test::drew_text(d, "IN")) << "the fault the count mends";
}

TEST(TimeTraceView, MaxMinWindowRowsAreCachedForTheVisibleRange) {
    TraceScene s;
    s.frame();
    s.hover_still();
    s.key(GLFW_KEY_M, ui::kModCtrl);
    EXPECT_TRUE(s.w.max_min_open);
    s.frame();
    ASSERT_TRUE(s.w.max_min_cache.rows);
    EXPECT_EQ(s.w.max_min_cache.rows->size(), 4u);
    EXPECT_NEAR(s.w.max_min_cache.lo, 0.0, 1e-9);
    EXPECT_NEAR(s.w.max_min_cache.hi, 99.9, 1e-9);
}

TEST(TimeTraceView, OtherKindsShowANoteAndNoPlot) {
    TraceScene s;
    s.w.kind = WindowKind::Histogram;
    s.frame();
    EXPECT_EQ(s.w.shown_x_range, (Range{0.0, 1.0}));
}

TEST(FloatingPlotWindow, ClosedShowsNothingAndAFillIsAtLeastMinimal) {
    TraceScene s;
    std::optional<FloatingResult> r;
    s.w.open = false;
    s.gui.frame([&] { r = show_floating_plot_window(s.w, s.ds, s.cursor, {}, ImVec2(10, 10), ImVec2(50, 30)); });
    EXPECT_FALSE(r);

    s.w.open = true;
    s.w.fill_request = true;
    s.gui.frame([&] { r = show_floating_plot_window(s.w, s.ds, s.cursor, {}, ImVec2(10, 10), ImVec2(50, 30)); });
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->max.x - r->min.x, 60.0f);
    EXPECT_FLOAT_EQ(r->max.y - r->min.y, 30.0f);
    EXPECT_FLOAT_EQ(r->min.x, 10.0f);
    EXPECT_FALSE(r->dragging);
    EXPECT_FALSE(s.w.fill_request);
}

} // namespace
} // namespace vorn
