#pragma once
// Headings and dividers shared by panels, menus and toolbars. Colours come
// from the palette in force on every call.
#include <initializer_list>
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

// A one-line notice: a 14-point icon and the text, both in `colour`, on one
// line aligned to the top; the text keeps the font the caller set.
Response icon_notice_line(std::string_view icon_name, Rgba colour, std::string_view text);

// Strong text: the body size in "Geist-SemiBold", colour `text` (table
// headers, headings inside a panel).
Response strong_label(std::string_view text);
// A link: the text in `accent`, underlined with the pointing hand while
// hovered; `clicked` on a primary click. Its identifier is the text under
// the current ID stack: push an ID when two links of a scope read alike.
Response link_label(std::string_view text);
// Starts the header row of the current table, at least `min_height` pixels
// high: a plain row painted with the header fill, so that its texts count
// towards the columns' fitted widths (those of ImGui's header rows do not).
void table_header_row(float min_height = 0);
// table_header_row, then one strong label per title, in column order.
void strong_header_row(std::initializer_list<const char*> titles);

} // namespace vorn::ui
