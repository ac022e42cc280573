#pragma once
// The ground of the 3D scene: one 768 × 768 picture made of 3 × 3 web-map
// tiles around the car (aerial imagery, the street map, or MapTiler's vector
// tiles painted), and a grid of terrain heights (MapTiler terrain-RGB tiles
// with the user's key, else Open-Meteo's elevation lookups). Both are made
// by blocking calls meant for a job's own thread; the two height queries are
// cheap and run on the UI thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/net/maptiler.h"
#include "core/view3d/scene3d_services.h"

namespace vorn {

enum class GroundImagery : std::uint8_t { Satellite = 0, Plan = 1, Vecteur = 2 };

inline constexpr int kGroundPictureSide = 768;  // 3 tiles of 256 pixels
inline constexpr double kSceneEarthRadius = 6378137.0;

struct GroundTexture {
    std::vector<std::uint8_t> image;  // RGBA8, 768², row 0 at the north edge; missing tiles transparent black
    double lat = 0, lon = 0;          // the point asked about (the texture's reference point)
    double px_x = 0, px_y = 0;        // that point in the picture, pixels
    double metres_per_pixel = 1;
    std::uint32_t zoom = 18;
    GroundImagery imagery = GroundImagery::Satellite;
};

// Where a point falls in the block of 256-pixel tiles at `zoom`: the block's
// first tile (the point lies in the middle one), the point inside the
// block's picture and the ground size of a pixel there.
struct GroundTileBlock {
    std::int64_t x0 = 0, y0 = 0;
    double px_x = 0, px_y = 0;
    double metres_per_pixel = 1;
};
GroundTileBlock ground_tile_block(double lat, double lon, std::uint32_t zoom);

// Heights from Open-Meteo: n × n values, row-major, row 0 at the south edge
// and column 0 at the west edge, spanning ±half_size metres around the centre.
struct ElevationGrid {
    std::vector<double> heights;
    double centre_lat = 0, centre_lon = 0;
    double half_size = 220;
    std::size_t n = 17;
};

// Heights from MapTiler's terrain-RGB tiles (2 × 2 tiles of 512 pixels).
using TerrainTiles = net::TerrainGrid;

// The terrain the scene holds, from either source.
using SceneTerrain = std::variant<ElevationGrid, TerrainTiles>;

inline constexpr int kSceneElevationCount = 17;
inline constexpr double kSceneElevationHalfSize = 220.0;

// The ground picture around (lat, lon): tiles fetched one after the other,
// or MapTiler's vector tiles painted for Vecteur. An empty key with Vecteur
// is MapTiler's "clé MapTiler requise" message.
Result<GroundTexture> fetch_ground_tiles(const std::string& key, double lat, double lon, std::uint32_t zoom,
                                         GroundImagery imagery, const Scene3dServices& services,
                                         const std::atomic<bool>* cancel = nullptr);

// Terrain-RGB tiles with a key, else a 17 × 17 elevation grid of ±220 m.
Result<SceneTerrain> fetch_terrain(const std::string& key, double lat, double lon, bool key_present,
                                   const Scene3dServices& services, const std::atomic<bool>* cancel = nullptr);

// The terrain height at a point, bilinear between the four samples around
// it; none outside the grid or next to a missing sample.
std::optional<double> terrain_height_at(const SceneTerrain& terrain, double lat, double lon);
std::optional<double> terrain_height_at(const TerrainTiles& tiles, double lat, double lon);
std::optional<double> terrain_height_at(const ElevationGrid& grid, double lat, double lon);

// True once the point has left the block's centre tile.
bool terrain_tile_changed(const TerrainTiles& tiles, double lat, double lon);

// The flat rule of the whole scene: (east, north) metres of (lat, lon) from
// (lat0, lon0), east scaled by the cosine of lat0; and back.
std::array<double, 2> scene_local_metres(double lat0, double lon0, double lat, double lon);
std::array<double, 2> scene_local_inverse(double lat0, double lon0, double east, double north);

} // namespace vorn
