#pragma once
// Themes: the palette in force, ImGui's style built from it, the framework's
// text styles and spacing, the interface zoom, and the decoration painted
// behind plots. Applied again only when the appearance settings change.
#include <imgui.h>

#include <optional>

#include "core/appearance.h"
#include "framework/fonts.h"
#include "framework/palette.h"

namespace vorn::ui {

// Display name in the current language.
const char* theme_label(Theme theme);

// What the desktop says about light or dark; none when it says nothing. The
// window sets it each frame from its desktop watcher (a test sets it itself);
// before the first answer it is read from GTK_THEME.
void set_desktop_dark(std::optional<bool> dark);
std::optional<bool> desktop_dark();

// Palette index of a theme: System follows the desktop (light when unknown).
int theme_palette_index(Theme theme);
// True when the theme is drawn light on dark (System: as the desktop says).
bool theme_is_dark(Theme theme);

// Once, when the application's context is created: the fonts, then apply_theme.
void install_theme(const Settings& settings);
// Every frame before anything is drawn; true when it re-applied the appearance.
bool apply_theme_if_changed(const Settings& settings);
// Unconditionally: palette, style, text sizes, spacing and (when the scale
// changed since the last application) the zoom.
void apply_theme(const Settings& settings);

// ImGui's colours, borders and roundings from a palette (sizes in points).
ImGuiStyle build_visuals(const Palette& p, bool hairline);
// Spacing of `style` and the text styles of the context for a font size
// already clamped to [9, 24] (sizes in points).
void apply_framework_style(ImGuiStyle& style, float font_size);

enum class TextStyle { Small, Body, Button, Heading, Monospace, Micro };
FontId text_style(TextStyle s);

// Behind plot areas, slider and scroll tracks: transparent when the palette
// paints a decoration, so that it shows through.
Rgba extreme_background(const Palette& p);

// A shadow under the rectangle [min, max] with corners of `rounding`: moved by
// `offset`, grown by `spread`, its edge fading out over `blur` (pixels).
void paint_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, ImVec2 offset, float blur, float spread,
                  Rgba colour);
// Ends the frame's windows (ImGui::EndFrame) and puts a shadow, in the
// palette's `shadow`, under each floating window and dialog (0, 20, blur 50)
// and each popup, menu and tooltip (0, 6, blur 20). Panels, the central area
// and child windows have none. Called once per frame before ImGui::Render.
void paint_window_shadows();

// The current palette's plot background and decoration in [min, max].
void paint_theme_background(ImDrawList* dl, ImVec2 min, ImVec2 max);
// Same for palette `index` (above 4 paints palette 0). Line widths in pixels,
// spacings in the same units as the rectangle.
void paint_decor(int index, ImDrawList* dl, ImVec2 min, ImVec2 max);

} // namespace vorn::ui
