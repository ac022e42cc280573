// One frame of the GPS map as the UI thread draws it: the header, a track of
// an hour at 25 Hz (90,000 points) coloured by speed with a highlighted
// range, the car with its heading, a gate and split lines, and the legend,
// over a 1400 × 900 area (and the same track plain). Goal: at most 2 ms per frame. No tiles (the tile
// widget's own figure is map_bench); the baseline, in the same run, is the
// same window holding an empty area of that size.
//
//   build/bench/map_window_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "map/map_state.h"
#include "support/imgui_headless.h"

namespace {

using namespace vorn;

Dataset hour_of_laps() {
    constexpr std::size_t n = 90'000;
    Dataset ds;
    ds.source = "bench.csv";
    Channel lat, lng, speed;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    speed.name = "speed";
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 25.0;
        const double a = 2 * std::numbers::pi * t / 90.0; // a 90 s lap
        ds.time.push_back(t);
        lat.values.push_back(47.95 + 0.004 * std::sin(a) + 0.001 * std::sin(3 * a));
        lng.values.push_back(0.21 + 0.006 * std::cos(a));
        speed.values.push_back(120 + 60 * std::sin(5 * a));
    }
    ds.channels = {lat, lng, speed};
    return ds;
}

void BM_MapWindowFrame(benchmark::State& state) {
    const bool with_map = state.range(0) != 0;
    const bool coloured = state.range(0) == 1;
    test::HeadlessImGui gui(1400, 900);
    const Dataset ds = hour_of_laps();
    map::MapState m = map::MapState::make_auto(ds, 0);
    m.background = MapBackground::Aucun;
    if (coloured) m.color = "speed";
    m.rebuild_track(ds);
    m.time_window = std::pair{600.0, 690.0};
    m.gate = map::Gate{{47.949, 0.216}, {47.951, 0.216}};
    m.splits = {GateConfig{{47.953, 0.21}, {47.955, 0.21}}};
    double cursor = 0;
    for (auto _ : state) {
        cursor = std::fmod(cursor + 0.04, 3600.0);
        ImDrawData* d = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1400, 900));
            ImGui::Begin("map", nullptr, ImGuiWindowFlags_NoDecoration);
            if (with_map) m.map_ui(ds, cursor);
            else ImGui::Dummy(ImVec2(1400, 900));
            ImGui::End();
        });
        benchmark::DoNotOptimize(d);
    }
    state.counters["points"] = double(m.track.points.size());
}
// map:0 the baseline, map:1 the coloured track, map:2 the plain one.
BENCHMARK(BM_MapWindowFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("map")->Unit(benchmark::kMicrosecond);

} // namespace
