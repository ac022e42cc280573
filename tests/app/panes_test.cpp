/*
 * Checks which panes are shown, which one the arrow keys reach, what the function keys select and
 * how the focused pane is framed. The first three are tested as plain functions on lists of panes
 * and rectangles, with nothing drawn. The frame needs real ImGui frames: its test submits nested
 * windows through FrameworkImGui, reads the stacking order from the finished draw data with
 * list_of, and then hovers the pane with the mouse.
 */
#include "app/panes.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/framework_harness.h"
#include "framework/palette.h"

namespace vorn {
namespace {

const Pane kPlot1{PaneKind::PlotWindow, 1}, kPlot2{PaneKind::PlotWindow, 2}, kMap{PaneKind::Map, 0},
    kView7{PaneKind::VideoView, 7};

TEST(Panes, FilterFallsBackToEverythingAndMaximisedPaneIsForgottenWhenGone) {
    const std::vector<Pane> all = {kPlot1, kPlot2, kView7};
    std::optional<Pane> max;
    EXPECT_EQ(shown_panes(all, PaneFilter::Map, max), all);  // no map: the filter keeps nothing
    EXPECT_EQ(shown_panes(all, PaneFilter::Video, max), std::vector<Pane>{kView7});
    // The map is left out and the remaining panes keep their order.
    EXPECT_EQ(shown_panes({kPlot1, kMap, kView7}, PaneFilter::VideoAndGraphs, max), (std::vector<Pane>{kPlot1, kView7}));
    max = kPlot2;
    // Plot 2 passes the filter, so being maximised it is shown alone.
    EXPECT_EQ(shown_panes(all, PaneFilter::All, max), std::vector<Pane>{kPlot2});
    max = kPlot2;
    // Plot 2 does not pass the Video filter. The call then shows what the filter keeps and clears
    // the caller's `max`, which it takes by reference.
    EXPECT_EQ(shown_panes(all, PaneFilter::Video, max), std::vector<Pane>{kView7});
    EXPECT_FALSE(max);
}

TEST(Panes, AltArrowsPickTheNearestPaneAhead) {
    // Two columns: 1 and 2 on top, 3 bottom-left, and 4 only 0.5 px to the right of 1.
    const Pane k3{PaneKind::PlotWindow, 3}, k4{PaneKind::PlotWindow, 4};
    // Pane 4 almost covers pane 1, yet going right from 1 must reach 2: an offset of half a pixel
    // does not count as being ahead.
    const std::vector<PaneRect> grid = {{kPlot1, {0, 0}, {100, 100}},
                                        {kPlot2, {101, 0}, {201, 100}},
                                        {k3, {0, 101}, {100, 201}},
                                        {k4, {0.5f, 0}, {100.5f, 100}}};
    // dx is +1 for right and -1 for left; dy is -1 for up, since screen y grows downwards.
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

// F5 and F9 also maximise a pane, here the video view and the first plot of the list. F11 selects
// Map even though no map is in the list; shown_panes then falls back to everything. A key without
// a preset, such as F10, gives nothing.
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

// The draw list whose owner window's name contains `name`; -1 when none.
int list_of(const ImDrawData* d, const char* name) {
    // Lists are drawn in index order, so a higher index lies on top, and the test below compares
    // these results as depths. A child window's name contains its parent's name plus a suffix,
    // hence the substring search; the first match wins.
    for (int i = 0; i < d->CmdListsCount; ++i)
        if (const char* owner = d->CmdLists[i]->_OwnerName; owner && std::strstr(owner, name)) return i;
    return -1;
}

bool has_colour(const ImDrawList* l, ImU32 c) {
    // One vertex is enough: the edges of anti-aliased shapes fade to transparent, but other
    // vertices keep the full colour.
    for (const ImDrawVert& v : l->VtxBuffer)
        if (v.col == c) return true;
    return false;
}

TEST(Panes, FocusFrameLiesOverThePanesAndUnderWindowsAbove) {
    test::FrameworkImGui gui;
    const ImU32 accent = ui::to_imgui(ui::palette().accent);
    const ImU32 pane_fill = IM_COL32(17, 34, 51, 255);
    ImDrawData* d = nullptr;
    // ImGui hides a new auto-sized window for a frame while it measures it, so "about" and the
    // popup need more than one frame to appear. `d` ends up with the last frame's draw data.
    for (int frame = 0; frame < 3; ++frame)
        d = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus);
            ImGui::BeginChild("pane", ImVec2(400, 300));
            // A window that draws nothing gets no list in the draw data. The fills give list_of
            // something to find.
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(400, 300), pane_fill);
            ImGui::BeginChild("plot_body", ImVec2(0, 0));  // panes nest their bodies
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 20), ImVec2(400, 300), pane_fill);
            ImGui::EndChild();
            ImGui::EndChild();
            draw_focus_frame(ImVec2(0, 0), ImVec2(400, 300));
            ImGui::End();

            ImGui::SetNextWindowPos(ImVec2(100, 100));
            ImGui::Begin("about", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ImGui::TextUnformatted("VornViewer");
            ImGui::End();
            // Opened once, as the popup stays open across frames. The call sits at the same level
            // as BeginPopup because the popup's ID depends on the current ID stack.
            if (frame == 0) ImGui::OpenPopup("palette");
            ImGui::SetNextWindowPos(ImVec2(50, 50));
            if (ImGui::BeginPopup("palette")) {
                ImGui::TextUnformatted("Open a file");
                ImGui::EndPopup();
            }
        });
    const int body = list_of(d, "plot_body"), frame = list_of(d, "focus_frame"), about = list_of(d, "about"),
              popup = list_of(d, "##Popup");  // ImGui names popup windows so
    // Checked first because a missing list gives -1, which would satisfy the "under" comparisons
    // below by accident.
    ASSERT_GE(body, 0);
    ASSERT_GE(frame, 0);
    ASSERT_GE(about, 0);
    ASSERT_GE(popup, 0);
    EXPECT_TRUE(has_colour(d->CmdLists[frame], accent)) << "the frame is drawn in the accent colour";
    EXPECT_GT(frame, body) << "over the pane's body";
    EXPECT_LT(frame, about) << "under a floating window";
    EXPECT_LT(frame, popup) << "under a popup";

    // The frame takes no input: the pane under it keeps the pointer.
    gui.mouse(200, 200);
    bool pane_hovered = false;
    // ImGui picks the hovered window from the previous frame's layout, so the first pass can still
    // meet the windows submitted above. Only the second pass's answer is kept.
    for (int k = 0; k < 2; ++k)
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::BeginChild("pane", ImVec2(400, 300));
            pane_hovered = ImGui::IsWindowHovered();
            ImGui::EndChild();
            draw_focus_frame(ImVec2(0, 0), ImVec2(400, 300));
            ImGui::End();
        });
    EXPECT_TRUE(pane_hovered);
}

} // namespace
} // namespace vorn
