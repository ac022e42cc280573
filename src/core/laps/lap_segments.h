#pragma once
// A reference lap cut into named, contiguous segments along its GPS track
// (between split lines, at corner exits, or every fixed step), the split
// lines' distances on one lap, and the times each lap takes to reach the
// segments' ends: what the delta report compares lap by lap.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// Per path: the elapsed times from its lap's start to each segment end,
// after a leading 0 (one more value than segments); NaN for an end more than
// 1 m beyond the path's own length. None where there is no path. `laps`
// holds each path's lap as (start, end) on its recording's axis; without it,
// or where a value is not finite, the path's own first and last fixes stand
// for them. Timing from the lap's start and, for a lap that covers the
// reference (longer, or shorter by 2 % at most: a tighter line, a fix lost
// before the line), ending the last segment at the lap's end makes the
// segments add up to the lap time, so the last running difference is always
// the lap-time difference; such a lap whose track falls short of some ends
// reaches them between its last fix and its end, in proportion to the
// reference's distance, so every segment has its time. A lap more than 2 %
// shorter has nothing past its track's end.
std::vector<std::optional<std::vector<double>>> segment_boundary_times(
    std::span<const std::optional<TrackPath>> paths, std::span<const LapSegment> segments,
    std::span<const std::pair<double, double>> laps = {});

// The time the boundary times of `path` count from: `lap_start` when it is
// finite and not after the path's first fix, else the path's time at
// distance 0.
double lap_clock_origin(const TrackPath& path, double lap_start);

// The path's time at distance 0 (the first time of its table).
double path_time_at_zero(const TrackPath& path);

} // namespace vorn
