// The plot widget driven headless: bounds commands, auto-fit, link groups,
// pointer coordinates and the mouse gestures with their switches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "plot/plot.h"
#include "support/imgui_headless.h"

namespace vorn::ui {
namespace {

const ImVec2 kSize{400, 300};

class PlotScene {
public:
    PlotScene() { clear_plot_states(); }
    ~PlotScene() { clear_plot_states(); }

    // One frame; `body` runs inside a still, full-screen window.
    ImDrawData* frame(const std::function<void()>& body) {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("plots", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
            body();
            ImGui::End();
        });
    }
    void mouse(float x, float y, bool left = false, bool right = false) {
        gui.mouse(x, y, left);
        ImGui::GetIO().MouseDown[1] = right;
    }

    test::HeadlessImGui gui;
};

// Plot `id` with its data area at `pos` (no axes, so the frame is the data
// area); returns the view after end_plot.
PlotView show(const char* id, PlotConfig cfg, const std::function<void()>& contents = {}, ImVec2 pos = {100, 100}) {
    cfg.flags |= kPlotNoXAxis | kPlotNoYAxis;
    ImGui::SetCursorScreenPos(pos);
    PlotView v;
    if (begin_plot(id, kSize, cfg)) {
        if (contents) contents();
        end_plot();
        v = plot_view();
    }
    return v;
}

PlotConfig fixed(PlotFlags flags = 0) {
    PlotConfig c;
    c.flags = flags;
    c.initial_x = PlotRange{0, 10};
    c.initial_y = PlotRange{0, 10};
    return c;
}

void expect_range(PlotRange got, PlotRange want, const char* what) {
    EXPECT_NEAR(got.lo, want.lo, 1e-9) << what;
    EXPECT_NEAR(got.hi, want.hi, 1e-9) << what;
}

TEST(PlotWidget, PointerAndTransformsForAKnownRect) {
    PlotScene scene;
    scene.frame([] { show("p", fixed()); });  // ImGui finds the hovered window from the previous frame
    scene.mouse(200, 175);
    PlotView inside, after;
    scene.frame([&] { after = show("p", fixed(), [&] { inside = plot_view(); }); });
    EXPECT_EQ(after.min.x, 100);
    EXPECT_EQ(after.max.y, 400);
    EXPECT_TRUE(inside.hovered);
    ASSERT_TRUE(inside.pointer.has_value());
    EXPECT_DOUBLE_EQ(inside.pointer->x, 2.5);
    EXPECT_DOUBLE_EQ(inside.pointer->y, 7.5);
    EXPECT_EQ(after.x_to_screen(2.5), 200);
    EXPECT_EQ(after.y_to_screen(7.5), 175);
    const PlotPoint back = after.to_plot(after.to_screen(6, 1));
    EXPECT_NEAR(back.x, 6, 1e-6);
    EXPECT_NEAR(back.y, 1, 1e-6);

    scene.mouse(50, 50);
    scene.frame([&] { show("p", fixed(), [&] { inside = plot_view(); }); });
    EXPECT_FALSE(inside.hovered);
    EXPECT_FALSE(inside.pointer.has_value());
}

TEST(PlotWidget, SetBoundsCommandsApplyAfterTheContents) {
    PlotScene scene;
    PlotRange seen;
    PlotView v;
    scene.frame([&] {
        v = show("p", fixed(), [&] {
            seen = plot_view().x;
            set_plot_x_bounds(5, 2);  // reversed: ordered by the widget
            set_plot_y_bounds(-1, 1);
            set_plot_y_bounds(-2, 2);  // the last command wins
        });
    });
    expect_range(seen, {0, 10}, "contents see the bounds before the commands");
    expect_range(v.x, {2, 5}, "x after");
    expect_range(v.y, {-2, 2}, "y after");
    scene.frame([&] { show("p", fixed(), [&] { seen = plot_view().x; }); });
    expect_range(seen, {2, 5}, "kept for the next frame");
}

TEST(PlotWidget, AutoFitFollowsTheItemsUntilAnAxisIsSet) {
    PlotScene scene;
    const std::vector<double> xs = {0, 1, 2, 3, 4}, ys = {1, 3, 2, 2, 2};
    const LineStyle style;
    auto frame = [&](const std::function<void()>& extra) {
        PlotView v;
        scene.frame([&] {
            v = show("p", {}, [&] {
                plot_line("a", xs, ys, style, XOrder::Ascending);
                if (extra) extra();
            });
        });
        return v;
    };
    PlotView v = frame({});
    expect_range(v.x, {0, 4}, "x fits the line");
    expect_range(v.y, {0.9, 3.1}, "y fits the line with 5 % margins");
    v = frame([] {
        plot_hline("zero", 0, LineStyle{});
        plot_vline("cursor", 9, LineStyle{});
    });
    expect_range(v.y, {0.9, 3.1}, "a zero line does not squash the data");
    expect_range(v.x, {0, 4}, "nor does a cursor outside it");
    v = frame([] { set_plot_y_bounds(0, 1); });
    v = frame({});
    expect_range(v.y, {0, 1}, "a set axis stays set");
    expect_range(v.x, {0, 4}, "the other axis is still automatic");
    v = frame([] { fit_plot(false, true); });
    expect_range(v.y, {0.9, 3.1}, "fit_plot returns to automatic bounds");
}

TEST(PlotWidget, XLinkGroupSharesTheRangeAndNothingElse) {
    PlotScene scene;
    PlotConfig linked = fixed();
    linked.x_link = "vorn3d_time_axis";
    PlotView a, b, c;
    // b is drawn before a: it sees a's change one frame later.
    auto frame = [&](const std::function<void()>& in_a) {
        scene.frame([&] {
            b = show("b", linked, {}, {650, 100});
            a = show("a", linked, in_a, {100, 100});
            c = show("c", fixed(), {}, {100, 450});
        });
    };
    frame({});
    frame([] { set_plot_x_bounds(10, 20); });
    expect_range(a.x, {10, 20}, "a");
    expect_range(b.x, {0, 10}, "b before a in this frame");
    frame({});
    expect_range(b.x, {10, 20}, "b follows");
    expect_range(c.x, {0, 10}, "c is in no group");
    expect_range(b.y, {0, 10}, "Y is not linked");

    // A drag in b moves a too.
    scene.mouse(850, 250);
    frame({});
    scene.mouse(850, 250, true);
    frame({});
    scene.mouse(890, 250, true);
    frame({});
    scene.mouse(890, 250);
    frame({});
    expect_range(b.x, {9, 19}, "b panned by 40 px = 1 unit");
    frame({});
    expect_range(a.x, {9, 19}, "a follows the drag");
    expect_range(c.x, {0, 10}, "c still alone");
}

TEST(PlotWidget, CursorLinkGroupSharesOneValue) {
    PlotScene scene;
    PlotConfig grouped = fixed();
    grouped.cursor_link = "vorn3d_time_cursor";
    std::optional<double> in_b, in_c;
    scene.frame([&] {
        show("a", grouped, [] { set_plot_cursor(4.5); });
        show("b", grouped, [&] { in_b = plot_cursor(); }, {650, 100});
        show("c", fixed(), [&] {
            in_c = plot_cursor();
            set_plot_cursor(1.0);
        }, {100, 450});
    });
    ASSERT_TRUE(in_b.has_value());
    EXPECT_EQ(*in_b, 4.5);
    EXPECT_FALSE(in_c.has_value());
    std::optional<double> in_a;
    scene.frame([&] { show("a", grouped, [&] { in_a = plot_cursor(); }); });
    EXPECT_EQ(in_a, 4.5) << "c's own cursor is not the group's";
}

enum class Gesture { Wheel, Pan, Box, NarrowBox, DoubleClick };

void perform(PlotScene& scene, Gesture g, const std::function<void()>& frame) {
    auto& io = ImGui::GetIO();
    switch (g) {
    case Gesture::Wheel:
        scene.mouse(300, 250);
        io.MouseWheel = 1.0f;
        frame();
        io.MouseWheel = 0.0f;
        break;
    case Gesture::Pan:
        scene.mouse(300, 250);
        frame();
        scene.mouse(300, 250, true);
        frame();
        scene.mouse(340, 280, true);
        frame();
        scene.mouse(340, 280);
        break;
    case Gesture::Box:
    case Gesture::NarrowBox: {
        const float x1 = g == Gesture::Box ? 250 : 155;
        scene.mouse(150, 150);
        frame();
        scene.mouse(150, 150, false, true);
        frame();
        scene.mouse(x1, 300, false, true);
        frame();
        scene.mouse(x1, 300);
        break;
    }
    case Gesture::DoubleClick:
        for (bool down : {false, true, false, true}) {
            scene.mouse(300, 250, down);
            frame();
        }
        scene.mouse(300, 250);
        break;
    }
    frame();
}

TEST(PlotWidget, GesturesMoveTheBoundsOnlyWhenAllowed) {
    const PlotRange same{0, 10};
    const double wheel = 5.0 / 1.1;
    const PlotRange fit_x{0, 4}, fit_y{-0.1, 2.1};
    const struct {
        const char* name;
        Gesture gesture;
        PlotFlags flags;
        PlotRange x, y;
    } cases[] = {
        {"wheel", Gesture::Wheel, 0, {5 - wheel, 5 + wheel}, {5 - wheel, 5 + wheel}},
        {"wheel off", Gesture::Wheel, kPlotNoWheelZoom, same, same},
        {"pan", Gesture::Pan, 0, {-1, 9}, {1, 11}},
        {"pan X off", Gesture::Pan, kPlotNoPanX, same, {1, 11}},
        {"pan Y off", Gesture::Pan, kPlotNoPanY, {-1, 9}, same},
        {"box", Gesture::Box, 0, {1.25, 3.75}, {10 - 200.0 / 30, 10 - 50.0 / 30}},
        {"box off", Gesture::Box, kPlotNoBoxZoom, same, same},
        {"box 5 px wide", Gesture::NarrowBox, 0, same, {10 - 200.0 / 30, 10 - 50.0 / 30}},
        {"double click", Gesture::DoubleClick, 0, fit_x, fit_y},
        {"double click off", Gesture::DoubleClick, kPlotNoDoubleClickFit, same, same},
        {"all input off", Gesture::Pan, kPlotNoInput, same, same},
    };
    const std::vector<double> xs = {0, 2, 4}, ys = {0, 2, 1};
    for (const auto& c : cases) {
        PlotScene scene;
        PlotView v;
        auto frame = [&] {
            scene.frame([&] { v = show("p", fixed(c.flags), [&] { plot_line("l", xs, ys, LineStyle{}); }); });
        };
        frame();
        perform(scene, c.gesture, frame);
        expect_range(v.x, c.x, c.name);
        expect_range(v.y, c.y, c.name);
    }
}

std::size_t vertices(ImDrawData* d) { return std::size_t(d->TotalVtxCount); }

TEST(PlotWidget, LongSortedLinesAreDrawnFromWhatThePixelsShow) {
    const std::size_t n = 1'000'000;
    std::vector<double> xs(n), ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = double(i) * 1e-3;
        ys[i] = std::sin(double(i) * 0.05);
    }
    PlotScene scene;
    auto count = [&](XOrder order, std::optional<PlotRange> x) {
        PlotConfig cfg;
        cfg.initial_x = x;
        cfg.flags = kPlotNoGrid | kPlotNoBackground;
        clear_plot_states();
        return vertices(scene.frame([&] { show("p", cfg, [&] { plot_line("", xs, ys, LineStyle{}, order); }); }));
    };
    const std::size_t empty = vertices(scene.frame([&] { show("q", {}); }));
    // At most 4 points per pixel column and a few vertices per point.
    EXPECT_LT(count(XOrder::Ascending, std::nullopt) - empty, 4u * 4u * 400u);
    EXPECT_LT(count(XOrder::Check, std::nullopt) - empty, 4u * 4u * 400u) << "a checked line is found sorted";
    EXPECT_LT(count(XOrder::Ascending, PlotRange{500, 500.05}) - empty, 4u * 60u) << "about 50 samples visible";
}

TEST(PlotWidget, UnorderedLinesAndPointsLeaveOutPointsOnThePreviousPixel) {
    // 0..10 over 400 px: 40 px per unit. A cloud of 1000 points inside one
    // pixel draws as one point; points a pixel apart are all drawn.
    std::vector<double> same_x(1000), same_y(1000), apart_x(20), apart_y(20);
    for (std::size_t i = 0; i < same_x.size(); ++i) {
        same_x[i] = 5.001 + 0.0001 * double(i % 7);
        same_y[i] = 5.001 + 0.0001 * double(i % 5);
    }
    for (std::size_t i = 0; i < apart_x.size(); ++i) {
        apart_x[i] = 1.0 + 0.025 * double(i);  // one pixel each
        apart_y[i] = 5.0 + (i % 2 ? 0.1 : 0.0);
    }
    PlotScene scene;
    auto count = [&](const std::function<void()>& contents) {
        clear_plot_states();
        return vertices(scene.frame([&] { show("p", fixed(kPlotNoGrid | kPlotNoBackground), contents); }));
    };
    const std::size_t empty = count({});
    const PointStyle dot{Rgba{0, 0, 0, 255}, Marker::Square, 2.0f, true};  // 4 vertices
    EXPECT_EQ(count([&] { plot_points("", same_x, same_y, dot); }) - empty, 4u);
    EXPECT_EQ(count([&] { plot_points("", apart_x, apart_y, dot); }) - empty, 4u * apart_x.size());
    const std::size_t one_segment = count([&] {
        const std::vector<double> x{1, 2}, y{1, 2};
        plot_line("", x, y, LineStyle{}, XOrder::Unordered);
    }) - empty;
    std::vector<double> line_x{1}, line_y{1};
    line_x.insert(line_x.end(), same_x.begin(), same_x.end());
    line_y.insert(line_y.end(), same_y.begin(), same_y.end());
    EXPECT_EQ(count([&] { plot_line("", line_x, line_y, LineStyle{}, XOrder::Unordered); }) - empty, one_segment)
        << "a line into the cloud is one segment";
    // A polyline costs the same number of vertices per point: all 20 are kept.
    EXPECT_EQ(count([&] { plot_line("", apart_x, apart_y, LineStyle{}, XOrder::Unordered); }) - empty,
              one_segment / 2 * apart_x.size());
}

TEST(PlotWidget, LongUnorderedLinesKeepOnePointPerPixelStepOnEveryPath) {
    // Lines of 20,000 points go through ImGui's polyline, of 100,000 through
    // the threaded one (unless a NaN breaks them): all keep the same points
    // and draw four vertices for each point kept (width 1.5: an anti-aliased
    // core and two fringes).
    for (const std::size_t n : {std::size_t(20'000), std::size_t(100'000), std::size_t(100'001)}) {
        std::vector<double> xs(n), ys(n);
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            xs[i] = 5 + 4 * std::sin(double(i) * 0.001) + double(seed >> 20) / 4096.0 * 0.05;
            ys[i] = 5 + 4 * std::cos(double(i) * 0.0007);
        }
        if (n % 2) ys[n / 2] = std::nan("");
        PlotScene scene;
        clear_plot_states();
        const PlotConfig cfg = fixed(kPlotNoGrid | kPlotNoBackground);
        const std::size_t empty = vertices(scene.frame([&] { show("p", cfg); }));
        PlotView v;
        clear_plot_states();
        const std::size_t drawn = vertices(scene.frame([&] {
            v = show("p", cfg, [&] { plot_line("", xs, ys, LineStyle{Rgba{0, 0, 0, 255}, 1.5f}, XOrder::Unordered); });
        }));
        std::size_t kept = 0;
        int px = 0, py = 0;
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(ys[i])) {
                any = false;
                continue;
            }
            const ImVec2 q = v.to_screen(xs[i], ys[i]);
            const int qx = int(std::floor(q.x)), qy = int(std::floor(q.y));
            if (any && qx == px && qy == py) continue;
            any = true;
            px = qx;
            py = qy;
            ++kept;
        }
        EXPECT_LT(kept, n) << n;
        // Plus a point repeated where the line is cut under the 16-bit index limit.
        EXPECT_GE(drawn - empty, 4 * kept) << n;
        EXPECT_LE(drawn - empty, 4 * (kept + kept / 4000 + 1)) << n;
    }
}

} // namespace
} // namespace vorn::ui
