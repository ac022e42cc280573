#pragma once
// The GStreamer decoding engine: GStreamer started once per process, and one
// video stream of an MP4/MOV file decoded into NV12 frames. The pipeline
// (file source, demultiplexer, a decoding branch added when the wanted
// stream appears, an application sink) prerolls, seeks to the start time,
// plays, and a puller thread sends the pictures over a bounded channel, which
// holds decoding back to the consumer's pace. GStreamer's headers stay in the
// .cpp files: its objects are opaque here.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/video/decoded_frame.h"
#include "core/video/ffmpeg_decoder.h"

struct _GstElement;
struct _GstSample;

namespace vorn::video {

// Runs GStreamer's initialisation on the first call in the process; every
// call returns that outcome ("GStreamer ne démarre pas : …" on failure).
// Concurrent first callers wait for the one that runs it.
Result<void> ensure_gstreamer_started();
// GStreamer's version string ("GStreamer 1.22.0"); starts GStreamer.
std::string gstreamer_version();
// The names among `names` for which GStreamer has no element factory, in order.
std::vector<std::string> missing_gst_elements(const std::vector<std::string>& names);

// Decoding kinds: the first three decode attempts. The two graphics-card kinds
// are served by GStreamer's VA elements here; any other value counts as 0.
using GstKind = std::uint8_t;
inline constexpr GstKind kGstD3d12 = 0, kGstD3d11 = 1, kGstProcesseur = 2;
using OutputSize = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The decoding branch after the demultiplexer for a stream whose caps are
// named `caps_name`: queue, parser, decoder, converter, the NV12 caps at the
// output size. Only element names and numbers: never a path or user text.
// "codec non pris en charge : {}" for anything but H.264 and H.265.
Result<std::string> gst_branch_description(std::string_view caps_name, GstKind kind, const OutputSize& size);

// Seconds to nanoseconds, to the nearest (halves away from zero); a time that
// is not a number counts as 0.
std::int64_t seconds_to_ns(double seconds);

// The first error met by any of the decoder's threads; never overwritten.
class ErrorSlot {
public:
    void set_first(Msg text);
    std::optional<Msg> get() const;

private:
    mutable std::mutex mu_;
    std::optional<Msg> text_;
};

// An owned pipeline: set to NULL before it is released, on every path.
struct GstPipelineRelease {
    void operator()(_GstElement* pipeline) const;
};
using GstPipelinePtr = std::unique_ptr<_GstElement, GstPipelineRelease>;

class GstDecoder {
public:
    GstDecoder(GstDecoder&&) noexcept = default;
    GstDecoder& operator=(GstDecoder&&) noexcept = default;
    // Stops the puller (the flag, then the pipeline to NULL); the puller ends
    // within one pull timeout, or at once when its send finds nobody.
    ~GstDecoder();

    // Waits up to `wait` for the next frame; a closed channel is the end of
    // the stream (ended()), with the error slot's text when there is one.
    FrameResult read_frame(std::chrono::milliseconds wait);
    bool ended() const { return finished; }
    std::optional<Msg> first_error() const { return error_->get(); }
    _GstElement* pipeline() const { return pipeline_.get(); }

    BoundedReceiver<DecodedFrame> frames;
    bool finished = false;

private:
    friend Result<GstDecoder> build_gst_pipeline(const std::filesystem::path&, std::uint32_t, GstKind,
                                                 const OutputSize&, std::size_t, double, std::chrono::milliseconds);
    GstDecoder(BoundedReceiver<DecodedFrame> rx, GstPipelinePtr pipeline, std::shared_ptr<ErrorSlot> error,
               std::shared_ptr<std::atomic<bool>> stop)
        : frames(std::move(rx)), pipeline_(std::move(pipeline)), error_(std::move(error)), stop_(std::move(stop)) {}

    GstPipelinePtr pipeline_;
    std::shared_ptr<ErrorSlot> error_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

// How long one preroll may take before the pipeline counts as not starting.
inline constexpr std::chrono::milliseconds kGstPrerollLimit{20'000};

// Builds, prerolls, seeks to `start` (seconds; not positive: no seek) and
// plays the pipeline of stream "video_{stream_index}", then starts the puller
// thread "video-gst". Blocks for at most `preroll_limit` per preroll; an
// error met on the way ends the wait at once.
Result<GstDecoder> build_gst_pipeline(const std::filesystem::path& path, std::uint32_t stream_index, GstKind kind,
                                      const OutputSize& size, std::size_t capacity, double start,
                                      std::chrono::milliseconds preroll_limit = kGstPrerollLimit);

// NV12 planes without the bytes that pad each row to its stride: `height`
// luma rows of `width` bytes, then height / 2 chroma rows of `width` bytes.
std::vector<std::uint8_t> copy_nv12_rows(const std::uint8_t* luma, std::size_t luma_stride, const std::uint8_t* chroma,
                                         std::size_t chroma_stride, std::uint32_t width, std::uint32_t height);

// One sample from the application sink as a frame: the time is the segment's
// stream time of the buffer's presentation time, else `start`. An empty
// picture, a missing buffer or caps, or a buffer too small for its caps gives
// an error text.
Result<DecodedFrame> frame_from_gst_sample(_GstSample* sample, double start, std::uint64_t index);


// The display text of an operating-system error (a thread that cannot start).
std::string io_error_to_string(const std::error_code& error);

// Puller threads still running, for tests that check they end by themselves.
int gst_puller_threads_running();

} // namespace vorn::video
