#include "core/view3d/channel_lookup.h"

#include <algorithm>
#include <cmath>

namespace vorn {

std::optional<double> channel_value_nearest(const Dataset& ds, std::string_view name, double t) {
    const auto at = ds.find_channel(name);
    if (!at) return std::nullopt;
    const Channel& ch = ds.channels[*at];
    // Recordings that keep every channel on its own times (VBOX, GoPro) have
    // a main axis of two samples; an index on it says nothing of the channel.
    const std::vector<double>& times = ch.time_base(ds.time);
    if (times.size() < 2) return std::nullopt;
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    std::size_t i = std::size_t(it - times.begin());
    if (i == times.size()) {
        i = times.size() - 1;
    } else if (i > 0 && t - times[i - 1] <= times[i] - t) {
        i = i - 1;
    }
    if (i >= ch.values.size() || !std::isfinite(ch.values[i])) return std::nullopt;
    return ch.values[i];
}

std::string first_present_channel(const Dataset& ds, const std::array<std::string_view, 4>& candidates) {
    for (const std::string_view name : candidates)
        if (ds.find_channel(name)) return std::string(name);
    return {};
}

} // namespace vorn
