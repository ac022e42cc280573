/*
 * Describes the two tile services and turns a tile number into an address to request and a path to
 * store it under. Both come from the same TileSource and tile: the base and template give the
 * address, and the id gives the folder. The remaining functions prepare what the requests share, a
 * user agent and a cache root that is created on demand.
 */
#include "core/net/tile_source.h"

#include <system_error>

#include "core/net/http.h"
#include "platform/paths.h"

#ifndef VORN_PLAN_TILE_HOST
#define VORN_PLAN_TILE_HOST "https://tile.openstreetmap.org"
#endif
#ifndef VORN_AERIAL_TILE_HOST
#define VORN_AERIAL_TILE_HOST "https://server.arcgisonline.com"
#endif

namespace vorn::net {
namespace {

constexpr const char* kBuildNumber = "0299";
// Part of every cached path, so changing it starts an empty cache and leaves the old files where
// they are.
constexpr const char* kWidgetFolder = "vorn_tiles_v1";

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement containing `from` can't loop
    // for ever.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

TileSource plan_tile_source(std::string base_url) {
    return {"plan", base_url.empty() ? VORN_PLAN_TILE_HOST : std::move(base_url), "/{z}/{x}/{y}.png",
            "OpenStreetMap contributors", "https://www.openstreetmap.org/copyright"};
}

TileSource aerial_tile_source(std::string base_url) {
    // This template puts the row before the column: zoom 3, x 4, y 2 ends in "/3/2/4" here but in
    // "/3/4/2.png" for the plan.
    return {"satellite", base_url.empty() ? VORN_AERIAL_TILE_HOST : std::move(base_url),
            "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
            "Esri, Maxar, Earthstar Geographics, and the GIS User Community", "https://www.esri.com"};
}

std::string tile_url(const TileSource& source, geo::TileId tile) {
    std::string path = source.path_template;
    replace_all(path, "{z}", std::to_string(tile.z));
    replace_all(path, "{x}", std::to_string(tile.x));
    replace_all(path, "{y}", std::to_string(tile.y));
    return source.base_url + path;
}

std::string tile_user_agent(const std::string& maker_url) {
    std::string ua = std::string("VornViewer/") + kBuildNumber + " (+" + maker_url + ")";
    return valid_header_value(ua) ? ua : std::string();
}

std::optional<std::filesystem::path> tile_cache_dir(const std::optional<std::filesystem::path>& home) {
    // An empty home would give a relative path and put the cache in the working directory.
    if (!home || home->empty()) return std::nullopt;
    return tile_cache_dir_under(*home / ".vornviewer" / "tiles");
}

std::optional<std::filesystem::path> tile_cache_dir_under(const std::filesystem::path& tiles_root) {
    if (tiles_root.empty()) return std::nullopt;
    std::filesystem::path dir = tiles_root / kWidgetFolder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Confirms that a folder really stands there, so callers can treat a returned path as an
    // existing directory.
    if (ec || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

TileFetchOptions tile_fetch_options(const std::string& maker_url) {
    return {tile_user_agent(maker_url), tile_cache_dir(platform::home_dir())};
}

std::filesystem::path tile_cache_path(const std::filesystem::path& dir, const TileSource& source, geo::TileId tile) {
    // Always zoom, column, row, whatever order the service's address uses. Only the path is built;
    // the folders below the root are made when a tile is written.
    return dir / source.id / std::to_string(tile.z) / std::to_string(tile.x) / std::to_string(tile.y);
}

} // namespace vorn::net
