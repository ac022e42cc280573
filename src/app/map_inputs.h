#pragma once
// What the application hands the tab's GPS map each frame and takes back from
// it: the lap gate and split lines in, the compared cars, lap paths and corner
// marks (rebuilt only when their key changes), and the gate or split line
// placed by two clicks out. Free functions, so tests need no window.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/floating.h"
#include "core/geo/map_track.h"
#include "core/lap_config.h"
#include "map/map_state.h"
#include "plot_window/plot_window.h"

namespace vorn {

// One compared car on the map at the shared cursor.
struct CompareMarker {
    double lat = 0;
    double lng = 0;
    std::optional<double> heading; // radians, clockwise from north
    bool heading_shown = false;    // the heading flag was set and a heading exists
    Rgba colour;
};

// One marker per selection that has a position at its time for the shared
// cursor (through `distance_cursor` when given); empty unless a recording is
// open and compare mode is on.
std::vector<CompareMarker> compare_markers(bool compare_mode, bool recording_open,
                                           std::span<const Selection> selections,
                                           std::optional<double> distance_cursor, double cursor_time,
                                           std::string_view lat, std::string_view lng,
                                           const std::optional<SlipSource>& heading_source, bool heading_flag);

// The map's inputs of one frame.
struct MapFeed {
    const std::optional<GateConfig>& gate;
    const std::vector<GateConfig>& split_lines;
    std::optional<std::pair<double, double>> time_window;
    std::span<const CompareMarker> markers;
    std::span<const Selection> selections; // compare mode: one path each
    // Outside compare mode the corners are found on this span of the shown
    // recording (a lap, or the whole recording).
    const Dataset* shown = nullptr;
    std::pair<double, double> corner_span{0, 0};
};
void feed_map(map::MapState& m, const MapFeed& feed);

// What the map handed back this frame; taken out of it.
struct MapHandback {
    std::optional<GateConfig> gate;
    std::optional<GateConfig> split;
};
MapHandback take_map_handback(map::MapState& m);

// The floating map's one-shot placement for this frame: a layout's rectangle
// first, else its fractions of the area again when the area changed.
void place_floating_map(map::MapState& m, const ScreenRect& area, bool area_changed, const FrameMargins& margins);

} // namespace vorn
