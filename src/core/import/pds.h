#pragma once
// Cosworth Pi ".pds" telemetry: a directory near the start of the file points
// at the channel-name table and at the master data index, whose blocks hold
// each logged channel's samples. Every channel keeps its native rate and its
// own time base; the linear conversions embedded in the file are applied.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/dataset.h"
#include "base/result.h"

namespace vorn {

Result<Dataset> read_pds_file(const std::string& path);

// The same read over a file already in memory.
Result<Dataset> read_pds_bytes(std::span<const std::uint8_t> file, const std::string& source);

// The recording's start written in the header (a Windows SYSTEMTIME, used as
// is, no zone conversion), in seconds since 1970; none when any field is out
// of range.
std::optional<double> pds_header_time(std::span<const std::uint8_t> file);

// UTF-16LE text up to the first NUL unit or the end of the field, unpaired
// surrogates replaced by U+FFFD, white space trimmed.
std::string read_utf16_field(std::span<const std::uint8_t> field);

} // namespace vorn
