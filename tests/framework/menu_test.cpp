// Menu rows and icon submenu entries driven with a simulated pointer.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "framework/menu.h"
#include "framework/framework_harness.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;
using test::in_window;

// Runs a frame with the pointer at (x, y), button down or not.
template <class F>
void frame_at(FrameworkImGui& gui, float x, float y, bool down, F&& body) {
    // The pointer is set before the frame starts, because ImGui takes in its input when a new
    // frame begins.
    gui.mouse(x, y, down);
    gui.frame([&] { in_window(body); });
}

TEST(MenuRows, CheckRowIsAsWideOnAsOff) {
    FrameworkImGui gui;
    // With the second argument true, a shortcut changes nothing in the width. With false it does,
    // as the next test shows.
    EXPECT_EQ(menu_row_width("Barre de tours", true, std::nullopt), menu_row_width("Barre de tours", true, "Ctrl +"));
    // The width a popup menu grows to, with the row on and off.
    auto menu_width = [&](bool checked) {
        float w = 0;
        // ImGui sizes a popup from the contents of the frame before, so the width needs a few
        // frames to settle. The last one is kept.
        for (int f = 0; f < 4; ++f)
            gui.frame([&] {
                if (f == 0) ImGui::OpenPopup("menu");
                if (ImGui::BeginPopup("menu")) {
                    menu_check("flag", "Barre de tours", checked);
                    menu_item("zoom-in", "Agrandir");
                    w = ImGui::GetWindowWidth();
                    ImGui::EndPopup();
                }
            });
        return w;
    };
    const float on = menu_width(true), off = menu_width(false);
    // If the popup never opened, both widths would stay 0 and the equality below would hold for
    // nothing.
    EXPECT_GT(on, 0);
    EXPECT_EQ(on, off);
}

TEST(MenuRows, RowLeavesRoomForLabelGapAndRightHandPart) {
    FrameworkImGui gui;
    const float plain = menu_row_width("Agrandir", false, std::nullopt);
    const float with_shortcut = menu_row_width("Agrandir", false, "Ctrl \xE2\x88\x92");
    // Margins 6 + 6, icon 14, gap 10 and the label; a shortcut adds two gaps and 24 points.
    EXPECT_GT(with_shortcut - plain, 10 + 24 + 10);
    // The fixed parts add up to 36, and the label's own width must come on top, hence strictly
    // greater.
    EXPECT_GT(plain, 6 + 14 + 10 + 6);
}

TEST(MenuRows, ClickReportsAndLeavesTheFlagToTheCaller) {
    FrameworkImGui gui;
    bool checked = false;
    Response r;
    // The response is replaced on each frame, so the checks below see the last frame only. The
    // click shows on the release frame, not on the press.
    auto body = [&] { r = menu_check("gauge", "Estimer", checked); };
    frame_at(gui, 50, 15, false, body);  // the window exists from this frame on
    frame_at(gui, 50, 15, false, body);
    EXPECT_TRUE(r.hovered);
    frame_at(gui, 50, 15, true, body);
    frame_at(gui, 50, 15, false, body);
    EXPECT_TRUE(r.clicked);
    EXPECT_FALSE(checked);
    // The row spans the window's width: a click near the right edge counts too.
    frame_at(gui, 580, 15, true, body);
    frame_at(gui, 580, 15, false, body);
    EXPECT_TRUE(r.clicked);
}

TEST(MenuRows, DisabledScopeNeverReportsAClick) {
    FrameworkImGui gui;
    Response r;
    int clicks = 0;
    auto body = [&] {
        EnableScope scope(false);
        r = menu_item("save", "Enregistrer");
        clicks += r.clicked;
    };
    // Odd frames hold the button down: presses on 1, 3 and 5, releases on 2 and 4, so two whole
    // clicks land on the row. The sum catches a click on any frame, where the response alone would
    // show just the last.
    for (int i = 0; i < 6; ++i) frame_at(gui, 50, 15, i % 2 == 1, body);
    // Keyboard activation of the row cannot happen either: it cannot take focus.
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(r.clicked);
}

TEST(MenuRows, SameLabelSharesStateOnlyWithinOneArea) {
    FrameworkImGui gui;
    ImGuiID ids[3] = {};
    // The three rows share icon and label, so only the scope around them can tell their
    // identifiers apart.
    auto body = [&] {
        menu_item("save", "Copier");
        ids[0] = ImGui::GetItemID();
        {
            EnableScope a(true);
            menu_item("save", "Copier");
            ids[1] = ImGui::GetItemID();
        }
        {
            EnableScope b(true);
            menu_item("save", "Copier");
            ids[2] = ImGui::GetItemID();
        }
    };
    frame_at(gui, -100, -100, false, body);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    // Copied first, because the next frame writes over ids. ImGui follows a held item by its
    // identifier from press to release, so one that changed between frames would lose the click.
    ImGuiID again[3] = {ids[0], ids[1], ids[2]};
    frame_at(gui, -100, -100, false, body);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ids[i], again[i]) << "identifiers must be stable across frames";
}

TEST(IconSubmenu, ContentsRunOnlyWhileOpenAndNeverInADisabledScope) {
    FrameworkImGui gui;
    int runs = 0;
    bool enabled = true;
    float entry_y = 0;
    auto frame = [&](float x, float y) {
        gui.mouse(x, y);
        gui.frame([&] {
            // The popup is opened in the first frames only and must then stay open by itself.
            if (ImGui::GetFrameCount() <= 2) ImGui::OpenPopup("menu");
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            if (ImGui::BeginPopup("menu")) {
                {
                    EnableScope scope(enabled);
                    // Measured from the real layout, 4 below the row's top, so that later frames
                    // can aim at the entry. The frames with the pointer away fill it in first.
                    entry_y = ImGui::GetCursorScreenPos().y + 4;
                    auto [resp, value] = icon_submenu("sun-moon", "Th\xC3\xA8me", [&] {
                        ++runs;
                        return 7;
                    });
                    (void)resp;
                    if (value) {
                        EXPECT_EQ(*value, 7);
                    }
                }
                ImGui::EndPopup();
            }
        });
    };
    for (int i = 0; i < 3; ++i) frame(-100, -100);
    EXPECT_EQ(runs, 0);
    enabled = false;
    for (int i = 0; i < 4; ++i) frame(20, entry_y);
    EXPECT_EQ(runs, 0) << "hovering a disabled entry opens nothing";
    enabled = true;
    // Several frames are given because hovering opens the submenu with a delay of at least a
    // frame, so the count below is only checked to be above 0.
    for (int i = 0; i < 4; ++i) frame(20, entry_y);
    EXPECT_GT(runs, 0) << "hovering the entry opens its submenu";
}

} // namespace
} // namespace vorn::ui
