// One frame of a time window with 8 curves: 1 M samples each against 10 k.
// The curves keep their decimated points until the range, width or data
// change, so a steady frame costs what the pixels cost (goal: at most 1.5x),
// and a change of range costs one decimation per curve.
//
//   build/bench/trace_bench
#include <benchmark/benchmark.h>

#include <cmath>

#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "support/imgui_headless.h"

namespace {

vorn::Dataset recording(std::size_t n) {
    vorn::Dataset ds;
    ds.time.resize(n);
    for (std::size_t i = 0; i < n; ++i) ds.time[i] = double(i) * 3600.0 / double(n);  // one hour
    for (int c = 0; c < 8; ++c) {
        vorn::Channel ch;
        ch.name = "ch" + std::to_string(c);
        ch.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) ch.values[i] = std::sin(ds.time[i] * (0.1 + 0.03 * c)) * 50 + double(i % 17);
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// arg 0: samples per curve; arg 1: 1 = move the cursor only (steady), 0 = pan every frame.
void BM_TraceFrame(benchmark::State& state) {
    const vorn::Dataset ds = recording(std::size_t(state.range(0)));
    const bool steady = state.range(1) != 0;
    vorn::test::HeadlessImGui gui(1600, 900);
    vorn::ui::clear_plot_states();
    vorn::PlotWindow w = vorn::PlotWindow::make(0, "bench", {}, vorn::y_layout::Overlay{});
    for (std::size_t c = 0; c < 8; ++c) vorn::drop_channel(w, ds, c);
    double cursor = 100;
    int frame = 0;
    auto one = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            if (vorn::needs_preparation(w, ds)) vorn::prepare_window_curves(w, ds);
            vorn::plot_window_ui(w, ds, cursor, {});
            ImGui::End();
        });
    };
    for (int i = 0; i < 3; ++i) one();  // settle the layout and the caches
    for (auto _ : state) {
        ++frame;
        if (steady) cursor = 100 + frame % 100;
        else w.requested_x_range = vorn::Range{double(frame % 100), 1800.0 + double(frame % 100)};
        one();
    }
}
BENCHMARK(BM_TraceFrame)->Args({10'000, 1})->Args({1'000'000, 1})->Args({10'000, 0})->Args({1'000'000, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
