// The X/Y window's right-click menu driven headless: picking the X and Y
// channels, removing a curve, the mode, points, layout and zoom entries, the
// Best Fit toggle and window; each Y curve's submenu (hide, Best Fit, band
// row, removal); plus the rules the entries apply.
#include "plot_window/xy_menu.h"

#include <gtest/gtest.h>

#include "plot_window/best_fit.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/time_plot_menu.h"
#include "plot_window/view_text.h"
#include "plot_window/xy_scene.h"

namespace vorn {
namespace {

// x 0..4 and three Y channels on it.
Dataset xy_menu_recording() {
    // Taken by value and moved on, so each braced list becomes a vector without a further copy
    // here.
    auto ch = [](const char* name, std::vector<double> v) { return test::make_channel(name, std::move(v)); };
    // Channel indices used throughout: 0 "x", 1 "up", 2 "down", 3 "flat". "up" is exactly 2x + 1,
    // which the Best Fit test relies on for its coefficients.
    return test::make_dataset(test::ramp_time(5), {ch("x", {0, 1, 2, 3, 4}), ch("up", {1, 3, 5, 7, 9}),
                                                   ch("down", {4, 3, 2, 1, 0}), ch("flat", {1, 2, 1, 2, 1})});
}

TEST(XyMenuRules, NewCurvesColoursAndRemoval) {
    const Dataset ds = xy_menu_recording();
    PlotWindow w = PlotWindow::make(1, "xy", {}, y_layout::Overlay{});
    w.kind = WindowKind::Xy;
    xy_set_x_channel(w, ds, 0);
    ASSERT_EQ(w.xy_x_curves.size(), 1u);
    EXPECT_EQ(w.xy_x_curves[0].color, curve_palette_colour(0));
    xy_set_x_channel(w, ds, 2);
    ASSERT_EQ(w.xy_x_curves.size(), 1u) << "replaces, one X curve";
    EXPECT_EQ(w.xy_x_curves[0].channel_index, 2u);

    // (Y curves + X curves) mod 8, as for a dropped channel.
    for (std::size_t i = 0; i < 9; ++i) {
        // Cycles through channels 1, 2, 3, so each is added three times: a channel already plotted
        // is accepted again as a new curve.
        xy_add_y_channel(w, ds, 1 + i % 3);
        // i Y curves exist before the call, plus the one X curve. At i = 7 that makes 8, which
        // wraps to colour 0, and i = 8 takes colour 1.
        EXPECT_EQ(w.curves.back().color, curve_palette_colour((i + 1) % 8)) << i;
        // 0 to 1 is the full height, so a new curve starts with a band covering the whole plot.
        EXPECT_EQ(w.curves.back().man_top, 0.0f);
        EXPECT_EQ(w.curves.back().man_bottom, 1.0f);
        const double maxima[] = {9.0, 4.0, 2.0};
        EXPECT_EQ(w.curves.back().full_max, maxima[i % 3]) << "refreshed";
    }
    // Both fields hold positions in `curves`. Removing entry 1 deletes the selected curve and
    // shifts the one at 4 down to 3, so a kept index would name a different curve; both are
    // expected to be cleared.
    w.selected_curve = 1;
    w.single_curve = 4;
    xy_remove_y_curve(w, 1);
    EXPECT_EQ(w.curves.size(), 8u);
    EXPECT_FALSE(w.selected_curve);
    EXPECT_FALSE(w.single_curve);
    // An index past the end leaves the list as it is.
    xy_remove_y_curve(w, 99);
    EXPECT_EQ(w.curves.size(), 8u);
}

TEST(XyMenuRules, OnlyTheExactLayoutShowsSelected) {
    // The menu offers just these three layouts. The shared ones have no entry, and their −1
    // matches no index, so all three entries must then show unselected.
    const YLayout entries[] = {y_layout::Lanes{}, y_layout::Overlay{}, y_layout::Manual{}};
    const struct {
        YLayout current;
        int selected;  // index into entries, −1 for none
    } cases[] = {{y_layout::Lanes{}, 0},       {y_layout::Overlay{}, 1},
                 {y_layout::Manual{}, 2},      {y_layout::SharedAuto{}, -1},
                 {y_layout::SharedAutoVisible{}, -1}, {y_layout::SharedFixed{0, 1}, -1}};
    for (const auto& c : cases)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(xy_layout_entry_selected(c.current, entries[e]), e == c.selected) << c.current.index() << " " << e;
}

TEST(XyMenuRules, BandEdgesFromTheRowFields) {
    const struct {
        double top, bottom;
        float man_top, man_bottom;
    } cases[] = {{98, 100, 0.98f, 1.0f}, {98, 30, 0.98f, 1.0f}, {50, 10, 0.5f, 0.52f}};
    // The fields are percentages and the edges fractions. The bottom is kept at least 0.02 below
    // the top: 98 with 30 gives 0.98 and 1.0, and 50 with 10 gives 0.5 and 0.52.
    for (const auto& c : cases) {
        float top = 0.0f, bottom = 1.0f;
        set_manual_edges(top, bottom, c.top, c.bottom);
        EXPECT_FLOAT_EQ(top, c.man_top);
        EXPECT_FLOAT_EQ(bottom, c.man_bottom);
    }
}

TEST(XyMenu, RootEntriesAndTheEmptyState) {
    // In the scene's list the first index is the X channel and the rest are Y curves. The labels
    // looked up are the French ones, and these tests set no language themselves.
    test::XyMenuScene s(xy_menu_recording(), {0, 1, 2});
    s.open_menu();
    ASSERT_TRUE(s.menu_open());
    for (const char* t : {"Fen\u00eatre X/Y", "Axe X \u2014 x", "Canaux Y", "Mode", "Points", "Disposition Y", "Zoom",
                          "Best Fit \u2014 coefficients\u2026"})
        EXPECT_TRUE(s.shows(t)) << t;

    test::XyMenuScene lone(xy_menu_recording(), {0});  // an X curve, no Y curve: empty
    lone.open_menu();
    ASSERT_TRUE(lone.menu_open()) << "the empty area opens the menu too";
    EXPECT_TRUE(lone.shows("Axe X \u2014 x"));
    EXPECT_FALSE(lone.shows("Zoom")) << "no plot, no zoom";
}

TEST(XyMenu, PickingTheXChannelThenAddingAYChannel) {
    test::XyMenuScene s(xy_menu_recording(), {});
    // With no X channel the entry asks to choose one; once set, the same entry carries the
    // channel's name, as in the root test above.
    s.open({"Axe X \u2014 choisir\u2026"});
    s.click("down");
    ASSERT_EQ(s.w.xy_x_curves.size(), 1u);
    EXPECT_EQ(s.w.xy_x_curves[0].channel_index, 2u);
    EXPECT_EQ(s.w.xy_x_curves[0].color, curve_palette_colour(0));
    EXPECT_TRUE(s.w.curves.empty()) << "still empty until a Y curve exists";

    s.open({"Canaux Y", "Ajouter un canal Y\u2026"});
    s.click("flat");
    ASSERT_EQ(s.w.curves.size(), 1u);
    EXPECT_EQ(s.w.curves[0].channel_index, 3u);
    // One X curve and no Y curve before the addition: (0 + 1) mod 8 = 1, so the first Y curve
    // differs in colour from the X curve.
    EXPECT_EQ(s.w.curves[0].color, curve_palette_colour(1));
    // Draws the window once with its new Y curve before the menu is opened again, as the Zoom
    // entry needs a plot.
    s.frame();
    s.open_menu();
    EXPECT_TRUE(s.shows("Zoom")) << "now plotted";
}

TEST(XyMenu, RemovingTheSelectedCurve) {
    test::XyMenuScene s(xy_menu_recording(), {0, 1, 2});
    // Position 1 among the Y curves is "down", which is channel 2. After its removal the curve
    // left is channel 1, "up".
    s.w.selected_curve = 1;
    s.w.single_curve = 1;
    s.open({"Canaux Y", "\u25cf down"});
    s.click("Supprimer");
    EXPECT_FALSE(s.menu_open());
    ASSERT_EQ(s.w.curves.size(), 1u);
    EXPECT_EQ(s.w.curves[0].channel_index, 1u);
    EXPECT_FALSE(s.w.selected_curve);
    EXPECT_FALSE(s.w.single_curve);

    // With one Y curve left its submenu still opens and can hide it, but offers no removal.
    s.open({"Canaux Y", "\u25cf up"});
    EXPECT_TRUE(s.shows("Cacher  (H)"));
    EXPECT_FALSE(s.shows("Supprimer")) << "the last Y curve stays";
}

TEST(XyMenu, CurveSubmenuHideBestFitAndBand) {
    test::XyMenuScene s(xy_menu_recording(), {0, 1, 2});
    s.open({"Canaux Y", "\u25cf up"});
    EXPECT_FALSE(s.shows("haut/bas %")) << "Overlay: no band row";
    s.click("Cacher  (H)");
    EXPECT_TRUE(s.w.curves[0].hidden);
    EXPECT_TRUE(s.menu_open()) << "the hide toggle keeps the menu open";
    s.click("Best Fit");
    ASSERT_TRUE(s.w.curves[0].best_fit);
    // Ticking the entry stores degree 2. The fit itself is not made by the click, so a frame has
    // to run before the result can be read.
    EXPECT_EQ(*s.w.curves[0].best_fit, 2u);
    EXPECT_TRUE(s.menu_open());
    s.frame();
    ASSERT_TRUE(s.w.curves[0].best_fit_result) << "fitted on the next frame";
    EXPECT_EQ(s.w.curves[0].best_fit_result->degree, 2u);

    // The layout is set directly, then the submenu is opened again from the root so that it is
    // built for Manual, where the band row appears.
    s.w.y_layout = y_layout::Manual{};
    s.open({"Canaux Y", "\u25cf up"});
    EXPECT_TRUE(s.shows("haut/bas %"));
}

TEST(XyMenu, ModeEntriesCloseAndHideThePoints) {
    test::XyMenuScene s(xy_menu_recording(), {0, 1, 2});
    s.open({"Points"});
    // A toggle leaves the menu open, while picking a mode further down closes it.
    s.click("Nuage de points");
    EXPECT_TRUE(s.w.xy_points);
    EXPECT_TRUE(s.menu_open());

    s.open({"Mode"});
    EXPECT_TRUE(s.shows("Liss\u00e9/Pourcent : 1er couple X/Y uniquement"));
    s.click("Liss\u00e9 (densit\u00e9)");
    EXPECT_EQ(s.w.xy_mode, XyMode::Smooth);
    EXPECT_FALSE(s.menu_open());
    s.open_menu();
    ASSERT_TRUE(s.menu_open()) << "a right click opens it in the density modes too";
    EXPECT_FALSE(s.shows("Points"));
    EXPECT_TRUE(s.shows("Zoom"));
    // The menu is already open from the checks above, so the submenu is reached by hovering
    // instead of a new right click.
    s.hover("Mode");
    s.click("Pourcent");
    EXPECT_EQ(s.w.xy_mode, XyMode::Percent);
}

TEST(XyMenu, LayoutAndZoomEntries) {
    test::XyMenuScene s(xy_menu_recording(), {0, 1, 2});
    s.open({"Disposition Y"});
    s.click("Parall\u00e8le");
    EXPECT_TRUE(std::holds_alternative<y_layout::Lanes>(s.w.y_layout));
    EXPECT_FALSE(s.menu_open());

    s.open({"Zoom"});
    EXPECT_TRUE(s.shows("Cadre : glisser bouton droit \u2014 +/\u2212 : zoom"));
    // No zoom has been made yet, so the entry is disabled; a click on it neither closes the menu
    // nor asks for new bounds.
    s.click("Annuler le zoom  (Ctrl+Z)");
    EXPECT_TRUE(s.menu_open()) << "greyed without history: the click does nothing";
    EXPECT_FALSE(s.w.bounds_request);
    s.click("Tout afficher  (D\u00e9but)");
    EXPECT_FALSE(s.menu_open());
    // Showing everything is itself a zoom step: the view before it goes on the undo stack, which
    // the undo below then uses.
    EXPECT_EQ(s.w.zoom_undo.size(), 1u);
    EXPECT_TRUE(s.w.zoom_redo.empty());
    // Y is in fractions of the plot height with a margin of 0.02 below 0, while X is in channel
    // units and ends at the last x value, 4.
    EXPECT_DOUBLE_EQ(ui::plot_view().y.lo, -0.02);
    EXPECT_DOUBLE_EQ(ui::plot_view().x.hi, 4.0);

    s.open({"Zoom"});
    s.click("Annuler le zoom  (Ctrl+Z)");
    EXPECT_FALSE(s.menu_open());
    EXPECT_TRUE(s.w.zoom_undo.empty());
    // Undo moves the single step to the redo stack and redo moves it back, so the two stacks
    // together hold one entry throughout.
    EXPECT_EQ(s.w.zoom_redo.size(), 1u);
    s.open({"Zoom"});
    s.click("R\u00e9tablir le zoom  (Ctrl+Y)");
    EXPECT_EQ(s.w.zoom_undo.size(), 1u);
    EXPECT_TRUE(s.w.zoom_redo.empty());
}

TEST(XyMenu, BestFitWindowToggleAndItsLines) {
    test::XyMenuScene s(xy_menu_recording(), {0, 1, 2});
    set_best_fit(s.w.curves[0], 1);
    // Gives the fit a frame to be computed before the readout is captured.
    s.frame();
    // Capture has to start before the frame whose texts are wanted; taking it afterwards returns
    // what that frame wrote.
    start_view_text_capture();
    s.frame();
    const std::vector<std::string> readout = take_view_text();
    // 1,000 is the value of "up" at sample 0. The line is searched for because the readout holds
    // other lines as well.
    EXPECT_NE(std::find(readout.begin(), readout.end(), "up = 1,000  (BF\u00b01)"), readout.end());

    s.open_menu();
    s.click("Best Fit \u2014 coefficients\u2026");
    EXPECT_TRUE(s.w.fit_window_open);
    EXPECT_FALSE(s.menu_open());
    // The click only sets the flag; this frame paints the window whose texts are checked next.
    s.frame();
    EXPECT_TRUE(test::drew_text(s.last, "Best Fit \u2014 coefficients"));
    EXPECT_TRUE(test::drew_text(s.last, "up \u2014 degr\u00e9 1"));
    // The points 1, 3, 5, 7, 9 over x = 0 to 4 lie on a straight line, so a degree 1 fit gives
    // slope 2 and constant 1, written highest power first.
    EXPECT_TRUE(test::drew_text(s.last, "y = +2,000000e0\u00b7x +1,000000e0"));

    s.open_menu_at(ImVec2(800, 560));  // beside the Best Fit window
    s.click("Best Fit \u2014 coefficients\u2026");
    EXPECT_FALSE(s.w.fit_window_open) << "the entry toggles";
}

} // namespace
} // namespace vorn
