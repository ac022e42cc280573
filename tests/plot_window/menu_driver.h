#pragma once
// Walks a plot window's right-click menu with a scripted pointer: submenu
// titles hovered, entries clicked, texts looked up in the topmost window
// that shows them. A scene derives from it, draws its frame and says how
// its menu opens.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "framework/framework_harness.h"
#include "support/drawn_text.h"

namespace vorn::test {

class MenuDriver {
public:
    virtual ~MenuDriver() = default;
    virtual ImDrawData* frame() = 0;
    virtual void open_menu() = 0;

    bool menu_open() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }
    std::optional<TextBox> find(std::string_view text) const { return find_text_topmost(last, text); }
    bool shows(std::string_view text) const { return find(text).has_value(); }
    // Hovers the text (a submenu title opens), for a few frames.
    void hover(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        gui.mouse(box->min.x + 2, (box->min.y + box->max.y) / 2);
        for (int i = 0; i < 4; ++i) frame();
    }
    // A click in the middle of the text: a painted label may start left of
    // its row's window.
    void click(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        const ImVec2 at((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2);
        gui.mouse(at.x, at.y);
        frame();
        gui.mouse(at.x, at.y, true);
        frame();
        gui.mouse(at.x, at.y, false);
        frame();
        frame();
    }
    // Opens the menu and walks the submenu titles.
    void open(std::initializer_list<std::string_view> path) {
        open_menu();
        for (std::string_view title : path) hover(title);
    }

    FrameworkImGui gui;  // first: the context everything else draws into
    ImDrawData* last = nullptr;
};

} // namespace vorn::test
