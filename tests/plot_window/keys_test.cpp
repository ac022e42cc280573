// Time-trace shortcuts: the key record applied to a window, and the presses
// of the framework's key layer read into that record.
#include "plot_window/keys.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "base/i18n.h"
#include "framework/header_buttons.h"
#include "framework/keys.h"
#include "framework/framework_harness.h"
#include "framework/key_layouts.h"

namespace vorn {
namespace {

// The curves are default-built, so tests reach only the state the keys change: selection, hidden
// flags, ranges and histories. Most tests pass 0, as their keys don't need a curve.
PlotWindow window_with_curves(std::size_t n) {
    std::vector<PlotCurve> curves(n);
    return PlotWindow::make(1, "w", std::move(curves), y_layout::Overlay{});
}

// Describes a cursor in a view of {10, 20} within an extent of 0 to 100. The step is fixed at that
// of a 10 s span, 0.01, and doesn't follow `visible`, so a test that needs another step overwrites
// `step_s`. The axis map stays unset here.
TraceKeyInput input(double cursor, Range visible = {10, 20}) {
    TraceKeyInput in;
    in.cursor = cursor;
    in.step_s = trace_key_step(10.0);
    in.visible = visible;
    in.extent_lo = 0;
    in.extent_hi = 100;
    return in;
}

// The step is a thousandth of the span, 10 giving 0.01, with a floor of 0.0001 that also catches
// zero and negative spans. Without the floor an arrow press on an empty span would leave the
// cursor where it is.
TEST(TraceKeys, ArrowsProposeTheCursorOneStepAway) {
    EXPECT_DOUBLE_EQ(trace_key_step(10.0), 0.01);
    EXPECT_DOUBLE_EQ(trace_key_step(0.0), 0.0001);
    EXPECT_DOUBLE_EQ(trace_key_step(-5.0), 0.0001);
    PlotWindow w = window_with_curves(0);
    TraceKeyInput in = input(15);
    in.step_s = trace_key_step(0.0);
    // The new cursor comes back as an optional result for the caller to apply; a record with no
    // key set yields an empty one.
    EXPECT_DOUBLE_EQ(*handle_trace_keys({.left = true}, w, in), 15 - 0.0001);
    EXPECT_DOUBLE_EQ(*handle_trace_keys({.right = true}, w, in), 15 + 0.0001);
    EXPECT_FALSE(handle_trace_keys({}, w, in));
}

TEST(TraceKeys, ZoomAboutTheCursorStaysInsideTheExtent) {
    // One key press on a given view; `want` is the range the window should request afterwards.
    struct Case {
        TraceKeys keys;
        double cursor;
        Range visible;
        Range want;
    };
    // Zoom-in scales each side's distance from the anchor by 0.6. With the cursor at 15 in {10,
    // 20}, both sides shrink from 5 to 3, giving {12, 18}. With the anchor at the left edge, 10,
    // the left distance is 0 and the right one shrinks from 10 to 6, giving {10, 16}.
    const Case cases[] = {
        {{.zoom_in = true}, 15, {10, 20}, {12, 18}},
        {{.zoom_in = true}, 5, {10, 20}, {10, 16}},  // cursor left of view: zoom about the left edge
        {{.zoom_out = true}, 15, {10, 20}, {15 - 5 * kZoomOutFactor, 15 + 5 * kZoomOutFactor}},
        {{.zoom_out = true}, 15, {1, 99}, {0, 100}},  // clamped to the extent
        {{.home = true}, 15, {10, 20}, {0, 100}},
    };
    for (const auto& c : cases) {
        PlotWindow w = window_with_curves(0);
        handle_trace_keys(c.keys, w, input(c.cursor, c.visible));
        ASSERT_TRUE(w.requested_x_range);
        EXPECT_DOUBLE_EQ(w.requested_x_range->first, c.want.first) << c.cursor;
        EXPECT_DOUBLE_EQ(w.requested_x_range->second, c.want.second) << c.cursor;
        // The history receives the view as it was before the key, not the requested range, since
        // that is what undo has to bring back.
        EXPECT_EQ(w.zoom_history, (std::vector<Range>{c.visible}));
    }
    // Repeated zoom-in never leaves the extent.
    PlotWindow w = window_with_curves(0);
    Range view{0, 100};
    // The cursor at -50 lies left of each view, so the left edge is the anchor: {0, 100} becomes
    // {0, 60}, then {0, 36}. Anchoring at the cursor itself would pull the range below 0.
    for (int i = 0; i < 20; ++i) {
        handle_trace_keys({.zoom_in = true}, w, input(-50, view));
        // The handler only requests a range, so the test plays the part of the plot and feeds the
        // request back as the next visible view.
        view = *w.requested_x_range;
        ASSERT_GE(view.first, 0.0);
        ASSERT_LE(view.second, 100.0);
    }
}

// The cursor stays a time while the view and extent are distances. The map takes time 5 to
// distance 500, the middle of {400, 600}, so the half-width of 100 shrinks to 60 and the request
// is {440, 560}. Using the raw 5 as the anchor would put it left of the view and zoom about 400.
TEST(TraceKeys, ZoomOnADistanceAxisAnchorsAtTheMappedCursor) {
    PlotWindow w = window_with_curves(0);
    const std::vector<double> t{0, 10}, x{0, 1000};
    TraceKeyInput in = input(5, {400, 600});
    in.extent_hi = 1000;
    in.map_t = t;
    in.map_x = x;
    handle_trace_keys({.zoom_in = true}, w, in);
    EXPECT_DOUBLE_EQ(w.requested_x_range->first, 500 - 100 * 0.6);
    EXPECT_DOUBLE_EQ(w.requested_x_range->second, 500 + 100 * 0.6);
}

TEST(TraceKeys, HistoryUndoRedoAndItsLimit) {
    PlotWindow w = window_with_curves(0);
    // Each call passes as visible the view the previous request led to, because that view is what
    // gets stored. Home saves {10, 20}; undo takes it back and keeps {0, 100} for redo; redo then
    // returns {0, 100} and saves {10, 20} again.
    handle_trace_keys({.home = true}, w, input(0, {10, 20}));
    handle_trace_keys({.undo = true}, w, input(0, {0, 100}));
    EXPECT_EQ(*w.requested_x_range, (Range{10, 20}));
    EXPECT_TRUE(w.zoom_history.empty());
    handle_trace_keys({.redo = true}, w, input(0, {10, 20}));
    EXPECT_EQ(*w.requested_x_range, (Range{0, 100}));
    EXPECT_EQ(w.zoom_history, (std::vector<Range>{{10, 20}}));

    // Empty lists: nothing happens.
    PlotWindow e = window_with_curves(0);
    handle_trace_keys({.undo = true, .redo = true}, e, input(0));
    EXPECT_FALSE(e.requested_x_range);

    // The 51st push drops the oldest; a push empties the redo list.
    PlotWindow h = window_with_curves(0);
    h.redo_history.push_back({1, 2});
    // Pushes {0, 1} to {50, 51}. The limit drops {0, 1}, so the front is {1, 2} from the second
    // push; its equality with the redo entry seeded above is a coincidence.
    for (int i = 0; i < 51; ++i) push_zoom_history(h, {double(i), double(i + 1)});
    ASSERT_EQ(h.zoom_history.size(), kZoomHistoryMax);
    EXPECT_EQ(h.zoom_history.front(), (Range{1, 2}));
    EXPECT_EQ(h.zoom_history.back(), (Range{50, 51}));
    EXPECT_TRUE(h.redo_history.empty());
}

TEST(TraceKeys, DatumToolWindowsAndGoTo) {
    PlotWindow w = window_with_curves(0);
    // Several keys set in one record all take effect in the same call. The datum takes the
    // cursor's exact value, unlike the go-to text below, which is rounded.
    handle_trace_keys({.datum = true, .max_min = true, .show_minmax = true}, w, input(-12.3456));
    EXPECT_EQ(w.datum, -12.3456);
    EXPECT_TRUE(w.max_min_open);
    EXPECT_TRUE(w.show_minmax);
    // `max_min` toggles, so this second press closes what the first opened.
    handle_trace_keys({.clear_datum = true, .max_min = true}, w, input(0));
    EXPECT_FALSE(w.datum);
    EXPECT_FALSE(w.max_min_open);

    // The language is global state and decides how the go-to text is written: 0 gives a U+2212
    // minus and a decimal comma, 1 a plain hyphen and a point. Both round -12.3456 to three
    // decimals.
    set_language(0);
    handle_trace_keys({.go_to = true}, w, input(-12.3456));
    EXPECT_TRUE(w.goto_open);
    EXPECT_EQ(w.goto_text, "\u221212,346");
    set_language(1);
    // Pressing the key while the go-to field is already open fills the text afresh.
    handle_trace_keys({.go_to = true}, w, input(-12.3456));
    // The text is already built, so the language can go back to 0 here and not leak into later
    // tests.
    set_language(0);
    EXPECT_EQ(w.goto_text, "-12.346");
}

TEST(TraceKeys, TabHideAndEscape) {
    PlotWindow none = window_with_curves(0);
    handle_trace_keys({.tab = true}, none, input(0));
    EXPECT_FALSE(none.selected_curve);

    PlotWindow w = window_with_curves(3);
    std::vector<std::size_t> seen;
    // One press more than there are curves, to show the wrap from 2 back to 0. It also leaves
    // curve 0 selected for the hide checks that follow.
    for (int i = 0; i < 4; ++i) {
        handle_trace_keys({.tab = true}, w, input(0));
        seen.push_back(*w.selected_curve);
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 0}));
    handle_trace_keys({.hide = true}, w, input(0));
    EXPECT_TRUE(w.curves[0].hidden);
    handle_trace_keys({.hide = true}, w, input(0));
    EXPECT_FALSE(w.curves[0].hidden);

    // Escape undoes one thing per press: datum picking first, the selection only when no picking
    // is active.
    w.datum_pick = true;
    handle_trace_keys({.escape = true}, w, input(0));
    EXPECT_FALSE(w.datum_pick);
    EXPECT_EQ(w.selected_curve, 0u) << "the first Escape only leaves datum picking";
    handle_trace_keys({.escape = true}, w, input(0));
    EXPECT_FALSE(w.selected_curve);

    // With 3 curves, index 7 is past the end, so hiding must check it before touching `curves`.
    // Tab can't just step on and wrap either, as (7 + 1) % 3 would select 2.
    w.selected_curve = 7;  // stale index: H does nothing, Tab restarts at 0
    handle_trace_keys({.hide = true}, w, input(0));
    handle_trace_keys({.tab = true}, w, input(0));
    EXPECT_EQ(w.selected_curve, 0u);
}

TEST(ReadTraceKeys, ModifiersMatchAsTheShortcutsAsk) {
    // A member pointer names the flag each row checks, so one loop can cover them all. Rows with
    // `want` false check only that flag; the press may still set another, as Ctrl+D does with
    // `clear_datum`.
    struct Case {
        int key, mods;
        bool TraceKeys::*field;
        bool want;
    };
    const Case cases[] = {
        {GLFW_KEY_LEFT, 0, &TraceKeys::left, true},
        {GLFW_KEY_LEFT, ui::kModShift, &TraceKeys::left, true},  // Shift ignored
        {GLFW_KEY_LEFT, ui::kModCtrl, &TraceKeys::left, false},  // Ctrl must match
        {GLFW_KEY_D, 0, &TraceKeys::datum, true},
        {GLFW_KEY_D, ui::kModCtrl, &TraceKeys::datum, false},
        {GLFW_KEY_D, ui::kModCtrl, &TraceKeys::clear_datum, true},
        {GLFW_KEY_M, ui::kModCtrl, &TraceKeys::max_min, true},
        {GLFW_KEY_M, ui::kModShift, &TraceKeys::show_minmax, true},
        {GLFW_KEY_M, 0, &TraceKeys::show_minmax, false},  // Shift required
        {GLFW_KEY_EQUAL, ui::kModShift, &TraceKeys::zoom_in, true},
        {GLFW_KEY_KP_ADD, 0, &TraceKeys::zoom_in, true},
        {GLFW_KEY_MINUS, 0, &TraceKeys::zoom_out, true},
        {GLFW_KEY_Z, ui::kModCtrl, &TraceKeys::undo, true},
        {GLFW_KEY_Z, 0, &TraceKeys::undo, false},
        {GLFW_KEY_Y, ui::kModCtrl, &TraceKeys::redo, true},
        {GLFW_KEY_HOME, 0, &TraceKeys::home, true},
        {GLFW_KEY_INSERT, 0, &TraceKeys::go_to, true},
        {GLFW_KEY_TAB, 0, &TraceKeys::tab, true},
        {GLFW_KEY_H, 0, &TraceKeys::hide, true},
        {GLFW_KEY_ESCAPE, 0, &TraceKeys::escape, true},
    };
    test::FrameworkImGui gui;  // the key layer lives in the framework's context
    for (const auto& c : cases) {
        // Presses stay queued until read or cleared, and a row that expects false may leave its
        // own unread. Clearing keeps it from reaching the next row.
        ui::clear_key_events();
        ui::push_key_event(c.key, c.mods, true);
        const TraceKeys k = read_trace_keys();
        EXPECT_EQ(k.*(c.field), c.want) << c.key << " mods " << c.mods;
        // Consumed keys are not seen twice in a frame.
        if (c.want) {
            // No new frame starts between the two reads, so the flag can only be false because the
            // first read used up the press. Rows that expect false would pass this trivially and
            // are skipped.
            EXPECT_FALSE(read_trace_keys().*(c.field));
        }
    }
    ui::clear_key_events();
}

// The plot keys answer what the keyboard prints: the physical keys of each
// layout that print the shortcut's character, pressed in turn.
TEST(ReadTraceKeys, KeysFollowTheLayout) {
    // `code` is the physical key, named by GLFW after its US position, and `names` tells what that
    // key prints. On AZERTY the key at the US W position prints Z, so `GLFW_KEY_W` with Ctrl must
    // undo.
    struct Case {
        const char* layout;
        ui::KeyNameFn names;
        int code, mods;
        bool TraceKeys::*field;
        bool want;
    };
    using test::azerty_key_name, test::qwertz_key_name, test::us_key_name;
    const Case cases[] = {
        {"US Ctrl+Z", us_key_name, GLFW_KEY_Z, ui::kModCtrl, &TraceKeys::undo, true},
        {"AZERTY Ctrl+Z", azerty_key_name, GLFW_KEY_W, ui::kModCtrl, &TraceKeys::undo, true},
        {"AZERTY Ctrl+W is not undo", azerty_key_name, GLFW_KEY_Z, ui::kModCtrl, &TraceKeys::undo, false},
        {"QWERTZ Ctrl+Z", qwertz_key_name, GLFW_KEY_Y, ui::kModCtrl, &TraceKeys::undo, true},
        {"QWERTZ Ctrl+Y", qwertz_key_name, GLFW_KEY_Z, ui::kModCtrl, &TraceKeys::redo, true},
        {"AZERTY Ctrl+M", azerty_key_name, GLFW_KEY_SEMICOLON, ui::kModCtrl, &TraceKeys::max_min, true},
        {"AZERTY Ctrl+comma is not M", azerty_key_name, GLFW_KEY_M, ui::kModCtrl, &TraceKeys::max_min, false},
        {"AZERTY Shift+M", azerty_key_name, GLFW_KEY_SEMICOLON, ui::kModShift, &TraceKeys::show_minmax, true},
        {"AZERTY minus", azerty_key_name, GLFW_KEY_6, 0, &TraceKeys::zoom_out, true},
        {"AZERTY ) is not minus", azerty_key_name, GLFW_KEY_MINUS, 0, &TraceKeys::zoom_out, false},
        {"AZERTY + (Shift with =)", azerty_key_name, GLFW_KEY_EQUAL, ui::kModShift, &TraceKeys::zoom_in, true},
        {"QWERTZ plus", qwertz_key_name, GLFW_KEY_RIGHT_BRACKET, 0, &TraceKeys::zoom_in, true},
        {"QWERTZ minus", qwertz_key_name, GLFW_KEY_SLASH, 0, &TraceKeys::zoom_out, true},
        {"QWERTZ ß is not minus", qwertz_key_name, GLFW_KEY_MINUS, 0, &TraceKeys::zoom_out, false},
        {"QWERTZ D", qwertz_key_name, GLFW_KEY_D, 0, &TraceKeys::datum, true},
        {"AZERTY H", azerty_key_name, GLFW_KEY_H, 0, &TraceKeys::hide, true},
    };
    test::FrameworkImGui gui;
    for (const auto& c : cases) {
        // Lives for one iteration, so the press is both pushed and read under the row's own
        // layout.
        test::KeyLayout layout(c.names);
        ui::clear_key_events();
        ui::push_key_event(c.code, c.mods, true);
        EXPECT_EQ(read_trace_keys().*(c.field), c.want) << c.layout;
    }
    ui::clear_key_events();
}

TEST(HeaderButtons, SquareSideSymbolInsetAndClick) {
    test::FrameworkImGui gui;  // the bounds are points: the zoom lives in the context
    // The side follows the given height but is held between 16 and 22: 10 is raised to 16, 19
    // passes unchanged and 40 is cut to 22.
    EXPECT_EQ(ui::header_button_side(10.0f), 16.0f);
    EXPECT_EQ(ui::header_button_side(19.0f), 19.0f);
    EXPECT_EQ(ui::header_button_side(40.0f), 22.0f);
    ImVec2 a, b;
    // A 20-point square gives a symbol from 6 to 14, inset by 6 on both sides.
    ui::header_symbol_rect(ImVec2(0, 0), ImVec2(20, 20), a, b);
    EXPECT_FLOAT_EQ(a.x, 6.0f);
    EXPECT_FLOAT_EQ(b.y, 14.0f);

    ImVec2 min, max;
    // Draws both buttons but keeps only the close button's bounds and click. The click is
    // accumulated with "or", so it survives later frames and the test needn't know which frame
    // reports it.
    auto body = [&](bool* clicked) {
        test::in_window([&] {
            const ui::Response r = ui::close_cross_button("close");
            ui::maximize_square_button("max");
            min = r.min;
            max = r.max;
            if (clicked) *clicked = *clicked || r.clicked;
        });
    };
    // This frame only lays the buttons out: the bounds, and so the point to click, aren't known
    // before it.
    gui.frame([&] { body(nullptr); });
    const float side = max.x - min.x;
    EXPECT_GE(side, 16.0f);
    EXPECT_LE(side, 22.0f);
    const float cx = (min.x + max.x) / 2, cy = (min.y + max.y) / 2;
    bool clicked = false;
    // The pointer hovers, presses and releases in three separate frames, because an immediate-mode
    // button sees a click only as a change of mouse state between frames.
    gui.mouse(cx, cy, false);
    gui.frame([&] { body(&clicked); });
    gui.mouse(cx, cy, true);
    gui.frame([&] { body(&clicked); });
    gui.mouse(cx, cy, false);
    gui.frame([&] { body(&clicked); });
    EXPECT_TRUE(clicked);
}

} // namespace
} // namespace vorn
