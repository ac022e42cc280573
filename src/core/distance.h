#pragma once
// Reads of the computed "distance" channel (metres): the whole channel, and the
// table from time since a lap's start to distance since that start.
#include <optional>
#include <utility>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// (times, distances) of the first channel named exactly "distance", raw values
// on its time base; none when it has ≤ 1 time or as many values as times.
std::optional<std::pair<std::vector<double>, std::vector<double>>> distance_channel(const Dataset& ds);

// (elapsed s, distance m) from t0 to t1, both columns strictly increasing, so
// it can be interpolated either way. None when only the (0, 0) row would remain.
// A channel that starts again from 0 at t0 or t1 (compare mode's distance from
// each lap's start) is read on the lap's own side of that step.
std::optional<std::pair<std::vector<double>, std::vector<double>>> distance_time_table(const Dataset& ds,
                                                                                       double t0, double t1);

// The same table for a stretch that is not one lap (a whole recording compared
// beside laps): compare mode's "distance" starts again at every lap cut, so it
// is measured on the distance travelled the recording's own samples give
// (speed, else GPS), and read from the "distance" channel only when they give
// none.
std::optional<std::pair<std::vector<double>, std::vector<double>>> travelled_time_table(const Dataset& ds,
                                                                                        double t0, double t1);

} // namespace vorn
