#pragma once
// One tab's GPS map: which channels make the track, the track itself (rebuilt
// on a channel change only), the view and the tile layer.
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <string>

#include "core/dataset.h"
#include "core/geo/map_track.h"
#include "framework/tile_map.h"

namespace vorn::map {

struct MapState {
    std::string lat_channel;
    std::string lng_channel;
    std::optional<std::string> color_channel;
    std::string slip_channel = "fus_slip";
    double slip_sign = -1.0;
    MapTrack track;
    double color_lo = 0;
    double color_hi = 1;
    ui::MapViewState view;
    bool fitted = false;
    std::unique_ptr<ui::TileLayer> layer; // created on first draw
    std::string tile_base;                 // empty: the build's tile host
    std::optional<std::pair<double, double>> time_window; // the linked plots' X range
    // What the track was built from, to rebuild it when the tab shows another recording.
    std::string built_source;
    std::size_t built_samples = 0;
    std::size_t built_channels = 0;

    // Defaults for a recording: its first GPS pair, the slip channel it has.
    static MapState make(const Dataset& ds);
    void rebuild_track(const Dataset& ds);
    // Rebuilds the track when `ds` is not the recording it was built from.
    void refresh(const Dataset& ds);
    // Draws the map filling the available region, the car at `cursor`.
    void map_ui(const Dataset& ds, double cursor);
};

// Centre and zoom that show the whole track in an area of width × height
// pixels; nothing while the area is 1 px or less or the track is empty.
std::optional<geo::MapView> fit_view(const MapTrack& track, double width, double height);

// Track indices [first, end) inside a time window; none when the window covers
// the whole track within 0.5 % or holds fewer than 2 points.
std::optional<std::pair<std::size_t, std::size_t>> visible_track_range(std::span<const double> times,
                                                                     std::pair<double, double> window);

} // namespace vorn::map
