#pragma once
// An X/Y window drawn headless through the pane body with a scripted
// pointer: right-clicks that open its menu, submenu titles hovered, entries
// clicked, and the texts of the topmost window that shows them.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "framework/key_script.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_window.h"
#include "support/drawn_text.h"

namespace vorn::test {

class XyMenuScene {
public:
    static constexpr float kW = 900, kH = 640;
    static inline const ImVec2 kInside{450, 330};

    // `channels` are dropped in order: the first becomes X.
    XyMenuScene(Dataset recording, std::initializer_list<std::size_t> channels)
        : ds(std::move(recording)), w(PlotWindow::make(1, "xy", {}, y_layout::Overlay{})) {
        set_language(0);
        ui::clear_plot_states();
        map_glfw_keys();
        w.kind = WindowKind::Xy;
        for (std::size_t c : channels) drop_channel(w, ds, c);
        frame();
        frame();
    }
    ~XyMenuScene() {
        release_all();
        ui::clear_plot_states();
    }

    ImDrawData* frame() {
        last = gui.frame([&] { draw_plot_pane(w, ds, cursor, ImVec2(kW, kH)); });
        return last;
    }
    bool menu_open() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }
    // A right click (press and release in place) at `at`.
    void right_click(ImVec2 at) {
        gui.mouse(at.x - 3, at.y);
        frame();
        gui.mouse(at.x, at.y);
        frame();
        ImGui::GetIO().MouseDown[1] = true;
        frame();
        ImGui::GetIO().MouseDown[1] = false;
        frame();
        frame();
    }
    void open_menu(ImVec2 at = kInside) {
        if (menu_open()) {  // a click outside closes it
            gui.mouse(kW + 50, kH + 50, true);
            frame();
            gui.mouse(kW + 50, kH + 50, false);
            frame();
        }
        const double keep = cursor;
        right_click(at);
        cursor = keep;  // the hover snap may have moved it
        frame();
    }
    std::optional<TextBox> find(std::string_view text) const { return find_text_topmost(last, text); }
    bool shows(std::string_view text) const { return find(text).has_value(); }
    void hover(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        gui.mouse(box->min.x + 2, (box->min.y + box->max.y) / 2);
        for (int i = 0; i < 4; ++i) frame();
    }
    void click(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        // The middle: a painted label may start left of its row's window.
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

    FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    double cursor = 0.0;
    ImDrawData* last = nullptr;
};

} // namespace vorn::test
