#pragma once
// Which panes the central area shows this frame, and the keyboard moves
// between them. Pure functions over plain lists, so they test without a window.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "app/workspace.h"

namespace vorn {

// Plot windows in list order, then the map, then the video views.
std::vector<Pane> list_panes(std::span<const PlotWindow> windows, bool has_map, std::span<const std::uint64_t> views);

// The filter, falling back to every pane when it keeps none; then the
// maximised pane alone (forgotten when it is not in the list).
std::vector<Pane> shown_panes(std::vector<Pane> panes, PaneFilter filter, std::optional<Pane>& maximized);

struct PaneRect {
    Pane pane;
    ImVec2 min, max;
};

// Alt+arrow: the nearest pane ahead in (dx, dy), y downwards. Panes whose
// centre is not more than 1 px ahead are never chosen; ties keep the earlier.
std::optional<Pane> neighbour_pane(std::span<const PaneRect> visible, const Pane& focused, int dx, int dy);

// F4…F12 presets: the filter and the maximised pane they set.
struct LayoutPreset {
    PaneFilter filter;
    std::optional<Pane> maximized;
};
std::optional<LayoutPreset> layout_preset_for_key(int glfw_key, std::span<const Pane> all_panes);

// "Aucune donnée.  « Ouvrir fichier… » en haut à gauche.", centred in what
// is left of the current window: the central area without a recording.
void empty_workspace_note();

// The focused pane's frame, [min, max) inset by 1 px, drawn over the panes
// already drawn in the current window and under every window above it (the
// about box, the command palette, tool windows): a child window without
// inputs, begun after the panes, renders after them and with them.
void draw_focus_frame(ImVec2 min, ImVec2 max);

} // namespace vorn
