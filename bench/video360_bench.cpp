// A 1280 × 720 view of two 4096 × 1344 EAC tracks on the processor, beside the
// flat NV12 → RGBA conversion of a 1280 × 720 frame, so the figures read as
// ratios on a shared machine. Goals on one thread: from a cached map within
// 5× the flat conversion, by rays within 25×. On all threads the picture must
// be byte for byte the one-thread picture; the speed-up is reported. Like
// the flat conversion, the views are drawn into a kept picture.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/video360/renderer.h"
#include "support/gopro_pair.h"

namespace {

using namespace vorn;

struct Scene {
    std::vector<tesk::video::Nv12Frame> frames = bench::gopro_pair();
    tesk::proj::EacLayout layout = bench::gopro_pair_layout();
    video360::Video360Map map;
    video360::RgbaFrame one_thread;
    Scene() {
        video360::Video360Params p;
        p.yaw = 30;
        p.pitch = 10;
        p.fov = 100;
        p.out_width = 1280;
        p.out_height = 720;
        map = video360::build_eac_map(layout, p, nullptr);
        one_thread = video360::video360_parallel_rows(map, &layout, frames, nullptr, 1);
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

double flat_ms() {
    static const double ms = [] {
        const auto flat = bench::flat_720p();
        std::vector<std::uint8_t> out;
        double best = 1e300;
        for (int i = 0; i < 10; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            flat.to_rgba_into(out);
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return ms;
}

void BM_FlatToRgba(benchmark::State& state) {
    const auto flat = bench::flat_720p();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        flat.to_rgba_into(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FlatToRgba)->Unit(benchmark::kMillisecond);

// Arg: threads (0 = all the renderer would use).
void view_bench(benchmark::State& state, bool by_rays) {
    const Scene& s = scene();
    const unsigned threads = state.range(0) == 0 ? video360::video360_thread_count() : unsigned(state.range(0));
    video360::RgbaFrame out;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (by_rays)
            video360::render_video360_view_parallel_into(s.map.basis, 1280, 720, s.layout, s.frames, nullptr, threads,
                                                         out);
        else
            video360::video360_parallel_rows_into(s.map, &s.layout, s.frames, nullptr, threads, out);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    if (out.pixels != s.one_thread.pixels) state.SkipWithError("the picture differs from the one-thread picture");
    state.counters["threads"] = threads;
    state.counters["x_flat"] = total / double(state.iterations()) / flat_ms();
}

void BM_ViewFromMap(benchmark::State& state) { view_bench(state, false); }
void BM_ViewByRays(benchmark::State& state) { view_bench(state, true); }
BENCHMARK(BM_ViewFromMap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewByRays)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
