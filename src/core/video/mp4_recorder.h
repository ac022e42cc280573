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
    // Frame slots the picture fills: more than one when the window drew
    // slower than the recording's rate and the picture is held (written again).
    std::uint32_t repeat = 1;
};

class Mp4Recorder {
public:
    // Starts the worker; the file appears with the first encoded frame. The
    // queue has no bound: a slow encoder grows it, no picture is dropped.
    static Result<Mp4Recorder> start(const std::filesystem::path& output, std::uint32_t frame_rate,
                                     H264EncoderFactory encoder = create_openh264_encoder);

    Mp4Recorder(Mp4Recorder&&) noexcept;
    Mp4Recorder& operator=(Mp4Recorder&&) noexcept;
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;
    // A recorder dropped without stop still finishes its file.
    ~Mp4Recorder();

    // Never waits. Disconnected: the worker has ended.
    TrySendStatus send(RecorderFrame&& frame);

    // The window's pace. Slot k of the video stands for the instant k / rate
    // after the start and shows the first picture drawn at or after it, so
    // the video lasts as long as the recording whatever rate the window
    // draws at: a faster window has some frames left out, a slower one has
    // its pictures held over several slots.
    // Whether the frame drawn `elapsed_s` after the start is to be captured:
    // it is the first one at or after a slot no picture was asked for yet.
    bool picture_due(double elapsed_s);
    // Sends the picture asked for, filling every slot asked since the last
    // picture sent (a picture that never came is made up by this one).
    // Full: no slot awaits a picture; Disconnected: the worker has ended.
    TrySendStatus send_picture(RecorderFrame&& frame);
    // Ends the input without waiting, the last picture held until
    // `elapsed_s`; the worker then writes what is queued and finishes the
    // file on its own: finished() tells when, stop() then takes the result at once.
    void close_input(double elapsed_s);
    bool finished() const;

    // Ends the input, waits for the queued frames to be encoded and the file
    // finished: the number of frames written, or why it failed.
    Result<std::uint64_t> stop();

    std::uint32_t frame_rate() const { return frame_rate_; }

    // The window's own bookkeeping: the start, and the pictures sent.
    std::chrono::steady_clock::time_point started{};
    std::uint64_t frames_sent = 0;

private:
    struct Outcome;
    Mp4Recorder() = default;

    std::optional<BoundedSender<RecorderFrame>> tx_;
    std::thread worker_;
    std::shared_ptr<Outcome> outcome_;
    std::uint32_t frame_rate_ = 30;
    std::uint64_t slots_asked_ = 0;  // slots a picture was asked for
    std::uint64_t slots_sent_ = 0;   // slots filled by the pictures sent
    std::optional<RecorderFrame> last_picture_;  // held at the end
};

// The worker's body: frames until the channel ends, then the file finished.
Result<std::uint64_t> run_mp4_recorder(const std::filesystem::path& output, std::uint32_t frame_rate,
                                       BoundedReceiver<RecorderFrame>& frames, const H264EncoderFactory& encoder);

} // namespace vorn::video
