/*
 * Runs the decoding loop of one video, from picking a decoding method to handing batches to the
 * player. run_video_decoder first applies the commands already queued, then tries each attempt
 * until receive_decoded_frame yields a complete batch. From then on it keeps to that attempt, and
 * each turn reads one command before it polls decoders or sends a batch. At most one batch is held
 * back at a time, so a full channel stops the polling. Failures are written into the shared status
 * before the repaint callback runs and the thread ends.
 */
#include "core/video/decoder_thread.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "core/video/ffmpeg_locate.h"
#include "core/video/video_gst.h"

namespace vorn::video {
namespace {

// Atomic because player threads raise and lower it while another thread may read it.
std::atomic<int> g_player_threads{0};

// Adapts the ffmpeg decoder to the common interface; owning it by value means that destroying the
// stream also ends its child process.
class FfmpegStream final : public StreamDecoder {
public:
    explicit FfmpegStream(FfmpegDecoder d) : d_(std::move(d)) {}
    FrameResult poll() override { return d_.poll_frame(); }
    bool ended() const override { return d_.ended(); }

private:
    FfmpegDecoder d_;
};

class GstStream final : public StreamDecoder {
public:
    // The zero wait in poll() matters because one thread polls all streams in turn, and a wait on
    // one would hold up the others and the commands.
    explicit GstStream(GstDecoder d) : d_(std::move(d)) {}
    // A closed channel reads as the end, with the pipeline's first error if any.
    FrameResult poll() override { return d_.read_frame(std::chrono::milliseconds(0)); }
    bool ended() const override { return d_.ended(); }

private:
    GstDecoder d_;
};

// "{label} : {error}", the same separator in both languages.
Msg attempt_failure(DecodeAttempt attempt, const Msg& error) {
    const char* label = decode_attempt_label(attempt);
    return Msg{fmt::format("{} : {}", label, error.fr), fmt::format("{} : {}", label, error.en)};
}

// Replaces every point, so "12.5" becomes "12,5"; meant for a number already formatted as text.
std::string french_decimals(std::string text) {
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

enum class FirstFrame { Batch, Failed, AllEnded };

} // namespace

PlayerThreadCount::PlayerThreadCount() { ++g_player_threads; }
PlayerThreadCount::~PlayerThreadCount() { --g_player_threads; }
int video_player_threads_running() { return g_player_threads.load(); }

void set_decode_error(SharedDecodeStatus& status, Msg text) {
    std::lock_guard lock(status.mu);
    status.value.error = std::move(text);
}

// True for an attempt without decoders as well, so a start with every stream disabled counts as
// ended instead of waiting for the first-frame limit.
bool ActiveAttempt::all_ended() const {
    return std::all_of(decoders.begin(), decoders.end(), [](const auto& d) { return d->ended(); });
}

ReceiveResult receive_decoded_frame(ActiveAttempt& attempt) {
    ReceiveResult r;
    for (std::size_t i = 0; i < attempt.decoders.size() && i < attempt.slots.size(); ++i) {
        // With two streams where only the first has delivered, later calls poll just the second.
        // Polling the first again would overwrite its waiting frame and shift the two streams
        // against each other.
        if (attempt.slots[i]) continue;
        FrameResult got = attempt.decoders[i]->poll();
        // Frames already in other slots stay there; the callers give up the whole attempt on an
        // error.
        if (got.error) {
            r.error = std::move(got.error);
            return r;
        }
        if (got.frame) attempt.slots[i] = std::move(got.frame);
    }
    // The check for no slots is needed because any_of is false on an empty list, which would
    // otherwise produce an endless run of batches made only of placeholders.
    if (attempt.slots.empty() ||
        std::any_of(attempt.slots.begin(), attempt.slots.end(), [](const auto& s) { return !s.has_value(); }))
        return r;
    r.frames = assemble_batch_frames(take_filled_slots(attempt.slots), attempt.positions, attempt.stream_count);
    return r;
}

Result<ActiveAttempt> start_decode_attempt(const DecodeJob& job, DecodeAttempt attempt,
                                           const std::vector<std::uint8_t>& stream_flags, double start) {
    ActiveAttempt a;
    // Counts disabled streams too, so a batch keeps one entry for each stream of the file.
    a.stream_count = job.stream_indices.size();
    for (std::size_t i = 0; i < job.stream_indices.size(); ++i) {
        // Flags {1, 0, 1} start two decoders with positions {0, 2}, and the batch still has three
        // frames, the middle one a placeholder.
        if (i < stream_flags.size() && stream_flags[i] != 1) continue;
        std::unique_ptr<StreamDecoder> d;
        if (is_gstreamer_attempt(attempt)) {
            // GStreamer is given the position among the video streams, whereas ffmpeg below is
            // given the stream's own index from stream_indices, as its "0:N" mapping needs.
            auto g = build_gst_pipeline(job.video_path, std::uint32_t(i), GstKind(attempt), job.scaled_output, 8, start);
            if (!g) return g.error();  // `a` stops the decoders started so far
            d = std::make_unique<GstStream>(std::move(g.value()));
        } else {
            FfmpegDecodeSpec spec;
            spec.program = job.ffmpeg_path;
            spec.input = job.video_path;
            spec.stream_index = job.stream_indices[i];
            spec.attempt = attempt;
            spec.size = job.scaled_output;
            spec.source_width = job.width;
            spec.source_height = job.height;
            spec.bit_depth = job.bit_depth;
            spec.frame_rate = job.frame_rate;
            spec.start = start;
            spec.capacity = 8;
            auto f = spawn_ffmpeg_decoder(spec);
            if (!f) return f.error();
            d = std::make_unique<FfmpegStream>(std::move(f.value()));
        }
        // These three lists must grow together, since entry k of each describes the same decoder.
        a.decoders.push_back(std::move(d));
        a.slots.emplace_back();
        a.positions.push_back(i);
    }
    return a;
}

DecoderEnv default_decoder_env() {
    DecoderEnv env;
    env.start = start_decode_attempt;
    env.now = [] { return std::chrono::steady_clock::now(); };
    env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return env;
}

void run_video_decoder(DecodeJob job, BoundedSender<FrameBatch> frames, Receiver<DecodeCommand> commands,
                       RepaintFn repaint, std::shared_ptr<SharedDecodeStatus> status, double start,
                       const DecoderEnv& env) {
    using std::chrono::milliseconds;
    AccelMemory& memory = env.memory ? *env.memory : process_accel_memory();
    std::vector<std::uint8_t> flags(job.stream_indices.size(), 1);
    std::uint64_t generation = 0;

    // Of several queued restarts the last one wins, so no decoder is started for a position
    // already given up. A closed channel merely ends this loop and is noticed in the main loop.
    for (DecodeCommand c; commands.try_recv(c) == RecvStatus::Value;) {
        if (std::holds_alternative<DecodeStop>(c)) return;
        auto& r = std::get<DecodeRestart>(c);
        flags = std::move(r.stream_flags);
        start = r.start;
        generation = r.generation;
    }

    // Tries each way in turn until one delivers a first batch.
    std::optional<Msg> last_failure;
    std::optional<ActiveAttempt> active;
    std::optional<std::vector<DecodedFrame>> first;
    DecodeAttempt used = DecodeAttempt::Processeur;
    FirstFrame outcome = FirstFrame::Failed;
    const bool gst = job.engine == VideoEngine::GStreamer;
    const std::vector<DecodeAttempt> order =
        env.order ? env.order(job) : decode_attempt_order(job, memory.lookup(gst, video_key(job)), accel_pref());
    for (DecodeAttempt attempt : order) {
        auto started = env.start(job, attempt, flags, start);
        if (!started) {
            last_failure = attempt_failure(attempt, started.error());
            continue;
        }
        // Taken after the start returns, so each attempt gets the full limit for its first batch,
        // not counting the time spent starting.
        const auto deadline = env.now() + env.first_frame_limit;
        outcome = FirstFrame::Failed;
        for (;;) {
            if (env.now() >= deadline) {
                last_failure = attempt_failure(attempt, fail("aucune image en 20 s", "no frame within 20 s"));
                break;
            }
            ReceiveResult got = receive_decoded_frame(*started);
            if (got.error) {
                last_failure = attempt_failure(attempt, *got.error);
                break;
            }
            if (got.frames) {
                first = std::move(got.frames);
                outcome = FirstFrame::Batch;
                break;
            }
            // Reached only when this round gave neither an error nor a batch. If one stream has
            // ended and another has not, the loop goes on until an error or the deadline.
            if (started->all_ended()) {
                outcome = FirstFrame::AllEnded;
                break;
            }
            env.sleep(milliseconds(5));
        }
        if (outcome == FirstFrame::Batch) {
            // Moving the attempt out keeps its decoders running when `started` is destroyed at the
            // end of this turn.
            active = std::move(started.value());
            used = attempt;
            break;
        }
        if (outcome == FirstFrame::AllEnded) {
            // The start lies past the end of the streams: no other way will do better.
            const std::string t = fmt::format("{:.1f}", start);
            last_failure = fail(fmt::format("Aucune image à {} s.", french_decimals(t)), fmt::format("No frame at {} s.", t));
            break;
        }
        // The failed attempt's decoders stop here, before the next one starts.
    }
    if (!active) {
        // last_failure stays empty only if the order held no attempt, which gives the shorter
        // text.
        set_decode_error(*status, last_failure ? fail(fmt::format("Décodage impossible. Dernier essai — {}", last_failure->fr),
                                                      fmt::format("Cannot decode. Last attempt — {}", last_failure->en))
                                               : fail("Décodage impossible.", "Cannot decode."));
        if (repaint) repaint();
        return;
    }

    const std::string label = decode_attempt_label(used);
    // Remembered before the status says "working", so whoever sees the
    // video play also finds the way that worked.
    memory.remember(is_gstreamer_attempt(used), video_key(job), label);
    {
        std::lock_guard lock(status->mu);
        status->value.label = label;
        status->value.working = true;
        status->value.error.reset();
    }

    // The batch that proved the attempt is also the first one shown. If a restart was queued
    // during the attempts, the loop reads it first and drops this batch unsent.
    std::optional<FrameBatch> pending = FrameBatch{std::move(*first), generation};
    for (;;) {
        DecodeCommand c;
        // Read before any sending, so a stop or restart gets through even while the player takes
        // no frames and the channel stays full.
        const RecvStatus got = commands.try_recv(c);
        if (got == RecvStatus::Disconnected) return;
        if (got == RecvStatus::Value) {
            if (std::holds_alternative<DecodeStop>(c)) return;
            auto& r = std::get<DecodeRestart>(c);
            // The waiting batch belongs to the position before the restart, so it must not go out
            // under the new generation.
            pending.reset();
            flags = std::move(r.stream_flags);
            generation = r.generation;
            // Stop the old decoders first: two children of one file would compete.
            active.reset();
            // Only the attempt that worked is used again; if it fails to start here, the thread
            // ends with an error rather than trying the others.
            auto restarted = env.start(job, used, flags, r.start);
            if (!restarted) {
                set_decode_error(*status, restarted.error());
                if (repaint) repaint();
                return;
            }
            active = std::move(restarted.value());
            // Goes back to the commands first, so a further queued restart is handled before any
            // frame of this one is polled.
            continue;
        }
        if (!pending) {
            ReceiveResult r = receive_decoded_frame(*active);
            if (r.error) {
                set_decode_error(*status, *r.error);
                if (repaint) repaint();
                return;
            }
            // The 30 ms pause applies once every decoder has ended; the thread stays alive because
            // a restart may still ask for an earlier time.
            if (!r.frames) {
                // Past the end of the video only commands matter: poll them slowly.
                env.sleep(milliseconds(active->all_ended() ? 30 : 2));
                continue;
            }
            pending = FrameBatch{std::move(*r.frames), generation};
        }
        // On Full the batch stays in `pending` and is offered again next turn, after another look
        // at the commands.
        switch (frames.try_send(*pending)) {
            case TrySendStatus::Sent:
                pending.reset();
                // Repaint follows the send, so the batch is already in the channel when the player
                // is asked to draw.
                if (repaint) repaint();
                break;
            case TrySendStatus::Full: env.sleep(milliseconds(3)); break;
            case TrySendStatus::Disconnected: return;
        }
    }
}

} // namespace vorn::video
