#pragma once
// Corners of a lap found as stretches of high curvature on its GPS path, and
// what one pass through a corner gives: speeds, braking point, lateral g.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "core/laps/track_path.h"

namespace vorn {

// (times in s, speeds in km/h), as speed_kmh_series gives them.
using SpeedSeries = std::pair<std::vector<double>, std::vector<double>>;

struct CornerConfig {
    double r_enter = 150;      // m, largest radius that counts as cornering (at least 5)
    double min_angle_deg = 25; // smallest heading change of a corner
    double merge_gap_m = 25;   // same-way corners closer than about this become one

    bool operator==(const CornerConfig&) const = default;
};

struct Corner {
    std::uint64_t number = 0; // 1, 2, 3 … counting kept corners
    double entry_s = 0;       // m along the path
    double apex_s = 0;
    double exit_s = 0;
    double radius_m = 0;      // +infinity on a straight
    double angle_deg = 0;     // absolute heading change
    bool left = false;
};

struct CornerMetrics {
    std::optional<double> brake_before_entry_m; // negative when braking starts after the entry
    std::optional<double> brake_to_apex_m;
    double v_entry = 0; // km/h; 0 without speed
    double v_min = 0;
    double v_exit = 0;
    double lat_g = 0;
    double duration_s = 0;
    double t_entry = 0;
    double t_exit = 0;
};

// A run of curvature samples [first, last) that is, or merged into, one corner.
struct CornerRun {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const CornerRun&) const = default;
};

// A lap window compared on the map: its label, recording and time span.
struct CompareSelection {
    std::string label;
    const Dataset* dataset = nullptr;
    double start = 0;
    double end = 0;
};

struct CornerSelectionFigures {
    std::string label;
    double v_min = 0;      // NaN when the selection has no usable path
    double duration_s = 0;
};

struct CornerMarker {
    std::vector<std::pair<double, double>> outline; // (lat, lng) from entry to exit
    std::vector<CornerSelectionFigures> per_selection;
    Corner corner;
    double apex_lat = 0; // NaN without fixes
    double apex_lng = 0;
};

// The runs of a curvature profile (1/m every 2 m) that make corners, merged
// when they turn the same way across a short gap. Angles are not checked here.
std::vector<CornerRun> corner_runs(std::span<const double> curvature, const CornerConfig& config);

// Corners of `path` on an already computed profile of it.
std::vector<Corner> detect_corners_on_profile(const TrackPath& path, const CurvatureProfile& profile,
                                              const SpeedSeries* speed, const CornerConfig& config);

// Corners in path order; with a speed series the apex is the slowest point.
std::vector<Corner> detect_corners(const TrackPath& path, const SpeedSeries* speed, const CornerConfig& config);

CornerMetrics corner_metrics(const TrackPath& path, const SpeedSeries* speed, const Corner& corner);

// Corners of the first selection, measured on every selection at the same
// path lengths from its window's start. Empty when nothing can be found.
std::vector<CornerMarker> update_corner_markers(std::span<const CompareSelection> selections,
                                                std::string_view lat_name, std::string_view lng_name,
                                                const CornerConfig& config);

} // namespace vorn
