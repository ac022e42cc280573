#pragma once
// The figures of the session summary, from plain lap and sector times: best
// and theoretical best lap, mean, median, spread and drift of the kept laps.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

struct SectorBest {
    std::optional<double> time; // s; absent when no lap has a valid time there
    std::int64_t lap = 0;       // label of the lap that set it
};

struct SessionStats {
    bool has_laps = false; // false: no lap has a usable time, every figure absent
    double best_lap_s = 0.0;
    std::int64_t best_lap_number = 0;
    std::size_t best_lap_index = 0;         // position of the best lap in the durations
    std::optional<double> theoretical_best; // present together with gain
    std::optional<double> gain;             // best lap − theoretical best
    std::optional<double> mean;
    std::optional<double> median;
    std::optional<double> std_dev; // sample form, two kept laps or more
    std::optional<double> cv_pct;  // std_dev / mean × 100
    std::optional<double> slope;   // drift, s per kept lap; > 0 means slowing
    std::vector<SectorBest> sector_bests;
    std::size_t lap_count = 0; // durations given
    std::size_t laps_kept = 0;
};

// Laps slower than keep_pct % of the best (keep_pct raised to 100 at least)
// are left out of the averages. A lap past the end of `lap_numbers` is
// labelled by its position + 1.
SessionStats compute_session_stats(std::span<const double> durations, std::span<const std::int64_t> lap_numbers,
                                   std::span<const std::vector<double>> sectors, double keep_pct);

} // namespace vorn
