#pragma once
// The single-antenna filter's state and the operations through which every
// aid changes it: an error-state Kalman filter over a nominal state
// (attitude, position, velocity, two sensor biases) and the covariance of a
// 15-element error state. Fixed-size Eigen: include this header only where
// the filter itself is run or tested.
#include <array>
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "core/docs/fusion_doc.h"

namespace vorn {

// m/s², the normal gravity the strapdown step adds.
inline constexpr double kMonoGravity = 9.80665;

using Vec15 = Eigen::Matrix<double, 15, 1>;
using Mat15 = Eigen::Matrix<double, 15, 15>;
using Mat3x15 = Eigen::Matrix<double, 3, 15>;
using Mat2x15 = Eigen::Matrix<double, 2, 15>;

// Sample k of a three-axis series.
inline Eigen::Vector3d axis_sample(const std::array<std::vector<double>, 3>& s, std::size_t k) {
    return {s[0][k], s[1][k], s[2][k]};
}

// Frames: body x forward, y right, z down; navigation north, east, down
// (NED) at the run's reference point. Error state, in order: δp N E D (m),
// δv N E D (m/s), δθ (body-frame rotation vector, true attitude
// q ⊗ exp(δθ/2)), δb_a (m/s²), δb_g (rad/s).
struct MonoFilter {
    MonoConfig config;
    Eigen::Vector4d q{0.0, 0.0, 0.0, 1.0};  // body → NED, Hamilton, stored x, y, z, w
    Eigen::Vector3d p = Eigen::Vector3d::Zero();    // m from the reference point
    Eigen::Vector3d v = Eigen::Vector3d::Zero();    // m/s
    Eigen::Vector3d b_a = Eigen::Vector3d::Zero();  // m/s², body
    Eigen::Vector3d b_g = Eigen::Vector3d::Zero();  // rad/s, body
    Mat15 P = Mat15::Zero();
    // Set while nothing the updates see can tell the heading: they then
    // leave the rotation about the vertical and the gyro bias about it to
    // the gyro (see mono_vector_update).
    bool hold_heading = false;
    // Set while the GNSS velocity is a receiver's noise rather than the
    // car's motion (its course turning where the gyros do not): the updates
    // then leave the whole attitude and the gyro biases to the gyros.
    bool hold_attitude = false;
};

// Hamilton product a ⊗ b, quaternions stored x, y, z, w.
Eigen::Vector4d quat_mul(const Eigen::Vector4d& a, const Eigen::Vector4d& b);
// exp(u) of a three-vector (callers pass a rotation vector halved); the
// identity when |u| is at most the double epsilon. Not renormalised.
Eigen::Vector4d quat_exp(const Eigen::Vector3d& u);
// The body → NED attitude of roll, pitch, yaw (radians; yaw about down,
// then pitch, then roll).
Eigen::Vector4d quat_from_euler(double roll, double pitch, double yaw);
// C(q): rotation matrix body → NED.
Eigen::Matrix3d rotation_of(const Eigen::Vector4d& q);
// [u]×: the matrix of the cross product u × ·.
Eigen::Matrix3d skew(const Eigen::Vector3d& u);
// Into [−π, π]; a non-finite angle is returned as it is.
double wrap_pi(double a);
// Roll, pitch, yaw in degrees of the body → NED rotation C: yaw in
// [0, 360); at pitch ±90° the yaw is 0 and the whole heading goes to roll.
Eigen::Vector3d euler_degrees(const Eigen::Matrix3d& C);

// p, v, biases += δx; q = q ⊗ exp(δθ/2).
void mono_inject_error(MonoFilter& f, const Vec15& dx);
// One scalar measurement: row h, innovation y (measured − predicted),
// variance r; gated on y²/s ≤ gate_chi2 of the filter's config.
void mono_scalar_update(MonoFilter& f, const Vec15& h, double y, double r);
// One three-component measurement, gated on NIS / 3 ≤ gate. With
// `hold_heading` (here and in the other two updates) the gain is cut so that
// the update turns nothing about the vertical and leaves the vertical gyro
// bias as it is; the covariance follows the cut gain.
void mono_vector_update(MonoFilter& f, const Mat3x15& H, const Eigen::Vector3d& y, const Eigen::Matrix3d& R,
                        double gate);
// One two-component measurement (the non-holonomic constraint), gated on NIS / 2 ≤ gate.
void mono_pair_update(MonoFilter& f, const Mat2x15& H, const Eigen::Vector2d& y, const Eigen::Matrix2d& R, double gate);

// σ of the zero lateral body velocity for a lateral specific force a_lat
// (m/s²): loosened by √nhc_lat_inflate only strictly above the gate, so that
// sideslip can build in corners.
double mono_nhc_lateral_sigma(const MonoConfig& m, double a_lat);

// One strapdown step over dt with the specific force f and rate w (body,
// before bias removal): moves the nominal state, propagates P (symmetrised)
// and returns the transition matrix Φ of the step.
Mat15 mono_predict(MonoFilter& f, const Eigen::Vector3d& force, const Eigen::Vector3d& rate, double dt);

} // namespace vorn
