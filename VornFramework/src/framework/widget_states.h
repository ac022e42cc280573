#pragma once
// The looks of widget states that ImGui cannot give on its own: it draws
// every frame's border in one colour whatever the state, and it has no look
// for an open menu title or combo box, nor a padding for menus of their own.
//
// - Hovered framed widgets get a 1-point `border_hover` border, pressed ones
//   a 1-point `accent` border (paint_state_borders, once a frame).
// - An open menu-bar title, submenu entry or combo box is drawn with
//   `field_fill`, a 1-point `accent` border and `accent` text.
// - Menus, context menus and combo lists keep the menu margin (6 points on
//   every side) where windows keep theirs (10).
#include <imgui.h>

#include <functional>

namespace vorn::ui {

// After every widget of the frame is drawn (before ImGui::Render): the
// border of each framed widget that ImGui drew in its hovered or pressed
// fill takes the colour of that state. ImGui's own widgets are recognised by
// the fill they were drawn with; a text field, which ImGui draws in one fill
// whatever its state, gets its border from the framework's input helpers.
void paint_state_borders();

// The menu margin for the popups begun until the matching pop: pushed before
// a menu's Begin, which reads it, and kept for its submenus.
void push_menu_margin();
void pop_menu_margin();

// ImGui::BeginMenu for a title of the menu bar, drawn open while its menu is.
// When true, end it with end_menu_bar_menu.
bool begin_menu_bar_menu(const char* label);
void end_menu_bar_menu();

// ImGui::BeginMenu for an entry of a menu that opens a submenu, drawn open
// while the submenu is. When true, end it with end_submenu.
bool begin_submenu(const char* label, bool enabled = true);
void end_submenu();

// Runs `begin` (ImGui's BeginMenu or BeginMenuEx for `label` in the current
// window) with the entry drawn open while its menu is; `was_open` tells
// whether it was drawn so. Returns what `begin` returns.
bool begin_open_menu_entry(const char* label, const std::function<bool()>& begin, bool* was_open = nullptr);

// ImGui::BeginCombo, drawn open while its list is. When true, end it with end_combo.
bool begin_combo(const char* label, const char* preview, ImGuiComboFlags flags = 0);
void end_combo();

// ImGui::BeginPopup and ImGui::BeginPopupContextItem for a menu. When true,
// end it with end_menu_popup.
bool begin_menu_popup(const char* id, ImGuiWindowFlags flags = 0);
bool begin_context_menu(const char* id = nullptr, ImGuiPopupFlags flags = ImGuiPopupFlags_MouseButtonRight);
void end_menu_popup();

// Paints the border of a framework widget in [min, max] for its state:
// `border_hover` while hovered, `accent` while active (pressed, or a text
// field being edited); nothing at rest.
void paint_state_border(ImDrawList* dl, ImVec2 min, ImVec2 max, bool hovered, bool active);

} // namespace vorn::ui
