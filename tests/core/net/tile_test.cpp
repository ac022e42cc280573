/*
 * Checks how map tiles are addressed, cached on disk and loaded in the background, against a
 * loopback stub server. A tile source turns a tile id into a URL and a cache path; a loader takes
 * a list of wanted ids, reads each from disk or fetches it, and queues the decoded images. The
 * loader tests follow the order its caller needs: want, wait until idle, then take_ready. Waiting
 * comes first because the work runs on other threads, and counts read earlier would still be
 * changing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/net/tile_loader.h"
#include "core/net/tile_source.h"
#include "support/eventually.h"
#include "support/png_bytes.h"
#include "support/stub_server.h"

namespace vorn::net {
namespace {

namespace fs = std::filesystem;
using geo::TileId;
using test::StubRoute;
using test::StubServer;
using test::png_tile;

// An empty folder of its own for each name and process, so test programs running side by side do
// not share files. The caller removes it at the end.
fs::path scratch(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string("vorn_tiles_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Polls instead of sleeping for a fixed time. The result must be checked: false means that the
// loader was still busy when the polling gave up.
bool wait_idle(const TileLoader& loader) {
    return test::eventually([&] { return loader.idle(); });
}

TEST(TileSource, PathsAttributionAndUserAgent) {
    TileSource plan = plan_tile_source("http://127.0.0.1:9");
    TileSource aerial = aerial_tile_source("http://127.0.0.1:9");
    // The two sources order the numbers differently: the plan has zoom, x, y and an extension,
    // while the aerial view has zoom, y, x and none.
    EXPECT_EQ(tile_url(plan, {16, 32872, 22803}), "http://127.0.0.1:9/16/32872/22803.png");
    EXPECT_EQ(tile_url(aerial, {16, 32872, 22803}),
              "http://127.0.0.1:9/ArcGIS/rest/services/World_Imagery/MapServer/tile/16/22803/32872");
    EXPECT_EQ(plan.attribution, "OpenStreetMap contributors");
    EXPECT_EQ(aerial.attribution, "Esri, Maxar, Earthstar Geographics, and the GIS User Community");
    EXPECT_EQ(plan.max_zoom, 19);
    EXPECT_EQ(aerial.max_zoom, 19);
    EXPECT_EQ(plan.tile_size, 256);
    EXPECT_EQ(plan_tile_source().base_url.rfind("https://", 0), 0u);
    EXPECT_EQ(aerial_tile_source().base_url.rfind("https://", 0), 0u);

    EXPECT_EQ(tile_user_agent("https://vornviewer.example"), "VornViewer/0299 (+https://vornviewer.example)");
    // A line break in the address would start a second header, and a header is kept to plain
    // ASCII. In both cases the whole user agent is left empty instead of being partly cleaned.
    EXPECT_EQ(tile_user_agent("https://x.example\r\nX-Evil: 1"), "");
    EXPECT_EQ(tile_user_agent("https://café.example"), "");
}

TEST(TileSource, CacheFolderIsMadeOrLeftOut) {
    fs::path home = scratch("home");
    auto dir = tile_cache_dir(home);
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(fs::is_directory(*dir));
    EXPECT_EQ(dir->parent_path(), home / ".vornviewer" / "tiles");
    EXPECT_FALSE(tile_cache_dir(std::nullopt).has_value());
    EXPECT_FALSE(tile_cache_dir(fs::path()).has_value());
    // A plain file where the folder should go: no disk cache.
    fs::path blocked = scratch("blocked");
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // call tries to make a folder of that name.
    std::ofstream(blocked / ".vornviewer") << "x";
    EXPECT_FALSE(tile_cache_dir(blocked).has_value());

    TileSource plan = plan_tile_source("http://127.0.0.1:9");
    // The source's name comes first, so the same tile id from two sources gets two files.
    EXPECT_EQ(tile_cache_path(*dir, plan, {3, 4, 5}), *dir / "plan" / "3" / "4" / "5");
    fs::remove_all(home);
    fs::remove_all(blocked);
}

TEST(TileLoader, FetchesFillsTheDiskCacheAndReadsItBackWithTheServerStopped) {
    fs::path cache = scratch("cache");
    StubServer server;
    // Two different grey levels, so that the first byte of a decoded image tells which tile it
    // came from.
    std::string tile_a = png_tile(40), tile_b = png_tile(200);
    server.set("/5/10/12.png", {200, {}, tile_a});
    server.set("/5/11/12.png", {200, {}, tile_b});
    server.set("/5/12/12.png", {404, {}, "missing"});
    server.set("/5/13/12.png", {500, {}, "oops"});
    server.set("/5/14/12.png", {200, {}, "<html>not an image</html>"});
    // This answer announces the full size but sends half the bytes, so the transfer itself is
    // incomplete. The next one arrives whole but holds only the first 100 bytes of a PNG, so the
    // decoding fails.
    server.set("/5/15/12.png", {200, {}, tile_a.substr(0, tile_a.size() / 2), 0, false, long(tile_a.size())});
    server.set("/5/16/12.png", {200, {}, tile_a.substr(0, 100)});
    std::vector<TileId> wanted;
    for (int x = 10; x <= 16; ++x) wanted.push_back({5, x, 12});
    wanted.push_back({5, 40, 12});  // beyond the level: never asked for
    // Level 5 has 32 columns, so x = 40 does not exist. It is dropped without counting as a
    // failure: seven real tiles give two images and five failures.
    TileSource source = plan_tile_source(server.base_url());
    TileFetchOptions options{"VornViewer/0299 (+https://vornviewer.example)", cache};

    // Atomic because the callback may run on the loader's threads, and declared outside the block
    // so that it outlives the loader that uses it.
    std::atomic<int> wakes{0};
    {
        TileLoader loader(source, options, [&] { ++wakes; });
        loader.want(wanted);
        ASSERT_TRUE(wait_idle(loader));
        auto got = loader.take_ready(100);
        ASSERT_EQ(got.size(), 2u);
        for (const TileImage& t : got) {
            EXPECT_FALSE(t.from_disk);
            EXPECT_EQ(t.width, 256);
            EXPECT_EQ(t.rgba.size(), 256u * 256u * 4u);
            EXPECT_EQ(t.rgba[0], t.id.x == 10 ? 40 : 200);
        }
        EXPECT_EQ(loader.stats().failed, 5);
        // One wake for each image delivered and none for a failure.
        EXPECT_EQ(wakes.load(), 2);
        // Failed tiles are not asked for again at once; delivered ones neither.
        std::size_t asked = server.requests().size();
        loader.want(wanted);
        ASSERT_TRUE(wait_idle(loader));
        EXPECT_EQ(server.requests().size(), asked);
    }
    for (const auto& req : server.requests())
        EXPECT_EQ(req.header("user-agent").value_or(""), "VornViewer/0299 (+https://vornviewer.example)");
    EXPECT_TRUE(fs::exists(tile_cache_path(cache, source, {5, 10, 12})));
    EXPECT_FALSE(fs::exists(tile_cache_path(cache, source, {5, 14, 12})));

    // With the server gone, images can only come from the files written above. A new loader is
    // used because the first remembers what it has delivered.
    server.stop();
    TileLoader again(source, options);
    again.want(wanted);
    ASSERT_TRUE(wait_idle(again));
    auto got = again.take_ready(100);
    ASSERT_EQ(got.size(), 2u);
    for (const TileImage& t : got) EXPECT_TRUE(t.from_disk);
    EXPECT_EQ(again.stats().from_disk, 2);
    fs::remove_all(cache);
}

TEST(TileLoader, AsksNearestTheCentreFirstAndWorksWithoutDiskCache) {
    StubServer server;
    std::string png = png_tile(90);
    geo::MapView view{geo::mercator_from_latlon({47.95, 0.21}), 6.4, 900, 600};
    std::vector<TileId> tiles = geo::visible_tiles(view, 19);
    for (const TileId& t : tiles)
        server.set("/" + std::to_string(t.z) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png",
                   {200, {}, png});
    // The last argument gives a single worker, so requests reach the server in the order the
    // loader picks them. With several, the order checked below could vary.
    TileLoader loader(plan_tile_source(server.base_url()), TileFetchOptions{}, {}, 1);
    loader.want(tiles);
    ASSERT_TRUE(wait_idle(loader));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), tiles.size());
    // Cutting the base off the URL leaves the path that the stub records.
    for (std::size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(reqs[i].path, tile_url(plan_tile_source(""), tiles[i]).substr(plan_tile_source("").base_url.size()));
    EXPECT_EQ(loader.take_ready(3).size(), 3u);
    // The first call took three images out of the queue, and this one gets the rest without
    // repeating them.
    EXPECT_EQ(loader.take_ready(1000).size(), tiles.size() - 3);
}

TEST(TileLoader, ClosingWithASilentServerJoinsPromptly) {
    // The server and the exchange's limit both outlast any suite: only the
    // closing can end the wait, and the server sees the request abandoned.
    constexpr int kNeverMs = 3'600'000;
    StubServer server;
    server.set("/7/1/1.png", {200, {}, "", kNeverMs});
    TileFetchOptions options;
    options.timeout_ms = kNeverMs;
    // Held by pointer so that the test decides when the destructor runs.
    auto loader = std::make_unique<TileLoader>(plan_tile_source(server.base_url()), options);
    loader->want({{7, 1, 1}});
    // Closing before the request has arrived would leave the server with no exchange to see
    // abandoned.
    ASSERT_TRUE(server.wait_for("/7/1/1.png"));
    EXPECT_FALSE(loader->idle());
    // The destructor has to break off the exchange before it joins the worker; a plain join would
    // last as long as the timeout.
    loader.reset();
    EXPECT_TRUE(server.wait_for_hang_up("/7/1/1.png"));
}

} // namespace
} // namespace vorn::net
