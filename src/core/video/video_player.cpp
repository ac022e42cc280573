/*
 * Opens a video for playback and keeps the picture shown in step with the playback time. Opening
 * probes the file, picks an output size and starts a detached decoder thread. Batches of frames
 * come from that thread over a bounded channel, and stop and restart commands go back over a
 * second one. The player's update() queues the batches, picks the one that is due and requests a
 * restart when the time leaves what is queued. A generation number, raised at each restart, tells
 * batches of the current run from older ones.
 */
#include "core/video/video_player.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/text_case.h"
#include "core/video/ffmpeg_locate.h"
#include "core/video/video_gst.h"
#include "tesk-gpmf/klv.h"
#include "tesk-video/probe.h"

namespace vorn::video {
namespace fs = std::filesystem;

namespace {

// The extension is one of `names` (ASCII case ignored).
bool has_extension(const fs::path& path, std::initializer_list<std::string_view> names) {
    std::string ext = path.extension().string();
    if (ext.empty()) return false;
    // extension() keeps its leading dot, which the names in the lists do not have.
    ext.erase(0, 1);
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return ascii_iequal(ext, n); });
}

double elapsed_s(Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); }

// A thread counted from before it starts until its body is gone, so that a
// count read right after starting it already includes it.
template <class F>
void spawn_counted(const char* name, F body) {
    // The count is taken before the thread exists and shared with its closure. If std::thread
    // throws, the count is released as the exception passes to the caller.
    auto counted = std::make_shared<PlayerThreadCount>();
    std::thread([counted, name, body = std::move(body)]() mutable {
        // Linux limits a thread name to 15 characters; a longer one is refused and the thread
        // stays unnamed.
        if (name) pthread_setname_np(pthread_self(), name);
        body();
    }).detach();
}

} // namespace

// Copies the finite gravity samples and averages their directions. `times` and `vectors` grow
// together, so one index serves both. A missing stream, or one with fewer than three values per
// sample, gives an empty track.
GravityTrack gravity_from_gpmf(const tesk::gpmf::GpmfTelemetry& telemetry) {
    GravityTrack g;
    const auto* grav = telemetry.stream_by_fourcc(tesk::gpmf::key("GRAV"));
    if (!grav || grav->stride < 3) return g;
    std::array<double, 3> sum{0, 0, 0};
    std::size_t counted = 0;
    for (std::size_t i = 0; i < grav->times.size(); ++i) {
        const std::size_t at = i * grav->stride;
        // Stops at the first incomplete vector: with a stride of 3 and 7 values, the sample at
        // index 2 would need values 6 to 8.
        if (at + 3 > grav->values.size()) break;
        const double x = grav->values[at], y = grav->values[at + 1], z = grav->values[at + 2];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        const std::array<float, 3> v{float(x), float(y), float(z)};
        g.times.push_back(grav->times[i]);
        g.vectors.push_back(v);
        const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        // Each vector counts with length 1, so strong samples weigh no more than others. Those of
        // length 0.5 or less stay in the track but take no part in the mean, which also avoids
        // dividing by zero.
        if (len > 0.5) {
            for (int k = 0; k < 3; ++k) sum[k] += v[k] / len;
            ++counted;
        }
    }
    // The sum of n unit vectors has a length between 0 and n, so it measures agreement: 6 samples
    // one way and 4 the opposite way give 2, not above 5, hence no mean.
    const double sum_len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Vectors that point every which way (a camera tumbling) give no mean.
    if (counted > 0 && sum_len > double(counted) / 2)
        g.mean = std::array<float, 3>{float(sum[0] / sum_len), float(sum[1] / sum_len), float(sum[2] / sum_len)};
    return g;
}

// Accepts a picture about twice as wide as high, up to 4 pixels off. The signed 64-bit values keep
// the difference from wrapping, and the height test rejects 0 x 0, which would otherwise match.
bool is_lrv_360_proxy(const fs::path& path, std::size_t streams, std::uint32_t width, std::uint32_t height) {
    return streams == 1 && has_extension(path, {"lrv"}) && height != 0 &&
           std::llabs(std::int64_t(width) - 2 * std::int64_t(height)) < 5;
}

OutputChoice choose_output(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint32_t max_width,
                           const std::optional<tesk::proj::EacLayout>& layout) {
    OutputChoice out;
    out.layout = layout;
    std::optional<std::array<std::uint32_t, 3>> measures;
    if (layout) {
        const std::uint32_t used = 3 * layout->face_size + layout->face_x0;
        // What remains of the strip to the right of three faces and the left margin, 0 when they
        // already fill it: a strip of 4096 with faces of 1344 and a margin of 32 leaves 32.
        const std::uint32_t right = layout->strip_width > used ? layout->strip_width - used : 0;
        measures = std::array{layout->face_size, layout->face_x0, right};
    }
    const std::uint32_t d = choose_scale_divisor(width, height, max_width, measures);
    // A divisor below 2 means full size, so `scaled` stays empty.
    if (d < 2) return out;
    const std::pair size{width / d, height / d};
    if (layout) {
        // The probe rebuilds the layout for whole-pixel scaling or refuses:
        // then the decoder works at full size with the layout as it was.
        auto scaled = tesk::video::probe_video_file_path(path, size);
        if (!scaled || !scaled->eac) return out;
        // Ratio of the new face size to the old one, 0.5 when 1344 becomes 672. `scaled` is set
        // after this, so a refused layout never comes with a reduced size.
        out.layout_scale = float(scaled->eac->face_size) / float(std::max<std::uint32_t>(1, layout->face_size));
        out.layout = scaled->eac;
    }
    out.scaled = size;
    return out;
}

// ---- the player -------------------------------------------------------------------

VideoPlayer::VideoPlayer(BoundedReceiver<FrameBatch> frames_rx, Sender<DecodeCommand> commands_tx,
                         std::shared_ptr<SharedDecodeStatus> shared, double duration_s, double rate,
                         std::size_t stream_count, double start, Instant now)
    : seek_target(start),
      frames(std::move(frames_rx)),
      commands(std::move(commands_tx)),
      stream_flags(std::max<std::size_t>(1, stream_count), 1),
      last_restart(now - kRestartSpacing),
      seek_started(now),
      seek_start_time(start),
      status(std::move(shared)),
      duration(duration_s),
      frame_rate(rate) {}

// The decoder thread is detached, so nothing waits here for it to end.
VideoPlayer::~VideoPlayer() {
    (void)commands.send(DecodeStop{});
    // `frames` closes when it goes: the batches still there are dropped and a
    // decoder thread offering one finds the player gone.
}

// Runs one step for playback time `t`: estimates the speed, takes in new batches, chooses the
// current one, then decides whether decoding must restart elsewhere. Restart commands are sent
// from here alone.
void VideoPlayer::update(double t, Instant now) {
    if (!std::isfinite(t)) t = 0;
    // std::clamp needs its upper bound not to be below the lower one, hence the max for a negative
    // duration.
    t = std::clamp(t, 0.0, std::max(duration, 0.0));

    if (last_update_instant) {
        const double dt = elapsed_s(*last_update_instant, now);
        if (dt > 0.001 && dt < 0.5) {
            const double rate = (t - last_update_time) / dt;
            // Rates outside this range are taken as jumps and leave the speed alone. The smoothing
            // is slow: from speed 1, eight updates at a standstill give 0.8^8, about 0.17, the
            // first value under the 0.2 used below to tell playing from paused.
            if (std::isfinite(rate) && rate >= -0.5 && rate <= 8) speed = 0.2 * rate + 0.8 * speed;
        }
    }
    last_update_time = t;
    last_update_instant = now;

    // Batches beyond the limit stay in the channel until a later update.
    while (queue.size() < kQueueLimit) {
        FrameBatch b;
        if (frames.try_recv(b) != RecvStatus::Value) break;
        if (b.generation != generation) continue;  // from before the last restart
        waiting_first_frame = false;
        if (seek_started) {
            // Averages the measured wait, capped at 10 s, with the previous latency: 0.4 s before
            // and 1.0 s now give 0.7 s. Clearing `seek_started` limits this to the first batch
            // after a restart.
            latency = 0.5 * std::min(elapsed_s(*seek_started, now), 10.0) + 0.5 * latency;
            seek_started.reset();
        }
        // Read before the frames are moved into the queue.
        const double time = b.frames.empty() ? 0 : b.frames.front().time_s;
        queue.push_back({std::move(b.frames), time});
    }

    bool replaced = false;
    // Moves on to the latest batch that is due, relying on the queue being in time order. At t =
    // 1.00 with batches at 0.90, 0.95 and 1.05, the second becomes current, `skipped` grows by one
    // and the third waits.
    while (!queue.empty() && queue.front().time <= t) {
        if (replaced) ++skipped;
        current = std::move(queue.front());
        queue.pop_front();
        replaced = true;
    }
    // With nothing to show yet, an early picture is better than none.
    if (!current && !queue.empty()) {
        current = std::move(queue.front());
        queue.pop_front();
    }

    bool restart = false;
    if (waiting_first_frame) {
        // Where playback should be by now if it kept the speed it had at the restart. After a
        // restart at 10 s at speed 1, 12 s is expected two seconds later; t = 15 is 3 s off, so
        // the awaited picture would be of no use.
        const double expected =
            seek_started ? seek_start_time + speed_at_seek * elapsed_s(*seek_started, now) : seek_target;
        restart = std::abs(t - expected) > 2.5;
    } else if (!current) {
        restart = true;
    } else {
        const double hi = queue.empty() ? current->time : std::max(queue.back().time, current->time);
        // With the current batch at 20 s, playback may fall back to 15 s before a restart, but
        // when paused a step below 19.95 s already triggers one.
        const double back = speed > 0.2 ? 5.0 : 0.05;
        restart = t > hi + 2.5 || t < current->time - back;
    }
    if (restart) {
        // Start where playback will be when the first picture arrives.
        const double lead = speed > 0.2 ? std::min(speed * latency * 1.2, 4.0) : 0.0;
        restart_pending = true;
        restart_time = std::min(t + lead, std::max(duration, 0.0));
    }

    // A request made too soon after the last restart stays pending, and later updates may
    // overwrite its time, so a fast series of jumps does not restart the decoder for each one.
    if (restart_pending && now - last_restart >= kRestartSpacing) {
        restart_pending = false;
        last_restart = now;
        waiting_first_frame = true;
        seek_target = restart_time;
        seek_started = now;
        seek_start_time = t;
        speed_at_seek = std::max(speed, 0.0);
        // `current` is kept, so the old picture stays until a new one is due. The generation must
        // rise before the command is sent, because the command carries it and batches still in the
        // channel are recognised by the old number.
        queue.clear();
        ++generation;
        (void)commands.send(DecodeRestart{stream_flags, restart_time, generation});
    }
}

// Chooses which of the first two streams are decoded; when none is chosen, all are. In a file with
// one stream, asking for the second alone therefore still turns the first on.
void VideoPlayer::set_stream_selection(bool first, bool second, Instant now) {
    std::vector<std::uint8_t> flags(stream_flags.size(), 0);
    const bool lens[2] = {first, second};
    bool any = false;
    for (std::size_t i = 0; i < flags.size() && i < 2; ++i) {
        flags[i] = lens[i] ? 1 : 0;
        any = any || lens[i];
    }
    if (!any) std::fill(flags.begin(), flags.end(), 1);
    // Repeating the same selection costs no restart.
    if (flags == stream_flags) return;
    stream_flags = std::move(flags);
    restart_pending = true;
    restart_time = current ? current->time : 0;
    waiting_first_frame = false;
    // Sets the last restart far enough back for the next update() to send the command without
    // waiting for the spacing.
    last_restart = now - kRestartSpacing;
    // Otherwise a batch from the old selection could end the latency measurement.
    seek_started.reset();
}

// ---- opening ------------------------------------------------------------------------

OpenEnv default_open_env() {
    OpenEnv env;
    env.ffmpeg = cached_ffmpeg_location();
    env.engine = current_video_engine();
    env.decoder = default_decoder_env();
    return env;
}

Result<std::unique_ptr<VideoPlayer>> VideoPlayer::open(const fs::path& path, std::uint32_t max_width,
                                                       RepaintFn repaint, std::optional<VideoEngine> engine,
                                                       double start) {
    return open_video_player(path, max_width, std::move(repaint), engine, start, default_open_env());
}

Result<std::unique_ptr<VideoPlayer>> open_video_player(const fs::path& path, std::uint32_t max_width, RepaintFn repaint,
                                                       std::optional<VideoEngine> engine, double start,
                                                       const OpenEnv& env) {
    if (!env.ffmpeg) return no_ffmpeg_message();

    // GoPro telemetry is read meanwhile; only 360 videos wait for it.
    using Telemetry = std::optional<tesk::gpmf::GpmfTelemetry>;
    // Shared with the thread, which may be detached and outlive this function. The value is read
    // only after join(), so the two sides never touch it at once.
    std::shared_ptr<Telemetry> telemetry;
    std::optional<std::thread> telemetry_thread;
    if (has_extension(path, {"mov", "mp4", "lrv", "360"})) {
        auto result = std::make_shared<Telemetry>();
        auto counted = std::make_shared<PlayerThreadCount>();
        try {
            telemetry_thread.emplace([result, counted, path] {
                auto read = tesk::gpmf::read_gpmf_file_path(path);
                if (read) *result = std::move(read.value());
            });
            telemetry = result;
        } catch (const std::system_error&) {
            // Without the thread the video still plays, only without gravity.
        }
    }
    // Destroying a joinable std::thread ends the program, so each return path, including a failed
    // probe, must detach it. After a join this does nothing.
    struct DetachOnExit {
        std::optional<std::thread>& t;
        ~DetachOnExit() {
            if (t && t->joinable()) t->detach();
        }
    } detach_on_exit{telemetry_thread};

    auto probe = tesk::video::probe_video_file_path(path);
    if (!probe) {
        const std::string why = probe.error().text();
        return fail(fmt::format("Vidéo illisible « {} » : {}", path.string(), why),
                    fmt::format("Unreadable video “{}”: {}", path.string(), why));
    }

    OutputChoice output = choose_output(path, probe->width, probe->height, max_width, probe->eac);
    const bool lrv_proxy = !probe->eac && is_lrv_360_proxy(path, probe->tracks.size(), probe->width, probe->height);

    GravityTrack gravity;
    std::vector<tesk::gpmf::TimedPayload> payloads;
    if (telemetry_thread && (probe->eac || lrv_proxy)) {
        telemetry_thread->join();
        if (*telemetry) {
            gravity = gravity_from_gpmf(**telemetry);
            payloads = std::move((*telemetry)->disp_samples);
        }
    }

    if (!std::isfinite(start)) start = 0;
    // Without a known duration, only the lower bound applies.
    start = probe->duration_s > 0 ? std::clamp(start, 0.0, probe->duration_s) : std::max(start, 0.0);

    DecodeJob job;
    job.ffmpeg_path = *env.ffmpeg;
    job.video_path = path;
    for (std::size_t t : probe->tracks) job.stream_indices.push_back(std::uint32_t(t));
    job.codec = probe->codec;
    job.width = probe->width;
    job.height = probe->height;
    job.frame_rate = probe->fps;
    job.scaled_output = output.scaled;
    job.engine = engine.value_or(env.engine);
    job.bit_depth = probe->bit_depth;

    auto [frames_tx, frames_rx] = make_bounded_channel<FrameBatch>(8);
    auto [commands_tx, commands_rx] = make_channel<DecodeCommand>();
    auto status = std::make_shared<SharedDecodeStatus>();
    // Counted now because the job is moved into the thread below.
    const std::size_t streams = job.stream_indices.size();
    try {
        spawn_counted("vv-video", [job = std::move(job), tx = std::move(frames_tx), rx = std::move(commands_rx), repaint,
                                   status, start, decoder_env = env.decoder]() mutable {
            run_video_decoder(std::move(job), std::move(tx), std::move(rx), std::move(repaint), std::move(status),
                              start, decoder_env);
        });
    } catch (const std::system_error& e) {
        const std::string why = io_error_to_string(e.code());
        return fail(fmt::format("Fil de décodage vidéo impossible à lancer : {}", why),
                    fmt::format("Could not start the video decoding thread: {}", why));
    }

    // The player gets the same start as the decoder, so its first seek target matches what is
    // being decoded.
    auto player = std::make_unique<VideoPlayer>(std::move(frames_rx), std::move(commands_tx), std::move(status),
                                                probe->duration_s, probe->fps, streams, start,
                                                std::chrono::steady_clock::now());
    player->gpmf_payloads = std::move(payloads);
    player->gravity = std::move(gravity);
    player->layout = std::move(output.layout);
    player->layout_scale = output.layout_scale;
    player->lrv_360_proxy = lrv_proxy;
    player->reduced = output.scaled.has_value();
    return player;
}

// Runs the opening on its own thread and returns at once. The receiver later yields the player or
// the opening error; the error returned here concerns only the thread itself.
Result<Receiver<OpenedPlayer>> start_video_opening(const fs::path& path, std::uint32_t max_width, RepaintFn repaint,
                                                   double start) {
    auto [tx, rx] = make_channel<OpenedPlayer>();
    try {
        spawn_counted("vv-video-open", [tx = std::move(tx), path, max_width, repaint, start]() mutable {
            tx.send(VideoPlayer::open(path, max_width, repaint, std::nullopt, start));  // dropped when nobody waits
            // Comes after the send, so a repaint finds the result already in the channel.
            if (repaint) repaint();
        });
    } catch (const std::system_error& e) {
        const std::string why = io_error_to_string(e.code());
        return fail(fmt::format("Fil d'ouverture vidéo impossible à lancer : {}", why),
                    fmt::format("Could not start the video opening thread: {}", why));
    }
    // A structured binding is not moved implicitly on return.
    return std::move(rx);
}

} // namespace vorn::video
