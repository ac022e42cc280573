#include "core/fusion/fusion_orientation.h"

#include <Eigen/LU>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/fusion/fusion_inputs.h"
#include "core/fusion/mono_filter.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using Vec6 = Eigen::Matrix<double, 6, 1>;
using Mat6 = Eigen::Matrix<double, 6, 6>;

constexpr double kOrientationG = 9.81;
constexpr double kHeadingVar = 0.010000000000000002;  // (0.1 rad)²

struct Orientation {
    Eigen::Vector4d q{0.0, 0.0, 0.0, 1.0};  // body → NED
    Eigen::Vector3d b = Eigen::Vector3d::Zero();  // gyro bias, rad/s
    Mat6 P = Mat6::Identity() * 0.1;  // δθ (body rotation vector), δb: truth − estimate
};

// The start: 0.1 rad² on the attitude, and the gyro bias known as well as
// the settings say it is (σ gyro bias), as in the navigation filter. A
// start of 0.1 (rad/s)² there — a bias of 18 °/s thought as likely as none —
// lets the first readings of a still car set biases of degrees a second,
// whose share about the vertical then turns the heading as roll and pitch
// settle.
// Without a course at the start the heading is not known at all: π² about
// the vertical, so that the first course is taken whatever it says.
Mat6 initial_covariance(const FusionConfig& cfg, const Eigen::Vector4d& q, bool heading_known) {
    Mat6 P = Mat6::Identity() * 0.1;
    if (!heading_known) {
        const Eigen::Vector3d down = rotation_of(q).row(2).transpose();
        P.topLeftCorner<3, 3>() += down * down.transpose() * (std::numbers::pi * std::numbers::pi - 0.1);
    }
    const double b = cfg.gyro_bias_std * cfg.gyro_bias_std;
    P.bottomRightCorner<3, 3>() = Eigen::Matrix3d::Identity() * (std::isfinite(b) ? b : 0.1);
    return P;
}

void inject(Orientation& o, const Vec6& dx) {
    o.q = quat_mul(o.q, quat_exp(dx.head<3>() / 2.0));
    o.b += dx.tail<3>();
}

// The gain of a reading of gravity, cut to what gravity can tell: roll,
// pitch and the gyro biases about the two level axes. Gravity is the same
// whichever way the car points, so a turn about the vertical (or a gyro
// bias about it) is not seen; left in the gain, the noise of every reading
// would turn the heading as soon as the estimate is tilted a little, and
// the vertical bias would run away with it. The vertical is the third row
// of C (down, in body axes).
Eigen::Matrix<double, 6, 3> level_only(Eigen::Matrix<double, 6, 3> K, const Eigen::Matrix3d& C) {
    const Eigen::RowVector3d down = C.row(2);
    K.topRows<3>() -= down.transpose() * (down * K.topRows<3>());
    K.bottomRows<3>() -= down.transpose() * (down * K.bottomRows<3>());
    return K;
}

// P after an update with the gain K, which need not be the optimal one:
// the Joseph form (I − K·H)·P·(I − K·H)ᵀ + K·R·Kᵀ written out with
// P·Hᵀ and S = H·P·Hᵀ + R, which it already has.
void update_covariance(Mat6& P, const Eigen::Matrix<double, 6, 3>& K, const Eigen::Matrix<double, 6, 3>& PHt,
                       const Eigen::Matrix3d& S) {
    const Mat6 KHP = K * PHt.transpose();
    P += K * S * K.transpose() - KHP - KHP.transpose();
}

// Yaw of C, 0 when pitched straight up or down.
double yaw_of(const Eigen::Matrix3d& C) {
    const double s20 = C(2, 0);
    if (!(std::fabs(s20) < 1.0)) return 0.0;
    const double c = std::cos(std::asin(s20));
    return std::atan2(C(1, 0) / c, C(0, 0) / c);
}

std::optional<std::vector<double>> imu_series(const Dataset& ds, const InputRef& input, const Filter& filter,
                                              const std::vector<double>& axis) {
    auto s = fusion_input_series(ds, input, filter, axis);
    if (s) hold_last_finite(*s);
    return s;
}

double at(const std::optional<std::vector<double>>& s, std::size_t i) { return s ? (*s)[i] : 0.0; }

using Series = std::optional<std::vector<double>>;

// The first sample carries a course to take as the heading.
bool heading_at_start(const Series& speed, const Series& course, const Series& valid, const FusionConfig& cfg) {
    return speed && !speed->empty() && (!valid || (*valid)[0] != 0.0) && (*speed)[0] > cfg.init_speed_gate &&
           course && std::isfinite((*course)[0]);
}

// The first attitude: roll and pitch from readings of gravity alone (level
// without the three accelerometers; with none, the first reading above
// 1 m/s² as it is), yaw from the course when it is usable at the first
// sample (else north).
Eigen::Vector4d initial_attitude(const std::vector<double>& t, const std::array<Series, 3>& f,
                                 const std::array<Series, 3>& w, const Series& speed, const Series& course,
                                 const Series& valid, const FusionConfig& cfg) {
    const std::size_t n = t.size();
    double roll = 0.0, pitch = 0.0, yaw = 0.0;
    if (f[0] && f[1] && f[2]) {
        const auto level = level_from_gravity(
            t, {&*f[0], &*f[1], &*f[2]}, {w[0] ? &*w[0] : nullptr, w[1] ? &*w[1] : nullptr, w[2] ? &*w[2] : nullptr},
            speed ? &*speed : nullptr, 0, kOrientationG);
        if (level) {
            roll = level->roll;
            pitch = level->pitch;
        }
        for (std::size_t i = 0; !level && i < n; ++i) {
            const Eigen::Vector3d a((*f[0])[i], (*f[1])[i], (*f[2])[i]);
            if (!(a.norm() > 1.0)) continue;
            // Levelling: a car standing level reads (0, 0, −g).
            roll = std::atan2(-a[1], -a[2]);
            pitch = std::atan2(a[0], std::hypot(a[1], a[2]));
            break;
        }
    }
    if (n && heading_at_start(speed, course, valid, cfg)) yaw = (*course)[0] * kDegToRad;
    return quat_from_euler(roll, pitch, yaw);
}

} // namespace

FusionOutput run_fusion_orientation(const Dataset& ds, const FusionConfig& cfg, FusionProgress* progress) {
    if (auto missing = fusion_missing_inputs(ds, cfg, FusionMode::Orientation, true))
        return FusionOutput{{}, std::move(missing)};
    const std::vector<double>& t = fusion_axis(ds, cfg);
    const std::size_t n = t.size();
    if (n < 2) return FusionOutput{{}, Msg{"moins de 2 échantillons", "fewer than 2 samples"}};

    const std::array<std::optional<std::vector<double>>, 3> f = {imu_series(ds, cfg.ax, cfg.accel_filter, t),
                                                                  imu_series(ds, cfg.ay, cfg.accel_filter, t),
                                                                  imu_series(ds, cfg.az, cfg.accel_filter, t)};
    const std::array<std::optional<std::vector<double>>, 3> w = {imu_series(ds, cfg.wx, cfg.gyro_filter, t),
                                                                  imu_series(ds, cfg.wy, cfg.gyro_filter, t),
                                                                  imu_series(ds, cfg.wz, cfg.gyro_filter, t)};
    const auto speed = fusion_held_series(ds, cfg.gps_speed, t);
    const auto course = fusion_held_series(ds, cfg.gps_course, t);
    const auto valid = fusion_held_series(ds, InputRef{"gps_valid", 1.0}, t);
    const bool has_accel = f[0] && f[1] && f[2];

    Orientation o;
    o.q = initial_attitude(t, f, w, speed, course, valid, cfg);
    o.P = initial_covariance(cfg, o.q, heading_at_start(speed, course, valid, cfg));

    const Eigen::Matrix3d R_a = Eigen::Matrix3d::Identity() * (cfg.accel_noise * cfg.accel_noise);
    const double q_g = cfg.gyro_noise * cfg.gyro_noise;
    const double tau = std::isnan(cfg.gyro_bias_tau) ? 1.0 : std::max(cfg.gyro_bias_tau, 1.0);
    const double q_b = 2.0 * cfg.gyro_bias_std * cfg.gyro_bias_std / tau;
    const double gate = cfg.accel_gate * kOrientationG;

    std::array<std::vector<double>, 3> out;
    for (auto& v : out) v.assign(n, 0.0);
    double a_long = 0.0, s_prev = std::numeric_limits<double>::quiet_NaN();
    CourseCheck course_check;
    for (std::size_t i = 0; i < n; ++i) {
        if (!fusion_tick(progress, i, n)) return FusionOutput{{}, Msg{"calcul interrompu", "computation cancelled"}};
        double dt = 0.0;
        if (i > 0) {
            dt = t[i] - t[i - 1];
            dt = std::isfinite(dt) ? std::clamp(dt, 1e-4, 1.0) : 1e-4;
        }
        const Eigen::Vector3d wm(at(w[0], i), at(w[1], i), at(w[2], i));
        const double v = speed ? (*speed)[i] : 0.0;

        if (dt > 0 && std::isfinite(v) && std::isfinite(s_prev)) a_long += 0.1 * ((v - s_prev) / dt - a_long);
        if (std::isfinite(v)) s_prev = v;

        const Eigen::Vector3d wc = wm - o.b;
        if (dt > 0) {
            o.q = quat_mul(o.q, quat_exp(wc * dt / 2.0));
            Mat6 phi = Mat6::Identity();
            phi.block<3, 3>(0, 0) -= skew(wc * dt);
            phi.block<3, 3>(0, 3) = -Eigen::Matrix3d::Identity() * dt;
            o.P = phi * o.P * phi.transpose();
            for (int k = 0; k < 3; ++k) {
                o.P(k, k) += dt * q_g;
                o.P(3 + k, 3 + k) += dt * q_b;
            }
        }

        const double crs = course ? (*course)[i] : std::numeric_limits<double>::quiet_NaN();
        const Eigen::Matrix3d C_pred = rotation_of(o.q);
        course_check.step(crs, C_pred.row(2).dot(wc), dt);
        // Moving: above the speed gate, along a course that follows the gyro.
        // Otherwise the speed and the course are the receiver's noise, and
        // neither a heading nor an acceleration of the car.
        const bool moving = v > cfg.init_speed_gate && course_check.follows;

        if (has_accel) {
            const Eigen::Matrix3d& C = C_pred;
            Eigen::Vector3d m((*f[0])[i], (*f[1])[i], (*f[2])[i]);
            if (cfg.comp_kinematic && moving) {
                // The car's own acceleration (along its course and towards the
                // centre of its turn) is not gravity. Below the speed that
                // counts as moving there is none worth taking out, and the
                // speed's slope there is the receiver's noise: a last fix
                // still moving before the zeros of a car at rest would read
                // as a sharp stop the accelerometer never felt, and tilt the
                // car by tens of degrees.
                const double psi = yaw_of(C);
                const double psi_rate = C.row(2).dot(wc);
                const double vp = std::max(v, 0.0);
                const Eigen::Vector3d a_k(a_long * std::cos(psi) - vp * psi_rate * std::sin(psi),
                                          a_long * std::sin(psi) + vp * psi_rate * std::cos(psi), 0.0);
                m -= C.transpose() * a_k;
            }
            const double norm = m.norm();
            if (std::isfinite(norm) && std::fabs(norm - kOrientationG) < gate) {
                const Eigen::Vector3d e = C.transpose() * Eigen::Vector3d(0.0, 0.0, -kOrientationG);
                Eigen::Matrix<double, 3, 6> H = Eigen::Matrix<double, 3, 6>::Zero();
                H.block<3, 3>(0, 0) = skew(e);
                const Eigen::Matrix<double, 6, 3> PHt = o.P * H.transpose();
                const Eigen::Matrix3d S = H * PHt + R_a;
                if (S.determinant() != 0.0) {
                    const Eigen::Matrix<double, 6, 3> K = level_only(PHt * S.inverse(), C);
                    inject(o, K * (m - e));
                    update_covariance(o.P, K, PHt, S);
                }
            }
        }

        // Heading from the GNSS course; without a course series there is no
        // heading to pull towards.
        const bool fix_ok = !valid || (*valid)[i] != 0.0;
        if (fix_ok && moving && std::isfinite(crs)) {
            // The course is a heading about the vertical: a small body
            // rotation δθ turns the yaw by (C·δθ)_z, so the row is the third
            // of C. Taken about the body's own z it would trade roll for
            // pitch whenever the car is not level.
            const Eigen::Matrix3d C = rotation_of(o.q);
            const double y = wrap_pi(crs * kDegToRad - yaw_of(C));
            Vec6 h = Vec6::Zero();
            h.head<3>() = C.row(2).transpose();
            const Vec6 Ph = o.P * h;
            const double s = h.dot(Ph) + kHeadingVar;
            if (std::fabs(s) > 1e-12) {
                const Vec6 K = Ph / s;
                inject(o, K * y);
                o.P = (Mat6::Identity() - K * h.transpose()) * o.P;
            }
        }

        const Eigen::Vector3d e = euler_degrees(rotation_of(o.q));
        out[0][i] = e[0];
        out[1][i] = e[1];
        out[2][i] = e[2];
    }
    if (progress) progress->fraction = 1.0;

    const char* names[3] = {"fused_roll", "fused_pitch", "fused_yaw"};
    std::vector<Channel> channels;
    for (int k = 0; k < 3; ++k) {
        Channel ch;
        ch.name = names[k];
        ch.values = std::move(out[k]);
        ch.is_virtual = true;
        if (&t != &ds.time) ch.time = t;
        channels.push_back(std::move(ch));
    }
    return FusionOutput{std::move(channels), std::nullopt};
}

} // namespace vorn
