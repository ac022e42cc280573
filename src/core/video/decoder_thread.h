#pragma once
// The decoder thread of one opened video: it tries the ways of decoding one
// after the other until one delivers a first picture, remembers the one that
// worked, then streams frame batches to the player and restarts decoding,
// always the same way, at each time the player asks for.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/video/decode_attempts.h"
#include "core/video/decoded_frame.h"

namespace vorn::video {

// Shared by a player and its decoder thread under the lock.
struct DecodeStatus {
    std::optional<Msg> error;
    std::optional<std::string> label;  // the working attempt's label
    bool working = false;
};
struct SharedDecodeStatus {
    mutable std::mutex mu;
    DecodeStatus value;

    DecodeStatus read() const {
        std::lock_guard lock(mu);
        return value;
    }
};
void set_decode_error(SharedDecodeStatus& status, Msg text);

struct DecodeRestart {
    std::vector<std::uint8_t> stream_flags;  // one per video stream; 1 = decoded
    double start = 0;
    std::uint64_t generation = 0;
};
struct DecodeStop {};
using DecodeCommand = std::variant<DecodeRestart, DecodeStop>;

// One running decoder of one stream, polled without waiting.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // A frame, nothing yet (or the end: see ended()), or an error text.
    virtual FrameResult poll() = 0;
    virtual bool ended() const = 0;
};

// The running decoders of one attempt and the frame each holds for the batch
// being put together.
struct ActiveAttempt {
    std::vector<std::unique_ptr<StreamDecoder>> decoders;  // one per decoded stream, in stream order
    FrameSlots slots;                                      // one per decoder
    std::vector<std::size_t> positions;                    // each decoder's stream position
    std::size_t stream_count = 0;

    bool all_ended() const;
};

// An error, nothing yet (both empty), or the frames of one batch.
struct ReceiveResult {
    std::optional<Msg> error;
    std::optional<std::vector<DecodedFrame>> frames;
};
// Never waits. A decoder whose slot is filled is not asked again until every
// slot is, so that the k-th frames of all streams travel together.
ReceiveResult receive_decoded_frame(ActiveAttempt& attempt);

// Starts one decoder per enabled stream (flags[i] == 1, or i past the flags);
// the first failure stops those already started and gives its text.
Result<ActiveAttempt> start_decode_attempt(const DecodeJob& job, DecodeAttempt attempt,
                                           const std::vector<std::uint8_t>& stream_flags, double start);

using RepaintFn = std::function<void()>;

// What the thread uses of the outside world, replaceable by tests.
struct DecoderEnv {
    std::function<std::vector<DecodeAttempt>(const DecodeJob&)> order;  // none: from `memory` and the preference
    std::function<Result<ActiveAttempt>(const DecodeJob&, DecodeAttempt, const std::vector<std::uint8_t>&, double)> start;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds first_frame_limit{20000};
    AccelMemory* memory = nullptr;  // none: the process's
};
// The real decoders, clock and memory.
DecoderEnv default_decoder_env();

// The body of the decoder thread; returns when the thread ends (Stop, either
// channel closed, or a failure written into `status`).
void run_video_decoder(DecodeJob job, BoundedSender<FrameBatch> frames, Receiver<DecodeCommand> commands,
                       RepaintFn repaint, std::shared_ptr<SharedDecodeStatus> status, double start,
                       const DecoderEnv& env);

// The player's threads (opening, telemetry, decoding) still running, for
// tests that check they end by themselves.
int video_player_threads_running();

// Counts a player thread for as long as it runs.
struct PlayerThreadCount {
    PlayerThreadCount();
    ~PlayerThreadCount();
    PlayerThreadCount(const PlayerThreadCount&) = delete;
    PlayerThreadCount& operator=(const PlayerThreadCount&) = delete;
};

} // namespace vorn::video
