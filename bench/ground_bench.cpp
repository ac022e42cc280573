// The 3D views' vector ground: decoding the nine real-world tiles of one city
// block (San Francisco, zoom 15, from the public vector-tile samples that
// scripts/setup fetches) and painting the 3 × 3 block at 768 × 768. Target:
// at most 30 ms for both. The baseline is the background fill alone, in the
// same run. Run from the project root or a build folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/geo/ground_paint.h"
#include "core/geo/mvt.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::geo;

constexpr std::int64_t kX0 = 5237, kY0 = 12665;

std::vector<std::string> city_tiles() {
    const fs::path rel = "build-assets/mvt/node_modules/@mapbox/mvt-fixtures/real-world/sanfrancisco";
    for (const char* up_text : {".", "..", "../.."}) {
        const fs::path up = up_text;
        if (!fs::is_directory(up / rel)) continue;
        std::vector<std::string> out;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                std::ifstream in(up / rel / ("15-" + std::to_string(kX0 + c) + "-" + std::to_string(kY0 + r) + ".mvt"),
                                 std::ios::binary);
                std::ostringstream s;
                s << in.rdbuf();
                out.push_back(s.str());
            }
        return out;
    }
    return {};
}

void BM_DecodeAndPaintCityBlock(benchmark::State& state) {
    const std::vector<std::string> bytes = city_tiles();
    if (bytes.empty()) {
        state.SkipWithError("vector-tile sample set absent (place @mapbox/mvt-fixtures under build-assets/mvt/node_modules)");
        return;
    }
    const double m_per_px = std::cos(37.77 * 3.14159265358979 / 180) * 156543.033928 / std::ldexp(1.0, 15);
    for (auto _ : state) {
        std::vector<VectorTile> tiles;
        for (int i = 0; i < 9; ++i) {
            auto layers = decode_vector_tile(bytes[std::size_t(i)]);
            if (layers) tiles.push_back({kX0 + i % 3, kY0 + i / 3, std::move(*layers)});
        }
        GroundImage img = paint_vector_ground(tiles, {kX0, kY0, 0, 256}, 3, m_per_px);
        benchmark::DoNotOptimize(img.rgba.data());
    }
}
BENCHMARK(BM_DecodeAndPaintCityBlock)->Unit(benchmark::kMillisecond);

void BM_BackgroundOnly(benchmark::State& state) {
    for (auto _ : state) {
        GroundImage img = make_ground_image(768);
        benchmark::DoNotOptimize(img.rgba.data());
    }
}
BENCHMARK(BM_BackgroundOnly)->Unit(benchmark::kMillisecond);

} // namespace
