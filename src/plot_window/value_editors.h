#pragma once
// Small editors that menus place in their bodies: a label, then one control
// bound to one setting, written in place (the caller saves the layout as for
// any other change). Also the lap marker choice and the interface-scale
// submenu of the menu bar.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/appearance.h"
#include "core/docs/curve_doc.h"

namespace vorn {

// The marker of one lap, stored as one byte of LapState::tags.
enum class LapMarker : std::uint8_t { In = 0, Out = 1, Lap = 2, Best = 3 };
inline constexpr std::uint8_t kNoLapMarker = 255;

// "IN", "OUT", "LAP", "BEST" (the same in both languages).
const char* lap_marker_text(LapMarker marker);

// One choice of the marker menu: its text and the byte it stores.
struct LapMarkerChoice {
    const char* text;
    std::uint8_t tag;
};
// The four markers, then "Aucun" / "None" when `tag` holds a marker.
std::vector<LapMarkerChoice> lap_marker_choices(std::uint8_t tag);

// "Marqueur" / "Marker" and the choices, the current one selected; a choice
// is stored in `tag` and closes the menu.
void lap_marker_editor(std::uint8_t& tag);

// The map's corner detection: largest radius (20 … 1000 m), smallest angle
// (5 … 120°), merge gap (0 … 200 m), each with its hover text on the label.
void corner_radius_editor(double& r_enter);
void corner_angle_editor(double& min_angle_deg);
void corner_merge_editor(double& merge_gap_m);
// "min" then "max", unbounded: the map's track-colour scale.
void min_max_editor(double& lo, double& hi);
// The arrow keys' cursor step, 0.1 … 60000 ms.
void cursor_step_editor(double& step_ms);
// One curve's X shift in seconds, unbounded.
void x_shift_editor(double& shift_x);
// "Couleur" / "Color" and a colour button with alpha.
void colour_editor(Rgba& colour);

// The interface-scale control of the menu bar's scale submenu; calls
// `save_preferences` only when the control changed the scale.
void zoom_submenu(Settings& appearance, const std::function<void()>& save_preferences);

} // namespace vorn
