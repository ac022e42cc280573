#include "core/fusion/fusion_inputs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/filters.h"
#include "core/interp.h"

namespace vorn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The channel's own time stamps, else the recording's axis; cut to the
// length both the stamps and the values have.
struct Source {
    std::span<const double> times;
    std::span<const double> values;
};

Source source_of(const Dataset& ds, const Channel& ch, const std::vector<double>& values) {
    const std::vector<double>& times = ch.time_base(ds.time);
    const std::size_t m = std::min(times.size(), values.size());
    return {std::span<const double>(times).first(m), std::span<const double>(values).first(m)};
}

const Channel* channel_of(const Dataset& ds, const InputRef& input) {
    if (!input.channel) return nullptr;
    const auto i = ds.find_channel(*input.channel);
    return i ? &ds.channels[*i] : nullptr;
}

} // namespace

std::optional<std::vector<double>> fusion_input_series(const Dataset& ds, const InputRef& input, const Filter& filter) {
    auto scaled = input.scaled_values(ds);
    if (!scaled) return std::nullopt;
    const Channel& ch = *channel_of(ds, input);
    std::vector<double> on_axis;
    if (!ch.time && scaled->size() == ds.time.size()) {
        on_axis = std::move(*scaled);
    } else {
        const Source src = source_of(ds, ch, *scaled);
        if (src.times.empty()) on_axis.assign(ds.time.size(), kNaN);
        else on_axis = interp_sorted_many(src.times, src.values, ds.time);
    }
    if (filter.kind == FilterKind::None) return on_axis;
    return apply_channel_filter(filter, ds.time, on_axis);
}

std::optional<std::vector<double>> fusion_held_series(const Dataset& ds, const InputRef& input) {
    auto scaled = input.scaled_values(ds);
    if (!scaled) return std::nullopt;
    const Channel& ch = *channel_of(ds, input);
    if (!ch.time && scaled->size() == ds.time.size()) return scaled;
    const Source src = source_of(ds, ch, *scaled);
    std::vector<double> out(ds.time.size(), kNaN);
    std::size_t j = 0;  // samples of the source at or before the current time
    for (std::size_t k = 0; k < ds.time.size(); ++k) {
        while (j < src.times.size() && src.times[j] <= ds.time[k]) ++j;
        if (j > 0) out[k] = src.values[j - 1];
    }
    return out;
}

void hold_last_finite(std::vector<double>& values) {
    double last = 0.0;
    for (double& v : values) {
        if (std::isfinite(v)) last = v;
        else v = last;
    }
}

} // namespace vorn
