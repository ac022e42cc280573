#pragma once
// Small routines the recording readers share or hand off. Pure
// functions over lists; none reads files.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// A row whose time did not parse. Stamps are microseconds since 1970.
inline constexpr std::int64_t kNoStamp = std::numeric_limits<std::int64_t>::min();

// The typical step between consecutive present stamps: the upper median of
// the steps whose magnitude is under one hour (negative and zero steps
// count), or 10 ms when there is none.
std::int64_t typical_clock_step(std::span<const std::int64_t> stamps);

// Closes every jump of more than 30 days between consecutive present stamps:
// the rows before it move so that they end one typical step before the row
// after it. All stamps end up on the clock of the last stretch. Rows without
// a stamp (kNoStamp) are never changed. Linear in the row count.
void repair_clock_jumps(std::span<std::int64_t> stamps);

// Gives every row a stamp such that the list never decreases, changing as
// few rows as possible: the present stamps kept are a longest non-decreasing
// run of them; every other row (no stamp, or one that breaks the order) gets
// a stamp interpolated by row position between the kept rows around it, or
// extrapolated by `step` (clamped at 0) before the first or after the last.
// Returns the number of rows given a new stamp; with no present stamp at all
// nothing changes and 0 is returned.
std::size_t fill_unordered_stamps(std::span<std::int64_t> stamps, std::int64_t step);

// One channel per name, in order: no values, the dataset's axis, no
// calibration, no formula, filter None, not computed.
std::vector<Channel> new_csv_channels_from_names(std::vector<std::string> names);

// WinTAX channel table ("dltable.t04"): one name per whole `record_size`
// record, the first 16 bytes up to the first NUL, lossy UTF-8, trimmed.
std::vector<std::string> wintax_channel_entries(std::span<const std::uint8_t> table, std::size_t record_size);

// Channel i from names[i], values[i], times[i] (its own time base); the
// shortest list decides the count.
std::vector<Channel> zip_wintax_channels(std::vector<std::string> names, std::vector<std::vector<double>> values,
                                         std::vector<std::vector<double>> times);

// GoPro telemetry channels placed on an open recording's timeline: channels
// without their own time base are dropped, names get "GoPro:", times become
// t − offset_s, or epoch_utc + (t − offset_s) − start_utc when both clocks are
// known; formulas are removed.
std::vector<Channel> relabel_gopro_channels(std::vector<Channel> channels, double offset_s,
                                            std::optional<double> epoch_utc, std::optional<double> start_utc);

// The partial-import notice of a text log whose last line was cut short
// (`values` read of `columns`) and left out, in the user's language.
std::string cut_last_line_notice(std::size_t values, std::size_t columns);

// The partial-import notice of a text log whose last line ends just after
// its last comma, without its line end: a cut there or a writer's empty last
// cell read alike, so the row is kept, its value of `column` missing.
std::string cut_last_value_notice(std::string_view column);

// The notice of a text log whose `lines` damaged data lines, carrying
// another number of values than the `values` of its other lines, were left out.
std::string damaged_lines_notice(std::size_t lines, std::size_t values);

} // namespace vorn
