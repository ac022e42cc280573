#pragma once
// The floating arrangement of the central area: plot windows as free windows
// whose geometry is kept as fractions of the area, so they follow the main
// window when it is resized and a saved layout replays on another screen.
// Also the "Mosaïque" / "Tile windows" grid, maximising, and the magnetic
// edges that make a dragged or resized window stick to its neighbours.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// A screen rectangle in points.
struct ScreenRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// Space a window's frame takes around its content, per side.
struct FrameMargins {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

// Where a window goes at its next showing. Without `content` the window keeps
// its size and only moves.
struct WindowPlacement {
    float x = 0.0f, y = 0.0f;                        // outer top-left
    std::optional<std::pair<float, float>> content;  // content width, height
    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr float kAreaTolerance = 0.5f;
inline constexpr float kSnapDistance = 10.0f;
inline constexpr float kOuterMinW = 60.0f, kOuterMinH = 40.0f;
inline constexpr float kContentMinW = 60.0f, kContentMinH = 30.0f;
// Frames over which the mosaic is laid out again, so windows that only learn
// their size at their first showing end up in their cell as well.
inline constexpr std::uint8_t kMosaicFrames = 3;

// x, y, w, h of `r` as fractions of `area` (its sides taken as at least 1).
Rect4 to_fractions(const ScreenRect& r, const ScreenRect& area);
// Outer position and content size of a window covering fractions `f` of `area`.
WindowPlacement placement_from_fractions(const Rect4& f, const ScreenRect& area, const FrameMargins& m);
// True when `area` moved or changed size by more than the tolerance since `last`.
bool area_changed(const std::optional<ScreenRect>& last, const ScreenRect& area);
// Grid of ⌈√n⌉ columns for `n` windows, cells in row order.
std::vector<WindowPlacement> mosaic_layout(std::size_t n, const ScreenRect& area, const FrameMargins& m);
// The whole area, frame included.
WindowPlacement maximized_placement(const ScreenRect& area, const FrameMargins& m);

// One window as shown this frame, for snapping.
struct ShownWindow {
    ScreenRect rect;
    bool dragging = false;
    std::optional<Rect4> relative;  // its fractions from the previous frame
};
// Where window `index` of `shown` must go to stick to the area's edges or to
// another window's: a dragged window moves onto an edge within reach; a
// window resized by its right or bottom border grows or shrinks onto one.
// Nothing when no edge is in reach.
std::optional<WindowPlacement> snap_window(std::span<const ShownWindow> shown, std::size_t index,
                                           const ScreenRect& area, const FrameMargins& m);

// What the floating arrangement keeps from frame to frame.
struct FloatingState {
    std::optional<ScreenRect> last_central_rect;  // the area at the previous floating frame
    std::uint8_t mosaic_frames = 0;               // the Display menu's command sets kMosaicFrames
    // Fractions asked for by the code that creates or restores a window,
    // by window id; taken at the next floating frame.
    std::vector<std::pair<std::uint64_t, Rect4>> pending_relative_rects;
};

// Asks that window `id` be placed at fractions `f` of the area at the next
// floating frame (a restored layout, a new window).
void request_relative_rect(FloatingState& st, std::uint64_t id, const Rect4& f);

// The frame margins of the current ImGui style.
FrameMargins frame_margins();

// The floating central area [area_min, area_max] for one frame: follows a
// resize, lays out the mosaic, shows every open window over the area, snaps
// edges and refreshes each shown window's fractions (`PlotWindow::rect`).
// Closed windows are skipped and left in `windows`. Without a recording it
// shows the empty-workspace note in the current window instead of the windows.
// With `extra_cell`, a mosaic keeps one more cell, the last, for a window
// shown by the caller (the map) and hands it out there.
void draw_central_floating(FloatingState& st, std::vector<PlotWindow>& windows, const Dataset* shown,
                           double& cursor_time, std::span<const Selection> selections, ImVec2 area_min,
                           ImVec2 area_max, std::optional<WindowPlacement>* extra_cell = nullptr);

} // namespace vorn
