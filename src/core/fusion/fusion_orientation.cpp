#include "core/fusion/fusion_orientation.h"

#include <Eigen/LU>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/fusion/fusion_inputs.h"
#include "core/fusion/mono_filter.h"
#include "core/fusion/orientation_filter.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// The start: 0.1 rad² on the attitude, and the gyro bias known as well as
// the settings say it is (σ gyro bias), as in the navigation filter. A
// start of 0.1 (rad/s)² there — a bias of 18 °/s thought as likely as none —
// lets the first readings of a still car set biases of degrees a second,
// whose share about the vertical then turns the heading as roll and pitch
// settle.
// Without a course at the start the heading is not known at all: π² about
// the vertical, so that the first course is taken whatever it says.
// An axis without a gyro has no bias to learn: its variance stays 0, or
// the readings of gravity would make up a rate the car never had.
Mat6 initial_covariance(const FusionConfig& cfg, const Eigen::Vector4d& q, bool heading_known,
                        const Eigen::Vector3d& has_gyro) {
    Mat6 P = Mat6::Identity() * 0.1;
    if (!heading_known) {
        const Eigen::Vector3d down = rotation_of(q).row(2).transpose();
        P.topLeftCorner<3, 3>() += down * down.transpose() * (std::numbers::pi * std::numbers::pi - 0.1);
    }
    const double b = cfg.gyro_bias_std * cfg.gyro_bias_std;
    P.bottomRightCorner<3, 3>() = (has_gyro * (std::isfinite(b) ? b : 0.1)).asDiagonal();
    return P;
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

// The car's acceleration along its path (m/s²) at each sample, from the
// speed's change over the time it took. A fix logged at 10 Hz and held on
// 100 Hz rows changes once in ten rows: differenced from row to row it reads
// a spike and then nothing, and taken out of gravity that tilts the car by
// degrees. The speed is the line through the rows where its value changes,
// and the slope at a row is that of the stretch it lies in (the fix after
// it is known: the run is offline). A value held longer than one and a half
// of the usual times between changes (a car standing, a speed that stays on
// one step) is steady until one usual time before the next change. Where
// changes come closer than 0.05 s (a speed logged at the IMU rate), the
// slope is taken over about 0.1 s centred on the row, which keeps the
// receiver's noise out. 0 before the first change and after the last.
// `slowest` gets the lower of the speeds at the two ends of each row's
// stretch (NaN where there is none).
std::vector<double> speed_slope_along(const std::vector<double>& t, const std::vector<double>& v,
                                      std::vector<double>& slowest) {
    const std::size_t n = t.size();
    std::vector<double> out(n, 0.0);
    slowest.assign(n, kNaN);
    std::vector<double> ct, cv;  // rows where the value changes
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i]) || !std::isfinite(t[i]) || (!cv.empty() && v[i] == cv.back())) continue;
        if (!ct.empty() && !(t[i] > ct.back())) {
            cv.back() = v[i];  // a repeated stamp: the later value stands
            continue;
        }
        ct.push_back(t[i]);
        cv.push_back(v[i]);
    }
    if (ct.size() < 2) return out;
    std::vector<double> gaps(ct.size() - 1);
    for (std::size_t k = 0; k + 1 < ct.size(); ++k) gaps[k] = ct[k + 1] - ct[k];
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    const double usual = gaps[gaps.size() / 2];

    std::vector<double> kt{ct[0]}, kv{cv[0]};  // the line's knots
    for (std::size_t k = 1; k < ct.size(); ++k) {
        if (ct[k] - ct[k - 1] > 1.5 * usual) {
            kt.push_back(ct[k] - usual);
            kv.push_back(cv[k - 1]);
        }
        kt.push_back(ct[k]);
        kv.push_back(cv[k]);
    }
    // The last knot at or before τ (asked in increasing τ), or none.
    struct Line {
        const std::vector<double>&kt, &kv;
        std::size_t j = 0;
        std::optional<std::size_t> before(double tau) {
            if (tau < kt[0]) return std::nullopt;
            while (j + 1 < kt.size() && kt[j + 1] <= tau) ++j;
            return j;
        }
        double value(double tau) {
            const auto k = before(tau);
            if (!k) return kv[0];
            if (*k + 1 == kt.size()) return kv.back();
            return kv[*k] + (kv[*k + 1] - kv[*k]) * (tau - kt[*k]) / (kt[*k + 1] - kt[*k]);
        }
    };
    // Half the window over which changes closer than 0.05 s are averaged.
    const double half = usual < 0.05 ? (0.1 - usual) / 2 : 0.0;
    Line lo{kt, kv}, hi{kt, kv};
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(t[i])) continue;
        if (half > 0) {
            const double a = lo.value(t[i] - half), b = hi.value(t[i] + half);
            out[i] = (b - a) / (2 * half);
            slowest[i] = std::min(a, b);
        } else if (const auto k = hi.before(t[i]); k && *k + 1 < kt.size()) {
            out[i] = (kv[*k + 1] - kv[*k]) / (kt[*k + 1] - kt[*k]);
            slowest[i] = std::min(kv[*k], kv[*k + 1]);
        }
    }
    return out;
}

// Why a run stopped at `at` s: its covariance or its attitude is no longer
// a set of numbers it can go on from.
Msg orientation_stopped_at(double at) {
    return {localize_number_text(fmt::format("filtre d'orientation arrêté à {:.2f} s : sa covariance n'est plus "
                                             "définie (entrées ou réglages hors d'échelle) ; angles vides ensuite",
                                             at)),
            fmt::format("orientation filter stopped at {:.2f} s: its covariance is no longer defined (inputs or "
                        "settings out of scale); angles empty from there",
                        at)};
}

} // namespace

FusionOutput run_fusion_orientation(const Dataset& ds, const FusionConfig& cfg, FusionProgress* progress) {
    if (auto missing = fusion_missing_inputs(ds, cfg, FusionMode::Orientation, true))
        return FusionOutput{{}, std::move(missing)};
    const std::vector<double>& t = fusion_axis(ds, cfg);
    const std::size_t n = t.size();
    if (n < 2) return FusionOutput{{}, Msg{"moins de 2 échantillons", "fewer than 2 samples"}};

    const std::array<Series, 3> f = {fusion_imu_series(ds, cfg.ax, cfg.accel_filter, t, kMaxSpecificForce),
                                     fusion_imu_series(ds, cfg.ay, cfg.accel_filter, t, kMaxSpecificForce),
                                     fusion_imu_series(ds, cfg.az, cfg.accel_filter, t, kMaxSpecificForce)};
    const std::array<Series, 3> w = {fusion_imu_series(ds, cfg.wx, cfg.gyro_filter, t, kMaxRate),
                                     fusion_imu_series(ds, cfg.wy, cfg.gyro_filter, t, kMaxRate),
                                     fusion_imu_series(ds, cfg.wz, cfg.gyro_filter, t, kMaxRate)};
    const auto speed = fusion_held_series(ds, cfg.gps_speed, t);
    const auto course = fusion_held_series(ds, cfg.gps_course, t);
    const auto valid = fusion_held_series(ds, InputRef{"gps_valid", 1.0}, t);
    const bool has_accel = f[0] && f[1] && f[2];
    const Eigen::Vector3d has_gyro(w[0] ? 1.0 : 0.0, w[1] ? 1.0 : 0.0, w[2] ? 1.0 : 0.0);
    std::vector<double> slowest(n, kNaN);
    const std::vector<double> a_long = speed ? speed_slope_along(t, *speed, slowest) : std::vector<double>(n, 0.0);

    OrientationFilter o;
    o.q = initial_attitude(t, f, w, speed, course, valid, cfg);
    o.P = initial_covariance(cfg, o.q, heading_at_start(speed, course, valid, cfg), has_gyro);

    const Eigen::Matrix3d R_a = Eigen::Matrix3d::Identity() * (cfg.accel_noise * cfg.accel_noise);
    const double q_g = cfg.gyro_noise * cfg.gyro_noise;
    const double tau = std::isnan(cfg.gyro_bias_tau) ? 1.0 : std::max(cfg.gyro_bias_tau, 1.0);
    const Eigen::Vector3d q_b = has_gyro * (2.0 * cfg.gyro_bias_std * cfg.gyro_bias_std / tau);
    const double gate = cfg.accel_gate * kOrientationG;

    std::array<std::vector<double>, 3> out;
    for (auto& v : out) v.assign(n, kNaN);
    std::optional<Msg> stopped;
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

        const Eigen::Vector3d wc = wm - o.b;
        if (dt > 0) orientation_predict(o, wc, dt, q_g, q_b);

        const double crs = course ? (*course)[i] : kNaN;
        const Eigen::Matrix3d C_pred = rotation_of(o.q);
        course_check.step(crs, C_pred.row(2).dot(wc), dt);
        // Moving: above the speed gate, along a course that follows the gyro.
        // Otherwise the speed and the course are the receiver's noise, and
        // neither a heading nor an acceleration of the car. Without a gyro
        // there is no turn to check the course against: it is taken as it
        // comes.
        const bool moving = v > cfg.init_speed_gate && (course_check.follows || !has_gyro.any());

        if (has_accel) {
            const Eigen::Matrix3d& C = C_pred;
            Eigen::Vector3d m((*f[0])[i], (*f[1])[i], (*f[2])[i]);
            if (cfg.comp_kinematic && std::isfinite(v)) {
                // The car's own acceleration (along its course and towards the
                // centre of its turn) is not gravity. Below the speed that
                // counts as moving the speed's slope may be the receiver's
                // noise, or a last fix still rolling before the zeros of a
                // car at rest, a sharp stop the accelerometer never felt:
                // there, and on a stretch that starts or ends below that
                // speed, the acceleration is taken out only when the reading
                // then looks more like gravity (a start from rest, the end of
                // a braking), never the turn.
                const double psi = orientation_yaw(C);
                const double psi_rate = moving ? C.row(2).dot(wc) : 0.0;
                const double vp = std::max(v, 0.0);
                const Eigen::Vector3d a_k(a_long[i] * std::cos(psi) - vp * psi_rate * std::sin(psi),
                                          a_long[i] * std::sin(psi) + vp * psi_rate * std::cos(psi), 0.0);
                const Eigen::Vector3d taken = m - C.transpose() * a_k;
                const Eigen::Vector3d e = C.transpose() * Eigen::Vector3d(0.0, 0.0, -kOrientationG);
                if ((moving && slowest[i] > cfg.init_speed_gate) || (taken - e).norm() < (m - e).norm()) m = taken;
            }
            const double norm = m.norm();
            if (std::isfinite(norm) && std::fabs(norm - kOrientationG) < gate) orientation_gravity_update(o, m, R_a);
        }

        // Heading from the GNSS course; without a course series there is no
        // heading to pull towards.
        const bool fix_ok = !valid || (*valid)[i] != 0.0;
        if (fix_ok && moving && std::isfinite(crs)) orientation_heading_update(o, crs * kDegToRad);

        // A filter whose numbers are gone would go on adding "no rotation"
        // and show its last angles to the end as if they were measured: it
        // stops here, and says so.
        if (!orientation_sound(o)) {
            stopped = orientation_stopped_at(t[i]);
            break;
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
    return FusionOutput{std::move(channels), std::nullopt, std::move(stopped)};
}

} // namespace vorn
