/*
 * Supplies the ground of the 3D scene: a picture stitched from three by three map tiles, and
 * terrain heights that can be sampled at a position. A picture request first works out the tile
 * block around the position, then takes either painted vector tiles or downloaded raster ones, and
 * finally stamps the placement data on the result. Terrain comes as tiles when a key is present
 * and as a square elevation grid otherwise; sampling hides the difference by converting the
 * position to grid coordinates and interpolating. The local-metre conversions at the end form a
 * matching pair, both flat around a given origin.
 */
#include "core/view3d/scene3d_ground.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "core/net/tile_loader.h"
#include "core/net/tile_source.h"

namespace vorn {
namespace {

constexpr double kScene3dDeg = std::numbers::pi / 180.0;
constexpr int kGroundTileSide = 256;
constexpr int kTerrainTileSide = 512;

// Web-Mercator y of a latitude as a fraction of the world's height:
// asinh(tan φ) written as ln(tan φ + 1 / cos φ).
double scene3d_mercator_y(double lat) {
    const double phi = lat * kScene3dDeg;
    // The equator gives 0.5 and values shrink northwards, reaching 0 near 85.05°, which matches
    // tile rows counted from the north. The result diverges at the poles.
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
}

// Bilinear between the samples around (px, py) of a grid of `cols` × `rows`
// values; `at(row, column)` reads one. None when the result is not finite.
template <class At>
std::optional<double> scene3d_bilinear(double px, double py, std::size_t cols, std::size_t rows, const At& at) {
    // Callers must have checked that px and py are finite and not negative, since the casts to
    // unsigned have no defined result otherwise.
    const std::size_t i = std::size_t(std::floor(px)), j = std::size_t(std::floor(py));
    // On the last column or row there is no next sample; the index is held back and the last one
    // is read twice, with weight 0 on the repeat.
    const std::size_t i1 = std::min(i + 1, cols - 1), j1 = std::min(j + 1, rows - 1);
    const double fx = px - double(i), fy = py - double(j);
    const double h = (1 - fy) * ((1 - fx) * at(j, i) + fx * at(j, i1)) + fy * ((1 - fx) * at(j1, i) + fx * at(j1, i1));
    // A NaN sample spoils the sum even at weight 0, so a hole in the data gives no height rather
    // than a wrong one.
    if (!std::isfinite(h)) return std::nullopt;
    return h;
}

Result<GroundTexture> scene3d_vector_ground(const std::string& key, const GroundTileBlock& block, std::uint32_t zoom,
                                            const Scene3dServices& services, const std::atomic<bool>* cancel) {
    auto painted = net::fetch_vector_tiles(block.x0, block.y0, int(zoom), 3, kGroundTileSide, key,
                                           block.metres_per_pixel, scene3d_maptiler_client(services, cancel));
    if (!painted) return painted.error();
    // The picture is later taken to be a square of this size, so any other dimensions or byte
    // count is refused.
    if (painted->width != kGroundPictureSide || painted->height != kGroundPictureSide ||
        painted->rgba.size() != std::size_t(kGroundPictureSide) * kGroundPictureSide * 4)
        return fail("aucune tuile vectorielle", "no vector tile");
    GroundTexture tex;
    tex.image = std::move(painted->rgba);
    return tex;
}

Result<GroundTexture> scene3d_raster_ground(const GroundTileBlock& block, std::uint32_t zoom, GroundImagery imagery,
                                            const Scene3dServices& services, const std::atomic<bool>* cancel) {
    // Vector imagery is handled before this call, so whatever isn't the plan is aerial.
    const net::TileSource source =
        imagery == GroundImagery::Plan ? net::plan_tile_source(services.plan_base) : net::aerial_tile_source(services.aerial_base);
    const net::HttpOptions options = scene3d_request_options(services, services.timeout_ms, cancel);
    const std::int64_t n = std::int64_t(1) << zoom;
    GroundTexture tex;
    // Zero bytes are fully transparent black, which is what remains where a tile is missing.
    tex.image.assign(std::size_t(kGroundPictureSide) * kGroundPictureSide * 4, 0);
    std::optional<Msg> last;
    bool copied = false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const std::int64_t x = block.x0 + c, y = block.y0 + r;
            // Tiles past the edge of the world are skipped without wrapping round the date line.
            if (x < 0 || y < 0 || x >= n || y >= n) continue;
            const geo::TileId id{int(zoom), int(x), int(y)};
            auto resp = services.get(net::tile_url(source, id), options);
            if (!resp) {
                // One failed tile doesn't stop the others; its error is kept only in case none
                // succeeds.
                last = scene3d_network_failure(resp.error());
                continue;
            }
            if (resp->status < 200 || resp->status > 299) {
                last = same_text(fmt::format("tuile : HTTP {}", resp->status));
                continue;
            }
            // Anything but a 256-pixel picture is left out, never scaled.
            const auto img = net::decode_tile(resp->body, id);
            if (!img || img->width != kGroundTileSide || img->height != kGroundTileSide) continue;
            for (int row = 0; row < kGroundTileSide; ++row) {
                // Byte offset of this tile row in the stitched picture: the tile in column 2
                // begins 512 pixels into each row, at four bytes a pixel.
                const std::size_t to = (std::size_t(r * kGroundTileSide + row) * kGroundPictureSide +
                                        std::size_t(c * kGroundTileSide)) * 4;
                std::memcpy(tex.image.data() + to, img->rgba.data() + std::size_t(row) * kGroundTileSide * 4,
                            kGroundTileSide * 4);
            }
            copied = true;
        }
    // One copied tile is enough for success. Otherwise the latest request error is reported, and
    // the general message is left for tiles that were outside the world or not usable.
    if (copied) return tex;
    if (last) return *last;
    return fail("aucune tuile carto", "no map tile");
}

} // namespace

GroundTileBlock ground_tile_block(double lat, double lon, std::uint32_t zoom) {
    // Tiles along one side of the world, 2 to the power of zoom; zoom 2 gives 4. The cap keeps the
    // power within reach of a 32-bit tile number.
    const double n = std::ldexp(1.0, int(std::min<std::uint32_t>(zoom, 30)));
    const double x = (lon + 180.0) / 360.0 * n;
    const double y = n * scene3d_mercator_y(lat);
    GroundTileBlock b;
    // One tile back from the one that holds the position, which puts it in the middle of the
    // block. At latitude and longitude 0 with zoom 2, x is 2, so x0 is 1 and px_x is 256.
    b.x0 = std::int64_t(std::trunc(x)) - 1;
    b.y0 = std::int64_t(std::trunc(y)) - 1;
    // Mercator stretches the map away from the equator, so a pixel covers less ground by the
    // cosine of the latitude, and half as much at each further zoom.
    b.metres_per_pixel = std::cos(lat * kScene3dDeg) * 156543.033928 / n;
    b.px_x = (x - double(b.x0)) * kGroundTileSide;
    b.px_y = (y - double(b.y0)) * kGroundTileSide;
    return b;
}

Result<GroundTexture> fetch_ground_tiles(const std::string& key, double lat, double lon, std::uint32_t zoom,
                                         GroundImagery imagery, const Scene3dServices& services,
                                         const std::atomic<bool>* cancel) {
    // Beyond these the tile numbers stop being integers a request can carry.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) >= 90.0 || std::abs(lon) > 360.0 || zoom > 30)
        return fail("position invalide", "invalid position");
    const GroundTileBlock block = ground_tile_block(lat, lon, zoom);
    Result<GroundTexture> tex = imagery == GroundImagery::Vecteur
                                    ? scene3d_vector_ground(key, block, zoom, services, cancel)
                                    : scene3d_raster_ground(block, zoom, imagery, services, cancel);
    if (!tex) return tex;
    // The two fetchers fill only the image; the placement fields are set here so that both kinds
    // carry the same data.
    tex->lat = lat;
    tex->lon = lon;
    tex->px_x = block.px_x;
    tex->px_y = block.px_y;
    tex->metres_per_pixel = block.metres_per_pixel;
    tex->zoom = zoom;
    tex->imagery = imagery;
    return tex;
}

Result<SceneTerrain> fetch_terrain(const std::string& key, double lat, double lon, bool key_present,
                                   const Scene3dServices& services, const std::atomic<bool>* cancel) {
    if (key_present) {
        auto tiles = net::fetch_terrain_tiles(key, lat, lon, scene3d_maptiler_client(services, cancel));
        if (!tiles) return tiles.error();
        return SceneTerrain(std::move(tiles).value());
    }
    auto heights = net::fetch_elevations(kSceneElevationCount, lat, lon, kSceneElevationHalfSize,
                                         scene3d_elevation_client(services, cancel));
    if (!heights) return heights.error();
    const std::size_t n = kSceneElevationCount;
    // The sampler indexes n × n values, so a short list is refused before the grid is built.
    if (heights->size() != n * n) return net::incomplete_elevation_response();
    return SceneTerrain(ElevationGrid{std::move(heights).value(), lat, lon, kSceneElevationHalfSize, n});
}

std::optional<double> terrain_height_at(const TerrainTiles& t, double lat, double lon) {
    // Rejects sizes and zooms that would make the arithmetic or the reads below go out of range.
    if (t.size < 1 || t.zoom < 0 || t.zoom > 30 || t.heights.size() < std::size_t(t.size) * std::size_t(t.size))
        return std::nullopt;
    const double s = std::ldexp(double(kTerrainTileSide), t.zoom);
    // Pixel position in the whole world at this zoom, less the block's left edge, gives a column
    // in the height array; py does the same for rows from the north.
    const double px = (lon + 180.0) / 360.0 * s - double(kTerrainTileSide) * double(t.x0);
    const double py = s * scene3d_mercator_y(lat) - double(kTerrainTileSide) * double(t.y0);
    const double last = double(t.size - 1);
    // Written as a negated test so that NaN, from a bad position, is refused as well.
    if (!(px >= 0 && py >= 0 && px <= last && py <= last)) return std::nullopt;
    const std::size_t w = std::size_t(t.size);
    return scene3d_bilinear(px, py, w, w, [&](std::size_t row, std::size_t col) {
        return double(t.heights[col + w * row]);
    });
}

std::optional<double> terrain_height_at(const ElevationGrid& g, double lat, double lon) {
    if (g.n < 2 || g.half_size <= 0 || g.heights.size() < g.n * g.n) return std::nullopt;
    const double cells = double(g.n - 1);
    // East and north metres from the grid's centre, with the longitude scaled at the centre's
    // latitude as in scene_local_metres.
    const double east = (lon - g.centre_lon) * kScene3dDeg * kSceneEarthRadius * std::cos(g.centre_lat * kScene3dDeg);
    const double north = (lat - g.centre_lat) * kScene3dDeg * kSceneEarthRadius;
    // Maps -half_size to 0 and +half_size to the last sample: with n = 5 the centre falls on 2.
    // Row 0 is therefore the southern edge, unlike the tile heights.
    const double gx = (east + g.half_size) / (2 * g.half_size) * cells;
    const double gy = (north + g.half_size) / (2 * g.half_size) * cells;
    if (!(gx >= 0 && gy >= 0 && gx <= cells && gy <= cells)) return std::nullopt;
    return scene3d_bilinear(gx, gy, g.n, g.n, [&](std::size_t row, std::size_t col) {
        return g.heights[col + g.n * row];
    });
}

std::optional<double> terrain_height_at(const SceneTerrain& terrain, double lat, double lon) {
    // The overload is picked by the type the variant holds.
    return std::visit([&](const auto& grid) { return terrain_height_at(grid, lat, lon); }, terrain);
}

bool terrain_tile_changed(const TerrainTiles& t, double lat, double lon) {
    const double tiles = std::ldexp(1.0, std::clamp(t.zoom, 0, 30));
    // Compares with the nearest tile corner, not the tile underneath: at 5.4 it is 5, which suits
    // a block with x0 = 4; at 5.6 it is 6 and the block has changed. A NaN position also counts as
    // changed.
    const double cx = std::round((lon + 180.0) / 360.0 * tiles);
    const double cy = std::round(tiles * scene3d_mercator_y(lat));
    return cx != double(t.x0 + 1) || cy != double(t.y0 + 1);
}

std::array<double, 2> scene_local_metres(double lat0, double lon0, double lat, double lon) {
    // Longitude is scaled by the origin's latitude, not the point's, which makes the conversion
    // linear and exactly invertible; it suits short distances only.
    return {(lon - lon0) * kScene3dDeg * kSceneEarthRadius * std::cos(lat0 * kScene3dDeg),
            (lat - lat0) * kScene3dDeg * kSceneEarthRadius};
}

std::array<double, 2> scene_local_inverse(double lat0, double lon0, double east, double north) {
    // Must use the same origin as the forward conversion, because the cosine is taken there.
    return {lat0 + north / kSceneEarthRadius / kScene3dDeg,
            lon0 + east / (kSceneEarthRadius * std::cos(lat0 * kScene3dDeg)) / kScene3dDeg};
}

} // namespace vorn
