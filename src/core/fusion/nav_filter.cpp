/*
 * Runs a navigation filter on the ellipsoid with 21 error states: position, velocity, attitude,
 * then bias and scale factor of gyros and accelerometers. nav_mechanise moves the state over one
 * IMU step and nav_propagate moves the covariance over the same step. The GNSS and zero-rate
 * updates form an innovation as estimate minus measurement, turn it into a correction, and pass
 * that to fusion_inject_error_state, which subtracts it. Position, velocity and attitude errors
 * are in north, east, down axes, sensor errors in body axes. No update here rejects a measurement
 * for its size.
 */
#include "core/fusion/nav_filter.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>

#include "core/fusion/joseph_update.h"
#include "core/fusion/mono_filter.h"
#include "base/numbers.h"

namespace vorn {
namespace {

constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
// Equals kA·(1 − kE2), so the three constants must change together.
constexpr double kA1mE2 = 6335439.3272928195;
constexpr double kEarthRate = 7.2921151467e-5;

// Time constants below 1 s (or NaN) count as 1 s in the noise densities.
double driving_noise(double std, double tau) {
    // NaN needs its own test, since std::max(tau, 1.0) would return it unchanged.
    const double t = std::isnan(tau) ? 1.0 : std::max(tau, 1.0);
    // A std of 0.01 with tau = 100 s gives a variance growth of 2·10⁻⁶ per second.
    return 2.0 * std * std / t;
}

// The gain of an update that must not touch the heading: no rotation about
// down, and nothing on the gyro bias and scale factor about the vertical
// (the third row of C in body axes), which only ever turn the heading.
template <int M>
void hold_heading_gain(Eigen::Matrix<double, 21, M>& K, const NavState& s) {
    const Eigen::RowVector3d down = rotation_of(s.q).row(2);
    // The attitude error is in navigation axes, so its vertical part is simply row 8. Bias and
    // scale factor are in body axes and need the projection; when level, it clears rows 11 and 17.
    K.row(8).setZero();
    K.template middleRows<3>(9) -= down.transpose() * (down * K.template middleRows<3>(9));
    K.template middleRows<3>(15) -= down.transpose() * (down * K.template middleRows<3>(15));
}

} // namespace

// Metres of northing per radian of latitude at zero height: about 6335439 at the equator and
// 6399594 at the poles.
double nav_radius_meridian(double lat) {
    const double s = std::sin(lat), d = 1.0 - kE2 * s * s;
    return kA1mE2 / (d * std::sqrt(d));
}

// Times cos(lat), this gives metres of easting per radian of longitude at zero height.
double nav_radius_normal(double lat) {
    const double s = std::sin(lat);
    return kA / std::sqrt(1.0 - kE2 * s * s);
}

double nav_gravity(double lat, double h) {
    const double s2 = std::sin(lat) * std::sin(lat);
    return 9.7803254335 * (1.0 + 0.00193185265241 * s2) / std::sqrt(1.0 - kE2 * s2) -
           (3.087691089e-6 - 4.397731e-9 * s2) * h + 7.21e-13 * h * h;
}

double nav_step_dt(const std::vector<double>& t, std::size_t k, std::size_t k0) {
    // The first sample has no predecessor; a zero step makes nav_propagate return at once.
    if (k == k0) return 0.0;
    const double dt = t[k] - t[k - 1];
    if (!std::isfinite(dt)) return 1e-4;
    // Repeated or backward time stamps count as 0.1 ms, and a gap of 5 s counts as 1 s.
    return std::clamp(dt, 1e-4, 1.0);
}

Mat21 nav_initial_covariance(const FusionConfig& c) {
    // Variances, not deviations: 100 stands for 10 m and 1 for 1 m/s. A configured std of 0 pins
    // its states, because driving_noise is then zero as well and their gain stays zero.
    Vec21 d;
    d.segment<3>(0).setConstant(100.0);
    d.segment<3>(3).setConstant(1.0);
    d[6] = d[7] = 0.007615435494667714;  // (5°)²
    d[8] = 0.2741556778080377;            // (30°)²
    d.segment<3>(9).setConstant(c.gyro_bias_std * c.gyro_bias_std);
    d.segment<3>(12).setConstant(c.accel_bias_std * c.accel_bias_std);
    d.segment<6>(15).setConstant(c.scale_std * c.scale_std);
    return d.asDiagonal();
}

void nav_mechanise(NavState& s, const Eigen::Vector3d& w, const Eigen::Vector3d& f, double dt,
                   Eigen::Vector3d& prev_angle) {
    const double RN = nav_radius_normal(s.lat), RM = nav_radius_meridian(s.lat);
    const double vN = s.v[0], vE = s.v[1], vD = s.v[2];
    const double cl = std::cos(s.lat), sl = std::sin(s.lat), tl = std::tan(s.lat);
    // Turn rate of the local north-east-down axes: the Earth's rotation plus the turn from moving
    // over the curved surface. Latitude must stay clear of ±90°, where tl grows without bound.
    const Eigen::Vector3d w_in(kEarthRate * cl + vE / (RN + s.h), -vN / (RM + s.h),
                               -kEarthRate * sl - vE * tl / (RN + s.h));
    const Eigen::Vector3d coriolis(2 * kEarthRate * cl + vE / (RN + s.h), -vN / (RM + s.h),
                                   -2 * kEarthRate * sl - vE * tl / (RN + s.h));
    const Eigen::Vector3d zeta = w_in * dt;

    // Coning and sculling corrections from the previous angle increment.
    const Eigen::Vector3d alpha = w * dt, dv = f * dt;
    const Eigen::Vector3d rho = alpha + prev_angle.cross(alpha) / 12.0;
    // C is the attitude at the start of the step, so half of alpha × dv allows for the body
    // turning during it. The terms in prev_angle vanish while the rotation axis stays fixed, and
    // on a first step if the caller starts it at zero.
    const Eigen::Vector3d dv1 = dv + 0.5 * alpha.cross(dv) + prev_angle.cross(dv) / 12.0;

    const Eigen::Vector3d u = rotation_of(s.q) * dv1;
    const Eigen::Vector3d g(0.0, 0.0, nav_gravity(s.lat, s.h));
    // The navigation axes turn by zeta during the step, so the velocity increment is turned back
    // by half of it.
    const Eigen::Vector3d v1 = s.v + u - 0.5 * zeta.cross(u) + dt * (g - coriolis.cross(s.v));

    // Position advances with the mean of old and new velocity. Height is up and vD is down, hence
    // the minus below: vD going from 2 to 4 m/s over 0.1 s lowers h by 0.3 m.
    const double lat1 = s.lat + dt * 0.5 * (vN + v1[0]) / (RM + s.h);
    const double lon1 = s.lon + dt * 0.5 * (vE + v1[1]) / ((RN + s.h) * cl);
    const double h1 = s.h - dt * 0.5 * (vD + v1[2]);

    // The turn of the navigation axes multiplies on the left with a minus sign, the turn of the
    // body on the right.
    s.q = quat_mul(quat_mul(quat_exp(-zeta / 2.0), s.q), quat_exp(rho / 2.0));
    s.lat = lat1;
    s.lon = wrap_pi(lon1);
    s.h = h1;
    s.v = v1;
    // Keeps the plain increment, not the corrected rho, since the formulas above expect raw
    // increments.
    prev_angle = alpha;
}

void nav_propagate(Mat21& P, double dt, const NavState& s, const Eigen::Vector3d& w, const Eigen::Vector3d& f,
                   const FusionConfig& c) {
    if (dt == 0.0) return;  // Φ = I and no noise: nothing moves
    const double RN = nav_radius_normal(s.lat), RM = nav_radius_meridian(s.lat);
    const double vN = s.v[0], vE = s.v[1];
    const double cl = std::cos(s.lat), sl = std::sin(s.lat), tl = std::tan(s.lat);
    const Eigen::Vector3d w_en(vE / (RN + s.h), -vN / (RM + s.h), -vE * tl / (RN + s.h));
    const Eigen::Vector3d w_ie(kEarthRate * cl, 0.0, -kEarthRate * sl);
    const Eigen::Vector3d w_in = w_en + w_ie, coriolis = w_en + 2.0 * w_ie;
    const Eigen::Matrix3d C = rotation_of(s.q);
    const Eigen::Vector3d fn = C * f;

    // Φ = I + F·dt, block by block; the velocity rows carry the signs of
    // the estimate-minus-truth errors that the injection subtracts.
    Mat21 phi = Mat21::Identity();
    phi.block<3, 3>(0, 0) -= skew(w_en) * dt;
    phi.block<3, 3>(0, 3) += Eigen::Matrix3d::Identity() * dt;
    phi.block<3, 3>(3, 3) -= skew(coriolis) * dt;
    // A tilt error leaks gravity into horizontal velocity, which lets GNSS velocity correct roll
    // and pitch. A heading error enters only through horizontal specific force, so steady straight
    // driving says almost nothing about it.
    phi.block<3, 3>(3, 6) = -skew(fn) * dt;
    phi.block<3, 3>(3, 12) = -C * dt;
    phi.block<3, 3>(3, 18) = -C * f.asDiagonal() * dt;
    phi.block<3, 3>(6, 6) -= skew(w_in) * dt;
    phi.block<3, 3>(6, 9) = -C * dt;
    phi.block<3, 3>(6, 15) = -C * w.asDiagonal() * dt;

    Mat21 phi_p;
    phi_p.noalias() = phi * P;
    // The intermediate phi_p is what permits noalias here, as P is no longer read on the
    // right-hand side.
    P.noalias() = phi_p * phi.transpose();

    // The time constants only set the noise level. Φ has no decay term for these states, so they
    // wander as random walks.
    const double q_bg = driving_noise(c.gyro_bias_std, c.gyro_bias_tau);
    const double q_ba = driving_noise(c.accel_bias_std, c.accel_bias_tau);
    const double q_s = driving_noise(c.scale_std, c.scale_tau);
    for (int i = 0; i < 3; ++i) {
        P(3 + i, 3 + i) += c.accel_noise * c.accel_noise * dt;
        P(6 + i, 6 + i) += c.gyro_noise * c.gyro_noise * dt;
        P(9 + i, 9 + i) += q_bg * dt;
        P(12 + i, 12 + i) += q_ba * dt;
    }
    for (int i = 15; i < 21; ++i) P(i, i) += q_s * dt;
}

void nav_gnss_position_update(Mat21& P, NavState& s, const Eigen::Vector3d& fix, const FusionConfig& c,
                              bool hold_heading) {
    // The fix belongs to the antenna, so the body-frame lever arm is turned into navigation axes
    // and added to the state's position.
    const Eigen::Vector3d L = rotation_of(s.q) * Eigen::Vector3d(c.lever[0], c.lever[1], c.lever[2]);
    const double RN = nav_radius_normal(s.lat), RM = nav_radius_meridian(s.lat);
    // Across ±180° the two longitudes are one step apart, not a turn.
    const Eigen::Vector3d z(L[0] + (s.lat - fix[0]) * (RM + s.h),
                            L[1] + wrap_pi(s.lon - fix[1]) * (RN + s.h) * std::cos(s.lat), L[2] - (s.h - fix[2]));
    Eigen::Matrix<double, 3, 21> H = Eigen::Matrix<double, 3, 21>::Zero();
    H.block<3, 3>(0, 0).setIdentity();
    H.block<3, 3>(0, 6) = -skew(L);
    const double rh = c.gnss_horiz_std * c.gnss_horiz_std, rv = c.gnss_vert_std * c.gnss_vert_std;
    const Eigen::Matrix<double, 21, 3> PHt = P * H.transpose();
    Eigen::Matrix3d S = H * PHt;
    S(0, 0) += rh;
    S(1, 1) += rh;
    S(2, 2) += rv;
    const double det = S.determinant();
    if (det == 0.0) return;
    Eigen::Matrix<double, 21, 3> K = PHt * S.inverse();
    // Must come before the injection, which changes the attitude the cut is taken from. The Joseph
    // form then accounts for the cut gain.
    if (hold_heading) hold_heading_gain<3>(K, s);
    fusion_inject_error_state(s, K * z);
    joseph_update(P, K, H, Eigen::Vector3d(rh, rh, rv).asDiagonal().toDenseMatrix());
}

void nav_gnss_velocity_update(Mat21& P, NavState& s, double speed, double course_deg, const FusionConfig& c,
                              bool hold_heading) {
    // Zero, negative or NaN switches the velocity aid off.
    if (!(c.gnss_vel_std > 0.0)) return;
    const double crs = course_deg * kDegToRad;
    // At or below the speed gate the course is ignored and the measurement becomes zero velocity.
    // Above it, 10 m/s on course 90° gives (0, 10).
    const Eigen::Vector2d vm = speed > c.init_speed_gate ? Eigen::Vector2d(speed * std::cos(crs), speed * std::sin(crs))
                                                         : Eigen::Vector2d::Zero();
    const Eigen::Vector2d z(s.v[0] - vm[0], s.v[1] - vm[1]);
    // H picks the north and east velocity states, so H·P·Hᵀ is simply this block of P.
    Eigen::Matrix2d S = P.block<2, 2>(3, 3);
    S(0, 0) += c.gnss_vel_std * c.gnss_vel_std;
    S(1, 1) += c.gnss_vel_std * c.gnss_vel_std;
    const double det = S(0, 0) * S(1, 1) - S(0, 1) * S(1, 0);
    if (det == 0.0) return;
    Eigen::Matrix2d S_inv;
    S_inv << S(1, 1), -S(0, 1), -S(1, 0), S(0, 0);
    S_inv /= det;
    Eigen::Matrix<double, 21, 2> K = P.block<21, 2>(0, 3) * S_inv;
    Eigen::Matrix<double, 2, 21> H = Eigen::Matrix<double, 2, 21>::Zero();
    H(0, 3) = H(1, 4) = 1.0;
    if (hold_heading) hold_heading_gain<2>(K, s);
    fusion_inject_error_state(s, K * z);
    joseph_update(P, K, H, Eigen::Matrix2d(Eigen::Matrix2d::Identity() * (c.gnss_vel_std * c.gnss_vel_std)));
}

void nav_zero_rate_update(Mat21& P, NavState& s, const Eigen::Vector3d& w, const Eigen::Vector3d& r) {
    // Errors are estimate − truth: the bias the state expects the gyros to
    // read less what they read.
    const Eigen::Vector3d z = s.bg - w;
    const Eigen::Matrix3d R = r.asDiagonal();
    const Eigen::Matrix3d S = P.block<3, 3>(9, 9) + R;
    if (S.determinant() == 0.0) return;
    const Eigen::Matrix<double, 21, 3> K = P.middleCols<3>(9) * S.inverse();
    Eigen::Matrix<double, 3, 21> H = Eigen::Matrix<double, 3, 21>::Zero();
    H.middleCols<3>(9).setIdentity();
    fusion_inject_error_state(s, K * z);
    joseph_update(P, K, H, R);
}

void fusion_inject_error_state(NavState& s, const Vec21& dx) {
    // Radii and cosine are taken before latitude changes, so both horizontal corrections use the
    // same point.
    const double RN = nav_radius_normal(s.lat), RM = nav_radius_meridian(s.lat), cl = std::cos(s.lat);
    const double h = s.h;
    s.lat -= dx[0] / (RM + h);
    s.lon = wrap_pi(s.lon - dx[1] / ((RN + h) * cl));
    // The third error points down: +2 m means the estimate is 2 m too low, so height is raised.
    s.h += dx[2];
    s.v -= dx.segment<3>(3);
    const Eigen::Vector3d half = dx.segment<3>(6) / 2.0;
    // The attitude error is in navigation axes, so its inverse multiplies on the left; a
    // negligible one leaves q untouched.
    if (half.squaredNorm() > 4.930380657631324e-32) s.q = quat_mul(quat_exp(-half), s.q);
    s.bg -= dx.segment<3>(9);
    s.ba -= dx.segment<3>(12);
    s.sg -= dx.segment<3>(15);
    s.sa -= dx.segment<3>(18);
}

} // namespace vorn
