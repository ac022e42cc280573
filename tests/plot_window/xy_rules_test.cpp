// The X/Y view's rules without a GUI: the X curve, frames, margins and scale
// columns, cursor sample, readout text and clicks, hover pick, box zoom and
// the X/Y shortcuts.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "framework/keys.h"
#include "plot_window/keys.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/xy.h"

namespace vorn {
namespace {

// Calls the X/Y functions directly on hand-built windows, curves and views, so every expected
// value can be worked out by hand. Window rules are checked through the state they change: the
// curve lists, the single and selected curve, the bounds request and the two zoom stacks. No view
// applies a bounds request between calls here, so the shortcut tests pass the current bounds in
// themselves. The last tests follow the data path, from pairing Y values with X samples to
// collecting finite points mapped into a frame.
PlotCurve channel_curve(std::size_t channel) {
    PlotCurve c;
    c.channel_index = channel;
    return c;
}

// Y curves get channels from 10 up and X curves from 0 up, so a channel index tells which list a
// curve came from. The X list is filled directly, without the X curve rule, so a test can start
// from counts the rule would change, such as none or three.
PlotWindow xy_window(std::size_t y_curves, std::size_t x_curves, YLayout layout = y_layout::Overlay{}) {
    std::vector<PlotCurve> ys;
    for (std::size_t i = 0; i < y_curves; ++i) ys.push_back(channel_curve(10 + i));
    PlotWindow w = PlotWindow::make(1, "xy", std::move(ys), layout);
    w.kind = WindowKind::Xy;
    for (std::size_t i = 0; i < x_curves; ++i) w.xy_x_curves.push_back(channel_curve(i));
    return w;
}

TEST(XyCurveRule, KeepsOneXCurveOrTakesTheFirstYCurve) {
    {
        PlotWindow w = xy_window(2, 3);
        // Axis 2 is valid among three X curves and 7 is not. Once only one X curve is left, both
        // have to become 0.
        w.curves[0].x_axis = 2;
        w.curves[1].x_axis = 7;
        EXPECT_TRUE(apply_x_curve_rule(w));
        ASSERT_EQ(w.xy_x_curves.size(), 1u);
        EXPECT_EQ(w.xy_x_curves[0].channel_index, 0u) << "the first X curve is kept";
        EXPECT_EQ(w.curves[0].x_axis, 0u);
        EXPECT_EQ(w.curves[1].x_axis, 0u);
    }
    {
        // The curve is moved, not copied: channel 10 leaves the Y list, and channel 11 is the only
        // Y curve left.
        PlotWindow w = xy_window(2, 0);
        EXPECT_TRUE(apply_x_curve_rule(w));
        ASSERT_EQ(w.xy_x_curves.size(), 1u);
        EXPECT_EQ(w.xy_x_curves[0].channel_index, 10u) << "the first Y curve becomes X";
        ASSERT_EQ(w.curves.size(), 1u);
        EXPECT_EQ(w.curves[0].channel_index, 11u);
    }
    {
        PlotWindow w = xy_window(0, 1);
        EXPECT_FALSE(apply_x_curve_rule(w)) << "an X curve alone: empty state";
        // Taking the only Y curve as X would leave nothing to plot against it, so the rule leaves
        // the window as it is.
        PlotWindow one = xy_window(1, 0);
        EXPECT_FALSE(apply_x_curve_rule(one)) << "one Y curve and no X: empty state";
        EXPECT_EQ(one.curves.size(), 1u) << "and it stays a Y curve";
    }
    {
        PlotWindow w = xy_window(2, 1);
        // With two Y curves the last valid index is 1, so 2 is the first index past the end. The
        // second call below shows that a valid index survives the rule.
        w.single_curve = 2;
        EXPECT_TRUE(apply_x_curve_rule(w));
        EXPECT_FALSE(w.single_curve) << "past the end: cleared";
        w.single_curve = 1;
        apply_x_curve_rule(w);
        EXPECT_EQ(w.single_curve, 1u);
    }
}

TEST(XyFrames, ByLayoutAndSingleCurve) {
    struct Case {
        const char* what;
        YLayout layout;
        std::size_t curves;
        std::optional<std::size_t> single;
        std::vector<Range> want;
    };
    // Lanes go from the top down: the first curve has the highest frame. With three curves they
    // repeat every 1/3, each 0.3 high with a gap of about 0.033. A single curve takes the full
    // 0.02 to 0.98 while the others keep their lane frames, so the result still has one entry per
    // curve.
    const Case cases[] = {
        {"lanes", y_layout::Lanes{}, 3, std::nullopt, {{0.6867, 0.9867}, {0.3533, 0.6533}, {0.02, 0.32}}},
        {"manual", y_layout::Manual{}, 1, std::nullopt, {{0.0, 0.02}}},
        {"overlay", y_layout::Overlay{}, 2, std::nullopt, {{0.02, 0.98}, {0.02, 0.98}}},
        {"shared", y_layout::SharedAuto{}, 2, std::nullopt, {{0.02, 0.98}, {0.02, 0.98}}},
        {"lanes, single", y_layout::Lanes{}, 3, 1, {{0.6867, 0.9867}, {0.02, 0.98}, {0.02, 0.32}}},
    };
    for (const Case& c : cases) {
        PlotWindow w = xy_window(c.curves, 1, c.layout);
        w.single_curve = c.single;
        if (std::holds_alternative<y_layout::Manual>(c.layout)) {
            // These edges leave a sliver at the bottom of the plot: the expected frame is 0 to
            // 0.02, not an empty or negative one.
            w.curves[0].man_top = 0.99f;
            w.curves[0].man_bottom = 0.5f;
        }
        const std::vector<Range> got = xy_frames(w);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The lane values in the table are rounded to four decimals (0.98667 is written
            // 0.9867), hence a tolerance of half the last digit.
            EXPECT_NEAR(got[i].first, c.want[i].first, 5e-5) << c.what << " curve " << i;
            EXPECT_NEAR(got[i].second, c.want[i].second, 5e-5) << c.what << " curve " << i;
        }
    }
}

TEST(XyMargin, ScaleColumnsAndANarrowWindow) {
    // Each column adds 52 to a fixed 6: 6 + 3 × 52 = 162, and 6 + 52 = 58 for one. Lanes and the
    // shared scale need one column whatever the curve count.
    EXPECT_FLOAT_EQ(xy_margin(y_layout::Overlay{}, 3), 162.0f);
    EXPECT_FLOAT_EQ(xy_margin(y_layout::Manual{}, 0), 58.0f) << "one column at least";
    EXPECT_FLOAT_EQ(xy_margin(y_layout::Lanes{}, 3), 58.0f);
    EXPECT_FLOAT_EQ(xy_margin(y_layout::SharedAuto{}, 5), 58.0f);
    // Per-curve columns: right edges at L + w × (c + 1), w = (m − 4) / visible.
    const float m = xy_margin(y_layout::Overlay{}, 2);
    // Two columns give m = 110, so w = (110 − 4) / 2 = 53.
    EXPECT_FLOAT_EQ(xy_scale_edge(y_layout::Overlay{}, 100, m, 2, 0), 100 + 53);
    EXPECT_FLOAT_EQ(xy_scale_edge(y_layout::Overlay{}, 100, m, 2, 1), 100 + 106);
    EXPECT_FLOAT_EQ(xy_scale_edge(y_layout::Lanes{}, 100, 58, 2, 1), 159) << "one shared edge";
    // The plot starts 4 points after the margin: 58 + 4 = 62. In the 100-point window that would
    // be 114, so the start is pulled back to 100 − 60 = 40. At 40 points wide the same sum gives
    // −20, which is raised to 0.
    EXPECT_FLOAT_EQ(xy_plot_left(0, 1000, 58), 62);
    EXPECT_FLOAT_EQ(xy_plot_left(0, 100, 110), 40) << "a 100-point window keeps a 60-point plot";
    EXPECT_FLOAT_EQ(xy_plot_left(0, 40, 110), 0) << "and never starts left of the region";
}

TEST(XyCursorSample, NearestSampleEarlierOnATie) {
    const std::vector<double> t{0, 1, 2, 3};
    struct Case {
        double at;
        std::size_t want;
    };
    // Times before the first or after the last sample take the end sample. 0.5 is equally far from
    // samples 0 and 1 and goes to 0.
    for (const Case c : {Case{-5, 0}, {0.4, 0}, {0.5, 0}, {0.6, 1}, {2.9, 3}, {9, 3}})
        EXPECT_EQ(xy_cursor_sample(t, c.at), c.want) << c.at;
    EXPECT_FALSE(xy_cursor_sample({}, 1.0));
    EXPECT_FALSE(xy_cursor_sample(t, test::kNaN)) << "a cursor that stands nowhere marks no sample";
}

TEST(XyReadout, TextClicksAndStrikes) {
    // The language is global state that sets the decimal sign: a comma for 0, a point for 1. The
    // test sets it before each group of texts and ends on 0.
    set_language(0);
    EXPECT_EQ(xy_readout_text("rpm", 123.4567), "rpm = 123,457");
    EXPECT_EQ(xy_readout_text("g", std::nan("")), "g = NaN");
    EXPECT_EQ(xy_readout_text("g", -0.5, 3), "g = \u22120,500  (BF\u00b03)");
    set_language(1);
    EXPECT_EQ(xy_readout_text("rpm", 123.4567), "rpm = 123.457");
    EXPECT_EQ(std::string(xy_hint_text()), "right-click: options \u2014 \u2190/\u2192: single channel \u2014 box: right-drag");
    set_language(0);
    EXPECT_EQ(std::string(xy_hint_text()),
              "clic droit : options \u2014 \u2190/\u2192 : canal unique \u2014 cadre : glisser droit");

    const std::vector<double> v{1, 2};
    EXPECT_EQ(xy_value_at(v, 1), 2);
    EXPECT_TRUE(std::isnan(xy_value_at(v, 2))) << "past the end";
    EXPECT_TRUE(std::isnan(xy_value_at(v, std::nullopt))) << "no cursor sample";

    PlotWindow w = xy_window(3, 1);
    xy_click_readout(w, 1);
    EXPECT_EQ(w.selected_curve, 1u);
    xy_click_readout(w, 1);
    EXPECT_FALSE(w.selected_curve) << "a second click unselects";
    w.curves[0].hidden = true;
    // Curve 1 is not hidden, yet it is struck because another curve is shown alone. Curve 0 is
    // struck on both counts.
    w.single_curve = 2;
    EXPECT_TRUE(xy_row_struck(w, 0));
    EXPECT_TRUE(xy_row_struck(w, 1));
    EXPECT_FALSE(xy_row_struck(w, 2));
    EXPECT_EQ(xy_visible_curves(w), (std::vector<std::size_t>{2}));
}

TEST(XyValueRange, CachedRangeOrZeroToOne) {
    PlotCurve c;
    c.full_min = -2;
    c.full_max = 6;
    EXPECT_EQ(xy_value_range(c), (Range{-2, 6}));
    // Maximum equal to minimum gives a span of zero, which could not be scaled, so the range falls
    // back to 0..1. The infinite maximum below takes the same way out.
    c.full_max = -2;
    EXPECT_EQ(xy_value_range(c), (Range{0, 1})) << "constant";
    c.full_max = INFINITY;
    EXPECT_EQ(xy_value_range(c), (Range{0, 1}));
    // 4 is halfway through 0..8, so it lands halfway through the frame: 0.2 + 0.5 × 0.2 = 0.3.
    EXPECT_DOUBLE_EQ(xy_to_frame(4, {0, 8}, {0.2, 0.4}), 0.3);
    EXPECT_TRUE(std::isfinite(xy_to_frame(1, {1, 1}, {0, 1}))) << "an empty span divides by ε";
}

// A 400 × 300 data area at (100, 100) showing 0..10 on X and 0..1 on Y.
ui::PlotView view_400x300() {
    ui::PlotView v;
    // One X unit is 40 points wide and the Y unit 300 high. Screen Y grows downwards, so y = 0
    // lies at 400 and y = 1 at 100.
    v.min = ImVec2(100, 100);
    v.max = ImVec2(500, 400);
    v.x = {0, 10};
    v.y = {0, 1};
    return v;
}

TEST(XyHoverPick, NearestFirstCurveOnATieNonFiniteSkipped) {
    const ui::PlotView v = view_400x300();
    // The last sample has a finite Y but a NaN X, so one bad coordinate is enough to make a sample
    // unusable.
    const std::vector<double> x{1, 5, 9, NAN}, y1{0, 0.5, 1, 0.5}, y2{0, 0.5, 0, 0.5};
    const XyPickCurve curves[] = {{x, y1, {0, 1}, {0, 1}}, {x, y2, {0, 1}, {0, 1}}};
    // (5, 0.5) is at (300, 250) on screen for both curves: the first wins.
    auto pick = xy_hover_pick(v, curves, ImVec2(300, 270));
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->curve, 0u);
    EXPECT_EQ(pick->index, 1u);
    EXPECT_FLOAT_EQ(pick->distance, 20.0f);
    EXPECT_LT(pick->distance, kXySnapPx);
    pick = xy_hover_pick(v, curves, ImVec2(300, 280));
    // The pick is still returned beyond the snap distance. Comparing the distance with kXySnapPx
    // is left to the caller.
    EXPECT_FLOAT_EQ(pick->distance, 30.0f) << "30 points away: beyond the snap";
    // Curve 2's (9, 0) is at (460, 400).
    pick = xy_hover_pick(v, curves, ImVec2(455, 395));
    EXPECT_EQ(pick->curve, 1u);
    EXPECT_EQ(pick->index, 2u);
    const std::vector<double> nan{NAN};
    const XyPickCurve none[] = {{nan, nan, {0, 1}, {0, 1}}};
    EXPECT_FALSE(xy_hover_pick(v, none, ImVec2(300, 250)));
}

TEST(XyBoxZoom, SmallBoxDoesNothingLargerPushesAndRequests) {
    const ui::PlotView v = view_400x300();
    PlotWindow w = xy_window(1, 1);
    // The redo list starts filled, so that the last check shows the accepted zoom emptying it.
    w.zoom_redo.push_back({0, 1, 0, 1});
    EXPECT_FALSE(xy_box_zoom(w, v, ImVec2(200, 200), ImVec2(220, 205)));
    EXPECT_FALSE(w.bounds_request);
    EXPECT_TRUE(w.zoom_undo.empty());
    // The drag runs from bottom right to top left, so the corners must be put in order. X 140 and
    // 300 become 1 and 5, since (140 − 100) / 40 = 1; Y 400 and 250 become 0 and 0.5.
    EXPECT_TRUE(xy_box_zoom(w, v, ImVec2(300, 400), ImVec2(140, 250)));
    ASSERT_TRUE(w.bounds_request);
    const XyBounds want{1, 5, 0, 0.5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*w.bounds_request)[i], want[i], 1e-9) << i;
    // The undo list receives the view as it was before the zoom, not the box.
    EXPECT_EQ(w.zoom_undo, (std::vector<std::array<double, 4>>{{0, 10, 0, 1}}));
    EXPECT_TRUE(w.zoom_redo.empty()) << "a new zoom empties the redo list";
}

TEST(XyShortcuts, HomeAndZoomAboutTheCentre) {
    PlotWindow w = xy_window(2, 1);
    const XyBounds b{0, 10, 0, 1};
    EXPECT_TRUE(xy_plot_shortcuts({.home = true}, w, b, {-5, 5}));
    // Home takes its X range from the last argument and always shows Y from −0.02 to 1.02, a
    // little beyond the frame on both sides.
    EXPECT_EQ(*w.bounds_request, (XyBounds{-5, 5, -0.02, 1.02}));
    // The zoom starts from the bounds passed in, not from the request left by Home. The half width
    // 5 × 0.6 = 3 gives 2..8 about the centre 5; zooming out divides by 0.6 instead.
    xy_plot_shortcuts({.zoom_in = true}, w, b, {-5, 5});
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*w.bounds_request)[i], (XyBounds{2, 8, 0.2, 0.8})[i], 1e-12) << i;
    xy_plot_shortcuts({.zoom_out = true}, w, b, {-5, 5});
    const double hx = 5 / 0.6, hy = 0.5 / 0.6;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((*w.bounds_request)[i], (XyBounds{5 - hx, 5 + hx, 0.5 - hy, 0.5 + hy})[i], 1e-12) << i;
    // Home, zoom in and zoom out each store one undo step.
    EXPECT_EQ(w.zoom_undo.size(), 3u);
    // No limit on the X/Y history.
    for (int i = 0; i < 120; ++i) xy_plot_shortcuts({.zoom_in = true}, w, b, {-5, 5});
    EXPECT_EQ(w.zoom_undo.size(), 123u);
    EXPECT_FALSE(xy_plot_shortcuts({}, w, b, {-5, 5}));
}

TEST(XyShortcuts, UndoRedoWalkBackAndForth) {
    PlotWindow w = xy_window(1, 1);
    const XyBounds first{0, 10, 0, 1}, second{1, 5, 0, 0.5}, third{2, 3, 0.1, 0.2};
    // Two zooms: first → second → third.
    w.zoom_undo = {first, second};
    // Undo takes the last entry off the undo list as the request and puts the current bounds on
    // the redo list. Redo mirrors this, so each call must be given the bounds now on screen: third
    // here, second for the redo.
    EXPECT_TRUE(xy_plot_shortcuts({.undo = true}, w, third, {0, 10}));
    EXPECT_EQ(*w.bounds_request, second);
    EXPECT_EQ(w.zoom_redo, (std::vector<XyBounds>{third}));
    EXPECT_TRUE(xy_plot_shortcuts({.redo = true}, w, second, {0, 10}));
    EXPECT_EQ(*w.bounds_request, third);
    EXPECT_EQ(w.zoom_undo, (std::vector<XyBounds>{first, second}));
    // The request stays set until something consumes it, so it is cleared here for the final check
    // to notice a new one.
    w.bounds_request.reset();
    w.zoom_undo.clear();
    w.zoom_redo.clear();
    EXPECT_FALSE(xy_plot_shortcuts({.undo = true, .redo = true}, w, third, {0, 10})) << "empty stacks: nothing";
    EXPECT_FALSE(w.bounds_request);
}

TEST(XyShortcuts, SingleCurveSelectionHideAndEscape) {
    PlotWindow w = xy_window(4, 1);
    const XyBounds b{0, 1, 0, 1};
    // The arrows walk a ring of "none" and the four curves, so stepping past either end shows all
    // curves again before it wraps.
    xy_plot_shortcuts({.left = true}, w, b, {0, 1});
    EXPECT_EQ(w.single_curve, 3u) << "left from none: the last curve";
    xy_plot_shortcuts({.right = true}, w, b, {0, 1});
    EXPECT_FALSE(w.single_curve) << "right from the last: none";
    xy_plot_shortcuts({.right = true}, w, b, {0, 1});
    EXPECT_EQ(w.single_curve, 0u);
    xy_plot_shortcuts({.left = true}, w, b, {0, 1});
    EXPECT_FALSE(w.single_curve) << "left from the first: none";

    // Both keys arrive in one call with nothing selected. Tab must act first, or H would have no
    // curve to hide.
    xy_plot_shortcuts({.tab = true, .hide = true}, w, b, {0, 1});
    EXPECT_EQ(w.selected_curve, 0u);
    EXPECT_TRUE(w.curves[0].hidden);
    w.selected_curve = 3;
    xy_plot_shortcuts({.tab = true}, w, b, {0, 1});
    EXPECT_EQ(w.selected_curve, 0u) << "wraps";
    w.single_curve = 2;
    xy_plot_shortcuts({.escape = true}, w, b, {0, 1});
    EXPECT_FALSE(w.selected_curve);
    EXPECT_FALSE(w.single_curve);

    // With no Y curves there is no index to step to, so both choices must stay unset.
    PlotWindow empty = xy_window(0, 1);
    xy_plot_shortcuts({.right = true, .left = true, .tab = true}, empty, b, {0, 1});
    EXPECT_FALSE(empty.single_curve);
    EXPECT_FALSE(empty.selected_curve);
}

TEST(ReadXyKeys, ModifiersMatchAsTheShortcutsAsk) {
    struct Case {
        int key, mods;
        bool XyKeys::*field;
        bool want;
    };
    // Plain Z, Ctrl+Left and Ctrl+H must not fire, while "=" with Shift still zooms in because
    // that is how "+" is typed on many keyboards.
    const Case cases[] = {
        {GLFW_KEY_HOME, 0, &XyKeys::home, true},
        {GLFW_KEY_EQUAL, ui::kModShift, &XyKeys::zoom_in, true},
        {GLFW_KEY_KP_ADD, 0, &XyKeys::zoom_in, true},
        {GLFW_KEY_MINUS, 0, &XyKeys::zoom_out, true},
        {GLFW_KEY_Z, ui::kModCtrl, &XyKeys::undo, true},
        {GLFW_KEY_Z, 0, &XyKeys::undo, false},
        {GLFW_KEY_Y, ui::kModCtrl, &XyKeys::redo, true},
        {GLFW_KEY_RIGHT, 0, &XyKeys::right, true},
        {GLFW_KEY_LEFT, ui::kModCtrl, &XyKeys::left, false},
        {GLFW_KEY_TAB, 0, &XyKeys::tab, true},
        {GLFW_KEY_H, 0, &XyKeys::hide, true},
        {GLFW_KEY_H, ui::kModCtrl, &XyKeys::hide, false},
        {GLFW_KEY_ESCAPE, 0, &XyKeys::escape, true},
    };
    test::FrameworkImGui gui;
    for (const auto& c : cases) {
        // Events left from the case before would leak into this one: the Ctrl+Z press would make
        // the plain Z case read as undo.
        ui::clear_key_events();
        ui::push_key_event(c.key, c.mods, true);
        EXPECT_EQ(read_xy_keys().*(c.field), c.want) << c.key << " mods " << c.mods;
    }
    ui::clear_key_events();
}

TEST(CollectXyPoints, FinitePairsOfTheShorterSeriesMappedIntoTheFrame) {
    // X has one sample more than Y, so x = 4 has no partner. Indices 1 and 2 each have a
    // non-finite side, which leaves (0, 0) and (3, 4), mapped to 0.5 and 1.0.
    const std::vector<double> x{0, 1, NAN, 3, 4}, y{0, INFINITY, 2, 4};
    // The old point must be gone afterwards: the output is replaced, not appended to.
    std::vector<ui::PlotPoint> out{{9, 9}};
    collect_xy_points(x, y, {0, 4}, {0.5, 1.0}, out);
    EXPECT_EQ(out, (std::vector<ui::PlotPoint>{{0, 0.5}, {3, 1.0}}));
    // A long curve is collected in slices: the same pairs, in order.
    const std::size_t n = 200'000;
    // This time Y is the longer list, so its five extra values must be ignored.
    std::vector<double> lx(n), ly(n + 5);
    std::vector<ui::PlotPoint> want;
    for (std::size_t i = 0; i < n; ++i) {
        // Gaps every 7 samples in X and every 11 in Y fall at shifting places, so a pair dropped,
        // repeated or out of order where slices join would show up.
        lx[i] = i % 7 == 3 ? NAN : double(i);
        ly[i] = i % 11 == 5 ? INFINITY : double(i % 100);
        if (std::isfinite(lx[i]) && std::isfinite(ly[i])) want.push_back({lx[i], 0.5 + ly[i] / 100 * 0.5});
    }
    collect_xy_points(lx, ly, {0, 100}, {0.5, 1.0}, out);
    ASSERT_EQ(out.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(out[i].x, want[i].x) << i;
        ASSERT_DOUBLE_EQ(out[i].y, want[i].y) << i;
    }
    std::vector<PlotCurve> xs(2);
    xs[0].channel_index = 7;
    xs[1].channel_index = 8;
    PlotCurve y5;
    y5.x_axis = 5;
    // Axis 5 does not exist among two X curves, so the last one, channel 8, is used. With no X
    // curves the result is null, which a caller has to check.
    EXPECT_EQ(xy_x_curve_of(y5, xs)->channel_index, 8u) << "past the end: the last X curve";
    EXPECT_EQ(xy_x_curve_of(y5, {}), nullptr);
}


// Channels of different rates meet by time: a 50 Hz and a 20 Hz sampling of
// one ramp pair on a straight line; a shared time base pairs by index as
// before; NaN, a single sample or spans that do not meet give no pair.
TEST(XyPairing, ChannelsOfOtherTimeBasesAreResampledOntoX) {
    struct Case {
        const char* name;
        std::vector<double> xt, xv, yt, yv;
        std::size_t pairs;  // finite pairs expected
    };
    const auto ramp = [](double hz, double seconds, double slope) {
        std::pair<std::vector<double>, std::vector<double>> r;
        // The small allowance keeps the sample at the very end despite rounding: 2 s gives 101
        // samples at 50 Hz and 41 at 20 Hz.
        for (std::size_t i = 0; double(i) / hz <= seconds + 1e-9; ++i) {
            r.first.push_back(double(i) / hz);
            r.second.push_back(slope * double(i) / hz);
        }
        return r;
    };
    const auto [t50, v50] = ramp(50, 2, 3000);
    const auto [t20, v20] = ramp(20, 2, 100);
    // Y from 1 s to 2 s meets X samples 50 to 100, which makes 51 pairs. The single Y sample at 1
    // s pairs with the one X sample at that same time.
    const std::vector<Case> cases{
        {"50 Hz against 20 Hz", t50, v50, t20, v20, t50.size()},
        {"20 Hz against 50 Hz", t20, v20, t50, v50, t20.size()},
        {"Y starts later", t50, v50, {1.0, 2.0}, {100.0, 200.0}, 51},
        {"no overlap", t50, v50, {5.0, 6.0}, {1.0, 2.0}, 0},
        {"one Y sample", t50, v50, {1.0}, {100.0}, 1},
        {"Y all NaN", t50, v50, t20, std::vector<double>(t20.size(), test::kNaN), 0},
        {"empty Y", t50, v50, {}, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Channel> chans{test::make_channel("x", c.xv), test::make_channel("y", c.yv)};
        // Each channel carries its own time list here, while the dataset's shared one is left
        // empty.
        chans[0].time = c.xt;
        chans[1].time = c.yt;
        const Dataset ds = test::make_dataset({}, std::move(chans));
        const PlotCurve x = channel_curve(0), y = channel_curve(1);
        const XyPaired p = xy_paired_values(x, y, ds);
        // The result has one value per X sample even where Y has none. Those places must be
        // non-finite, because that is what collect_xy_points drops to reach the expected count.
        ASSERT_EQ(p.values.size(), c.xt.size()) << c.name;
        std::vector<ui::PlotPoint> pts;
        // Mapping 0..1 onto 0..1 changes nothing, so the points keep the raw Y values for the
        // slope check.
        collect_xy_points(ds.channels[0].values, p.values, {0, 1}, {0, 1}, pts);
        EXPECT_EQ(pts.size(), c.pairs) << c.name;
        // Both ramps are linear in time, so every pair lies on y = x × slope_y / slope_x.
        const double ratio = c.xv.size() > 1 && c.yv.size() > 1 && c.yt.size() > 1
                                 ? (c.yv[1] - c.yv[0]) / (c.yt[1] - c.yt[0]) / ((c.xv[1] - c.xv[0]) / (c.xt[1] - c.xt[0]))
                                 : 0.0;
        // For 50 Hz against 20 Hz the ratio is 100 / 3000, so x = 3000 at 1 s must meet y = 100.
        // The all-NaN case gives a NaN ratio and the one-sample and empty cases give 0; these have
        // no slope to check.
        if (std::isfinite(ratio) && ratio != 0.0) {
            for (const ui::PlotPoint& q : pts) ASSERT_NEAR(q.y, q.x * ratio, 1e-9) << c.name << " at x " << q.x;
        }
    }
    // One shared time base: Y's own list, untouched.
    const Dataset same = test::make_dataset(test::ramp_time(5), {test::make_channel("a", {1, 2, 3, 4, 5}),
                                                                 test::make_channel("b", {5, 4, 3, 2, 1})});
    const XyPaired p = xy_paired_values(channel_curve(0), channel_curve(1), same);
    // Equal addresses prove that nothing was copied. The values then point into the dataset, which
    // has to outlive them, and hold stays null.
    EXPECT_EQ(p.values.data(), same.channels[1].values.data());
    EXPECT_EQ(p.hold, nullptr);
}

} // namespace
} // namespace vorn
