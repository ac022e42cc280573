#pragma once
// What a car-fixed accelerometer would have read, estimated from the GPS track
// alone: longitudinal and lateral acceleration (g) and the road gradient (%).
// For recordings without an inertial sensor.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "core/laps/track_path.h"

namespace vorn {

// One value per point of the recording's whole GPS track path.
struct GpsAccel {
    std::vector<double> times;     // s
    std::vector<double> a_long;    // g, gravity along the slope included
    std::vector<double> a_lat;     // g, positive towards the left
    std::vector<double> slope_pct; // %, within ±35; 0 without altitude, NaN where the car covers no ground
    std::optional<std::string> altitude_channel; // full name, when a gradient was computed
};

// Least-squares slope dy/dx of the points with x within [x(k) − w, x(k) + w],
// for every k below the shorter length; NaN with fewer than two finite points.
// x must be ascending.
std::vector<double> windowed_slope(std::span<const double> x, std::span<const double> y, double w);

// The named channel (exact name or "Source:" suffix), calibrated, times
// `multiplier`, put onto `times` (NaN outside its span). None when it is
// missing or has fewer than two samples or a values/times length mismatch.
std::optional<std::vector<double>> channel_at_times(const Dataset& ds, std::string_view name,
                                                    std::span<const double> times, double multiplier);

// Half-width (s) of the windows the speed and its rate are fitted over.
inline constexpr double kRateWindowS = 0.25;

// Horizontal speed (m/s) at each path point: the recording's speed channel,
// else the velocity fitted to the path over ±kRateWindowS.
std::vector<double> path_speed_ms(const Dataset& ds, const TrackPath& path);

// None when the recording has no time axis or no usable GPS track path.
std::optional<GpsAccel> compute_gps_accel(const Dataset& ds);

} // namespace vorn
