#pragma once
// GPMF telemetry written by the program: the chosen channels sampled into an
// export's time base, encoded as KLV device containers ("DEVC" of device
// "Vorn3D", one "STRM" per channel with its values under "QVnn"), and the
// camera's own stamps shifted when its telemetry is cut. Multi-byte numbers
// are big-endian.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "tesk-mp4/fourcc.h"

namespace vorn::video {

// One chosen channel, prepared once per export.
struct GpmfChannelTrack {
    std::string name;           // as the recording spells it
    std::string unit;           // of its calibration; empty without one
    std::vector<double> times;  // s from the export's start, ascending
    std::vector<float> values;  // calibrated
};

// One sample of a metadata track: its payload and its length in track units.
struct GpmfSample {
    std::vector<std::uint8_t> bytes;
    std::uint32_t duration = 0;
};

// One sample of the camera's telemetry after the cut.
struct SourceGpmfSample {
    std::vector<std::uint8_t> bytes;
    std::uint64_t decode_time = 0;  // track units
    std::uint32_t duration = 0;
};

// Where the export's output sits against the recording.
struct GpmfExportContext {
    const Dataset* recording = nullptr;
    std::optional<double> video_utc_start;      // s since 1970
    double video_offset_s = 0;                  // video time = data time + offset
    std::optional<double> recording_utc_start;  // s since 1970
    double start_s = 0;                         // video time of the output's first frame
    double length_s = 0;
};

// The channel's samples inside the output, calibrated (not filtered); none
// when it does not exist or has no sample there.
std::optional<GpmfChannelTrack> collect_gpmf_channel_samples(const GpmfExportContext& ctx, std::string_view name);
// The tracks of the names that give one, in the names' order.
std::vector<GpmfChannelTrack> build_export_tracks(const std::vector<std::string>& names, const GpmfExportContext& ctx);

// One KLV item: header, payload as given (its length should be size ×
// repeat), zero bytes up to a multiple of 4.
std::vector<std::uint8_t> gpmf_klv(const char (&key)[5], std::uint8_t type, std::uint8_t struct_size,
                                   std::uint16_t repeat, tesk::Bytes payload);
std::vector<std::uint8_t> encode_klv_u32_be(const std::vector<std::uint32_t>& words);
// One byte per character (Unicode scalar), at most `max_chars`: 32 to 126
// as they are, any other as "_".
std::vector<std::uint8_t> gpmf_ascii_field(std::string_view text, std::size_t max_chars);

// Values of one stream item at most, so a stream's payload stays within what
// the 16-bit repeat count of its container can describe.
constexpr std::size_t kGpmfMaxStreamValues = 65000;

// The device containers for the window [t0, t1) (seconds of the tracks'
// times): streams of the tracks with samples there, in track order; each
// track's counter (in `counters`, one per track) grows by its samples and is
// written as "TSMP". "STMP" is `stamp_base_us` + the first sample's time in
// µs. A track with more than kGpmfMaxStreamValues samples in the window gets
// several streams, and streams that do not fit one container go on in the
// next: usually one "DEVC", never a header that lies. None when no track has
// a sample in the window.
std::optional<std::vector<std::uint8_t>> encode_gpmf_devc(const std::vector<GpmfChannelTrack>& tracks,
                                                          std::int64_t stamp_base_us,
                                                          std::vector<std::uint32_t>& counters, double t0, double t1);

// A data track of the program's channels alone: one sample per second
// k = first … end − 1, window [k, k + 1), stamps from 0, duration 1000
// (timescale 1000); a window without samples gives the empty 8-byte "DEVC".
std::vector<GpmfSample> build_gpmf_samples(const std::vector<GpmfChannelTrack>& tracks,
                                           std::vector<std::uint32_t>& counters, std::uint64_t first_second,
                                           std::uint64_t end_second);

// Every "STMP" of one 8-byte stamp moves back by `offset_us` (held at 0);
// returns how many changed. Stops at a zero key or a truncated header.
std::size_t shift_gpmf_timestamps(std::vector<std::uint8_t>& bytes, std::uint64_t offset_us);
// The first "STMP" met depth first (any repeat count); none without one.
std::optional<std::uint64_t> first_gpmf_timestamp(tesk::Bytes bytes);

} // namespace vorn::video
