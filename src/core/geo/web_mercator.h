#pragma once
// Web-Mercator as the map tiles use it: the world is a unit square, x east
// from longitude -180, y south from the top edge at latitude +85.0511; zoom z
// cuts it into 2^z × 2^z tiles of 256 pixels.
#include <cstdint>
#include <vector>

namespace vorn::geo {

// Beyond this latitude Mercator's y runs to infinity; every latitude is
// clamped to it, so the poles land on the top and bottom edges.
constexpr double kMercatorMaxLat = 85.05112877980659;
constexpr int kTilePixels = 256;

struct MercatorPoint {
    double x = 0;  // 0 … 1
    double y = 0;  // 0 … 1
};

struct LatLon {
    double lat = 0;
    double lon = 0;
};

struct TileId {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileId&) const = default;
};

// One integer per tile, for hash maps and sets (z < 32, x and y < 2^29).
constexpr std::uint64_t tile_key(TileId t) {
    return (std::uint64_t(std::uint32_t(t.z)) << 58) | (std::uint64_t(std::uint32_t(t.x) & 0x1fffffff) << 29) |
           std::uint64_t(std::uint32_t(t.y) & 0x1fffffff);
}
constexpr TileId tile_from_key(std::uint64_t k) {
    return {int(k >> 58), int((k >> 29) & 0x1fffffff), int(k & 0x1fffffff)};
}

MercatorPoint mercator_from_latlon(LatLon p);
LatLon latlon_from_mercator(MercatorPoint m);

// A view of the map: its centre, a zoom that may be fractional (a fit gives
// one) and its size in pixels.
struct MapView {
    MercatorPoint center{0.5, 0.5};
    double zoom = 2;
    double width = 0;
    double height = 0;

    // Pixels per unit of the world square.
    double scale() const;
    // Screen pixel (from the view's top-left corner) of a world point, and back.
    MercatorPoint to_screen(MercatorPoint m) const;
    MercatorPoint from_screen(MercatorPoint s) const;
};

// The tile level drawn for a view: the whole level at or below its zoom
// (scaled up when the zoom is fractional), within 0 … max_zoom.
int tile_level(double zoom, int max_zoom);

// The tiles of that level that touch the view, nearest the centre first.
std::vector<TileId> visible_tiles(const MapView& view, int max_zoom);

// Zooms by `delta` levels keeping the world point under screen pixel `anchor` in place.
void zoom_about(MapView& view, double delta, MercatorPoint anchor, double min_zoom, double max_zoom);

} // namespace vorn::geo
