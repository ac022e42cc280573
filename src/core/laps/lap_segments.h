#pragma once
// A reference lap cut into named, contiguous segments along its GPS track
// (between split lines, at corner exits, or every fixed step), the split
// lines' distances on one lap, and the times each lap takes to reach the
// segments' ends: what the delta report compares lap by lap.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/corners.h"
#include "core/dataset.h"
#include "core/docs/window_doc.h"
#include "core/lap_config.h"
#include "core/laps/track_path.h"

namespace vorn {

struct LapSegment {
    std::string name;
    double start_m = 0.0, end_m = 0.0;  // along the reference track from its first point

    bool operator==(const LapSegment&) const = default;
};

// The segments of a reference of `length` m: each starts where the previous
// one ends, the first at 0. Boundaries not beyond the previous one are
// skipped; more than 1 m left over closes the lap ("fin", or the next "S{}"
// in sector mode). `step` below 10 m, or not a number, counts as 10 m.
// Nothing for a length of 1 m or less.
std::vector<LapSegment> build_lap_segments(std::span<const Corner> corners, std::span<const double> split_distances,
                                           SegMode mode, double length, double step);

// Where the lap [start, end] of `path` crosses the split lines, in metres
// along the path, ascending: each line's first crossing inside the lap.
std::vector<double> lap_split_distances(const Dataset& ds, const TrackPath& path, std::span<const GateConfig> lines,
                                        std::string_view lat_name, std::string_view lng_name, double start,
                                        double end);

// Per path: the elapsed times from its distance 0 to each segment end, after
// a leading 0 (one more value than segments); NaN for an end more than 1 m
// beyond the path's own length. None where there is no path. The last
// segment ends where its lap ends: at lap_ends[k] (recording axis) when given
// and finite, whatever distance that lap covered, so a lap driven on a
// shorter line still has its last segment and its total.
std::vector<std::optional<std::vector<double>>> segment_boundary_times(
    std::span<const std::optional<TrackPath>> paths, std::span<const LapSegment> segments,
    std::span<const double> lap_ends = {});

// The path's time at distance 0 (the first time of its table).
double path_time_at_zero(const TrackPath& path);

} // namespace vorn
