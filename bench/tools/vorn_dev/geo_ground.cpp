// vorn_dev geo terrain / geo ground: the 3D views' ground data without a window.
//   geo terrain [--lang fr|en] --base URL --key KEY LAT LON OUT.pfm
//     fetches the terrain-RGB block around the point from the service at URL
//     (scheme and host), writes the 1024 × 1024 heights as a PFM (metres,
//     NaN where no tile came) and prints "OK zoom=<z> nan_quarters=<q>", or
//     "ERR <message>" (exit 1).
//   geo ground [--lang fr|en] --base URL --key KEY --zoom Z LAT LON OUT.png
//     paints the vector ground of the 3 × 3 block of 256-pixel raster tiles
//     around the point at zoom Z into a 768 × 768 OUT.png and prints "OK", or
//     "ERR <message>" (exit 1).
#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "common.h"
#include "base/i18n.h"
#include "core/geo/web_mercator.h"
#include "core/net/maptiler.h"

namespace vorn::dev {
namespace {

struct GroundArgs {
    std::uint8_t lang = 0;
    std::string base, key, out;
    std::optional<double> zoom;
    std::vector<double> numbers;  // LAT LON
    bool key_given = false;
};

// Parses the shared arguments; a problem is printed as usage (exit 2).
std::optional<int> read_ground_args(Args& args, const char* verb, bool wants_zoom, GroundArgs& g) {
    const std::string name = std::string("geo ") + verb + ": ";
    while (!args.done()) {
        std::string_view a = args.next();
        if (a.substr(0, 2) != "--") {
            if (g.numbers.size() < 2) {
                auto n = read_number(a);
                if (!n) return usage(name + "LAT and LON must be numbers");
                g.numbers.push_back(*n);
            } else if (g.out.empty()) {
                g.out = a;
            } else {
                return usage(name + "one output file only");
            }
            continue;
        }
        auto v = args.value();
        if (!v) return usage(name + std::string(a) + " needs a value");
        if (a == "--base") g.base = *v;
        else if (a == "--key") g.key = *v, g.key_given = true;
        else if (a == "--zoom" && wants_zoom) g.zoom = read_number(*v);
        else if (a == "--lang") {
            auto l = read_lang(*v);
            if (!l) return usage(name + "--lang fr|en");
            g.lang = *l;
        } else return usage(name + "unknown option " + std::string(a));
    }
    if (g.base.empty() || !g.key_given || g.numbers.size() < 2 || g.out.empty())
        return usage(name + "--base URL, --key KEY, LAT, LON and the output file are needed");
    if (wants_zoom && (!g.zoom || *g.zoom < 0 || *g.zoom > 22)) return usage(name + "--zoom 0 … 22");
    set_language(g.lang);
    return std::nullopt;
}

int print_error(const Msg& m) {
    std::printf("ERR %s\n", m.text().c_str());
    return 1;
}

int terrain_main(Args& args) {
    GroundArgs g;
    if (auto bad = read_ground_args(args, "terrain", false, g)) return *bad;
    net::MapTilerClient client;
    client.base = g.base;
    auto grid = net::fetch_terrain_tiles(g.key, g.numbers[0], g.numbers[1], client);
    if (!grid) return print_error(grid.error());
    int nan_quarters = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            nan_quarters += std::isnan(grid->heights[std::size_t(r * 512) * 1024 + std::size_t(c * 512)]) ? 1 : 0;
    std::FILE* f = std::fopen(g.out.c_str(), "wb");
    if (!f) return print_error({"Écriture impossible : " + g.out, "Cannot write: " + g.out});
    // PFM: a negative scale says little-endian; rows go from the bottom up.
    std::fprintf(f, "Pf\n%d %d\n-1.0\n", grid->size, grid->size);
    for (int row = grid->size - 1; row >= 0; --row)
        std::fwrite(grid->heights.data() + std::size_t(row) * std::size_t(grid->size), sizeof(float),
                    std::size_t(grid->size), f);
    const bool written = std::fclose(f) == 0;
    if (!written) return print_error({"Écriture impossible : " + g.out, "Cannot write: " + g.out});
    std::printf("OK zoom=%d nan_quarters=%d\n", grid->zoom, nan_quarters);
    return 0;
}

int ground_main(Args& args) {
    GroundArgs g;
    if (auto bad = read_ground_args(args, "ground", true, g)) return *bad;
    const int z = int(*g.zoom);
    const geo::MercatorPoint m = geo::mercator_from_latlon({g.numbers[0], g.numbers[1]});
    const double n = std::ldexp(1.0, z);
    const auto x0 = std::int64_t(std::floor(std::clamp(m.x, 0.0, 1.0) * n)) - 1;
    const auto y0 = std::int64_t(std::floor(std::clamp(m.y, 0.0, 1.0) * n)) - 1;
    const double scale = std::cos(g.numbers[0] * std::numbers::pi / 180) * 156543.033928 / n;
    net::MapTilerClient client;
    client.base = g.base;
    auto img = net::fetch_vector_tiles(x0, y0, z, 3, 256, g.key, scale, client);
    if (!img) return print_error(img.error());
    if (!stbi_write_png(g.out.c_str(), img->width, img->height, 4, img->rgba.data(), img->width * 4))
        return print_error({"Écriture impossible : " + g.out, "Cannot write: " + g.out});
    std::printf("OK\n");
    return 0;
}

} // namespace

int geo_terrain_main(Args& args) { return terrain_main(args); }
int geo_ground_main(Args& args) { return ground_main(args); }

} // namespace vorn::dev
