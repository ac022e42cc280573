/*
 * Draws the small text and rule elements of the interface with ImGui: labels, links, table
 * headings and separators, coloured from the palette. Most text goes through text_label, which
 * sets font and colour around a single text item; the other labels choose those two and pass them
 * on. The drawing functions that return a Response fill it through last_item, which reads ImGui's
 * record of the latest item. They must therefore call it after submitting their item and before
 * submitting another.
 */
#include "framework/labels.h"

#include <imgui_internal.h>

#include <algorithm>

#include "framework/icons.h"
#include "framework/text_case.h"
#include "framework/theme.h"

namespace vorn::ui {
namespace {

// Leaves `clicked` at its default; link_label sets it from its button.
Response last_item() {
    Response r;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    return r;
}

// Space along the direction of the current layout: a gap on the line in a
// horizontal row, vertical space otherwise.
void layout_space(float points, bool horizontal) {
    if (horizontal) {
        // The zero spacing on both sides keeps ImGui's item spacing out of the gap, and the second
        // SameLine keeps the next item on this line.
        ImGui::SameLine(0, 0);
        ImGui::Dummy(ImVec2(pt(points), 0));
        ImGui::SameLine(0, 0);
    } else {
        ImGui::Dummy(ImVec2(0, pt(points)));
    }
}

} // namespace

Response text_label(std::string_view text, FontId font_id, Rgba colour) {
    ImGui::PushFont(font(font_id));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return last_item();
}

Response icon_notice_line(std::string_view icon_name, Rgba colour, std::string_view text) {
    // The group makes icon and text one item, so the returned rectangle and hover state cover
    // both.
    ImGui::BeginGroup();
    add_icon(icon(icon_name, colour, 14.0f));
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    return last_item();
}

Response strong_label(std::string_view text) {
    return text_label(text, FontId{text_style(TextStyle::Body).size, FontFamily::SemiBold}, palette().text);
}

Response link_label(std::string_view text) {
    const FontId f = text_style(TextStyle::Body);
    ImGui::PushFont(font(f));
    // An empty text measures zero wide, which InvisibleButton does not accept, hence the minimum
    // width of 1 below.
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // Read before the button, which moves the cursor; the text is drawn here afterwards.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The text is the link's identity: two links with equal text in one ID scope would clash.
    ImGui::PushID(text.data(), text.data() + text.size());
    // A button under the text, so the link takes clicks and keyboard activation.
    const bool clicked = ImGui::InvisibleButton("##link", ImVec2(std::max(size.x, 1.0f), size.y));
    ImGui::PopID();
    Response r = last_item();
    r.clicked = clicked;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(to_imgui(palette().accent));
    dl->AddText(pos, colour, text.data(), text.data() + text.size());
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddLine(ImVec2(pos.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f), colour);
    }
    ImGui::PopFont();
    return r;
}

void table_header_row(float min_height) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, min_height);
    ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(ImGuiCol_TableHeaderBg));
}

void strong_header_row(std::initializer_list<const char*> titles) {
    table_header_row();
    for (const char* t : titles) {
        // Past the last column this wraps to a new row, so pass no more titles than the table has
        // columns.
        ImGui::TableNextColumn();
        strong_label(t);
    }
}

Response section_title(std::string_view text) { return text_label(text, semibold_font(14), palette().text); }

Response menu_section_label(std::string_view text) {
    return text_label(text, text_style(TextStyle::Body), palette().text_weak);
}

Response caption_label(std::string_view text) { return text_label(to_upper(text), mono_font(10.5f), palette().text_weak); }

Response vertical_separator() {
    // Drawn inside a horizontal row: the item goes on the current line.
    layout_space(4, true);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(pt(1), pt(18));
    ImGui::Dummy(size);
    // Read before the closing gap, so the Response covers the rule alone.
    Response r = last_item();
    ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y),
                                              ImGui::GetColorU32(to_imgui(palette().border)));
    layout_space(4, true);
    return r;
}

Response horizontal_separator() {
    // No item spacing inside, so the gaps are the 6 points and nothing more.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    layout_space(6, false);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 size(w, pt(1));
    ImGui::Dummy(size);
    Response r = last_item();
    // With one pixel per point and a start at y = 100, the rule's item spans 106 to 107, the line
    // is centred on 106.5 and the next item starts at 113.
    const float y = pos.y + size.y / 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + w, y),
                                        ImGui::GetColorU32(to_imgui(palette().separator)), pt(1));
    layout_space(6, false);
    ImGui::PopStyleVar();
    return r;
}

} // namespace vorn::ui
