// One frame of the lap panel with 300 laps of 12 sectors each (goal: under
// 2 ms of UI-thread time a frame). Only the cards in view are laid out and
// drawn, so the cost should stay near that of a dozen laps; the empty panel
// window and 12 laps are the baselines.
//
//   build/bench/lap_panel_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "app/lap_panel.h"
#include "framework/framework_harness.h"

namespace {

struct Session {
    std::vector<vorn::Lap> laps;
    std::vector<std::vector<double>> sectors;
    std::vector<double> speeds;
};

Session session(std::size_t count) {
    Session s;
    double t = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<double> lap_sectors;
        double duration = 0;
        for (std::size_t k = 0; k < 12; ++k) {
            lap_sectors.push_back(7.5 + 0.01 * double((i * 7 + k * 13) % 97));
            duration += lap_sectors.back();
        }
        s.laps.push_back({i + 1, t, t + duration, false});
        s.sectors.push_back(std::move(lap_sectors));
        s.speeds.push_back(250.0 + double(i % 30));
        t += duration;
    }
    return s;
}

// arg 0: laps (0 = the empty window only).
void BM_LapPanelFrame(benchmark::State& state) {
    const Session s = session(std::size_t(state.range(0)));
    vorn::test::FrameworkImGui gui;
    vorn::LapPanelSettings settings;
    vorn::LapPanelCache cache;
    vorn::LapPanelInputs in;
    in.laps = &s.laps;
    in.sectors = &s.sectors;
    in.speeds = &s.speeds;
    in.current_lap = 5;
    in.cursor_time = 300;
    in.language = 1;
    auto one = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 220));
            ImGui::Begin("lap_bar", nullptr, ImGuiWindowFlags_NoDecoration);
            if (!s.laps.empty()) {
                // Prepared each frame, as the application does.
                const vorn::LapPanelValues values = vorn::prepare_lap_panel(s.laps, s.sectors, std::nullopt, 1);
                vorn::LapPanelRequests requests;
                vorn::show_lap_panel(in, values, settings, requests, cache);
                benchmark::DoNotOptimize(requests);
            }
            ImGui::End();
        });
    };
    for (int i = 0; i < 3; ++i) one();
    for (auto _ : state) one();
}
BENCHMARK(BM_LapPanelFrame)->Arg(0)->Arg(12)->Arg(300)->Unit(benchmark::kMicrosecond);

} // namespace
