#pragma once
// Texts the dialog bodies draw in the small text style: a note wrapped to the
// window's width, and a short label on the current row.
#include <imgui.h>

#include <string_view>

#include "framework/fonts.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widgets.h"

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

} // namespace vorn
