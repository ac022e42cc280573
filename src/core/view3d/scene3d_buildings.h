#pragma once
// OpenStreetMap buildings around the car: one Overpass query for every
// building outline within 400 m of a point, read into footprints in local
// metres with a height each, and extruded into flat-shaded walls and roofs.
// The fetch blocks (a job's own thread); the extrusion runs every frame.
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/buffered_value.h"
#include "core/view3d/scene3d_services.h"
#include "core/view3d/solids.h"

namespace vorn {

struct Building {
    std::vector<std::array<double, 2>> points;  // (east, north) m from the answer's origin; no closing repeat; > 2
    double height = 5.0;                        // m
};

struct OsmBuildings {
    std::vector<Building> buildings;  // in the answer's order
    double origin_lat = 0, origin_lon = 0;
};

inline constexpr double kBuildingQueryRadius = 400.0;  // m
inline constexpr double kBuildingDrawRadius = 119.0;   // m from the car to a building's centre

// The Overpass QL text: six decimals with a point whatever the language.
std::string overpass_query(double lat, double lon);

// Every byte but A–Z a–z 0–9 - . _ ~ as "%XX" (upper-case hexadecimal).
std::string percent_encode(std::string_view text);

// A tag's number: trimmed, "," read as ".", the longest prefix of digits,
// "-" and "." parsed whole ("12 m" → 12, "7,5" → 7.5, a word → none).
std::optional<double> parse_building_height(std::string_view text);

// "height" held to [2, 400] m, else 3 m a level of "building:levels" held to
// [2.5, 400] m, else 5 m; `tags` is the element's "tags" (null: none).
double building_height_from_tags(const json::BufferedValue* tags);

// The answer's ways with more than two points after the closing repeat.
Result<OsmBuildings> parse_overpass_answer(std::string_view body, double lat0, double lon0);

// The query sent and its answer read. Errors: the transport's
// ("réseau : …"), "Overpass : HTTP <n>", "réponse illisible : …" and
// "réponse sans « elements »".
Result<OsmBuildings> fetch_osm_buildings(double lat, double lon, const Scene3dServices& services,
                                         const std::atomic<bool>* cancel = nullptr);

// Walls and roofs of the buildings whose centre lies within 119 m of the car,
// relative to the car, appended to `out`. `base_height(lat, lon)` is the
// ground under a building relative to the ground under the car. With a
// camera, faces it would drop anyway (a corner at or before its near limit)
// are not made at all: about half the buildings lie behind a chase camera.
void append_building_faces(const OsmBuildings& answer, double car_lat, double car_lon,
                           const std::function<double(double lat, double lon)>& base_height,
                           std::vector<ShadedFace>& out, const SceneCamera* camera = nullptr);

} // namespace vorn
