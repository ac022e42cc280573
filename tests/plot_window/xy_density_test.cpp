// The X/Y density modes: the grid count (edges, clamping, skipped pairs),
// the cell texts and heat colours, and the view drawn headless in Smooth and
// Percent: first Y curve even hidden, the empty grid, the cursor's share,
// the view fitted to the grid on entry, the Graph's readout switched off.
#include "plot_window/xy_density.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plot_window/heat_color.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/view_text.h"
#include "plot_window/xy.h"
#include "plot_window/xy_scene.h"

namespace vorn {
namespace {

TEST(XyDensity, CellIndexAtTheEdgesAndOutside) {
    const Range r{10.0, 20.0};
    const struct {
        double v;
        std::size_t cell;
    } cases[] = {{10.0, 0}, {12.49, 2}, {12.5, 3}, {19.99, 11}, {20.0, 11}, {25.0, 11}, {-5.0, 0}};
    for (const auto& c : cases) EXPECT_EQ(xy_density_cell(c.v, r, 12), c.cell) << c.v;
    EXPECT_EQ(xy_density_cell(3.0, {3.0, 3.0}, 12), 0u) << "a flat range divides by ε, not by zero";
    EXPECT_EQ(xy_density_shape(XyMode::Smooth), (std::pair<std::size_t, std::size_t>{48, 36}));
    EXPECT_EQ(xy_density_shape(XyMode::Percent), (std::pair<std::size_t, std::size_t>{12, 9}));
}

TEST(XyDensity, CountsFinitePairsIntoTheirCells) {
    const double nan = test::kNaN, inf = INFINITY;
    const std::vector<double> x{0, 0, 0, 10, 10, nan, 5, 3};
    const std::vector<double> y{0, 0, 0, 9, 0, 1, inf};  // shorter: pair 7 is not one
    const XyDensityGrid g = count_xy_density(x, y, {0, 10}, {0, 9}, 12, 9);
    EXPECT_EQ(g.total, 5u) << "NaN and infinite pairs skipped";
    EXPECT_EQ(g.max, 3u);
    EXPECT_EQ(g.at(0, 0), 3u) << "bottom left";
    EXPECT_EQ(g.at(11, 8), 1u) << "x_hi and y_hi land in the last column and row";
    EXPECT_EQ(g.at(11, 0), 1u);

    const XyDensityGrid none = count_xy_density(std::vector<double>{nan}, std::vector<double>{1.0}, {0, 1}, {0, 1}, 48, 36);
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(none.max, 0u);
    EXPECT_EQ(none.counts.size(), 48u * 36u);
}

TEST(XyDensity, CellTextsAndHeatColours) {
    set_language(0);
    EXPECT_EQ(xy_density_percent_text(7, 7), "100,0");
    EXPECT_EQ(xy_density_percent_text(1, 8), "12,5");
    EXPECT_EQ(xy_density_cursor_text(1, 3), "(33,3 %)");
    EXPECT_EQ(xy_density_percent_text(0, 0), "0,0") << "a total of 0 counts as 1";
    set_language(1);
    EXPECT_EQ(xy_density_percent_text(1, 8), "12.5");
    set_language(0);

    // The fullest cell takes the top stop (224, 58, 58) at alpha 190, premultiplied.
    EXPECT_EQ(xy_density_colour(40, 40), (ui::Rgba{167, 43, 43, 190}));
    EXPECT_EQ(xy_density_colour(10, 40), heat_color(0.5)) << "√(10 / 40)";
    EXPECT_EQ(xy_density_colour(1, 0), heat_color(1.0)) << "a maximum of 0 counts as 1";
}

// x 0..10 and y 0..9 over eleven samples, the cursor at sample 0: every
// pair but the last sits at (x_lo, y_lo).
Dataset corner_recording() {
    std::vector<double> x(11, 0.0), y(11, 0.0), y2(11, 4.0);
    x[10] = 10.0;
    y[10] = test::kNaN;
    y[5] = 9.0;  // gives y its range; its X is 0: still the first column
    y2[0] = 0.0;
    return test::make_dataset(test::ramp_time(11), {test::make_channel("x", x), test::make_channel("y", y),
                                                    test::make_channel("other", y2)});
}

std::vector<std::string> painted(test::XyMenuScene& s) {
    start_view_text_capture();
    s.frame();
    return take_view_text();
}

TEST(XyDensityView, PercentGridReadsTheFirstYCurveEvenHidden) {
    test::XyMenuScene s(corner_recording(), {0, 1, 2});
    s.w.curves[0].hidden = true;
    s.w.xy_mode = XyMode::Percent;
    s.frame();
    const auto texts = painted(s);
    // Nine pairs at (0, 0) and one at (0, 9) of ten: 90 % and 10 %, and the
    // cursor's cell; no Graph readout ("x = …").
    EXPECT_EQ(texts, (std::vector<std::string>{"90,0", "10,0", "(90,0 %)"}));
    EXPECT_TRUE(test::vertex_colours(s.last).count(ui::to_imgui(ui::palette().slot(44)))) << "outlined cells";

    // Entering the mode fitted the view to the grid's ranges.
    const ui::PlotView& v = ui::plot_view();
    EXPECT_DOUBLE_EQ(v.x.lo, 0.0);
    EXPECT_DOUBLE_EQ(v.x.hi, 10.0);
    EXPECT_DOUBLE_EQ(v.y.lo, 0.0);
    EXPECT_DOUBLE_EQ(v.y.hi, 9.0);

    // A wheel zoom, then "Auto-zoom": the grid whole again.
    s.gui.mouse(test::XyMenuScene::kInside.x, test::XyMenuScene::kInside.y);
    s.frame();
    ImGui::GetIO().MouseWheel = 3.0f;
    s.frame();
    s.frame();
    ASSERT_LT(ui::plot_view().x.hi - ui::plot_view().x.lo, 10.0) << "zoomed in";
    s.w.reset_view = true;
    s.frame();
    EXPECT_DOUBLE_EQ(ui::plot_view().x.lo, 0.0);
    EXPECT_DOUBLE_EQ(ui::plot_view().x.hi, 10.0);
    EXPECT_DOUBLE_EQ(ui::plot_view().y.hi, 9.0);
}

TEST(XyDensityView, SmoothFillsHeatCellsAndGraphComesBackInFrameFractions) {
    test::XyMenuScene s(corner_recording(), {0, 1});
    s.w.xy_mode = XyMode::Smooth;
    s.frame();
    ImDrawData* d = s.frame();
    const auto colours = test::vertex_colours(d);
    EXPECT_TRUE(colours.count(ui::to_imgui(xy_density_colour(9, 9)))) << "the fullest cell";
    EXPECT_TRUE(colours.count(ui::to_imgui(xy_density_colour(1, 9))));
    EXPECT_EQ(painted(s), (std::vector<std::string>{"(90,0 %)"}));

    s.w.xy_mode = XyMode::Graph;
    s.frame();
    s.frame();
    EXPECT_DOUBLE_EQ(ui::plot_view().y.lo, -0.02);
    EXPECT_DOUBLE_EQ(ui::plot_view().y.hi, 1.02);
    EXPECT_EQ(painted(s).front(), "x = 0,000") << "the readout is back";
}

TEST(XyDensityView, NoFinitePairDrawsNoCellNoShareNoMarker) {
    std::vector<double> nan(5, test::kNaN);
    test::XyMenuScene s(test::make_dataset(test::ramp_time(5), {test::make_channel("x", {0, 1, 2, 3, 4}),
                                                                test::make_channel("y", nan)}),
                        {0, 1});
    s.w.xy_mode = XyMode::Smooth;
    s.frame();
    ImDrawData* d = s.frame();
    const auto colours = test::vertex_colours(d);
    for (std::uint32_t c = 1; c <= 4; ++c)
        EXPECT_FALSE(colours.count(ui::to_imgui(xy_density_colour(c, 4)))) << "no heat cell";
    EXPECT_TRUE(painted(s).empty()) << "no cursor share";

    s.w.xy_mode = XyMode::Percent;
    s.frame();
    EXPECT_TRUE(painted(s).empty()) << "outlines only";
    EXPECT_TRUE(test::vertex_colours(s.last).count(ui::to_imgui(ui::palette().slot(44))));
}

} // namespace
} // namespace vorn
