// One frame of the numeric table's body: 40 visible rows × 16 curves of 1 M
// samples each (goal: under 1 ms a frame). Each cell is one binary search and
// one short text, so the cost should not grow with the samples; the 10 k
// case and an empty frame of the same window are the baselines.
//
//   build/bench/table_rows_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "framework/theme.h"
#include "plot_window/view_pieces.h"
#include "framework/framework_harness.h"

namespace {

constexpr std::size_t kCurves = 16;

vorn::Dataset recording(std::size_t n) {
    vorn::Dataset ds;
    ds.time.resize(n);
    for (std::size_t i = 0; i < n; ++i) ds.time[i] = double(i) * 3600.0 / double(n);  // one hour
    for (std::size_t c = 0; c < kCurves; ++c) {
        vorn::Channel ch;
        ch.name = "ch" + std::to_string(c);
        ch.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) ch.values[i] = std::sin(ds.time[i] * (0.1 + 0.03 * double(c))) * 50;
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// arg 0: samples per curve; arg 1: 1 = draw the rows, 0 = the empty window only.
void BM_TableRowsFrame(benchmark::State& state) {
    const vorn::Dataset ds = recording(std::size_t(state.range(0)));
    const bool rows = state.range(1) != 0;
    vorn::test::FrameworkImGui gui;  // the program's fonts, as the table draws with them
    std::vector<vorn::TableCurve> curves;
    for (std::size_t c = 0; c < kCurves; ++c)
        curves.push_back({c, 0.0, nullptr, vorn::ui::Rgba{200, 100, 50, 255}});
    vorn::TableRowsFrame f;
    f.dt = 0.01;
    f.time_decimals = 2;
    f.cursor_time_colour = f.other_time_colour = vorn::ui::Rgba{255, 255, 255, 255};
    f.font = vorn::ui::text_style(vorn::ui::TextStyle::Monospace);
    f.curves = curves;
    std::size_t first = 0;
    auto one = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            if (rows) {
                // A scrolled list: 40 rows somewhere else each frame.
                f.first_row = first;
                f.end_row = first + 40;
                f.cursor_row = first + 20;
                vorn::numeric_table_rows(f, ds);
            }
            ImGui::End();
        });
        first = (first + 7919) % 300'000;
    };
    for (int i = 0; i < 3; ++i) one();
    for (auto _ : state) one();
}
BENCHMARK(BM_TableRowsFrame)->Args({1'000'000, 0})->Args({10'000, 1})->Args({1'000'000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

