#pragma once
// The orientation mode's filter: the attitude and the gyro bias, the
// covariance of their six-element error state, and the steps through which
// the run changes them. Fixed-size Eigen: include this header only where
// the filter itself is run or tested.
#include <Eigen/Core>

namespace vorn {

using Vec6 = Eigen::Matrix<double, 6, 1>;
using Mat6 = Eigen::Matrix<double, 6, 6>;

// Gravity as this mode takes it, m/s².
inline constexpr double kOrientationG = 9.81;

// Error state, in order: δθ (body-frame rotation vector, true attitude
// q ⊗ exp(δθ/2)), δb (rad/s), each the truth less the estimate.
struct OrientationFilter {
    Eigen::Vector4d q{0.0, 0.0, 0.0, 1.0};        // body → NED, Hamilton, x y z w
    Eigen::Vector3d b = Eigen::Vector3d::Zero();  // gyro bias, rad/s
    Mat6 P = Mat6::Identity() * 0.1;
};

// One step of dt s at the bias-corrected rate `wc` (rad/s): turns q and
// propagates P with the gyro noise density q_g and the bias driving noise
// q_b of each axis.
void orientation_predict(OrientationFilter& f, const Eigen::Vector3d& wc, double dt, double q_g,
                         const Eigen::Vector3d& q_b);

// A reading `m` of gravity alone (specific force in body axes, m/s², the
// car's own acceleration taken out), of covariance R. Corrects roll, pitch
// and the gyro biases about the two level axes only. Skipped when the
// innovation covariance is singular; no gate here.
void orientation_gravity_update(OrientationFilter& f, const Eigen::Vector3d& m, const Eigen::Matrix3d& R);

// The same reading when the car's acceleration along its path is not known
// (no usable speed): its forward axis holds that acceleration as much as
// gravity, and the down axis tells the tilt only through its cosine, blind
// to its sign (a car pitched 11° and one speeding up on the level read
// alike there). Only the right axis is taken: the roll.
void orientation_gravity_update_across(OrientationFilter& f, const Eigen::Vector3d& m, const Eigen::Matrix3d& R);

// A car standing still does not turn: the gyros' reading `w` (rad/s) is
// then their bias, each axis with the variance `r` (rad/s)². Skipped when
// the innovation covariance is singular.
void orientation_rate_update(OrientationFilter& f, const Eigen::Vector3d& w, const Eigen::Vector3d& r);

// A heading (rad, from north towards east) taken as the yaw, of variance
// (0.1 rad)².
void orientation_heading_update(OrientationFilter& f, double heading);

// Whether the filter can go on: every number finite, no negative variance.
bool orientation_sound(const OrientationFilter& f);

// Yaw (rad) of the body → NED rotation C; 0 when pitched straight up or down.
double orientation_yaw(const Eigen::Matrix3d& C);

} // namespace vorn
