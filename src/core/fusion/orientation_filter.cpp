#include "core/fusion/orientation_filter.h"

#include <Eigen/LU>
#include <cmath>

#include "core/fusion/joseph_update.h"
#include "core/fusion/mono_filter.h"

namespace vorn {
namespace {

constexpr double kHeadingVar = 0.010000000000000002;  // (0.1 rad)²

// The correction dx applied to the state, after P has been updated for it.
// The attitude errors are body-frame rotations: turning the estimate by δθ
// turns the body axes they are written in, so P turns with them. Left in
// the old axes, a large variance about the vertical (a heading not known
// yet) would lie a little off the new vertical at each correction, and
// read as tilt uncertainty that lets every noisy reading of gravity through.
void inject(OrientationFilter& f, const Vec6& dx) {
    const Eigen::Vector4d turn = quat_exp(dx.head<3>() / 2.0);
    f.q = quat_mul(f.q, turn);
    f.b += dx.tail<3>();
    const Eigen::Matrix3d G = rotation_of(turn).transpose();
    const Eigen::Matrix3d Paa = G * f.P.topLeftCorner<3, 3>() * G.transpose();
    const Eigen::Matrix3d Pab = G * f.P.topRightCorner<3, 3>();
    f.P.topLeftCorner<3, 3>() = (Paa + Paa.transpose()) * 0.5;
    f.P.topRightCorner<3, 3>() = Pab;
    f.P.bottomLeftCorner<3, 3>() = Pab.transpose();
}

// The gain of a reading of gravity, cut to what gravity can tell: roll,
// pitch and the gyro biases about the two level axes. Gravity is the same
// whichever way the car points, so a turn about the vertical (or a gyro
// bias about it) is not seen; left in the gain, the noise of every reading
// would turn the heading as soon as the estimate is tilted a little, and
// the vertical bias would run away with it. The vertical is the third row
// of C (down, in body axes).
template <int M>
Eigen::Matrix<double, 6, M> level_only(Eigen::Matrix<double, 6, M> K, const Eigen::Matrix3d& C) {
    const Eigen::RowVector3d down = C.row(2);
    K.template topRows<3>() -= down.transpose() * (down * K.template topRows<3>());
    K.template bottomRows<3>() -= down.transpose() * (down * K.template bottomRows<3>());
    return K;
}

// A reading of gravity on the body axes `rows` (0 forward, 1 right, 2 down).
template <int M>
void gravity_rows(OrientationFilter& f, const Eigen::Vector3d& m, const Eigen::Matrix3d& R, const int (&rows)[M]) {
    const Eigen::Matrix3d C = rotation_of(f.q);
    const Eigen::Vector3d e = C.transpose() * Eigen::Vector3d(0.0, 0.0, -kOrientationG);
    const Eigen::Matrix3d E = skew(e);
    Eigen::Matrix<double, M, 6> H = Eigen::Matrix<double, M, 6>::Zero();
    Eigen::Matrix<double, M, M> Rm;
    Eigen::Matrix<double, M, 1> y;
    for (int a = 0; a < M; ++a) {
        H.template block<1, 3>(a, 0) = E.row(rows[a]);
        y[a] = m[rows[a]] - e[rows[a]];
        for (int b = 0; b < M; ++b) Rm(a, b) = R(rows[a], rows[b]);
    }
    const Eigen::Matrix<double, 6, M> PHt = f.P * H.transpose();
    const Eigen::Matrix<double, M, M> S = H * PHt + Rm;
    if (S.determinant() == 0.0) return;
    const Eigen::Matrix<double, 6, M> K = level_only<M>(PHt * S.inverse(), C);
    joseph_update(f.P, K, H, Rm);
    inject(f, K * y);
}

} // namespace

void orientation_predict(OrientationFilter& f, const Eigen::Vector3d& wc, double dt, double q_g,
                         const Eigen::Vector3d& q_b) {
    f.q = quat_mul(f.q, quat_exp(wc * dt / 2.0));
    // Φ = [A −I·dt; 0 I] with A = I − [ω·dt]×, taken block by block: the
    // same P as Φ·P·Φᵀ for a quarter of the products.
    Eigen::Matrix3d A = Eigen::Matrix3d::Identity() - skew(wc * dt);
    const Eigen::Matrix3d Paa = f.P.topLeftCorner<3, 3>(), Pab = f.P.topRightCorner<3, 3>(),
                          Pbb = f.P.bottomRightCorner<3, 3>();
    Eigen::Matrix3d APab;
    APab.noalias() = A * Pab;
    Eigen::Matrix3d next;
    next.noalias() = A * Paa * A.transpose();
    next -= dt * (APab + APab.transpose());
    next += dt * dt * Pbb;
    f.P.topLeftCorner<3, 3>() = (next + next.transpose()) * 0.5;
    const Eigen::Matrix3d cross = APab - dt * Pbb;
    f.P.topRightCorner<3, 3>() = cross;
    f.P.bottomLeftCorner<3, 3>() = cross.transpose();
    for (int k = 0; k < 3; ++k) {
        f.P(k, k) += dt * q_g;
        f.P(3 + k, 3 + k) += dt * q_b[k];
    }
}

void orientation_gravity_update(OrientationFilter& f, const Eigen::Vector3d& m, const Eigen::Matrix3d& R) {
    static constexpr int kAll[3] = {0, 1, 2};
    gravity_rows<3>(f, m, R, kAll);
}

void orientation_gravity_update_across(OrientationFilter& f, const Eigen::Vector3d& m, const Eigen::Matrix3d& R) {
    static constexpr int kAcross[1] = {1};
    gravity_rows<1>(f, m, R, kAcross);
}

void orientation_rate_update(OrientationFilter& f, const Eigen::Vector3d& w, const Eigen::Vector3d& r) {
    // The reading is the bias: H = [0 | I], innovation w − b.
    const Eigen::Matrix<double, 6, 3> PHt = f.P.rightCols<3>();
    const Eigen::Matrix3d R = r.asDiagonal();
    const Eigen::Matrix3d S = f.P.bottomRightCorner<3, 3>() + R;
    if (S.determinant() == 0.0) return;
    const Eigen::Matrix<double, 6, 3> K = PHt * S.inverse();
    Eigen::Matrix<double, 3, 6> H = Eigen::Matrix<double, 3, 6>::Zero();
    H.rightCols<3>().setIdentity();
    joseph_update(f.P, K, H, R);
    inject(f, K * (w - f.b));
}

void orientation_heading_update(OrientationFilter& f, double heading) {
    // The course is a heading about the vertical: a small body rotation δθ
    // turns the yaw by (C·δθ)_z, so the row is the third of C. Taken about
    // the body's own z it would trade roll for pitch whenever the car is
    // not level.
    const Eigen::Matrix3d C = rotation_of(f.q);
    const double y = wrap_pi(heading - orientation_yaw(C));
    Eigen::Matrix<double, 1, 6> h = Eigen::Matrix<double, 1, 6>::Zero();
    h.head<3>() = C.row(2);
    const Vec6 Ph = f.P * h.transpose();
    const double s = h.dot(Ph) + kHeadingVar;
    if (!(std::fabs(s) > 1e-12)) return;
    const Vec6 K = Ph / s;
    joseph_update(f.P, K, h, Eigen::Matrix<double, 1, 1>(kHeadingVar));
    inject(f, K * y);
}

bool orientation_sound(const OrientationFilter& f) {
    return f.q.allFinite() && f.b.allFinite() && f.P.allFinite() && (f.P.diagonal().array() >= 0.0).all();
}

double orientation_yaw(const Eigen::Matrix3d& C) {
    const double s20 = C(2, 0);
    if (!(std::fabs(s20) < 1.0)) return 0.0;
    const double c = std::cos(std::asin(s20));
    return std::atan2(C(1, 0) / c, C(0, 0) / c);
}

} // namespace vorn
