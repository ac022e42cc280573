#pragma once
// The interface zoom: the `scale` of the appearance settings, moved over eleven
// fixed steps from 50 % to 200 % by the keyboard (Ctrl 0, Ctrl +, Ctrl −),
// three palette entries, a status-bar control and a menu. Every operation
// edits the settings it is given and says whether the value really changed;
// the theme hands the new scale to ImGui (apply_theme_if_changed).
#include <string>
#include <string_view>
#include <vector>

#include "core/appearance.h"
#include "framework/command_palette.h"

namespace vorn::ui {

inline constexpr float kZoomSteps[] = {0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f};
inline constexpr float kZoomTolerance = 0.001f;

float zoom_step_up(float scale);
float zoom_step_down(float scale);

// "125 %" in French (with a no-break space), "125%" in English.
std::string zoom_percent_text(float scale);

// The three operations; true when the scale moved by more than the tolerance.
bool zoom_in(Settings& settings);
bool zoom_out(Settings& settings);
bool zoom_reset(Settings& settings);

// True when `id` is one of the zoom commands (whether or not the value changed).
bool run_zoom_command(std::string_view id, Settings& settings);

// Once per frame, before apply_theme_if_changed: applies at most one zoom
// shortcut (reset, then in, then out) and consumes its key. True on a change.
bool handle_zoom_shortcuts(Settings& settings);

// "vorn.zoom.in", "vorn.zoom.out", "vorn.zoom.reset" in the current language, in `group`.
std::vector<Command> zoom_commands(std::string_view group);

// Zoom out, percentage (a click resets), zoom in. True when a click changed the scale.
bool zoom_control(Settings& settings);
// Three menu rows: zoom in, zoom out, actual size. True when a click changed the scale.
bool zoom_menu(Settings& settings);

} // namespace vorn::ui
