#pragma once
// Headings and dividers shared by panels, menus and toolbars. Colours come
// from the palette in force on every call.
#include <string_view>

#include "framework/widgets.h"

namespace vorn::ui {

// The text in 14-point "Geist-SemiBold", colour `text`.
Response section_title(std::string_view text);
// The text in the body style, colour `text_weak`.
Response menu_section_label(std::string_view text);
// The text upper-cased (full Unicode mapping), 10.5-point "GeistMono-Medium", `text_weak`.
Response caption_label(std::string_view text);
// 4 points, a 1 × 18-point bar in `border`, 4 points: for a horizontal row.
Response vertical_separator();
// 6 points, a 1-point line in `separator` across the available width, 6 points.
Response horizontal_separator();

// A label in `font` and `colour`, not selectable, at the cursor.
Response text_label(std::string_view text, FontId font, Rgba colour);

} // namespace vorn::ui
