#pragma once
// The file that carries a GPMF data track to the export's ffmpeg run: one
// timed-metadata track laid out as GoPro lays out its own ("gpmd" samples,
// handler "GoPro MET"), each sample its own chunk, built in memory and
// written at once.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "core/video/gpmf_track.h"

namespace vorn::video {

// The file's bytes: "ftyp", "mdat" with the samples in order, "moov".
// Durations add up in `timescale` units, held at 2³² − 1. The sample data
// must leave the media box and every offset within 32 bits (see below).
std::vector<std::uint8_t> gpmf_mp4_bytes(const std::vector<GpmfSample>& samples, std::uint32_t timescale);

// Refuses sample data that 32-bit box sizes and chunk offsets cannot address.
Result<void> check_gpmf_data_size(std::uint64_t sample_bytes);

// Writes the file in place of `path` (a temporary file renamed over it, so a
// failed write leaves what was there). Errors: the size refusal above, or
// the system's own text.
Result<void> write_gpmf_mp4(const std::filesystem::path& path, const std::vector<GpmfSample>& samples,
                            std::uint32_t timescale);

} // namespace vorn::video
