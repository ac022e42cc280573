#pragma once
// What the GPS map draws over its tiles each frame: lap paths, the track
// (plain or coloured by a channel, the linked time window highlighted), split
// lines, the lap gate, the placement in progress, the car or the compared
// cars and the colour legend. Built anew every frame; it only borrows lists.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/geo/web_mercator.h"
#include "core/lap_config.h"
#include "framework/tile_map.h"

namespace vorn::map {

using LatLng = std::pair<double, double>; // (latitude, longitude), degrees
using LngLat = std::pair<double, double>; // (longitude, latitude), degrees

struct LapPath {
    std::vector<LngLat> points;
    ImU32 colour = 0;
};

struct MapCar {
    std::optional<double> heading; // radians, clockwise from north
    LatLng position;
    ImU32 colour = 0;
};

// A circuit split line, (latitude, longitude) ends: the lap settings' own type.
using Seg = GateConfig;

// One corner over the track: its path, and a label naming it with the
// minimum speed of each compared selection in that selection's colour.
struct CornerMark {
    std::string name;
    std::vector<LatLng> path;
    std::vector<std::pair<double, ImU32>> speeds; // km/h, colour
    LatLng anchor;
    ImU32 colour = 0;
};

struct CarAt {
    LngLat position;
    std::optional<double> heading;
};

struct MapOverlay {
    std::optional<std::pair<std::size_t, std::size_t>> visible_range; // (first, end) track indices
    std::optional<CarAt> car;
    std::optional<std::pair<LatLng, LatLng>> gate;
    std::optional<LatLng> pending_point;
    std::optional<std::pair<std::string, std::string>> legend; // (channel name, unit)
    std::span<const LngLat> track_points;
    std::span<const geo::MercatorPoint> track_world; // the same points projected once, or empty
    std::span<const LapPath> lap_paths;
    std::span<const double> color_values; // one per track point, or empty
    std::span<const MapCar> cars;
    std::span<const Seg> splits;
    std::span<const CornerMark> corner_marks;
    std::optional<LatLng>* click = nullptr;
    double color_lo = 0;
    double color_hi = 1;
    bool placing = false;

    void run(ImDrawList* painter, const ui::MapArea& area, const geo::MapView& view);
};

// Gradient of the colour scale at t in [0, 1].
ImU32 gradient_color(double t);
// 0 … 31.
int color_level(double v, double lo, double hi);

// A run of track points [first, end) drawn in one colour level.
struct ColorRun {
    std::size_t first = 0;
    std::size_t end = 0;
    int level = 0;
};
std::vector<ColorRun> color_runs(std::span<const double> values, double lo, double hi);

// Dashes of the gate line between two screen points, 8 points each, the first white.
struct Dash {
    ImVec2 a, b;
    bool white = true;
};
std::vector<Dash> gate_dashes(ImVec2 a, ImVec2 b);

// The car body's corners on screen, heading clockwise from north.
std::array<ImVec2, 6> car_polygon(ImVec2 position, double heading);
void paint_car_silhouette(ImVec2 position, double heading, ImU32 colour, ImDrawList* painter);

std::vector<ImVec2> project_track_to_map(std::span<const LngLat> points, const ui::MapArea& area,
                                         const geo::MapView& view);
// The same from world points already projected: one multiply-add per point.
std::vector<ImVec2> place_world_points(std::span<const geo::MercatorPoint> world, const ui::MapArea& area,
                                       const geo::MapView& view);

// A corner label's pill: the runs' widths at font size 11 plus 10, 16 high,
// centred on `centre`.
struct TextRun {
    std::string text;
    ImU32 colour = 0;
};
struct PillRect {
    ImVec2 min, max;
};
PillRect label_pill_rect(ImVec2 centre, std::span<const TextRun> runs);
// The label runs of a corner mark: its name, then each finite speed.
std::vector<TextRun> corner_label_runs(const CornerMark& mark);
// Where a corner's label goes: 26 points out from the path's mean through
// the anchor, or straight up when they coincide.
ImVec2 corner_label_centre(ImVec2 anchor, std::span<const ImVec2> path);
// Which pills are drawn: each one that neither overlaps nor touches a pill
// drawn before it.
std::vector<bool> kept_label_pills(std::span<const PillRect> pills);

// Legend bound: no decimals from |v| ≥ 100, else two; localised.
std::string legend_number(double v);

} // namespace vorn::map
