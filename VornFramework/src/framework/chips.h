#pragma once
// Small inline widgets: the toggle chip, buttons with an icon, tone pills,
// outlined and filled chips and status dots. Colours come from the palette in
// force on every call, so a theme change shows on the next frame.
#include <optional>
#include <string_view>

#include "framework/palette.h"
#include "framework/widgets.h"

namespace vorn::ui {

// A rounded on/off switch with a short text; a click (or keyboard activation)
// flips `value`. This frame shows the value before the click.
Response toggle_chip(bool& value, std::string_view text);
// A button with an optional 14-point icon before its text, at least 26 points high.
Response icon_button(std::optional<std::string_view> icon_name, std::string_view text);
// The same with the icon tinted `icon_tint` instead of the text colour.
Response icon_button(std::optional<std::string_view> icon_name, std::string_view text, Rgba icon_tint);
// A frameless button showing only a 13-point icon in `tint`, at least 20 × 20 points.
Response icon_only_button(std::string_view icon_name, Rgba tint);

// Colour family of a tone pill: a text colour and a fill, both palette roles.
enum class Tone { Neutral, Accent, Success, Warning, Danger };
struct ToneColours {
    Rgba text, fill;
};
ToneColours tone_colours(const Palette& p, Tone tone);

// These four only report hovering, never a click.
Response tone_button(Tone tone, std::optional<std::string_view> icon_name, std::string_view text);
Response outlined_chip(std::string_view text);
// The size tone_button takes, in pixels, without drawing it (to place it
// against a right edge).
ImVec2 tone_button_size(std::optional<std::string_view> icon_name, std::string_view text);
Response filled_chip(std::string_view key, std::string_view description);
Response status_dot(Rgba colour);

} // namespace vorn::ui
