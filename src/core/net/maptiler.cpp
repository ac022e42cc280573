/*
 * Downloads map tiles around a place and turns them into heights or a painted ground image. Both
 * fetchers clean the key, percent-encode it into each URL and send requests one after another
 * through `client.get`. Terrain tiles are decoded from WebP into one shared 2 × 2 grid, while
 * vector tiles are gathered and handed to the painter together. A tile that fails is usually
 * skipped and its message kept in `last`, which becomes the error only when no tile succeeded, so
 * a result may be partial.
 */
#include "core/net/maptiler.h"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/geo/web_mercator.h"

namespace vorn::net {
namespace {

// Side of a terrain tile in pixels. Tiles are written at 0 or 512 in each direction, so
// `grid.size` must be at least 1024.
constexpr int kTerrainTile = 512;
// Deepest zoom requested for vector tiles; deeper blocks are drawn from their ancestors at this
// zoom.
constexpr int kMaxVectorZoom = 14;

// The other fields keep their defaults, among them compressed transfer, the 30 s limit and no
// cancel flag.
HttpOptions ground_options() {
    HttpOptions o;
    o.headers.push_back({"Accept", "*/*"});
    o.user_agent = std::string(kGroundUserAgent);
    return o;
}

// The HTTP layer's texts already begin "réseau : " / "network: "; the
// prefix is added only where one is missing, so it never reads twice.
Msg network_failure(const Msg& transport) {
    // `rfind` with position 0 can match only at the start, which makes it a prefix test.
    auto prefixed = [](const std::string& text, const std::string& prefix) {
        return text.rfind(prefix, 0) == 0 ? text : prefix + text;
    };
    return {prefixed(transport.fr, "réseau : "), prefixed(transport.en, "network: ")};
}

Msg webp_failure(VP8StatusCode status) {
    auto both = [](const char* fr, const char* en) { return Msg{fr, en}; };
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return both("mémoire insuffisante", "out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return both("fonction WebP non prise en charge", "unsupported WebP feature");
    case VP8_STATUS_NOT_ENOUGH_DATA: return both("données WebP tronquées", "truncated WebP data");
    default: return both("données WebP invalides", "invalid WebP data");
    }
}

Msg unreadable_tile(const Msg& why) {
    return {"tuile illisible : " + why.fr, "unreadable tile: " + why.en};
}

// The status survives only inside the message, so this depends on the "HTTP {}" wording built in
// `fetch_terrain_tiles`; changing that text would silently disable the test.
bool says_key_refused(const Msg& m) {
    return m.fr.find("HTTP 401") != std::string::npos || m.fr.find("HTTP 403") != std::string::npos;
}

// Decodes one terrain tile into its quarter of the grid, or says why not.
std::optional<Msg> write_terrain_tile(const std::string& body, TerrainGrid& grid, int r, int c) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(body.data());
    WebPBitstreamFeatures features;
    const VP8StatusCode st = WebPGetFeatures(data, body.size(), &features);
    if (st != VP8_STATUS_OK) return unreadable_tile(webp_failure(st));
    // The size is checked from the header, before a hostile one can ask for
    // a huge decoding buffer.
    if (features.width != kTerrainTile || features.height != kTerrainTile) {
        const std::string t = fmt::format("taille de tuile inattendue : {}px", features.width);
        return Msg{t, t};
    }
    std::vector<std::uint8_t> rgb(std::size_t(kTerrainTile) * kTerrainTile * 3);
    WebPDecoderConfig config;
    // Fails when the WebP headers and the linked library have incompatible versions.
    if (!WebPInitDecoderConfig(&config)) return unreadable_tile(webp_failure(VP8_STATUS_INVALID_PARAM));
    config.output.colorspace = MODE_RGB;
    // The decoder writes straight into `rgb`, whose size is right only because the dimensions were
    // checked above. `WebPFreeDecBuffer` leaves external memory alone, so the vector remains the
    // owner.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgb.data();
    config.output.u.RGBA.stride = kTerrainTile * 3;
    config.output.u.RGBA.size = rgb.size();
    const VP8StatusCode decoded = WebPDecode(data, body.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) return unreadable_tile(webp_failure(decoded));
    for (int y = 0; y < kTerrainTile; ++y) {
        // Start of this tile's line within the full grid: for r = 1, c = 1, y = 0 it is row 512,
        // column 512.
        float* row = grid.heights.data() + std::size_t(r * kTerrainTile + y) * std::size_t(grid.size) +
                     std::size_t(c * kTerrainTile);
        const std::uint8_t* px = rgb.data() + std::size_t(y) * kTerrainTile * 3;
        for (int x = 0; x < kTerrainTile; ++x, px += 3)
            row[x] = float(px[0] * 65536 + px[1] * 256 + px[2]) * 0.1f - 10000.0f;
    }
    return std::nullopt;
}

} // namespace

std::string default_maptiler_base() { return VORN_MAPTILER_HOST; }

// Appends to `out` without clearing it. Works byte by byte, so "é" in UTF-8 becomes "%C3%A9"; the
// unsigned copy keeps the `kHex` indexes within 0 to 15.
void percent_encode_component(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
}

// Blanks around the key are dropped, but a tab or line break inside it is an error. An inner space
// is accepted and later sent as "%20".
Result<std::string> clean_map_key(std::string_view key) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!key.empty() && space(key.front())) key.remove_prefix(1);
    while (!key.empty() && space(key.back())) key.remove_suffix(1);
    if (key.empty())
        return fail("clé MapTiler requise (bouton clé de la Vue 3D)", "MapTiler key required (3D view's key button)");
    for (const char ch : key) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7f)
            return fail("clé MapTiler invalide : caractère de contrôle", "invalid MapTiler key: control character");
    }
    return std::string(key);
}

// Checks the key's form only; no request is made, so the service may still refuse it.
bool relief_uses_terrain(std::string_view key) { return clean_map_key(key).ok(); }

Result<TerrainGrid> fetch_terrain_tiles(std::string_view key, double lat, double lon, const MapTilerClient& client) {
    auto clean = clean_map_key(key);
    if (!clean) return clean.error();
    if (!std::isfinite(lat) || !std::isfinite(lon)) return fail("position invalide", "invalid position");
    std::string encoded;
    percent_encode_component(*clean, encoded);
    // The projection clamps ±90° to Mercator's edge; the longitude fraction is
    // held near the world so the tile numbers stay small integers.
    const geo::MercatorPoint m = geo::mercator_from_latlon({lat, lon});
    const double fx = std::clamp(m.x, -1.0, 2.0), fy = std::clamp(m.y, 0.0, 1.0);
    const HttpOptions options = ground_options();

    std::optional<Msg> last;
    // Zoom 11 is tried only when zoom 12 wrote no tile at all; a single tile is enough to return
    // the grid.
    for (const int z : {12, 11}) {
        const std::int64_t n = std::int64_t(1) << z;
        TerrainGrid grid;
        grid.zoom = z;
        // Rounding picks the tile corner nearest the point and makes it the centre of the block.
        // At 100.3 tiles, x0 is 99 and the block spans 99 to 101; at 100.7 it spans 100 to 102.
        // The point thus stays at least half a tile from the block's edge.
        grid.x0 = std::int64_t(std::round(double(n) * fx)) - 1;
        grid.y0 = std::int64_t(std::round(double(n) * fy)) - 1;
        // NaN marks heights that never arrived, so callers must expect it even in a successful
        // grid.
        grid.heights.assign(std::size_t(grid.size) * std::size_t(grid.size), std::numeric_limits<float>::quiet_NaN());
        bool written = false;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                const std::int64_t x = grid.x0 + c, y = grid.y0 + r;
                // There is no wrap around the 180° meridian: columns beyond the world are skipped
                // and stay NaN.
                if (x < 0 || y < 0 || x >= n || y >= n) continue;
                const std::string url =
                    fmt::format("{}/tiles/terrain-rgb-v2/{}/{}/{}.webp?key={}", client.base, z, x, y, encoded);
                auto resp = client.get(url, options);
                if (!resp) {
                    last = network_failure(resp.error());
                    continue;
                }
                if (resp->status < 200 || resp->status > 299) {
                    const std::string t = fmt::format("Terrain-RGB : HTTP {}", resp->status);
                    last = Msg{t, t};
                    continue;
                }
                if (auto failed = write_terrain_tile(resp->body, grid, r, c)) {
                    last = std::move(*failed);
                    continue;
                }
                written = true;
            }
        if (written) return grid;
        // A refused key would fail at zoom 11 as well, so this saves another round of requests.
        if (last && says_key_refused(*last))
            return Msg{last->fr + " — clé MapTiler invalide ?", last->en + " — invalid MapTiler key?"};
    }
    if (last) return *last;
    return fail("aucune tuile de relief", "no terrain tile");
}

Result<geo::GroundImage> fetch_vector_tiles(std::int64_t x0, std::int64_t y0, int z, int k, int p,
                                            std::string_view key, double m_per_px, const MapTilerClient& client) {
    auto clean = clean_map_key(key);
    if (!clean) return clean.error();
    std::string encoded;
    percent_encode_component(*clean, encoded);
    // These bounds keep the shift `s` at 16 or less and make the block at least one tile wide, so
    // `c1` is never below `c0`.
    z = std::clamp(z, 0, 30);
    k = std::clamp(k, 1, 16);
    p = std::clamp(p, 1, 1024);
    // Far beyond any world: keeps x0 + k from overflowing.
    constexpr std::int64_t kFar = std::int64_t(1) << 40;
    x0 = std::clamp(x0, -kFar, kFar);
    y0 = std::clamp(y0, -kFar, kFar);
    // With z = 16, x0 = 33001 and k = 4, `s` is 2 and the columns run from 8250 to 8251: two tiles
    // cover four. Up to zoom 14 `s` is 0 and tiles map one to one.
    const int zv = std::min(z, kMaxVectorZoom), s = z - zv;
    const std::int64_t n = std::int64_t(1) << zv;
    // Arithmetic shifts: a block starting left of the world maps to column -1.
    const std::int64_t c0 = x0 >> s, c1 = (x0 + k - 1) >> s;
    const std::int64_t r0 = y0 >> s, r1 = (y0 + k - 1) >> s;
    const HttpOptions options = ground_options();

    std::vector<geo::VectorTile> tiles;
    std::optional<Msg> last;
    for (std::int64_t y = std::max<std::int64_t>(r0, 0); y <= std::min(r1, n - 1); ++y)
        for (std::int64_t x = std::max<std::int64_t>(c0, 0); x <= std::min(c1, n - 1); ++x) {
            const std::string url = fmt::format("{}/tiles/v3/{}/{}/{}.pbf?key={}", client.base, zv, x, y, encoded);
            auto resp = client.get(url, options);
            if (!resp) {
                last = network_failure(resp.error());
                continue;
            }
            const int st = resp->status;
            // Unlike other failures this ends the whole call, even if earlier tiles were decoded.
            if (st == 401 || st == 403)
                return fail(fmt::format("HTTP {} — clé MapTiler invalide ?", st),
                            fmt::format("HTTP {} — invalid MapTiler key?", st));
            if (st < 200 || st > 299) {
                const std::string t = fmt::format("tuile vectorielle : HTTP {}", st);
                last = Msg{t, t};
                continue;
            }
            const std::string& body = resp->body;
            // These two bytes open a gzip stream. curl inflates only what the server labels as
            // compressed, so an unlabelled body gets here and is named for what it is instead of
            // failing obscurely in the decoder.
            if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f &&
                static_cast<unsigned char>(body[1]) == 0x8b) {
                last = fail("décodage MVT : tuile compressée (gzip) non décodée par le transport",
                            "MVT decoding: gzip-compressed tile not decoded by the transport");
                continue;
            }
            auto layers = geo::decode_vector_tile(body);
            if (!layers) {
                last = Msg{"décodage MVT : " + layers.error().fr, "MVT decoding: " + layers.error().en};
                continue;
            }
            tiles.push_back({x, y, std::move(*layers)});
        }
    // One decoded tile is enough to paint. The tiles carry numbers at zoom `zv` while the block
    // keeps those of zoom `z`, so `s` goes along to relate the two.
    if (tiles.empty()) return last ? *last : fail("aucune tuile vectorielle", "no vector tile");
    return geo::paint_vector_ground(tiles, {x0, y0, s, p}, k, m_per_px);
}

} // namespace vorn::net
