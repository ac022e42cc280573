// The time trace's right-click menu, driven headless with a scripted pointer:
// how it opens, the cursor, zoom, layout, area and curve entries, and which
// entries close it; plus the rules its entries apply.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "framework/key_script.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/menu_driver.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/time_plot_menu.h"
#include "plot_window/y_refit.h"
#include "plot_window/time_trace.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// Drives the time trace's right-click menu through whole GUI frames and checks what its entries
// write into the window's state. A scene keeps the recording, the window and the cursor; a test
// sets these fields, opens the menu, clicks entries by their French text and reads the fields
// back. A field changed between two frames shows from the next frame() on, so tests that look at
// the screen after such a change draw one first. Tests without a scene call the rules behind the
// entries directly: areas, reference lines, manual edges, fixed scales and the position axis.
constexpr float kMenuPaneW = 1000, kMenuPaneH = 700;
// Far enough from the pane's edges that the 200 x 40 px box drag starting here ends at (500, 240),
// still within the 1000 x 700 pane.
const ImVec2 kInsidePlot{300, 200};

// Three 10 Hz channels over 0..99.9 s: 0..10, -5..3 and a flat 7.
Dataset recording() {
    // 1000 samples 0.1 s apart end at 99.9 s, not 100, and the zoom tests expect that upper bound.
    // Both sines run through several periods, so speed comes close to 0 and 10, and rpm close to
    // -5 and 3.
    const std::size_t n = 1000;
    std::vector<double> a(n), b(n), c(n, 7.0);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = 5.0 + 5.0 * std::sin(0.05 * double(i));
        b[i] = -1.0 + 4.0 * std::sin(0.03 * double(i));
    }
    return test::make_dataset(test::ramp_time(n, 0.1), {test::make_channel("speed", std::move(a)),
                                                        test::make_channel("rpm", std::move(b)),
                                                        test::make_channel("gear", std::move(c))});
}

// Public fields let a test set up a state directly, such as a datum pick under way, and read back
// what a click wrote.
class MenuScene : public test::MenuDriver {
public:
    // Language 0 comes before the first frame because entries are found by their French text.
    // Stored plot states are cleared so that an earlier scene's view can't carry over. Curve i
    // shows channel i, so the recording has channels for at most three curves.
    explicit MenuScene(std::size_t curves = 2) : ds(recording()), w(PlotWindow::make(1, "trace", {}, y_layout::SharedAuto{})) {
        set_language(0);
        ui::clear_plot_states();
        test::map_glfw_keys();
        for (std::size_t i = 0; i < curves; ++i) drop_channel(w, ds, i);
        frame();
    }
    ~MenuScene() {
        test::release_all();
        ui::clear_plot_states();
    }

    // Hands the scene's own w, ds and cursor to the pane: clicks write into these fields, and a
    // change made by a test is drawn at the next call.
    ImDrawData* frame() override {
        last = gui.frame([&] {
            test::draw_plot_pane(w, ds, cursor, ImVec2(kMenuPaneW, kMenuPaneH));
        });
        return last;
    }
    // Presses, moves and releases the right button from one point to another. The pointer arrives
    // in two frames before the press, so the plot sees it hover first. The way is then covered in
    // thirds with the button set down again at each step; with from equal to to, nothing moves and
    // the gesture is a plain click. The second frame after the release draws what the release set
    // off.
    void right(ImVec2 from, ImVec2 to) {
        gui.mouse(from.x - 5, from.y);
        frame();
        gui.mouse(from.x, from.y);
        frame();
        ImGui::GetIO().MouseDown[1] = true;
        frame();
        for (int i = 1; i <= 3; ++i) {
            gui.mouse(from.x + (to.x - from.x) * i / 3, from.y + (to.y - from.y) * i / 3);
            ImGui::GetIO().MouseDown[1] = true;
            frame();
        }
        ImGui::GetIO().MouseDown[1] = false;
        frame();
        frame();
    }
    // Gives a freshly opened menu whatever the state before. An open menu is closed first, with
    // press and release in separate frames so that both are seen.
    void open_menu() override {
        if (menu_open()) {  // a click beside the plot closes it
            gui.mouse(5, 5, true);
            frame();
            gui.mouse(5, 5, false);
            frame();
        }
        const double keep = cursor;
        right(kInsidePlot, kInsidePlot);
        cursor = keep;  // the pointer moved it; the tests want a known cursor
        frame();
    }
    Dataset ds;
    PlotWindow w;
    // The zoom test computes its expected range from this 20 s, so changing the default changes
    // its numbers too.
    double cursor = 20.0;
};

TEST(TimePlotMenu, ARightClickOpensTheMenuAndARightDragStaysTheBoxZoom) {
    {
        MenuScene s;
        s.open_menu();
        EXPECT_TRUE(s.menu_open());
        EXPECT_TRUE(s.shows("Curseur"));
        EXPECT_TRUE(s.shows("Disposition Y"));
        EXPECT_TRUE(s.w.zoom_history.empty()) << "no zoom";
    }
    MenuScene d;
    // Travels 200 px, against 0 px for the click above; that movement alone decides between the
    // box zoom and the menu.
    d.right(kInsidePlot, ImVec2(kInsidePlot.x + 200, kInsidePlot.y + 40));
    EXPECT_FALSE(d.menu_open());
    EXPECT_EQ(d.w.zoom_history.size(), 1u) << "the box zoomed";
    // 200 px of a 1000 px pane is about 20 s of the 99.9 s, somewhat more once the scales take
    // their margin; 50 s leaves room for that.
    EXPECT_LT(d.w.shown_x_range.second - d.w.shown_x_range.first, 50.0);
}

TEST(TimePlotMenu, CursorRadiosStayOpenAndAxisEntriesKeepXDistInStep) {
    MenuScene s;
    s.open({"Curseur"});
    s.click("Vertical");
    EXPECT_EQ(s.w.cursor_mode, CursorMode::Vertical);
    EXPECT_TRUE(s.menu_open()) << "the selected radio keeps the menu open";
    s.click("Croix multiples");
    EXPECT_EQ(s.w.cursor_mode, CursorMode::MultipleCross);
    EXPECT_TRUE(s.menu_open());

    // An older layout: Time with the distance flag shows Distance.
    s.w.x_axis = XAxis::Time;
    s.w.x_dist = true;
    // x_axis is Time already, yet the click must still clear x_dist, or the trace would go on
    // showing Distance.
    s.click("Temps");
    EXPECT_EQ(s.w.x_axis, XAxis::Time);
    EXPECT_FALSE(s.w.x_dist);
    s.click("Distance");
    EXPECT_EQ(s.w.x_axis, XAxis::Distance);
    EXPECT_TRUE(s.w.x_dist);
    s.click("Position");
    EXPECT_EQ(s.w.x_axis, XAxis::Position);
    EXPECT_FALSE(s.w.x_dist);
    s.click("Moyenne");
    EXPECT_EQ(s.w.readout_stat, ReadoutStat::Average);
    EXPECT_TRUE(s.menu_open());
}

TEST(TimePlotMenu, GoToDatumAndPickEntriesClose) {
    MenuScene s;
    s.cursor = -0.25;
    s.open({"Curseur"});
    EXPECT_FALSE(s.shows("Retirer le temps de r\u00e9f\u00e9rence  (Ctrl+D)")) << "no datum, no remove entry";
    s.click("Aller \u00e0\u2026  (Inser)");
    EXPECT_FALSE(s.menu_open());
    EXPECT_TRUE(s.w.goto_open);
    // The entry is prefilled from the cursor with three decimals, a comma and the U+2212 minus
    // sign, not the ASCII hyphen.
    EXPECT_EQ(s.w.goto_text, "\u22120,250");

    s.w.goto_open = false;
    s.cursor = 12.5;
    s.w.datum_pick = true;
    s.open({"Curseur"});
    s.click("Poser le datum  (D)");
    EXPECT_FALSE(s.menu_open());
    ASSERT_TRUE(s.w.datum);
    EXPECT_EQ(*s.w.datum, 12.5);
    EXPECT_FALSE(s.w.datum_pick) << "unlike the D key, the entry ends a pick";

    // The entry toggles the pick. Starting with one under way, the click has to end it rather than
    // start another.
    s.w.datum_pick = true;
    s.open({"Curseur"});
    s.click("Placer au clic\u2026");
    EXPECT_FALSE(s.menu_open());
    EXPECT_FALSE(s.w.datum_pick) << "toggled off";

    // The datum set at 12.5 s above is still there, which is why the remove entry can be found
    // now.
    s.open({"Curseur"});
    s.click("Retirer le temps de r\u00e9f\u00e9rence  (Ctrl+D)");
    EXPECT_FALSE(s.menu_open());
    EXPECT_FALSE(s.w.datum);
}

TEST(TimePlotMenu, ZoomEntriesCloseAndGreyWithEmptyHistories) {
    MenuScene s;
    s.open({"Zoom"});
    // Greyed entries ignore clicks and leave the menu open.
    s.click("Annuler le zoom  (Ctrl+Z)");
    EXPECT_TRUE(s.menu_open());
    EXPECT_FALSE(s.w.requested_x_range);
    s.click("R\u00e9tablir le zoom  (Ctrl+Y)");
    EXPECT_TRUE(s.menu_open());

    // Clicked without reopening the menu, which works because the two greyed entries before it
    // left the menu open.
    s.click("Zoom avant  (+)");
    EXPECT_FALSE(s.menu_open());
    ASSERT_EQ(s.w.zoom_history.size(), 1u);
    // The key path gives the same range: cursor 20 s in 0..99.9 s.
    const double lo = 20.0 - 20.0 * 0.6, hi = 20.0 + 79.9 * 0.6;
    EXPECT_NEAR(s.w.shown_x_range.first, lo, 1e-6);
    EXPECT_NEAR(s.w.shown_x_range.second, hi, 1e-6);

    s.open({"Zoom"});
    s.click("Annuler le zoom  (Ctrl+Z)");
    EXPECT_FALSE(s.menu_open());
    EXPECT_TRUE(s.w.zoom_history.empty());
    // Undo moves the step from one history to the other, so the redo entry below has something to
    // bring back.
    EXPECT_EQ(s.w.redo_history.size(), 1u);
    EXPECT_NEAR(s.w.shown_x_range.second, 99.9, 1e-6);

    s.open({"Zoom"});
    s.click("R\u00e9tablir le zoom  (Ctrl+Y)");
    EXPECT_FALSE(s.menu_open());
    EXPECT_NEAR(s.w.shown_x_range.second, hi, 1e-6);

    s.open({"Zoom"});
    s.click("Tout afficher  (D\u00e9but)");
    EXPECT_FALSE(s.menu_open());
    EXPECT_NEAR(s.w.shown_x_range.first, 0.0, 1e-6);
    EXPECT_NEAR(s.w.shown_x_range.second, 99.9, 1e-6);
}

TEST(TimePlotMenu, RootTogglesLayoutsAndLapCut) {
    MenuScene s;
    s.open_menu();
    EXPECT_FALSE(s.shows("shfix")) << "no min/max rows outside SharedFixed";
    // A toggle keeps the menu open, so the next click needs no new opening; the Max & Min entry
    // opens a window of its own and closes it.
    s.click("Min/Max sur le trac\u00e9  (Maj+M)");
    EXPECT_TRUE(s.w.show_minmax);
    EXPECT_TRUE(s.menu_open());
    s.click("Max & Min\u2026  (Ctrl+M)");
    EXPECT_TRUE(s.w.max_min_open);
    EXPECT_FALSE(s.menu_open());

    s.w.max_min_open = false;
    s.open_menu();
    s.click("Fixe");
    EXPECT_FALSE(s.menu_open());
    const auto* f = std::get_if<y_layout::SharedFixed>(&s.w.y_layout);
    ASSERT_TRUE(f);
    // The two ends come from different curves: the minimum from rpm, close to -5, and the maximum
    // from speed, close to 10. One curve's range alone would cut off the other.
    EXPECT_NEAR(f->min, s.w.curves[1].full_min, 1e-12);
    EXPECT_NEAR(f->max, s.w.curves[0].full_max, 1e-12);

    s.cursor = 33.25;
    s.open_menu();
    s.click("Couper le lap au curseur");
    EXPECT_FALSE(s.menu_open());
    ASSERT_TRUE(s.w.cut_request);
    // Exact equality holds because open_menu() puts the cursor back after the right click has
    // moved it.
    EXPECT_EQ(*s.w.cut_request, 33.25);
}

TEST(TimePlotMenu, SharedFixedFromCurveRanges) {
    // Sets just the stored extremes of the curves and passes no dataset, so the fit has to come
    // from full_min and full_max.
    const auto fit = [](std::vector<Range> ranges) {
        PlotWindow w;
        for (const Range& r : ranges) {
            PlotCurve c;
            c.full_min = r.first;
            c.full_max = r.second;
            w.curves.push_back(c);
        }
        return shared_fixed_fit(w, nullptr, {});
    };
    EXPECT_EQ(fit({}), (y_layout::SharedFixed{0.0, 1.0}));
    EXPECT_EQ(fit({{0.0, 10.0}, {-5.0, 3.0}}), (y_layout::SharedFixed{-5.0, 10.0}));
    EXPECT_EQ(fit({{7.0, 7.0}}), (y_layout::SharedFixed{0.0, 1.0})) << "flat";
    // The ends are gathered separately, so a curve with one NaN still counts with its other end: 4
    // comes from the first curve, 1 from the second.
    EXPECT_EQ(fit({{test::kNaN, 4.0}, {1.0, test::kNaN}}), (y_layout::SharedFixed{1.0, 4.0}));
}

TEST(TimePlotMenu, RemovingTheFirstOfThreeCurvesKeepsTheOthersSettings) {
    MenuScene s(3);
    s.w.curves[1].shift_x = 0.5;
    s.w.curves[2].hidden = true;
    // Copied before the removal, as the curves behind the removed one move down by one index: the
    // second curve is curves[0] afterwards.
    const Rgba second = s.w.curves[1].color, third = s.w.curves[2].color;
    s.open({"\u25cf speed"});
    s.click("Supprimer la courbe");
    EXPECT_FALSE(s.menu_open());
    ASSERT_EQ(s.w.curves.size(), 2u);
    // The curve moved to index 0 but still shows channel 1; its channel must not follow its
    // position in the list.
    EXPECT_EQ(s.w.curves[0].channel_index, 1u);
    EXPECT_EQ(s.w.curves[0].color, second);
    EXPECT_EQ(s.w.curves[0].shift_x, 0.5);
    EXPECT_EQ(s.w.curves[1].color, third);
    EXPECT_TRUE(s.w.curves[1].hidden);
}

TEST(TimePlotMenu, CurveFixedFreezesTheScaleOnScreen) {
    // AutoVisible: the visible range; AutoFull: the whole recording's.
    for (const bool visible : {true, false}) {
        MenuScene s;
        s.w.requested_x_range = Range{0.0, 10.0};
        s.frame();
        s.frame();
        // The two modes are different types, so both arms are wrapped in CurveYMode to give the
        // conditional one common type.
        s.w.curves[0].y_mode = visible ? CurveYMode{curve_y::AutoVisible{}} : CurveYMode{curve_y::AutoFull{}};
        const Range vt{s.w.shown_x_range.first, s.w.shown_x_range.second};
        // Worked out before the click, while the mode is still automatic; afterwards y_range would
        // return the frozen values and the comparison would prove nothing.
        const Range expected = s.w.curves[0].y_range(s.ds, vt.first, vt.second);
        s.open({"\u25cf speed"});
        s.click("Fixe");
        const auto* f = std::get_if<curve_y::Fixed>(&s.w.curves[0].y_mode);
        ASSERT_TRUE(f) << visible;
        EXPECT_DOUBLE_EQ(f->min, expected.first) << visible;
        EXPECT_DOUBLE_EQ(f->max, expected.second) << visible;
        if (!visible) {
            EXPECT_EQ(f->max, s.w.curves[0].full_max);
        }
        // Unlike the layout entry of the same name, which closes the menu, the curve's entry keeps
        // it open and shows rows to edit the ends.
        EXPECT_TRUE(s.menu_open());
        EXPECT_TRUE(s.shows("min"));
    }
}

TEST(TimePlotMenu, CalibrationTitleFollowsTheChannel) {
    MenuScene s;
    // The calibration's unit becomes part of the entry's text, so the curve is now found as "rpm
    // [km/h]". A calibrated channel gets the check mark, one without a calibration the ellipsis.
    s.ds.channels[1].cal = ChannelCal{2.0, 0.0, "km/h"};
    s.w.curves[0].channel_index = 99;  // missing channel: an empty label
    s.open({"\u25cf rpm [km/h]"});
    EXPECT_TRUE(s.shows("Calibration \u2714"));
    EXPECT_FALSE(s.shows("Calibration\u2026"));
    s.open({"\u25cf"});
    EXPECT_TRUE(s.shows("Calibration\u2026"));
}

TEST(TimePlotMenu, AreasSubmenuAndCurveAreaEntries) {
    MenuScene s;
    s.w.curves[1].area = 0;
    s.open({"Zones"});
    EXPECT_TRUE(s.shows("1 zone(s) \u2014 s\u00e9parateurs d\u00e9pla\u00e7ables"));
    EXPECT_FALSE(s.shows("Supprimer la derni\u00e8re zone"));
    EXPECT_FALSE(s.shows("\u00c9galiser les hauteurs"));
    s.click("Ajouter une zone");
    EXPECT_TRUE(s.menu_open());
    // The new area takes the mean height of the existing ones, here 1.0, so both end up equally
    // high.
    EXPECT_EQ(s.w.area_heights, (std::vector<float>{1.0f, 1.0f}));

    s.open({"\u25cf rpm"});
    // Areas are counted from 1 in the menu and from 0 in the curve: "Zone : 1" stands for area 0,
    // and choosing "Zone 2" stores 1.
    s.hover("Zone : 1");
    s.click("Zone 2");
    EXPECT_EQ(s.w.curves[1].area, 1u);
    EXPECT_FALSE(s.menu_open());
}

TEST(TimePlotMenu, EntriesShownOnlyWhenTheyApply) {
    MenuScene s;
    s.open({"\u25cf speed"});
    EXPECT_FALSE(s.shows("Zone :")) << "one area: no area submenu";
    EXPECT_FALSE(s.shows("haut/bas %")) << "not Manual";
    // The layout changes while the menu is open, and one more frame brings the rows up: entries
    // are chosen anew as the menu is drawn, not when it opens.
    s.w.y_layout = y_layout::Manual{};
    s.frame();
    EXPECT_TRUE(s.shows("haut/bas %"));

    s.w.area_heights.assign(10, 1.0f);
    s.open({"Zones"});
    EXPECT_TRUE(s.shows("10 zone(s) \u2014 s\u00e9parateurs d\u00e9pla\u00e7ables"));
    EXPECT_FALSE(s.shows("Ajouter une zone")) << "at most 10";
    EXPECT_TRUE(s.shows("\u00c9galiser les hauteurs"));

    s.w.y_layout = y_layout::SharedFixed{0.0, 5.0};
    s.open_menu();
    EXPECT_TRUE(s.shows("min"));
    EXPECT_TRUE(s.shows("max"));
    s.w.y_layout = y_layout::Lanes{};
    s.frame();
    EXPECT_FALSE(s.shows("max")) << "the rows only in SharedFixed";
}

TEST(TimePlotMenu, AreaRules) {
    std::vector<float> h(10, 1.0f);
    add_area(h);
    EXPECT_EQ(h.size(), 10u) << "at most 10";
    // The mean, 0.03, would give a strip too thin to use, so the minimum of 0.1 takes over. The
    // same minimum serves the empty list below.
    h = {0.02f, 0.04f};
    add_area(h);
    EXPECT_FLOAT_EQ(h.back(), 0.1f) << "at least 0.1";
    h = {1.0f, 2.0f, 3.0f};
    add_area(h);
    EXPECT_FLOAT_EQ(h.back(), 2.0f) << "the mean";
    h.clear();
    add_area(h);
    EXPECT_FLOAT_EQ(h.back(), 0.1f) << "no mean";

    std::vector<PlotCurve> curves(4);
    curves[0].area = 0;
    curves[1].area = 1;
    curves[2].area = 2;
    curves[3].area = 2;
    h = {1.0f, 1.0f, 1.0f};
    // Curves of the removed area move to the one that is now last, so their index stays within the
    // list: 2 becomes 1, while 0 and 1 keep their place.
    remove_last_area(curves, h);
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ((std::vector<std::uint64_t>{curves[0].area, curves[1].area, curves[2].area, curves[3].area}),
              (std::vector<std::uint64_t>{0, 1, 1, 1}));
    h = {1.0f};
    remove_last_area(curves, h);
    EXPECT_EQ(h.size(), 1u) << "the only area stays";
}

TEST(TimePlotMenu, RefLineToggleAndManualEdges) {
    std::vector<RefLine> lines{ref_line::Min{}, ref_line::Custom{2.0}, ref_line::Min{}};
    toggle_ref_line(lines, ref_line::Min{});
    EXPECT_EQ(lines, (std::vector<RefLine>{ref_line::Custom{2.0}})) << "every Min line goes";
    toggle_ref_line(lines, ref_line::Min{});
    EXPECT_EQ(lines, (std::vector<RefLine>{ref_line::Custom{2.0}, ref_line::Min{}})) << "one appended at the end";

    // Percentages typed by the user become fractions from the top. The top is held within 0..0.98
    // and the bottom then kept at least 0.02 below it: 60 and 40 give 0.60 and 0.62, 120 and 100
    // give 0.98 and 1.0.
    const struct {
        double top, bottom;
        float want_top, want_bottom;
    } cases[] = {{10, 50, 0.10f, 0.50f}, {60, 40, 0.60f, 0.62f}, {120, 100, 0.98f, 1.0f}, {-5, 0, 0.0f, 0.02f}};
    for (const auto& c : cases) {
        float top = 0, bottom = 1;
        set_manual_edges(top, bottom, c.top, c.bottom);
        EXPECT_NEAR(top, c.want_top, 1e-6) << c.top;
        EXPECT_NEAR(bottom, c.want_bottom, 1e-6) << c.bottom;
    }
}

TEST(TimePlotMenu, RefLineSubmenuValueRowAndClearAll) {
    MenuScene s;
    s.open({"\u25cf speed", "Ligne de r\u00e9f\u00e9rence"});
    EXPECT_FALSE(s.shows("Tout effacer")) << "empty list";
    // The value row adds a line at its starting value, 0. The menu stays open, so several lines
    // can be added in a row.
    s.click("valeur");
    EXPECT_EQ(s.w.curves[0].ref_lines, (std::vector<RefLine>{ref_line::Custom{0.0}}));
    s.click("Minimum");
    EXPECT_EQ(s.w.curves[0].ref_lines.size(), 2u);
    EXPECT_TRUE(s.menu_open());
    s.click("Tout effacer");
    EXPECT_TRUE(s.w.curves[0].ref_lines.empty());
}

TEST(FixedScales, DrawnOrderedAndWidened) {
    const struct {
        double lo, hi;
        Range drawn;
    } cases[] = {
        {0.0, 10.0, {0.0, 10.0}},
        {10.0, 0.0, {0.0, 10.0}},     // inverted: kept as typed, drawn ordered
        {100.0, 100.0, {95.0, 105.0}},  // equal: 5 % of |v|
        {0.0, 0.0, {-0.5, 0.5}},      // at least 0.5
    };
    // Four routes lead to a fixed scale: the rule itself, a curve's own mode, the shared bounds
    // and the ranges per curve. They must agree, or trace and scale would show different values.
    // The empty Dataset shows that no samples are needed.
    for (const auto& c : cases) {
        EXPECT_EQ(drawable_fixed_range(c.lo, c.hi), c.drawn) << c.lo << " " << c.hi;
        PlotCurve curve;
        curve.y_mode = curve_y::Fixed{c.lo, c.hi};
        EXPECT_EQ(curve.y_range(Dataset{}, 0.0, 1.0), c.drawn);
        EXPECT_EQ(trace_y_bounds(false, y_layout::SharedFixed{c.lo, c.hi}, {0.0, 1.0}), c.drawn);
        PlotWindow w = PlotWindow::make(1, "t", {curve, curve}, y_layout::SharedFixed{c.lo, c.hi});
        w.area_heights = {1.0f, 1.0f};
        EXPECT_EQ(curve_y_ranges(0.0, 1.0, w, Dataset{}, {})[0], c.drawn);
    }
}

// Two laps round one 100 m circle at 10 Hz, the second slower and on a line
// 3 m wider: lap 1 over 0..63 s, lap 2 over 63..153 s.
Dataset two_laps_of_a_circle() {
    std::vector<double> t, lat, lng;
    const double lat0 = 45.0, m_lat = 110540.0, m_lng = 111320.0 * std::cos(lat0 * 3.14159265358979 / 180.0);
    // Appends one lap at constant speed. e stays below the duration, so lap 1 ends before 63 s and
    // the times keep rising where lap 2 begins. The centre lies 100 m east of longitude 0, so the
    // wider lap starts 3 m west of the first.
    const auto lap = [&](double t0, double duration, double radius) {
        for (double e = 0.0; e < duration; e += 0.1) {
            const double a = 2.0 * 3.14159265358979 * e / duration;
            t.push_back(t0 + e);
            lat.push_back(lat0 + radius * std::sin(a) / m_lat);
            lng.push_back((100.0 - radius * std::cos(a)) / m_lng);
        }
    };
    lap(0.0, 63.0, 100.0);
    lap(63.0, 90.0, 103.0);
    return test::make_dataset(std::move(t), {test::make_channel("gps_lat", std::move(lat)),
                                            test::make_channel("gps_lng", std::move(lng))});
}

TEST(PositionAxis, ComparedLapsShareTheFirstLapsPath) {
    set_language(0);
    const Dataset ds = two_laps_of_a_circle();
    PlotWindow w = PlotWindow::make(1, "trace", {}, y_layout::SharedAuto{});
    w.x_axis = XAxis::Position;
    const Selection sel[] = {{&ds, 0.0, 62.9, 0.0, "L1", {}, true, {}}, {&ds, 63.0, 152.9, 0.0, "L2", {}, false, {}}};
    const TraceAxis a = trace_axis(w, ds, sel);
    ASSERT_EQ(a.series.size(), 2u);
    ASSERT_FALSE(a.series[0].empty());
    ASSERT_FALSE(a.series[1].empty());
    EXPECT_EQ(a.label, "position sur le trac\u00e9 (m)");
    EXPECT_EQ(a.axis_link, "vorn3d_dist_axis_1");
    // A quarter, half and three quarters of the way round.
    for (const double f : {0.25, 0.5, 0.75}) {
        // Times count from the start of each lap, hence 90 * f rather than 63 + 90 * f. Measured
        // along its own line, lap 2 would be at about 324 m halfway, against 314 m for lap 1, far
        // outside the 1.5 m allowed.
        const double x1 = map_time_to_x(a.series[0], 63.0 * f), x2 = map_time_to_x(a.series[1], 90.0 * f);
        EXPECT_NEAR(x1, x2, 1.5) << f;
        EXPECT_NEAR(x1, 2.0 * 3.14159265358979 * 100.0 * f, 3.0) << f;
    }
}

TEST(PositionAxis, WithoutASeriesTheAxisIsNotAPosition) {
    set_language(0);
    // No GPS: no path, so time; a distance axis keeps its own label.
    const Dataset ds = test::make_dataset(test::ramp_time(100, 0.1), {test::make_channel("speed", std::vector<double>(100, 1.0))});
    PlotWindow w = PlotWindow::make(1, "trace", {}, y_layout::SharedAuto{});
    const Selection sel[] = {{&ds, 0.0, 5.0, 0.0, "L1", {}, false, {}}, {&ds, 5.0, 9.9, 0.0, "L2", {}, false, {}}};
    w.x_axis = XAxis::Position;
    EXPECT_TRUE(trace_axis(w, ds, sel).mapping.empty());
    EXPECT_EQ(trace_axis(w, ds, sel).label, "temps (s)");
    const Dataset gps = two_laps_of_a_circle();
    w.x_axis = XAxis::Distance;
    const Selection laps[] = {{&gps, 0.0, 62.9, 0.0, "L1", {}, false, {}}, {&gps, 63.0, 152.9, 0.0, "L2", {}, false, {}}};
    const TraceAxis d = trace_axis(w, gps, laps);
    // Checks the label only where a distance mapping exists; the test leaves open whether GPS
    // alone yields one.
    if (!d.mapping.empty()) {
        EXPECT_EQ(d.label, "distance (m)");
    }
}

} // namespace
} // namespace vorn
