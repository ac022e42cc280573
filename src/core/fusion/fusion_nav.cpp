#include "core/fusion/fusion_nav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/fusion/fusion_checks.h"
#include "core/fusion/fusion_inputs.h"
#include "core/fusion/mono_filter.h"
#include "core/fusion/nav_filter.h"
#include "core/fusion/standstill.h"
#include "base/numbers.h"

namespace vorn {

const char* const kNavChannelNames[9] = {"fused_lat", "fused_lon",  "fused_alt",   "fused_vn", "fused_ve",
                                         "fused_vd",  "fused_roll", "fused_pitch", "fused_yaw"};

namespace {

using NavInputs = FusionSeries;

// The height of a fix; 0 without a height series, `fallback` when this
// sample's height is not a number (the vertical is then left as predicted).
double fix_height(const NavInputs& in, std::size_t k, double fallback) {
    if (!in.alt) return 0.0;
    const double h = (*in.alt)[k];
    return std::isfinite(h) ? h : fallback;
}


NavState initial_state(const std::vector<double>& t, const NavInputs& in, const FusionConfig& cfg, std::size_t k0) {
    NavState s;
    s.lat = (*in.lat)[k0];
    s.lon = (*in.lon)[k0];
    const double h0 = fusion_reference_height(in, k0);
    s.h = std::isfinite(h0) ? h0 : 0.0;
    const double speed = in.speed ? (*in.speed)[k0] : 0.0;
    const double course = in.course ? (*in.course)[k0] * kDegToRad : 0.0;
    double yaw = 0.0;
    if (speed > cfg.init_speed_gate && std::isfinite(course)) {
        s.v = Eigen::Vector3d(speed * std::cos(course), speed * std::sin(course), 0.0);
        yaw = course;
    }
    // Levelling from a reading of gravity alone, else from the first
    // fix's reading as it is (a car standing level reads (0, 0, −g)).
    const Eigen::Vector3d f = axis_sample(in.f, k0);
    double roll = 0.0, pitch = 0.0;
    const auto level = level_from_gravity(in, t, k0, kG);
    if (level) {
        roll = level->roll;
        pitch = level->pitch;
    } else if (f.norm() > 1.0) {
        roll = std::atan2(-f[1], -f[2]);
        pitch = std::atan2(f[0], std::hypot(f[1], f[2]));
    }
    s.q = quat_from_euler(roll, pitch, yaw);
    return s;
}

// rad: how well the course at the first fix gives the heading, when the
// car runs there (NaN otherwise): the speed's noise across the track over
// the speed, never under 2°, doubled for a course that lags a turn.
double initial_heading_sigma(const NavInputs& in, const FusionConfig& cfg, std::size_t k0) {
    const double speed = in.speed ? (*in.speed)[k0] : kNaN;
    const double course = in.course ? (*in.course)[k0] : kNaN;
    if (!(speed > cfg.init_speed_gate) || !std::isfinite(course)) return kNaN;
    const double noise = cfg.gnss_vel_std > 0 ? cfg.gnss_vel_std : 0.3;
    return std::max(2.0 * kDegToRad, 2.0 * std::atan2(noise, speed));
}

// After a gap in the log longer than a step can bridge, the filter starts
// again at row k from what the car says there, as at the first fix: roll
// and pitch from readings of gravity, the heading and the velocity from
// the GNSS when the car runs, the position from the fix. What is not there
// keeps its estimate with the uncertainty of a start (an unknown heading:
// any). Biases and scale factors, which a gap does not change, keep theirs.
void restart_after_gap(NavState& s, Mat21& P, const std::vector<double>& t, const NavInputs& in,
                       const FusionConfig& cfg, std::size_t k, double gap) {
    const Eigen::Matrix3d C = rotation_of(s.q);
    double roll = std::atan2(C(2, 1), C(2, 2)), pitch = -std::asin(std::clamp(C(2, 0), -1.0, 1.0));
    double yaw = std::atan2(C(1, 0), C(0, 0));
    const auto level = level_from_gravity(in, t, k, kG, 5.0);
    if (level) {
        roll = level->roll;
        pitch = level->pitch;
    }
    const bool usable = fusion_usable_fix(in, k);
    const double speed = usable && in.speed ? (*in.speed)[k] : kNaN;
    const double course = usable && in.course ? (*in.course)[k] * kDegToRad : kNaN;
    const bool heading = speed > cfg.init_speed_gate && std::isfinite(course);
    const bool velocity = heading || (std::isfinite(speed) && speed <= cfg.init_speed_gate);
    if (heading) {
        s.v = Eigen::Vector3d(speed * std::cos(course), speed * std::sin(course), 0.0);
        yaw = course;
    } else if (velocity) {
        s.v.setZero();
    }
    s.q = quat_from_euler(roll, pitch, yaw);
    if (usable) {
        s.lat = (*in.lat)[k];
        s.lon = (*in.lon)[k];
        s.h = fix_height(in, k, s.h);
    }
    const Mat21 kept = P;
    const Mat21 start = nav_initial_covariance(cfg);
    P.setZero();
    P.topLeftCorner<9, 9>() = start.topLeftCorner<9, 9>();
    P.bottomRightCorner<12, 12>() = kept.bottomRightCorner<12, 12>();
    if (!usable) P.diagonal().head<3>().array() += std::pow(std::max(s.v.norm(), 1.0) * gap, 2);
    if (!velocity) P.diagonal().segment<3>(3).array() += std::pow(kG * gap, 2);
    if (!heading) P(8, 8) = std::numbers::pi * std::numbers::pi;
}

// Why the filter's state is no car's any more, or none.
std::optional<Msg> nav_unsound(const NavState& s, const Mat21& P, double h0) {
    // The covariance's diagonal is enough: a number lost anywhere in it
    // reaches the diagonal within a step, and the check stays cheap.
    const bool finite = s.q.allFinite() && std::isfinite(s.lat) && std::isfinite(s.lon) && std::isfinite(s.h) &&
                        s.v.allFinite() && s.bg.allFinite() && s.ba.allFinite() && s.sg.allFinite() &&
                        s.sa.allFinite() && P.diagonal().allFinite() && std::fabs(s.q.norm() - 1.0) < 0.01;
    // The latitude is not bounded here: one in degrees read as radians
    // still gives the attitude of a car that stands, and only the position
    // channels are then made up (they are emptied at the end).
    return fusion_state_unsound(finite, s.v.norm(), s.h - h0, 0.0);
}

Channel output_channel(const char* name, std::vector<double> values, const std::vector<double>* own_time) {
    Channel ch;
    ch.name = name;
    ch.values = std::move(values);
    ch.is_virtual = true;
    if (own_time) ch.time = *own_time;
    return ch;
}

} // namespace

FusionOutput run_fusion_navigation(const Dataset& ds, const FusionConfig& cfg, FusionProgress* progress) {
    if (auto missing = fusion_missing_inputs(ds, cfg, FusionMode::Navigation, true))
        return FusionOutput{{}, std::move(missing)};
    const std::vector<double>& t = fusion_axis(ds, cfg);
    const std::size_t n = t.size();
    const NavInputs in = read_fusion_series(ds, cfg, t);
    const Result<std::size_t> first = fusion_first_fix(in, n, true);
    if (!first) return FusionOutput{{}, first.error()};
    const std::size_t k0 = *first;

    NavState s = initial_state(t, in, cfg, k0);
    Mat21 P = nav_initial_covariance(cfg);
    // Started on the move, the heading is the course, known about as well
    // as the velocity's direction: a (30°)² there, the variance of a heading
    // nothing tells, lets the first seconds of speed noise turn it by as much
    // as 10° while the car speeds up.
    const double start_sigma = initial_heading_sigma(in, cfg, k0);
    if (std::isfinite(start_sigma)) P(8, 8) = start_sigma * start_sigma;
    // Started at rest, the heading is nothing measured until the fixes of a
    // car on the move bear on it: no heading is shown before.
    bool heading_known = std::isfinite(start_sigma);
    Eigen::Vector3d prev_angle = Eigen::Vector3d::Zero();
    Eigen::Vector3d last_fix = Eigen::Vector3d::Constant(kNaN);
    // Without a speed or a course series nothing is known of the velocity:
    // reading them as 0 would hold the car still at every fix.
    const bool has_velocity = in.speed && in.course;
    CourseCheck course_check;
    // Standing, the car does not turn: what its gyros read is their bias.
    const std::vector<std::uint8_t> still =
        standstill_mask(t, {&in.f[0], &in.f[1], &in.f[2]}, {&in.w[0], &in.w[1], &in.w[2]},
                        in.speed ? &*in.speed : nullptr, in.valid ? &*in.valid : nullptr, standstill_speed(cfg),
                        {&*in.lat, &*in.lon});
    const Eigen::Vector3d r_still = standstill_rate_noise({&in.w[0], &in.w[1], &in.w[2]}, still);

    std::array<std::vector<double>, 9> out;
    for (auto& o : out) o.assign(n, kNaN);
    const double h0 = s.h;
    const std::vector<LogGap> gaps = fusion_log_gaps(t, k0);
    std::size_t next_gap = 0;
    std::optional<Msg> stopped;
    std::size_t k_end = n - 1;  // the last row the filter reached
    for (std::size_t k = k0; k < n; ++k) {
        if (!fusion_tick(progress, k - k0, n - k0)) return empty_fusion("calcul interrompu", "computation cancelled");
        const double dt = nav_step_dt(t, k, k0);
        const Eigen::Vector3d w = (axis_sample(in.w, k) - s.bg).cwiseQuotient(Eigen::Vector3d::Ones() + s.sg);
        const Eigen::Vector3d f = (axis_sample(in.f, k) - s.ba).cwiseQuotient(Eigen::Vector3d::Ones() + s.sa);
        nav_mechanise(s, w, f, dt, prev_angle);
        nav_propagate(P, dt, s, w, f, cfg);
        if (next_gap < gaps.size() && gaps[next_gap].row == k) {
            restart_after_gap(s, P, t, in, cfg, k, gaps[next_gap++].seconds);
            prev_angle.setZero();
            // The course's turn across the gap cannot be checked against a
            // gyro that was not logged: the check starts afresh.
            course_check = CourseCheck{};
        }
        const double fix_speed = in.speed ? (*in.speed)[k] : kNaN;
        course_check.step(in.course ? (*in.course)[k] : kNaN, rotation_of(s.q).row(2).dot(w), dt,
                          fix_speed <= cfg.init_speed_gate);
        if (still[k]) nav_zero_rate_update(P, s, axis_sample(in.w, k), r_still);

        if (fusion_usable_fix(in, k)) {
            const Eigen::Vector3d fix((*in.lat)[k], (*in.lon)[k], fix_height(in, k, s.h));
            const bool repeated = fusion_same_reading(fix[0], last_fix[0]) && fusion_same_reading(fix[1], last_fix[1]) &&
                                  (!in.alt || fusion_same_reading((*in.alt)[k], last_fix[2]));
            if (!repeated) {
                // Standing, or wandering at a receiver's pace about a car that
                // goes nowhere (its course turning where the gyro does not),
                // nothing a fix says bears on the heading: gravity's noise and
                // the course's would turn it. The fixes then leave it (and the
                // vertical gyro bias) to the gyro.
                const double gnss_speed = in.speed ? (*in.speed)[k] : kNaN;
                const bool hold = (std::isfinite(gnss_speed) && !(gnss_speed > cfg.init_speed_gate)) ||
                                  !(s.v.head<2>().norm() > cfg.init_speed_gate) || !course_check.follows;
                nav_gnss_position_update(P, s, fix, cfg, hold);
                heading_known = heading_known || !hold;
                if (has_velocity) {
                    // A speed above the gate along a course that does not turn
                    // with the car is no velocity of the car's either.
                    const double speed = (*in.speed)[k], course = (*in.course)[k];
                    const bool slow = speed <= cfg.init_speed_gate;
                    if (std::isfinite(speed) && (slow || (std::isfinite(course) && course_check.follows)))
                        nav_gnss_velocity_update(P, s, speed, course, cfg, hold);
                }
                last_fix = Eigen::Vector3d(fix[0], fix[1], in.alt ? (*in.alt)[k] : 0.0);
            }
        }

        // A state that is no car's would only spread its nonsense over the
        // rest of the run: the filter stops, and says where.
        if (auto why = nav_unsound(s, P, h0)) {
            stopped = fusion_stopped_at({"filtre de navigation", "navigation filter"}, t[k], *why);
            k_end = k;
            break;
        }
        out[0][k] = s.lat * kRadToDeg;
        out[1][k] = s.lon * kRadToDeg;
        out[2][k] = s.h;
        out[3][k] = s.v[0];
        out[4][k] = s.v[1];
        out[5][k] = s.v[2];
        const Eigen::Vector3d e = euler_degrees(rotation_of(s.q));
        out[6][k] = e[0];
        out[7][k] = e[1];
        out[8][k] = heading_known ? e[2] : kNaN;
    }
    if (progress) progress->fraction = 1.0;

    const std::vector<double>* own_time = &t != &ds.time ? &t : nullptr;
    std::vector<Channel> channels;
    channels.reserve(9);
    for (int i = 0; i < 9; ++i) channels.push_back(output_channel(kNavChannelNames[i], std::move(out[i]), own_time));
    FusionOutput result{std::move(channels), std::nullopt};
    result.fault = std::move(stopped);
    fusion_join(result.fault,
                fusion_blank_unphysical(result.channels, t, {"filtre de navigation", "navigation filter"}));
    fusion_join(result.fault, fusion_scale_mismatch(t, in));
    result.note = fusion_gaps_note(gaps, t, k_end + 1,
                                   {"attitude reprise de la pesanteur et du cap, vitesse et position du GNSS",
                                    "attitude restarted from gravity and course, velocity and position from the GNSS"});
    fusion_join(result.note, fusion_far_fixes_note(in.far_fixes, in.far_fix_at));
    return result;
}

} // namespace vorn
