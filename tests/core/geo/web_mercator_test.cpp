/*
 * Checks the projection between latitude/longitude and a unit square whose y runs from 0 in the
 * north to 1 in the south, then the map view built on it. Points go out and back through each pair
 * of conversions and must return within a small tolerance. The view tests cover pixel mapping, the
 * choice and order of tiles, and zooming about a pixel. Each test builds its own view, so they
 * share no state.
 */
#include "core/geo/web_mercator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::geo {
namespace {

TEST(WebMercator, LatLonRoundTripsAndPolesClamp) {
    for (LatLon p : {LatLon{0, 0}, LatLon{48.8584, 2.2945}, LatLon{-33.8568, 151.2153}, LatLon{47.2186, -1.5536},
                     LatLon{85.0, -179.9}, LatLon{-85.0, 179.9}}) {
        LatLon back = latlon_from_mercator(mercator_from_latlon(p));
        EXPECT_NEAR(back.lat, p.lat, 1e-9);
        EXPECT_NEAR(back.lon, p.lon, 1e-9);
    }
    // The Mercator formula runs to infinity at the poles, so 90 and -90 must be clamped first. The
    // way back then gives the limit latitude, not 90.
    MercatorPoint north = mercator_from_latlon({90, 0});
    MercatorPoint south = mercator_from_latlon({-90, 0});
    ASSERT_TRUE(std::isfinite(north.y) && std::isfinite(south.y));
    EXPECT_NEAR(north.y, 0, 1e-9);
    EXPECT_NEAR(south.y, 1, 1e-9);
    EXPECT_NEAR(latlon_from_mercator(north).lat, kMercatorMaxLat, 1e-9);
}

TEST(WebMercator, ScreenRoundTripAtAFractionalZoom) {
    MapView v{mercator_from_latlon({47.95, 0.21}), 15.37, 1400, 900};
    for (MercatorPoint s : {MercatorPoint{0, 0}, MercatorPoint{700, 450}, MercatorPoint{1399.5, 3.25}}) {
        MercatorPoint back = v.to_screen(v.from_screen(s));
        EXPECT_NEAR(back.x, s.x, 1e-6);
        EXPECT_NEAR(back.y, s.y, 1e-6);
    }
    MercatorPoint c = v.to_screen(v.center);
    EXPECT_DOUBLE_EQ(c.x, 700);
    EXPECT_DOUBLE_EQ(c.y, 450);
}

TEST(WebMercator, VisibleTilesCoverTheViewNearestTheCentreFirst) {
    // Zoom 16.6 draws tiles of level 16, so n below is 2^16 tiles along each side of the world.
    MapView v{mercator_from_latlon({47.95, 0.21}), 16.6, 1400, 900};
    std::vector<TileId> tiles = visible_tiles(v, 19);
    ASSERT_FALSE(tiles.empty());
    int n = 1 << 16;
    // The level below the fractional zoom, the centre's tile first.
    EXPECT_EQ(tiles.front(), (TileId{16, int(v.center.x * n), int(v.center.y * n)}));
    double prev = 0;
    for (const TileId& t : tiles) {
        EXPECT_EQ(t.z, 16);
        double dx = (t.x + 0.5) / n - v.center.x, dy = (t.y + 0.5) / n - v.center.y;
        // Squared distances order tiles as true distances do, and equal ones may come in either
        // order.
        EXPECT_GE(dx * dx + dy * dy, prev);
        prev = dx * dx + dy * dy;
    }
    // Every corner pixel lies in one of them.
    for (MercatorPoint s : {MercatorPoint{0, 0}, MercatorPoint{1399, 0}, MercatorPoint{0, 899}, MercatorPoint{1399, 899}}) {
        MercatorPoint w = v.from_screen(s);
        TileId want{16, int(w.x * n), int(w.y * n)};
        EXPECT_NE(std::find(tiles.begin(), tiles.end(), want), tiles.end());
    }
    // Tiles 256 px wide scaled by 2^0.6: about 5 × 3 of them, never thousands.
    EXPECT_LE(tiles.size(), 6u * 4u);

    // At zoom 0 the world is 256 px wide, narrower than this view, yet its single tile is listed
    // once and nothing outside it.
    EXPECT_EQ(visible_tiles(MapView{{0.5, 0.5}, 0, 800, 600}, 19), (std::vector<TileId>{{0, 0, 0}}));
    // The second argument caps the level: 21.5 would give 21, but 19 is the deepest allowed.
    EXPECT_EQ(visible_tiles(MapView{{0.5, 0.5}, 21.5, 10, 10}, 19).front().z, 19);
}

TEST(WebMercator, ZoomAboutKeepsThePointUnderThePointer) {
    MapView v{mercator_from_latlon({47.95, 0.21}), 14, 1000, 700};
    MercatorPoint anchor{200, 600};
    MercatorPoint under = v.from_screen(anchor);
    zoom_about(v, 1.5, anchor, 0, 19);
    EXPECT_DOUBLE_EQ(v.zoom, 15.5);
    MercatorPoint after = v.to_screen(under);
    EXPECT_NEAR(after.x, anchor.x, 1e-6);
    EXPECT_NEAR(after.y, anchor.y, 1e-6);
    // 15.5 + 10 is over the maximum, so the zoom stops at 19.
    zoom_about(v, 10, anchor, 0, 19);
    EXPECT_DOUBLE_EQ(v.zoom, 19);
}

} // namespace
} // namespace vorn::geo
