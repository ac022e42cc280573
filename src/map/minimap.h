#pragma once
// The circuit thumbnail: a small window near the bottom-right corner of the
// screen with the track outline and the car marks, needing no tiles. In
// transparent mode only the track shows; a click brings the frame back and
// it hides again half a second after the pointer leaves.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "core/docs/window_doc.h"

namespace vorn {

// What the outline was extracted from.
struct MinimapKey {
    std::string source;
    std::size_t samples = 0;
    std::string lat, lng;
    friend bool operator==(const MinimapKey&, const MinimapKey&) = default;
};

// Rectangles are min corner then max corner, in points.
struct MinimapState {
    bool open = false;
    bool transparent = false;
    std::optional<Rect4> rect;       // the window's last rectangle
    std::optional<Rect4> placement;  // from a layout: its size is taken at the next showing
    std::uint32_t generation = 0;    // part of the window's identity, bumped by a layout apply
    std::vector<std::pair<double, double>> outline;  // (latitude, longitude), thinned
    std::optional<MinimapKey> outline_key;
    std::optional<double> shown_since;   // ImGui time (s) the frame was last shown or hovered
    std::optional<ImVec2> corner_offset; // from the screen's bottom-right corner, after a drag
    bool frame_visible = false;          // transparent mode: frame and options shown
};

// One car on the thumbnail.
struct MinimapMark {
    std::optional<double> heading;  // radians, clockwise from north
    double lat = 0, lng = 0;
    ImU32 colour = 0;  // ImGui's packed straight-alpha colour
};

inline constexpr std::size_t kMinimapOutlinePoints = 2000;
inline constexpr double kMinimapFrameLinger = 0.5;  // s the frame stays after the pointer leaves

// Re-extracts the outline when (source, samples, lat, lng) differs from the
// stored key; without a recording the outline stays.
void refresh_minimap_outline(MinimapState& s, const Dataset* ds, std::string_view lat, std::string_view lng);

// screen − 24 on each axis, within 80 × 60 … 220 × 160.
ImVec2 minimap_default_size(ImVec2 screen);
// A layout's size, within 80 × 60 … screen − 24 (never below the minimum).
ImVec2 minimap_applied_size(ImVec2 size, ImVec2 screen);
// Top-left corner that puts the bottom-right corner `offset` inside the
// screen's (12, 12 when none), never left of or above the screen.
ImVec2 minimap_position(ImVec2 screen_min, ImVec2 screen_max, ImVec2 size, std::optional<ImVec2> offset);

// Latitude/longitude to pixels in an area: the outline's bounding box centred
// in the area shrunk by 8, one scale on both axes, longitude shortened by
// the cosine of the middle latitude.
struct OutlineFit {
    double lat_mid = 0, lng_mid = 0, k = 1, scale = 1;
    ImVec2 centre;
    ImVec2 at(double lat, double lng) const;
};
// None for an empty outline or one whose smallest latitude is not finite.
std::optional<OutlineFit> fit_outline(std::span<const std::pair<double, double>> outline, ImVec2 lo, ImVec2 hi);

// What the user did in one frame of the thumbnail.
struct MinimapEvents {
    bool close = false;
    bool toggle_transparent = false;
    bool hide_frame = false;
    bool area_clicked = false;
    bool decorations_shown = false;  // this frame's decorations, before the events
    bool pointer_inside = false;     // or an interaction with the visible frame in progress
};
// Applies them at `now`; returns the seconds after which a repaint is wanted
// (the rest of the half second), or none.
std::optional<double> apply_minimap_events(MinimapState& s, const MinimapEvents& e, double now);

// The window, when `open`: outline of `ds` on (lat, lng), the marks, in the
// screen rectangle (min, max).
void show_minimap_window(MinimapState& s, const Dataset* ds, std::string_view lat, std::string_view lng,
                         std::span<const MinimapMark> marks, ImVec2 screen_min, ImVec2 screen_max);

} // namespace vorn
