// vorn_dev video tick FILE [--recording REC] [--seconds N] [--speed X] [--unlinked]
//     a video window on FILE playing, its per-frame driver called every 1/60 s
//     with the real clock; the cursor, clock and measures at the end
// vorn_dev video monitor FILE [--seconds N]
//     plays FILE and prints what the decode monitor measured and the sentence
//     naming what limits playback
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common.h"
#include "core/import/importer.h"
#include "core/video/video_monitor.h"
#include "video_window/video_tick.h"

namespace vorn::dev {

namespace {

struct TickArgs {
    std::string file;
    std::optional<std::string> recording;
    double seconds = 5;
    double speed = 1;
    bool unlinked = false;
};

// Fills `out` in place and gives nothing on success, else the exit status to return at once.
// Options not given keep what the caller put in `out`, so each command sets its own duration
// first. With `monitor` set, only --seconds is accepted.
std::optional<int> read_tick_args(Args& args, TickArgs& out, bool monitor) {
    const auto file = args.value();
    if (!file) return usage(monitor ? "video monitor needs a FILE" : "video tick needs a FILE");
    out.file = std::string(*file);
    while (!args.done()) {
        const std::string_view opt = args.next();
        // Tested before a value is read because this flag takes none; otherwise it would swallow
        // the next argument.
        if (opt == "--unlinked" && !monitor) {
            out.unlinked = true;
            continue;
        }
        // Read before the option's name is checked, so an unknown option that ends the line is
        // reported as needing a value.
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        // Tried on every value, even a --recording path; an empty result matters only to the
        // branches that need a number.
        const auto n = read_number(*v);
        if (opt == "--seconds") {
            if (!n || *n <= 0 || *n > 3600) return usage("--seconds needs a duration");
            out.seconds = *n;
        } else if (opt == "--speed" && !monitor) {
            if (!n || *n <= 0 || *n > 8) return usage("--speed needs a factor in (0, 8]");
            out.speed = *n;
        } else if (opt == "--recording" && !monitor) {
            out.recording = std::string(*v);
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    return std::nullopt;
}

// Plays the window for `seconds` of real time; the last error, if any.
std::optional<Msg> drive(VideoWindow& w, const TickRecording& rec, double seconds) {
    TickEnv env = default_tick_env();
    // Kept from tick to tick but not handed back: video_tick_main works out the final cursor from
    // the window's clock.
    double cursor = 0;
    w.playing = true;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (;;) {
        env.now = std::chrono::steady_clock::now();
        // Elapsed time is checked before the tick, so a slow tick can carry the run past
        // `seconds`, but no new one starts after it.
        if (env.now - start >= std::chrono::duration<double>(seconds)) break;
        tick_video_window(w, rec, cursor, env);
        if (w.error) return w.error;
        // Deadlines step from the start, not from the end of the last tick, so delays do not add
        // up. If the first tick takes 40 ms, the deadlines at 16.7 and 33.3 ms have passed and two
        // ticks follow without sleeping; the loop next waits at 50 ms.
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    return std::nullopt;
}

} // namespace

int video_tick_main(Args& args) {
    TickArgs a;
    a.seconds = 5;
    if (auto bad = read_tick_args(args, a, false)) return *bad;
    // Stays empty without --recording; the window is then driven against no data.
    TickRecording rec;
    if (a.recording) {
        auto loaded = load_file(*a.recording, ImportScope::Recordings);
        if (!loaded) {
            std::printf("ERR %s\n", loaded.error().en.c_str());
            return 1;
        }
        rec = tick_recording(loaded->dataset);
    }
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, a.file, 0, false});
    w.linked = !a.unlinked;
    w.speed = a.speed;
    double cursor = 0;
    if (auto err = drive(w, rec, a.seconds)) {
        std::printf("ERR %s\n", err->en.c_str());
        return 1;
    }
    // Maps the video clock to the recording's time with the same window and recording that were
    // driven.
    cursor = data_time_of(w, rec, w.clock);
    std::printf("TICK cursor=%.3f clock=%.3f shown_fps=%.2f skipped=%llu decode_cap=%u playing=%d\n", cursor, w.clock,
                double(w.shown_fps), static_cast<unsigned long long>(w.player ? w.player->skipped : 0), w.decode_cap,
                w.playing ? 1 : 0);
    return 0;
}

int video_monitor_main(Args& args) {
    TickArgs a;
    // Must come before the arguments are read, or it would overwrite --seconds.
    a.seconds = 12;
    if (auto bad = read_tick_args(args, a, true)) return *bad;
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, a.file, 0, false});
    if (auto err = drive(w, TickRecording{}, a.seconds)) {
        std::printf("ERR %s\n", err->en.c_str());
        return 1;
    }
    // Taken while `w` and its player still exist, right after playback stops.
    const video::MonitorSnapshot s = video::monitor_snapshot();
    // A measure that is absent prints as "none", which keeps it distinct from a real 0.0.
    auto pct = [](const std::optional<double>& v) { return v ? fmt::format("{:.1f}", *v) : std::string("none"); };
    std::printf("MONITOR cores=%u ffmpeg_cpu=%s own_cpu=%s gpu_decode=%s adapters=%zu\n", s.cores,
                pct(s.ffmpeg_cpu).c_str(), pct(s.own_cpu).c_str(), pct(s.gpu_decode).c_str(), s.adapters.size());
    video::DecodeFlow flow;
    if (w.player) {
        flow.reserve = w.queue_avg;
        flow.capacity = video::VideoPlayer::kQueueLimit;
        // The label is asked for only once a frame is current; until then `attempt` keeps its
        // default.
        if (w.player->current) flow.attempt = w.player->decode_status().label;
        flow.streams = w.player->stream_flags.size();
        // Counts the streams whose flag is set: flags 1, 0, 1 give 2 on out of 3.
        for (const auto f : w.player->stream_flags) flow.streams_on += f ? 1 : 0;
        flow.film_rate = w.player->frame_rate;
        flow.shown_rate = w.shown_fps;
    }
    std::printf("BOTTLENECK %s\n", video::bottleneck_text(flow, s).c_str());
    return 0;
}

} // namespace vorn::dev
