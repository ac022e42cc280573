// Plot widget speed: min/max decimation of a long series, and the CPU cost of
// one headless frame of a plot of 8 long curves against 8 short ones (the
// goal: long curves cost at most 1.5 times the short ones, since both end up
// as a few points per pixel column).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plot/decimate.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "support/imgui_headless.h"

namespace {

using namespace vorn::ui;

struct Series {
    std::vector<double> xs;
    std::vector<std::vector<double>> ys;
};

Series make_series(std::size_t n, int curves) {
    Series s;
    s.xs.resize(n);
    // Same time span whatever the count: 1000 s.
    for (std::size_t i = 0; i < n; ++i) s.xs[i] = double(i) * 1000.0 / double(n);
    s.ys.resize(std::size_t(curves));
    for (int c = 0; c < curves; ++c) {
        auto& y = s.ys[std::size_t(c)];
        y.resize(n);
        for (std::size_t i = 0; i < n; ++i) y[i] = std::sin(s.xs[i] * (0.1 + 0.03 * c)) * 50 + double(i % 17);
    }
    return s;
}

// The series as a recording's channels, each drawn as a time-window curve.
struct Curves {
    vorn::Dataset ds;
    std::vector<vorn::PlotCurve> curves;
};

Curves make_curves(std::size_t n, int count) {
    Series s = make_series(n, count);
    Curves out;
    out.ds.time = std::move(s.xs);
    for (std::size_t c = 0; c < std::size_t(count); ++c) {
        vorn::Channel ch;
        ch.name = "curve" + std::to_string(c);
        ch.values = std::move(s.ys[c]);
        out.ds.channels.push_back(std::move(ch));
        out.curves.push_back(vorn::PlotCurve::for_channel(c, vorn::Rgba{}));
        out.curves.back().refresh(out.ds);
    }
    return out;
}

void BM_Decimate10M(benchmark::State& state) {
    const Series s = make_series(10'000'000, 1);
    for (auto _ : state) {
        auto pts = decimate_min_max(s.xs, s.ys[0], 0.0, 1000.0, 2000);
        benchmark::DoNotOptimize(pts.data());
    }
    state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(BM_Decimate10M)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of a 1600 × 600 plot; arg 0 = samples per curve, arg 1 = the
// visible share of the span in per mille (1000: everything). The frame is
// the one of a time window whose range has just moved (a pan or a zoom):
// the curves cut their points for the new range as a time window's curves
// do (decimate_visible_curves, with the block summary each curve keeps from
// one frame to the next), and the plot draws them.
void BM_PlotFrame(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    const double share = double(state.range(1)) / 1000.0;
    auto [ds, curves] = make_curves(n, 8);
    vorn::test::HeadlessImGui gui(1800, 800);
    // As the OpenGL 3 renderer does: draw lists past 65536 vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    clear_plot_states();
    PlotConfig cfg;
    cfg.x_label = "time (s)";
    const auto& pal = palette();
    std::vector<PlotPoint> pts;
    int frame = 0;
    for (auto _ : state) {
        // A pan of a millisecond every frame: every curve's range moves.
        const double lo = 400.0 + 1e-3 * double(++frame % 2), hi = lo + 1000.0 * share;
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1800, 800));
            ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
            if (begin_plot("plot", ImVec2(1600, 600), cfg)) {
                const PlotView& v = plot_view();
                const auto width = std::uint64_t(v.max.x - v.min.x);
                set_plot_x_bounds(lo, hi);
                vorn::decimate_visible_curves(curves, ds, width, lo, hi);
                for (std::size_t c = 0; c < 8; ++c) {
                    pts.clear();
                    for (const vorn::PlotPoint& p : curves[c].decimation->points) pts.push_back({p.x, p.y});
                    LineStyle style;
                    style.colour = pal.series[c];
                    style.width = 1.2f;
                    plot_line("curve", pts, style);
                }
                end_plot();
            }
            ImGui::End();
        });
    }
    clear_plot_states();
}
BENCHMARK(BM_PlotFrame)
    ->Args({10'000, 1000})
    ->Args({1'000'000, 1000})
    ->Args({10'000, 10})
    ->Args({1'000'000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The cut alone of 1, 2, 4 or 8 curves of 1 M samples over a 1600-pixel plot
// whose range moves every time (decimate_visible_curves, as a time window
// calls it): a few long curves are cut in pieces so every core takes part.
void BM_CutLongCurves(benchmark::State& state) {
    auto [ds, curves] = make_curves(1'000'000, int(state.range(0)));
    int frame = 0;
    for (auto _ : state) {
        const double lo = 400.0 + 1e-3 * double(++frame % 2);
        vorn::decimate_visible_curves(curves, ds, 1600, lo, lo + 1000.0);
        benchmark::DoNotOptimize(curves.front().decimation->points.data());
    }
}
BENCHMARK(BM_CutLongCurves)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
