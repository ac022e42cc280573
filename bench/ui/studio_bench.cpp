// One preview frame of the video studio's overlays (goal: at most 1 ms, and
// at most 1.5 times the same over 10 s of data): the default layout plus
// ten dials painted over a 1-hour recording at 100 Hz, against the same over
// 10 s. Ranges and the track outline are cached once; values are found by
// binary search, so the recording's length should barely count.
//
//   build/bench/studio_bench
#include <benchmark/benchmark.h>

#include <cmath>

#include <fmt/format.h>

#include "core/studio/studio_state.h"
#include "framework/fonts.h"
#include "framework/framework_harness.h"
#include "studio/studio_paint.h"

namespace {

using namespace vorn;

Dataset studio_recording(double seconds) {
    const std::size_t n = std::size_t(seconds * 100);
    Dataset ds;
    ds.source = "bench";
    ds.time.resize(n);
    std::vector<double> speed(n), rpm(n), lat(n), lon(n), glat(n), glon(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / 100;
        ds.time[i] = t;
        const double a = t * 2 * 3.14159265 / 90;  // a 90 s lap
        speed[i] = 150 + 80 * std::sin(a * 3);
        rpm[i] = 4000 + 3000 * std::sin(a * 5);
        lat[i] = 45 + 0.004 * std::sin(a);
        lon[i] = 3 + 0.006 * std::cos(a);
        glat[i] = 1.4 * std::sin(a * 4);
        glon[i] = 0.9 * std::cos(a * 6);
    }
    const auto add = [&](const char* name, std::vector<double> v) {
        Channel ch;
        ch.name = name;
        ch.values = std::move(v);
        ds.channels.push_back(std::move(ch));
    };
    add("gps_speed_kmh", speed);
    add("rpm", rpm);
    add("gps_lat", lat);
    add("gps_lng", lon);
    add("gps_a_lat", glat);
    add("gps_a_long", glon);
    return ds;
}

// arg: seconds of data.
void BM_StudioOverlays(benchmark::State& state) {
    const Dataset rec = studio_recording(double(state.range(0)));
    studio::StudioState s;
    s.current = studio::default_studio_layout(&rec);
    for (int i = 0; i < 10; ++i) {
        studio::Compteur c;
        c.canal = i % 2 ? "rpm" : "gps_speed_kmh";
        s.current.elements.push_back(
            studio::Element{{0.02f + 0.095f * float(i), 0.3f, 0.09f, 0.16f}, c});
    }
    s.refresh_track(&rec, 1);
    test::FrameworkImGui gui;
    double t = 1.0;
    const double span = rec.time.back() - 2.0;
    auto one = [&] {
        gui.frame([&] {
            const studio::StudioDrawContext ctx = studio::studio_draw_context(s, &rec, t);
            studio::ImGuiStudioPainter painter(ImGui::GetBackgroundDrawList(), ui::font(ui::FontId{14.0f}));
            studio::paint_studio_layout(painter, {ImVec2(0, 0), ImVec2(1280, 720)}, s.current, ctx,
                                        studio::StudioVideoPictures{});
        });
        t = 1.0 + std::fmod(t + 0.37, span);  // a new instant every frame
    };
    for (int i = 0; i < 3; ++i) one();
    for (auto _ : state) one();
}
BENCHMARK(BM_StudioOverlays)->Arg(10)->Arg(3600)->Unit(benchmark::kMicrosecond);

} // namespace
