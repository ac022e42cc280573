#include "framework/widget_states.h"

#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "framework/fonts.h"
#include "framework/palette.h"

namespace vorn::ui {
namespace {

constexpr float kMenuMarginPt = 6;  // points, every side

ImVec4 style_colour(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

// A colour as ImGui writes it into vertices: the fringe of an anti-aliased
// shape carries the same colour fully transparent.
bool same_ink(ImU32 vertex, ImU32 colour) { return vertex == colour || vertex == (colour & ~IM_COL32_A_MASK); }

struct InkRun {
    int begin = 0, end = 0;
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
};

// The vertices from `i` on drawn in `colour`, and what they cover.
InkRun ink_run(const ImVector<ImDrawVert>& v, int i, ImU32 colour) {
    InkRun r{i, i};
    for (; r.end < v.Size && same_ink(v[r.end].col, colour); ++r.end) {
        r.min = ImVec2(std::min(r.min.x, v[r.end].pos.x), std::min(r.min.y, v[r.end].pos.y));
        r.max = ImVec2(std::max(r.max.x, v[r.end].pos.x), std::max(r.max.y, v[r.end].pos.y));
    }
    return r;
}

// A border drawn round a fill: ImGui strokes half a pixel inside the frame,
// and the anti-aliased fringes reach a pixel out.
bool outlines_fill(const InkRun& border, const InkRun& fill) {
    constexpr float kSlack = 2.0f;
    return std::abs(border.min.x - fill.min.x) <= kSlack && std::abs(border.min.y - fill.min.y) <= kSlack &&
           std::abs(border.max.x - fill.max.x) <= kSlack && std::abs(border.max.y - fill.max.y) <= kSlack;
}

bool holds_point(const InkRun& r, ImVec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

void recolour_run(ImVector<ImDrawVert>& v, const InkRun& r, ImU32 colour) {
    for (int i = r.begin; i < r.end; ++i)
        v[i].col = (v[i].col & IM_COL32_A_MASK) ? colour : (colour & ~IM_COL32_A_MASK);
}

void push_open_colours(std::initializer_list<ImGuiCol> fills) {
    const Palette& p = palette();
    for (ImGuiCol c : fills) ImGui::PushStyleColor(c, style_colour(p.field_fill));
    ImGui::PushStyleColor(ImGuiCol_Text, style_colour(p.accent));
}

void paint_open_border(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    const ImGuiStyle& style = ImGui::GetStyle();
    dl->AddRect(min, max, ImGui::GetColorU32(to_imgui(palette().accent)), style.FrameRounding, 0,
                std::max(style.FrameBorderSize, 1.0f));
}

} // namespace

void paint_state_borders() {
    ImGuiContext& g = *GImGui;
    const Palette& p = palette();
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    const ImU32 hovered_fill = ImGui::GetColorU32(ImGuiCol_FrameBgHovered);
    const ImU32 pressed_fill = ImGui::GetColorU32(ImGuiCol_FrameBgActive);
    // Buttons and frames share their hovered and pressed fills in every palette.
    if (hovered_fill != ImGui::GetColorU32(ImGuiCol_ButtonHovered) ||
        pressed_fill != ImGui::GetColorU32(ImGuiCol_ButtonActive))
        return;
    const ImU32 hovered_border = ImGui::GetColorU32(to_imgui(p.border_hover));
    const ImU32 pressed_border = ImGui::GetColorU32(to_imgui(p.accent));
    const ImVec2 mouse = g.IO.MousePos;
    // Only the window under the pointer draws a hovered widget, and only it
    // or the window of the item held down a pressed one: the others' vertices
    // (long curves among them) need no look.
    ImGuiWindow* const drawing[] = {g.HoveredWindow, g.ActiveIdWindow != g.HoveredWindow ? g.ActiveIdWindow : nullptr};
    for (ImGuiWindow* w : drawing) {
        if (!w || !w->Active || w->Hidden || !w->DrawList) continue;
        // A widget held down keeps its pressed look while the pointer
        // drags it outside (a slider): any in the window of the active item.
        const bool pressing = g.ActiveId != 0 && g.ActiveIdWindow == w;
        ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
        for (int i = 0; i < v.Size;) {
            const bool hover = same_ink(v[i].col, hovered_fill), press = same_ink(v[i].col, pressed_fill);
            if (!hover && !press) {
                ++i;
                continue;
            }
            const InkRun fill = ink_run(v, i, hover ? hovered_fill : pressed_fill);
            const InkRun edge = ink_run(v, fill.end, border);
            i = std::max(edge.end, fill.end);
            if (edge.end == edge.begin || !outlines_fill(edge, fill)) continue;
            // The colour alone does not tell a selection from a pressed
            // widget: only the one under the pointer, or being dragged, is.
            if (hover && holds_point(fill, mouse)) recolour_run(v, edge, hovered_border);
            else if (press && (holds_point(fill, mouse) || pressing) && g.ActiveId != 0) recolour_run(v, edge, pressed_border);
        }
    }
}

void paint_state_border(ImDrawList* dl, ImVec2 min, ImVec2 max, bool hovered, bool active) {
    if (!hovered && !active) return;
    const Palette& p = palette();
    const ImGuiStyle& style = ImGui::GetStyle();
    dl->AddRect(min, max, ImGui::GetColorU32(to_imgui(active ? p.accent : p.border_hover)), style.FrameRounding, 0,
                std::max(style.FrameBorderSize, 1.0f));
}

void push_menu_margin() { ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(kMenuMarginPt), pt(kMenuMarginPt))); }
void pop_menu_margin() { ImGui::PopStyleVar(); }

bool begin_open_menu_entry(const char* label, const std::function<bool()>& begin, bool* was_open) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui names a menu's popup after its label, and draws the entry selected while it is open.
    const bool open = ImGui::IsPopupOpen(window->GetID(label), ImGuiPopupFlags_None);
    if (was_open) *was_open = open;
    ImDrawList* dl = window->DrawList;
    const int first = dl->VtxBuffer.Size;
    if (open) push_open_colours({ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive});
    const bool shown = begin();
    if (open) {
        // Taken back before the menu's contents: they keep the normal look.
        ImGui::PopStyleColor(4);
        // The entry's fill is the first thing drawn in `field_fill`: the
        // border goes round it.
        const ImU32 fill = ImGui::GetColorU32(to_imgui(palette().field_fill));
        for (int i = first; i < dl->VtxBuffer.Size; ++i) {
            if (dl->VtxBuffer[i].col != fill) continue;
            const InkRun r = ink_run(dl->VtxBuffer, i, fill);
            paint_open_border(dl, r.min, r.max);
            break;
        }
    }
    return shown;
}

bool begin_menu_bar_menu(const char* label) {
    push_menu_margin();
    const bool shown = begin_open_menu_entry(label, [&] { return ImGui::BeginMenu(label); });
    if (!shown) pop_menu_margin();
    return shown;
}

void end_menu_bar_menu() {
    ImGui::EndMenu();
    pop_menu_margin();
}

bool begin_submenu(const char* label, bool enabled) {
    return begin_open_menu_entry(label, [&] { return ImGui::BeginMenu(label, enabled); });
}

void end_submenu() { ImGui::EndMenu(); }

bool begin_combo(const char* label, const char* preview, ImGuiComboFlags flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The box as ImGui lays it out, and the popup it opens, named as ImGui names it.
    const ImGuiID id = window->GetID(label);
    const bool open = ImGui::IsPopupOpen(ImHashStr("##ComboPopup", 0, id), ImGuiPopupFlags_None);
    const ImVec2 min = window->DC.CursorPos;
    const float width = (flags & ImGuiComboFlags_NoPreview) ? ImGui::GetFrameHeight() : ImGui::CalcItemWidth();
    const ImVec2 max(min.x + width, min.y + ImGui::GetFrameHeight());
    ImDrawList* dl = window->DrawList;
    if (open)
        push_open_colours({ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_Button,
                           ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive});
    push_menu_margin();
    const bool shown = ImGui::BeginCombo(label, preview, flags);
    if (open) {
        ImGui::PopStyleColor(7);
        paint_open_border(dl, min, max);
    } else if (!shown && ImGui::IsItemHovered()) {
        // ImGui draws the arrow between the box's fill and its border, where
        // paint_state_borders looks for the border: the box takes it here.
        paint_state_border(dl, min, max, true, false);
    }
    if (!shown) pop_menu_margin();
    return shown;
}

void end_combo() {
    ImGui::EndCombo();
    pop_menu_margin();
}

bool begin_menu_popup(const char* id, ImGuiWindowFlags flags) {
    push_menu_margin();
    const bool shown = ImGui::BeginPopup(id, flags);
    if (!shown) pop_menu_margin();
    return shown;
}

bool begin_context_menu(const char* id, ImGuiPopupFlags flags) {
    push_menu_margin();
    const bool shown = ImGui::BeginPopupContextItem(id, flags);
    if (!shown) pop_menu_margin();
    return shown;
}

void end_menu_popup() {
    ImGui::EndPopup();
    pop_menu_margin();
}

} // namespace vorn::ui
