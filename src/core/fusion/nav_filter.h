#pragma once
// The navigation mode's nominal state and its error-state model: the 21
// error states (position N E D, velocity N E D, attitude about N E D, gyro
// and accelerometer biases, gyro and accelerometer scale factors, each the
// estimate minus the truth), their propagation, the two GNSS updates and the
// correction of the nominal state. Fixed-size Eigen: include only where the
// filter runs or is tested.
#include <Eigen/Core>
#include <vector>

#include "core/docs/fusion_doc.h"

namespace vorn {

using Vec21 = Eigen::Matrix<double, 21, 1>;
using Mat21 = Eigen::Matrix<double, 21, 21>;

struct NavState {
    Eigen::Vector4d q{0.0, 0.0, 0.0, 1.0};  // body → NED, Hamilton, x y z w
    double lat = 0, lon = 0, h = 0;          // rad, rad, m
    Eigen::Vector3d v = Eigen::Vector3d::Zero();   // m/s N E D
    Eigen::Vector3d bg = Eigen::Vector3d::Zero();  // rad/s
    Eigen::Vector3d ba = Eigen::Vector3d::Zero();  // m/s²
    Eigen::Vector3d sg = Eigen::Vector3d::Zero();  // scale-factor errors
    Eigen::Vector3d sa = Eigen::Vector3d::Zero();
};

// WGS-84 meridian and prime-vertical radii at latitude `lat`.
double nav_radius_meridian(double lat);
double nav_radius_normal(double lat);
// Normal gravity (m/s²) at latitude `lat`, height `h`.
double nav_gravity(double lat, double h);

// The initial covariance of a run.
Mat21 nav_initial_covariance(const FusionConfig& config);

// P := Φ·P·Φᵀ + Q·dt with Φ = I + F·dt, F evaluated at `state` (after its
// mechanisation) with the step's corrected rate `w` and specific force `f`.
void nav_propagate(Mat21& P, double dt, const NavState& state, const Eigen::Vector3d& w, const Eigen::Vector3d& f,
                   const FusionConfig& config);

// The antenna fix (lat, lon rad; h m). Skipped when the innovation
// covariance is singular. The longitude difference is taken the short way.
// With `hold_heading` (this update and the next) the update leaves the
// heading and the gyro's vertical bias and scale factor as they are, and P
// follows that cut gain.
void nav_gnss_position_update(Mat21& P, NavState& state, const Eigen::Vector3d& fix, const FusionConfig& config,
                              bool hold_heading = false);

// The horizontal GNSS velocity from speed (m/s) and course (degrees); below
// the speed gate a zero horizontal velocity. Skipped when `gnss_vel_std` is
// not positive or the covariance is singular.
void nav_gnss_velocity_update(Mat21& P, NavState& state, double speed, double course_deg, const FusionConfig& config,
                              bool hold_heading = false);

// A car standing still does not turn: the gyros' reading `w` (rad/s) is
// their bias (the earth's turn, 15 °/h, is below what a car's gyro tells),
// each axis of variance `r` (rad/s)². Skipped when the covariance is
// singular.
void nav_zero_rate_update(Mat21& P, NavState& state, const Eigen::Vector3d& w, const Eigen::Vector3d& r);

// Corrects the nominal state by an estimated error (estimate − truth).
void fusion_inject_error_state(NavState& state, const Vec21& dx);

// The step from sample k − 1 to k of the axis t: 0 at the first fix k0,
// repeated stamps 0.1 ms, gaps 1 s at most (a non-number 0.1 ms).
double nav_step_dt(const std::vector<double>& t, std::size_t k, std::size_t k0);

// One strapdown step over dt with the corrected rate and specific force;
// `prev_angle` is the previous step's angle increment, updated here.
void nav_mechanise(NavState& state, const Eigen::Vector3d& w, const Eigen::Vector3d& f, double dt,
                   Eigen::Vector3d& prev_angle);

} // namespace vorn
