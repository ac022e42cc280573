/*
 * Derives distance and GPS acceleration channels from a recording and writes them into its
 * dataset. add_load_channels tests which are absent, gets the numbers from distance_series and
 * compute_gps_accel, and hands each batch down to store_derived_channels. That function runs
 * derived_length_fault over the whole batch before its first write, so a refused batch leaves the
 * dataset as it was.
 */
#include "core/analysis/derived_store.h"

#include <fmt/format.h>

#include "core/analysis/lap_series.h"

namespace vorn {

std::optional<Msg> derived_length_fault(const Dataset& ds, const std::vector<DerivedChannel>& channels) {
    for (const DerivedChannel& ch : channels) {
        // Without its own times a channel is measured against ds.time: 3 values on a 4-sample
        // recording are a fault.
        const std::size_t times = ch.time ? ch.time->size() : ds.time.size();
        if (ch.values.size() == times) continue;
        return fail(fmt::format("Canal calculé « {} » : {} valeurs pour {} instants ; aucun canal n'a été enregistré.",
                                ch.name, ch.values.size(), times),
                    fmt::format("Computed channel \u201c{}\u201d: {} values for {} times; no channel was stored.",
                                ch.name, ch.values.size(), times));
    }
    return std::nullopt;
}

Result<void> store_derived_channels(Dataset& ds, std::vector<DerivedChannel> channels) {
    if (std::optional<Msg> fault = derived_length_fault(ds, channels)) return *fault;
    for (DerivedChannel& ch : channels)
        ds.upsert_virtual_channel(ch.name, std::move(ch.values), std::move(ch.time), ch.unit);
    return {};
}

Result<void> add_gps_accel_channels(Dataset& ds, GpsAccel accel) {
    std::vector<DerivedChannel> channels;
    // The times are copied here and for the next channel, and moved only into the third; moved
    // earlier, they would be empty for the later ones, whose values would then fail the length
    // check.
    channels.push_back({"gps_a_long", "g", std::move(accel.a_long), accel.times});
    channels.push_back({"gps_a_lat", "g", std::move(accel.a_lat), accel.times});
    channels.push_back({"gps_slope", "%", std::move(accel.slope_pct), std::move(accel.times)});
    return store_derived_channels(ds, std::move(channels));
}

std::optional<Msg> add_load_channels(Dataset& ds) {
    std::optional<Msg> fault;
    if (!ds.find_channel("distance")) {
        if (std::optional<TimeSeries> d = distance_series(ds)) {
            std::vector<DerivedChannel> distance;
            distance.push_back({"distance", "m", std::move(d->values), std::move(d->times)});
            if (auto r = store_derived_channels(ds, std::move(distance)); !r) fault = r.error();
        }
    }
    // One of the three is enough to skip the batch, since storing it would replace the recording's
    // own channel of that name.
    if (!ds.find_channel("gps_a_long") && !ds.find_channel("gps_a_lat") && !ds.find_channel("gps_slope")) {
        if (std::optional<GpsAccel> g = compute_gps_accel(ds)) {
            if (auto r = add_gps_accel_channels(ds, std::move(*g)); !r) fault = r.error();
        }
    }
    return fault;
}

} // namespace vorn
