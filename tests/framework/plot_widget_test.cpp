// The plot widget driven headless: bounds commands, auto-fit, link groups,
// pointer coordinates and the mouse gestures with their switches.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plot/markers.h"
#include "plot/plot.h"
#include "support/drawn_text.h"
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

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count (its runtime has it; GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the program holds on the heap now.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(PlotWidget, FramesOfDecimatedLinesHoldNoMoreMemoryAsTheyGoOn) {
    // Each frame used to keep the point lists of its decimated lines for
    // later frames that never took them: the heap grew by every frame.
    const std::size_t n = 200'000;
    std::vector<double> xs(n), ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = double(i) * 1e-3;
        ys[i] = std::sin(double(i) * 0.05);
    }
    PlotScene scene;
    clear_plot_states();
    auto frames = [&](int count) {
        for (int f = 0; f < count; ++f)
            scene.frame([&] {
                show("p", PlotConfig{}, [&] {
                    for (int c = 0; c < 8; ++c) plot_line("", xs, ys, LineStyle{}, XOrder::Ascending);
                });
            });
    };
    frames(5);
    const std::size_t before = heap_in_use();
    frames(100);
    // 800 lists of 1,600 points would be about 20 MB.
    EXPECT_LT(heap_in_use(), before + (std::size_t(1) << 20));
    clear_plot_states();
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

// A data area from (100, 100) to (500, 400) showing 0..10 on both axes:
// 40 px per unit across, 30 px per unit down.
PlotView marker_view() {
    PlotView v;
    v.frame_min = v.min = ImVec2(100, 100);
    v.frame_max = v.max = ImVec2(500, 400);
    v.x = {0, 10};
    v.y = {0, 10};
    return v;
}

TEST(PlotWidget, MarkersKeepTheFirstPointOfEachPixel) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<PlotPoint> points;
        std::vector<std::size_t> kept;  // indices into points
    };
    const Case cases[] = {
        {"one point", {{5, 5}}, {0}},
        {"the same point again, at once and later", {{5, 5}, {5, 5}, {1, 1}, {5, 5}}, {0, 2}},
        // 5.01 is 0.4 px right of 5: the same pixel; 5.03 is 1.2 px right: the next.
        {"within the pixel of an earlier point", {{5.01, 5}, {2, 2}, {5, 5}, {5.03, 5}}, {0, 1, 3}},
        {"a pixel row apart", {{5, 5}, {5, 5.02}}, {0, 1}},
        {"NaN and infinite pairs", {{nan, 5}, {5, nan}, {inf, 5}, {5, -inf}, {5, 5}, {nan, nan}}, {4}},
        // Radius 2: a marker reaches 3 px past its centre, fringe included.
        {"outside the data area",
         {{-0.07, 5}, {-0.08, 5}, {10.07, 5}, {5, 10.09}, {5, -0.11}, {-1e300, 5}, {20, 20}},
         {0, 2, 3}},
    };
    for (const Case& c : cases) {
        // The pairs as one list, and as two arrays read in place through a
        // map that leaves y as it is.
        std::vector<double> xs, ys;
        for (const PlotPoint& p : c.points) {
            xs.push_back(p.x);
            ys.push_back(p.y);
        }
        ys.push_back(5);  // the shorter array sets the pairs
        for (const bool mapped : {false, true}) {
            std::vector<ImVec2> got;
            if (mapped) marker_centres(marker_view(), xs, ys, YMap{}, 2.0f, got);
            else marker_centres(marker_view(), c.points, 2.0f, got);
            ASSERT_EQ(got.size(), c.kept.size()) << c.what << (mapped ? ", mapped" : "");
            for (std::size_t k = 0; k < got.size(); ++k) {
                const ImVec2 want = marker_view().to_screen(c.points[c.kept[k]].x, c.points[c.kept[k]].y);
                EXPECT_EQ(got[k].x, want.x) << c.what << ", kept " << k << (mapped ? ", mapped" : "");
                EXPECT_EQ(got[k].y, want.y) << c.what << ", kept " << k << (mapped ? ", mapped" : "");
            }
        }
    }
    // Two sets on the same pixels keep their own points: one call per curve.
    const std::vector<PlotPoint> a{{5, 5}, {6, 6}}, b{{5.01, 5}, {6, 6}, {7, 7}};
    std::vector<ImVec2> got;
    marker_centres(marker_view(), a, 2.0f, got);
    EXPECT_EQ(got.size(), 2u);
    marker_centres(marker_view(), b, 2.0f, got);
    EXPECT_EQ(got.size(), 3u);
    const std::vector<double> bx{5.01, 6, 7}, by{5, 6, 7};
    marker_centres(marker_view(), bx, by, YMap{}, 2.0f, got);
    EXPECT_EQ(got.size(), 3u);
}

TEST(PlotWidget, MarkersLeftOfAndAboveTheScreenOriginAndOnEmptyAreas) {
    // A data area at the screen's corner: centres up to 3 px left of and
    // above it fall on negative pixels, whose floor is below the truncation.
    PlotView v = marker_view();
    v.frame_min = v.min = ImVec2(0, 0);
    v.frame_max = v.max = ImVec2(400, 300);
    // x = -0.0375: −1.5 px (pixel −2); −0.03: −1.2 px (pixel −2 too);
    // −0.02: −0.8 px (pixel −1); 0.0: pixel 0.
    const std::vector<PlotPoint> pts{{-0.0375, 5}, {-0.03, 5}, {-0.02, 5}, {0.0, 5}, {5, 10.04}, {5, 10.03}};
    std::vector<ImVec2> got;
    marker_centres(v, pts, 2.0f, got);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_FLOAT_EQ(got[0].x, -1.5f);
    EXPECT_FLOAT_EQ(got[1].x, -0.8f);
    EXPECT_FLOAT_EQ(got[2].x, 0.0f);
    EXPECT_FLOAT_EQ(got[3].y, -1.2f);
    EXPECT_FLOAT_EQ(got[4].y, -0.9f);

    // A data area of no width or no height keeps what its edge shows; one of
    // NaN corners keeps nothing.
    PlotView flat = marker_view();
    flat.max.y = flat.min.y;
    marker_centres(flat, std::vector<PlotPoint>{{5, 5}, {5.01, 7}, {6, 0}}, 2.0f, got);
    EXPECT_EQ(got.size(), 2u);
    PlotView thin = marker_view();
    thin.max.x = thin.min.x;
    marker_centres(thin, std::vector<PlotPoint>{{5, 5}, {7, 4.99}, {0, 6}}, 2.0f, got);
    EXPECT_EQ(got.size(), 2u);
    PlotView broken = marker_view();
    broken.min.x = std::nanf("");
    marker_centres(broken, std::vector<PlotPoint>{{5, 5}}, 2.0f, got);
    EXPECT_TRUE(got.empty());
    marker_centres(marker_view(), {}, 2.0f, got);
    EXPECT_TRUE(got.empty());
}

TEST(PlotWidget, LongMarkerSetsKeepWhatOnePassKeeps) {
    // Long sets: the points kept are those of a plain pass with a set of
    // the pixels seen.
    for (const std::size_t n : {std::size_t(1000), std::size_t(200'000), std::size_t(200'003)}) {
        std::vector<PlotPoint> pts(n);
        std::uint32_t seed = 3;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return double(seed >> 8) / double(1u << 24);
        };
        for (PlotPoint& p : pts) p = {-1 + 12 * next(), 5 + 6 * (next() - 0.5) * next()};
        pts[n / 2] = {std::nan(""), 1};
        std::vector<ImVec2> want;
        std::set<std::pair<int, int>> seen;
        const PlotView v = marker_view();
        for (const PlotPoint& p : pts) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            const ImVec2 c = v.to_screen(p.x, p.y);
            if (c.x < 97 || c.x > 503 || c.y < 97 || c.y > 403) continue;
            const std::pair<int, int> px{int(std::floor(c.x)), int(std::floor(c.y))};
            if (seen.insert(px).second) want.push_back(c);
        }
        std::vector<ImVec2> got;
        marker_centres(v, pts, 2.0f, got);
        ASSERT_EQ(got.size(), want.size()) << n;
        for (std::size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(got[k].x, want[k].x) << n << ", kept " << k;
            ASSERT_EQ(got[k].y, want[k].y) << n << ", kept " << k;
        }
        // The same pairs read in place, y given through a map that its
        // inverse undoes only approximately: the centres of the mapped list.
        const YMap map{5.0, 2.0, 0.25};
        std::vector<double> xs(n), ys(n);
        std::vector<PlotPoint> mapped(n);
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = pts[i].x;
            ys[i] = (pts[i].y - 5.0) * 4.0 + 2.0;
            mapped[i] = {xs[i], map(ys[i])};
        }
        marker_centres(v, mapped, 2.0f, want);
        marker_centres(v, xs, ys, map, 2.0f, got);
        ASSERT_EQ(got.size(), want.size()) << n << ", mapped";
        for (std::size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(got[k].x, want[k].x) << n << ", mapped, kept " << k;
            ASSERT_EQ(got[k].y, want[k].y) << n << ", mapped, kept " << k;
        }
    }
}

// The triangles of a frame's draw lists, each corner resolved to its vertex.
std::vector<ImDrawVert> triangles(const ImDrawData* d) {
    std::vector<ImDrawVert> out;
    for (int l = 0; l < d->CmdListsCount; ++l) {
        const ImDrawList* dl = d->CmdLists[l];
        for (const ImDrawCmd& c : dl->CmdBuffer)
            for (unsigned i = c.IdxOffset; i < c.IdxOffset + c.ElemCount; ++i)
                out.push_back(dl->VtxBuffer[int(c.VtxOffset + dl->IdxBuffer[int(i)])]);
    }
    return out;
}

TEST(PlotWidget, ManyMarkersDrawTheTrianglesOfOneByOne) {
    // 9,000 markers on as many pixels are drawn on several threads; the
    // frame holds the triangles ImGui's own calls make, in the same order.
    std::vector<PlotPoint> pts;
    for (int i = 0; i < 9000; ++i) pts.push_back({0.1 + 0.025 * (i % 380) + 0.003 * (i % 7), 0.1 + 0.0333 * (i / 380)});
    const Rgba colour{200, 50, 42, 255};
    const PlotConfig cfg = fixed(kPlotNoGrid | kPlotNoBackground | kPlotNoHoverLabel);
    for (const Marker m : {Marker::Circle, Marker::Plus}) {
        PlotScene scene;
        scene.mouse(-100, -100);
        const PointStyle style{colour, m, 2.0f, true};
        const std::vector<ImDrawVert> threaded =
            triangles(scene.frame([&] { show("p", cfg, [&] { plot_points("", pts, style); }); }));
        std::vector<ImVec2> centres;
        const std::vector<ImDrawVert> direct = triangles(scene.frame([&] {
            const PlotView v = show("p", cfg);
            marker_centres(v, pts, style.radius, centres);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const ImU32 col = to_imgui(colour);
            for (const ImVec2 c : centres) {
                if (m == Marker::Circle) {
                    dl->AddCircleFilled(c, style.radius, col);
                } else {
                    dl->AddLine(ImVec2(c.x - style.radius, c.y), ImVec2(c.x + style.radius, c.y), col);
                    dl->AddLine(ImVec2(c.x, c.y - style.radius), ImVec2(c.x, c.y + style.radius), col);
                }
            }
        }));
        ASSERT_GT(centres.size(), 8000u);
        ASSERT_EQ(threaded.size(), direct.size()) << int(m);
        for (std::size_t i = 0; i < direct.size(); ++i) {
            ASSERT_EQ(threaded[i].pos.x, direct[i].pos.x) << int(m) << ", corner " << i;
            ASSERT_EQ(threaded[i].pos.y, direct[i].pos.y) << int(m) << ", corner " << i;
            ASSERT_EQ(threaded[i].col, direct[i].col) << int(m) << ", corner " << i;
        }
    }
}

// The Y label sits in a band of its own above the data area, left of it, and
// takes no room when there is none.
TEST(PlotWidget, YLabelDrawnAboveTheTickLabels) {
    PlotScene scene;
    auto axes = [](std::string y_label) {
        PlotConfig c = fixed();
        c.x_label = "Hz";
        c.y_label = std::move(y_label);
        return c;
    };
    PlotView with, without;
    ImDrawData* drawn = scene.frame([&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        if (begin_plot("labelled", kSize, axes("dB"))) {
            end_plot();
            with = plot_view();
        }
        ImGui::SetCursorScreenPos(ImVec2(600, 100));
        if (begin_plot("plain", kSize, axes(""))) {
            end_plot();
            without = plot_view();
        }
    });
    const std::optional<test::TextBox> db = test::find_text(drawn, "dB");
    ASSERT_TRUE(db);
    EXPECT_LE(db->max.y, with.min.y) << "above the data area";
    EXPECT_LT(db->min.x, with.min.x) << "over the tick labels";
    EXPECT_GT(with.min.y, 100.0f);
    EXPECT_EQ(without.min.y, 100.0f);
    EXPECT_EQ(with.max.y, without.max.y) << "the X axis keeps its place";
}

// A value scale whose band reaches far past what a zoomed view shows paints
// only the ticks in sight: the others' labels would be pushed in to the ends.
TEST(PlotWidget, ValueScaleOfAZoomedBandPaintsOnlyTheTicksInSight) {
    PlotScene scene;
    const PlotView v = marker_view();
    ImDrawData* d = scene.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->PushClipRect(ImVec2(0, v.min.y - 9), ImVec2(v.min.x, v.max.y + 9), true);
        // 0..100 over the band -10..20 of a view showing 0..10: 33 to 67 in sight.
        paint_value_scale(v, dl, ImGui::GetFont(), ImGui::GetFontSize(), v.min.x, Rgba{0, 0, 0, 255}, 0, 100, -10, 20);
        dl->PopClipRect();
    });
    for (const char* shown : {"40", "50", "60"}) EXPECT_TRUE(test::drew_text(d, shown)) << shown;
    for (const char* hidden : {"20", "30", "70", "80", "90"}) EXPECT_FALSE(test::drew_text(d, hidden)) << hidden;
}

TEST(PlotWidget, PointsHandedOverDrawWhatCopiedPointsDraw) {
    // The same set given as a span (copied) and as a list handed over from
    // plot_points_buffer: the same triangles, NaN and infinite pairs left out
    // of both, on this frame and the next (when the buffer is one reused).
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    std::vector<PlotPoint> pts;
    for (int i = 0; i < 6000; ++i) pts.push_back({0.2 + 0.0015 * i, 5 + 4 * std::sin(i * 0.01)});
    pts[10] = {nan, 1};
    pts[20] = {3, inf};
    pts[30] = {-inf, nan};
    const PlotConfig cfg = fixed(kPlotNoGrid | kPlotNoBackground | kPlotNoHoverLabel);
    const PointStyle style{Rgba{200, 50, 42, 255}, Marker::Diamond, 2.0f, true};
    PlotScene scene;
    scene.mouse(-100, -100);
    const std::vector<ImDrawVert> copied =
        triangles(scene.frame([&] { show("p", cfg, [&] { plot_points("", std::span<const PlotPoint>(pts), style); }); }));
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<ImDrawVert> handed = triangles(scene.frame([&] {
            show("p", cfg, [&] {
                std::vector<PlotPoint> own = plot_points_buffer(pts.size());
                EXPECT_TRUE(own.empty());
                own.assign(pts.begin(), pts.end());
                plot_points("", std::move(own), style);
            });
        }));
        ASSERT_EQ(handed.size(), copied.size()) << frame;
        for (std::size_t i = 0; i < copied.size(); ++i) {
            ASSERT_EQ(handed[i].pos.x, copied[i].pos.x) << frame << ", corner " << i;
            ASSERT_EQ(handed[i].pos.y, copied[i].pos.y) << frame << ", corner " << i;
        }
    }
}

TEST(PlotWidget, UnorderedLinesHandedOverDrawWhatCopiedLinesDraw) {
    // Short and long (threaded) lines, with and without breaks: a NaN x with
    // a finite y breaks the line as a NaN y does; an automatic X axis fits
    // the same finite extent.
    const double nan = std::nan("");
    for (const std::size_t n : {std::size_t(500), std::size_t(70'000)}) {
        for (const bool breaks : {false, true}) {
            std::vector<PlotPoint> pts;
            for (std::size_t i = 0; i < n; ++i)
                pts.push_back({5 + 4 * std::cos(double(i) * 0.37), 5 + 4 * std::sin(double(i) * 0.0113)});
            if (breaks) {
                pts[n / 3] = {nan, 2};
                pts[n / 2] = {3, nan};
            }
            PlotConfig cfg = fixed(kPlotNoGrid | kPlotNoBackground | kPlotNoHoverLabel);
            cfg.initial_x.reset();
            const LineStyle style{Rgba{20, 90, 200, 255}, 1.5f};
            PlotScene scene;
            scene.mouse(-100, -100);
            PlotView copied_view, handed_view;
            const std::vector<ImDrawVert> copied = triangles(scene.frame([&] {
                copied_view = show("a", cfg, [&] { plot_line("", std::span<const PlotPoint>(pts), style, XOrder::Unordered); });
            }));
            const std::vector<ImDrawVert> handed = triangles(scene.frame([&] {
                handed_view = show("b", cfg, [&] {
                    std::vector<PlotPoint> own = plot_points_buffer(pts.size());
                    own.assign(pts.begin(), pts.end());
                    plot_unordered_line("", std::move(own), style);
                });
            }));
            SCOPED_TRACE(testing::Message() << n << (breaks ? " with breaks" : ""));
            EXPECT_EQ(handed_view.x, copied_view.x);
            ASSERT_EQ(handed.size(), copied.size());
            for (std::size_t i = 0; i < copied.size(); ++i) {
                ASSERT_EQ(handed[i].pos.x, copied[i].pos.x) << "corner " << i;
                ASSERT_EQ(handed[i].pos.y, copied[i].pos.y) << "corner " << i;
            }
        }
    }
}

TEST(PlotWidget, MappedPairsDrawWhatTheirListsDraw) {
    // X/Y curves read in place (plot_mapped_line, plot_mapped_points) against
    // the list of their finite pairs, mapped, handed over as before: the same
    // triangles, and the same bounds when the axes fit themselves.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Series {
        const char* what;
        std::vector<double> xs, ys;
    };
    std::vector<Series> series{
        {"empty", {}, {}},
        {"one pair", {5}, {5}},
        {"duplicates and pixel neighbours", {5, 5, 5.01, 2, 5, 5.03}, {5, 5, 5, 2, 5, 5}},
        {"NaN and infinite values", {nan, 5, 1, inf, 2, 3, -inf, 4}, {1, nan, 2, 3, inf, -inf, 4, 4}},
        {"outside the view", {-50, 5, 60, 5, 1e300, -1e300}, {5, -40, 5, 70, 5, 5}},
        {"values whose mapping overflows", {1, 2, 3, 4}, {1e308, -1e308, 5, 1e308}},
        {"shorter y", {1, 2, 3, 4, 5}, {1, 2}},
    };
    std::uint32_t seed = 11;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    // Random walks, long enough for the threaded paths, with and without
    // scattered NaN; one within a hundredth of a pixel.
    for (const std::size_t n : {std::size_t(3000), std::size_t(40'000)})
        for (const double step : {0.05, 0.0001}) {
            Series s{n == 3000 ? (step > 0.01 ? "random walk" : "random walk in a pixel")
                               : (step > 0.01 ? "long random walk" : "long random walk in a pixel"),
                     {}, {}};
            double x = 5, y = 5;
            for (std::size_t i = 0; i < n; ++i) {
                x += step * (next() - 0.5);
                y += step * (next() - 0.5);
                s.xs.push_back(x);
                s.ys.push_back(y);
            }
            // Long, the holes version alone: it takes the same paths.
            if (n == 3000 || step < 0.01) series.push_back(s);
            if (step > 0.01) {
                for (std::size_t i = 7; i < n; i += 997) s.xs[i] = nan;
                for (std::size_t i = 11; i < n; i += 1499) s.ys[i] = i % 2 ? inf : nan;
                // Where the threads' slices may start, two pairs left out
                // and then a pair on the pixel of the one before them: a
                // slice starts from the last pair kept before it.
                for (std::size_t threads = 2; threads <= 8; ++threads)
                    for (std::size_t t = 1; t < threads; ++t) {
                        const std::size_t a = n * t / threads;
                        s.xs[a] = s.xs[a - 3];
                        s.ys[a] = s.ys[a - 3];
                        s.xs[a - 1] = nan;
                        s.ys[a - 2] = inf;
                    }
                s.what = n == 3000 ? "random walk with holes" : "long random walk with holes";
                series.push_back(s);
            }
        }
    struct Map {
        const char* what;
        YMap map;
    };
    const Map maps[] = {
        {"none", YMap{}},
        {"into a band", YMap{0.5, 2.0, 0.4}},
        {"a span of one epsilon", YMap{0.02, 5.0, 0.96 / 2.220446049250313e-16}},
        {"flat", YMap{3.0, 1.0, 0.0}},
    };
    const Rgba colour{20, 90, 200, 255};
    PlotScene scene;
    scene.mouse(-100, -100);
    for (const Series& s : series) {
        // Each map with lines and circles; the fitted bounds and the other
        // shape with one map; the long series (threaded paths) with a map
        // of each path of lines, and circles with one.
        const bool long_one = s.xs.size() > 10'000;
        for (const Map& m : maps) {
            const bool band = m.map.base == 0.5;
            if (long_one && !band && m.map.scale != 0.0) continue;
            for (const bool automatic : {false, true}) {
                if (automatic && (long_one || !band)) continue;
                for (const int kind : {0, 1, 2}) {  // line, filled circles, crosses
                    if (kind == 2 && (long_one || !band)) continue;
                    if (kind == 1 && long_one && !band) continue;
                    SCOPED_TRACE(testing::Message() << s.what << ", map " << m.what << (automatic ? ", auto" : "")
                                                    << ", kind " << kind);
                    PlotConfig cfg = fixed(kPlotNoGrid | kPlotNoBackground | kPlotNoHoverLabel);
                    if (automatic) cfg.initial_x.reset(), cfg.initial_y.reset();
                    const LineStyle line{colour, 1.5f};
                    const PointStyle point{colour, kind == 1 ? Marker::Circle : Marker::Cross, 2.0f, true};
                    clear_plot_states();
                    PlotView listed_view, mapped_view;
                    const std::vector<ImDrawVert> listed = triangles(scene.frame([&] {
                        listed_view = show("a", cfg, [&] {
                            std::vector<PlotPoint> own = plot_points_buffer(s.xs.size());
                            for (std::size_t i = 0; i < std::min(s.xs.size(), s.ys.size()); ++i)
                                if (std::isfinite(s.xs[i]) && std::isfinite(s.ys[i])) own.push_back({s.xs[i], m.map(s.ys[i])});
                            if (kind == 0) plot_unordered_line("", std::move(own), line);
                            else plot_points("", std::move(own), point);
                        });
                    }));
                    const std::vector<ImDrawVert> mapped = triangles(scene.frame([&] {
                        mapped_view = show("b", cfg, [&] {
                            if (kind == 0) plot_mapped_line("", s.xs, s.ys, m.map, line);
                            else plot_mapped_points("", s.xs, s.ys, m.map, point);
                        });
                    }));
                    EXPECT_EQ(mapped_view.x, listed_view.x);
                    EXPECT_EQ(mapped_view.y, listed_view.y);
                    ASSERT_EQ(mapped.size(), listed.size());
                    std::size_t same = 0;
                    while (same < listed.size() && mapped[same].pos.x == listed[same].pos.x &&
                           mapped[same].pos.y == listed[same].pos.y && mapped[same].col == listed[same].col)
                        ++same;
                    EXPECT_EQ(same, listed.size()) << "corners alike before the first that differs";
                }
            }
        }
    }
}

} // namespace
} // namespace vorn::ui
