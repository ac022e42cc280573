#pragma once
// The GPS track of a time window as a flat path in metres, and its signed
// curvature every 2 m. Shared by corner detection, vehicle channels and GPS
// accelerations. Sign: x east, y north, positive curvature turns left.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// One entry per kept fix, all four vectors of equal length.
struct TrackPath {
    std::vector<double> times; // s, recording axis
    std::vector<double> dist;  // m from the first point, strictly increasing
    std::vector<double> x;     // m east of the first fix
    std::vector<double> y;     // m north of the first fix
};

struct CurvatureProfile {
    std::vector<double> dist;      // 0, 2, 4, … m
    std::vector<double> curvature; // 1/m, smoothed, positive to the left
};

// Fixes with t0 ≤ time ≤ t1. None below 9 fixes, below 8 points at least
// 1 mm apart, or for a path of 50 m or less.
std::optional<TrackPath> build_track_path(const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
                                          double t0, double t1);

CurvatureProfile curvature_profile(const TrackPath& path);

// The profile at each path point's distance, held at the ends.
std::vector<double> path_curvature_at_points(const TrackPath& path);

// Curvature at each path point for turning forces: as the profile, but the
// circle's points lie half a second of travel either side (at least 8 m), so
// that a GPS kink at speed is not read as a corner. `speed_ms` holds one
// speed (m/s) per path point.
std::vector<double> path_turn_curvature(const TrackPath& path, std::span<const double> speed_ms);

// The largest |curvature| between path lengths `from` and `to` (2 m steps,
// smoothed as the profile), measured over the span of `speed_ms`.
double peak_turn_curvature(const TrackPath& path, double from, double to, double speed_ms);

// Times of the path points over the whole recording, from its first GPS pair.
std::optional<std::vector<double>> whole_track_path(const Dataset& ds);

} // namespace vorn
