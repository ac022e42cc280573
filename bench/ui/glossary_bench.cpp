// One frame of the glossary dialog over 5,000 names (goal: under 2 ms): the
// name list is rebuilt, filtered and drawn every frame, only the rows in view
// as widgets. The baseline is the same window with no name at all.
//
//   build/bench/glossary_bench
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <string>

#include "app/session_dialogs.h"
#include "framework/framework_harness.h"

namespace {

constexpr int kNames = 5000;

// arg 0: 1 = 5,000 names (2,500 channels, each described, and 2,500 described
// names from elsewhere), 0 = none; arg 1: 1 = search "speed" (a tenth match), 0 = no search.
void BM_GlossaryFrame(benchmark::State& state) {
    const bool names = state.range(0) != 0;
    vorn::Dataset ds;
    std::map<std::string, std::string> glossary;
    if (names) {
        for (int i = 0; i < kNames / 2; ++i) {
            vorn::Channel ch;
            ch.name = fmt::format("{}_{:04d}", i % 10 ? "ch" : "Speed", i);
            glossary[ch.name] = "Description of " + ch.name;
            ds.channels.push_back(std::move(ch));
            glossary[fmt::format("{}_other_{:04d}", i % 10 ? "x" : "gps_speed", i)] = "Elsewhere";
        }
    }
    vorn::GlossaryDialogState dialog;
    if (state.range(1)) dialog.search = "speed";
    vorn::test::FrameworkImGui gui;
    auto one = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(560, 460));
            ImGui::Begin("glossary", nullptr, ImGuiWindowFlags_NoDecoration);
            vorn::GlossaryDialogResult r;
            vorn::glossary_dialog_body(&ds, glossary, dialog, r);
            ImGui::End();
        });
    };
    for (int i = 0; i < 3; ++i) one();
    for (auto _ : state) one();
}
BENCHMARK(BM_GlossaryFrame)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

} // namespace
