#pragma once
// WinTAX runs: a run folder holding "RunLapHeader.xml" and one folder per
// segment with its archive "cableData.ztx"; the same packed in a zip; or one
// segment archive alone (".ztx"). Segments are laid end to end in time, each
// channel keeps its own rate, and a declared segment whose archive is missing
// leaves a gap and a warning.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/dataset.h"
#include "core/import/wintax_lap_header.h"
#include "base/result.h"

namespace vorn {

// Where a run's members are read from.
struct WintaxFolder {
    std::string path;
};
struct WintaxZip {
    std::span<const std::uint8_t> archive;  // the whole archive, owned by the caller
    std::string prefix;                     // folder of the run file inside it: empty or ending in '/'
    std::string header_name;                // the run file's entry, in the letter case the archive uses
};
using WintaxSource = std::variant<WintaxFolder, WintaxZip>;

// Channels gathered over the segments of one run, in order of first occurrence.
struct WintaxChannels {
    std::vector<std::string> names;
    std::vector<std::vector<double>> times;
    std::vector<std::vector<double>> values;
    std::unordered_map<std::string, std::size_t> index;
};

// A ".ztx" segment archive or a run folder; any other file is read as a zip
// holding a run.
Result<Dataset> read_wintax_run(const std::string& path);

// A zip holding a run, already in memory.
Result<Dataset> read_wintax_zip(std::span<const std::uint8_t> archive, const std::string& path);

// The last 16 bytes of an entry name are "runlapheader.xml", ASCII case ignored.
bool is_lap_header_name(std::string_view name);

Result<Dataset> load_wintax_run(const WintaxSource& source, const std::string& path);

// A member's bytes, none when it does not exist, or an error.
Result<std::optional<std::vector<std::uint8_t>>> read_run_member_text(const WintaxSource& source,
                                                                      const std::string& name);

// Adds one segment archive's samples to `channels`, shifted by `offset` s.
Result<void> read_wintax_segment(std::span<const std::uint8_t> archive, const WintaxSegment& segment,
                                 WintaxChannels& channels, double offset);

Result<Dataset> build_wintax_dataset(const std::string& path, WintaxChannels channels, std::optional<double> hint,
                                     std::vector<std::string> warnings, double end);

} // namespace vorn
