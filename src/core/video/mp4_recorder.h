#pragma once
// The 3D view's recorder: the window sends RGB pictures, a worker thread
// encodes them to H.264 and writes an MP4 file at the given frame rate.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/video/h264_encoder.h"

namespace vorn::video {

// RGB8, rows top to bottom, width × height × 3 bytes; the window sends even
// sizes of at least 16 × 16.
struct RecorderFrame {
    std::vector<std::uint8_t> rgb;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class Mp4Recorder {
public:
    // Starts the worker; the file appears with the first encoded frame. The
    // queue holds one second of frames (`frame_rate`, at least 1).
    static Result<Mp4Recorder> start(const std::filesystem::path& output, std::uint32_t frame_rate,
                                     H264EncoderFactory encoder = create_openh264_encoder);

    Mp4Recorder(Mp4Recorder&&) noexcept;
    Mp4Recorder& operator=(Mp4Recorder&&) noexcept;
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;
    // A recorder dropped without stop still finishes its file.
    ~Mp4Recorder();

    // Never waits. Full: the worker is a second behind and the frame was not
    // taken (send a later picture); Disconnected: the worker has ended.
    TrySendStatus send(RecorderFrame&& frame);

    // Ends the input, waits for the queued frames to be encoded and the file
    // finished: the number of frames written, or why it failed.
    Result<std::uint64_t> stop();

    std::uint32_t frame_rate() const { return frame_rate_; }

    // The window's own bookkeeping.
    std::chrono::steady_clock::time_point started{};
    std::uint64_t frames_sent = 0;
    std::optional<std::chrono::steady_clock::time_point> last_frame;

private:
    struct Outcome;
    Mp4Recorder() = default;

    std::optional<BoundedSender<RecorderFrame>> tx_;
    std::thread worker_;
    std::shared_ptr<Outcome> outcome_;
    std::uint32_t frame_rate_ = 30;
};

// The worker's body: frames until the channel ends, then the file finished.
Result<std::uint64_t> run_mp4_recorder(const std::filesystem::path& output, std::uint32_t frame_rate,
                                       BoundedReceiver<RecorderFrame>& frames, const H264EncoderFactory& encoder);

} // namespace vorn::video
