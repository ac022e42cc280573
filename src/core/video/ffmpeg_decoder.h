#pragma once
// One video stream of one file decoded by an ffmpeg child into NV12 frames.
// The child writes raw frames on its output, read by a frame reader thread
// into a bounded channel (which holds ffmpeg back when nobody takes frames);
// its error output is gathered by a second thread and shown when the frames
// end. Dropping the decoder kills and reaps the child; both threads then end
// by themselves.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/video/decoded_frame.h"
#include "platform/process.h"

namespace vorn::video {

// A way of decoding; the labels are shown as stored and saved as keys.
enum class DecodeAttempt : std::uint8_t {
    GstD3d12 = 0,
    GstD3d11 = 1,
    GstProcesseur = 2,
    D3d11 = 3,
    Nvdec = 4,
    QuickSync = 5,
    Processeur = 6,
};
const char* decode_attempt_label(DecodeAttempt attempt);

struct FfmpegDecodeSpec {
    std::filesystem::path program;
    std::filesystem::path input;
    std::uint32_t stream_index = 0;
    DecodeAttempt attempt = DecodeAttempt::Processeur;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // output size; none: the source's
    std::uint32_t source_width = 0, source_height = 0;
    std::uint8_t bit_depth = 8;   // of the source's luma samples
    double frame_rate = 0;        // frames/s; not positive: absent
    double start = 0;             // seconds; not positive: absent
    std::size_t capacity = 8;     // frames held before ffmpeg is held back; 0 counts as 1
};

// The output size asked of ffmpeg: the given size, else the source's, both
// rounded down to even (ffmpeg rounds NV12 chroma planes up, so an odd size
// would misframe every later frame on the pipe). None when nothing is left.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ffmpeg_output_size(const FfmpegDecodeSpec& spec);
// The "-vf" chain for an attempt, an optional scaled size and a bit depth.
std::string ffmpeg_filter_chain(DecodeAttempt attempt, const std::optional<std::pair<std::uint32_t, std::uint32_t>>& size,
                                std::uint8_t bit_depth);
// The child's whole argument vector, the program first.
std::vector<std::string> ffmpeg_decoder_args(const FfmpegDecodeSpec& spec);

// The text ffmpeg wrote on its error output, filled once when that output ends.
struct ErrorTextBuffer {
    std::mutex mu;
    std::condition_variable filled;
    std::string bytes;
    bool done = false;  // the error output has ended and `bytes` holds all of it
};

// A frame, nothing (no frame yet, or the end of the stream: see ended()), or
// an error text.
struct FrameResult {
    std::optional<DecodedFrame> frame;
    std::optional<Msg> error;
};

class FfmpegDecoder {
public:
    FfmpegDecoder(FfmpegDecoder&&) noexcept = default;
    FfmpegDecoder& operator=(FfmpegDecoder&&) noexcept = default;

    // Waits up to `wait` for the next frame.
    FrameResult read_frame(std::chrono::milliseconds wait);
    // Never waits.
    FrameResult poll_frame();
    bool ended() const { return ended_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    pid_t pid() const { return child_.pid(); }

private:
    friend Result<FfmpegDecoder> spawn_ffmpeg_decoder(const FfmpegDecodeSpec& spec);
    FfmpegDecoder(BoundedReceiver<DecodedFrame> frames, std::shared_ptr<ErrorTextBuffer> errors,
                  platform::ChildProcess child, std::uint32_t w, std::uint32_t h)
        : frames_(std::move(frames)), errors_(std::move(errors)), child_(std::move(child)), width_(w), height_(h) {}
    FrameResult finish(RecvStatus status, DecodedFrame& frame, bool waited);

    // Declared so that the child is killed and reaped first, before the
    // receiver goes (which releases a reader blocked on a full channel).
    BoundedReceiver<DecodedFrame> frames_;
    std::shared_ptr<ErrorTextBuffer> errors_;
    platform::ChildProcess child_;
    std::uint32_t width_ = 0, height_ = 0;
    bool ended_ = false;
};

Result<FfmpegDecoder> spawn_ffmpeg_decoder(const FfmpegDecodeSpec& spec);

// Reads a pipe to its end (a read error keeps what was read) and closes it; an
// absent pipe (-1) gives nothing. The body of a thread that drains a child's output.
std::string read_pipe_to_end(int fd);

// The bytes as text, every invalid UTF-8 sequence (overlong forms and
// surrogates included) replaced by U+FFFD: ffmpeg's own words, and the file
// names handed to GStreamer.
std::string valid_utf8(const std::string& bytes);

// Frame readers and error collectors still running, for tests that check they
// end by themselves.
int ffmpeg_decoder_threads_running();

} // namespace vorn::video
