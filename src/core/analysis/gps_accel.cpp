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
constexpr double kRateWindowS = 0.25;    // half-width in time for speed and its rate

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

} // namespace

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
    std::vector<double> gradient(n, 0.0);
    if (auto alt_name = find_altitude_channel(ds, lat_name)) {
        if (const auto alt = channel_at_times(ds, *alt_name, t, 1.0)) {
            gradient = windowed_slope(s, *alt, kSlopeWindowM);
            for (double& g : gradient) g = std::isfinite(g) ? std::clamp(g, -kMaxGradient, kMaxGradient) : 0.0;
            out.altitude_channel = std::move(alt_name);
        }
    }

    std::vector<double> v(n);
    if (const auto speed = speed_kmh_series(ds)) {
        v = interp_sorted_many(speed->first, speed->second, t);
        for (double& x : v) x /= 3.6;
    } else {
        v = windowed_slope(t, s, kRateWindowS);
    }

    // Speed along the road, whose rate is what the car feels besides gravity.
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i) u[i] = v[i] / std::cos(std::atan(gradient[i]));
    const std::vector<double> a = windowed_slope(t, u, kRateWindowS);
    const std::vector<double> k = path_curvature_at_points(*path);

    out.a_long.resize(n);
    out.a_lat.resize(n);
    out.slope_pct.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.a_long[i] = (a[i] + kG * std::sin(std::atan(gradient[i]))) / kG;
        out.a_lat[i] = v[i] * v[i] * k[i] / kG;
        out.slope_pct[i] = 100.0 * gradient[i];
    }
    out.times = t;
    return out;
}

} // namespace vorn
