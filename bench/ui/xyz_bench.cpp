// The X/Y/Z view on 119,999 samples of three channels (the most the stride
// keeps as they are):
// - one frame of the whole pane with the cloud cached: projecting and
//   drawing every point, with and without Z (heat colours and colour bar).
//   Goal: at most 8 ms per frame; the cloud must not be built again;
// - building the cloud (resampling, ranges, normalisation), paid only when
//   its key changes.
// The baseline, in the same run, paints the same number of squares through
// ImGui's AddRectFilled one by one, without projecting anything.
//
//   build/bench/xyz_bench
#include <benchmark/benchmark.h>

#include <cmath>

#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/xyz.h"
#include "support/imgui_headless.h"

namespace {

using namespace vorn;

constexpr std::size_t kSamples = 119'999;

const Dataset& recording() {
    static const Dataset ds = [] {
        Dataset d;
        Channel speed, lat, rpm;
        speed.name = "speed";
        lat.name = "lat_g";
        rpm.name = "rpm";
        for (std::size_t i = 0; i < kSamples; ++i) {
            const double t = double(i) * 0.01;
            d.time.push_back(t);
            speed.values.push_back(150 + 80 * std::sin(t * 0.3));
            lat.values.push_back(2.0 * std::sin(t * 0.7) * std::cos(t * 0.05));
            rpm.values.push_back(6000 + 2500 * std::sin(t * 0.3 + 0.4));
        }
        d.channels = {std::move(speed), std::move(lat), std::move(rpm)};
        return d;
    }();
    return ds;
}

PlotWindow cloud_window(bool with_z) {
    PlotWindow w = PlotWindow::make(0, "bench", {}, y_layout::Overlay{});
    w.kind = WindowKind::Xyz;
    for (std::size_t c = 0; c < (with_z ? 3u : 2u); ++c) drop_channel(w, recording(), c);
    return w;
}

void host(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 900));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

// arg 0: 1 = with a Z axis.
void BM_XyzFrame(benchmark::State& state) {
    test::HeadlessImGui gui(1600, 900);
    ui::clear_plot_states();
    PlotWindow w = cloud_window(state.range(0) != 0);
    double cursor = 100;
    std::size_t vertices = 0;
    auto one = [&] {
        const ImDrawData* d = gui.frame([&] { host([&] { plot_window_ui(w, recording(), cursor, {}); }); });
        vertices = std::size_t(d->TotalVtxCount);
    };
    for (int i = 0; i < 3; ++i) one();  // settle the layout, the buffers and the cloud
    if (!w.xyz_cache || w.xyz_cache->points.size() != kSamples) state.SkipWithError("the cloud was not built whole");
    const float* built = w.xyz_cache ? w.xyz_cache->points.front().data() : nullptr;
    int frame = 0;
    for (auto _ : state) {
        w.xyz_yaw += 0.01f;
        cursor = 100 + ++frame % 100;
        one();
    }
    if (!w.xyz_cache || w.xyz_cache->points.front().data() != built) state.SkipWithError("the cloud was built again");
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_XyzFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_XyzBuild(benchmark::State& state) {
    PlotWindow w = cloud_window(true);
    std::uint64_t version = 1000;
    for (auto _ : state) {
        w.curves[1].data_version = ++version;  // a new key each time
        if (!update_xyz_cache(w, recording())) state.SkipWithError("the cloud was not built");
        benchmark::DoNotOptimize(w.xyz_cache->points.data());
    }
}
BENCHMARK(BM_XyzBuild)->Unit(benchmark::kMillisecond);

void BM_BaselineAddRectFilled(benchmark::State& state) {
    test::HeadlessImGui gui(1600, 900);
    std::vector<ImVec2> at(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i)
        at[i] = ImVec2(float(100 + (i * 7919) % 1400), float(50 + (i * 104729) % 800));
    for (auto _ : state) {
        gui.frame([&] {
            host([&] {
                ImDrawList* dl = ImGui::GetWindowDrawList();
                for (const ImVec2& p : at)
                    dl->AddRectFilled(ImVec2(p.x - 1.2f, p.y - 1.2f), ImVec2(p.x + 1.2f, p.y + 1.2f),
                                      IM_COL32(200, 50, 42, 255));
            });
        });
    }
}
BENCHMARK(BM_BaselineAddRectFilled)->Unit(benchmark::kMillisecond);

} // namespace
