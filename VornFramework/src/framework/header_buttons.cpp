/*
 * Builds square buttons in two layers: small_square_button places the clickable item, paints the
 * hover fill and works out the symbol box and stroke, then the cross and maximise variants draw
 * their lines over it and pass its response on.
 */
#include "framework/header_buttons.h"

#include <algorithm>

#include "framework/fonts.h"

namespace vorn::ui {

// The bounds are points: at 200 % the squares grow with the texts beside them.
float header_button_side(float interaction_height) { return std::clamp(interaction_height, pt(16.0f), pt(22.0f)); }

// Three tenths of the width come off every side, so a 20-pixel square at 0 keeps its symbol
// between 6 and 14; the height is not consulted, so the area must be square.
void header_symbol_rect(ImVec2 min, ImVec2 max, ImVec2& symbol_min, ImVec2& symbol_max) {
    const float inset = (max.x - min.x) * 0.3f;
    symbol_min = ImVec2(min.x + inset, min.y + inset);
    symbol_max = ImVec2(max.x - inset, max.y - inset);
}

SquareButton small_square_button(const char* id) {
    const float side = header_button_side(ImGui::GetFrameHeight());
    SquareButton b;
    b.response.clicked = ImGui::InvisibleButton(id, ImVec2(side, side));
    // These queries describe the last item submitted, so no other item may come between the button
    // and them.
    b.response.hovered = ImGui::IsItemHovered();
    b.response.min = ImGui::GetItemRectMin();
    b.response.max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (b.response.hovered)
        dl->AddRectFilled(b.response.min, b.response.max, ImGui::GetColorU32(to_imgui(palette().hover_fill)),
                          ImGui::GetStyle().FrameRounding);
    header_symbol_rect(b.response.min, b.response.max, b.symbol_min, b.symbol_max);
    b.stroke_colour = ImGui::GetColorU32(ImGuiCol_Text);
    // Follows the zoom, but stays at one pixel below 100 %.
    b.stroke_width = std::max(1.0f, zoom());
    return b;
}

Response close_cross_button(const char* id) {
    const SquareButton b = small_square_button(id);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(b.symbol_min, b.symbol_max, b.stroke_colour, b.stroke_width);
    dl->AddLine(ImVec2(b.symbol_max.x, b.symbol_min.y), ImVec2(b.symbol_min.x, b.symbol_max.y), b.stroke_colour,
                b.stroke_width);
    return b.response;
}

Response maximize_square_button(const char* id) {
    const SquareButton b = small_square_button(id);
    ImGui::GetWindowDrawList()->AddRect(b.symbol_min, b.symbol_max, b.stroke_colour, 0.0f, 0, b.stroke_width);
    return b.response;
}

} // namespace vorn::ui
