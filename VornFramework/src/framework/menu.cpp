#include "framework/menu.h"

#include <imgui_internal.h>

#include <string>

#include "framework/icons.h"
#include "framework/theme.h"
#include "framework/widget_states.h"

namespace vorn::ui {
namespace {

// Row geometry, in points.
constexpr float kMarginX = 6, kMarginY = 3, kMenuGap = 10, kIcon = 14, kRounding = 4, kRightGap = 24;
constexpr float kShortcutSize = 11;

enum class RowKind { Item, Check };

struct RowText {
    ImFont* font;
    float size;
    const char* begin;
    const char* end;
    ImVec2 extent;
};

RowText measure(FontId id, std::string_view s) {
    RowText t{font(id), font_px(id), s.data(), s.data() + s.size(), {}};
    t.extent = t.font->CalcTextSizeA(t.size, FLT_MAX, 0.0f, t.begin, t.end);
    return t;
}

// The right-hand part: the check mark's place (shown or not) or the shortcut.
float right_part_width(bool check_row, const std::optional<RowText>& shortcut) {
    if (check_row) return pt(kIcon);
    return shortcut ? shortcut->extent.x : 0.0f;
}

float row_width(const RowText& label, bool check_row, const std::optional<RowText>& shortcut) {
    float w = pt(kMarginX) + pt(kIcon) + pt(kMenuGap) + label.extent.x + pt(kMarginX);
    if (check_row || shortcut) w += pt(kMenuGap) + pt(kRightGap) + pt(kMenuGap) + right_part_width(check_row, shortcut);
    return w;
}

Response menu_row(RowKind kind, std::string_view icon_name, std::string_view label_text,
                  std::optional<std::string_view> shortcut_text, bool checked, std::optional<Rgba> tint) {
    Response r;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return r;
    const Palette& p = palette();

    // The identifier: the kind word and the label under the enclosing area.
    ImGui::PushID(kind == RowKind::Item ? "vorn_menu_item" : "vorn_menu_check");
    const ImGuiID id = window->GetID(label_text.data(), label_text.data() + label_text.size());
    ImGui::PopID();

    const RowText label = measure(text_style(TextStyle::Body), label_text);
    std::optional<RowText> shortcut;
    if (kind == RowKind::Item && shortcut_text) shortcut = measure(mono_font(kShortcutSize), *shortcut_text);
    const float natural = row_width(label, kind == RowKind::Check, shortcut);
    const float content_h = std::max({pt(kIcon), label.extent.y, shortcut ? shortcut->extent.y : 0.0f});
    const float height = content_h + 2 * pt(kMarginY);

    // The menu is sized on the natural width; the row then spans all the
    // width the menu has, so its fill and its click area reach both edges.
    const ImVec2 pos = window->DC.CursorPos;
    const float width = std::max(natural, ImGui::GetContentRegionAvail().x);
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
    ImGui::ItemSize(ImVec2(natural, height));
    if (!add_focusable_item(bb.Min, bb.Max, id)) return r;

    bool hovered = false, held = false;
    const bool pressed = press_behaviour(bb.Min, bb.Max, id, &hovered, &held);

    ImDrawList* dl = window->DrawList;
    auto col = [](Rgba c) { return ImGui::GetColorU32(to_imgui(c)); };
    if (hovered) dl->AddRectFilled(bb.Min, bb.Max, col(p.hover_fill), pt(kRounding));

    const float cy = pos.y + pt(kMarginY) + content_h / 2;
    float x = pos.x + pt(kMarginX);
    Rgba icon_tint = kind == RowKind::Check ? (checked ? p.accent : p.text_weak) : tint.value_or(p.text_weak);
    draw_icon(dl, ImVec2(x, cy - pt(kIcon) / 2), icon(icon_name, icon_tint, kIcon));
    x += pt(kIcon) + pt(kMenuGap);
    dl->AddText(label.font, label.size, ImVec2(x, cy - label.extent.y / 2),
                col(kind == RowKind::Item ? tint.value_or(p.text) : p.text), label.begin, label.end);

    const float right = bb.Max.x - pt(kMarginX);
    if (kind == RowKind::Check && checked)
        draw_icon(dl, ImVec2(right - pt(kIcon), cy - pt(kIcon) / 2), icon("check", p.accent, kIcon));
    if (shortcut)
        dl->AddText(shortcut->font, shortcut->size, ImVec2(right - shortcut->extent.x, cy - shortcut->extent.y / 2),
                    col(p.text_weak), shortcut->begin, shortcut->end);

    r.hovered = hovered;
    r.clicked = pressed;
    r.has_focus = GImGui->NavId == id && GImGui->NavWindow == window;
    r.min = bb.Min;
    r.max = bb.Max;
    return r;
}

} // namespace

Response menu_item(std::string_view icon_name, std::string_view label, std::optional<std::string_view> shortcut) {
    return menu_item_tinted(icon_name, label, shortcut, std::nullopt);
}

Response menu_item_tinted(std::string_view icon_name, std::string_view label, std::optional<std::string_view> shortcut,
                          std::optional<Rgba> tint) {
    return menu_row(RowKind::Item, icon_name, label, shortcut, false, tint);
}

Response menu_check(std::string_view icon_name, std::string_view label, bool checked) {
    return menu_row(RowKind::Check, icon_name, label, std::nullopt, checked, std::nullopt);
}

float menu_row_width(std::string_view label, bool check_row, std::optional<std::string_view> shortcut) {
    std::optional<RowText> s;
    if (!check_row && shortcut) s = measure(mono_font(kShortcutSize), *shortcut);
    return row_width(measure(text_style(TextStyle::Body), label), check_row, s);
}

bool begin_icon_submenu(std::string_view icon_name, const char* label, Response* response) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Palette& p = palette();
    ImDrawList* dl = window->DrawList;
    // Inset like the rows' margin, so icons and labels line up with them.
    ImGui::SetCursorScreenPos(ImVec2(window->DC.CursorPos.x + pt(kMarginX), window->DC.CursorPos.y));
    const ImVec2 pos = window->DC.CursorPos;
    const float text_offset = window->DC.CurrLineTextBaseOffset;
    const float line_h = ImGui::GetFontSize();

    // Padding and the gap between icon and label for this entry only.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pt(6), pt(3)));
    // ImGui also places the submenu with this spacing, overlapping the menu
    // by as much: a negative one leaves a gap instead, half the menu frame's
    // margins and strokes (6 + 1 on each side) plus 2 points, so that an
    // open submenu hides nothing of the entry.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(-pt(9), ImGui::GetStyle().ItemInnerSpacing.y));
    // ImGui's own submenu entry (opening, placement, closing), with a blank
    // glyph as wide as the icon where it would draw an icon text; open, it
    // takes the look of open widgets rather than of a selection.
    // ImGui's entry opens on hover unless told it is disabled, even inside a
    // disabled scope: pass the scope's state on.
    const bool enabled = !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled);
    bool drawn_open = false;
    const bool open =
        begin_open_menu_entry(label, [&] { return ImGui::BeginMenuEx(label, kIconSlotText, enabled); }, &drawn_open);
    // When open, the submenu window is now current: pop what was pushed for
    // the entry so that its contents are drawn with the normal look.
    ImGui::PopStyleVar(2);

    const float x = pos.x + window->DC.MenuColumns.OffsetIcon;
    const float y = pos.y + text_offset + (line_h - pt(14)) / 2;
    draw_icon(dl, ImVec2(x, y), icon(icon_name, drawn_open ? p.accent : p.text_weak, 14));
    if (response) {
        // The submenu's window has replaced the last item: take the entry's
        // line from the enclosing window's layout instead.
        const ImVec2 max(std::max(window->WorkRect.Max.x, window->DC.CursorPosPrevLine.x), window->DC.CursorPosPrevLine.y);
        response->min = pos;
        response->max = max;
        response->hovered = !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) &&
                            ImGui::IsMouseHoveringRect(pos, max, false) && GImGui->HoveredWindow == window;
        response->clicked = false;
    }
    return open;
}

void end_icon_submenu() { ImGui::EndMenu(); }

} // namespace vorn::ui
