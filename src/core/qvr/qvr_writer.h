#pragma once
// Saving a recording as a QVR file: values stored as small integers with a
// scale and offset when that gives them back to 1e-9, else as f32 when exact,
// else f64; regular time axes as arithmetic runs; every block compressed on
// worker threads, one per processor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/qvr/qvr_format.h"
#include "base/result.h"

namespace vorn {

Result<void> write_qvr_file(const std::string& path, const Dataset& recording, const LapConfig& laps,
                            const std::vector<AliasConfig>& aliases, const std::optional<VideoLien>& video);

// The whole file in memory; `workers` 0 means one per processor.
Result<std::vector<std::uint8_t>> build_qvr_bytes(const Dataset& recording, const std::optional<LapConfig>& laps,
                                                  const std::vector<AliasConfig>& aliases,
                                                  const std::optional<VideoLien>& video, unsigned workers = 0);

TimeAxis segment_time_axis(std::span<const double> times);
ValEnc choose_value_encoding(std::span<const double> values);

using Blob = std::vector<std::uint8_t>;
void compress_blobs_parallel(std::span<const Blob> blobs, std::span<Blob> outputs, std::size_t chunk, int level);
void compress_blob_chunk(std::span<const Blob> blobs, std::span<Blob> outputs, int level);

// Workers for `blobs` blocks given the processor count (0: unknown).
unsigned qvr_worker_count(std::size_t blobs, unsigned processors);

} // namespace vorn
