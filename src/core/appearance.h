#pragma once
// The appearance record kept in the preferences: theme, base font size, button
// style and interface scale. Plain data, read by the UI framework, which clamps
// the two numbers with the helpers below when it applies them; the record
// keeps what the user chose.
#include <algorithm>
#include <cmath>

namespace vorn {

// In-memory values are the saved order; the saved names are the variant names.
enum class Theme { System, Paper, Night, Oscilloscope, Lab, Draft };
// Hairline buttons have no fill at rest, only their 1-point border.
enum class ButtonStyle { Filled, Hairline };

struct Settings {
    Theme theme = Theme::Paper;
    float font_size = 13.0f;  // points, before clamping
    ButtonStyle buttons = ButtonStyle::Filled;
    float scale = 1.0f;  // interface zoom, before clamping
};

inline constexpr float kMinFontSize = 9.0f, kMaxFontSize = 24.0f;
inline constexpr float kMinScale = 0.5f, kMaxScale = 2.0f;

// NaN compares false both ways, so it would slip through std::clamp and reach
// the font builder: it gives the default size instead.
inline float clamped_font_size(float size) {
    return std::isnan(size) ? Settings{}.font_size : std::clamp(size, kMinFontSize, kMaxFontSize);
}

// A scale that is not finite gives 1.
inline float clamped_scale(float scale) {
    return std::isfinite(scale) ? std::clamp(scale, kMinScale, kMaxScale) : 1.0f;
}

} // namespace vorn
