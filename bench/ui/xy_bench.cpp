// One frame of an X/Y window: two Y curves of 360,000 pairs each against one
// X curve, every finite pair drawn (no decimation), as lines and as points;
// a line leaves out a point on the pixel of the one before, a point set a
// marker on the pixel of an earlier one. Goal: building the draw list takes
// at most 10 ms per frame, points at most 4 times and lines at most 8 times
// BM_XyTransformBaseline of the same data (wall time, same run). The baseline,
// in the same run, hands the same 720,000 screen points straight to ImGui's
// polyline on one thread, as the widget did before it left out points on the
// pixel of the previous one and spread long lines over several threads.
// Long lines use threads: on a busy machine compare the wall time (Time) with
// the time of the frame's own thread (CPU). BM_XyBestFit times the
// least-squares polynomial of the Best Fit against that frame.
//
//   build/bench/xy_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "plot/plot.h"
#include "plot_window/best_fit.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "support/imgui_headless.h"

namespace {

constexpr std::size_t kPairs = 360'000;  // one hour at 100 Hz

// Engine speed, throttle and lateral g of a car lapping for an hour. `noisy`
// adds noise of a few pixels to every sample, so that hardly two consecutive
// pairs share a pixel: the worst case. Otherwise the values move as a
// logger's do: quantised, changing by about a pixel per sample at most while
// the car accelerates, and standing still on the pixel in between.
vorn::Dataset recording(bool noisy) {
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
        // A 20 s pattern: 8 s flat out through the gears, 3 s braking, 9 s cornering.
        const double p = std::fmod(t, 20.0);
        double r, th, g;
        if (p < 8) {
            r = 5000 + 3500 * std::fmod(p, 2.0) / 2.0;
            th = 100;
            g = 0.05 * std::sin(t);
        } else if (p < 11) {
            r = 8500 - 1500 * (p - 8);
            th = 0;
            g = 0.3 * (p - 8);
        } else {
            r = 4500 + 500 * std::sin((p - 11) * 0.7);
            th = 30 + 20 * std::sin((p - 11) * 0.7);
            g = 2.2 * std::sin((p - 11) * 0.35);
        }
        if (noisy) {
            r += 60 * noise();
            th += 8 * noise();
            g += 0.2 * noise();
        }
        rpm.values.push_back(std::round(r));
        thr.values.push_back(std::round(th * 10) / 10);
        lat.values.push_back(std::round(g * 100) / 100);
    }
    ds.channels = {std::move(rpm), std::move(thr), std::move(lat)};
    return ds;
}

const vorn::Dataset& cached(bool noisy) {
    static const vorn::Dataset logger = recording(false), worst = recording(true);
    return noisy ? worst : logger;
}

// arg 0: 1 = markers, 0 = lines; arg 1: 1 = noisy data, 0 = logger-like.
void BM_XyFrame(benchmark::State& state) {
    const vorn::Dataset& ds = cached(state.range(1) != 0);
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
BENCHMARK(BM_XyFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The same screen points handed to ImGui's polyline one by one, in chunks
// under its 16-bit index limit.
// arg 0: 1 = noisy data, 0 = logger-like.
void BM_XyBaselineEveryPoint(benchmark::State& state) {
    const vorn::Dataset& ds = cached(state.range(0) != 0);
    vorn::test::HeadlessImGui gui(1600, 900);
    std::vector<ImVec2> pts[2];
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < kPairs; ++i)
            pts[c].push_back(ImVec2(float(170 + (ds.channels[0].values[i] - 2500) / 7000 * 1420),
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
BENCHMARK(BM_XyBaselineEveryPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of any X/Y frame: the same 720,000 pairs mapped to screen
// coordinates by a plain loop into a preallocated buffer, on one thread.
// BM_XyFrame of the same data, same run, is measured against it.
// arg 0: 1 = noisy data, 0 = logger-like.
void BM_XyTransformBaseline(benchmark::State& state) {
    const vorn::Dataset& ds = cached(state.range(0) != 0);
    const std::vector<double>& x = ds.channels[0].values;
    std::vector<ImVec2> pts(2 * kPairs);
    for (auto _ : state) {
        ImVec2* out = pts.data();
        for (int c = 0; c < 2; ++c) {
            const std::vector<double>& y = ds.channels[std::size_t(c) + 1].values;
            for (std::size_t i = 0; i < kPairs; ++i)
                *out++ = ImVec2(float(170 + (x[i] - 2500) / 7000 * 1420), float(860 - (y[i] + 3) / 106 * 840));
        }
        benchmark::DoNotOptimize(pts.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_XyTransformBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A Best Fit of lateral g against engine speed over the hour (every 18th
// pair: 20,000), by degree. It runs once per change of the curve or its
// setting, on the UI thread: it should stay well inside one frame
// (BM_XyFrame above, same run).
void BM_XyBestFit(benchmark::State& state) {
    const vorn::Dataset& ds = cached(true);
    const auto degree = std::uint64_t(state.range(0));
    for (auto _ : state) {
        auto c = vorn::best_fit_coefficients(ds.channels[0].values, ds.channels[2].values, degree);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_XyBestFit)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

} // namespace
