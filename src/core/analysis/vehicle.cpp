#include "core/analysis/vehicle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/analysis/gps_accel.h"
#include "core/gps_pairs.h"
#include "base/i18n.h"
#include "core/laps/track_path.h"
#include "base/numbers.h"

namespace vorn {

namespace {

constexpr double kPerG = 0.10197162129779283; // 1 / 9.80665: m/s² to g
constexpr double kRadToDegNeg = -57.29577951308232;

// Floors written with the floor first so that a NaN field falls back to it.
struct Profile {
    double m, L, T, h, f, grip;
};

Profile floored(const VehicleConfig& c) {
    return {std::max(1.0, c.mass_kg),     std::max(0.5, c.wheelbase_m),
            std::max(0.5, c.track_m),     std::max(0.01, c.cg_height_m),
            std::max(0.05, std::min(0.95, c.front_mass_pct / 100.0)), std::max(0.05, c.grip_g)};
}

// The speed the GPS accelerations use. Without a speed channel it is fitted
// over ±kRateWindowS, which holds a single fix where the GPS gives one or two a
// second: there the window reaches the fix either side, and the speed is the
// path length between those two over their time apart.
std::vector<double> vehicle_speed_ms(const Dataset& ds, const TrackPath& path) {
    std::vector<double> v = path_speed_ms(ds, path);
    if (speed_kmh_series(ds)) return v;
    const std::vector<double>& t = path.times;
    const std::vector<double>& s = path.dist;
    const std::size_t n = std::min({t.size(), s.size(), v.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const bool fix_before = i > 0 && t[i - 1] >= t[i] - kRateWindowS;
        const bool fix_after = i + 1 < n && t[i + 1] <= t[i] + kRateWindowS;
        if (fix_before || fix_after) continue;
        const std::size_t lo = i > 0 ? i - 1 : 0, hi = std::min(i + 1, n - 1);
        const double dt = t[hi] - t[lo];
        v[i] = dt > 0 ? (s[hi] - s[lo]) / dt : kNaN;
    }
    return v;
}

} // namespace

std::string accel_source_label(AccelSource source) {
    switch (source) {
    case AccelSource::LoggerFusion: return tr("fusion du boîtier (fus_*)", "logger fusion (fus_*)");
    case AccelSource::ClientKalman: return tr("fusion Kalman du client (fused_*)", "client Kalman fusion (fused_*)");
    case AccelSource::GpsTrack: break;
    }
    return tr("trajectoire GPS seule", "GPS trajectory only");
}

std::optional<VehicleChannels> compute_vehicle_channels(const Dataset& ds, const VehicleConfig& config) {
    if (ds.time.empty()) return std::nullopt;
    const auto [lat_name, lng_name] = gps_channel_names(ds);
    const auto path = build_track_path(ds, lat_name, lng_name, ds.time.front(), ds.time.back());
    if (!path) return std::nullopt;
    const std::vector<double>& t = path->times;
    const std::size_t n = t.size();

    // The same speed and turn as the GPS accelerations: the path's rate of
    // turn then follows the road, not the kinks of the fixes.
    const std::vector<double> v = vehicle_speed_ms(ds, *path); // m/s
    const std::vector<double> k = path_turn_curvature(*path, v);

    VehicleChannels out;
    std::vector<double> ax, ay;
    const auto pair_of = [&](const char* lon, const char* lat, double mul) {
        auto a = channel_at_times(ds, lon, t, mul);
        auto b = channel_at_times(ds, lat, t, mul);
        if (!a || !b) return false; // half a source is no source
        ax = std::move(*a);
        ay = std::move(*b);
        return true;
    };
    if (pair_of("fus_glon", "fus_glat", 1.0)) {
        out.source = AccelSource::LoggerFusion;
    } else if (pair_of("fused_a_long", "fused_a_lat", kPerG)) {
        out.source = AccelSource::ClientKalman;
    } else {
        out.source = AccelSource::GpsTrack;
        auto gps = compute_gps_accel(ds);
        // Built on the same path, so the points line up one to one.
        if (!gps || gps->a_long.size() != n) return std::nullopt;
        ax = std::move(gps->a_long);
        ay = std::move(gps->a_lat);
    }

    const Profile p = floored(config);
    std::vector<double> grip(n), fl(n, kNaN), fr(n, kNaN), rl(n, kNaN), rr(n, kNaN), front(n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
        grip[i] = 100.0 * std::hypot(ax[i], ay[i]) / p.grip;
        if (!std::isfinite(ax[i]) || !std::isfinite(ay[i])) continue;
        const double dx = p.h * p.m * ax[i] / p.L; // kg moved rearwards under acceleration
        const double dy = p.h * p.m * ay[i] / p.T; // kg moved to the right in a left-hander
        const double base_f = (p.m * p.f - dx) / 2, split_f = p.f * dy / 2;
        const double base_r = (p.m * (1 - p.f) + dx) / 2, split_r = (1 - p.f) * dy / 2;
        fl[i] = std::max(base_f - split_f, 0.0);
        fr[i] = std::max(base_f + split_f, 0.0);
        rl[i] = std::max(base_r - split_r, 0.0);
        rr[i] = std::max(base_r + split_r, 0.0);
        const double total = fl[i] + fr[i] + rl[i] + rr[i];
        if (total > 0) front[i] = 100.0 * (fl[i] + fr[i]) / total;
    }
    out.channels.push_back({"grip_use", "%", std::move(grip)});
    out.channels.push_back({"load_fl", "kg", std::move(fl)});
    out.channels.push_back({"load_fr", "kg", std::move(fr)});
    out.channels.push_back({"load_rl", "kg", std::move(rl)});
    out.channels.push_back({"load_rr", "kg", std::move(rr)});
    out.channels.push_back({"load_front", "%", std::move(front)});

    static constexpr std::array<const char*, 4> kYawRates{"fus_yawrate", "fused_yaw_rate", "bno_gz", "qmi_gz"};
    for (const char* name : kYawRates) {
        const auto r = channel_at_times(ds, name, t, 1.0);
        if (!r) continue;
        // Yaw rate minus the path's rate of turn: how fast the sideslip angle grows.
        std::vector<double> dbeta(n);
        for (std::size_t i = 0; i < n; ++i) dbeta[i] = (*r)[i] + v[i] * k[i] * kRadToDegNeg;
        out.channels.push_back({"dbeta_dt", "°/s", std::move(dbeta)});
        break;
    }
    return out;
}

} // namespace vorn
