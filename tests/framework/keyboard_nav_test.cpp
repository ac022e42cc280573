// Keyboard navigation: Tab reaches the framework's clickable items (chips,
// icon buttons, the search field's clear button, menu rows) and Space or
// Enter presses the one that has the focus.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>

#include "framework/chips.h"
#include "framework/framework_harness.h"
#include "framework/inputs.h"
#include "framework/key_script.h"
#include "framework/menu.h"
#include "framework/segmented.h"

namespace vorn::ui {
namespace {


// A row of every kind of item, drawn each frame; counts the presses each
// reports and remembers which has the focus.
struct NavRig {
    test::FrameworkImGui gui;
    bool chip = false;
    // Passed to the EnableScope around the "Effacer" row; while false, Tab has to pass over that
    // row and its press count has to stay 0.
    bool disabled_row_enabled = false;
    // Starts with text so that the clear button has something to empty.
    std::string search = "abc";
    int icon_presses = 0, icon_only_presses = 0, row_presses = 0, check_presses = 0, disabled_presses = 0;
    // The name reported in the latest frame, or "" when the focus is on none of the named items,
    // as on the search field's clear button.
    std::string focused;

    NavRig() {
        // The key map and the navigation flag live in ImGui's IO, which NewFrame reads, so both
        // are set before the first frame. The gui member is already constructed here.
        test::enable_keyboard_navigation();
        frame();
    }
    void frame() {
        // note() only ever writes a name, so without this reset the previous frame's focus would
        // linger after it had moved to an unnamed item.
        focused.clear();
        gui.frame([&] {
            continue_tabbing_from_focus();  // as the window does after each NewFrame
            test::in_window([&] {
                // `presses` may be null: the chip has no counter because its press shows in the
                // `chip` flag it flips.
                auto note = [&](const Response& r, const char* name, int* presses) {
                    if (r.has_focus) focused = name;
                    if (r.clicked && presses) ++*presses;
                };
                note(toggle_chip(chip, "A→Z"), "chip", nullptr);
                note(icon_button("circle-help", "Guide"), "icon", &icon_presses);
                {
                    // The inner braces end this scope before the next row, so "Effacer" alone is
                    // drawn under it.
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
    // Draws three frames, one with the key down and two after its release, so `focused` and the
    // counters are read once the key's effect has settled.
    void tap(int key) { test::tap_key(key, [&] { frame(); }); }
};

TEST(KeyboardNavigation, TabWalksTheItemsInOrderAndSkipsDisabledOnes) {
    NavRig rig;
    // The drawing order, with the disabled row left out between "icon" and "row": six taps, six
    // stops.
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
    // Space and the keypad's Enter each count once, giving 2; the keypad key has its own entry in
    // ImGui's key map.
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
    // Six taps reach the field from a fresh rig; the bound of 8 makes a broken order fail at the
    // assertion below instead of looping forever.
    for (int i = 0; i < 8 && rig.focused != "edit"; ++i) rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "edit");
    rig.tap(GLFW_KEY_TAB);  // the clear button follows the field
    EXPECT_EQ(rig.focused, "");
    rig.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(rig.search, "");
    rig.frame();
    EXPECT_EQ(rig.focused, "edit") << "the next key typed goes into the field";
}


// ImGui's own items under the framework's keyboard rules: a window's close
// button, a check box, a button, a segmented switch, and a submenu entry in a
// menu. Tab stops on each; Space and Enter press the one with the focus.
struct ToolkitRig {
    test::FrameworkImGui gui;
    bool open = true, ticked = false, submenu_shown = false;
    int button_presses = 0;
    std::uint8_t mode = 0;
    bool menu = false;  // draw the menu instead of the window
    // Filled while the items are drawn and kept between frames, so that the focused ID can be
    // turned into a name after the frame.
    std::map<ImGuiID, std::string> names;
    std::string focused;

    ToolkitRig() {
        test::enable_keyboard_navigation();
        install_keyboard_rules();
        frame();
    }
    // Must directly follow the item's own call, since ImGui remembers just the last item
    // submitted.
    void name_last(const char* name) { names[ImGui::GetItemID()] = name; }
    void frame() {
        // Reset each frame, so it tells whether the submenu was drawn in the latest one, not
        // whether it ever was.
        submenu_shown = false;
        gui.frame([&] {
            if (menu) {
                // Opened only while closed, so later frames leave the open popup and its focus
                // alone.
                if (ImGui::GetFrameCount() > 0 && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
                if (ImGui::BeginPopup("menu")) {
                    menu_item("zoom-in", "Agrandir", std::nullopt);
                    names[GImGui->LastItemData.ID] = "row";
                    if (begin_icon_submenu("palette", "Thème")) {
                        submenu_shown = true;
                        menu_item("sun", "Papier", std::nullopt);
                        end_icon_submenu();
                    }
                    ImGui::EndPopup();
                }
                return;
            }
            if (!open) return;
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            // Asked for each frame, so Tab keeps acting on this window.
            ImGui::SetNextWindowFocus();
            if (ImGui::Begin("Boîte", &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
                ImGui::Checkbox("Case", &ticked);
                name_last("check");
                if (ImGui::Button("Bouton")) ++button_presses;
                name_last("button");
                const Segment modes[] = {{0, "Brut"}, {1, "Comparaison"}};
                segmented_control(mode, std::span<const Segment>(modes));
            }
            // End() is due even when Begin() returns false, unlike EndPopup() above, which is
            // called only after BeginPopup() returned true.
            ImGui::End();
        });
        const ImGuiID nav = GImGui->NavId;
        const auto it = names.find(nav);
        // No focus gives "", a registered ID its name, and the rest "other": the close button, the
        // switch's options and the submenu entry.
        focused = nav == 0 ? "" : it != names.end() ? it->second : "other";
    }
    void tap(int key) { test::tap_key(key, [&] { frame(); }); }
};

TEST(KeyboardNavigation, TabReachesTheToolkitsOwnItemsAndSpaceOrEnterPressesThem) {
    ToolkitRig rig;
    // The title bar's close button comes first, then the contents in order.
    rig.tap(GLFW_KEY_TAB);
    EXPECT_EQ(rig.focused, "other") << "the close button";
    rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "check");
    EXPECT_FALSE(rig.ticked) << "reaching it does not tick it";
    rig.tap(GLFW_KEY_SPACE);
    EXPECT_TRUE(rig.ticked);
    rig.tap(GLFW_KEY_ENTER);
    EXPECT_FALSE(rig.ticked) << "Enter as Space";
    rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "button");
    rig.tap(GLFW_KEY_KP_ENTER);
    rig.tap(GLFW_KEY_SPACE);
    EXPECT_EQ(rig.button_presses, 2);
    // Two taps from the button: the first option, then the second, whose Enter turns `mode` from 0
    // to 1.
    rig.tap(GLFW_KEY_TAB);
    rig.tap(GLFW_KEY_TAB);
    rig.tap(GLFW_KEY_ENTER);
    EXPECT_EQ(rig.mode, 1) << "the switch's second option";
    // Round again to the close button.
    for (int i = 0; i < 6 && rig.open; ++i) {
        rig.tap(GLFW_KEY_TAB);
        // The switch's options read as "other" too, so Enter may land on them as well; the check
        // box and the button have names and are never pressed here, which the last two
        // expectations confirm.
        if (rig.focused == "other") rig.tap(GLFW_KEY_ENTER);
    }
    EXPECT_FALSE(rig.open) << "Enter on the close button closes the window";
    EXPECT_FALSE(rig.ticked);
    EXPECT_EQ(rig.button_presses, 2);
}

TEST(KeyboardNavigation, TabReachesASubmenuEntryAndEnterOpensIt) {
    ToolkitRig rig;
    rig.menu = true;
    // The constructor drew the window; these two frames open the menu and draw it once more before
    // the first Tab.
    rig.frame();
    rig.frame();
    rig.tap(GLFW_KEY_TAB);
    ASSERT_EQ(rig.focused, "row");
    rig.tap(GLFW_KEY_TAB);
    // The entry is not in `names`, so it reads as "other": the focus has left the row but is not
    // lost.
    EXPECT_NE(rig.focused, "row");
    EXPECT_NE(rig.focused, "");
    EXPECT_FALSE(rig.submenu_shown) << "reaching the entry does not open it";
    rig.tap(GLFW_KEY_ENTER);
    // Read from the last of the tap's three frames, so the submenu also has to stay open after
    // Enter is released.
    EXPECT_TRUE(rig.submenu_shown);
}

} // namespace
} // namespace vorn::ui
