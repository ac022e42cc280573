#pragma once
// The ground picture the 3D view lays under the car, painted from decoded
// vector tiles: land cover and use, water, waterways, roads over their
// casings, buildings with outlines. Two small rasterisers of our own, an
// even-odd scanline filler and a thick-line drawer on top of it; nothing is
// anti-aliased and only R, G and B are written.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/geo/mvt.h"

namespace vorn::geo {

using Rgb = std::array<std::uint8_t, 3>;

struct GroundImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows from the top
};

inline constexpr Rgb kGroundBackground{236, 233, 225};

// A square picture of `side` pixels filled with the background, alpha 255.
GroundImage make_ground_image(int side);

// Where tile units land in the picture: the block's first raster tile
// (x0, y0), the shift between raster and vector zoom, the raster tile size.
struct TilePlacement {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    int shift = 0;
    int tile_px = 256;
};

std::vector<VecPoint> tile_points_to_pixels(std::span<const VecPoint> ring, const VectorTile& tile,
                                            std::uint32_t extent, const TilePlacement& at);
std::vector<std::vector<VecPoint>> vectile_convert_items(const VectorFeature& feature, const VectorTile& tile,
                                                         std::uint32_t extent, const TilePlacement& at);

// Fills the area the rings enclose under the even-odd rule.
void rasterize_polygon_scanlines(GroundImage& img, const std::vector<std::vector<VecPoint>>& rings, Rgb colour);
// A line string `width` pixels wide; octagon joins and caps above 2.5 pixels.
void rasterize_thick_polyline(GroundImage& img, std::span<const VecPoint> points, Rgb colour, double width);

using ClassColour = std::function<std::optional<Rgb>(const std::string&)>;
std::optional<Rgb> landcover_colour(const std::string& cls);
std::optional<Rgb> landuse_colour(const std::string& cls);

// Fills every polygon feature of the layers named `layer` whose class has a colour.
void paint_area_layer(const std::vector<VectorTile>& tiles, const TilePlacement& at, GroundImage& img,
                      const std::string& layer, const ClassColour& colour);

struct RoadStyle {
    double width_m = 0;
    Rgb fill{};
    std::optional<Rgb> casing;
};
std::optional<RoadStyle> road_style(const std::string& cls);

// Road and waterway widths in pixels: metres over the scale, clamped to
// 1.2 … 48 (a scale that is zero or not a number gives the clamp's ends).
double ground_line_width_px(double metres, double m_per_px);

// The whole picture of a k × k block of raster tiles of `at.tile_px` pixels,
// at `m_per_px` metres per pixel.
GroundImage paint_vector_ground(const std::vector<VectorTile>& tiles, const TilePlacement& at, int k,
                                double m_per_px);

} // namespace vorn::geo
