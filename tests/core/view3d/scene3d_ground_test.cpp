// The 3D scene's ground against the loopback stub server: the tile addresses
// of each imagery, the 768-pixel picture and what it leaves out, the errors
// a failed block reports, the terrain grid of either source and the height
// queries on it. No test touches the network.
#include "core/view3d/scene3d_ground.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "support/language.h"
#include "support/png_bytes.h"
#include "support/stub_server.h"

namespace vorn {
namespace {

using test::StubRoute;
using test::StubServer;

Scene3dServices scene3d_stub_services(const StubServer& s) {
    Scene3dServices svc = Scene3dServices::at(s.base_url());
    svc.sleep = [](double, const std::atomic<bool>*) {};
    return svc;
}

// A 256-pixel tile whose every pixel is (shade, 10, 20).
std::string scene3d_coloured_tile(std::uint8_t shade, int side = 256) {
    std::vector<std::uint8_t> rgb(std::size_t(side) * side * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = shade, rgb[i + 1] = 10, rgb[i + 2] = 20;
    return test::png_bytes(side, side, rgb);
}

std::array<std::uint8_t, 4> scene3d_pixel(const GroundTexture& t, int x, int y) {
    const std::size_t at = (std::size_t(y) * kGroundPictureSide + std::size_t(x)) * 4;
    return {t.image[at], t.image[at + 1], t.image[at + 2], t.image[at + 3]};
}

TEST(GroundTiles, BlockAroundThePoint) {
    // 45° N, 7° E at zoom 18: x = 136180.6…, y = 94126.5…
    const GroundTileBlock b = ground_tile_block(45.0, 7.0, 18);
    const double n = std::ldexp(1.0, 18);
    const double x = (7.0 + 180.0) / 360.0 * n;
    EXPECT_EQ(b.x0, std::int64_t(x) - 1);
    EXPECT_NEAR(b.px_x, (x - double(b.x0)) * 256, 1e-6);
    EXPECT_GE(b.px_x, 256);
    EXPECT_LT(b.px_x, 512);
    EXPECT_GE(b.px_y, 256);
    EXPECT_LT(b.px_y, 512);
    // About 0.42 m a pixel there.
    EXPECT_NEAR(b.metres_per_pixel, std::cos(45.0 * M_PI / 180) * 156543.033928 / n, 1e-12);
    EXPECT_NEAR(b.metres_per_pixel, 0.422, 0.001);
}

TEST(GroundTiles, AddressesOfEachImageryAndThePicture) {
    StubServer s;
    s.set_fallback({200, {}, scene3d_coloured_tile(200)});
    const GroundTileBlock b = ground_tile_block(45.0, 7.0, 18);
    // The tile north-west of the car answers a different colour.
    s.set(fmt::format("/ArcGIS/rest/services/World_Imagery/MapServer/tile/18/{}/{}", b.y0, b.x0),
          {200, {}, scene3d_coloured_tile(90)});
    auto sat = fetch_ground_tiles("", 45.0, 7.0, 18, GroundImagery::Satellite, scene3d_stub_services(s));
    ASSERT_TRUE(sat) << sat.error().en;
    std::set<std::string> paths;
    for (const auto& r : s.requests()) {
        paths.insert(r.path);
        EXPECT_EQ(r.header("User-Agent").value_or(""), "Vorn3D-Viewer/1.0 (3D view)");
        EXPECT_EQ(r.header("Accept").value_or(""), "*/*");
    }
    EXPECT_EQ(paths.size(), 9u);
    // Row before column for the aerial imagery.
    EXPECT_TRUE(paths.count(fmt::format("/ArcGIS/rest/services/World_Imagery/MapServer/tile/18/{}/{}", b.y0 + 2, b.x0 + 1)));
    EXPECT_EQ(sat->image.size(), std::size_t(768) * 768 * 4);
    EXPECT_EQ(scene3d_pixel(*sat, 10, 10), (std::array<std::uint8_t, 4>{90, 10, 20, 255}));
    EXPECT_EQ(scene3d_pixel(*sat, 767, 767), (std::array<std::uint8_t, 4>{200, 10, 20, 255}));
    EXPECT_EQ(sat->lat, 45.0);
    EXPECT_EQ(sat->lon, 7.0);
    EXPECT_EQ(sat->px_x, b.px_x);
    EXPECT_EQ(sat->metres_per_pixel, b.metres_per_pixel);
    EXPECT_EQ(sat->zoom, 18u);
    EXPECT_EQ(sat->imagery, GroundImagery::Satellite);

    StubServer p;
    p.set_fallback({200, {}, scene3d_coloured_tile(30)});
    auto plan = fetch_ground_tiles("", 45.0, 7.0, 18, GroundImagery::Plan, scene3d_stub_services(p));
    ASSERT_TRUE(plan);
    std::set<std::string> plan_paths;
    for (const auto& r : p.requests()) plan_paths.insert(r.path);
    // Column before row, with the extension.
    EXPECT_TRUE(plan_paths.count(fmt::format("/18/{}/{}.png", b.x0 + 1, b.y0 + 2)));
    EXPECT_EQ(plan->imagery, GroundImagery::Plan);
}

TEST(GroundTiles, TilesOutsideTheWorldAndOfAnotherSizeAreLeftOut) {
    StubServer s;
    s.set_fallback({200, {}, scene3d_coloured_tile(150)});
    // At the antimeridian the block's east column lies beyond the last tile.
    const double lon = 179.9999;
    const GroundTileBlock b = ground_tile_block(10.0, lon, 14);
    ASSERT_EQ(b.x0 + 2, std::int64_t(1) << 14);
    // A 512-pixel tile in the middle row is ignored, not scaled.
    s.set(fmt::format("/14/{}/{}.png", b.x0, b.y0 + 1), {200, {}, scene3d_coloured_tile(150, 512)});
    auto t = fetch_ground_tiles("", 10.0, lon, 14, GroundImagery::Plan, scene3d_stub_services(s));
    ASSERT_TRUE(t) << t.error().en;
    EXPECT_EQ(s.requests().size(), 6u);
    EXPECT_EQ(scene3d_pixel(*t, 600, 100), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // outside the world
    EXPECT_EQ(scene3d_pixel(*t, 100, 300), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // the 512-pixel tile
    EXPECT_EQ(scene3d_pixel(*t, 100, 100), (std::array<std::uint8_t, 4>{150, 10, 20, 255}));
    EXPECT_EQ(scene3d_pixel(*t, 300, 600), (std::array<std::uint8_t, 4>{150, 10, 20, 255}));
}

TEST(GroundTiles, WhatAFailedBlockReports) {
    test::LangGuard fr(0);
    {
        // Nine dropped connections: the last network error, not "no map tile".
        StubServer s;
        s.set_fallback({200, {}, "", 0, true});
        auto t = fetch_ground_tiles("", 45.0, 7.0, 18, GroundImagery::Satellite, scene3d_stub_services(s));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().fr.rfind("réseau : ", 0), 0u) << t.error().fr;
        EXPECT_EQ(t.error().en.rfind("network: ", 0), 0u) << t.error().en;
        EXPECT_EQ(t.error().fr.find("réseau : réseau"), std::string::npos);
    }
    {
        StubServer s;
        s.set_fallback({503, {}, "busy"});
        auto t = fetch_ground_tiles("", 45.0, 7.0, 18, GroundImagery::Plan, scene3d_stub_services(s));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), same_text("tuile : HTTP 503"));
        EXPECT_EQ(s.requests().size(), 9u);  // no retry
    }
    {
        // Bodies that are no picture, or a picture of another size: no message of their own.
        StubServer s;
        s.set_fallback({200, {}, "<html>not a tile</html>"});
        auto t = fetch_ground_tiles("", 45.0, 7.0, 18, GroundImagery::Plan, scene3d_stub_services(s));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), (Msg{"aucune tuile carto", "no map tile"}));
    }
    {
        // A stalled server ends as a network error once the exchange's limit passes.
        StubServer s;
        s.set_fallback({200, {}, scene3d_coloured_tile(1), 20'000});
        Scene3dServices svc = scene3d_stub_services(s);
        svc.timeout_ms = 60;
        auto t = fetch_ground_tiles("", 45.0, 7.0, 18, GroundImagery::Plan, svc);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().en, "network: timed out");
    }
}

TEST(GroundTiles, VectorImageryNeedsTheKeyAndNeverShowsIt) {
    test::LangGuard fr(0);
    StubServer s;
    s.set_fallback({500, {}, "oops"});
    auto none = fetch_ground_tiles("", 45.0, 7.0, 18, GroundImagery::Vecteur, scene3d_stub_services(s));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), (Msg{"clé MapTiler requise (bouton clé de la Vue 3D)", "MapTiler key required (3D view's key button)"}));
    EXPECT_TRUE(s.requests().empty());
    auto failed = fetch_ground_tiles("SeCrEtKeY", 45.0, 7.0, 18, GroundImagery::Vecteur, scene3d_stub_services(s));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().fr.find("SeCrEtKeY"), std::string::npos);
    ASSERT_FALSE(s.requests().empty());
    // The key travels in the address only; zoom 18 asks for the zoom-14 tile.
    EXPECT_NE(s.requests()[0].path.find("/tiles/v3/14/"), std::string::npos);
    EXPECT_NE(s.requests()[0].path.find("key=SeCrEtKeY"), std::string::npos);
}

TEST(TerrainHeight, TileGridEdgesAndHoles) {
    // Zoom 1 puts pixel columns on exact binary fractions of the world.
    TerrainTiles t;
    t.zoom = 1;
    t.x0 = 0;
    t.y0 = 0;
    t.size = 1024;
    t.heights.assign(std::size_t(1024) * 1024, 100.0f);
    for (std::size_t row = 0; row < 1024; ++row) t.heights[1023 + 1024 * row] = 300.0f;  // last column
    const double px_last = 1023.0 / 1024.0 * 360.0 - 180.0;  // px = width - 1 exactly
    auto edge = terrain_height_at(t, 0.0, px_last);
    ASSERT_TRUE(edge);
    EXPECT_DOUBLE_EQ(*edge, 300.0);
    EXPECT_FALSE(terrain_height_at(t, 0.0, px_last + 1e-9));
    EXPECT_FALSE(terrain_height_at(t, 0.0, -180.0 - 1e-9));
    // Half-way between the last two columns.
    EXPECT_DOUBLE_EQ(*terrain_height_at(t, 0.0, 1022.5 / 1024.0 * 360.0 - 180.0), 200.0);
    // Next to a missing sample there is no height.
    t.heights[512 + 1024 * 512] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(terrain_height_at(t, 0.0, 512.0 / 1024.0 * 360.0 - 180.0));
    EXPECT_TRUE(terrain_height_at(SceneTerrain(t), 0.0, 100.0 / 1024.0 * 360.0 - 180.0));
}

TEST(TerrainHeight, ElevationGridReachesItsHalfSize) {
    ElevationGrid g;
    g.centre_lat = 45.0;
    g.centre_lon = 7.0;
    g.n = 17;
    g.half_size = 220;
    // Height = 1 m per metre north of the south edge.
    for (std::size_t row = 0; row < 17; ++row)
        for (std::size_t col = 0; col < 17; ++col) g.heights.push_back(440.0 * double(row) / 16.0);
    struct Case {
        double east, north;
        std::optional<double> height;
    };
    const Case cases[] = {{0, 0, 220.0},           {219.999, 0, 220.0},  {-219.999, 0, 220.0}, {0, 219.999, 439.999},
                          {0, -219.999, 0.001},    {220.01, 0, {}},      {-220.01, 0, {}},     {0, 220.01, {}},
                          {0, -220.01, {}},        {100, -100, 120.0}};
    for (const Case& c : cases) {
        const auto ll = scene_local_inverse(45.0, 7.0, c.east, c.north);
        const auto h = terrain_height_at(g, ll[0], ll[1]);
        ASSERT_EQ(h.has_value(), c.height.has_value()) << c.east << ", " << c.north;
        if (h) {
            EXPECT_NEAR(*h, *c.height, 1e-6) << c.east << ", " << c.north;
        }
    }
}

TEST(TerrainHeight, CentreTileChange) {
    TerrainTiles t;
    t.zoom = 12;
    // The block around 45° N, 7° E and the point's own rounded tile.
    const double s = std::ldexp(1.0, 12);
    const double cx = std::round((7.0 + 180.0) / 360.0 * s);
    const double y = s * (1 - std::asinh(std::tan(45.0 * M_PI / 180)) / M_PI) / 2;
    t.x0 = std::int64_t(cx) - 1;
    t.y0 = std::int64_t(std::round(y)) - 1;
    EXPECT_FALSE(terrain_tile_changed(t, 45.0, 7.0));
    // One tile east is about 0.088° of longitude at zoom 12.
    EXPECT_TRUE(terrain_tile_changed(t, 45.0, 7.0 + 360.0 / s));
    EXPECT_TRUE(terrain_tile_changed(t, 45.0 - 0.1, 7.0));
}

TEST(TerrainJob, EitherSourceAndItsFailures) {
    test::LangGuard fr(0);
    {
        // No key: 17 × 17 heights from the elevation service, in three batches.
        StubServer s;
        std::string hundred = "{\"elevation\":[";
        for (int i = 0; i < 100; ++i) hundred += (i ? ",12.5" : "12.5");
        hundred += "]}";
        std::string rest = "{\"elevation\":[";
        for (int i = 0; i < 89; ++i) rest += (i ? ",12.5" : "12.5");
        rest += "]}";
        s.set_fallback({200, {}, hundred});
        int calls = 0;
        Scene3dServices svc = scene3d_stub_services(s);
        svc.get = [&, inner = svc.get](const std::string& url, const net::HttpOptions& o) {
            ++calls;
            EXPECT_EQ(o.timeout_ms, 30'000);
            EXPECT_EQ(o.connect_timeout_ms, 10'000);
            if (calls == 3) {
                s.set_fallback({200, {}, rest});
            }
            return inner(url, o);
        };
        auto r = fetch_terrain("", 45.0, 7.0, false, svc);
        ASSERT_TRUE(r) << r.error().fr;
        const auto* grid = std::get_if<ElevationGrid>(&*r);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->n, 17u);
        EXPECT_EQ(grid->half_size, 220.0);
        EXPECT_EQ(grid->heights.size(), 289u);
        EXPECT_EQ(grid->centre_lat, 45.0);
        EXPECT_EQ(calls, 3);
        EXPECT_NEAR(*terrain_height_at(*r, 45.0, 7.0), 12.5, 1e-9);
    }
    {
        // A short answer fails the grid.
        StubServer s;
        s.set_fallback({200, {}, "{\"elevation\":[1,2,3]}"});
        auto r = fetch_terrain("", 45.0, 7.0, false, scene3d_stub_services(s));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().en, "Incomplete elevation response.");
    }
    {
        // With a key: MapTiler's terrain tiles; a refused key says so, without the key.
        StubServer s;
        s.set_fallback({403, {}, "no"});
        auto r = fetch_terrain("TopSecret", 45.0, 7.0, true, scene3d_stub_services(s));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().fr.find("HTTP 403"), std::string::npos);
        EXPECT_NE(r.error().fr.find("clé MapTiler invalide"), std::string::npos);
        EXPECT_EQ(r.error().fr.find("TopSecret"), std::string::npos);
        ASSERT_FALSE(s.requests().empty());
        EXPECT_NE(s.requests()[0].path.find("/tiles/terrain-rgb-v2/12/"), std::string::npos);
    }
}

} // namespace
} // namespace vorn
