#pragma once
// A plot window's pane body drawn as the application draws it, in a
// borderless fixed window at the origin: the scene of the view tests.
#include <imgui.h>

#include <span>

#include "plot_window/dispatch.h"

namespace vorn::test {

inline void draw_plot_pane(PlotWindow& w, const Dataset& ds, double& cursor, ImVec2 size,
                           std::span<const Selection> selections = {}) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    plot_window_ui(w, ds, cursor, selections);
    ImGui::End();
}

} // namespace vorn::test
