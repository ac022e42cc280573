// The numeric table and the histogram.
//
// BM_TableFrame: one frame of a numeric table window with 8 columns, drawn
// through the pane body. Arg 0 is a 100-row table (the baseline), arg 1 a
// table cut to 2,000,000 rows and scrolled to its middle. Goal: the long one
// costs at most 1.5 × the short one, as only the rows in sight are laid out.
//
// BM_HistogramRebuild: one curve's cell counted again over 3.6 M samples
// (an hour at 1 kHz), as after a zoom change while following. Goal: ≤ 20 ms.
// BM_ReadBaseline, one plain pass over the same values, is its yardstick.
// BM_HistogramCached is the same window's frame with nothing to recount.
//
//   build/bench/table_hist_bench
#include <benchmark/benchmark.h>

#include <cmath>

#include "framework/framework_harness.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/table_hist.h"

namespace {

constexpr std::size_t kColumns = 8;

// `n` samples over `seconds`, one channel per column.
vorn::Dataset recording(std::size_t n, double seconds, std::size_t channels) {
    vorn::Dataset ds;
    ds.time.resize(n);
    for (std::size_t i = 0; i < n; ++i) ds.time[i] = double(i) * seconds / double(n - 1);
    for (std::size_t c = 0; c < channels; ++c) {
        vorn::Channel ch;
        ch.name = "ch" + std::to_string(c);
        ch.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) ch.values[i] = std::sin(ds.time[i] * (0.1 + 0.03 * double(c))) * 50;
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

void BM_TableFrame(benchmark::State& state) {
    const bool long_table = state.range(0) != 0;
    // 100 rows: 99 s at 1 Hz. 2,000,000 rows: 3 hours of 100 Hz samples at 10 kHz.
    const vorn::Dataset ds = long_table ? recording(1'080'001, 10'800.0, kColumns) : recording(100, 99.0, kColumns);
    vorn::test::FrameworkImGui gui;
    vorn::PlotWindow w = vorn::PlotWindow::make(1, "table", {}, vorn::y_layout::Overlay{});
    w.kind = vorn::WindowKind::Table;
    w.table_hz = long_table ? 10'000.0 : 1.0;
    for (std::size_t c = 0; c < kColumns; ++c) vorn::drop_channel(w, ds, c);
    const vorn::TableGeometry g = vorn::numeric_table_geometry(ds, w.table_hz);
    double cursor = g.t0 + g.dt * double(g.rows / 2);
    auto one = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            vorn::plot_window_ui(w, ds, cursor, {});
            ImGui::End();
        });
    };
    for (int i = 0; i < 3; ++i) one();
    for (auto _ : state) one();
    state.counters["rows"] = double(g.rows);
}
BENCHMARK(BM_TableFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_HistogramRebuild(benchmark::State& state) {
    const vorn::Dataset ds = recording(3'600'000, 3'600.0, 1);
    vorn::PlotCurve c = vorn::PlotCurve::for_channel(0, vorn::Rgba{200, 100, 50, 255});
    c.refresh(ds);
    vorn::HistogramCell cell;
    double end = 3'600.0;
    for (auto _ : state) {
        // A new followed period each time, ending past the last sample, so
        // every sample is counted.
        end += 1.0;
        vorn::update_histogram_cell(cell, c, ds, 40, vorn::Range{-1.0, end});
        benchmark::DoNotOptimize(cell.fractions.data());
    }
}
BENCHMARK(BM_HistogramRebuild)->Unit(benchmark::kMillisecond);

// The baseline: one plain pass adding the same 3.6 M values. The rebuild
// reads them twice (edges, then bins), so about twice this is the floor the
// memory sets on this machine.
void BM_ReadBaseline(benchmark::State& state) {
    const vorn::Dataset ds = recording(3'600'000, 3'600.0, 1);
    const double* data = ds.channels[0].values.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(data);  // read the values again each time
        benchmark::ClobberMemory();
        double sum = 0.0;
        for (double v : ds.channels[0].values) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadBaseline)->Unit(benchmark::kMillisecond);

void BM_HistogramCached(benchmark::State& state) {
    const vorn::Dataset ds = recording(3'600'000, 3'600.0, 1);
    vorn::test::FrameworkImGui gui;
    vorn::PlotWindow w = vorn::PlotWindow::make(1, "hist", {}, vorn::y_layout::Overlay{});
    w.kind = vorn::WindowKind::Histogram;
    vorn::drop_channel(w, ds, 0);
    double cursor = 1800.0;
    auto one = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            vorn::plot_window_ui(w, ds, cursor, {});
            ImGui::End();
        });
    };
    for (int i = 0; i < 3; ++i) one();
    for (auto _ : state) one();
}
BENCHMARK(BM_HistogramCached)->Unit(benchmark::kMicrosecond);

} // namespace
