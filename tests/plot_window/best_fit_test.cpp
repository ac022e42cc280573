// Best Fit of the X/Y windows: which pairs and degree are fitted, when the
// cached fit is kept or redone, the fit line over the visible range, the
// polynomial text in exponent form, and the coefficients window and curve
// menu row driven headless.
#include "plot_window/best_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "plot_window/curves.h"
#include "plot_window/menu_driver.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/xy.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// Tests the fit from the inside out: first the plain functions on literal vectors, then the result
// cached in a PlotCurve, then the window and the editor drawn frame by frame. A curve holds its
// saved setting in best_fit and the computed fit in best_fit_result. Refreshing the curve or
// switching the fit off empties the result, and refresh_best_fit computes it again from the Y
// curve and the X curve it is given. The language is shared state, so tests that switch it to 1
// put 0 back at the end.
std::vector<double> line_y(const std::vector<double>& x, double a, double b) {
    std::vector<double> y;
    for (double v : x) y.push_back(a * v + b);
    return y;
}

TEST(BestFit, SavedDegreeToFittedDegreeAndStride) {
    const struct {
        std::uint64_t saved;
        // The saved degree is clamped to 1..6 for fitting: 0 becomes a line, 9 becomes 6. The
        // entry with bit 31 set must also end at 6, so the value may not turn negative on the way
        // to the clamp.
        std::size_t fitted;
    } degrees[] = {{0, 1}, {1, 1}, {2, 2}, {6, 6}, {9, 6}, {1u << 31, 6}};
    for (const auto& d : degrees) EXPECT_EQ(best_fit_effective_degree(d.saved), d.fitted) << d.saved;
    const struct {
        std::size_t n, stride;
    } strides[] = {{0, 1}, {19999, 1}, {20000, 1}, {39999, 1}, {40000, 2}, {100000, 5}};
    for (const auto& s : strides) EXPECT_EQ(best_fit_stride(s.n), s.stride) << s.n;
}

TEST(BestFit, ExactLineAndHowManyPairsItTakes) {
    const std::vector<double> x{0, 1, 2, 3, 4, 5, 6};
    const auto line = best_fit_coefficients(x, line_y(x, 2.0, 1.0), 1);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->size(), 2u);
    // Coefficients come lowest power first, so index 0 holds the offset 1 and index 1 the slope 2.
    EXPECT_NEAR((*line)[0], 1.0, 1e-9);
    EXPECT_NEAR((*line)[1], 2.0, 1e-9);

    // Degree 6 needs seven finite pairs; a NaN on either side drops a pair.
    EXPECT_TRUE(best_fit_coefficients(x, line_y(x, 1, 0), 6));
    // Degree 6 has seven unknowns; with six pairs the function returns no value instead of a lower
    // degree.
    const std::vector<double> six(x.begin(), x.begin() + 6);
    EXPECT_FALSE(best_fit_coefficients(six, line_y(six, 1, 0), 6));
    std::vector<double> holed = line_y(x, 1, 0);
    holed[3] = test::kNaN;
    EXPECT_FALSE(best_fit_coefficients(x, holed, 6));
    std::vector<double> longer_y = line_y(x, 1, 0);
    longer_y.push_back(50.0);  // paired over the shorter length only
    EXPECT_TRUE(best_fit_coefficients(x, longer_y, 6));
}

TEST(BestFit, HundredThousandSamplesUseEveryFifth) {
    // Every fifth sample lies on y = 2x + 1, every other one far off it: a
    // fit that reads only the strided pairs is exact.
    const std::size_t n = 100000;
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = double(i) * 0.001;
        y[i] = i % 5 == 0 ? 2.0 * x[i] + 1.0 : 1e6;
    }
    // With 100000 samples the stride is 5, which leaves the 20000 pairs at indices 0, 5, 10 and so
    // on. Another start index or stride would pick up values of 1e6 and miss the tolerance by far.
    const auto c = best_fit_coefficients(x, y, 1);
    ASSERT_TRUE(c);
    EXPECT_NEAR((*c)[0], 1.0, 1e-6);
    EXPECT_NEAR((*c)[1], 2.0, 1e-6);
}

// An X curve on 0..9 and a Y curve on the parabola 1 + x².
struct Curves {
    Dataset ds;
    PlotCurve x, y;
    Curves() {
        std::vector<double> xs, ys;
        for (int i = 0; i < 10; ++i) {
            xs.push_back(i);
            ys.push_back(1.0 + i * i);
        }
        // Channel 2, "x2", is channel 0 doubled. No curve uses it at first; the cache test swaps
        // it in as a different X axis with a fit that is easy to predict.
        ds = test::make_dataset(test::ramp_time(10), {test::make_channel("x", xs), test::make_channel("y", ys),
                                                      test::make_channel("x2", line_y(xs, 2.0, 0.0))});
        x = PlotCurve::for_channel(0, Rgba{0, 0, 0, 255});
        y = PlotCurve::for_channel(1, Rgba{200, 100, 0, 255});
        x.refresh(ds);
        y.refresh(ds);
    }
};

// One pair of curves goes through all the steps, so each step starts from the cache the previous
// one left behind. Reordering them changes what is being proved.
TEST(BestFit, RefreshKeepsTheSavedDegreeAndRefitsOnlyWhenStale) {
    Curves k;
    refresh_best_fit(k.y, &k.x, k.ds);
    EXPECT_FALSE(k.y.best_fit_result) << "off";

    const struct {
        std::uint64_t saved;
        std::size_t coefficients;
    } cases[] = {{2, 3}, {9, 7}, {0, 2}};
    for (const auto& c : cases) {
        set_best_fit(k.y, c.saved);
        refresh_best_fit(k.y, &k.x, k.ds);
        ASSERT_TRUE(k.y.best_fit_result) << c.saved;
        EXPECT_EQ(k.y.best_fit_result->degree, c.saved) << "the readout shows the saved degree";
        EXPECT_EQ(k.y.best_fit_result->coefficients.size(), c.coefficients);
        EXPECT_EQ(xy_readout_text("y", 1.0, k.y.best_fit_result->degree),
                  fmt::format("y = 1,000  (BF\u00b0{})", c.saved));
    }

    set_best_fit(k.y, 2);
    refresh_best_fit(k.y, &k.x, k.ds);
    EXPECT_NEAR(k.y.best_fit_result->coefficients[2], 1.0, 1e-9);
    // No fit of 1 + x² yields 42, so finding it after the next call proves the cache was kept,
    // while 1.0 would mean a new fit.
    k.y.best_fit_result->coefficients[2] = 42.0;  // marks the cached fit
    refresh_best_fit(k.y, &k.x, k.ds);
    EXPECT_EQ(k.y.best_fit_result->coefficients[2], 42.0) << "kept while nothing changed";

    // Only X is refreshed here. Y keeps its cached 42, so refresh_best_fit has to notice by itself
    // that the X data is newer.
    k.x.refresh(k.ds);  // a new filter or calibration of the X channel
    refresh_best_fit(k.y, &k.x, k.ds);
    EXPECT_NEAR(k.y.best_fit_result->coefficients[2], 1.0, 1e-9) << "X data changed: fitted again";

    k.x = PlotCurve::for_channel(2, Rgba{0, 0, 0, 255});  // X swapped to 2x
    k.x.refresh(k.ds);
    refresh_best_fit(k.y, &k.x, k.ds);
    // With x2 = 2x, x² equals x2² / 4, so the quadratic coefficient drops from 1 to 0.25.
    EXPECT_NEAR(k.y.best_fit_result->coefficients[2], 0.25, 1e-9) << "y = 1 + (x2 / 2)²";

    set_best_fit(k.y, std::nullopt);
    EXPECT_FALSE(k.y.best_fit_result);
    set_best_fit(k.y, 2);
    k.y.refresh(k.ds);
    EXPECT_FALSE(k.y.best_fit_result) << "a refresh empties the cache";
    // A null X curve is a valid argument and leaves the result empty, even with a degree set.
    refresh_best_fit(k.y, nullptr, k.ds);
    EXPECT_FALSE(k.y.best_fit_result) << "no X curve, no fit";
}

TEST(BestFit, LineSpansTheVisibleRangeExtrapolating) {
    const std::vector<double> c{1.0, 2.0};  // y = 1 + 2x, data on 0..1
    const Range range{0.0, 10.0}, frame{0.0, 1.0};
    const auto pts = best_fit_curve_points({-5.0, 15.0}, c, range, frame);
    // 201 points make 200 equal steps: from -5 to 15 that is 0.1 each, so index 100 lies at x = 5.
    ASSERT_EQ(pts.size(), 201u);
    EXPECT_DOUBLE_EQ(pts.front().x, -5.0);
    EXPECT_DOUBLE_EQ(pts.back().x, 15.0);
    EXPECT_DOUBLE_EQ(pts[100].x, 5.0);
    // At x = -5 the line is at -9, which is -0.9 of the range 0..10. Values outside the frame are
    // kept, not clamped, so the line keeps its slope beyond the edges.
    EXPECT_NEAR(pts.front().y, (1.0 - 10.0) / 10.0, 1e-12);
    EXPECT_NEAR(pts.back().y, 31.0 / 10.0, 1e-12);
    // Into a lane frame (0.5, 0.7).
    const auto lane = best_fit_curve_points({0.0, 1.0}, c, range, {0.5, 0.7});
    // At x = 1 the line is at 3, three tenths of the range. The lane is 0.2 high and starts at
    // 0.5, which gives 0.56.
    EXPECT_NEAR(lane.back().y, 0.5 + 0.2 * 3.0 / 10.0, 1e-12);

    // Each component, alpha included, is scaled to three quarters and rounded: 255 gives 191.25
    // and so 191, while 1 gives 0.75 and stays 1 instead of falling to 0.
    EXPECT_EQ(best_fit_line_colour(Rgba{200, 100, 1, 255}), (ui::Rgba{150, 75, 1, 191}));
}

TEST(BestFit, EquationTextInExponentForm) {
    struct Case {
        std::vector<double> c;
        std::uint8_t lang;
        const char* text;
    };
    // Terms run from the highest power down although the input starts with the constant. Zero
    // coefficients are skipped, every printed term has a sign, and "y = 0" remains when no term is
    // left. Language 0 uses a decimal comma and the U+2212 minus sign, language 1 a point and a
    // hyphen.
    const Case cases[] = {
        {{5.0, -0.3, 1.23456}, 1, "y = +1.234560e0\u00b7x^2 -3.000000e-1\u00b7x +5.000000e0"},
        {{5.0, -0.3, 1.23456}, 0, "y = +1,234560e0\u00b7x^2 \u22123,000000e-1\u00b7x +5,000000e0"},
        {{1.0, 2.0}, 0, "y = +2,000000e0\u00b7x +1,000000e0"},
        {{1.0, 0.0, 0.5}, 0, "y = +5,000000e-1\u00b7x^2 +1,000000e0"},
        // Below 5e-7 fixed decimals would print +0.000000; the exponent keeps it.
        {{0.0, 0.0, 0.0, 0.0, 3e-7}, 1, "y = +3.000000e-7\u00b7x^4"},
        {{-1250.0}, 1, "y = -1.250000e3"},
        {{0.0, 0.0}, 1, "y = 0"},
        {{}, 0, "y = 0"},
    };
    for (const Case& k : cases) {
        set_language(k.lang);
        EXPECT_EQ(fit_equation_text(k.c), k.text);
    }
    set_language(0);
}

// Two fitted curves and one without a fit, on a recording with a unit.
struct FitWindow {
    Dataset ds;
    std::vector<PlotCurve> curves;
    FitWindow() {
        Channel speed = test::make_channel("speed", {0, 1, 2});
        // The blanks around the unit are deliberate: the expected texts show "[km/h]", so the
        // label must trim them.
        speed.cal = ChannelCal{1.0, 0.0, " km/h "};
        ds = test::make_dataset(test::ramp_time(3), {speed, test::make_channel("rpm", {0, 1, 2}),
                                                     test::make_channel("gear", {0, 1, 2})});
        for (std::size_t i = 0; i < 3; ++i) curves.push_back(PlotCurve::for_channel(i, Rgba{10, 20, 30, 255}));
        // Results are planted directly instead of being fitted, so the window and copy tests
        // depend only on what is stored.
        curves[0].best_fit_result = BestFitResult{2, {5.0, -0.3, 1.23456}, 0};
        // Degree 9 with two coefficients shows that the printed degree is the stored one, not
        // derived from the coefficient count. The zero slope leaves only the constant in the
        // equation.
        curves[2].best_fit_result = BestFitResult{9, {1.0, 0.0}, 0};
    }
};

TEST(BestFit, CopyTextHasOneTabbedLinePerFittedCurve) {
    set_language(0);
    FitWindow f;
    EXPECT_EQ(best_fit_copy_text(f.curves, f.ds),
              "speed [km/h]\t2\ty = +1,234560e0\u00b7x^2 \u22123,000000e-1\u00b7x +5,000000e0\n"
              "gear\t9\ty = +1,000000e0\n");
    f.curves[0].best_fit_result.reset();
    f.curves[2].best_fit_result.reset();
    EXPECT_EQ(best_fit_copy_text(f.curves, f.ds), "");
}

// The window body in a plain window, clicked through the menu driver (it
// is always shown: nothing to open).
struct Body : test::MenuDriver {
    FitWindow f;
    // Stays empty until the copy button is clicked; the window then leaves the text here for its
    // caller.
    std::optional<std::string> copy;
    ImDrawData* frame() override {
        last = gui.frame([&] { test::in_window([&] { best_fit_window_ui(f.curves, f.ds, copy); }); });
        return last;
    }
    void open_menu() override {}
};

TEST(BestFit, WindowListsFittedCurvesAndCopies) {
    set_language(0);
    Body b;
    b.frame();
    b.frame();
    EXPECT_TRUE(test::drew_text(b.last, "speed [km/h] \u2014 degr\u00e9 2"));
    EXPECT_TRUE(test::drew_text(b.last, "gear \u2014 degr\u00e9 9"));
    EXPECT_FALSE(test::drew_text(b.last, "rpm \u2014 degr\u00e9")) << "no fit, no line";
    EXPECT_TRUE(test::drew_text(b.last, "y = +1,000000e0"));
    EXPECT_FALSE(test::drew_text(b.last, "Aucun canal avec Best Fit actif (menu de la courbe)."));
    b.click("Copier");
    ASSERT_TRUE(b.copy);
    EXPECT_EQ(*b.copy, best_fit_copy_text(b.f.curves, b.f.ds));

    for (PlotCurve& c : b.f.curves) c.best_fit_result.reset();
    set_language(1);
    b.frame();
    EXPECT_TRUE(test::drew_text(b.last, "No channel with Best Fit enabled (curve menu)."));
    EXPECT_FALSE(test::drew_text(b.last, "Copy")) << "nothing to copy, no button";
    set_language(0);
}

// The curve menu's row in a plain window.
struct Row : test::MenuDriver {
    PlotCurve c = PlotCurve::for_channel(0, Rgba{0, 0, 0, 255});
    // Collected with |= over all frames, because a click takes several frames and the editor may
    // report the change in just one of them. Reset it before checking that nothing changes.
    bool changed = false;
    ImDrawData* frame() override {
        last = gui.frame([&] { test::in_window([&] { changed |= best_fit_editor(c); }); });
        return last;
    }
    void open_menu() override {}
    void press(ImVec2 at, bool down) {
        gui.mouse(at.x, at.y, down);
        frame();
    }
    void tick() { click("Best Fit"); }  // the field shows the new setting from the next frame
    void drag_degree(float dx) {
        // The field is found by its text, so this works only while it shows degree 2.
        const auto b = find("\u00b0 2");
        ASSERT_TRUE(b);
        const ImVec2 at((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2);
        // The pointer first rests on the field for a frame with the button up, so the press lands
        // on an item that is already hovered.
        press(at, false);
        press(at, true);
        // The movement is split over five frames with the button held, as a drag field follows the
        // pointer from frame to frame.
        for (int i = 1; i <= 5; ++i) press(ImVec2(at.x + dx * float(i) / 5, at.y), true);
        press(ImVec2(at.x + dx, at.y), false);
    }
};

TEST(BestFit, EditorTicksDegreeTwoAndDropsTheCacheOnEveryChange) {
    Row r;
    r.frame();
    r.frame();
    EXPECT_TRUE(test::drew_text(r.last, "\u00b0 2")) << "2 while off";
    // An empty planted result is enough: only its disappearance matters, which shows that the tick
    // dropped the cache.
    r.c.best_fit_result = BestFitResult{};
    r.tick();
    ASSERT_TRUE(r.c.best_fit);
    EXPECT_EQ(*r.c.best_fit, 2u);
    EXPECT_FALSE(r.c.best_fit_result);
    EXPECT_TRUE(r.changed);

    r.c.best_fit_result = BestFitResult{2, {}, 0};
    r.drag_degree(200.0f);
    ASSERT_TRUE(r.c.best_fit);
    EXPECT_GT(*r.c.best_fit, 2u) << "a drag while on stores the degree";
    EXPECT_LE(*r.c.best_fit, 6u);
    EXPECT_FALSE(r.c.best_fit_result);

    r.c.best_fit_result = BestFitResult{};
    r.tick();
    EXPECT_FALSE(r.c.best_fit);
    EXPECT_FALSE(r.c.best_fit_result);

    r.changed = false;
    // The helper looks for "° 2" again, so unticking must have put the field back to 2 after the
    // earlier drag.
    r.drag_degree(200.0f);
    EXPECT_FALSE(r.c.best_fit) << "while off the field moves, nothing is stored";
    EXPECT_FALSE(r.changed);
    r.tick();
    ASSERT_TRUE(r.c.best_fit);
    EXPECT_GT(*r.c.best_fit, 2u) << "ticking takes the degree dragged while off";
}

} // namespace
} // namespace vorn
