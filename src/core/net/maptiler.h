#pragma once
// The ground data of the 3D views from the user's own MapTiler key: the
// terrain-RGB relief around a point and the painted vector-tile map of a
// block of raster tiles. Every call blocks (requests one at a time): worker
// threads only. The key travels only in the request URL, trimmed and
// percent-encoded, and no message ever carries it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/geo/ground_paint.h"
#include "core/net/http.h"

namespace vorn::net {

// The service's address (a build setting): scheme and host.
std::string default_maptiler_base();

inline constexpr std::string_view kGroundUserAgent = "Vorn3D-Viewer/1.0 (3D view)";

struct MapTilerClient {
    std::string base = default_maptiler_base();  // no trailing slash
    std::function<Result<HttpResponse>(const std::string& url, const HttpOptions& options)> get =
        [](const std::string& url, const HttpOptions& options) { return http_get(url, options); };
};

// Appends `text` with every byte other than A–Z a–z 0–9 - . _ ~ written as
// "%XX" (upper-case hexadecimal, UTF-8 bytes one by one).
void percent_encode_component(std::string_view text, std::string& out);

// The key as sent: trimmed of white space; an empty key is "clé MapTiler
// requise …", one holding a control character is refused.
Result<std::string> clean_map_key(std::string_view key);

// Whether the relief comes from the terrain tiles (a usable key) rather than
// from Open-Meteo's elevation grid.
bool relief_uses_terrain(std::string_view key);

struct TerrainGrid {
    std::int32_t zoom = 0;
    std::int64_t x0 = 0;  // tile column of the left half
    std::int64_t y0 = 0;  // tile row of the upper half
    int size = 1024;
    std::vector<float> heights;  // metres, row-major from the north edge; NaN where no tile came
};

// The 2 × 2 block of 512-pixel terrain tiles around the point, at zoom 12,
// else 11. A missing tile leaves its quarter NaN; a key refused with 401 or
// 403 ends at once.
Result<TerrainGrid> fetch_terrain_tiles(std::string_view key, double lat, double lon,
                                        const MapTilerClient& client = {});

// The vector tiles under the k × k raster tiles from (x0, y0) at zoom z,
// painted into a (k × p)² RGBA picture at `m_per_px` metres per pixel.
Result<geo::GroundImage> fetch_vector_tiles(std::int64_t x0, std::int64_t y0, int z, int k, int p,
                                            std::string_view key, double m_per_px,
                                            const MapTilerClient& client = {});

} // namespace vorn::net
