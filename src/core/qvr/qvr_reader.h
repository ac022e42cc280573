#pragma once
// Reading QVR files: the whole recording, or only the head (metadata text,
// UTC range and video link). Every failure is a bilingual message; a partial
// recording is never returned.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/qvr/qvr_format.h"
#include "base/result.h"

namespace vorn {

struct QvrContents {
    Dataset recording;
    std::optional<LapConfig> laps;
    std::optional<VideoLien> video;
    std::vector<AliasConfig> aliases;
    std::string source;  // the saved recording's own source text
};

struct QvrSummary {
    std::optional<double> utc_start;  // UTC of the first axis sample
    std::optional<double> utc_end;    // UTC of the last one
    std::optional<VideoLien> video;
};

Result<QvrContents> read_qvr_file(const std::string& path);
Result<std::string> read_qvr_metadata_text(const std::string& path);
Result<QvrSummary> read_qvr_summary(const std::string& path);

// The whole-file reader on bytes already in memory; `path` becomes the
// source. `workers` 0 means one per processor; the result does not depend on it.
Result<QvrContents> read_qvr_bytes(std::span<const std::uint8_t> bytes, const std::string& path, unsigned workers = 0);

// Building blocks.
Result<std::uint32_t> check_qvr_header(std::span<const std::uint8_t> bytes);
Result<std::pair<std::vector<std::uint8_t>, std::size_t>> read_qvr_metadata_bytes(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> read_qvr_blob(std::span<const std::uint8_t> bytes, std::size_t& cursor);
std::vector<double> expand_time_segments(const std::vector<qvr::Segment>& segments);
std::optional<double> qvr_start_utc(const Meta& meta, std::optional<double> first);

} // namespace vorn
