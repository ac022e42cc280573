#include "framework/theme.h"

#include <imgui.h>

namespace vorn::ui {

bool theme_is_dark(Theme theme) {
    return theme == Theme::Night || theme == Theme::Oscilloscope || theme == Theme::System;
}

void install_theme(const Settings& settings) {
    if (theme_is_dark(settings.theme))
        ImGui::StyleColorsDark();
    else
        ImGui::StyleColorsLight();
    ImGuiIO& io = ImGui::GetIO();
    io.FontGlobalScale = settings.scale > 0 ? settings.scale : 1.0f;
}

} // namespace vorn::ui
