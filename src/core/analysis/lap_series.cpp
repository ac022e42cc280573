#include "core/analysis/lap_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/gps_pairs.h"
#include "base/numbers.h"

namespace vorn {

namespace {

constexpr double kEarthDiameterM = 12742.0 * 1000.0;

// First index whose time is at least t, on an ascending time list.
std::size_t first_at_or_after(std::span<const double> times, double t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

double haversine_m(double lat1, double lng1, double lat2, double lng2) {
    const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
    const double s1 = std::sin((p2 - p1) / 2), s2 = std::sin((lng2 - lng1) * kDegToRad / 2);
    const double h = std::min(1.0, s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2);
    return std::asin(std::sqrt(h)) * kEarthDiameterM;
}

// Speeds (km/h, calibrated on the fly) integrated by the trapezoid rule. A
// NaN speed leaves its sample NaN; the next finite one is joined to the last
// finite one over the whole gap.
std::vector<double> integrate_speed(std::span<const double> t, const Channel& speed) {
    const std::size_t n = std::min(t.size(), speed.values.size());
    std::vector<double> d(n, kNaN);
    if (n == 0) return d;
    const auto v = [&](std::size_t i) { return calibrate(speed, speed.values[i]); };
    std::optional<std::size_t> anchor;
    double v_anchor = 0;
    // Before the first speed the distance is unknown, not 0: a lap starting
    // there would otherwise count the car as parked until its speed begins.
    if (std::isfinite(v(0)) && std::isfinite(t[0])) {
        d[0] = 0.0;
        anchor = 0;
        v_anchor = v(0);
    }
    for (std::size_t i = 1; i < n; ++i) {
        const double vi = v(i);
        if (!std::isfinite(vi)) continue;
        if (!anchor) { // nothing known before: distance counts from here
            if (std::isfinite(t[i])) {
                d[i] = 0.0;
                anchor = i;
                v_anchor = vi;
            }
            continue;
        }
        const std::size_t a = *anchor;
        const double dt = t[i] - t[a];
        if (std::isnan(dt)) { // a time stamp that is not a number adds nothing
            d[i] = d[a];
            continue;
        }
        d[i] = d[a] + std::max(dt, 0.0) * (0.5 * (vi + v_anchor) / 3.6);
        anchor = i;
        v_anchor = vi;
    }
    return d;
}

// Haversine length of the fixes. A missing fix (NaN or the 0/0 a receiver
// writes without a fix) stays NaN and the next good fix joins the last one.
std::vector<double> integrate_track(std::span<const double> lat, std::span<const double> lng, std::size_t n) {
    std::vector<double> d(n, kNaN);
    if (n == 0) return d;
    const auto usable = [&](std::size_t i) {
        return std::isfinite(lat[i]) && std::isfinite(lng[i]) && !(lat[i] == 0 && lng[i] == 0);
    };
    d[0] = 0.0;
    std::optional<std::size_t> anchor;
    if (usable(0)) anchor = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (!usable(i)) continue;
        if (!anchor) {
            d[i] = 0.0;
        } else {
            const std::size_t a = *anchor;
            d[i] = d[a] + haversine_m(lat[a], lng[a], lat[i], lng[i]);
        }
        anchor = i;
    }
    return d;
}

bool shorter(const Lap& a, const Lap& b) { return (a.end - a.start) < (b.end - b.start); }

} // namespace

double resample_linear_at(std::span<const double> times, std::span<const double> values, double x) {
    const std::size_t m = std::min(times.size(), values.size());
    if (m == 0 || std::isnan(x) || x < times[0] || x > times[m - 1]) return kNaN;
    const auto it = std::upper_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(m), x);
    const std::size_t k = static_cast<std::size_t>(it - times.begin()) - 1;
    if (k + 1 >= m) return values[m - 1];
    const double left = values[k], right = values[k + 1];
    if (!std::isfinite(left) || !std::isfinite(right)) return kNaN;
    const double t0 = times[k], t1 = times[k + 1];
    return t1 <= t0 ? left : left + (x - t0) * (right - left) / (t1 - t0);
}

namespace {

// Where the speed starts after the recording does, the GPS path length, when
// fixes cover that lead-in, gives the distance before the first speed sample;
// the whole series is then counted from the first distance known.
void lead_in_from_gps(const Dataset& ds, std::span<const double> t, std::vector<double>& d) {
    const std::size_t f = static_cast<std::size_t>(
        std::find_if(d.begin(), d.end(), [](double x) { return std::isfinite(x); }) - d.begin());
    if (f == 0 || f >= d.size()) return;
    const auto gps = gps_channel_indices(ds);
    if (!gps) return;
    auto [gt, lat] = clone_channel_samples(ds, gps->first);
    const std::vector<double> lng = calibrated_values(ds.channels[gps->second]);
    const std::size_t n = std::min({gt.size(), lat.size(), lng.size()});
    const std::vector<double> g = integrate_track(lat, lng, n);
    gt.resize(n);
    const double g_first_speed = resample_linear_at(gt, g, t[f]);
    if (!std::isfinite(g_first_speed)) return;
    std::optional<double> origin;  // the lead-in's first known distance, ≤ 0 from the first speed
    std::vector<double> lead(f, kNaN);
    for (std::size_t i = 0; i < f; ++i) {
        const double gi = resample_linear_at(gt, g, t[i]);
        if (!std::isfinite(gi)) continue;
        lead[i] = gi - g_first_speed;
        if (!origin) origin = lead[i];
    }
    if (!origin) return;
    for (std::size_t i = 0; i < f; ++i) d[i] = lead[i] - *origin;
    for (std::size_t i = f; i < d.size(); ++i) d[i] -= *origin;
}

} // namespace

std::optional<TimeSeries> distance_series(const Dataset& ds) {
    auto speed = ds.find_channel_suffix("gps_speed_kmh");
    if (!speed) speed = ds.find_channel_suffix("speed");
    if (speed) {
        const Channel& ch = ds.channels[*speed];
        const std::vector<double>& base = ch.time_base(ds.time);
        std::vector<double> d = integrate_speed(base, ch);
        lead_in_from_gps(ds, base, d);
        return TimeSeries{std::vector<double>(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(d.size())),
                          std::move(d)};
    }
    const auto gps = gps_channel_indices(ds);
    if (!gps) return std::nullopt;
    auto [t, lat] = clone_channel_samples(ds, gps->first);
    const std::vector<double> lng = calibrated_values(ds.channels[gps->second]);
    const std::size_t n = std::min({t.size(), lat.size(), lng.size()});
    std::vector<double> d = integrate_track(lat, lng, n);
    t.resize(n);
    return TimeSeries{std::move(t), std::move(d)};
}

std::optional<LapOrigin> lap_origin(std::span<const double> times, std::span<const double> values, const Lap& lap) {
    const std::size_t n = std::min(times.size(), values.size());
    const std::span<const double> t = times.first(n), v = values.first(n);
    if (!(lap.start <= lap.end)) return std::nullopt;
    const double at_start = resample_linear_at(t, v, lap.start);
    if (std::isfinite(at_start)) return LapOrigin{lap.start, at_start};
    // The first finite sample in the lap...
    const std::size_t first = first_at_or_after(t, lap.start);
    std::size_t after = first;
    while (after < n && !(t[after] > lap.end) && !std::isfinite(v[after])) ++after;
    if (after >= n || t[after] > lap.end) return std::nullopt;
    // ...and the last one before the start: a dropout over the start is
    // bridged as the distance itself bridges it.
    for (std::size_t i = first; i-- > 0;) {
        if (!std::isfinite(v[i]) || !std::isfinite(t[i])) continue;
        const double span = t[after] - t[i];
        const double value = span > 0 ? v[i] + (lap.start - t[i]) * (v[after] - v[i]) / span : v[after];
        return LapOrigin{lap.start, value};
    }
    return LapOrigin{t[after], v[after]};
}

TimeSeries lap_relative_series(const TimeSeries& series, std::span<const Lap> laps) {
    const std::size_t n = std::min(series.times.size(), series.values.size());
    const std::span<const double> t(series.times.data(), n), v(series.values.data(), n);
    TimeSeries out{std::vector<double>(t.begin(), t.end()), std::vector<double>(n, kNaN)};
    for (const Lap& lap : laps) {
        const std::optional<LapOrigin> origin = lap_origin(t, v, lap);
        if (!origin) continue;
        for (std::size_t i = first_at_or_after(t, origin->time); i < n && !(t[i] > lap.end); ++i)
            if (std::isfinite(v[i])) out.values[i] = v[i] - origin->value;
    }
    return out;
}

std::optional<std::size_t> default_reference_lap(std::span<const Lap> laps, std::optional<std::size_t> chosen) {
    if (chosen && *chosen < laps.size()) return chosen;
    std::optional<std::size_t> best_timed, best_any;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (!best_any || shorter(laps[i], laps[*best_any])) best_any = i;
        if (is_timed_lap(laps[i], laps.size()) && (!best_timed || shorter(laps[i], laps[*best_timed])))
            best_timed = i;
    }
    return best_timed ? best_timed : best_any;
}

std::optional<std::size_t> comparison_reference(std::span<const ReferenceCandidate> candidates, ReferenceRule rule) {
    if (rule == ReferenceRule::Chosen) {
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i].chosen) return i;
    }
    const bool any_timed = std::any_of(candidates.begin(), candidates.end(),
                                       [](const ReferenceCandidate& c) { return is_timed_lap(c.lap, c.lap_count); });
    // A chosen reference that is gone falls back to the fastest of every candidate.
    const bool timed_only = rule != ReferenceRule::Chosen && any_timed;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ReferenceCandidate& c = candidates[i];
        if (timed_only && !is_timed_lap(c.lap, c.lap_count)) continue;
        if (rule == ReferenceRule::First) return i;
        if (!best || shorter(c.lap, candidates[*best].lap)) best = i;
    }
    return best;
}

} // namespace vorn
