// The video window's per-frame driver on a generated 1080p30 clip, playing
// unlinked at ×1 for 10 s with a tick every 1/60 s and the real clock, as the
// application drives it. In the same run:
//  - the frame rate reaching the screen against the film's (target ≥ 0.95)
//    and the decode-size limit at the end (target: still 4096, no easing);
//  - the time of one tick of the playing window, which converts no picture,
//    against a 60 Hz frame (target: mean ≤ 1 %).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/process.h"
#include "video_window/video_tick.h"

using namespace vorn;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kClipSeconds = 20;
constexpr double kPlaySeconds = 10;
constexpr double kFrameMs = 1000.0 / 60.0;

const std::optional<fs::path>& clip() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        const fs::path p = fs::temp_directory_path() / ("vorn_bench_tick_" + std::to_string(::getpid()) + ".mp4");
        auto r = platform::run_capture({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc2=size=1920x1080:rate=30", "-t", fmt::format("{}", kClipSeconds),
                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "60",
                                        p.string()});
        if (!r || r->exit_code != 0) return std::nullopt;
        std::atexit([] { fs::remove(*clip()); });
        return p;
    }();
    return path;
}

void BM_TickPlayingUnlinked(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    for (auto _ : state) {
        VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, clip()->string(), 0, false});
        w.linked = false;
        TickEnv env = default_tick_env();
        const TickRecording rec;
        double cursor = 0;

        // Opened and showing its first picture before the clock starts.
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (!(w.player && w.player->current) && !w.error && Clock::now() < limit) {
            env.now = Clock::now();
            tick_video_window(w, rec, cursor, env);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!w.player || !w.player->current) return state.SkipWithError("the window shows nothing");
        const double film_rate = w.player->frame_rate;

        w.playing = true;
        std::vector<double> tick_ms;
        std::vector<float> fps_per_second;
        const auto first = Clock::now();
        float last_fps = -1;
        for (auto next = first;; next += std::chrono::microseconds(16667)) {
            std::this_thread::sleep_until(next);
            env.now = Clock::now();
            if (env.now - first >= std::chrono::duration<double>(kPlaySeconds)) break;
            const auto t0 = Clock::now();
            tick_video_window(w, rec, cursor, env);
            tick_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            // A new second measured; the first is the decoder settling in.
            if (w.shown_fps != last_fps && env.now - first > std::chrono::seconds(2))
                fps_per_second.push_back(w.shown_fps);
            last_fps = w.shown_fps;
            if (w.error) return state.SkipWithError(w.error->en.c_str());
        }
        std::sort(tick_ms.begin(), tick_ms.end());
        double mean = 0;
        for (const double t : tick_ms) mean += t;
        mean /= double(std::max<std::size_t>(tick_ms.size(), 1));
        const float worst_fps = fps_per_second.empty()
                                    ? w.shown_fps
                                    : *std::min_element(fps_per_second.begin(), fps_per_second.end());
        state.counters["film_fps"] = film_rate;
        state.counters["shown_fps"] = w.shown_fps;
        state.counters["shown_ratio"] = film_rate > 0 ? w.shown_fps / film_rate : 0;
        state.counters["worst_second_ratio"] = film_rate > 0 ? worst_fps / film_rate : 0;
        state.counters["decode_cap"] = w.decode_cap;
        state.counters["tick_mean_us"] = mean * 1e3;
        state.counters["tick_p99_us"] = tick_ms.empty() ? 0 : tick_ms[tick_ms.size() * 99 / 100] * 1e3;
        state.counters["tick_share_of_60hz_pct"] = 100.0 * mean / kFrameMs;
    }
}
BENCHMARK(BM_TickPlayingUnlinked)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
