#include "core/fusion/fusion_inputs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>

#include "core/filters.h"
#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {
namespace {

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
    return fusion_input_series(ds, input, filter, ds.time);
}

std::optional<std::vector<double>> fusion_held_series(const Dataset& ds, const InputRef& input) {
    return fusion_held_series(ds, input, ds.time);
}

const std::vector<double>& fusion_axis(const Dataset& ds, const FusionConfig& cfg) {
    for (const InputRef* input : {&cfg.ax, &cfg.ay, &cfg.az, &cfg.gps_lat})
        if (const Channel* ch = channel_of(ds, *input); ch && ch->time)
            return ch->time->size() > ds.time.size() ? *ch->time : ds.time;
    return ds.time;
}

std::optional<std::vector<double>> fusion_input_series(const Dataset& ds, const InputRef& input, const Filter& filter,
                                                       const std::vector<double>& axis) {
    auto scaled = input.scaled_values(ds);
    if (!scaled) return std::nullopt;
    const Channel& ch = *channel_of(ds, input);
    std::vector<double> on_axis;
    if (!ch.time && &axis == &ds.time && scaled->size() == axis.size()) {
        on_axis = std::move(*scaled);
    } else {
        const Source src = source_of(ds, ch, *scaled);
        if (src.times.empty()) on_axis.assign(axis.size(), kNaN);
        else on_axis = interp_sorted_many(src.times, src.values, axis);
    }
    if (filter.kind == FilterKind::None) return on_axis;
    return apply_channel_filter(filter, axis, on_axis);
}

std::optional<std::vector<double>> fusion_held_series(const Dataset& ds, const InputRef& input,
                                                      const std::vector<double>& axis) {
    auto scaled = input.scaled_values(ds);
    if (!scaled) return std::nullopt;
    const Channel& ch = *channel_of(ds, input);
    if (!ch.time && &axis == &ds.time && scaled->size() == axis.size()) return scaled;
    const Source src = source_of(ds, ch, *scaled);
    std::vector<double> out(axis.size(), kNaN);
    std::size_t j = 0;  // samples of the source at or before the current time
    for (std::size_t k = 0; k < axis.size(); ++k) {
        while (j < src.times.size() && src.times[j] <= axis[k]) ++j;
        if (j > 0) out[k] = src.values[j - 1];
    }
    return out;
}

FusionSeries read_fusion_series(const Dataset& ds, const FusionConfig& cfg, const std::vector<double>& axis) {
    FusionSeries in;
    const InputRef* acc[3] = {&cfg.ax, &cfg.ay, &cfg.az};
    const InputRef* gyr[3] = {&cfg.wx, &cfg.wy, &cfg.wz};
    for (int i = 0; i < 3; ++i) {
        in.f[i] = fusion_input_series(ds, *acc[i], cfg.accel_filter, axis).value_or(std::vector<double>(axis.size(), 0.0));
        in.w[i] = fusion_input_series(ds, *gyr[i], cfg.gyro_filter, axis).value_or(std::vector<double>(axis.size(), 0.0));
        hold_last_finite(in.f[i]);
        hold_last_finite(in.w[i]);
    }
    in.lat = fusion_held_series(ds, cfg.gps_lat, axis);
    in.lon = fusion_held_series(ds, cfg.gps_lon, axis);
    in.alt = fusion_held_series(ds, cfg.gps_alt, axis);
    in.speed = fusion_held_series(ds, cfg.gps_speed, axis);
    in.course = fusion_held_series(ds, cfg.gps_course, axis);
    in.valid = fusion_held_series(ds, InputRef{"gps_valid", 1.0}, axis);
    return in;
}

bool fusion_usable_fix(const FusionSeries& in, std::size_t k) {
    const double la = (*in.lat)[k], lo = (*in.lon)[k];
    if (in.valid && !((*in.valid)[k] != 0.0)) return false;
    return std::isfinite(la) && la != 0.0 && std::isfinite(lo);
}

void hold_last_finite(std::vector<double>& values) {
    double last = 0.0;
    for (double& v : values) {
        if (std::isfinite(v)) last = v;
        else v = last;
    }
}

} // namespace vorn
