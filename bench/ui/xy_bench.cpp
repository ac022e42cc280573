// One frame of an X/Y window: two Y curves of 360,000 pairs each against one
// X curve, every finite pair drawn (no decimation), as lines and as points.
// Goal: building the draw list takes at most 10 ms per frame. The baseline,
// in the same run, hands the same 720,000 screen points straight to ImGui's
// polyline, as the widget did before it left out points on the pixel of the
// previous one.
//
//   build/bench/xy_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "support/imgui_headless.h"

namespace {

constexpr std::size_t kPairs = 360'000;  // one hour at 100 Hz

// Engine speed against time, throttle and lateral g against it, with noise.
vorn::Dataset recording() {
    vorn::Dataset ds;
    ds.time.resize(kPairs);
    std::uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    vorn::Channel rpm, thr, lat;
    rpm.name = "rpm";
    thr.name = "throttle";
    lat.name = "lat_g";
    for (std::size_t i = 0; i < kPairs; ++i) {
        const double t = double(i) * 0.01;
        ds.time[i] = t;
        rpm.values.push_back(7000 + 4000 * std::sin(t * 0.37) + 300 * std::sin(t * 5.1) + 40 * noise());
        thr.values.push_back(50 + 50 * std::sin(t * 0.37 + 0.4) + 5 * noise());
        lat.values.push_back(2.5 * std::sin(t * 0.21) * std::cos(t * 0.05) + 0.1 * noise());
    }
    ds.channels = {std::move(rpm), std::move(thr), std::move(lat)};
    return ds;
}

// arg 0: 1 = markers, 0 = lines.
void BM_XyFrame(benchmark::State& state) {
    static const vorn::Dataset ds = recording();
    vorn::test::HeadlessImGui gui(1600, 900);
    vorn::ui::clear_plot_states();
    vorn::PlotWindow w = vorn::PlotWindow::make(0, "bench", {}, vorn::y_layout::Overlay{});
    w.kind = vorn::WindowKind::Xy;
    w.xy_points = state.range(0) != 0;
    for (std::size_t c = 0; c < 3; ++c) vorn::drop_channel(w, ds, c);
    double cursor = 100;
    int frame = 0;
    std::size_t vertices = 0;
    auto one = [&] {
        const ImDrawData* d = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            vorn::plot_window_ui(w, ds, cursor, {});
            ImGui::End();
        });
        vertices = std::size_t(d->TotalVtxCount);
    };
    for (int i = 0; i < 3; ++i) one();  // settle the layout and the buffers
    for (auto _ : state) {
        cursor = 100 + ++frame % 100;
        one();
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_XyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same screen points handed to ImGui's polyline one by one, in chunks
// under its 16-bit index limit.
void BM_XyBaselineEveryPoint(benchmark::State& state) {
    static const vorn::Dataset ds = recording();
    vorn::test::HeadlessImGui gui(1600, 900);
    std::vector<ImVec2> pts[2];
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < kPairs; ++i)
            pts[c].push_back(ImVec2(float(170 + (ds.channels[0].values[i] - 2700) / 8600 * 1420),
                                    float(860 - (ds.channels[c + 1].values[i] + 3) / 106 * 840)));
    for (auto _ : state) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            for (const auto& p : pts)
                for (std::size_t a = 0; a + 1 < p.size(); a += 4095)
                    dl->AddPolyline(p.data() + a, int(std::min<std::size_t>(4096, p.size() - a)),
                                    IM_COL32(200, 50, 42, 255), ImDrawFlags_None, 1.2f);
            ImGui::End();
        });
    }
}
BENCHMARK(BM_XyBaselineEveryPoint)->Unit(benchmark::kMillisecond);

} // namespace
