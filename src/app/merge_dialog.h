#pragma once
// The merge window's body: the source grid (the open recording as the base,
// one row per source with its name prefix, file and alignment) and the
// buttons. It edits the sources' names and manual offsets in place and only
// records what the user asked for; the application carries the requests out
// after the window.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/merge.h"

namespace vorn {

// A source's clock corrected by `hours` (the time-zone suggestion).
struct MergeTzRequest {
    std::size_t source = 0;
    double hours = 0.0;
};

// What one frame of the window asked for; carried out in this order:
// remove, shift, add, merge, close.
struct MergeRequests {
    std::optional<std::size_t> remove;
    std::optional<MergeTzRequest> tz;
    bool add = false;
    bool merge = false;
    bool close = false;
};

// The base of the merge as the grid shows it.
struct MergeBase {
    std::string name;               // the open recording's file name, empty without one
    std::optional<double> utc;      // its UTC start (s)
};

// Bounds of a source's manual offset (s).
inline constexpr double kMergeOffsetLimitS = 1'000'000.0;

// The correction in hours that brings a source whose clock is `gap_s`
// seconds ahead of the base back onto it, when the gap is a whole number of
// quarter hours (not zero, at most ±14 h) give or take three minutes; none
// otherwise.
std::optional<double> merge_tz_correction_h(double gap_s);
// "UTC auto (+1.50 s)", the French one with the decimal comma and minus sign.
std::string merge_auto_label(double gap_s);

// One source's alignment cell: the automatic gap and the time-zone button
// when both clocks exist, else the manual offset; then the removal button.
void merge_offset_cell_ui(std::optional<double> base_utc, MergeSource& source, std::size_t index,
                          std::optional<MergeTzRequest>& tz_request, std::optional<std::size_t>& remove_request);
// The grid's rows (inside a 3-column table): the base, then every source.
void merge_grid_ui(const MergeBase& base, std::vector<MergeSource>& sources,
                   std::optional<MergeTzRequest>& tz_request, std::optional<std::size_t>& remove_request);
// The whole body: explanation, grid, buttons and, with sources, the
// after-merge note; `error` is the last failure of an addition or a merge.
void show_merge_dialog_body(const MergeBase& base, std::vector<MergeSource>& sources,
                            const std::optional<std::string>& error, MergeRequests& requests);

} // namespace vorn
