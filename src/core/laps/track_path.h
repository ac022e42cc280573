#pragma once
// The GPS track of a time window as a flat path in metres, and its signed
// curvature every 2 m. Shared by corner detection, vehicle channels and GPS
// accelerations. Sign: x east, y north, positive curvature turns left.
#include <optional>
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

// Times of the path points over the whole recording, from its first GPS pair.
std::optional<std::vector<double>> whole_track_path(const Dataset& ds);

} // namespace vorn
