#pragma once
// Texts the dialog bodies draw in the small text style: a note wrapped to the
// window's width, and a short label on the current row.
#include <imgui.h>

#include <string_view>

#include "framework/fonts.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn {

inline void small_note(std::string_view text) {
    ImGui::PushFont(ui::font(ui::text_style(ui::TextStyle::Small)));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

inline void small_label(std::string_view text, ui::Rgba colour) {
    ui::text_label(text, ui::text_style(ui::TextStyle::Small), colour);
}

// A small turning arc on the current row while a job runs.
inline void busy_spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(2 * r + 4, h));
    const ImVec2 c(p.x + r + 2, p.y + h * 0.5f);
    const float a0 = float(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, a0, a0 + 4.2f, 16);
    dl->PathStroke(ui::to_imgui(ui::palette().text), 0, 2.0f);
}

} // namespace vorn
