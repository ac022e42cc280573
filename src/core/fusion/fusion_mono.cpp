#include "core/fusion/fusion_mono.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "core/fusion/fusion_checks.h"
#include "core/fusion/fusion_inputs.h"
#include "core/fusion/mono_filter.h"
#include "core/fusion/standstill.h"
#include "platform/memory.h"
#include "base/numbers.h"

namespace vorn {

const char* const kMonoChannelNames[14] = {
    "fused_lat",  "fused_lon",      "fused_alt",    "fused_vn",    "fused_ve",   "fused_vd",    "fused_roll",
    "fused_pitch", "fused_yaw",     "fused_beta",   "fused_yaw_rate", "fused_a_long", "fused_a_lat", "fused_speed"};

namespace {

using X16 = std::array<double, 16>;     // q x y z w, p N E D, v N E D, b_a, b_g
using Upper = std::array<double, 120>;  // upper triangle of a symmetric 15 × 15, row by row

using Inputs = FusionSeries;

// m/s: the horizontal speed from which the velocity's direction is taken
// for a heading, at the start and by the aids.
constexpr double kHeadingSpeed = 1.0;

// The step from the previous sample, from the first fix to the next one at
// the first step; repeated stamps and gaps are clamped to [0.1 ms, 1 s].
double step_dt(const std::vector<double>& t, std::size_t k, std::size_t i0) {
    const double dt = k == i0 ? t[std::min(i0 + 1, t.size() - 1)] - t[i0] : t[k] - t[k - 1];
    if (!std::isfinite(dt)) return 1e-4;
    return std::clamp(dt, 1e-4, 1.0);
}

// The GNSS velocity N, E of a sample; none without a finite speed and course.
std::optional<Eigen::Vector2d> gnss_velocity(const Inputs& in, std::size_t k) {
    if (!in.speed || !in.course) return std::nullopt;
    const double s = (*in.speed)[k], c = (*in.course)[k] * kDegToRad;
    if (!std::isfinite(s) || !std::isfinite(c)) return std::nullopt;
    return Eigen::Vector2d(s * std::cos(c), s * std::sin(c));
}

X16 pack(const MonoFilter& f) {
    X16 x;
    for (int i = 0; i < 4; ++i) x[i] = f.q[i];
    for (int i = 0; i < 3; ++i) {
        x[4 + i] = f.p[i];
        x[7 + i] = f.v[i];
        x[10 + i] = f.b_a[i];
        x[13 + i] = f.b_g[i];
    }
    return x;
}

void unpack(const X16& x, MonoFilter& f) {
    for (int i = 0; i < 4; ++i) f.q[i] = x[i];
    for (int i = 0; i < 3; ++i) {
        f.p[i] = x[4 + i];
        f.v[i] = x[7 + i];
        f.b_a[i] = x[10 + i];
        f.b_g[i] = x[13 + i];
    }
}

void pack_upper(const Mat15& P, Upper& u) {
    int k = 0;
    for (int r = 0; r < 15; ++r)
        for (int c = r; c < 15; ++c) u[k++] = P(r, c);
}

Mat15 unpack_upper(const Upper& u) {
    Mat15 P;
    int k = 0;
    for (int r = 0; r < 15; ++r)
        for (int c = r; c < 15; ++c) P(r, c) = P(c, r) = u[k++];
    return P;
}

Eigen::Vector4d quat_of(const X16& x) { return {x[0], x[1], x[2], x[3]}; }

struct Reference {
    double lat0 = 0, lon0 = 0, h0 = 0, k_n = 1, k_e = 1;
    bool has_height = false;  // false: every measured height is h0 (0 m)
};

Reference reference_at(const Inputs& in, std::size_t i0) {
    Reference r;
    r.lat0 = (*in.lat)[i0];
    r.lon0 = (*in.lon)[i0];
    // Without any height the run works at 0 m, as the navigation filter
    // does, rather than lose every position to NaN.
    const double h = fusion_reference_height(in, i0);
    r.has_height = std::isfinite(h);
    r.h0 = r.has_height ? h : 0.0;
    const double e2 = 0.0066943799901413165, s = std::sin(r.lat0), D = 1.0 - e2 * s * s;
    const double M = 6335439.3272928195 / (D * std::sqrt(D)), N = 6378137.0 / std::sqrt(D);
    r.k_n = M + r.h0;
    r.k_e = std::cos(r.lat0) * (N + r.h0);
    return r;
}

// What the smoother needs of the forward pass, in one of two forms.
struct Records {
    MonoRecords form;
    std::vector<X16> x;    // updated states; the smoother overwrites them with the smoothed ones
    std::vector<Upper> p;  // Compact: upper triangle of each updated covariance
    std::vector<X16> x_pred;
    std::vector<Mat15> p_pred, p_upd, phi;  // Plain only
    // 1 where the filter started again after a gap in the log: the smoother
    // does not reach back across it.
    std::vector<std::uint8_t> restart;
    std::optional<Msg> stopped;  // where and why the pass stopped short of the end

    std::size_t size() const { return x.size(); }
};

std::size_t record_bytes(MonoRecords form) {
    return form == MonoRecords::Compact ? sizeof(X16) + sizeof(Upper) : 2 * sizeof(X16) + 3 * sizeof(Mat15);
}

// The aids of one GNSS epoch, in their fixed order.
void aid_epoch(MonoFilter& f, const FusionConfig& cfg, const Inputs& in, const Reference& ref, std::size_t k,
               double straight_timer, bool course_follows, bool stands) {
    const MonoConfig& m = cfg.mono;
    const double gate = m.gate_chi2;
    const std::optional<Eigen::Vector2d> z_v = gnss_velocity(in, k);
    // Stopped is decided from the speed alone: a missing course must not
    // make a moving car look stopped, and no speed means no ZUPT at all.
    const double speed = in.speed ? (*in.speed)[k] : kNaN;
    // A car stopped, or a receiver wandering at walking pace about a car
    // that is not going anywhere (its course turning where the gyro does
    // not), tells nothing of the heading: the velocity's direction is then
    // the noise's, and following it (through the sideways constraint, or
    // through gravity's noise at rest) would spin the heading and run the
    // vertical gyro bias away. The aids then correct everything but that,
    // until the filter's own speed and the GNSS speed (when there is one)
    // both pass the 1 m/s the initial heading needs along a course that
    // turns with the car.
    // A car seen standing (its fixes staying put, its IMU quiet) is stopped
    // too, whatever speed its receiver reports at rest.
    const bool stopped = (std::isfinite(speed) && std::fabs(speed) < m.zupt_speed) || stands;
    const bool gnss_slow = std::isfinite(speed) && !(std::fabs(speed) > kHeadingSpeed);
    f.hold_heading = gnss_slow || !(f.v.head<2>().norm() > kHeadingSpeed) || !course_follows;
    f.hold_attitude = !course_follows;
    if (stopped) {
        // A stopped car's zero velocity is no receiver's noise: it tells the
        // tilt (a tilt unseen integrates gravity's share into a velocity),
        // so the attitude is not held, only the heading, which a car at
        // rest does not show.
        f.hold_heading = true;
        f.hold_attitude = false;
        Mat3x15 H = Mat3x15::Zero();
        H.block<3, 3>(0, 3).setIdentity();
        mono_vector_update(f, H, -f.v, Eigen::Matrix3d::Identity() * (m.sigma_zupt * m.sigma_zupt), gate);
        f.hold_heading = f.hold_attitude = false;
        return;
    }
    const Eigen::Vector3d L(cfg.lever[0], cfg.lever[1], cfg.lever[2]);

    // GNSS position of the antenna.
    {
        const Eigen::Matrix3d C = rotation_of(f.q);
        const Eigen::Vector3d antenna = f.p + C * L;
        // A height missing at this fix leaves the vertical as predicted.
        const double alt = !ref.has_height ? ref.h0 : std::isfinite((*in.alt)[k]) ? (*in.alt)[k] : ref.h0 - antenna[2];
        const Eigen::Vector3d z_p(ref.k_n * ((*in.lat)[k] - ref.lat0), ref.k_e * ((*in.lon)[k] - ref.lon0),
                                  -(alt - ref.h0));
        Mat3x15 H = Mat3x15::Zero();
        H.block<3, 3>(0, 0).setIdentity();
        H.block<3, 3>(0, 6) = -C * skew(L);
        const double r_h = cfg.gps_exact ? 0.25 : m.sigma_pos_h * m.sigma_pos_h;
        const Eigen::Matrix3d R = Eigen::Vector3d(r_h, r_h, m.sigma_pos_v * m.sigma_pos_v).asDiagonal();
        mono_vector_update(f, H, z_p - antenna, R, gate);
    }
    // GNSS velocity of the antenna, which turns about the IMU: north and
    // east only. The inputs carry no vertical speed, and taking it as 0
    // would hold a car climbing a grade level (1.5° of pitch on 6 %); the
    // vertical follows from the body constraint below and the heights.
    if (z_v) {
        const Eigen::Matrix3d C = rotation_of(f.q);
        const Eigen::Vector3d u = (axis_sample(in.w, k) - f.b_g).cross(L);
        Mat3x15 H3 = Mat3x15::Zero();
        H3.block<3, 3>(0, 3).setIdentity();
        H3.block<3, 3>(0, 6) = -C * skew(u);
        H3.block<3, 3>(0, 12) = C * skew(L);
        const Eigen::Vector3d y = Eigen::Vector3d((*z_v)[0], (*z_v)[1], 0.0) - (f.v + C * u);
        const double vh = m.sigma_vel_h * m.sigma_vel_h;
        mono_pair_update(f, H3.topRows<2>(), y.head<2>(), Eigen::Matrix2d::Identity() * vh, gate);
    }
    // Non-holonomic constraint: no sideways and no vertical body velocity;
    // the sideways one is let go in corners so that sideslip can build.
    const double a_lat = std::fabs(in.f[1][k] - f.b_a[1]);
    {
        const Eigen::Matrix3d Ct = rotation_of(f.q).transpose();
        const Eigen::Vector3d v_b = Ct * f.v;
        const Eigen::Matrix3d vx = skew(v_b);
        Mat2x15 H = Mat2x15::Zero();
        H.block<1, 3>(0, 3) = Ct.row(1);
        H.block<1, 3>(0, 6) = vx.row(1);
        H.block<1, 3>(1, 3) = Ct.row(2);
        H.block<1, 3>(1, 6) = vx.row(2);
        const double lat_sigma = mono_nhc_lateral_sigma(m, a_lat);
        const Eigen::Matrix2d R = Eigen::Vector2d(lat_sigma * lat_sigma, m.sigma_nhc_vert * m.sigma_nhc_vert).asDiagonal();
        mono_pair_update(f, H, Eigen::Vector2d(-v_b[1], -v_b[2]), R, gate);
    }
    // Straight-line recalibration: heading to the GPS course, roll to 0.
    // Only along a course that turns with the car: a receiver wandering
    // about a parked car now and then reads more than the straight speed,
    // and its course then points anywhere.
    if (m.straight_recal && z_v && a_lat < m.straight_lat_gate && z_v->norm() > m.straight_speed &&
        straight_timer >= m.straight_relax_s && course_follows) {
        {
            // The course itself: the one aid that sets the heading.
            f.hold_heading = false;
            const Eigen::Matrix3d C = rotation_of(f.q);
            const double chi = std::atan2((*z_v)[1], (*z_v)[0]);
            const double psi = std::atan2(C(1, 0), C(0, 0));
            Vec15 h = Vec15::Zero();
            h.segment<3>(6) = C.row(2).transpose();
            const double s = m.sigma_straight_yaw_deg * kDegToRad;
            mono_scalar_update(f, h, wrap_pi(chi - psi), s * s);
        }
        const Eigen::Matrix3d C = rotation_of(f.q);
        const double D = C(2, 1) * C(2, 1) + C(2, 2) * C(2, 2);
        if (D >= 1e-9) {
            Vec15 h = Vec15::Zero();
            h.segment<3>(6) = Eigen::Vector3d(1.0, -C(2, 0) * C(2, 1) / D, -C(2, 0) * C(2, 2) / D);
            const double s = m.sigma_straight_roll_deg * kDegToRad;
            mono_scalar_update(f, h, -std::atan2(C(2, 1), C(2, 2)), s * s);
        }
    }
}

// The car stands: its angular rate is zero, so the gyros read their bias.
// The reading of one sample over dt is worth the gyro noise density's
// variance over dt; a few seconds of standing pin the bias of all three
// axes, the heading's included, which nothing else at rest can tell.
void zero_rate_update(MonoFilter& f, const Eigen::Vector3d& rate, double dt) {
    Mat3x15 H = Mat3x15::Zero();
    H.block<3, 3>(0, 12).setIdentity();
    const double r = f.config.sigma_gyro * f.config.sigma_gyro / dt;
    f.hold_heading = f.hold_attitude = false;
    mono_vector_update(f, H, rate - f.b_g, Eigen::Matrix3d::Identity() * r, f.config.gate_chi2);
}

// The filter's roll, pitch and yaw (rad) of its attitude.
Eigen::Vector3d euler_of(const Eigen::Vector4d& q) {
    const Eigen::Matrix3d C = rotation_of(q);
    return {std::atan2(C(2, 1), C(2, 2)), -std::asin(std::clamp(C(2, 0), -1.0, 1.0)), std::atan2(C(1, 0), C(0, 0))};
}

// After a gap in the log longer than a step can bridge, what the filter
// carried across it (a second of integration for several seconds of
// driving, a turn cut short) is no longer the car's: it starts again at
// row k from what the car says there, as it did at the first fix. Roll and
// pitch from readings of gravity, the heading from the course when the car
// runs, the velocity from the GNSS and the position from the fix; what is
// not there to restart from keeps its estimate with the uncertainty of a
// start (an unknown heading: any). The biases, which a gap does not change,
// are kept with their covariance.
void restart_after_gap(MonoFilter& f, const std::vector<double>& t, const FusionConfig& cfg, const Inputs& in,
                       const Reference& ref, std::size_t k, const Vec15& p0, double gap) {
    const Eigen::Vector3d e = euler_of(f.q);
    double roll = e[0], pitch = e[1], yaw = e[2];
    const auto level = level_from_gravity(in, t, k, kMonoGravity, 5.0);
    if (level) {
        roll = level->roll;
        pitch = level->pitch;
    }
    const bool usable = fusion_usable_fix(in, k);
    const std::optional<Eigen::Vector2d> v = usable ? gnss_velocity(in, k) : std::nullopt;
    const bool heading = v && v->norm() > kHeadingSpeed;
    if (heading) yaw = std::atan2((*v)[1], (*v)[0]);
    f.q = quat_from_euler(roll, pitch, yaw);
    if (v) f.v = Eigen::Vector3d((*v)[0], (*v)[1], 0.0);
    const Eigen::Vector3d L(cfg.lever[0], cfg.lever[1], cfg.lever[2]);
    if (usable) {
        const double alt = ref.has_height && std::isfinite((*in.alt)[k]) ? (*in.alt)[k] : ref.h0 - f.p[2];
        f.p = Eigen::Vector3d(ref.k_n * ((*in.lat)[k] - ref.lat0), ref.k_e * ((*in.lon)[k] - ref.lon0), -(alt - ref.h0)) -
              rotation_of(f.q) * L;
    }
    const Mat15 biases = f.P;
    f.P.setZero();
    f.P.diagonal().head<9>() = p0.head<9>();
    f.P.bottomRightCorner<6, 6>() = biases.bottomRightCorner<6, 6>();
    if (!usable) f.P.diagonal().head<3>().array() += std::pow(std::max(f.v.norm(), 1.0) * gap, 2);
    if (!v) f.P.diagonal().segment<3>(3).array() += std::pow(kMonoGravity * gap, 2);
    if (!heading) {
        const Eigen::Vector3d down = rotation_of(f.q).row(2).transpose();
        f.P.block<3, 3>(6, 6) += down * down.transpose() * (std::numbers::pi * std::numbers::pi);
    }
}

// Why the filter's state is no car's any more, or none.
std::optional<Msg> mono_unsound(const MonoFilter& f) {
    // The covariance's diagonal is enough: a number lost anywhere in it
    // reaches the diagonal within a step, and the check stays cheap.
    const bool finite = f.q.allFinite() && f.p.allFinite() && f.v.allFinite() && f.b_a.allFinite() &&
                        f.b_g.allFinite() && f.P.diagonal().allFinite() && std::fabs(f.q.norm() - 1.0) < 0.01;
    return fusion_state_unsound(finite, f.v.norm(), f.p[2], f.p.head<2>().norm());
}

Records forward_pass(const std::vector<double>& t, const FusionConfig& cfg, const Inputs& in, const Reference& ref,
                     std::size_t i0, const std::vector<std::uint8_t>& stands, const std::vector<LogGap>& gaps,
                     MonoRecords form, FusionProgress* progress, double from = 0.0, double span = 1.0) {
    const std::size_t n = t.size();
    MonoFilter f;
    f.config = cfg.mono;
    const Eigen::Vector2d v0 = gnss_velocity(in, i0).value_or(Eigen::Vector2d::Zero());
    const double psi0 = v0.norm() > kHeadingSpeed ? std::atan2(v0[1], v0[0]) : 0.0;
    f.q = Eigen::Vector4d(0.0, 0.0, std::sin(psi0 / 2), std::cos(psi0 / 2));
    f.v = Eigen::Vector3d(v0[0], v0[1], 0.0);
    // The reference is the antenna at the first fix; the IMU, whose position
    // the state is, lies the lever arm away from it. Started on the antenna,
    // a lever of a metre up left the height a third of a metre off for the
    // first seconds: no vertical speed pulls it back faster.
    f.p = -rotation_of(f.q) * Eigen::Vector3d(cfg.lever[0], cfg.lever[1], cfg.lever[2]);
    Vec15 p0;
    p0 << 1.0, 1.0, 1.0, 0.25, 0.25, 0.25, Eigen::Vector3d::Constant(0.007615435494667714),
        Eigen::Vector3d::Constant(0.010000000000000002), Eigen::Vector3d::Constant(7.615435494667714e-05);
    f.P = p0.asDiagonal();

    Records rec{form, {}, {}, {}, {}, {}, {}, {}, {}};
    const std::size_t N = n - i0;
    rec.x.reserve(N);
    rec.restart.reserve(N);
    if (form == MonoRecords::Compact) {
        rec.p.reserve(N);
        platform::advise_huge_pages(rec.p.data(), N * sizeof(Upper));
    } else {
        rec.x_pred.reserve(N);
        rec.p_pred.reserve(N);
        rec.p_upd.reserve(N);
        rec.phi.reserve(N);
    }

    double last_lat = kNaN, last_lon = kNaN;
    double straight_timer = 0.0;
    CourseCheck course_check;
    std::size_t next_gap = 0;
    for (std::size_t k = i0; k < n; ++k) {
        if (!fusion_tick(progress, k - i0, N, from, span / 2)) return rec;
        const double dt = step_dt(t, k, i0);
        // A held fix repeated at the IMU rate is not a new epoch.
        const bool epoch = fusion_usable_fix(in, k) && !((*in.lat)[k] == last_lat && (*in.lon)[k] == last_lon);
        const Mat15 phi = mono_predict(f, axis_sample(in.f, k), axis_sample(in.w, k), dt);
        const bool restart = next_gap < gaps.size() && gaps[next_gap].row == k;
        if (restart) {
            restart_after_gap(f, t, cfg, in, ref, k, p0, gaps[next_gap++].seconds);
            // The course's turn across the gap cannot be checked against a
            // gyro that was not logged: the check starts afresh.
            course_check = CourseCheck{};
        }
        const double fix_speed = in.speed ? (*in.speed)[k] : kNaN;
        course_check.step(in.course ? (*in.course)[k] : kNaN, rotation_of(f.q).row(2).dot(axis_sample(in.w, k) - f.b_g),
                          dt, fix_speed <= cfg.init_speed_gate);
        if (form == MonoRecords::Plain) {
            rec.x_pred.push_back(pack(f));
            rec.p_pred.push_back(f.P);
            rec.phi.push_back(phi);
        }
        straight_timer = std::fabs(in.f[1][k] - f.b_a[1]) < cfg.mono.straight_lat_gate ? straight_timer + dt : 0.0;
        if (stands[k]) zero_rate_update(f, axis_sample(in.w, k), dt);
        if (epoch) {
            last_lat = (*in.lat)[k];
            last_lon = (*in.lon)[k];
            aid_epoch(f, cfg, in, ref, k, straight_timer, course_check.follows, stands[k] != 0);
            f.hold_heading = f.hold_attitude = false;
        }
        // A state that is no car's would only spread its nonsense over the
        // rest of the run, and through the smoother over what came before:
        // the pass stops at the last sound one.
        if (auto why = mono_unsound(f)) {
            rec.stopped = fusion_stopped_at({"filtre mono-antenne", "single-antenna filter"}, t[k], *why);
            if (form == MonoRecords::Plain) {
                rec.x_pred.pop_back();
                rec.p_pred.pop_back();
                rec.phi.pop_back();
            }
            return rec;
        }
        rec.x.push_back(pack(f));
        rec.restart.push_back(restart);
        if (form == MonoRecords::Compact) {
            rec.p.emplace_back();
            pack_upper(f.P, rec.p.back());
        } else {
            rec.p_upd.push_back(f.P);
        }
    }
    return rec;
}

// xs ⊖ x⁻ in error-state order; the attitude part is the rotation vector
// of conj(q⁻) ⊗ qs, taken on the short way round.
Vec15 state_difference(const X16& xs, const X16& xp) {
    Vec15 d;
    for (int i = 0; i < 3; ++i) {
        d[i] = xs[4 + i] - xp[4 + i];
        d[3 + i] = xs[7 + i] - xp[7 + i];
        d[9 + i] = xs[10 + i] - xp[10 + i];
        d[12 + i] = xs[13 + i] - xp[13 + i];
    }
    const Eigen::Vector4d qp = quat_of(xp);
    Eigen::Vector4d e = quat_mul(Eigen::Vector4d(-qp[0], -qp[1], -qp[2], qp[3]), quat_of(xs));
    if (e[3] < 0) e.head<3>() = -e.head<3>();
    const double n2 = e.head<3>().squaredNorm();
    if (n2 > 0) {
        const double n = std::sqrt(n2);
        d.segment<3>(6) = e.head<3>() * (2.0 * std::atan2(n, std::fabs(e[3])) / n);
    } else {
        d.segment<3>(6).setZero();
    }
    return d;
}

// Backward Rauch-Tung-Striebel pass: each record's state becomes its smoothed one.
void smooth(Records& rec, const std::vector<double>& t, const FusionConfig& cfg, const Inputs& in, std::size_t i0,
            FusionProgress* progress, double from = 0.0, double span = 1.0) {
    const std::size_t N = rec.size();
    if (N < 2) return;
    Mat15 Ps_next = rec.form == MonoRecords::Compact ? unpack_upper(rec.p[N - 1]) : rec.p_upd[N - 1];
    MonoFilter f;
    f.config = cfg.mono;
    for (std::size_t j = N - 1; j-- > 0;) {
        if (!fusion_tick(progress, N - 1 - j, N, from + span / 2, span / 2)) return;
        const X16 x_upd = rec.x[j];
        if (rec.restart[j + 1]) {
            // Record j + 1 started again from the car's readings: nothing
            // after it reaches back to record j, which stays as filtered.
            Ps_next = rec.form == MonoRecords::Compact ? unpack_upper(rec.p[j]) : rec.p_upd[j];
            continue;
        }
        Mat15 P_upd, P_pred, phi;
        X16 x_pred;
        if (rec.form == MonoRecords::Compact) {
            // The prediction that led to record j + 1, recomputed with the
            // forward pass's own code from record j.
            P_upd = unpack_upper(rec.p[j]);
            unpack(x_upd, f);
            f.P = P_upd;
            const std::size_t k = i0 + j + 1;
            phi = mono_predict(f, axis_sample(in.f, k), axis_sample(in.w, k), step_dt(t, k, i0));
            x_pred = pack(f);
            P_pred = f.P;
        } else {
            P_upd = rec.p_upd[j];
            P_pred = rec.p_pred[j + 1];
            phi = rec.phi[j + 1];
            x_pred = rec.x_pred[j + 1];
        }
        const Eigen::PartialPivLU<Mat15> lu(P_pred);
        bool singular = false;
        for (int i = 0; i < 15; ++i) {
            const double d = lu.matrixLU()(i, i);
            if (d == 0.0 || !std::isfinite(d)) singular = true;
        }
        if (singular) {
            Ps_next = P_upd;
            continue;
        }
        const Mat15 G = P_upd * phi.transpose() * lu.inverse();
        const Vec15 c = G * state_difference(rec.x[j + 1], x_pred);
        MonoFilter s;
        unpack(x_upd, s);
        s.p += c.segment<3>(0);
        s.v += c.segment<3>(3);
        s.q = quat_mul(s.q, quat_exp(c.segment<3>(6) / 2.0));
        s.b_a += c.segment<3>(9);
        s.b_g += c.segment<3>(12);
        const Mat15 Ps = P_upd + G * (Ps_next - P_pred) * G.transpose();
        s.P = Ps;
        // A gain through a covariance close to singular can turn a sound
        // filtered state into no car's: that step is left unsmoothed, as a
        // singular one is.
        if (mono_unsound(s)) {
            Ps_next = P_upd;
            continue;
        }
        rec.x[j] = pack(s);
        Ps_next = Ps;
    }
}

Channel output_channel(const char* name, std::vector<double> values) {
    Channel ch;
    ch.name = name;
    ch.values = std::move(values);
    ch.is_virtual = true;
    return ch;
}

// The rate of the roll angle φ (rad/s) at sample s, from the de-biased
// body rates p, q, r of the smoothed state x and its pitch θ:
// φ̇ = p + (q·sin φ + r·cos φ)·tan θ. The forward gyro alone reads the
// turn as roll on a slope (2 °/s in a 30 °/s corner on a 4° grade).
double roll_rate(const Eigen::Matrix3d& C, const Inputs& in, const X16& x, std::size_t s, double roll) {
    const double p = in.w[0][s] - x[13], q = in.w[1][s] - x[14], r = in.w[2][s] - x[15];
    const double sin_pitch = -std::clamp(C(2, 0), -1.0, 1.0), cos_pitch = std::sqrt(1.0 - sin_pitch * sin_pitch);
    // Nose straight up or down: the roll angle is not defined, hold it.
    if (!(cos_pitch > 1e-3)) return 0.0;
    return p + (q * std::sin(roll) + r * std::cos(roll)) * (sin_pitch / cos_pitch);
}

// Roll (rad) of gravity at the first fix: the integrated roll starts from
// it, so a car standing on a camber reads its camber. The rates are rid of
// the smoothed gyro bias `x0` holds there first: a car that starts on the
// move has its turn taken out of the readings, and with the bias left in,
// that of a car driving straight would read as a lasting roll. NaN when no
// reading near the start is gravity's alone (the roll then starts at 0).
double gravity_roll(const std::vector<double>& t, const Inputs& in, std::size_t i0, const X16& x0) {
    const auto level = level_from_gravity(in, t, i0, kMonoGravity, kInf, {x0[13], x0[14], x0[15]});
    return level ? level->roll : kNaN;
}

// The roll output (degrees, at the samples from `i0` on) of the integrated
// roll `forward` (rad per record, read from gravity at each stand) and its
// steps. Between a start (the first fix, or the end of a stand) and the next
// stand the integration runs both ways, forwards from the start and
// backwards from the stand's gravity, and the two are blended along the
// way: what a gyro bias learnt late has added by the time the car stands is
// no roll, and it is spread back over the drive that made it, not shown as
// a step at the stand.
void integrated_roll(const std::vector<double>& forward, const std::vector<double>& step,
                     const std::vector<std::uint8_t>& stands, std::size_t i0, std::vector<double>& out) {
    const std::size_t N = forward.size();
    for (std::size_t j = 0; j < N; ++j) out[i0 + j] = wrap_pi(forward[j]) * kRadToDeg;
    std::size_t start = 0;
    for (std::size_t j = 0; j < N; ++j) {
        if (!stands[i0 + j]) continue;
        std::size_t end = j;  // the stand's last record
        while (end + 1 < N && stands[i0 + end + 1]) ++end;
        // Gravity's roll over the whole stand, then back along the drive.
        const double anchor = forward[end];
        double back = anchor;
        for (std::size_t k = j; k-- > start;) {
            back -= step[k + 1];
            // Before the first stand, when the run starts on the move, the
            // start's roll is read from a moving car's readings, through
            // turn rates not yet rid of their bias: the stand's is the
            // better of the two all the way.
            const double w = start == 0 && !stands[i0] ? 1.0 : double(k - start) / double(j - start);
            out[i0 + k] = wrap_pi(forward[k] + w * (back - forward[k])) * kRadToDeg;
        }
        for (std::size_t k = j; k <= end; ++k) out[i0 + k] = wrap_pi(anchor) * kRadToDeg;
        start = end + 1;
        j = end;
    }
}

std::vector<Channel> outputs(const Records& rec, const std::vector<double>& t, bool own_time, const FusionConfig& cfg,
                             const Inputs& in, const Reference& ref, std::size_t i0,
                             const std::vector<std::uint8_t>& stands) {
    const double roll0 = cfg.mono.roll_gyro_only && !rec.x.empty() ? gravity_roll(t, in, i0, rec.x[0]) : kNaN;
    const std::size_t n = t.size(), N = rec.size();
    std::array<std::vector<double>, 14> out;
    for (auto& o : out) o.assign(n, kNaN);
    double roll_sum = 0.0, unwrapped = 0.0, psi_prev = 0.0;
    Eigen::Vector3d stand_f = Eigen::Vector3d::Zero();  // the accelerometers summed over the current stand
    // The integrated roll (rad) and each record's step of it.
    std::vector<double> forward(cfg.mono.roll_gyro_only ? N : 0), step(forward.size());
    std::vector<double> U(N);
    for (std::size_t j = 0; j < N; ++j) {
        const X16& x = rec.x[j];
        const std::size_t s = i0 + j;
        const Eigen::Matrix3d C = rotation_of(quat_of(x));
        const double vn = x[7], ve = x[8], vd = x[9];
        out[0][s] = (ref.lat0 + x[4] * (1.0 / ref.k_n)) * kRadToDeg;
        out[1][s] = (ref.lon0 + x[5] * (1.0 / ref.k_e)) * kRadToDeg;
        out[2][s] = ref.h0 - x[6];
        out[3][s] = vn;
        out[4][s] = ve;
        out[5][s] = vd;
        if (cfg.mono.roll_gyro_only) {
            step[j] = 0.0;
            if (j == 0) roll_sum = std::isfinite(roll0) ? roll0 : 0.0;
            else if (rec.restart[j]) {
                // Started again after a gap: from the filter's roll there,
                // read from gravity, not from a rate held across the gap.
                const double restarted = std::atan2(C(2, 1), C(2, 2));
                step[j] = wrap_pi(restarted - roll_sum);
                roll_sum = restarted;
            } else if (t[s] - t[s - 1] > 0 && !stands[s]) {
                step[j] = (t[s] - t[s - 1]) * roll_rate(C, in, x, s, roll_sum);
                roll_sum += step[j];
            }
            if (stands[s]) {
                // A standing car reads what gravity says: the integration
                // starts again from the stand's readings, so a gyro whose
                // bias was learnt late leaves no roll behind it.
                if (j == 0 || !stands[s - 1]) stand_f.setZero();
                stand_f += axis_sample(in.f, s) - Eigen::Vector3d(x[10], x[11], x[12]);
                roll_sum = std::atan2(-stand_f[1], -stand_f[2]);
            }
            forward[j] = roll_sum;
        } else {
            out[6][s] = std::atan2(C(2, 1), C(2, 2)) * kRadToDeg;
        }
        out[7][s] = -std::asin(std::clamp(C(2, 0), -1.0, 1.0)) * kRadToDeg;
        const double psi = std::atan2(C(1, 0), C(0, 0));
        const double yaw = psi * kRadToDeg;
        out[8][s] = yaw < 0 ? yaw + 360.0 : yaw;
        const double h_speed = std::sqrt(vn * vn + ve * ve);
        out[9][s] = h_speed > 1.0 ? wrap_pi(psi - std::atan2(ve, vn)) * kRadToDeg : 0.0;
        out[13][s] = std::sqrt(vn * vn + ve * ve + vd * vd);
        if (j > 0) unwrapped += wrap_pi(psi - psi_prev);
        U[j] = unwrapped;
        psi_prev = psi;
    }
    if (cfg.mono.roll_gyro_only) integrated_roll(forward, step, stands, i0, out[6]);
    for (std::size_t j = 1; j + 1 < N; ++j) {
        const std::size_t s = i0 + j;
        const double span = t[s + 1] - t[s - 1];
        if (!(span > 0)) continue;
        out[10][s] = (U[j + 1] - U[j - 1]) / span * kRadToDeg;
        const X16 &a = rec.x[j - 1], &b = rec.x[j + 1];
        const Eigen::Vector3d acc((b[7] - a[7]) / span, (b[8] - a[8]) / span, (b[9] - a[9]) / span);
        const Eigen::Matrix3d C = rotation_of(quat_of(rec.x[j]));
        out[11][s] = C.col(0).dot(acc);
        out[12][s] = C.col(1).dot(acc);
    }
    std::vector<Channel> channels;
    channels.reserve(14);
    for (int i = 0; i < 14; ++i) {
        channels.push_back(output_channel(kMonoChannelNames[i], std::move(out[i])));
        if (own_time) channels.back().time = t;
    }
    return channels;
}

// The logger's pitch on the car (degrees), as the stands show it: over
// each stand of a second or more, gravity's pitch read from the raw
// accelerometers less the filter's own pitch there (the road's slope, read
// from the GNSS on the way in, which the filter's accelerometer bias takes
// the rest of), weighted by the stand's length. NaN with under 2 s of
// standing.
double stand_mount_pitch(const std::vector<double>& t, const Inputs& in, const std::vector<std::uint8_t>& stands,
                         const std::vector<double>& pitch, std::size_t i0) {
    double sum = 0.0, seconds = 0.0;
    for (std::size_t k = i0; k < t.size();) {
        if (!stands[k]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end + 1 < t.size() && stands[end + 1]) ++end;
        Eigen::Vector3d f = Eigen::Vector3d::Zero();
        double filter = 0.0;
        std::size_t used = 0;
        for (std::size_t s = k; s <= end; ++s) {
            const Eigen::Vector3d a = axis_sample(in.f, s);
            if (!a.allFinite() || !std::isfinite(pitch[s])) continue;
            f += a;
            filter += pitch[s];
            ++used;
        }
        const double span = t[end] - t[k];
        if (used > 0 && span >= 1.0) {
            const double gravity = std::atan2(f[0], std::hypot(f[1], f[2])) * kRadToDeg;
            sum += (gravity - filter / double(used)) * span;
            seconds += span;
        }
        k = end + 1;
    }
    return seconds >= 2.0 ? sum / seconds : kNaN;
}

// degrees: a logger pitched on the car by less than this is taken as level.
// The stands of a level logger measure hundredths of a degree; from half a
// degree on, the yaw rate of a fast corner leaks into the roll rate enough
// to show (0.26 °/s at 30 °/s).
constexpr double kMountCarry = 0.5;

// The logger turned about its y axis by `mount` (rad, nose up) on the car:
// `in` with its readings seen in the car's axes, in which the body
// constraints hold (a car does not move along its own vertical, a pitched
// logger does).
Inputs car_axes(const Inputs& in, double mount) {
    Inputs car = in;
    const double c = std::cos(mount), s = std::sin(mount);
    for (auto* v : {&car.f, &car.w})
        for (std::size_t i = 0; i < (*v)[0].size() && i < (*v)[2].size(); ++i) {
            const double x = (*v)[0][i], z = (*v)[2][i];
            (*v)[0][i] = c * x + s * z;
            (*v)[2][i] = c * z - s * x;
        }
    return car;
}

// The states of a run made in the car's axes, turned back to the logger's
// (its attitude and biases), whose attitude the channels give, as the other
// modes do.
void to_logger_axes(Records& rec, double mount) {
    const Eigen::Vector4d m = quat_from_euler(0.0, mount, 0.0);
    const Eigen::Matrix3d Mt = rotation_of(m).transpose();
    for (X16& x : rec.x) {
        const Eigen::Vector4d q = quat_mul(quat_of(x), m);
        const Eigen::Vector3d b_a = Mt * Eigen::Vector3d(x[10], x[11], x[12]);
        const Eigen::Vector3d b_g = Mt * Eigen::Vector3d(x[13], x[14], x[15]);
        for (int i = 0; i < 4; ++i) x[std::size_t(i)] = q[i];
        for (int i = 0; i < 3; ++i) {
            x[std::size_t(10 + i)] = b_a[i];
            x[std::size_t(13 + i)] = b_g[i];
        }
    }
}

// "logger mounted pitched by 3.0° (measured at the stands) …": the mount
// the run took, which the user set nowhere.
Msg mount_carried_note(double degrees) {
    const std::string en = fmt::format("{:.1f}", degrees);
    std::string fr = en;
    std::replace(fr.begin(), fr.end(), '.', ',');
    return Msg{fmt::format("enregistreur monté incliné de {}° en tangage (mesuré aux arrêts) : attitude donnée pour "
                           "ce montage",
                           fr),
               fmt::format("logger mounted pitched by {}° (measured at the stands): attitude given for that mount",
                           en)};
}

} // namespace

std::optional<Msg> mono_memory_refusal(std::size_t records, MonoRecords form, std::size_t machine_bytes) {
    const double need = double(records) * double(record_bytes(form));
    if (machine_bytes == 0 || need <= double(machine_bytes) / 2) return std::nullopt;
    const double need_mb = need / 1048576.0, machine_mb = double(machine_bytes) / 1048576.0;
    return Msg{fmt::format("mémoire insuffisante : la fusion demanderait {:.0f} Mo, plus de la moitié de la "
                           "mémoire de la machine ({:.0f} Mo)",
                           need_mb, machine_mb),
               fmt::format("not enough memory: the fusion would need {:.0f} MB, more than half of the machine's "
                           "memory ({:.0f} MB)",
                           need_mb, machine_mb)};
}

FusionOutput run_fusion_mono(const Dataset& ds, const FusionConfig& cfg, MonoRecords form, FusionProgress* progress) {
    // What is missing is said before any count: a recording without its
    // inputs is not one that is too short.
    if (auto missing = fusion_missing_inputs(ds, cfg, FusionMode::MonoAntenna, true))
        return FusionOutput{{}, std::move(missing)};
    const std::vector<double>& t = fusion_axis(ds, cfg);
    const std::size_t n = t.size();
    const Inputs in = read_fusion_series(ds, cfg, t);
    const Result<std::size_t> first = fusion_first_fix(in, n, false);
    if (!first) return FusionOutput{{}, first.error()};
    const std::size_t i0 = *first;
    if (n - i0 < 3)
        return empty_fusion("moins de 3 échantillons depuis le premier fix GNSS",
                            "fewer than 3 samples from the first GNSS fix on");

    if (auto refused = mono_memory_refusal(n - i0, form, platform::physical_memory_bytes()))
        return FusionOutput{{}, std::move(refused)};

    const Reference ref = reference_at(in, i0);
    const std::vector<std::uint8_t> stands =
        standstill_mask(t, {&in.f[0], &in.f[1], &in.f[2]}, {&in.w[0], &in.w[1], &in.w[2]},
                        in.speed ? &*in.speed : nullptr, in.valid ? &*in.valid : nullptr, cfg.mono.zupt_speed,
                        {&*in.lat, &*in.lon});
    const std::vector<LogGap> gaps = fusion_log_gaps(t, i0);
    Records rec = forward_pass(t, cfg, in, ref, i0, stands, gaps, form, progress);
    if (!progress || !progress->cancel) smooth(rec, t, cfg, in, i0, progress);
    if (progress && progress->cancel) return empty_fusion("calcul interrompu", "computation cancelled");
    const bool own_time = &t != &ds.time;
    FusionOutput out{outputs(rec, t, own_time, cfg, in, ref, i0, stands), std::nullopt};
    // The filter holds the car's body level across its motion; a logger
    // pitched on the car shows it at the stands, where gravity's pitch and
    // the road's part ways. That is then taken as its mount and the run made
    // again in the car's axes, where the body constraints hold. A stand at
    // the start of a short log, whose pitch only the little driving after
    // it tells the smoother, reads part of the mount (2.6° of 4° with 25 s
    // of driving): what that run's stands still show past 0.2° is added,
    // twice at the most.
    double mount = 0.0;
    double measured = stand_mount_pitch(t, in, stands, out.channels[7].values, i0);
    for (int pass = 0; pass < 3 && std::fabs(measured) > (pass == 0 ? kMountCarry : 0.2); ++pass) {
        mount += measured;
        const double m = mount * kDegToRad;
        FusionConfig car_cfg = cfg;
        const Eigen::Vector3d lever =
            rotation_of(quat_from_euler(0.0, m, 0.0)) * Eigen::Vector3d(cfg.lever[0], cfg.lever[1], cfg.lever[2]);
        for (int i = 0; i < 3; ++i) car_cfg.lever[std::size_t(i)] = lever[i];
        const Inputs car = car_axes(in, m);
        // The progress bar stays at its end: that another run is needed is
        // known only once the one before is over.
        rec = forward_pass(t, car_cfg, car, ref, i0, stands, gaps, form, progress, 1.0, 0.0);
        if (!progress || !progress->cancel) smooth(rec, t, car_cfg, car, i0, progress, 1.0, 0.0);
        if (progress && progress->cancel) return empty_fusion("calcul interrompu", "computation cancelled");
        to_logger_axes(rec, m);
        out.channels = outputs(rec, t, own_time, cfg, in, ref, i0, stands);
        measured = stand_mount_pitch(t, in, stands, out.channels[7].values, i0);
    }
    if (progress) progress->fraction = 1.0;
    out.fault = std::move(rec.stopped);
    fusion_join(out.fault, fusion_blank_unphysical(out.channels, t, {"filtre mono-antenne", "single-antenna filter"}));
    fusion_join(out.fault, fusion_scale_mismatch(t, in));
    out.note = fusion_gaps_note(gaps, t, i0 + rec.size(),
                                {"attitude reprise de la pesanteur et du cap, vitesse et position du GNSS",
                                 "attitude restarted from gravity and course, velocity and position from the GNSS"});
    fusion_join(out.note, fusion_far_fixes_note(in.far_fixes, in.far_fix_at));
    if (mount != 0.0) fusion_join(out.note, mount_carried_note(mount));
    return out;
}

} // namespace vorn
