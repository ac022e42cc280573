#pragma once
// Where a lap is cut into the named segments of the lap reports: at the
// circuit's split lines (sectors), at the corners, or every fixed step. Each
// boundary is a distance from the lap start with the label of the segment
// that ends there; every list keeps its input's order and holds only
// distances strictly between 0 and the lap length.
#include <span>
#include <string>
#include <vector>

#include "core/analysis/corners.h"
#include "core/lap_config.h"
#include "core/laps/lap_split.h"

namespace vorn {

struct SegmentBoundary {
    double distance = 0;  // m from the lap start
    std::string label;

    bool operator==(const SegmentBoundary&) const = default;
};

// "S1", "S2" … numbered over the distances kept (0 < d < length).
std::vector<SegmentBoundary> split_boundaries(std::span<const double> distances, double length);

// One per corner whose exit lies inside the lap: "T{number} G" for a
// left-hander, "T{number} D" for a right-hander; the corners keep their own
// numbers.
std::vector<SegmentBoundary> corner_boundaries(std::span<const Corner> corners, double length);

// step × 1, step × 2 … while below `length`, labelled with the distance
// without decimals and " m", through the number localiser. The caller raises
// the step to its minimum; a step that is not a positive number, or a length
// that is not finite, gives nothing.
std::vector<SegmentBoundary> step_boundaries(double step, double length);

// For each split line, in order, the distance along the lap of its first
// crossing strictly between `start` and `end` (crossings of `fixes`, distance
// interpolated in the lap's time-to-distance table). A line not crossed in
// the lap, or whose distance is not a finite number above 0, gives nothing.
// Not sorted: the caller sorts before making sectors of them.
std::vector<double> split_line_distances(std::span<const GateConfig> lines, const GpsFixes& fixes, double start,
                                         double end, std::span<const double> path_times,
                                         std::span<const double> path_dist);

} // namespace vorn
