#pragma once
// The handle a video window holds for one opened video. Opening (parsing the
// file, reading its GoPro telemetry, starting the decoder thread) runs on a
// thread of its own; the player then follows, once per UI frame, the time the
// window wants shown: it takes the batches that have arrived, picks the one
// to show, and restarts decoding when the cursor jumps away from what is
// buffered. A restart is a command to the running decoder thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/video/decoder_thread.h"
#include "tesk-gpmf/gopro.h"
#include "tesk-proj/eac.h"

namespace vorn::video {

using Instant = std::chrono::steady_clock::time_point;

struct GravityTrack {
    std::vector<double> times;                   // seconds
    std::vector<std::array<float, 3>> vectors;
    std::optional<std::array<float, 3>> mean;    // unit vector
};
// The first "GRAV" stream's samples (three finite values or more each) and,
// when the unit vectors of those longer than 0.5 agree well enough (their sum
// longer than half their count), their normalised sum.
GravityTrack gravity_from_gpmf(const tesk::gpmf::GpmfTelemetry& telemetry);

// A batch waiting or shown, with the time of its first frame (0 when empty).
struct TimedBatch {
    std::vector<DecodedFrame> frames;
    double time = 0;
};

class VideoPlayer {
public:
    // Starts from the channels of a running decoder thread (or a test's).
    VideoPlayer(BoundedReceiver<FrameBatch> frames, Sender<DecodeCommand> commands,
                std::shared_ptr<SharedDecodeStatus> status, double duration, double frame_rate,
                std::size_t stream_count, double start, Instant now);
    // Stops the decoder thread and drops the batches still in the channel;
    // the thread is never waited for.
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Opens on the calling thread: no ffmpeg, an unreadable file or a thread
    // that cannot start gives the error text. `engine` none: the process's.
    static Result<std::unique_ptr<VideoPlayer>> open(const std::filesystem::path& path, std::uint32_t max_width,
                                                     RepaintFn repaint, std::optional<VideoEngine> engine, double start);

    // Once per UI frame with the video time to show; never waits.
    void update(double t) { update(t, std::chrono::steady_clock::now()); }
    void update(double t, Instant now);
    // Which lens of a 360 video is decoded; none set means all streams.
    void set_stream_selection(bool first, bool second) {
        set_stream_selection(first, second, std::chrono::steady_clock::now());
    }
    void set_stream_selection(bool first, bool second, Instant now);

    DecodeStatus decode_status() const { return status->read(); }

    bool restart_pending = false;
    double restart_time = 0;
    bool waiting_first_frame = true;
    double seek_target = 0;
    BoundedReceiver<FrameBatch> frames;
    Sender<DecodeCommand> commands;
    std::vector<tesk::gpmf::TimedPayload> gpmf_payloads;
    GravityTrack gravity;
    std::deque<TimedBatch> queue;  // at most kQueueLimit, oldest first
    std::vector<std::uint8_t> stream_flags;
    std::optional<TimedBatch> current;
    Instant last_restart;
    std::optional<Instant> seek_started;
    double seek_start_time = 0;
    double speed_at_seek = 0;
    double last_update_time = 0;
    std::optional<Instant> last_update_instant;
    std::optional<tesk::proj::EacLayout> layout;
    std::shared_ptr<SharedDecodeStatus> status;
    double duration = 0;
    double frame_rate = 0;
    std::uint64_t skipped = 0;
    std::uint64_t generation = 0;
    double speed = 0;
    double latency = 1.0;
    float layout_scale = 1.0f;
    bool lrv_360_proxy = false;
    bool reduced = false;  // decoded at a size below the stream's own

    static constexpr std::size_t kQueueLimit = 8;
    static constexpr auto kRestartSpacing = std::chrono::milliseconds(140);
};

// Where the opening starts: the ffmpeg location, the process's engine
// choice, the memory of working attempts; replaceable by tests.
struct OpenEnv {
    std::optional<std::filesystem::path> ffmpeg;
    VideoEngine engine = VideoEngine::Ffmpeg;
    DecoderEnv decoder;
};
OpenEnv default_open_env();
Result<std::unique_ptr<VideoPlayer>> open_video_player(const std::filesystem::path& path, std::uint32_t max_width,
                                                       RepaintFn repaint, std::optional<VideoEngine> engine,
                                                       double start, const OpenEnv& env);

// The decoded size for a stream: scaled (w / d, h / d) with the 360 layout
// rebuilt for it, or the stream's own size with the layout as probed when no
// exact divisor applies.
struct OutputChoice {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> scaled;
    std::optional<tesk::proj::EacLayout> layout;
    float layout_scale = 1.0f;
};
OutputChoice choose_output(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                           std::uint32_t max_width, const std::optional<tesk::proj::EacLayout>& layout);

// A 360 camera's low-resolution proxy: one stream, extension "lrv" in any
// case, about twice as wide as high.
bool is_lrv_360_proxy(const std::filesystem::path& path, std::size_t streams, std::uint32_t width, std::uint32_t height);

// The one message of the opening thread.
using OpenedPlayer = Result<std::unique_ptr<VideoPlayer>>;
// Opens on the thread "vv-video-open", which sends its one message and calls
// `repaint` once. The thread failing to start gives the error text.
Result<Receiver<OpenedPlayer>> start_video_opening(const std::filesystem::path& path, std::uint32_t max_width,
                                                   RepaintFn repaint, double start);

} // namespace vorn::video
