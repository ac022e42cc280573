#pragma once
// A video's whole sound track as one mono 16-bit array at 22,050 Hz, decoded
// by GStreamer on a thread of its own ("audio-pcm") that reports progress
// over a channel, and the sample windows the sound analyses read from it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/channel.h"

struct _GstElement;

namespace vorn::video {

inline constexpr std::uint32_t kPcmRate = 22050;

struct PcmAudio {
    std::filesystem::path path;
    std::vector<std::int16_t> samples;  // mono, one per 1 / rate s
    double start = 0;                   // s: stream time of the first sample
    std::uint32_t rate = kPcmRate;
};

struct PcmProgress {
    float fraction = 0;  // 0 to 1
};
struct PcmFailed {
    Msg error;
};
// Zero or more progress steps, then the track (Done) or a failure, once, last.
using PcmMessage = std::variant<PcmProgress, PcmAudio, PcmFailed>;

// Starts "audio-pcm" on a copy of the path and returns at once. Dropping the
// receiver does not stop the thread; its sends then go nowhere. A thread
// that cannot start leaves the channel closed with no message.
Receiver<PcmMessage> spawn_audio_pcm_thread(const std::filesystem::path& path);

// The extraction itself, on the caller's thread, sending progress steps of at
// least 0.02 while the duration is known.
Result<PcmAudio> extract_audio_pcm(const std::filesystem::path& path, Sender<PcmMessage>& progress);

// n samples centred on time t (s) as floats in [-1, 1): the window starts n / 2
// samples before the sample nearest t. None when it leaves the track.
std::optional<std::vector<double>> pcm_s16_to_f64(const PcmAudio& pcm, std::size_t n, double t);

// Appends, for each whole frame of `bytes`, the little-endian 16-bit value at
// its start; a partial last frame is ignored.
void pcm_first_sample_per_frame(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> bytes,
                                std::size_t frame_bytes);

// GStreamer's duration in nanoseconds; none when it cannot tell.
std::optional<std::uint64_t> query_element_duration_ns(_GstElement* element);

} // namespace vorn::video
