#include "core/distance.h"

#include <algorithm>
#include <cmath>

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
    const std::vector<double>& T = ch->time_base(ds.time);
    const std::vector<double>& V = ch->values;
    const double d0 = interp_sorted(T, V, t0);
    std::vector<double> elapsed{0.0}, dist{0.0};
    const auto first = static_cast<std::size_t>(std::upper_bound(T.begin(), T.end(), t0) - T.begin());
    const auto stop = static_cast<std::size_t>(std::lower_bound(T.begin(), T.end(), t1) - T.begin());
    for (std::size_t k = first; k < stop; ++k) {
        const double e = T[k] - t0, d = V[k] - d0;
        if (!std::isfinite(e) || !std::isfinite(d)) continue;
        if (e > elapsed.back() && d > dist.back()) {
            elapsed.push_back(e);
            dist.push_back(d);
        }
    }
    if (elapsed.size() == 1) return std::nullopt;
    const double e_end = t1 - t0, d_end = interp_sorted(T, V, t1) - d0;
    if (e_end > elapsed.back() && d_end > dist.back()) {
        elapsed.push_back(e_end);
        dist.push_back(d_end);
    }
    return std::pair{std::move(elapsed), std::move(dist)};
}

} // namespace vorn
