#pragma once
// The time offset that best superimposes two selections in compare mode:
// brute force over a window, coarse then fine, on a fixed grid of 300 points.
#include <span>
#include <vector>

namespace vorn {

// One channel seen in both selections; borrowed series, times in s, sorted.
struct TimeShiftPair {
    std::span<const double> ref_times;
    std::span<const double> ref_values;
    std::span<const double> other_times;
    std::span<const double> other_values;
};

// The reference read once on the grid, and its variance (≥ 1e-12).
struct ReferenceSamples {
    std::vector<double> values;
    double variance = 1e-12;
};

ReferenceSamples reference_samples(const TimeShiftPair& pair, std::span<const double> grid, double r0);

// reference_samples for each entry's reference series, in entry order: the
// series read at grid + offset (NaN outside it) and its variance as score.
std::vector<ReferenceSamples> score_candidates_by_residuals(std::span<const TimeShiftPair> entries,
                                                            std::span<const double> grid, double offset);

// Mean over the pairs that overlap on ≥ 150 grid points of their
// variance-normalised mean square difference at shift s; +inf when none does.
double time_alignment_cost(std::span<const TimeShiftPair> pairs, std::span<const ReferenceSamples> refs,
                           std::span<const double> grid, double o0, double s);

// Shift s (seconds, within ±range) such that other(o0 + g − s) best matches
// ref(r0 + g) for g in [0, span]; 0 when nothing can be measured.
double find_best_time_shift(std::span<const TimeShiftPair> pairs, double r0, double span, double o0,
                            double range);

} // namespace vorn
