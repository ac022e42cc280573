// The ground painter: its two rasterisers (even-odd fill, thick lines), the
// placement of tile units, the palette's choices and the drawing order.
#include "core/geo/ground_paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/mvt_writer.h"

namespace vorn::geo {
namespace {

// Reads a pixel from rows stored top to bottom, four bytes each, and leaves alpha out. Nothing
// checks the range, so x and y must lie inside the image. The sizes are widened before multiplying
// to keep the product out of int.
Rgb at(const GroundImage& img, int x, int y) {
    const std::uint8_t* p = img.rgba.data() + (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

constexpr Rgb kRed{255, 0, 0};

// One tile at (0, 0) of a one-tile block of 256 pixels: 16 tile units a pixel.
std::vector<VectorTile> one_tile(const std::vector<test::TestLayer>& layers) {
    // Goes through the real encoder and decoder instead of building layers by hand. EXPECT is used
    // because ASSERT cannot return from a function with a result; a failed decode is reported and
    // yields a tile without layers.
    auto decoded = decode_vector_tile(test::write_test_tile(layers));
    EXPECT_TRUE(decoded.ok());
    return {VectorTile{0, 0, decoded.ok() ? std::move(*decoded) : std::vector<VectorLayer>{}}};
}

// Lets the tests give shapes in image pixels: px(40, 0) is tile unit 640, which comes back to
// pixel 40.
test::TestPoint px(int x, int y) { return {x * 16, y * 16}; }

TEST(GroundPaint, StartsWithTheBackground) {
    const GroundImage img = make_ground_image(768);
    ASSERT_EQ(img.rgba.size(), 768u * 768u * 4u);
    // The first and last pixels stand for the whole fill, and alpha must be 255 in both.
    for (std::size_t i : {std::size_t(0), img.rgba.size() - 4})
        EXPECT_EQ((std::vector<int>{img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]}),
                  (std::vector<int>{236, 233, 225, 255}));
}

TEST(GroundPaint, PlacementOfTileUnits) {
    const VectorTile tile{5, 7, {}};
    // In this placement the tile covers 2 cells of 256 px each way, and the image starts at cell
    // (9, 13). So x = (5 * 2 + 2048 / 4096 * 2 - 9) * 256 = 512 and y = (7 * 2 - 13) * 256 = 256.
    const TilePlacement place{9, 13, 1, 256};
    const std::vector<VecPoint> ring = {{2048, 0}};
    const auto out = tile_points_to_pixels(ring, tile, 4096, place);
    EXPECT_EQ(out[0].x, 512.f);
    EXPECT_EQ(out[0].y, 256.f);
    // Extents 0 and 1 both count as 1.
    const std::vector<VecPoint> half = {{0.5f, 0.25f}};
    for (std::uint32_t e : {0u, 1u}) {
        const auto p = tile_points_to_pixels(half, VectorTile{0, 0, {}}, e, TilePlacement{0, 0, 0, 256});
        EXPECT_EQ(p[0].x, 128.f);
        EXPECT_EQ(p[0].y, 64.f);
    }
}

TEST(Rasterize, HoleStaysUnpainted) {
    GroundImage img = make_ground_image(64);
    // Both rings run in the same direction, so a winding rule would fill the inner one. Under
    // even-odd, a scanline reaching (25, 25) has crossed the edges at x = 10 and x = 20, and two
    // crossings mean outside.
    rasterize_polygon_scanlines(img, {{{10, 10}, {50, 10}, {50, 50}, {10, 50}}, {{20, 20}, {30, 20}, {30, 30}, {20, 30}}},
                                kRed);
    EXPECT_EQ(at(img, 15, 15), kRed);
    EXPECT_EQ(at(img, 25, 25), kGroundBackground);
    EXPECT_EQ(at(img, 5, 5), kGroundBackground);
}

TEST(Rasterize, VertexOnAScanlineCountsOnce) {
    // The side vertices lie exactly on row 5's scanline (y = 5.5).
    GroundImage img = make_ground_image(32);
    // Each side vertex is shared by an upper and a lower edge. Counted for both, the crossings
    // would pair up as 0 with 0 and 20 with 20 and leave the row empty; counted once, they pair as
    // 0 with 20 and fill pixels 0 to 19.
    rasterize_polygon_scanlines(img, {{{0, 5.5f}, {10, 0.5f}, {20, 5.5f}, {10, 10.5f}}}, kRed);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(at(img, x, 5), kRed) << x;
    EXPECT_EQ(at(img, 20, 5), kGroundBackground);
}

// No colour is checked here. The calls must return, and the buffer must keep its size, for
// coordinates and widths that are huge, infinite, NaN or negative.
TEST(Rasterize, HostileCoordinatesAndWidths) {
    GroundImage img = make_ground_image(16);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    rasterize_polygon_scanlines(img, {{{-1e30f, -1e30f}, {1e30f, 0}, {0, 1e30f}}}, kRed);
    rasterize_polygon_scanlines(img, {{{nan, 1}, {inf, 2}, {-inf, nan}, {3, inf}}}, kRed);
    const std::vector<VecPoint> pts = {{0, 0}, {1e30f, 8}, {inf, inf}, {nan, 3}};
    for (double w : {double(inf), -double(inf), double(nan), 1e300, -5.0}) rasterize_thick_polyline(img, pts, kRed, w);
    EXPECT_EQ(img.rgba.size(), 16u * 16u * 4u);
}

TEST(GroundPaint, LandUseAndCoverClasses) {
    const auto square = std::vector<std::vector<test::TestPoint>>{{px(0, 0), px(40, 0), px(40, 40), px(0, 40)}};
    // Paints a 40 px square in the given layer and samples it at (20, 20), far enough inside that
    // an outline along the edge cannot reach the pixel. The layer matters as well as the class:
    // farmland has a colour in one and none in the other.
    auto paint = [&](const char* layer, const char* cls) {
        auto tiles = one_tile({{layer, std::nullopt, {test::polygon(square, cls)}}});
        return at(paint_vector_ground(tiles, {0, 0, 0, 256}, 1, 2.0), 20, 20);
    };
    EXPECT_EQ(paint("landuse", "farmland"), kGroundBackground);  // a land cover class only
    EXPECT_EQ(paint("landcover", "farmland"), (Rgb{206, 229, 192}));
    EXPECT_EQ(paint("landuse", "cemetery"), (Rgb{201, 219, 194}));
    EXPECT_EQ(paint("landcover", "unknown"), kGroundBackground);
    EXPECT_EQ(paint("water", ""), (Rgb{166, 199, 232}));  // no class needed
    EXPECT_EQ(paint("building", ""), (Rgb{214, 207, 196}));
}

TEST(GroundPaint, RoadWidths) {
    EXPECT_DOUBLE_EQ(ground_line_width_px(9, 2), 4.5);  // a motorway at 2 m/px
    for (const char* cls : {"motorway", "trunk_link", "primary", "secondary", "tertiary", "street", "service",
                            "track", "rail", "path"}) {
        const auto style = road_style(cls);
        ASSERT_TRUE(style) << cls;
        // At 20 m per pixel even a 9 m road would be 0.45 px wide, so these classes all end at the
        // minimum of 1.2 px and stay visible.
        EXPECT_DOUBLE_EQ(ground_line_width_px(style->width_m, 20), 1.2) << cls;
    }
    // 9 / 0.01 would be 900 px, so the width is capped at 48. A scale of 0 also ends at the cap,
    // while a NaN scale falls to the minimum.
    EXPECT_DOUBLE_EQ(ground_line_width_px(9, 0.01), 48);
    EXPECT_DOUBLE_EQ(ground_line_width_px(9, 0), 48);
    EXPECT_DOUBLE_EQ(ground_line_width_px(9, std::nan("")), 1.2);
    EXPECT_FALSE(road_style("ferry"));
}

constexpr Rgb kMotorwayFill{247, 192, 107}, kMotorwayCasing{201, 145, 68};

TEST(GroundPaint, MotorwayOverItsCasingWithRoundEnds) {
    auto tiles = one_tile({{"transportation", std::nullopt, {test::line({px(10, 50), px(100, 50)}, "motorway")}}});
    const GroundImage img = paint_vector_ground(tiles, {0, 0, 0, 256}, 1, 2.0);
    // 4.5 px of fill (rows 48 … 51) inside 6.9 px of casing (rows 47 … 52).
    EXPECT_EQ(at(img, 50, 46), kGroundBackground);
    EXPECT_EQ(at(img, 50, 47), kMotorwayCasing);
    // The fill reaches 2.25 px either side of y = 50, from 47.75 to 52.25. Pixel centres lie at
    // half values, so 48.5 to 51.5 are inside, while 47.5 and 52.5 show the casing.
    for (int y = 48; y <= 51; ++y) EXPECT_EQ(at(img, 50, y), kMotorwayFill) << y;
    EXPECT_EQ(at(img, 50, 52), kMotorwayCasing);
    EXPECT_EQ(at(img, 50, 53), kGroundBackground);
    // The octagon cap carries the fill past the end point.
    EXPECT_EQ(at(img, 101, 50), kMotorwayFill);
    EXPECT_EQ(at(img, 103, 50), kMotorwayCasing);
}

TEST(GroundPaint, CasingsLieUnderAllFills) {
    // A primary road crosses the motorway after it in the layer: its casing
    // must not cut the motorway's fill.
    auto tiles = one_tile({{"transportation",
                            std::nullopt,
                            {test::line({px(10, 50), px(100, 50)}, "motorway"),
                             test::line({px(50, 10), px(50, 100)}, "primary")}}});
    const GroundImage img = paint_vector_ground(tiles, {0, 0, 0, 256}, 1, 2.0);
    // Column 47 lies in the primary's casing, as the last check shows at row 30. On the motorway's
    // row the fill must still win, which requires drawing all casings before the first fill.
    EXPECT_EQ(at(img, 47, 50), kMotorwayFill);
    EXPECT_EQ(at(img, 50, 50), (Rgb{252, 227, 168}));
    EXPECT_EQ(at(img, 47, 30), (Rgb{194, 172, 116}));  // the primary's own casing away from the crossing
}

TEST(GroundPaint, ThinWaterwayHasNoJoins) {
    auto tiles = one_tile({{"waterway", std::nullopt, {test::line({px(10, 50), px(100, 50)})}}});
    // The line covers 0.6 px either side of y = 50, so row 50 is painted and row 48 is not. It
    // stops at x = 100, short of the centre of pixel 100, which would be covered if the end had a
    // cap.
    const GroundImage img = paint_vector_ground(tiles, {0, 0, 0, 256}, 1, 20.0);  // 1.2 px
    EXPECT_EQ(at(img, 50, 50), (Rgb{166, 199, 232}));
    EXPECT_EQ(at(img, 100, 50), kGroundBackground);  // an octagon would reach here
    EXPECT_EQ(at(img, 50, 48), kGroundBackground);
}

TEST(GroundPaint, BuildingOutline) {
    auto tiles =
        one_tile({{"building", std::nullopt, {test::polygon({{px(10, 10), px(40, 10), px(40, 40), px(10, 40)}})}}});
    // Row 10 lies inside the polygon, so it would show the fill if the outline were not drawn
    // after it. The outline runs from 9.4 to 10.6, which leaves row 8 untouched.
    const GroundImage img = paint_vector_ground(tiles, {0, 0, 0, 256}, 1, 50.0);
    EXPECT_EQ(at(img, 25, 25), (Rgb{214, 207, 196}));
    EXPECT_EQ(at(img, 25, 10), (Rgb{187, 178, 164}));  // 0.6 px either side of the edge
    EXPECT_EQ(at(img, 25, 8), kGroundBackground);
}

} // namespace
} // namespace vorn::geo
