#include "framework/segmented.h"

#include <imgui.h>

#include <algorithm>

#include "framework/fonts.h"
#include "framework/palette.h"

namespace vorn::ui {

namespace {

// Between the frame and the buttons, on every side.
constexpr float kSegmentMargin = 2.0f;

} // namespace

void segmented_buttons_ui(std::uint8_t& value, std::span<const Segment> options, bool& changed) {
    const Palette& p = palette();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushFont(font(mono_font(12.5f)));
    const float height = std::max(24.0f, ImGui::GetFrameHeight());
    // The value can change in the loop: the highlight follows the value the
    // frame started with, so it moves on the next frame.
    const std::uint8_t shown = value;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Segment& o = options[i];
        const bool selected = o.value == shown;
        if (i) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(selected ? p.text : p.text_weak));
        const ImU32 fill = selected ? to_imgui(p.accent_bg) : IM_COL32(0, 0, 0, 0);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, selected ? fill : to_imgui(p.hover_fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, selected ? fill : to_imgui(p.hover_fill));
        const bool clicked = ImGui::Button(o.label.c_str(), ImVec2(0, height));
        ImGui::PopStyleColor(4);
        ImGui::PopID();
        if (clicked && !selected) {
            value = o.value;
            changed = true;
        }
    }
    ImGui::PopFont();
    ImGui::PopStyleVar(3);
}

float segmented_control_width(std::span<const Segment> options) {
    ImGui::PushFont(font(mono_font(12.5f)));
    float w = 0.0f;
    for (std::size_t i = 0; i < options.size(); ++i)
        w += (i ? 2.0f : 0.0f) + ImGui::CalcTextSize(options[i].label.c_str(), nullptr, true).x +
             2 * ImGui::GetStyle().FramePadding.x;
    ImGui::PopFont();
    return w + 2 * kSegmentMargin;
}

bool segmented_control(std::uint8_t& value, std::span<const Segment> options) {
    bool changed = false;
    // Identified by its first label, stable from one frame to the next as a
    // click needs; two strips side by side differ in their first option.
    ImGui::PushID("segmented");
    ImGui::PushID(options.empty() ? "" : options.front().label.c_str());
    ImGui::BeginGroup();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + kSegmentMargin, start.y + kSegmentMargin));
    ImGui::BeginGroup();
    segmented_buttons_ui(value, options, changed);
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const ImVec2 max(inner_max.x + kSegmentMargin, inner_max.y + kSegmentMargin);
    ImGui::GetWindowDrawList()->AddRect(start, max, to_imgui(palette().border), 4.0f, 0, 1.0f);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(max.x - start.x, max.y - start.y));
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::PopID();
    return changed;
}

} // namespace vorn::ui
