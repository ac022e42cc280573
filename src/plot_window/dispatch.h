#pragma once
// The body of a plot window: the view of its kind, drawn inside a zone that
// accepts a channel dragged from the channel panel; and the floating window
// that holds that body when windows float instead of being tiled.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>

#include "plot_window/plot_window.h"

namespace vorn {

// Drag-and-drop payload of a channel: one std::uint64_t, its index in the
// displayed recording.
inline constexpr const char* kChannelPayload = "VORN_CHANNEL";

// Draws the window's view in the current ImGui region and takes a channel
// dropped on it (drop_channel rules).
void plot_window_ui(PlotWindow& w, const Dataset& displayed, double& cursor_time, std::span<const Selection> selections);

// The view of the window's kind, without the drop zone. Kinds without a view
// yet show a short note.
void plot_view_dispatch(PlotWindow& w, const Dataset& displayed, double& cursor_time,
                        std::span<const Selection> selections);

// Header row of a floating plot window: title, maximise, close (and Auto-zoom
// for X/Y). Writes open, maximize_requested and reset_view.
void plot_window_header_row(PlotWindow& w);

struct FloatingResult {
    ImVec2 min, max;  // the window's outer rectangle
    bool dragging;    // being moved by the user this frame
};
// Nothing when `w.open` is false; otherwise shows the window as a floating
// window over the central area [area_min, area_max].
std::optional<FloatingResult> show_floating_plot_window(PlotWindow& w, const Dataset& displayed, double& cursor_time,
                                                        std::span<const Selection> selections, ImVec2 area_min,
                                                        ImVec2 area_max);

} // namespace vorn
