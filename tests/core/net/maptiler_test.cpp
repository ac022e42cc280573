// The ground data from the user's MapTiler key, against the loopback stub
// server: terrain-RGB blocks and their failures, the vector-tile block and
// its failures, and how the key is cleaned and sent. No test touches the
// network.
#include "core/net/maptiler.h"

#include <webp/encode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/i18n.h"
#include "support/mvt_writer.h"
#include "support/stub_server.h"

namespace vorn::net {
namespace {

using test::StubRoute;
using test::StubServer;

// A lossless WebP of `side` pixels: every pixel (1, 134, 160), 0 m, except
// the top-left one, black, -10000 m.
std::string terrain_webp(int side) {
    // Three bytes per pixel with no row padding, which is the stride side * 3 given to the encoder
    // below.
    std::vector<std::uint8_t> rgb(std::size_t(side) * std::size_t(side) * 3);
    // Terrain-RGB height is -10000 + (R * 65536 + G * 256 + B) * 0.1. Here 65536 + 34304 + 160 =
    // 100000, so the height is -10000 + 10000 = 0 m. The encoding has to be lossless: one step of
    // red alone is worth 6553.6 m.
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 1, rgb[i + 1] = 134, rgb[i + 2] = 160;
    rgb[0] = rgb[1] = rgb[2] = 0;
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGB(rgb.data(), side, side, side * 3, &out);
    // The encoder allocates the buffer behind out, so the bytes are copied before WebPFree
    // releases it.
    std::string s(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return s;
}

// Encoded once, on first use, then shared by the tests. The reference stays valid until the
// program ends, and callers copy from it.
const std::string& tile512() {
    static const std::string t = terrain_webp(512);
    return t;
}

// Points a default client at the stub. Only base changes, so the other settings are those of a
// plain MapTilerClient.
MapTilerClient client_of(const StubServer& s) {
    MapTilerClient c;
    c.base = s.base_url();
    return c;
}

// The path with its query, as the stub routes and records it. The key is inserted as it stands, so
// a test with special characters must pass it already percent-encoded.
std::string terrain_path(int z, long x, long y, const char* key = "k") {
    return fmt::format("/tiles/terrain-rgb-v2/{}/{}/{}.webp?key={}", z, x, y, key);
}

// Puts language 0 back when the test's scope ends, even when a failed ASSERT returns early.
// Without it the language chosen by one test would carry over to the next.
struct LangGuard {
    ~LangGuard() { set_language(0); }
};

TEST(MapKey, CleanedAndEncoded) {
    std::string out;
    percent_encode_component("aZ09-._~ /&?=%é", out);
    // The unreserved characters - . _ ~ pass through with the letters and digits. Escapes are made
    // per byte: é is two bytes in UTF-8, hence %C3%A9.
    EXPECT_EQ(out, "aZ09-._~%20%2F%26%3F%3D%25%C3%A9");
    EXPECT_EQ(*clean_map_key("  abc \t"), "abc");
    EXPECT_EQ(clean_map_key("   ").error(),
              (Msg{"clé MapTiler requise (bouton clé de la Vue 3D)", "MapTiler key required (3D view's key button)"}));
    // The literal is split because a hex escape takes all the hex digits that follow: joined, the
    // c and d would belong to \x01.
    EXPECT_FALSE(clean_map_key("ab\x01" "cd").ok());
    EXPECT_FALSE(clean_map_key("ab\ncd").ok());
    // A cleared key sends the relief back to Open-Meteo.
    EXPECT_TRUE(relief_uses_terrain(" key "));
    EXPECT_FALSE(relief_uses_terrain(""));
    EXPECT_FALSE(relief_uses_terrain("  "));
    EXPECT_EQ(MapTilerClient{}.base.rfind("https://", 0), 0u);
}

TEST(Terrain, BlockAroundThePointWithOneMissingTile) {
    StubServer s;
    // The fallback answers every path that has no route of its own, so the single route set below
    // is the only failing tile.
    s.set_fallback({200, {}, tile512()});
    // lat 0, lon 0 lies on the corner of tiles 2047 and 2048 at zoom 12.
    s.set(terrain_path(12, 2048, 2047), {404, {}, "no"});
    auto r = fetch_terrain_tiles("k", 0, 0, client_of(s));
    ASSERT_TRUE(r.ok()) << r.error().en;
    // The world is 4096 tiles wide at zoom 12, so 0° falls at 2048.0 and the two-by-two block
    // around it starts at 2047 on both axes.
    EXPECT_EQ(r->zoom, 12);
    EXPECT_EQ(r->x0, 2047);
    EXPECT_EQ(r->y0, 2047);
    ASSERT_EQ(r->heights.size(), 1024u * 1024u);
    // Heights are stored row by row from the north-west corner, 1024 to a row: two tiles of 512
    // pixels each way.
    auto h = [&](int col, int row) { return r->heights[std::size_t(row) * 1024 + std::size_t(col)]; };
    // Each tile's black top-left pixel serves as a position mark: finding -10000 at (0, 0) and
    // again at (512, 512) shows that the tiles were placed in the right quarters, not just
    // decoded.
    EXPECT_EQ(h(0, 0), -10000.f);
    EXPECT_EQ(h(1, 0), 0.f);
    EXPECT_TRUE(std::isnan(h(512, 0)));  // the upper right quarter
    EXPECT_TRUE(std::isnan(h(1023, 511)));
    EXPECT_EQ(h(512, 512), -10000.f);
    EXPECT_EQ(h(1023, 1023), 0.f);
    const auto reqs = s.requests();
    // Four requests and no more: a single missing tile is neither asked for again nor a reason to
    // try zoom 11.
    ASSERT_EQ(reqs.size(), 4u);
    // Tiles are asked for row by row, with x changing fastest.
    const std::vector<std::string> order = {terrain_path(12, 2047, 2047), terrain_path(12, 2048, 2047),
                                            terrain_path(12, 2047, 2048), terrain_path(12, 2048, 2048)};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(reqs[i].path, order[i]);
    EXPECT_EQ(reqs[0].header("User-Agent").value_or(""), "Vorn3D-Viewer/1.0 (3D view)");
    EXPECT_EQ(reqs[0].header("Accept").value_or(""), "*/*");
}

TEST(Terrain, RefusedKeyEndsAfterTheFirstBlock) {
    // Declared before the language is changed below, so it is restored on every way out of the
    // test.
    LangGuard guard;
    StubServer s;
    s.set_fallback({403, {}, "denied"});
    auto r = fetch_terrain_tiles("k", 45.5, 6.2, client_of(s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (Msg{"Terrain-RGB : HTTP 403 — clé MapTiler invalide ?",
                              "Terrain-RGB : HTTP 403 — invalid MapTiler key?"}));
    const auto reqs = s.requests();
    // The block at zoom 12 is finished even though its first tile is already refused, but zoom 11
    // is not tried. Any other failure of the whole block would give 8 requests.
    EXPECT_EQ(reqs.size(), 4u);
    for (const auto& q : reqs) EXPECT_EQ(q.path.rfind("/tiles/terrain-rgb-v2/12/", 0), 0u) << q.path;
    // The key is in no message.
    set_language(1);
    EXPECT_EQ(r.error().text().find("?key"), std::string::npos);
}

TEST(Terrain, FallsBackToZoom11) {
    StubServer s;
    s.set_fallback({200, {}, tile512()});
    // Only the four tiles of the zoom 12 block fail. The zoom 11 paths have no route and get the
    // good fallback tile, which makes 4 + 4 = 8 requests.
    for (long y : {2047, 2048})
        for (long x : {2047, 2048}) s.set(terrain_path(12, x, y), {500, {}, "busy"});
    auto r = fetch_terrain_tiles("k", 0, 0, client_of(s));
    ASSERT_TRUE(r.ok()) << r.error().en;
    EXPECT_EQ(r->zoom, 11);
    EXPECT_EQ(s.requests().size(), 8u);
}

TEST(Terrain, TileFailures) {
    struct Case {
        StubRoute route;
        Msg message;
    };
    // Each answer is served for all the tiles, so no block has a usable one and the tile's own
    // error comes back. The first case is a valid WebP of the wrong size, the third a valid one
    // cut after 40 bytes. A 404 carries no hint about the key, unlike a 403.
    const std::vector<Case> cases = {
        {{200, {}, terrain_webp(256)},
         {"taille de tuile inattendue : 256px", "taille de tuile inattendue : 256px"}},
        {{200, {}, "<html>not an image</html>"},
         {"tuile illisible : données WebP invalides", "unreadable tile: invalid WebP data"}},
        {{200, {}, tile512().substr(0, 40)},
         {"tuile illisible : données WebP tronquées", "unreadable tile: truncated WebP data"}},
        {{404, {}, "none"}, {"Terrain-RGB : HTTP 404", "Terrain-RGB : HTTP 404"}},
    };
    for (const Case& c : cases) {
        StubServer s;
        s.set_fallback(c.route);
        auto r = fetch_terrain_tiles("k", 45.5, 6.2, client_of(s));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
        EXPECT_EQ(s.requests().size(), 8u);  // both zooms tried
    }
    // With the server stopped the connection itself fails. Only the lead of the message is
    // checked, as the rest is the transport's own text.
    StubServer s;
    s.stop();
    auto r = fetch_terrain_tiles("k", 45.5, 6.2, client_of(s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().fr.rfind("réseau : ", 0), 0u);
    EXPECT_EQ(r.error().en.rfind("network: ", 0), 0u);
}

TEST(Terrain, EdgesOfTheWorld) {
    StubServer s;
    s.set_fallback({200, {}, tile512()});
    // Near -180° the block's left column is -1: skipped, its half NaN.
    auto west = fetch_terrain_tiles("k", 10, -179.99, client_of(s));
    ASSERT_TRUE(west.ok());
    // At zoom 12 the longitude -179.99 falls at 0.01 / 360 * 4096 = 0.11 tiles, nearer the left
    // edge of column 0 than its right one, so the block covers columns -1 and 0. Only column 0
    // exists, which leaves two requests.
    EXPECT_EQ(west->x0, -1);
    EXPECT_TRUE(std::isnan(west->heights[0]));
    EXPECT_EQ(s.requests().size(), 2u);
    // The poles go through the projection's clamp.
    for (double lat : {90.0, -90.0}) EXPECT_TRUE(fetch_terrain_tiles("k", lat, 0, client_of(s)).ok()) << lat;
    // A latitude that is not a number gives an error instead of a tile position computed from it.
    EXPECT_FALSE(fetch_terrain_tiles("k", std::nan(""), 0, client_of(s)).ok());
}

TEST(Terrain, KeyIsTrimmedEncodedOrRefusedBeforeAnyRequest) {
    StubServer s;
    s.set_fallback({200, {}, tile512()});
    ASSERT_TRUE(fetch_terrain_tiles("  my key&x=1 ", 0, 0, client_of(s)).ok());
    // The outer spaces are dropped first, then the inner ones are encoded. Escaping & and = keeps
    // the whole key inside the one key parameter.
    EXPECT_EQ(s.requests().at(0).path, terrain_path(12, 2047, 2047, "my%20key%26x%3D1"));
    // The count is taken after the good fetch, so the comparison at the end shows that a blank key
    // and one with a control character are both refused without a request.
    const std::size_t before = s.requests().size();
    EXPECT_FALSE(fetch_terrain_tiles("   ", 0, 0, client_of(s)).ok());
    EXPECT_FALSE(fetch_terrain_tiles("a\x7f", 0, 0, client_of(s)).ok());
    EXPECT_EQ(s.requests().size(), before);
}

std::string vector_path(int z, long x, long y) { return fmt::format("/tiles/v3/{}/{}/{}.pbf?key=k", z, x, y); }

// One square over the full 4096 units of the tile, so that each pixel drawn from it is water.
std::string water_tile() {
    return test::write_test_tile(
        {{"water", std::nullopt, {test::polygon({{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}})}}});
}

TEST(VectorBlock, KeyOfSpacesSendsNothing) {
    StubServer s;
    auto r = fetch_vector_tiles(10, 10, 14, 3, 256, "   ", 2.0, client_of(s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().fr, "clé MapTiler requise (bouton clé de la Vue 3D)");
    EXPECT_TRUE(s.requests().empty());
}

TEST(VectorBlock, ZoomCappedAt14WithArithmeticShifts) {
    StubServer s;
    s.set_fallback({200, {}, water_tile()});
    // Raster zoom 16: shift 2, raster columns 403 … 405 → vector columns 100 … 101.
    auto r = fetch_vector_tiles(403, 803, 16, 3, 256, "k", 0.5, client_of(s));
    ASSERT_TRUE(r.ok()) << r.error().en;
    // Three raster tiles of 256 pixels make 768, whatever the vector zoom. The rows shift like the
    // columns: 803 >> 2 is 200 and 805 >> 2 is 201, so four vector tiles serve nine raster ones.
    EXPECT_EQ(r->width, 768);
    const std::vector<std::string> order = {vector_path(14, 100, 200), vector_path(14, 101, 200),
                                            vector_path(14, 100, 201), vector_path(14, 101, 201)};
    const auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(reqs[i].path, order[i]);
    EXPECT_EQ(reqs[0].header("User-Agent").value_or(""), "Vorn3D-Viewer/1.0 (3D view)");
    // Water everywhere: the tiles cover the whole picture.
    EXPECT_EQ(r->rgba[0], 166);
    // Four bytes per pixel, so size - 4 is the red of the last pixel. With the first pixel it
    // checks two opposite corners of the picture.
    EXPECT_EQ(r->rgba[r->rgba.size() - 4], 166);

    // West of the world at zoom 15: -1 >> 1 is -1 (skipped), 1 >> 1 is 0.
    StubServer w;
    w.set_fallback({200, {}, water_tile()});
    ASSERT_TRUE(fetch_vector_tiles(-1, 0, 15, 3, 256, "k", 1, client_of(w)).ok());
    // Rows 0 … 2 become 0 … 1 at zoom 14, and column 0 is the only one left, so there is one
    // request per row.
    ASSERT_EQ(w.requests().size(), 2u);
    EXPECT_EQ(w.requests()[0].path, vector_path(14, 0, 0));
    EXPECT_EQ(w.requests()[1].path, vector_path(14, 0, 1));
}

TEST(VectorBlock, RefusedKeyEndsTheBlock) {
    StubServer s;
    s.set_fallback({200, {}, water_tile()});
    // The refusal is on the first tile asked for. The other eight would succeed, yet the result is
    // the error after one request; the terrain fetch, in contrast, finishes its block.
    s.set(vector_path(14, 100, 200), {403, {}, "denied"});
    auto r = fetch_vector_tiles(100, 200, 14, 3, 256, "k", 2, client_of(s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (Msg{"HTTP 403 — clé MapTiler invalide ?", "HTTP 403 — invalid MapTiler key?"}));
    EXPECT_EQ(s.requests().size(), 1u);
}

TEST(VectorBlock, TileFailures) {
    struct Case {
        StubRoute route;
        Msg message;
    };
    // Lengths are given explicitly because the gzip header ends in a zero byte, which would
    // otherwise end the string early. In the second case the length byte says 5 and only two bytes
    // follow; that literal is split so that a and b are not read as hex digits.
    const std::vector<Case> cases = {
        {{200, {}, std::string("\x1f\x8b\x08\x00", 4)},
         {"décodage MVT : tuile compressée (gzip) non décodée par le transport",
          "MVT decoding: gzip-compressed tile not decoded by the transport"}},
        {{200, {}, std::string("\x1a\x05" "ab", 4)}, {"décodage MVT : champ tronqué", "MVT decoding: truncated field"}},
        {{404, {}, "none"}, {"tuile vectorielle : HTTP 404", "tuile vectorielle : HTTP 404"}},
    };
    for (const Case& c : cases) {
        StubServer s;
        s.set_fallback(c.route);
        auto r = fetch_vector_tiles(100, 200, 14, 2, 256, "k", 2, client_of(s));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
        // A block of two by two, each tile asked for once: there is no second zoom as there is for
        // terrain.
        EXPECT_EQ(s.requests().size(), 4u);
    }
    // One good tile among failures: the picture, failures dropped.
    StubServer s;
    s.set_fallback({404, {}, "none"});
    s.set(vector_path(14, 101, 201), {200, {}, water_tile()});
    EXPECT_TRUE(fetch_vector_tiles(100, 200, 14, 2, 256, "k", 2, client_of(s)).ok());
    // A block wholly outside the world asks nothing.
    StubServer none;
    auto r = fetch_vector_tiles(-10, -10, 14, 3, 256, "k", 2, client_of(none));
    // Columns and rows -10 … -8 are all skipped. With no tile tried there is no tile error to pass
    // on, so the message is a general one.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (Msg{"aucune tuile vectorielle", "no vector tile"}));
    EXPECT_TRUE(none.requests().empty());
}

} // namespace
} // namespace vorn::net
