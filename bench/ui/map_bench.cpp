// One frame of the map widget over a 1400 × 900 view at zoom 16 with every
// tile already resident (decoded by the loader from the disk cache): the UI
// thread's cost. Goal: at most 1 ms per frame. The baseline, in the same run,
// is the same window without the map. Headless frames have no GL context,
// so the texture uploads themselves are not in the figure.
//
//   build/bench/map_bench
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "framework/tile_map.h"
#include "support/imgui_headless.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;

void window(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1400, 900));
    ImGui::Begin("map", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

void BM_MapFrame(benchmark::State& state) {
    const bool with_map = state.range(0) != 0;
    test::HeadlessImGui gui(1400, 900);
    ui::MapViewState view;
    view.view = {geo::mercator_from_latlon({47.95, 0.21}), 16, 1400, 900};
    fs::path cache = fs::temp_directory_path() / "vorn_map_bench_tiles";
    net::TileSource source = net::plan_tile_source("http://127.0.0.1:1");
    std::vector<std::uint8_t> px(256 * 256 * 3, 150);
    for (const geo::TileId& t : geo::visible_tiles(view.view, 19)) {
        fs::path p = net::tile_cache_path(cache, source, t);
        fs::create_directories(p.parent_path());
        stbi_write_png(p.c_str(), 256, 256, 3, px.data(), 256 * 3);
    }
    ui::TileLayer layer(source, net::TileFetchOptions{{}, cache}, [] {});
    auto tiles = geo::visible_tiles(view.view, 19);
    for (int i = 0; i < 2000 && layer.resident_count() < tiles.size(); ++i) {
        gui.frame([&] { window([&] { ui::tile_map("##m", view, &layer, ImVec2(1400, 900)); }); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (layer.resident_count() < tiles.size()) state.SkipWithError("tiles did not load from the disk cache");
    for (auto _ : state) {
        ImDrawData* d = gui.frame([&] {
            window([&] {
                if (with_map) ui::tile_map("##m", view, &layer, ImVec2(1400, 900));
                else ImGui::Dummy(ImVec2(1400, 900));
            });
        });
        benchmark::DoNotOptimize(d);
    }
    state.counters["tiles"] = double(tiles.size());
    fs::remove_all(cache);
}
BENCHMARK(BM_MapFrame)->Arg(0)->Arg(1)->ArgName("map")->Unit(benchmark::kMicrosecond);

} // namespace
