#pragma once
// Turning a recording into laps: hand-placed cuts, threshold crossings of a
// trigger channel and GPS gate crossings, merged and cleaned, with an optional
// standing-start lap 0; plus the validated GPS fixes and per-lap sector times.
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "core/lap_config.h"

namespace vorn {

// Two parallel lists: fix times (s) and (latitude, longitude) in degrees.
struct GpsFixes {
    std::vector<double> times;
    std::vector<std::pair<double, double>> points;
};

// Calibrated values of channel `index` on `target`. When `target` is the very
// storage the channel is sampled on (own base, or the dataset axis for a
// channel without one) they come back as they are; otherwise they are
// resampled linearly, NaN outside the channel's span. An index out of range
// gives NaN for every target time.
std::vector<double> channel_values_f64(const Dataset& ds, std::span<const double> target, std::size_t index);

// Fixes of the named pair that are finite, in range, not (0, 0) and, when a
// "gps_valid" channel exists, marked valid (≥ 0.5). Empty when a name is missing.
GpsFixes gps_fixes(const Dataset& ds, std::string_view lat_name, std::string_view lng_name);
// The same fixes, of the samples with t0 ≤ time ≤ t1 only (found by search on
// the latitude's time base, so a lap's window costs its own length).
GpsFixes gps_fixes(const Dataset& ds, std::string_view lat_name, std::string_view lng_name, double t0, double t1);

// Times at which the track crosses the gate segment, either way, ascending.
std::vector<double> find_gate_crossings(std::span<const double> times,
                                        std::span<const std::pair<double, double>> points, const GateConfig& gate);

// Consecutive laps from the first to the last time of the recording; empty
// when no cut survives (a recording is not one lap).
std::vector<Lap> split_laps(const Dataset& ds, const LapConfig& config, std::string_view lat_name,
                            std::string_view lng_name);

// The laps and the cuts the split dropped for coming less than the minimum
// lap time (`min_gap`, s) after the start or the cut kept before them, so the
// user can be told why a cut made no lap.
struct LapSplit {
    std::vector<Lap> laps;
    std::vector<double> dropped;  // s, ascending
    double min_gap = 0.0;
};
LapSplit split_laps_noted(const Dataset& ds, const LapConfig& config, std::string_view lat_name,
                          std::string_view lng_name);

// For each lap, its sector durations between the split lines' first crossings.
std::vector<std::vector<double>> split_by_gates(const Dataset& ds, std::span<const Lap> laps,
                                                std::span<const GateConfig> split_lines, std::string_view lat_name,
                                                std::string_view lng_name);

} // namespace vorn
