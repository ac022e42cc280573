#pragma once
// The appearance record kept in the preferences ("appearance"): theme, font
// size, button style and interface scale. Plain data, read by the UI framework.
namespace vorn {

enum class Theme { System, Paper, Night, Oscilloscope, Lab, Draft };
enum class ButtonStyle { Filled, Outline, Flat };

struct Settings {
    Theme theme = Theme::Night;
    float font_size = 13.0f;
    ButtonStyle buttons = ButtonStyle::Filled;
    float scale = 1.0f;
};

} // namespace vorn
