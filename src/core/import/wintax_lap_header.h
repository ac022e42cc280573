#pragma once
// "RunLapHeader.xml" of a WinTAX run: one <Lap> block per recorded segment.
// Read by plain tag search, not as general XML: only the few named values
// and the segment's <Path> are needed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace vorn {

struct WintaxSegment {
    std::string dir;           // the segment's folder inside the run
    std::string lap_marker;
    double crono_time = 0.0;   // s
    double start_time = 0.0;   // s since 1970, 0 when unknown
    double start_time_ns = 0.0;
    std::uint64_t lap_size = 0;  // bytes
    std::uint32_t abs = 0;     // the run is ordered by it
    std::uint32_t lap = 0;     // shown in messages
    std::uint32_t frame_start = 0;
    std::uint32_t frame_end = 0;
    bool present = false;      // set by the run reader when the segment's archive exists
};

using NamedValues = std::unordered_map<std::string, std::string>;

// The value of `key` trimmed and read as a decimal number; none when absent
// or not a number.
std::optional<double> map_get_f64(const NamedValues& values, const std::string& key);

// Segments sorted by `abs` (stable), or the first block's fault. A segment
// folder that would lead outside the run is such a fault.
Result<std::vector<WintaxSegment>> read_lap_header(std::string_view text);

// True when `dir` names a folder inside the run: relative, no ".."
// component, no drive letter. The segment folder comes
// from the file, so it must not reach outside the run's folder or archive.
bool wintax_dir_is_inside(std::string_view dir);

// "RunLapHeader.xml: segment “{dir}” lies outside the run's folder."
Msg wintax_segment_outside(const std::string& dir);

} // namespace vorn
