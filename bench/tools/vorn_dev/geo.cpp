// vorn_dev geo: the map's geodata machinery without a window.
//   geo tiles --source plan|satellite [--base URL] [--cache DIR] --lat LAT --lon LON
//             --zoom Z [--size WxH] OUT.png
//     fetches a view's tiles through the loader and the disk cache (DIR stands
//     for <home>/.vornviewer/tiles), composes them into OUT.png and prints
//     "OK tiles=<n> from_disk=<n> failed=<n> ms=<t>"; failed tiles leave a grey
//     square and still exit 0.
//   geo track RECORDING
//     loads RECORDING as the program does and prints the map's track of its
//     first GPS pair: "OK points=<n> lat=<min>..<max> lng=<min>..<max>
//     channels=<lat>,<lng>"; "NONE no GPS track: <why> <path>" when there is
//     no pair or its channels hold no position (exit 0); or "ERR <message>"
//     (exit 1).
//   geo elevation [--lang fr|en] --source open-meteo|srtm30m|eudem25m --base URL RECORDING
//     runs the track elevation job on RECORDING against the service at URL
//     (scheme and host) and prints "OK altitude samples=<n> requests=<r>" or
//     "ERR <message>" (exit 1).
//   geo terrain …, geo ground …: see geo_ground.cpp.
//   geo circuits save|recognise …: see geo_circuits.cpp.
#include <stb_image_write.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "common.h"
#include "base/i18n.h"
#include "core/geo/map_track.h"
#include "core/geo/track_elevation.h"
#include "core/geo/web_mercator.h"
#include "core/gps_pairs.h"
#include "core/import/importer.h"
#include "core/net/tile_loader.h"
#include "core/net/tile_source.h"
#include "framework/about.h"

namespace vorn::dev {
namespace {

int tiles_main(Args& args) {
    std::string source_name, base, cache, out;
    std::optional<double> lat, lon, zoom;
    double width = 1024, height = 768;
    while (!args.done()) {
        std::string_view a = args.next();
        auto v = a.substr(0, 2) == "--" ? args.value() : std::optional<std::string_view>(a);
        if (!v) return usage("geo tiles: " + std::string(a) + " needs a value");
        if (a == "--source") source_name = *v;
        else if (a == "--base") base = *v;
        else if (a == "--cache") cache = *v;
        else if (a == "--lat") lat = read_number(*v);
        else if (a == "--lon") lon = read_number(*v);
        else if (a == "--zoom") zoom = read_number(*v);
        else if (a == "--size") {
            auto x = v->find('x');
            auto w = read_number(v->substr(0, x)), h = x == std::string_view::npos ? std::nullopt : read_number(v->substr(x + 1));
            if (!w || !h || *w < 1 || *h < 1 || *w > 8192 || *h > 8192) return usage("geo tiles: bad --size");
            width = std::floor(*w), height = std::floor(*h);
        } else if (a.substr(0, 2) == "--") return usage("geo tiles: unknown option " + std::string(a));
        else if (out.empty()) out = a;
        else return usage("geo tiles: one OUT.png only");
    }
    if (source_name != "plan" && source_name != "satellite") return usage("geo tiles: --source plan|satellite");
    if (!lat || !lon || !zoom || *zoom < 0 || *zoom > 19 || std::fabs(*lon) > 180 || std::fabs(*lat) > 90)
        return usage("geo tiles: --lat, --lon and --zoom (0 … 19) are needed");
    if (out.empty()) return usage("geo tiles: OUT.png is needed");

    net::TileSource source = source_name == "plan" ? net::plan_tile_source(base) : net::aerial_tile_source(base);
    net::TileFetchOptions options{net::tile_user_agent(ui::AboutLinks{}.maker_url), std::nullopt};
    if (!cache.empty()) options.disk_dir = net::tile_cache_dir_under(cache);

    geo::MapView view{geo::mercator_from_latlon({*lat, *lon}), *zoom, width, height};
    std::vector<geo::TileId> tiles = geo::visible_tiles(view, source.max_zoom);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<net::TileImage> got;
    {
        net::TileLoader loader(source, options);
        loader.want(tiles);
        auto end = t0 + std::chrono::seconds(60);
        while (!loader.idle() && std::chrono::steady_clock::now() < end) {
            for (auto& t : loader.take_ready(64)) got.push_back(std::move(t));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (auto& t : loader.take_ready(1024)) got.push_back(std::move(t));
    }
    long ms = long(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());

    const int w = int(width), h = int(height);
    std::vector<std::uint8_t> canvas(std::size_t(w) * std::size_t(h) * 4, 200);
    int from_disk = 0;
    for (const net::TileImage& t : got) {
        from_disk += t.from_disk;
        double n = std::exp2(t.id.z);
        geo::MercatorPoint a = view.to_screen({t.id.x / n, t.id.y / n});
        geo::MercatorPoint b = view.to_screen({(t.id.x + 1) / n, (t.id.y + 1) / n});
        // The pixels whose centres lie in the tile: neighbours never overlap.
        int x0 = std::max(0, int(std::ceil(a.x - 0.5))), x1 = std::min(w, int(std::ceil(b.x - 0.5)));
        int y0 = std::max(0, int(std::ceil(a.y - 0.5))), y1 = std::min(h, int(std::ceil(b.y - 0.5)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int sx = std::clamp(int((x + 0.5 - a.x) / (b.x - a.x) * t.width), 0, t.width - 1);
                int sy = std::clamp(int((y + 0.5 - a.y) / (b.y - a.y) * t.height), 0, t.height - 1);
                const std::uint8_t* src = &t.rgba[(std::size_t(sy) * std::size_t(t.width) + std::size_t(sx)) * 4];
                std::copy(src, src + 4, &canvas[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]);
            }
    }
    if (!stbi_write_png(out.c_str(), w, h, 4, canvas.data(), w * 4)) {
        std::printf("ERR cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("OK tiles=%zu from_disk=%d failed=%zu ms=%ld\n", tiles.size(), from_disk, tiles.size() - got.size(), ms);
    return 0;
}

int track_main(Args& args) {
    auto path = args.value();
    if (!path || !args.done()) return usage("geo track needs one recording");
    auto loaded = load_file(std::string(*path), ImportScope::RecordingsAndVideos);
    if (!loaded) {
        std::printf("ERR %s\n", loaded.error().en.c_str());
        return 1;
    }
    const Dataset& ds = loaded->dataset;
    // Without a pair, or with one that holds no fix (a camera whose position
    // is in streams the reader does not take), the map has nothing to draw:
    // said in words rather than as an empty range.
    const std::optional<GpsPair> pair = first_gps_pair(ds);
    if (!pair) {
        std::printf("NONE no GPS track: no latitude/longitude channel pair %s\n", std::string(*path).c_str());
        return 0;
    }
    const std::string& lat = pair->lat;
    const std::string& lng = pair->lng;
    const MapTrack t = extract_gps_track(ds, lat, lng);
    if (t.points.empty()) {
        std::printf("NONE no GPS track: %s,%s hold no position %s\n", lat.c_str(), lng.c_str(),
                    std::string(*path).c_str());
        return 0;
    }
    std::printf("OK points=%zu lat=%.6f..%.6f lng=%.6f..%.6f channels=%s,%s\n", t.points.size(), t.lat_min,
                t.lat_max, t.lng_min, t.lng_max, lat.c_str(), lng.c_str());
    return 0;
}

int elevation_main(Args& args) {
    std::string source_name, base, path;
    std::uint8_t lang = 0;
    while (!args.done()) {
        std::string_view a = args.next();
        if (a.substr(0, 2) != "--") {
            if (!path.empty()) return usage("geo elevation: one RECORDING only");
            path = a;
            continue;
        }
        auto v = args.value();
        if (!v) return usage("geo elevation: " + std::string(a) + " needs a value");
        if (a == "--source") source_name = *v;
        else if (a == "--base") base = *v;
        else if (a == "--lang") {
            auto l = read_lang(*v);
            if (!l) return usage("geo elevation: --lang fr|en");
            lang = *l;
        } else return usage("geo elevation: unknown option " + std::string(a));
    }
    ElevationSource source;
    if (source_name == "open-meteo") source = ElevationSource::OpenMeteo;
    else if (source_name == "srtm30m") source = ElevationSource::Srtm30m;
    else if (source_name == "eudem25m") source = ElevationSource::Eudem25m;
    else return usage("geo elevation: --source open-meteo|srtm30m|eudem25m");
    if (base.empty() || path.empty()) return usage("geo elevation: --base URL and RECORDING are needed");
    set_language(lang);
    auto loaded = load_file(path, ImportScope::RecordingsAndVideos);
    if (!loaded) {
        std::printf("ERR %s\n", loaded.error().text().c_str());
        return 1;
    }
    auto input = track_elevation_input(loaded->dataset, source);
    if (!input) {
        std::printf("ERR %s\n", tr("Canaux gps_lat / gps_lng absents.", "Channels gps_lat / gps_lng are missing."));
        return 1;
    }
    net::ElevationClient client;
    client.open_meteo_base = client.open_topo_base = base;
    int requests = 0;
    client.get = [&requests](const std::string& url, const net::HttpOptions& options) {
        ++requests;
        return net::http_get(url, options);
    };
    auto heights =
        compute_track_elevation(source, input->time, input->latitude, input->longitude, input->valid, client);
    if (!heights) {
        std::printf("ERR %s\n", heights.error().text().c_str());
        return 1;
    }
    std::printf("OK altitude samples=%zu requests=%d\n", heights->size(), requests);
    return 0;
}

} // namespace

// The 3D views' ground data (geo_ground.cpp).
int geo_terrain_main(Args& args);
int geo_ground_main(Args& args);
// The circuits library (geo_circuits.cpp).
int geo_circuits_main(Args& args);

int geo_main(Args args) {
    auto verb = args.value();
    if (!verb) return usage("geo needs a verb");
    if (*verb == "tiles") return tiles_main(args);
    if (*verb == "track") return track_main(args);
    if (*verb == "elevation") return elevation_main(args);
    if (*verb == "terrain") return geo_terrain_main(args);
    if (*verb == "ground") return geo_ground_main(args);
    if (*verb == "circuits") return geo_circuits_main(args);
    return usage("unknown geo verb " + std::string(*verb));
}

} // namespace vorn::dev
