#include "app/panes.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace vorn {
namespace {

const Pane kPlot1{PaneKind::PlotWindow, 1}, kPlot2{PaneKind::PlotWindow, 2}, kMap{PaneKind::Map, 0},
    kView7{PaneKind::VideoView, 7};

TEST(Panes, FilterFallsBackToEverythingAndMaximisedPaneIsForgottenWhenGone) {
    const std::vector<Pane> all = {kPlot1, kPlot2, kView7};
    std::optional<Pane> max;
    EXPECT_EQ(shown_panes(all, PaneFilter::Map, max), all);  // no map: the filter keeps nothing
    EXPECT_EQ(shown_panes(all, PaneFilter::Video, max), std::vector<Pane>{kView7});
    EXPECT_EQ(shown_panes({kPlot1, kMap, kView7}, PaneFilter::VideoAndGraphs, max), (std::vector<Pane>{kPlot1, kView7}));
    max = kPlot2;
    EXPECT_EQ(shown_panes(all, PaneFilter::All, max), std::vector<Pane>{kPlot2});
    max = kPlot2;
    EXPECT_EQ(shown_panes(all, PaneFilter::Video, max), std::vector<Pane>{kView7});
    EXPECT_FALSE(max);
}

TEST(Panes, AltArrowsPickTheNearestPaneAhead) {
    // Two columns: 1 and 2 on top, 3 bottom-left, and 4 only 0.5 px to the right of 1.
    const Pane k3{PaneKind::PlotWindow, 3}, k4{PaneKind::PlotWindow, 4};
    const std::vector<PaneRect> grid = {{kPlot1, {0, 0}, {100, 100}},
                                        {kPlot2, {101, 0}, {201, 100}},
                                        {k3, {0, 101}, {100, 201}},
                                        {k4, {0.5f, 0}, {100.5f, 100}}};
    const struct {
        Pane from;
        int dx, dy;
        std::optional<Pane> to;
    } cases[] = {
        {kPlot1, 1, 0, kPlot2}, {kPlot2, -1, 0, k4},  // half a pixel nearer than 1 {kPlot1, 0, 1, k3},
        {kPlot1, -1, 0, std::nullopt},  // leftmost: the focus stays
        {k3, 1, 0, kPlot2},             // the only pane ahead, whatever the height
        {k4, 0, -1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(neighbour_pane(grid, c.from, c.dx, c.dy), c.to) << c.from.id << c.dx << c.dy;
}

TEST(Panes, FunctionKeysSetTheFilterAndTheMaximisedPane) {
    const std::vector<Pane> panes = {kPlot1, kPlot2, kView7};
    const struct {
        int key;
        PaneFilter filter;
        std::optional<Pane> max;
    } cases[] = {
        {GLFW_KEY_F4, PaneFilter::All, std::nullopt},   {GLFW_KEY_F5, PaneFilter::Video, kView7},
        {GLFW_KEY_F6, PaneFilter::Graphs, std::nullopt}, {GLFW_KEY_F8, PaneFilter::VideoAndGraphs, std::nullopt},
        {GLFW_KEY_F9, PaneFilter::Graphs, kPlot1},       {GLFW_KEY_F11, PaneFilter::Map, std::nullopt},
        {GLFW_KEY_F12, PaneFilter::All, std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = layout_preset_for_key(c.key, panes);
        ASSERT_TRUE(p) << c.key;
        EXPECT_EQ(p->filter, c.filter) << c.key;
        EXPECT_EQ(p->maximized, c.max) << c.key;
    }
    EXPECT_FALSE(layout_preset_for_key(GLFW_KEY_F10, panes));
}

} // namespace
} // namespace vorn
