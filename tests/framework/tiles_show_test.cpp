// Tile layout and drawing: grid columns, rectangles, gap resizing, the
// behaviour's callbacks and pointer-driven tab clicks and drags, run headless.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <functional>
#include <string>

#include "support/imgui_headless.h"
#include "tiles/tiles.h"

namespace vorn::ui {
namespace {

using test::HeadlessImGui;

// Records what the container asked for; checks each body runs in a child
// window covering exactly its tile.
struct Recorder : TileBehavior {
    std::vector<std::uint64_t> titled, bodies;
    bool bodies_in_own_child = true;
    bool buttons = false;  // each body is one button filling the pane
    int clicks = 0;

    std::string tab_title(std::uint64_t pane) override {
        titled.push_back(pane);
        return "Pane " + std::to_string(pane);
    }
    void pane_body(std::uint64_t pane, ImVec2 mn, ImVec2 mx) override {
        bodies.push_back(pane);
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow) || w->Pos.x != mn.x || w->Pos.y != mn.y ||
            w->Size.x != mx.x - mn.x || w->Size.y != mx.y - mn.y)
            bodies_in_own_child = false;
        if (buttons) clicks += ImGui::Button("body", ImVec2(mx.x - mn.x, mx.y - mn.y));
    }
    void clear() { titled.clear(), bodies.clear(); }
};

// A borderless, unpadded window at the origin: the tiles get exactly [0, size).
void host(const std::function<void()>& body, ImVec2 size = ImVec2(600, 500)) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    body();
    ImGui::End();
}

struct Scene {
    HeadlessImGui gui;
    TileTree tree;
    Recorder rec;

    void frame(float x, float y, bool down) {
        gui.mouse(x, y, down);
        rec.clear();
        gui.frame([&] { host([&] { show_tiles(tree, rec); }); });
    }
    void frame() { frame(-100, -100, false); }
    // Presses at a, moves to b in a few steps, releases there.
    void drag(ImVec2 a, ImVec2 b) {
        frame(a.x, a.y, false);
        frame(a.x, a.y, true);
        for (int k = 1; k <= 4; ++k) frame(a.x + (b.x - a.x) * k / 4, a.y + (b.y - a.y) * k / 4, true);
        frame(b.x, b.y, false);
        frame();
    }
};

TileId pane_tile(const TileTree& t, std::uint64_t pane) {
    for (const auto& [id, tile] : t.tiles)
        if (tile.kind == TileKind::Pane && tile.pane == pane) return id;
    return 0;
}

std::vector<std::uint64_t> visible_panes(const TileTree& t) {
    std::vector<std::uint64_t> out;
    for (const auto& v : t.visible) out.push_back(v.pane);
    return out;
}

// H(T(1,2),3): a tab group on the left half, pane 3 on the right.
TileTree tabs_and_pane() {
    TileTree t;
    const TileId one = add_pane(t, 1), two = add_pane(t, 2), three = add_pane(t, 3);
    t.root = add_container(t, TileKind::Linear, {add_container(t, TileKind::Tabs, {one, two}), three});
    return t;
}

TEST(TileGrid, ColumnsComeNearestToFourByThree) {
    struct Case {
        int n;
        float w, h;
        int cols;
    };
    const Case cases[] = {
        {1, 800, 600, 1},   {2, 1600, 600, 2}, {2, 600, 900, 1}, {3, 1200, 300, 3}, {4, 800, 600, 2},
        {4, 1600, 300, 4},  {4, 300, 1600, 1}, {6, 900, 600, 3}, {9, 1200, 900, 3}, {12, 1600, 900, 4},
        {0, 800, 600, 0},   // nothing to place
        {3, 0, 600, 1},     {3, 800, -5, 1},   // no room: still a usable count
    };
    for (const Case& c : cases) EXPECT_EQ(grid_columns(c.n, c.w, c.h, 1), c.cols) << c.n << " in " << c.w << "x" << c.h;
}

TEST(TileLayout, RectanglesLeaveOnePixelGaps) {
    struct Rect {
        std::uint64_t pane;
        float x0, y0, x1, y1;
    };
    struct Case {
        const char* name;
        std::function<TileTree()> make;
        ImVec2 size;
        std::vector<Rect> panes;
    };
    auto row = [](int n, LinearDir dir) {
        TileTree t;
        std::vector<TileId> kids;
        for (int k = 1; k <= n; ++k) kids.push_back(add_pane(t, k));
        t.root = add_container(t, TileKind::Linear, kids, dir);
        return t;
    };
    auto grid = [](int n) {
        std::vector<std::uint64_t> panes;
        for (int k = 1; k <= n; ++k) panes.push_back(k);
        return make_grid_tree(0, panes);
    };
    const Case cases[] = {
        {"split", [&] { return row(2, LinearDir::Horizontal); }, ImVec2(101, 50), {{1, 0, 0, 50, 50}, {2, 51, 0, 101, 50}}},
        {"stack", [&] { return row(3, LinearDir::Vertical); }, ImVec2(40, 302),
         {{1, 0, 0, 40, 100}, {2, 0, 101, 40, 201}, {3, 0, 202, 40, 302}}},
        {"grid 2x2", [&] { return grid(4); }, ImVec2(801, 601),
         {{1, 0, 0, 400, 300}, {2, 401, 0, 801, 300}, {3, 0, 301, 400, 601}, {4, 401, 301, 801, 601}}},
        {"grid row", [&] { return grid(3); }, ImVec2(800, 300),
         {{1, 0, 0, 266, 300}, {2, 267, 0, 533, 300}, {3, 534, 0, 800, 300}}},
        {"tabs", tabs_and_pane, ImVec2(201, 100), {{1, 0, 24, 100, 100}, {3, 101, 0, 201, 100}}},
    };
    for (const Case& c : cases) {
        const TileTree t = c.make();
        const TileLayout lay = layout_tiles(t, ImVec2(0, 0), c.size);
        std::vector<Rect> got;
        for (const auto& it : lay.items)
            if (t.tiles.at(it.tile).kind == TileKind::Pane)
                got.push_back({t.tiles.at(it.tile).pane, it.min.x, it.min.y, it.max.x, it.max.y});
        ASSERT_EQ(got.size(), c.panes.size()) << c.name;
        for (size_t k = 0; k < got.size(); ++k) {
            const Rect& e = c.panes[k];
            const Rect& g = got[k];
            EXPECT_TRUE(g.pane == e.pane && g.x0 == e.x0 && g.y0 == e.y0 && g.x1 == e.x1 && g.y1 == e.y1)
                << c.name << " pane " << g.pane << ": " << g.x0 << "," << g.y0 << " - " << g.x1 << "," << g.y1;
        }
    }
}

TEST(TileLayout, TabBarAndHiddenTabs) {
    TileTree t = tabs_and_pane();
    const TileLayout lay = layout_tiles(t, ImVec2(0, 0), ImVec2(201, 100));
    ASSERT_EQ(lay.tab_bars.size(), 1u);
    EXPECT_EQ(lay.tab_bars[0].min.y, 0);
    EXPECT_EQ(lay.tab_bars[0].max.y, 24);
    for (const auto& it : lay.items) EXPECT_NE(it.tile, pane_tile(t, 2)) << "the hidden tab is laid out";
    // Only the linear split's gap can be dragged.
    ASSERT_EQ(lay.gaps.size(), 1u);
    EXPECT_EQ(lay.gaps[0].max.x - lay.gaps[0].min.x, 1);
}

TEST(TileLayout, NoRoomGivesNoTiles) {
    const TileTree t = tabs_and_pane();
    EXPECT_TRUE(layout_tiles(t, ImVec2(10, 10), ImVec2(10, 50)).items.empty());
    EXPECT_TRUE(layout_tiles(t, ImVec2(10, 10), ImVec2(-20, -20)).items.empty());
    EXPECT_TRUE(layout_tiles(TileTree{}, ImVec2(0, 0), ImVec2(100, 100)).items.empty());
}

TEST(TileLayout, GapDragStopsAtTheMinimumSize) {
    struct Case {
        float pointer;
        float first_width;
    };
    // Two panes in 201 px: 200 px to share, 32 px at least each.
    const Case cases[] = {{100, 100}, {5, 32}, {-50, 32}, {190, 168}, {500, 168}};
    for (const Case& c : cases) {
        TileTree t;
        const TileId a = add_pane(t, 1), b = add_pane(t, 2);
        t.root = add_container(t, TileKind::Linear, {a, b});
        const TileLayout before = layout_tiles(t, ImVec2(0, 0), ImVec2(201, 80));
        drag_gap(t, before, t.root, 0, c.pointer);
        const TileLayout after = layout_tiles(t, ImVec2(0, 0), ImVec2(201, 80));
        EXPECT_EQ(after.items[1].max.x - after.items[1].min.x, c.first_width) << c.pointer;
        EXPECT_EQ(after.items[2].max.x - after.items[2].min.x, 200 - c.first_width) << c.pointer;
    }
    // Too little room for two minimum tiles: the shares stay.
    TileTree t;
    t.root = add_container(t, TileKind::Linear, {add_pane(t, 1), add_pane(t, 2)});
    drag_gap(t, layout_tiles(t, ImVec2(0, 0), ImVec2(50, 80)), t.root, 0, 10);
    EXPECT_EQ(t.tiles.at(t.root).shares, (std::vector<float>{1, 1}));
}

TEST(TileShow, EachVisiblePaneDrawnOnceInTileOrder) {
    Scene s;
    const std::uint64_t panes[] = {5, 6, 7, 8};
    s.tree = make_grid_tree(tile_tree_id("tiles", 0), panes);
    s.frame();
    s.frame();
    EXPECT_EQ(s.rec.bodies, (std::vector<std::uint64_t>{5, 6, 7, 8}));
    EXPECT_TRUE(s.rec.bodies_in_own_child);
    EXPECT_TRUE(s.rec.titled.empty()) << "panes outside tab groups have no tab";
    EXPECT_EQ(visible_panes(s.tree), (std::vector<std::uint64_t>{5, 6, 7, 8}));
    // 600 x 500 holds a 2 x 2 grid; the rectangles are the drawn ones.
    const VisiblePane& last = s.tree.visible.back();
    EXPECT_EQ(last.min.x, 301);
    EXPECT_EQ(last.min.y, 251);
    EXPECT_EQ(last.max.x, 600);
    EXPECT_EQ(last.max.y, 500);
}

TEST(TileShow, HiddenTabsAreNotDrawnAndEveryTabIsTitled) {
    Scene s;
    s.tree = tabs_and_pane();
    s.frame();
    EXPECT_EQ(s.rec.bodies, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(s.rec.titled, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(visible_panes(s.tree), (std::vector<std::uint64_t>{1, 3}));
}

TEST(TileShow, NothingToDrawIsNotAnError) {
    struct Case {
        const char* name;
        std::function<TileTree()> make;
        std::function<void()> before;  // runs in the host window before the tiles
    };
    const auto single = [] {
        const std::uint64_t one[] = {4};
        return make_grid_tree(1, one);
    };
    const Case cases[] = {
        {"empty tree", [] { return make_grid_tree(1, {}); }, [] {}},
        {"no room left", tabs_and_pane, [] { ImGui::Dummy(ImVec2(10, 600)); }},
        {"no width", tabs_and_pane, [] { ImGui::SetCursorPosX(700); }},
        {"unknown root", [] { TileTree t; t.root = 42; return t; }, [] {}},
    };
    for (const Case& c : cases) {
        Scene s;
        s.tree = c.make();
        s.gui.frame([&] { host([&] { c.before(); show_tiles(s.tree, s.rec); }); });
        EXPECT_TRUE(s.rec.bodies.empty()) << c.name;
        EXPECT_TRUE(s.tree.visible.empty()) << c.name;
    }
    // A tab group lower than its bar shows the bar only (16 px are left below the dummy).
    {
        Scene low;
        low.tree = tabs_and_pane();
        low.gui.frame([&] {
            host([&] {
                ImGui::Dummy(ImVec2(10, 480));
                show_tiles(low.tree, low.rec);
            });
        });
        EXPECT_EQ(low.rec.bodies, (std::vector<std::uint64_t>{3}));
        EXPECT_EQ(low.rec.titled, (std::vector<std::uint64_t>{1, 2}));
    }
    // A single pane fills the area.
    Scene s;
    s.tree = single();
    s.frame();
    ASSERT_EQ(s.tree.visible.size(), 1u);
    EXPECT_EQ(s.tree.visible[0].max.x, 600);
    EXPECT_EQ(s.tree.visible[0].max.y, 500);
}

// Where the tab of `pane` starts in the bar, in a tree whose tab group sits at x = 0.
float tab_x(const TileTree& t, std::uint64_t pane) {
    const TileStyle style;
    const TileId group = parent_of(t, pane_tile(t, pane));
    float x = 0;
    for (TileId c : t.tiles.at(group).children) {
        if (c == pane_tile(t, pane)) return x;
        x += ImGui::CalcTextSize(("Pane " + std::to_string(t.tiles.at(c).pane)).c_str()).x + 2 * style.tab_padding +
             style.gap;
    }
    return -1;
}

TEST(TileShow, ClickingATabShowsItsPane) {
    Scene s;
    s.tree = tabs_and_pane();
    s.frame();
    const float x = tab_x(s.tree, 2) + 10;
    s.frame(x, 12, false);
    s.frame(x, 12, true);
    EXPECT_EQ(s.rec.bodies, (std::vector<std::uint64_t>{2, 3})) << "shown in the frame of the press";
    s.frame(x, 12, false);
    s.frame();
    EXPECT_EQ(s.rec.bodies, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(s.tree.dragged, 0u) << "a click is not a drag";
}

TEST(TileShow, DraggingATabMovesTheTile) {
    Scene s;
    s.tree = tabs_and_pane();
    s.frame();
    const ImVec2 grab(tab_x(s.tree, 2) + 10, 12);

    // Halfway: the title follows the pointer in a half-transparent popup; the tree is
    // unchanged, though pressing the tab showed its pane.
    s.frame(grab.x, grab.y, false);
    s.frame(grab.x, grab.y, true);
    s.frame(400, 250, true);
    EXPECT_EQ(s.tree.dragged, pane_tile(s.tree, 2));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
    ASSERT_FALSE(tip->DrawList->VtxBuffer.empty());
    const int fill_alpha = int(tip->DrawList->VtxBuffer[0].col >> IM_COL32_A_SHIFT);
    EXPECT_NEAR(fill_alpha, ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w * 0.5f * 255, 1.5);
    EXPECT_EQ(visible_panes(s.tree), (std::vector<std::uint64_t>{2, 3}));

    // Released near the right edge of pane 3: pane 2 lands right of it and its group dissolves.
    s.frame(590, 250, true);
    s.frame(590, 250, false);
    s.frame();
    EXPECT_EQ(s.tree.dragged, 0u);
    EXPECT_EQ(visible_panes(s.tree), (std::vector<std::uint64_t>{1, 3, 2}));
    EXPECT_EQ(s.tree.tiles.at(s.tree.root).kind, TileKind::Linear);
    EXPECT_EQ(s.tree.tiles.size(), 4u);
    EXPECT_TRUE(s.rec.titled.empty()) << "no tab group is left";
}

TEST(TileShow, DroppingATileOntoItselfChangesNothing) {
    Scene s;
    s.tree = tabs_and_pane();
    s.frame();
    const auto before = s.tree.tiles.size();
    const TileId root = s.tree.root;
    // Tab 1 dragged and dropped on its own pane's middle, then on its own tab bar.
    s.drag(ImVec2(tab_x(s.tree, 1) + 10, 12), ImVec2(150, 260));
    s.drag(ImVec2(tab_x(s.tree, 1) + 10, 12), ImVec2(tab_x(s.tree, 2) + 10, 12));
    EXPECT_EQ(s.tree.root, root);
    EXPECT_EQ(s.tree.tiles.size(), before);
    EXPECT_EQ(visible_panes(s.tree), (std::vector<std::uint64_t>{1, 3}));
}

TEST(TileShow, DraggingTheGapResizes) {
    Scene s;
    s.tree.root = add_container(s.tree, TileKind::Linear, {add_pane(s.tree, 1), add_pane(s.tree, 2)});
    s.rec.buttons = true;
    s.frame();
    ASSERT_EQ(s.tree.visible[0].max.x, 300);  // 599 px shared, the gap at 300
    // A press in the gap's grab zone belongs to the gap, not to the pane under it, and
    // holding it off-centre does not make the gap jump.
    s.frame(302, 200, false);
    s.frame(302, 200, true);
    s.frame(302, 200, true);
    s.frame(302, 200, false);
    s.frame();
    EXPECT_EQ(s.rec.clicks, 0);
    ASSERT_EQ(s.tree.visible[0].max.x, 300);
    s.drag(ImVec2(300, 200), ImVec2(200, 200));
    EXPECT_EQ(s.tree.resizing, 0u);
    EXPECT_EQ(s.tree.visible[0].max.x, 200);
    EXPECT_EQ(s.tree.visible[1].min.x, 201);
    // Pulled past the far edge: the right pane keeps its minimum width.
    s.drag(ImVec2(200, 200), ImVec2(700, 200));
    EXPECT_EQ(s.tree.visible[1].max.x - s.tree.visible[1].min.x, 32);
}

} // namespace
} // namespace vorn::ui
