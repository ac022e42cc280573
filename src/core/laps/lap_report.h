#pragma once
// The lap figures the reports share: the laps a report lists (a whole-file
// pseudo-lap when none is defined), the shortest lap, the best lap of each
// sector column, the top speed per lap and the best lap's average speed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// a < b in the IEEE total order (−NaN < −inf < … < −0 < +0 < … < +inf < +NaN).
bool total_order_less(double a, double b);

// A timed lap from cut to cut: not the out lap (or standing-start lap 0)
// before the first cut, nor the in lap after the last one (lap_label's OUT,
// 0 and IN). Only these can be the best lap, a default reference or part of
// a theoretical best.
bool complete_lap(const Lap& lap, std::uint64_t count);

// The laps a report lists: `laps` when there are any, else one lap numbered 1
// over the whole time axis when its first time is below its last, else none.
std::vector<Lap> report_laps(std::span<const Lap> laps, std::span<const double> time);

// The shortest complete lap (end − start); a NaN duration is never chosen and
// the earliest lap wins a tie. None without a complete lap: the out and in
// laps are never the best. `except` is left out (the lap being compared).
// `count` is the recording's lap count when `laps` are only some of them (the
// joined view keeps its laps' own numbers); the larger of the two is used.
std::optional<std::size_t> best_lap_index(std::span<const Lap> laps,
                                          std::optional<std::size_t> except = std::nullopt,
                                          std::uint64_t count = 0);

// The longest per-lap sector list; fewer than two sectors count as none.
std::size_t report_sector_count(std::span<const std::vector<double>> sectors);

// Per sector column, the lap holding the smallest finite time there (the
// earliest on a tie); none when no lap has a finite time in that column.
std::vector<std::optional<std::size_t>> best_sector_laps(std::span<const std::vector<double>> sectors,
                                                         std::size_t count);

struct TopSpeed {
    double kmh = 0.0;
    std::size_t lap = 0;  // index into the laps given
};

// The largest finite speed sample inside any lap's [start, end] (samples
// found by binary search on the sorted `times`); a later lap takes over only
// when strictly faster. None when no lap holds a finite sample.
std::optional<TopSpeed> top_speed(std::span<const Lap> laps, std::span<const double> times,
                                  std::span<const double> kmh);

struct LapAverage {
    double kmh = 0.0;
    double distance_m = 0.0;
};

// One lap's GPS path length over its duration. None without a path, or when
// the duration is not above 0.
std::optional<LapAverage> lap_average(const Dataset& ds, const Lap& lap);

} // namespace vorn
