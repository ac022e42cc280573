/*
 * Carries a strapdown state and its 15-state error covariance forward, and corrects both with
 * measurements of one, two or three components. mono_predict moves the state and P by one IMU
 * step. Each update then forms the innovation covariance, gates the innovation, cuts the gain
 * through held_gain, injects the correction and finishes with joseph_update. The gain has to be
 * cut before the injection, because held_gain reads the vertical from the attitude that the
 * injection turns. A measurement that is turned away leaves state and covariance as they were.
 */
#include "core/fusion/mono_filter.h"
#include "core/fusion/joseph_update.h"
#include "base/numbers.h"

#include <cmath>
#include <numbers>

namespace vorn {
namespace {

// With `hold_attitude` set, the gain leaves attitude and gyro biases alone;
// with `hold_heading` set, the gain is cut to leave the rotation about the
// vertical and the gyro bias about it alone (the vertical in body axes is
// the third row of C); the Joseph form keeps P right for the cut gain.
template <int M>
Eigen::Matrix<double, 15, M> held_gain(const MonoFilter& f, Eigen::Matrix<double, 15, M> K) {
    // This case comes first because it covers the other: clearing all of rows 6–8 (attitude) and
    // 12–14 (gyro bias) also removes their vertical part.
    if (f.hold_attitude) {
        K.template middleRows<3>(6).setZero();
        K.template middleRows<3>(12).setZero();
        return K;
    }
    if (!f.hold_heading) return K;
    const Eigen::RowVector3d down = rotation_of(f.q).row(2);
    // Subtracts the part of each gain column that lies along the vertical. With the car level,
    // down is (0, 0, 1) and row 8 becomes zero; rolled by 90° it is (0, 1, 0) and row 7 does.
    K.template middleRows<3>(6) -= down.transpose() * (down * K.template middleRows<3>(6));
    K.template middleRows<3>(12) -= down.transpose() * (down * K.template middleRows<3>(12));
    return K;
}

} // namespace

Eigen::Vector4d quat_mul(const Eigen::Vector4d& a, const Eigen::Vector4d& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Eigen::Vector4d quat_exp(const Eigen::Vector3d& u) {
    const double n2 = u.squaredNorm();
    // Avoids 0/0 in sin(n)/n. The negated comparison also sends a NaN vector here, so it gives the
    // identity.
    if (!(n2 > 4.930380657631324e-32)) return {0.0, 0.0, 0.0, 1.0};
    const double n = std::sqrt(n2);
    const double s = std::sin(n) / n;
    return {u[0] * s, u[1] * s, u[2] * s, std::cos(n)};
}

// Expects a unit quaternion: the entries are quadratic in q, so a norm of 1.001 would scale the
// whole matrix by about 1.002.
Eigen::Matrix3d rotation_of(const Eigen::Vector4d& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Eigen::Matrix3d C;
    C << w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),  //
        2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),   //
        2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z;
    return C;
}

Eigen::Matrix3d skew(const Eigen::Vector3d& u) {
    Eigen::Matrix3d m;
    m << 0.0, -u[2], u[1],  //
        u[2], 0.0, -u[0],   //
        -u[1], u[0], 0.0;
    return m;
}

Eigen::Vector4d quat_from_euler(double roll, double pitch, double yaw) {
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2), cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
            cr * cp * cy + sr * sp * sy};
}

Eigen::Vector3d euler_degrees(const Eigen::Matrix3d& C) {
    const double s20 = C(2, 0);
    // Without this test a NaN would fail both comparisons below and come out as a pitch of −90°.
    if (std::isnan(s20)) return Eigen::Vector3d::Constant(s20);
    double roll, pitch, yaw = 0.0;
    if (std::fabs(s20) < 1.0) {
        // C(2, 0) is −sin(pitch), so 0.5 gives −30°.
        pitch = -std::asin(s20);
        const double c = std::cos(std::asin(s20));
        roll = std::atan2(C(2, 1) / c, C(2, 2) / c);
        yaw = std::atan2(C(1, 0) / c, C(0, 0) / c);
    } else if (s20 <= -1.0) {
        pitch = std::numbers::pi / 2;
        // With the nose straight up only roll − yaw can be seen: roll 10° and yaw 30° come out as
        // roll −20°. Straight down, the branch below returns roll + yaw.
        roll = std::atan2(C(0, 1), C(0, 2));
    } else {
        pitch = -std::numbers::pi / 2;
        roll = -std::atan2(C(0, 1), -C(0, 2));
    }
    yaw *= kRadToDeg;
    return {roll * kRadToDeg, pitch * kRadToDeg, yaw < 0 ? yaw + 360.0 : yaw};
}

double wrap_pi(double a) {
    if (!std::isfinite(a)) return a;
    // One step whatever the size: subtracting 2π in a loop never ends on an
    // angle of 1e300, where 2π is below the spacing of the numbers.
    return std::remainder(a, 2 * std::numbers::pi);
}

// The errors are truth minus estimate, hence added, and the attitude error is in body axes, hence
// multiplied on the right. The navigation filter uses the opposite sign and the other side, so
// corrections cannot be exchanged between the two.
void mono_inject_error(MonoFilter& f, const Vec15& dx) {
    f.p += dx.segment<3>(0);
    f.v += dx.segment<3>(3);
    f.q = quat_mul(f.q, quat_exp(dx.segment<3>(6) / 2.0));
    f.b_a += dx.segment<3>(9);
    f.b_g += dx.segment<3>(12);
}

void mono_scalar_update(MonoFilter& f, const Vec15& h, double y, double r) {
    const Vec15 c = f.P * h;
    // With a state variance of 4 seen directly and r = 5, s is 9. An innovation of 6 then has a
    // NIS of 4, and if the gate lets it through, the state moves by 6·4/9 ≈ 2.67 and its variance
    // falls to about 2.22.
    const double s = h.dot(c) + r;
    if (std::fabs(s) < 1e-12) return;
    const double nis = y * y / s;
    // A NaN innovation would pass a plain comparison with the gate, so finiteness is tested first.
    if (!std::isfinite(nis) || nis > f.config.gate_chi2) return;
    const Vec15 K = held_gain<1>(f, c / s);
    mono_inject_error(f, K * y);
    joseph_update<15, 1>(f.P, K, h.transpose(), Eigen::Matrix<double, 1, 1>(r));
}

void mono_vector_update(MonoFilter& f, const Mat3x15& H, const Eigen::Vector3d& y, const Eigen::Matrix3d& R,
                        double gate) {
    const Eigen::Matrix<double, 15, 3> C = f.P * H.transpose();
    const Eigen::Matrix3d S = H * C + R;
    // Cofactors of the first row give the determinant; the adjugate is the
    // transposed cofactor matrix.
    Eigen::Matrix3d cof;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices give each cofactor its sign without a separate factor: for i = 0, j =
            // 1 the result is S12·S20 − S10·S22.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof(i, j) = S(i1, j1) * S(i2, j2) - S(i1, j2) * S(i2, j1);
        }
    const double det = S(0, 0) * cof(0, 0) + S(0, 1) * cof(0, 1) + S(0, 2) * cof(0, 2);
    if (det == 0.0) return;
    const Eigen::Matrix3d S_inv = cof.transpose() / det;
    // Dividing by the number of components keeps the gate on a per-component scale: a squared
    // normalised distance of 12 counts as 4.
    const double nis = y.dot(S_inv * y) / 3.0;
    if (!std::isfinite(nis) || nis > gate) return;
    const Eigen::Matrix<double, 15, 3> K = held_gain<3>(f, C * S_inv);
    mono_inject_error(f, K * y);
    joseph_update(f.P, K, H, R);
}

void mono_pair_update(MonoFilter& f, const Mat2x15& H, const Eigen::Vector2d& y, const Eigen::Matrix2d& R, double gate) {
    const Eigen::Matrix<double, 15, 2> C = f.P * H.transpose();
    const Eigen::Matrix2d S = H * C + R;
    const double det = S(0, 0) * S(1, 1) - S(0, 1) * S(1, 0);
    if (det == 0.0) return;
    Eigen::Matrix2d S_inv;
    S_inv << S(1, 1), -S(0, 1), -S(1, 0), S(0, 0);
    S_inv /= det;
    const double nis = y.dot(S_inv * y) / 2.0;
    if (!std::isfinite(nis) || nis > gate) return;
    const Eigen::Matrix<double, 15, 2> K = held_gain<2>(f, C * S_inv);
    mono_inject_error(f, K * y);
    joseph_update(f.P, K, H, R);
}

double mono_nhc_lateral_sigma(const MonoConfig& m, double a_lat) {
    // The inflation applies to the variance, so a factor of 4 doubles σ.
    return a_lat > m.nhc_lat_accel_gate ? m.sigma_nhc_lat * std::sqrt(m.nhc_lat_inflate) : m.sigma_nhc_lat;
}

Mat15 mono_predict(MonoFilter& f, const Eigen::Vector3d& force, const Eigen::Vector3d& rate, double dt) {
    const Eigen::Vector3d f_c = force - f.b_a;
    const Eigen::Vector3d w_c = rate - f.b_g;
    const Eigen::Matrix3d C = rotation_of(f.q);
    // At rest and level the accelerometers read −9.80665 on the down axis, which gravity cancels
    // to zero.
    const Eigen::Vector3d a = C * f_c + Eigen::Vector3d(0.0, 0.0, kMonoGravity);
    // Position goes first because it needs the velocity from the start of the step: at 10 m/s and
    // 2 m/s² over 0.1 s it moves 1.01 m, then v becomes 10.2.
    f.p += f.v * dt + a * (dt * dt / 2.0);
    f.v += a * dt;
    f.q = quat_mul(f.q, quat_exp(w_c * (dt / 2.0)));

    // Φ = I + A·dt, A the continuous error model: position follows velocity;
    // velocity takes −C·[f_c]× from attitude and −C from the accelerometer
    // bias; attitude takes −[ω_c]× and −I from the gyro bias.
    Mat15 Phi = Mat15::Identity();
    Phi.block<3, 3>(0, 3) += Eigen::Matrix3d::Identity() * dt;
    Phi.block<3, 3>(3, 6) += -C * skew(f_c) * dt;
    Phi.block<3, 3>(3, 9) += -C * dt;
    Phi.block<3, 3>(6, 6) += -skew(w_c) * dt;
    Phi.block<3, 3>(6, 12) += -Eigen::Matrix3d::Identity() * dt;

    const MonoConfig& m = f.config;
    Vec15 q;
    // Variance grows with elapsed time, not with the number of steps: σ = 0.1 at 100 Hz adds
    // 0.0001 per step, 0.01 after one second. Position gets no noise of its own; its uncertainty
    // comes from velocity through Φ.
    q << 0.0, 0.0, 0.0, Eigen::Vector3d::Constant(dt * m.sigma_acc * m.sigma_acc),
        Eigen::Vector3d::Constant(dt * m.sigma_gyro * m.sigma_gyro),
        Eigen::Vector3d::Constant(dt * m.sigma_acc_bias * m.sigma_acc_bias),
        Eigen::Vector3d::Constant(dt * m.sigma_gyro_bias * m.sigma_gyro_bias);
    const Mat15 P = Phi * f.P * Phi.transpose() + Mat15(q.asDiagonal());
    // Averaging with the transpose removes the asymmetry that rounding leaves in the product.
    f.P = (P + P.transpose()) * 0.5;
    return Phi;
}

} // namespace vorn
