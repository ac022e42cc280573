#pragma once
// One tab's GPS map: which channels make the track, the track itself (rebuilt
// on a channel change only), the view, the tile layers, what the application
// hands in each frame (gate, splits, cars, lap paths, corner marks) and the
// two-click placement of a gate or a split line that it hands back.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/corners.h"
#include "core/dataset.h"
#include "core/docs/layout_doc.h"
#include "core/geo/map_track.h"
#include "framework/tile_map.h"
#include "map/map_overlay.h"

namespace vorn::map {

using Gate = std::pair<LatLng, LatLng>;

// A gate or split line the map does not take: its two clicks closer than
// 2 m (a double click), or a point outside the track's box enlarged by 1 km.
enum class LineRefusal : std::uint8_t { TooShort, FarFromTrack };
std::optional<LineRefusal> line_refusal(const LatLng& a, const LatLng& b, const MapTrack& track);

// A one-shot window placement, in screen points.
struct MapPlacement {
    enum class Mode : std::uint8_t { None, Position, PositionAndSize };
    Mode mode = Mode::None;
    ImVec2 pos{0, 0};
    ImVec2 size{0, 0};
};

struct MapState {
    // Handed in by the application every frame.
    std::optional<Gate> gate;
    std::vector<Seg> splits;
    std::optional<std::pair<double, double>> time_window; // the linked plots' X range
    std::vector<MapCar> cars;
    std::vector<CornerMark> corner_marks;
    std::string corner_cache;
    std::vector<LapPath> lap_paths;
    std::string lap_paths_key;

    // Two-click placements; a completed one waits in new_gate / new_split.
    std::optional<LatLng> gate_first;
    std::optional<Gate> new_gate;
    std::optional<LatLng> split_first;
    std::optional<Gate> new_split;
    bool placing_gate = false;
    bool placing_split = false;
    // Why the last line clicked was not taken; said until the next click.
    std::optional<LineRefusal> refused_line;

    std::unique_ptr<ui::TileLayer> plan_layer; // created on first use, kept
    std::unique_ptr<ui::TileLayer> aerial_layer;
    std::string tile_base; // empty: the build's tile host

    std::string lat;
    std::string lng;
    MapTrack track;
    std::vector<geo::MercatorPoint> track_world; // the track's points projected, rebuilt with it
    std::optional<std::string> slip;
    std::optional<std::string> color;
    ui::MapViewState memory;
    std::uint64_t instance = 0;
    LngLat centre{0, 0};
    double slip_sign = 1.0;
    double color_lo = 0, color_hi = 1;
    double color_data_lo = 0, color_data_hi = 1;
    CornerConfig corner_cfg;
    std::optional<Rect4> window_rect;  // x, y, width, height as fractions of the central area
    std::optional<Rect4> restore_rect; // from a layout, made a placement by the application
    MapPlacement placement;
    bool open = true;
    bool gps_auto = true;
    bool fitted = false;
    bool maximize_request = false;
    bool follow_car = false;
    bool car = true;
    bool color_auto = true;
    bool corners = false;
    MapBackground background = MapBackground::Plan;

    // What the track was built from, to rebuild it when the tab shows another recording.
    std::string built_source;
    std::size_t built_samples = 0;
    std::size_t built_channels = 0;

    // The map of `ds` on the named channels; the slip channel is "fus_slip"
    // (sign −1) or else "fused_beta" (+1) when the recording has one.
    static MapState make(const Dataset& ds, std::uint64_t instance, std::string lat, std::string lng);
    // On the recording's preferred GPS pair.
    static MapState make_auto(const Dataset& ds, std::uint64_t instance);

    // Re-extracts the track with lat, lng and color; the colour range follows
    // the data when color_auto is on; the view refits.
    void rebuild_track(const Dataset& ds);
    // While gps_auto: follows the recording's first GPS pair.
    void sync_gps_channels(const Dataset& ds);
    // Rebuilds the track when `ds` is not the recording it was built from.
    void refresh(const Dataset& ds);
    // The whole map area in the available region: header, hints, tiles and
    // overlay, the car at `cursor`, the placement clicks.
    void map_ui(const Dataset& ds, double cursor);
    // The floating window over `area` (min, max); its outer rectangle when shown.
    std::optional<std::pair<ImVec2, ImVec2>> show_window(const Dataset& ds, ImVec2 area_min, ImVec2 area_max,
                                                         double cursor);
    // A click on the map while a placement is active; the gate takes it first.
    void take_click(LatLng point);
    // Escape: both placements stop waiting and drop their first point.
    void cancel_placements();
};

// The track sample nearest to `cursor` (ties take the earlier); none on an empty track.
std::optional<std::size_t> nearest_track_index(std::span<const double> times, double cursor);
// The car at the cursor as the map draws it: its heading from the points
// three samples either side (none when they coincide), turned by slip × sign
// (a missing or non-finite slip counts as 0). None at a NaN cursor.
std::optional<CarAt> car_at_cursor(const MapTrack& track, double cursor, bool heading, double slip_deg);

// Centre and zoom that show the whole track in an area of width × height
// pixels; nothing while the area is 1 px or less or the track is empty.
std::optional<geo::MapView> fit_view(const MapTrack& track, double width, double height);

// Track indices [first, end) inside a time window; none when the window covers
// the whole track within 0.5 % or holds fewer than 2 points.
std::optional<std::pair<std::size_t, std::size_t>> visible_track_range(std::span<const double> times,
                                                                     std::pair<double, double> window);

// The settings menu's report of what needs the track rebuilt.
struct MapSettingsChanges {
    bool positions_changed = false;
    bool picked_by_hand = false;
    bool color_changed = false;
};
// Applies one frame's changes: a hand pick stops the automatic choice; new
// positions rebuild and refit; a new colour rebuilds without moving the view.
void apply_settings_changes(MapState& m, const Dataset& ds, const MapSettingsChanges& c);

// The header row above the map: close, maximise, Auto-zoom, Centrage,
// Virages, the background and settings menus, then the title.
void map_header_ui(MapState& m, const Dataset& ds);
void map_background_menu_ui(MapBackground& background);
void map_settings_menu_ui(MapState& m, const Dataset& ds, MapSettingsChanges& changes);

// The tile layer of the current background, created on first use; null for Aucun.
ui::TileLayer* background_layer(MapState& m);

} // namespace vorn::map

namespace vorn::map {

// The map a layout's tab describes, on `rec`, numbered `instance`: absent
// channel names take the automatic pair (and keep following it); the car and
// slip settings come only with a stored slip sign; the colour channel only
// when the recording has it.
MapState map_from_config(const TabConfig& saved, const Dataset& rec, std::uint64_t instance);
// The tab's map keys from the map (name and windows untouched).
void map_to_config(const MapState& m, TabConfig& out);

} // namespace vorn::map
