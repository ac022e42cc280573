#pragma once
// The video window's per-frame driver: once per UI frame it keeps the video
// and the data in step (the video follows the cursor while paused; playing,
// it runs at real time × speed and moves the cursor), opens and drops the
// players, feeds them the time to show, drives the sound, eases the decoding
// detail when playback lags and writes the 360 views to the sidecar.
// Everything that touches the outside (clock, repaint requests, opening
// threads, the sound, the engine in force) comes through `TickEnv`, so the
// driver runs headless in tests and in the developer tool.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/dataset.h"
#include "video_window/video_window.h"

namespace vorn {

// What the driver needs of the loaded recording.
struct TickRecording {
    std::optional<double> start_utc;
    double data_end = 1.0;  // the last time when the axis spans any, else 1.0
    // Where Play starts over and where it counts as at the end: the first
    // sample and just before the last, or [0, 1) without samples.
    double span_start = 0.0;
    double span_end = 0.999999999;
};
TickRecording tick_recording(const Dataset& dataset);
double data_end_of(const std::vector<double>& time);

// Video time of data time `t`, and back. The UTC term applies only when the
// recording's start and the video's start are both known.
double video_time_of(const VideoWindow& w, const TickRecording& rec, double t);
double data_time_of(const VideoWindow& w, const TickRecording& rec, double v);

// The GUI as the opening and decoding threads see it: how to wake the UI,
// callable from any thread.
struct RepaintTarget {
    std::function<void()> wake;
};
// The callback handed to the opening and decoding threads: it keeps a shared
// handle of the GUI while a thread holds it (released with the last copy) and
// each call asks for a repaint.
video::RepaintFn request_repaint_callback(std::shared_ptr<const RepaintTarget> gui);

// The outside world as the driver sees it.
struct TickEnv {
    Instant now;
    VideoEngine engine = VideoEngine::Ffmpeg;  // in force now
    std::uint8_t accel = 0;                    // the ffmpeg acceleration preference, as a byte
    std::function<void()> repaint;               // a repaint now
    std::function<void(double)> repaint_after;   // a repaint within this many seconds
    video::RepaintFn thread_repaint;             // handed to opening and decoding threads
    std::function<Result<Receiver<video::OpenedPlayer>>(const std::filesystem::path&, std::uint32_t,
                                                        video::RepaintFn, double)>
        start_opening;
    const char* sound_sink = video::kSoundSink;
    std::function<void()> spawn_monitor;  // none: no monitor
    std::function<Result<void>(const std::filesystem::path&, const Angles&)> write_sidecar;
};
// The real clock, `ui::wake_ui`, `ui::request_repaint_after`, the opening
// thread, the process's engine and acceleration preference, the sidecar file.
TickEnv default_tick_env();

// One UI frame of the window; `cursor` is the shared time cursor.
void tick_video_window(VideoWindow& w, const TickRecording& rec, double& cursor, TickEnv& env);

// ---- the steps, usable alone ------------------------------------------------------

// The clock and the cursor while playing, with the lanes' loop.
void advance_playback(VideoWindow& w, const TickRecording& rec, double& cursor, Instant now);
// Done with its lap (or video), or failed; a lane still opening is not.
bool lane_finished(const VideoLane& lane);
// How far `clock` lies outside [0, duration], with half a second of slack.
std::optional<double> outside_video_by(double clock, double duration);
// Which of a 360 video's two streams the views and the extra views need,
// given the player's cubemap layout.
std::array<bool, 2> streams_needed(const VideoWindow& w, const tesk::proj::EacLayout& layout);
// Follows that need: a stream newly needed is decoded at once, one no longer
// needed is dropped once the need has held for 2 s; the window's player and
// every lane's get the selection.
void select_360_streams(VideoWindow& w, Instant now);
// The time asked of the player: whole pairs of frame periods at half rate.
double player_target_time(double clock, double frame_rate, bool half_rate);
// Frame interval, queue length and shown frame rate.
void update_measures(VideoWindow& w, Instant now);
// One frame of the easing of the decoding detail.
void ease_detail(VideoWindow& w, Instant now);
// The lanes' progress check that lightens the 360 work when they lag.
std::vector<LaneProgress> open_video_entries(const VideoWindow& w);
void watch_lanes(VideoWindow& w, Instant now);
// Writes the views to the sidecar 1.5 s after their last change; true while
// a write is pending.
bool settle_sidecar(VideoWindow& w, Instant now,
                    const std::function<Result<void>(const std::filesystem::path&, const Angles&)>& write);

// The warning shown when the cursor falls `seconds` outside the video: the
// first line, and the clock-zone hint when it is a quarter hour or more.
std::vector<std::string> cursor_outside_warning_lines(double seconds);
// The warning row the picture panel draws, in the palette's alert colour.
void cursor_outside_warning_ui(double seconds);

inline const Msg& opening_interrupted_msg() {
    static const Msg m{"L'ouverture de la vidéo s'est interrompue.", "Opening the video was interrupted."};
    return m;
}

} // namespace vorn
