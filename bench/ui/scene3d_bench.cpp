// The 3D scene's solids on the UI thread: 600 OpenStreetMap buildings around
// the car (about 3,000 walls and roofs) and the car body, extruded, shaded,
// projected, sorted and painted into a draw list, as one frame does. Goal:
// at most 3 times the baseline, in the same run, which fills the same
// polygons, already projected and shaded, into a draw list.
//
//   build/bench/scene3d_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "core/view3d/scene3d_view.h"
#include "support/imgui_headless.h"
#include "view3d/shaded_mesh.h"

namespace {

using namespace vorn;

constexpr double kBenchLat = 45.0, kBenchLon = 7.0;

// 600 buildings of four corners within 115 m of the car, 6 to 30 m high.
OsmBuildings bench_buildings() {
    OsmBuildings b;
    b.origin_lat = kBenchLat;
    b.origin_lon = kBenchLon;
    for (int i = 0; i < 600; ++i) {
        const double a = 2 * std::numbers::pi * i / 600.0 * 7.0;
        const double r = 12.0 + 100.0 * (i % 97) / 97.0;
        const double e = r * std::cos(a), n = r * std::sin(a), h = 3.0 + (i % 5);
        b.buildings.push_back({{{e - h, n - h}, {e + h, n - h}, {e + h, n + h}, {e - h, n + h}}, 6.0 + (i % 25)});
    }
    return b;
}

struct BenchScene {
    test::HeadlessImGui gui{1280, 800};
    Scene3dState s;
    SceneCamera cam;
    std::array<double, 9> attitude{};

    BenchScene() {
        s.buildings = bench_buildings();
        const Scene3dAttitude att{0.3, 0.02, -0.01};
        attitude = scene3d_attitude_matrix(att);
        cam = scene3d_chase_camera(scene3d_heading(attitude), 2.0, 55.0, {640, 400}, 800.0);
    }
    template <class Paint>
    ImDrawData* frame(const Paint& paint) {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration);
            paint(ImGui::GetWindowDrawList());
            ImGui::End();
        });
    }
};

void BM_Scene3dSolids(benchmark::State& state) {
    BenchScene b;
    std::size_t faces = 0;
    for (auto _ : state) {
        ImDrawData* d = b.frame([&](ImDrawList* dl) {
            const Scene3dRelief relief = scene3d_relief(b.s, kBenchLat, kBenchLon);
            const std::vector<ShadedFace> solids =
                scene3d_solids(b.s, relief, kBenchLat, kBenchLon, b.attitude, &b.cam);
            faces = solids.size();
            build_shaded_mesh(dl, b.cam, solids);
        });
        benchmark::DoNotOptimize(d);
    }
    state.counters["faces"] = double(faces);
}

void BM_Scene3dFillBaseline(benchmark::State& state) {
    BenchScene b;
    const Scene3dRelief relief = scene3d_relief(b.s, kBenchLat, kBenchLon);
    const std::vector<PaintedFace> painted =
        shade_faces(b.cam, scene3d_solids(b.s, relief, kBenchLat, kBenchLon, b.attitude));
    std::vector<ImVec2> pts;
    for (auto _ : state) {
        ImDrawData* d = b.frame([&](ImDrawList* dl) {
            for (const PaintedFace& f : painted) {
                pts.clear();
                for (const ScreenPos& p : f.points) pts.emplace_back(p[0], p[1]);
                dl->AddConvexPolyFilled(pts.data(), int(pts.size()), f.colour);
                if (f.outline) dl->AddPolyline(pts.data(), int(pts.size()), kOutlineColour, ImDrawFlags_Closed, 1.0f);
            }
        });
        benchmark::DoNotOptimize(d);
    }
    state.counters["faces"] = double(painted.size());
}

BENCHMARK(BM_Scene3dFillBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scene3dSolids)->Unit(benchmark::kMicrosecond);

} // namespace
