// The error-state operations every aid of the single-antenna filter goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include <Eigen/Geometry>

#include "core/fusion/mono_filter.h"

namespace vorn {
namespace {

// Exercises the covariance and state arithmetic of the filter by calling each update directly on a
// hand-built filter, with no drive or sensor data. Updates change the filter in place, so the
// tests of refused input copy it first and compare the whole state afterwards. Most expected
// values are exact, which pins the gates to the last floating-point step; the rotation checks
// allow a small tolerance.
MonoFilter unit_filter() {
    MonoFilter f;
    f.P = Mat15::Identity();
    return f;
}

// A symmetric positive-definite covariance with every element in play.
Mat15 random_covariance(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    Mat15 A;
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j) A(i, j) = n(rng);
    // The product alone has no negative eigenvalues; adding the identity lifts them to about 1 or
    // more, so the matrix stays well away from singular.
    const Mat15 P = A * A.transpose() + Mat15::Identity();
    // Averaging with the transpose removes rounding differences, so the updates start from exact
    // symmetry.
    return (P + P.transpose()) * 0.5;
}

// Equality is exact, and a NaN in any compared field makes it false, so a NaN leaking into the
// state counts as a change.
bool same_state(const MonoFilter& a, const MonoFilter& b) {
    return a.q == b.q && a.p == b.p && a.v == b.v && a.b_a == b.b_a && a.b_g == b.b_g && a.P == b.P;
}

TEST(MonoFilter, VectorUpdateGatesOnNisPerComponent) {
    Mat3x15 H = Mat3x15::Zero();
    H.block<3, 3>(0, 0).setIdentity();
    const Eigen::Matrix3d R = Eigen::Matrix3d::Zero();  // S = I: NIS / 3 = |y|² / 3
    struct Case {
        Eigen::Vector3d y;
        bool applied;
    };
    // The gate includes its limit: (25 + 25 + 25) / 3 = 25 passes, and one floating-point step
    // more in a single component is refused.
    const Case cases[] = {
        {{5.0, 5.0, 5.0}, true},  // exactly the gate of 25
        {{5.0, 5.0, std::nextafter(5.0, 6.0)}, false},
        {{5.0, 5.0, NAN}, false},
    };
    for (const Case& c : cases) {
        MonoFilter f = unit_filter();
        const MonoFilter before = f;
        mono_vector_update(f, H, c.y, R, 25.0);
        EXPECT_EQ(!same_state(f, before), c.applied) << c.y.transpose();
        if (c.applied) {
            EXPECT_EQ(f.p, c.y);  // P = I, R = 0: the measurement is taken whole
            EXPECT_EQ(f.P, f.P.transpose());
        }
    }
}

TEST(MonoFilter, DegenerateUpdatesChangeNothing) {
    MonoFilter f = unit_filter();
    // With no covariance, the innovation variance is just the noise passed in, which lets the
    // calls below choose it directly.
    f.P.setZero();
    const MonoFilter before = f;
    Vec15 h = Vec15::Zero();
    h[0] = 1.0;
    mono_scalar_update(f, h, 1.0, 9e-13);  // |s| < 1e-12
    mono_scalar_update(f, h, 1.0, -9e-13);
    Mat3x15 H = Mat3x15::Zero();
    H.block<3, 3>(0, 0).setIdentity();
    mono_vector_update(f, H, Eigen::Vector3d(1, 2, 3), Eigen::Matrix3d::Zero(), 25.0);  // singular S
    EXPECT_TRUE(same_state(f, before));

    // Here the variance is a healthy 1 + 1 = 2, so only the NaN innovation can be the reason for
    // refusal.
    MonoFilter g = unit_filter();
    const MonoFilter g_before = g;
    mono_scalar_update(g, h, NAN, 1.0);
    EXPECT_TRUE(same_state(g, g_before));
}

TEST(MonoFilter, AppliedUpdatesLeaveAnExactlySymmetricCovariance) {
    std::mt19937 rng(7);
    std::normal_distribution<double> n(0.0, 1.0);
    for (unsigned seed = 1; seed <= 5; ++seed) {
        MonoFilter f;
        // The scalar update takes no gate argument. A refused update would leave the symmetric
        // input untouched and pass the check without testing anything.
        f.config.gate_chi2 = 1e9;
        f.P = random_covariance(seed);
        Vec15 h;
        for (int i = 0; i < 15; ++i) h[i] = n(rng);
        mono_scalar_update(f, h, 0.3, 0.5);
        EXPECT_EQ(f.P, f.P.transpose());
        Mat3x15 H;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 15; ++j) H(i, j) = n(rng);
        // Each update starts from the covariance the previous one left, so asymmetry would carry
        // forward.
        mono_vector_update(f, H, Eigen::Vector3d(0.1, -0.2, 0.3), Eigen::Matrix3d::Identity() * 0.2, 1e9);
        EXPECT_EQ(f.P, f.P.transpose());
        Mat2x15 H2 = H.topRows<2>();
        mono_pair_update(f, H2, Eigen::Vector2d(0.1, -0.1), Eigen::Matrix2d::Identity() * 0.1, 1e9);
        EXPECT_EQ(f.P, f.P.transpose());
        EXPECT_GT(f.P.diagonal().minCoeff(), 0.0);
    }
}

TEST(MonoFilter, InjectionTurnsTheAttitudeOnTheBodySide) {
    MonoFilter f;
    Vec15 dx = Vec15::Zero();
    // The error vector holds position from 0, attitude from 6 and gyro bias from 12. Half a turn
    // about x keeps x and flips y and z, hence the diagonal (1, -1, -1).
    dx.segment<3>(6) = Eigen::Vector3d(std::numbers::pi, 0.0, 0.0);
    dx[0] = 2.0;
    dx[14] = 0.01;
    mono_inject_error(f, dx);
    EXPECT_NEAR(f.q.norm(), 1.0, 1e-15);
    const Eigen::Matrix3d C = rotation_of(f.q);
    EXPECT_TRUE(C.isApprox(Eigen::Vector3d(1, -1, -1).asDiagonal().toDenseMatrix(), 1e-12)) << C;
    EXPECT_EQ(f.p, Eigen::Vector3d(2, 0, 0));
    EXPECT_EQ(f.b_g, Eigen::Vector3d(0, 0, 0.01));

    // A rotation no longer than the double epsilon leaves q as it was.
    MonoFilter g;
    // Quaternions are stored x, y, z, w, so this is a yaw of 0.6 rad.
    g.q = Eigen::Vector4d(0.0, 0.0, std::sin(0.3), std::cos(0.3));
    const Eigen::Vector4d q0 = g.q;
    Vec15 tiny = Vec15::Zero();
    // Halved, as the quaternion needs, this is 2.2e-16, just under the epsilon of about 2.22e-16.
    tiny[6] = 4.4e-16;
    mono_inject_error(g, tiny);
    EXPECT_EQ(g.q, q0);
}

TEST(MonoFilter, LateralConstraintLoosensOnlyAboveTheGate) {
    const MonoConfig m;  // gate 3 m/s², inflation 10000
    EXPECT_EQ(mono_nhc_lateral_sigma(m, 3.0), 0.1);
    // The inflation multiplies the variance, so sigma grows by its square root: √10000 = 100.
    EXPECT_EQ(mono_nhc_lateral_sigma(m, std::nextafter(3.0, 4.0)), 0.1 * 100.0);
    EXPECT_EQ(mono_nhc_lateral_sigma(m, NAN), 0.1);
}

TEST(MonoFilter, RotationAndProductAgree) {
    // A yaw of 90° then a body roll of 90°: the body's right axis points down.
    const Eigen::Vector4d yaw = quat_exp(Eigen::Vector3d(0, 0, std::numbers::pi / 4));
    // quat_exp takes half the rotation vector, so π/4 gives 90°.
    const Eigen::Vector4d roll = quat_exp(Eigen::Vector3d(std::numbers::pi / 4, 0, 0));
    // The right-hand factor acts first: body y rolls to down, which the yaw leaves alone. Swapping
    // the factors would send body x down instead.
    const Eigen::Matrix3d C = rotation_of(quat_mul(yaw, roll));
    EXPECT_TRUE((C * Eigen::Vector3d(1, 0, 0)).isApprox(Eigen::Vector3d(0, 1, 0), 1e-12));
    EXPECT_TRUE((C * Eigen::Vector3d(0, 1, 0)).isApprox(Eigen::Vector3d(0, 0, 1), 1e-12));
    EXPECT_TRUE((skew(Eigen::Vector3d(1, 2, 3)) * Eigen::Vector3d(4, 5, 6))
                    .isApprox(Eigen::Vector3d(1, 2, 3).cross(Eigen::Vector3d(4, 5, 6))));
    EXPECT_DOUBLE_EQ(wrap_pi(3 * std::numbers::pi / 2), -std::numbers::pi / 2);
    // The upper end of the range is kept and does not flip to -π.
    EXPECT_EQ(wrap_pi(std::numbers::pi), std::numbers::pi);
    EXPECT_TRUE(std::isinf(wrap_pi(INFINITY)));
}

} // namespace
} // namespace vorn
