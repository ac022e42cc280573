#pragma once
// An X/Y window drawn headless through the pane body, its menu opened by a
// right click and walked by the menu driver.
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
#include "plot_window/menu_driver.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_window.h"

namespace vorn::test {

class XyMenuScene : public MenuDriver {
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

    ImDrawData* frame() override {
        last = gui.frame([&] { draw_plot_pane(w, ds, cursor, ImVec2(kW, kH)); });
        return last;
    }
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
    void open_menu() override { open_menu_at(kInside); }
    void open_menu_at(ImVec2 at) {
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
    Dataset ds;
    PlotWindow w;
    double cursor = 0.0;
};

} // namespace vorn::test
