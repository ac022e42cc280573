// The video player on a generated 1080p30 clip with a key frame every 2 s:
//  - seeking: the time from a cursor jump to the first picture shown, median
//    of 20 jumps, against plain ffmpeg writing the first NV12 frame after the
//    same -ss (target: ratio ≤ 1.3);
//  - playback at ×1 for 10 s, updated every 1/60 s as the window does: the
//    share of the film's frames shown (target ≥ 0.95) and of batches skipped
//    (target ≤ 0.01).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/video/ffmpeg_locate.h"
#include "core/video/video_player.h"
#include "platform/process.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kClipSeconds = 40;

const std::optional<fs::path>& clip() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        const fs::path p = fs::temp_directory_path() / ("vorn_bench_player_" + std::to_string(::getpid()) + ".mp4");
        auto r = platform::run_capture({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc2=size=1920x1080:rate=30", "-t", fmt::format("{}", kClipSeconds),
                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "60",
                                        "-keyint_min", "60", p.string()});
        if (!r || r->exit_code != 0) return std::nullopt;
        std::atexit([] { fs::remove(*clip()); });
        return p;
    }();
    return path;
}

// The processor decoding only: the hardware attempts this machine lacks would
// only add their failures to the opening, never to a seek.
OpenEnv processor_env() {
    static auto* memory = new AccelMemory(std::nullopt);
    OpenEnv env = default_open_env();
    env.decoder.memory = memory;
    env.decoder.order = [](const DecodeJob&) { return std::vector{DecodeAttempt::Processeur}; };
    return env;
}

std::unique_ptr<VideoPlayer> open_clip(double start) {
    auto p = open_video_player(*clip(), 1920, {}, VideoEngine::Ffmpeg, start, processor_env());
    return p ? std::move(p.value()) : nullptr;
}

// Updates until a batch at about `t` is shown; seconds taken, or -1.
double show(VideoPlayer& p, double t, Clock::time_point from) {
    const auto limit = from + std::chrono::seconds(30);
    for (;;) {
        p.update(t);
        if (p.current && std::abs(p.current->time - t) < 0.05 && !p.waiting_first_frame)
            return std::chrono::duration<double>(Clock::now() - from).count();
        if (Clock::now() > limit || p.decode_status().error) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

double plain_first_frame(double s) {
    const auto t0 = Clock::now();
    auto r = platform::run_capture({cached_ffmpeg_location().value_or("ffmpeg").string(), "-nostdin", "-loglevel",
                                    "error", "-ss", fmt::format("{:.6f}", s), "-i", clip()->string(), "-frames:v", "1",
                                    "-f", "rawvideo", "-pix_fmt", "nv12", "-"});
    if (!r || r->exit_code != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SeekToFirstFrame(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    auto p = open_clip(0);
    if (!p || show(*p, 0, Clock::now()) < 0) return state.SkipWithError("the player shows nothing");
    std::vector<double> player, plain;
    for (auto _ : state) {
        for (int k = 0; k < 20; ++k) {
            // Spread over the clip, mostly between key frames.
            const double s = std::fmod(3.1 + 7.7 * k, kClipSeconds - 4) + 1.0;
            const double a = show(*p, s, Clock::now());
            const double b = plain_first_frame(s);
            if (a < 0 || b < 0) return state.SkipWithError("a seek failed");
            player.push_back(a);
            plain.push_back(b);
            // Let the restart spacing pass, as a user's second click would.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    state.counters["player_ms"] = median(player) * 1e3;
    state.counters["plain_ms"] = median(plain) * 1e3;
    state.counters["ratio"] = median(player) / median(plain);
}
BENCHMARK(BM_SeekToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlaybackAtX1(benchmark::State& state) {
    if (!clip()) return state.SkipWithError("no ffmpeg with libx264");
    constexpr double kSeconds = 10;
    for (auto _ : state) {
        auto p = open_clip(5.0);
        if (!p || show(*p, 5.0, Clock::now()) < 0) return state.SkipWithError("the player shows nothing");
        const auto first = Clock::now();
        const std::uint64_t skipped_before = p->skipped;
        std::uint64_t shown = 0;
        double last = -1;
        for (auto tick = first;; tick += std::chrono::microseconds(16667)) {
            std::this_thread::sleep_until(tick);
            const double since = std::chrono::duration<double>(Clock::now() - first).count();
            if (since >= kSeconds) break;
            p->update(5.0 + since);
            if (p->current && p->current->time != last) {
                ++shown;
                last = p->current->time;
            }
        }
        const double film_frames = kSeconds * 30;
        state.counters["shown_fraction"] = double(shown) / film_frames;
        state.counters["skipped_fraction"] = double(p->skipped - skipped_before) / film_frames;
    }
}
BENCHMARK(BM_PlaybackAtX1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
