// The "3D Render" window's whole frame (ImGui, the model, the read-back-free
// swap) drawn through GL against its processor path, in the same run: the
// 300 k display subset of a 2.5 M-splat scene, then all 2.5 M splats; and a
// textured mesh's frame against a frame of the empty view. Under Xvfb, Mesa
// rasterises in software, so both paths run on the processor and there is
// no goal on the times. Goal: with an unchanged order the GL path uploads
// 144 bytes a frame, under 1/10,000 of the bytes of vertices and indices the
// processor path hands ImGui's renderer for the 300 k subset (counters
// upload_bytes and cpu_bytes; ratio).
//
//   xvfb-run -a -s '-screen 0 1600x900x24' build/bench/view3d_gl_bench
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "framework/window.h"
#include "view3d/mesh_gpu.h"
#include "view3d/splat_gpu.h"
#include "view3d/splat_window.h"

namespace {

using namespace vorn;

constexpr float kBenchW = 1024, kBenchH = 700;

// Opened and closed by main: the framework's own statics must outlive it.
std::unique_ptr<ui::MainWindow> g_bench_window;

ui::MainWindow* bench_window() { return g_bench_window.get(); }

// 2.5 M splats in a 200 × 200 × 20 m slab, small and mostly opaque, with
// varied colours; the same every run.
const SplatScene& bench_scene() {
    static const SplatScene scene = [] {
        SplatScene s;
        s.path = "/nonexistent/view3d_gl_bench/scene.ply";
        std::uint32_t seed = 12345;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        const std::size_t n = 2'500'000;
        s.centres.reserve(n);
        s.covariances.reserve(n);
        s.colours.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            s.centres.push_back({next() * 200 - 100, next() * 200 - 100, next() * 20});
            const float r = 0.05f + 0.3f * next();
            s.covariances.push_back(splat_covariance({1, 0, 0, 0}, {r, r * (0.5f + next()), r}));
            s.colours.push_back(std::uint32_t(next() * 255) | std::uint32_t(next() * 255) << 8 |
                                std::uint32_t(next() * 255) << 16 | std::uint32_t(150 + next() * 105) << 24);
        }
        s.total_in_file = n;
        return s;
    }();
    return scene;
}

// A 256 × 256-quad sheet (131 k triangles) with a 1024² texture, 100 m a side.
TexturedMesh bench_mesh() {
    TexturedMesh m;
    m.path = "/nonexistent/view3d_gl_bench/sheet.obj";
    const int n = 256;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float u = float(i) / n, v = float(j) / n;
            m.vertices.push_back({{u * 100 - 50, 3 * std::sin(u * 12) * std::cos(v * 9), v * 100 - 50},
                                  {0, 1, 0},
                                  {u, 1 - v}});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const auto a = std::uint32_t(j * (n + 1) + i), b = a + 1, c = a + std::uint32_t(n + 1), d = c + 1;
            for (std::uint32_t k : {a, b, d, a, d, c}) m.indices.push_back(k);
        }
    m.draws.push_back({0, std::uint32_t(m.indices.size()), 0});
    RgbaImage tex{1024, 1024, {}};
    tex.pixels.resize(std::size_t(1024) * 1024 * 4);
    for (std::size_t p = 0; p < tex.pixels.size(); p += 4) {
        const std::size_t x = (p / 4) % 1024, y = (p / 4) / 1024;
        tex.pixels[p] = std::uint8_t(x / 4);
        tex.pixels[p + 1] = std::uint8_t(y / 4);
        tex.pixels[p + 2] = std::uint8_t(((x / 64 + y / 64) % 2) * 200);
        tex.pixels[p + 3] = 255;
    }
    m.textures.push_back(std::move(tex));
    return m;
}

void bench_frame(ui::MainWindow& window, SplatWindow& w) {
    static const Dataset recording;
    double cursor = 0;
    window.begin_frame(false);
    w.show(recording, 0, cursor, ImVec2(0, 0), ImVec2(kBenchW, kBenchH));
    window.end_frame();
    glFinish();  // the software rasteriser's work belongs to the frame
}

// Frames drawn until the depth order covers the whole subset.
bool bench_until_ordered(ui::MainWindow& window, SplatWindow& w) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < end) {
        bench_frame(window, w);
        if (!w.sort_load && w.order_by_index && w.subset && w.order_by_index->size() == w.subset->indices->size() &&
            (w.splats_drawn_by_gpu || w.cpu_mesh))
            return true;
    }
    return false;
}

void BM_SplatFrame(benchmark::State& state) {
    ui::MainWindow* window = bench_window();
    if (!window) return state.SkipWithError("no GL window (run under xvfb-run)");
    const bool cpu = state.range(0) != 0;
    SplatWindow w;
    w.open = true;
    w.no_gpu = cpu;
    w.hud = false;
    w.display_budget = std::uint64_t(state.range(1));
    w.install_scene(bench_scene());
    w.camera.distance = 150;
    if (!bench_until_ordered(*window, w)) return state.SkipWithError("no depth order in time");
    bench_frame(*window, w);  // a frame with the order unchanged
    for (auto _ : state) bench_frame(*window, w);
    const double shown = double(w.subset->indices->size());
    state.counters["splats"] = shown;
    if (cpu && w.cpu_mesh) {
        const double quads = double(w.cpu_mesh->vertices.size() / 4);
        state.counters["cpu_bytes"] = quads * (4 * sizeof(ImDrawVert) + 6 * sizeof(ImDrawIdx));
    } else if (w.splat_gpu) {
        state.counters["upload_bytes"] = double(w.splat_gpu->uploads().last_bytes);
    }
    if (!cpu != w.splats_drawn_by_gpu) state.SkipWithError("drawn by the other path");
}
// (processor?, budget): the 300 k subset, then the whole scene.
BENCHMARK(BM_SplatFrame)
    ->ArgNames({"cpu", "budget"})
    ->Args({0, 300'000})
    ->Args({1, 300'000})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_MeshFrame(benchmark::State& state) {
    ui::MainWindow* window = bench_window();
    if (!window) return state.SkipWithError("no GL window (run under xvfb-run)");
    const bool with_mesh = state.range(0) != 0;
    SplatWindow w;
    w.open = true;
    w.hud = false;
    if (with_mesh) w.install_mesh(bench_mesh());
    w.camera.distance = 90;
    bench_frame(*window, w);  // uploads the mesh
    for (auto _ : state) bench_frame(*window, w);
    if (with_mesh) {
        if (!w.mesh_drawn_by_gpu || !w.mesh_gpu) return state.SkipWithError("mesh not drawn by GL");
        state.counters["upload_bytes"] = double(w.mesh_gpu->uploads().last_bytes);
    }
}
// 1: a 131 k-triangle textured mesh; 0: the empty view.
BENCHMARK(BM_MeshFrame)->ArgName("mesh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ui::NativeOptions opts;
    opts.title = "view3d_gl_bench";
    opts.inner_w = kBenchW;
    opts.inner_h = kBenchH;
    if (auto w = ui::MainWindow::open(opts); w.ok()) g_bench_window = std::move(w.value());
    benchmark::RunSpecifiedBenchmarks();
    g_bench_window.reset();
    benchmark::Shutdown();
    return 0;
}
