#pragma once
// The two raster tile services behind the map and where their tiles are
// kept on disk.
#include <filesystem>
#include <optional>
#include <string>

#include "core/geo/web_mercator.h"

namespace vorn::net {

struct TileSource {
    std::string id;             // fixed, names the source's cache folder
    std::string base_url;       // scheme and host, no trailing slash
    std::string path_template;  // with {z}, {x} and {y}
    std::string attribution;
    std::string attribution_url;
    int tile_size = 256;
    int max_zoom = 19;
};

// The hosts are build settings; tests pass the stub server's address.
TileSource plan_tile_source(std::string base_url = {});
TileSource aerial_tile_source(std::string base_url = {});

std::string tile_url(const TileSource& source, geo::TileId tile);

// What every tile layer sends and where it keeps its tiles.
struct TileFetchOptions {
    std::string user_agent;                        // empty: none
    std::optional<std::filesystem::path> disk_dir;  // none: memory only
    long timeout_ms = 15'000;                      // one tile's whole exchange
};

// "VornViewer/0299 (+<maker address>)", or empty when that is not a valid
// header value.
std::string tile_user_agent(const std::string& maker_url);

// <home>/.vornviewer/tiles/<widget folder>, created when missing; none
// without a home folder or when it cannot be made.
std::optional<std::filesystem::path> tile_cache_dir(const std::optional<std::filesystem::path>& home);
// The same below a given "<home>/.vornviewer/tiles".
std::optional<std::filesystem::path> tile_cache_dir_under(const std::filesystem::path& tiles_root);

// The options with the home folder of platform::home_dir().
TileFetchOptions tile_fetch_options(const std::string& maker_url);

// <dir>/<source id>/<z>/<x>/<y>: made of the integers and the fixed id only,
// so nothing a server sends can steer a write outside the cache.
std::filesystem::path tile_cache_path(const std::filesystem::path& dir, const TileSource& source, geo::TileId tile);

} // namespace vorn::net
