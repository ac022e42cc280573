#include "core/distance.h"

#include <algorithm>
#include <cmath>

#include "core/analysis/lap_series.h"
#include "core/interp.h"

namespace vorn {

namespace {

// The first "distance" channel's (times, values) when usable.
const Channel* usable_distance(const Dataset& ds) {
    auto i = ds.find_channel("distance");
    if (!i) return nullptr;
    const Channel& ch = ds.channels[*i];
    const std::vector<double>& t = ch.time_base(ds.time);
    if (t.size() <= 1 || ch.values.size() != t.size()) return nullptr;
    return &ch;
}

// In compare mode "distance" starts again from 0 at every lap start, so the
// two samples around a lap boundary may belong to different laps, and a value
// interpolated between them means nothing. A lap's distance at its start and
// end is therefore also extended from its own two nearest samples; where the
// channel across the boundary disagrees with that (it steps back, or has no
// value), the lap's own reading stands, never below 0 at the start. A lap of
// one sample has no distance of its own.
double extended(const std::vector<double>& T, const std::vector<double>& V, std::size_t from, std::size_t to,
                double t) {
    if (!(T[to] != T[from])) return V[from];
    const double rate = (V[to] - V[from]) / (T[to] - T[from]);
    return V[from] + std::max(rate, 0.0) * (t - T[from]);
}

// `first`..`stop`: the samples strictly inside (t0, t1).
double distance_at_start(const std::vector<double>& T, const std::vector<double>& V, double t0, std::size_t first,
                         std::size_t stop) {
    if (first == 0 || first >= stop || T[first - 1] == t0 || !std::isfinite(V[first]))
        return interp_sorted(T, V, t0);
    const double own = first + 1 < stop ? std::max(extended(T, V, first, first + 1, t0), 0.0) : V[first];
    return std::isfinite(V[first - 1]) && V[first - 1] <= own ? interp_sorted(T, V, t0) : own;
}

double distance_at_end(const std::vector<double>& T, const std::vector<double>& V, double t1, std::size_t first,
                       std::size_t stop) {
    if (stop >= T.size() || first >= stop) return interp_sorted(T, V, t1);
    const std::size_t last = stop - 1;
    const double own = last > first ? extended(T, V, last, last - 1, t1) : V[last];
    return std::isfinite(V[stop]) && V[stop] >= V[last] ? interp_sorted(T, V, t1) : own;
}

// (elapsed, distance) rows of (T, V) from t0 to t1; see distance_time_table.
std::optional<std::pair<std::vector<double>, std::vector<double>>> table_between(const std::vector<double>& T,
                                                                                 const std::vector<double>& V,
                                                                                 double t0, double t1) {
    const auto first = static_cast<std::size_t>(std::upper_bound(T.begin(), T.end(), t0) - T.begin());
    const auto stop = static_cast<std::size_t>(std::lower_bound(T.begin(), T.end(), t1) - T.begin());
    double d0 = distance_at_start(T, V, t0, first, stop);
    // A distance that begins inside the stretch (a speed that starts late,
    // with no GPS to tell the lead-in) counts from its first value.
    for (std::size_t k = first; !std::isfinite(d0) && k < stop; ++k) d0 = V[k];
    std::vector<double> elapsed{0.0}, dist{0.0};
    for (std::size_t k = first; k < stop; ++k) {
        const double e = T[k] - t0, d = V[k] - d0;
        if (!std::isfinite(e) || !std::isfinite(d)) continue;
        if (e > elapsed.back() && d > dist.back()) {
            elapsed.push_back(e);
            dist.push_back(d);
        }
    }
    if (elapsed.size() == 1) return std::nullopt;
    const double e_end = t1 - t0, d_end = distance_at_end(T, V, t1, first, stop) - d0;
    if (e_end > elapsed.back() && d_end > dist.back()) {
        elapsed.push_back(e_end);
        dist.push_back(d_end);
    }
    return std::pair{std::move(elapsed), std::move(dist)};
}

} // namespace

std::optional<std::pair<std::vector<double>, std::vector<double>>> distance_channel(const Dataset& ds) {
    const Channel* ch = usable_distance(ds);
    if (!ch) return std::nullopt;
    return std::pair{ch->time_base(ds.time), ch->values};
}

std::optional<std::pair<std::vector<double>, std::vector<double>>> distance_time_table(const Dataset& ds,
                                                                                       double t0, double t1) {
    const Channel* ch = usable_distance(ds);
    if (!ch) return std::nullopt;
    return table_between(ch->time_base(ds.time), ch->values, t0, t1);
}

std::optional<std::pair<std::vector<double>, std::vector<double>>> travelled_time_table(const Dataset& ds,
                                                                                        double t0, double t1) {
    const std::optional<TimeSeries> d = distance_series(ds);
    if (!d || d->times.size() <= 1 || d->values.size() != d->times.size()) return distance_time_table(ds, t0, t1);
    return table_between(d->times, d->values, t0, t1);
}

} // namespace vorn
