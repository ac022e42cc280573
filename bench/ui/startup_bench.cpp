// Start-up with a recording on the command line: the reader's own time, the
// installation (derived channels, aliases, laps) and the first frame, split.
// Goal: the first frame within 1.5x the reader's time.
//
//   build/bench/startup_bench
//
// The frame is the CPU side of the first ImGui frame (no GL backend), which is
// what the application itself adds to the start-up.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/app.h"
#include "core/import/importer.h"
#include "support/imgui_headless.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One hour at 100 Hz, 40 channels, with a speed and a GPS pair so the
// installation has distance, accelerations and laps to derive.
fs::path make_recording(const fs::path& dir) {
    const fs::path path = dir / "hour_40ch.csv";
    std::string text = "time,gps_speed_kmh,gps_lat,gps_lng";
    for (int c = 3; c < 40; ++c) text += fmt::format(",ch{:02}", c);
    text += '\n';
    for (int r = 0; r < 360'000; ++r) {
        const std::int64_t cs = 36'000'00 + r;  // from 10:00:00.00, in hundredths
        const double t = r * 0.01, a = t * 2 * M_PI / 90.0;  // a 90 s lap on a 400 m circle
        fmt::format_to(std::back_inserter(text), "2024-05-01 {:02}:{:02}:{:02}.{:02},{:.2f},{:.7f},{:.7f}",
                       cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100, 100 + 20 * std::sin(a * 3),
                       47.2 + 0.0036 * std::sin(a), 5.1 + 0.0053 * std::cos(a));
        for (int c = 3; c < 40; ++c) fmt::format_to(std::back_inserter(text), ",{:.4f}", std::sin(t * c * 0.37));
        text += '\n';
    }
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BM_StartupSplit(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vorn_startup_bench_{}", ::getpid());
    fs::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);  // keep the user's own preference files out of it
    const fs::path file = make_recording(dir);
    double read_s = 0, install_s = 0, frame_s = 0;
    for (auto _ : state) {
        vorn::test::HeadlessImGui gui(1600, 1000);
        auto t0 = Clock::now();
        auto loaded = vorn::load_recording(file.string());
        auto t1 = Clock::now();
        if (!loaded) {
            state.SkipWithError(loaded.error().en.c_str());
            break;
        }
        vorn::PrefsLoad prefs;
        prefs.prefs.hide_about_on_startup = true;
        vorn::App app(std::move(prefs), std::nullopt);
        app.install_recording(std::move(loaded.value()));
        auto t2 = Clock::now();
        gui.frame([&] { app.update(); });
        auto t3 = Clock::now();
        read_s += std::chrono::duration<double>(t1 - t0).count();
        install_s += std::chrono::duration<double>(t2 - t1).count();
        frame_s += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = read_s / n * 1e3;
    state.counters["install_ms"] = install_s / n * 1e3;
    state.counters["first_frame_ms"] = frame_s / n * 1e3;
    state.counters["to_first_frame_over_read"] = read_s > 0 ? (read_s + install_s + frame_s) / read_s : 0;
    fs::remove_all(dir);
}
BENCHMARK(BM_StartupSplit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
