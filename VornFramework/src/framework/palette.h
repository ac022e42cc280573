#pragma once
// The five fixed palettes: 48 colours in named roles, a background decoration
// and a dark flag. Colours are read by role on every call, so a theme change
// shows on the next frame everywhere.
#include <atomic>
#include <cstdint>

namespace vorn::ui {

// Four bytes R, G, B, A with the alpha premultiplied into the colour bytes.
// Only `shadow` is translucent.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Each channel, alpha included, times `factor`, rounded and kept within a byte:
// a premultiplied colour faded towards transparent.
Rgba scale_premultiplied(Rgba c, float factor);

// ImGui blends with straight alpha: this undoes the premultiplication.
std::uint32_t to_imgui(Rgba c);

enum class Decor : std::uint8_t { Plain, ScopeGrid, GraphPaper, RuledPaper };

// Slots in this order; the tables in palette.cpp rely on it.
struct Palette {
    Rgba series[8];
    Rgba background, bar_fill, window_fill, field_fill, faint_fill, hover_fill, fill_strong;
    Rgba separator, border, border_hover, border_strong;
    Rgba text, text_secondary, text_weak, text_faint;
    Rgba accent, accent_hover, accent_light, accent_bg, accent_bg_strong, on_accent;
    Rgba danger, danger_bg, danger_bg_strong, on_danger;
    Rgba success, success_bg;
    Rgba warning, warning_bg, warning_bg_strong;
    Rgba shadow;
    Rgba plot_background, plot_label, plot_text, highlight, plot_frame, grid, zero_line;
    Rgba ok, alert;
    Decor decor = Decor::Plain;
    std::uint8_t dark = 0;

    // The colour in slot 0..47.
    const Rgba& slot(int i) const { return reinterpret_cast<const Rgba*>(this)[i]; }
    // True when the palette in force paints a decoration behind plots.
    static bool has_decor();
};
static_assert(sizeof(Palette) == 48 * 4 + 2, "a palette is 48 colours and two bytes");

inline constexpr int kPaletteCount = 5;
extern const Palette kPalettes[kPaletteCount];  // Paper, Night, Oscilloscope, Lab, Draft

// Index of the palette in force, written by the theme on the UI thread and
// read from any thread (off-screen drawing included). Above 4 reads as 0.
inline std::atomic<std::uint8_t> current_palette_index{0};

int palette_index();
const Palette& palette();

// A curve colour after a theme change: one of `from`'s eight curve colours
// (the first of equal rank) becomes the colour of that rank in `to`; any
// other colour, chosen by the user, stays.
Rgba remap_series_colour(Rgba c, const Palette& from, const Palette& to);
// A curve colour read from a document saved under any theme: one of the eight
// curve colours of any palette becomes the colour of that rank in `to` (no
// colour is a curve colour of two palettes, so the rank is never in doubt);
// any other colour stays as it is.
Rgba adopt_series_colour(Rgba c, const Palette& to);

} // namespace vorn::ui
