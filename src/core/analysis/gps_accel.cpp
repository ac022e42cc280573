#include "core/analysis/gps_accel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/gps_pairs.h"
#include "core/interp.h"
#include "core/laps/track_path.h"
#include "base/numbers.h"

namespace vorn {

namespace {

constexpr double kMaxGradient = 0.35;
constexpr double kSlopeWindowM = 15.0;   // half-width along the path for the gradient
constexpr double kMovingMs = 0.5;        // below this the car stands: its fixes are one place

// The first altitude channel present, by its full name.
std::optional<std::string> find_altitude_channel(const Dataset& ds, std::string_view lat_name) {
    std::vector<std::string> candidates;
    if (lat_name.size() >= 3 && lat_name.substr(lat_name.size() - 3) == "lat")
        candidates.push_back(std::string(lat_name.substr(0, lat_name.size() - 3)) + "alt");
    candidates.insert(candidates.end(), {"gps_alt", "height", "altitude"});
    for (const std::string& name : candidates)
        if (const auto i = ds.find_channel_suffix(name)) return ds.channels[*i].name;
    return std::nullopt;
}

// For each point, whether the points of its window (path lengths within ±w)
// where the car moves lie at least w apart on the ground, half the window.
// A car at rest draws a path of position noise folded on itself: its length
// is no ground covered, and a gradient read along it is the altitude's noise.
std::vector<bool> window_spans_ground(const TrackPath& path, const std::vector<bool>& moving, double w) {
    const std::vector<double>& s = path.dist;
    const std::size_t n = s.size();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The first moving point at or after i, and the last at or before i.
    std::vector<std::size_t> next(n + 1, kNone), prev(n, kNone);
    for (std::size_t i = n; i-- > 0;) next[i] = moving[i] ? i : next[i + 1];
    for (std::size_t i = 0; i < n; ++i) prev[i] = moving[i] ? i : (i ? prev[i - 1] : kNone);
    std::vector<bool> out(n, false);
    std::size_t lo = 0, hi = 0;
    for (std::size_t k = 0; k < n; ++k) {
        while (lo < k && s[lo] < s[k] - w) ++lo;
        if (hi < k) hi = k;
        while (hi + 1 < n && s[hi + 1] <= s[k] + w) ++hi;
        const std::size_t a = next[lo], b = prev[hi];
        out[k] = a != kNone && b != kNone && a < b &&
                 std::hypot(path.x[b] - path.x[a], path.y[b] - path.y[a]) >= w;
    }
    return out;
}

} // namespace

std::vector<double> path_speed_ms(const Dataset& ds, const TrackPath& path) {
    if (const auto speed = speed_kmh_series(ds)) {
        std::vector<double> v = interp_sorted_many(speed->first, speed->second, path.times);
        for (double& x : v) x /= 3.6;
        return v;
    }
    // The velocity's two components fitted over the window: noise on a car
    // at rest averages out, where the rate of the noisy path length would not.
    const std::vector<double> vx = windowed_slope(path.times, path.x, kRateWindowS);
    const std::vector<double> vy = windowed_slope(path.times, path.y, kRateWindowS);
    std::vector<double> v(vx.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::hypot(vx[i], vy[i]);
    return v;
}

std::vector<double> windowed_slope(std::span<const double> x, std::span<const double> y, double w) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<double> out(n, kNaN);
    // Sums over the window [lo, hi), kept as it slides so each step costs
    // what enters and leaves it. x is taken from an origin near the window
    // and the sums are rebuilt from scratch now and then, so rounding never
    // piles up over an hour of samples.
    constexpr std::size_t kRebuildEvery = 256;
    std::size_t lo = 0, hi = 0;
    double origin = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    std::size_t count = 0, since_rebuild = kRebuildEvery;
    auto usable = [&](std::size_t i) { return std::isfinite(x[i]) && std::isfinite(y[i]); };
    auto add = [&](std::size_t i, double sign) {
        if (!usable(i)) return;
        const double dx = x[i] - origin;
        sx += sign * dx;
        sy += sign * y[i];
        sxx += sign * dx * dx;
        sxy += sign * dx * y[i];
        count = sign > 0 ? count + 1 : count - 1;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double xk = x[k];
        if (!std::isfinite(xk)) continue;
        while (lo < n && x[lo] < xk - w) {
            if (lo < hi) add(lo, -1.0);
            ++lo;
        }
        if (hi < lo) hi = lo;
        while (hi < n && x[hi] <= xk + w) add(hi++, 1.0);
        if (++since_rebuild >= kRebuildEvery) {
            since_rebuild = 0;
            origin = xk;
            sx = sy = sxx = sxy = 0;
            count = 0;
            for (std::size_t i = lo; i < hi; ++i) add(i, 1.0);
        }
        if (count < 2) continue;
        const double c = static_cast<double>(count);
        const double cxx = sxx - sx * sx / c;  // the sums about the window's own mean
        const double cxy = sxy - sx * sy / c;
        if (cxx > 1e-12) out[k] = cxy / cxx;
    }
    return out;
}

std::optional<std::vector<double>> channel_at_times(const Dataset& ds, std::string_view name,
                                                    std::span<const double> times, double multiplier) {
    const auto i = ds.find_channel_suffix(name);
    if (!i) return std::nullopt;
    const Channel& ch = ds.channels[*i];
    const std::vector<double>& base = ch.time_base(ds.time);
    if (ch.values.size() != base.size() || base.size() < 2) return std::nullopt;
    std::vector<double> v = calibrated_values(ch);
    for (double& x : v) x *= multiplier;
    return resample_linear(base, v, times);
}

std::optional<GpsAccel> compute_gps_accel(const Dataset& ds) {
    if (ds.time.empty()) return std::nullopt;
    const auto [lat_name, lng_name] = gps_channel_names(ds);
    const auto path = build_track_path(ds, lat_name, lng_name, ds.time.front(), ds.time.back());
    if (!path) return std::nullopt;
    const std::vector<double>& t = path->times;
    const std::vector<double>& s = path->dist;
    const std::size_t n = t.size();

    GpsAccel out;
    const std::vector<double> v = path_speed_ms(ds, *path);
    std::vector<double> gradient(n, 0.0), slope_pct(n, 0.0);
    if (auto alt_name = find_altitude_channel(ds, lat_name)) {
        if (auto alt = channel_at_times(ds, *alt_name, t, 1.0)) {
            // Only where the car moves does a point tell the road's shape
            // (an unknown speed is not taken for a stop).
            std::vector<bool> moving(n);
            for (std::size_t i = 0; i < n; ++i) {
                moving[i] = !(v[i] < kMovingMs);
                if (!moving[i]) (*alt)[i] = kNaN;
            }
            gradient = windowed_slope(s, *alt, kSlopeWindowM);
            const std::vector<bool> ground = window_spans_ground(*path, moving, kSlopeWindowM);
            for (std::size_t i = 0; i < n; ++i) {
                double& g = gradient[i];
                g = std::isfinite(g) ? std::clamp(g, -kMaxGradient, kMaxGradient) : 0.0;
                // No ground covered, no gradient: none is shown, and the car
                // counts as level for the gravity term.
                slope_pct[i] = ground[i] ? 100.0 * g : kNaN;
                if (!ground[i]) g = 0.0;
            }
            out.altitude_channel = std::move(alt_name);
        }
    }

    // Speed along the road, whose rate is what the car feels besides gravity.
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i) u[i] = v[i] / std::cos(std::atan(gradient[i]));
    const std::vector<double> a = windowed_slope(t, u, kRateWindowS);
    const std::vector<double> k = path_turn_curvature(*path, v);

    out.a_long.resize(n);
    out.a_lat.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.a_long[i] = (a[i] + kG * std::sin(std::atan(gradient[i]))) / kG;
        out.a_lat[i] = v[i] * v[i] * k[i] / kG;
    }
    out.slope_pct = std::move(slope_pct);
    out.times = t;
    return out;
}

} // namespace vorn
