#pragma once
// The arithmetic of a studio export that needs no ffmpeg and no GPU: the
// read-back row layout, the encoder's frame-rate text, the range cut on the
// camera's telemetry samples, and the source's timecode and creation time
// moved to the start of the range.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/docs/studio_doc.h"

namespace vorn::studio {

// Bytes a read-back row takes: 4 × width rounded up to a multiple of 256.
std::uint32_t row_pitch(std::uint32_t width);
// The rows packed one after the other (4 × width bytes each); zeros for a
// buffer shorter than its rows.
std::vector<std::uint8_t> unpad_readback_rows(std::span<const std::uint8_t> padded, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t pitch);
// The same into a buffer kept from frame to frame, so an export does not
// touch fresh memory pages for every picture.
void unpad_readback_rows_into(std::span<const std::uint8_t> padded, std::uint32_t width, std::uint32_t height,
                              std::uint32_t pitch, std::vector<std::uint8_t>& out);

// Frames go to the encoder as yuv420p, the format it encodes: 1.5 bytes a
// pixel through the pipe instead of 4, and no conversion in the encoder.
// Luma, then the U and V planes of ((width + 1) / 2) × ((height + 1) / 2);
// BT.601 in limited range, the matrix ffmpeg itself applies to RGBA when no
// colour tags are given, each chroma sample the mean of its 2 × 2 pixels
// (edge pixels repeated for odd sizes).
std::size_t yuv420p_size(std::uint32_t width, std::uint32_t height);
void rgba_to_yuv420p_into(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          std::vector<std::uint8_t>& out);
// An all-black yuv420p picture (luma 16, chroma 128).
void yuv420p_black_into(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out);
// Whether the graphics card can write that picture straight into the
// buffer's layout: four bytes a texel, whole chroma rows in each texel row
// (width a multiple of 8, height of 4). The export's sizes all are.
bool yuv420p_on_card(std::uint32_t width, std::uint32_t height);

// "-r" for the encoder: the common rates as ffmpeg writes them
// ("30000/1001"), else the rate with six decimals.
std::string export_frame_rate_text(double fps);

// The trimmed value of the first "key: value" line whose key is exactly `key`.
std::optional<std::string> ffmpeg_info_value(std::string_view text, std::string_view key);
// The fields of "hh:mm:ss:ff" (";" separates too), each a decimal integer
// with an optional sign; none when a field is empty or not a number.
std::optional<std::vector<std::int64_t>> parse_timecode_fields(std::string_view text);

// The source's timecode moved on by round(fps × start) frames, wrapped
// within a day. A drop-frame timecode (";") at 29.97 or 59.94 frames a
// second counts with drop-frame numbering, so no label that does not exist
// is ever written. None unless the value has exactly four fields.
std::optional<std::string> shift_timecode(std::string_view value, double fps, double start);
// The source's creation time (RFC 3339) moved on by `start` seconds, in UTC
// as "%Y-%m-%dT%H:%M:%S.ffffffZ"; none when it does not parse.
std::optional<std::string> shift_creation_time(std::string_view value, double start);

// The part of the video exported: start clamped into the video and moved back
// to the telemetry sample at or before it (within 1 µs after it counts as
// at), end cut at the video's end. "Portion vide…" for an empty part or a
// frame rate that is not positive.
struct ExportRange {
    double start = 0, length = 0;
};
Result<ExportRange> export_range(double range_start, double range_end, double duration, double fps,
                                 std::span<const double> telemetry_times);

// Width, height and default bit rate (Mb/s) of an output definition.
struct ExportSize {
    std::uint32_t width = 0, height = 0, default_mbps = 0;
};
ExportSize export_size(Definition d);

// The video encoder an export uses: the processor's, or a graphics card's
// the found ffmpeg offers (VA-API or NVENC).
enum class VideoEncoder : std::uint8_t { Processor, Vaapi, Nvenc };
// ffmpeg's name of that encoder for the codec ("libx264", "hevc_vaapi", …).
std::string video_encoder_name(Codec codec, VideoEncoder encoder);

// The run that cuts the sound and the camera's telemetry out of the source
// (inputs named "file:" + path, so no name is read as a protocol).
std::vector<std::string> copy_run_arguments(const std::string& video, const ExportRange& range, bool has_sound,
                                            std::optional<std::size_t> telemetry_track, const std::string& cut_file);

struct EncodeRun {
    ExportSize size;
    double fps = 30;
    std::optional<std::string> cut_file;   // the copy run's output, when it ran
    std::optional<std::string> gpmf_file;  // the data track, when written
    Codec codec = Codec::H264;
    VideoEncoder encoder = VideoEncoder::Processor;
    std::string vaapi_device = "/dev/dri/renderD128";
    std::uint32_t mbps = 0;  // 0: the definition's default
    std::optional<std::string> timecode, creation_time;
    std::string output;
};
// The run that encodes the rendered frames, yuv420p, read from its standard input.
std::vector<std::string> encode_run_arguments(const EncodeRun& run);

// One black frame encoded to nothing: whether the found ffmpeg can open that
// graphics-card encoder here.
std::vector<std::string> card_encoder_test_arguments(Codec codec, VideoEncoder encoder, const std::string& vaapi_device);

// Frames the range holds: round(fps × length), none below 0.
std::uint64_t export_frame_count(double fps, double length);
// The decoded size: the source's, or a flat source wider than the output
// scaled to its width (the height rounded down to even).
std::pair<std::uint32_t, std::uint32_t> export_decode_size(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t out_width, bool spherical);

} // namespace vorn::studio
