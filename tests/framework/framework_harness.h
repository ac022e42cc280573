#pragma once
// A headless ImGui context with the framework's fonts and icons installed:
// each frame first rebuilds the atlas when the previous one asked for sizes.
#include <imgui.h>

#include <functional>

#include "framework/fonts.h"
#include "framework/theme.h"
#include "support/imgui_headless.h"

namespace vorn::test {

class FrameworkImGui {
public:
    explicit FrameworkImGui(const Settings& settings = Settings{}) {
        ui::install_theme(settings);
        ui::fonts_update();
        ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    }
    ImDrawData* frame(const std::function<void()>& body) {
        if (ui::fonts_update()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        return imgui_.frame(body);
    }
    void mouse(float x, float y, bool down = false) { imgui_.mouse(x, y, down); }
    // A left click at (x, y) over three frames, each run by `frame`.
    void click(float x, float y, const std::function<void()>& frame) { imgui_.click(x, y, frame); }

private:
    HeadlessImGui imgui_;  // constructed first: the context the theme goes into
};

// Draws `body` in a plain full-screen window.
inline void in_window(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
}

} // namespace vorn::test
