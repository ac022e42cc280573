#pragma once
// The small square buttons of window headers: close (a cross) and maximise
// (a square outline), on a shared square that lights up when hovered.
#include <imgui.h>

#include "framework/widgets.h"

namespace vorn::ui {

struct SquareButton {
    Response response;
    ImVec2 symbol_min, symbol_max;  // where the symbol is drawn
    ImU32 stroke_colour = 0;
    float stroke_width = 1.0f;
};

// Side of the square: the interaction height clamped to 16..22 points.
float header_button_side(float interaction_height);
// The square shrunk by 30 % of its width on each side.
void header_symbol_rect(ImVec2 min, ImVec2 max, ImVec2& symbol_min, ImVec2& symbol_max);

// `id` is the widget's identifier in the current ID stack.
SquareButton small_square_button(const char* id);
Response close_cross_button(const char* id);
Response maximize_square_button(const char* id);

} // namespace vorn::ui
