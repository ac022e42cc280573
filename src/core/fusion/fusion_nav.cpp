#include "core/fusion/fusion_nav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/fusion/fusion_inputs.h"
#include "core/fusion/mono_filter.h"
#include "core/fusion/nav_filter.h"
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

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Body attitude from roll, pitch, yaw (yaw about down, then pitch, then roll).
Eigen::Vector4d quat_from_euler(double roll, double pitch, double yaw) {
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2), cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
            cr * cp * cy + sr * sp * sy};
}

NavState initial_state(const NavInputs& in, const FusionConfig& cfg, std::size_t k0) {
    NavState s;
    s.lat = (*in.lat)[k0];
    s.lon = (*in.lon)[k0];
    s.h = fix_height(in, k0, 0.0);
    const double speed = in.speed ? (*in.speed)[k0] : 0.0;
    const double course = in.course ? (*in.course)[k0] * kDegToRad : 0.0;
    double yaw = 0.0;
    if (speed > cfg.init_speed_gate && std::isfinite(course)) {
        s.v = Eigen::Vector3d(speed * std::cos(course), speed * std::sin(course), 0.0);
        yaw = course;
    }
    // Levelling: a car standing level reads (0, 0, −g).
    const Eigen::Vector3d f = axis_sample(in.f, k0);
    double roll = 0.0, pitch = 0.0;
    if (f.norm() > 1.0) {
        roll = std::atan2(-f[1], -f[2]);
        pitch = std::atan2(f[0], std::hypot(f[1], f[2]));
    }
    s.q = quat_from_euler(roll, pitch, yaw);
    return s;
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
    const std::vector<double>& t = fusion_axis(ds, cfg);
    const std::size_t n = t.size();
    if (n < 2) return empty_fusion("moins de 2 échantillons", "fewer than 2 samples");
    const NavInputs in = read_fusion_series(ds, cfg, t);
    if (!in.lat || !in.lon) return empty_fusion("pas de canal latitude/longitude", "no latitude/longitude channel");
    std::size_t k0 = 0;
    while (k0 < n && !fusion_usable_fix(in, k0)) ++k0;
    if (k0 == n) return empty_fusion("aucun fix GNSS utilisable", "no usable GNSS fix");

    NavState s = initial_state(in, cfg, k0);
    Mat21 P = nav_initial_covariance(cfg);
    Eigen::Vector3d prev_angle = Eigen::Vector3d::Zero();
    Eigen::Vector3d last_fix = Eigen::Vector3d::Constant(kNaN);
    // Without a speed or a course series nothing is known of the velocity:
    // reading them as 0 would hold the car still at every fix.
    const bool has_velocity = in.speed && in.course;

    std::array<std::vector<double>, 9> out;
    for (auto& o : out) o.assign(n, kNaN);
    for (std::size_t k = k0; k < n; ++k) {
        if (!fusion_tick(progress, k - k0, n - k0)) return empty_fusion("calcul interrompu", "computation cancelled");
        const double dt = nav_step_dt(t, k, k0);
        const Eigen::Vector3d w = (axis_sample(in.w, k) - s.bg).cwiseQuotient(Eigen::Vector3d::Ones() + s.sg);
        const Eigen::Vector3d f = (axis_sample(in.f, k) - s.ba).cwiseQuotient(Eigen::Vector3d::Ones() + s.sa);
        nav_mechanise(s, w, f, dt, prev_angle);
        nav_propagate(P, dt, s, w, f, cfg);

        if (fusion_usable_fix(in, k)) {
            const Eigen::Vector3d fix((*in.lat)[k], (*in.lon)[k], fix_height(in, k, s.h));
            const bool repeated = same(fix[0], last_fix[0]) && same(fix[1], last_fix[1]) &&
                                  (!in.alt || same((*in.alt)[k], last_fix[2]));
            if (!repeated) {
                nav_gnss_position_update(P, s, fix, cfg);
                if (has_velocity) {
                    const double speed = (*in.speed)[k], course = (*in.course)[k];
                    if (std::isfinite(speed) && (speed <= cfg.init_speed_gate || std::isfinite(course)))
                        nav_gnss_velocity_update(P, s, speed, course, cfg);
                }
                last_fix = Eigen::Vector3d(fix[0], fix[1], in.alt ? (*in.alt)[k] : 0.0);
            }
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
        out[8][k] = e[2];
    }
    if (progress) progress->fraction = 1.0;

    const std::vector<double>* own_time = &t != &ds.time ? &t : nullptr;
    std::vector<Channel> channels;
    channels.reserve(9);
    for (int i = 0; i < 9; ++i) channels.push_back(output_channel(kNavChannelNames[i], std::move(out[i]), own_time));
    return FusionOutput{std::move(channels), std::nullopt};
}

} // namespace vorn
