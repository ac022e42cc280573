// Keyboard navigation: Tab reaches the framework's clickable items (chips,
// icon buttons, the search field's clear button, menu rows) and Space or
// Enter presses the one that has the focus.
#include <gtest/gtest.h>

#include <string>

#include "framework/chips.h"
#include "framework/framework_harness.h"
#include "framework/inputs.h"
#include "framework/key_script.h"
#include "framework/menu.h"

namespace vorn::ui {
namespace {

// A row of every kind of item, drawn each frame; counts the presses each
// reports and remembers which has the focus.
struct NavRig {
    test::FrameworkImGui gui;
    bool chip = false;
    bool disabled_row_enabled = false;
    std::string search = "abc";
    int icon_presses = 0, icon_only_presses = 0, row_presses = 0, check_presses = 0, disabled_presses = 0;
    std::string focused;

    NavRig() {
        test::map_glfw_keys();
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        frame();
    }
    void frame() {
        focused.clear();
        gui.frame([&] {
            continue_tabbing_from_focus();  // as the window does after each NewFrame
            test::in_window([&] {
                auto note = [&](const Response& r, const char* name, int* presses) {
                    if (r.has_focus) focused = name;
                    if (r.clicked && presses) ++*presses;
                };
                note(toggle_chip(chip, "A→Z"), "chip", nullptr);
                note(icon_button("circle-help", "Guide"), "icon", &icon_presses);
                {
                    EnableScope off(disabled_row_enabled);
                    note(menu_item("trash-2", "Effacer", std::nullopt), "disabled", &disabled_presses);
                }
                note(menu_item("zoom-in", "Agrandir", "Ctrl +"), "row", &row_presses);
                note(menu_check("flag", "Barre de tours", true), "check", &check_presses);
                note(icon_only_button("zoom-out", palette().text_weak), "icon-only", &icon_only_presses);
                const Response edit = input_field(search, "Rechercher…");
                if (edit.has_focus) focused = "edit";
            });
        });
    }
    // One press of `key` (a frame with it down, then two frames without).
    void tap(int key) {
        test::press({key});
        frame();
        test::release_all();
        frame();
        frame();
    }
};

TEST(KeyboardNavigation, TabWalksTheItemsInOrderAndSkipsDisabledOnes) {
    NavRig rig;
    const char* order[] = {"chip", "icon", "row", "check", "icon-only", "edit"};
    for (const char* want : order) {
        rig.tap(GLFW_KEY_TAB);
        EXPECT_EQ(rig.focused, want);
    }
    EXPECT_FALSE(rig.chip) << "reaching an item does not press it";
    EXPECT_EQ(rig.icon_presses + rig.row_presses + rig.check_presses + rig.icon_only_presses, 0);
}

TEST(KeyboardNavigation, SpaceAndEnterPressTheFocusedItem) {
    NavRig rig;
    rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "chip");
    rig.tap(GLFW_KEY_SPACE);
    EXPECT_TRUE(rig.chip);
    rig.tap(GLFW_KEY_ENTER);
    EXPECT_FALSE(rig.chip) << "Enter flips it back";

    rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "icon");
    rig.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(rig.icon_presses, 1);
    rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "row");
    rig.tap(GLFW_KEY_SPACE);
    rig.tap(GLFW_KEY_KP_ENTER);
    EXPECT_EQ(rig.row_presses, 2);
    rig.tap(GLFW_KEY_TAB);
    rig.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(rig.check_presses, 1);
    rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "icon-only");
    rig.tap(GLFW_KEY_SPACE);
    EXPECT_EQ(rig.icon_only_presses, 1);
    EXPECT_EQ(rig.disabled_presses, 0);
}

TEST(KeyboardNavigation, EnterOnTheClearButtonEmptiesTheFieldAndGivesItTheFocus) {
    NavRig rig;
    for (int i = 0; i < 8 && rig.focused != "edit"; ++i) rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "edit");
    rig.tap(GLFW_KEY_TAB);  // the clear button follows the field
    EXPECT_EQ(rig.focused, "");
    rig.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(rig.search, "");
    rig.frame();
    EXPECT_EQ(rig.focused, "edit") << "the next key typed goes into the field";
}

} // namespace
} // namespace vorn::ui
