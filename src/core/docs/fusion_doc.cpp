/*
 * Chooses which recorded channels feed the fusion inputs and turns a chosen channel into input
 * values. for_recording runs pick_input_channel once per input over ordered candidates and leaves
 * every other setting at its default. scaled_values looks the name up again in the recording it is
 * given, so an InputRef holds no pointer into a recording.
 */
#include "core/docs/fusion_doc.h"

#include <initializer_list>
#include <string_view>

#include "base/numbers.h"

namespace vorn {

namespace {

// The candidate list lives until the calling expression ends, so the span over it stays valid
// during the search.
InputRef pick(const std::vector<Channel>& channels, std::initializer_list<InputCandidate> candidates) {
    return pick_input_channel(channels, std::span<const InputCandidate>(candidates.begin(), candidates.size()));
}

} // namespace

std::optional<std::vector<double>> InputRef::scaled_values(const Dataset& recording) const {
    if (!channel) return std::nullopt;
    const auto i = recording.find_channel(*channel);
    if (!i) return std::nullopt;
    const std::vector<double>& raw = recording.channels[*i].values;
    std::vector<double> out(raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k) out[k] = raw[k] * mult;
    return out;
}

InputRef pick_input_channel(const std::vector<Channel>& channels, std::span<const InputCandidate> candidates) {
    for (const InputCandidate& c : candidates)
        for (const Channel& ch : channels)
            if (ch.name == c.name) return InputRef{std::string(c.name), c.mult};
    return InputRef{std::nullopt, candidates.empty() ? 1.0 : candidates.front().mult};
}

FusionConfig FusionConfig::for_recording(const Dataset& recording) {
    const std::vector<Channel>& names = recording.channels;
    FusionConfig c;
    c.mode = FusionMode::MonoAntenna;
    // Each input is chosen on its own: with only qmi_ax and acc_x recorded, ax takes qmi_ax with
    // kG.
    c.ax = pick(names, {{"bno_ax", kG}, {"qmi_ax", kG}, {"acc_x", 1.0}});
    c.ay = pick(names, {{"bno_ay", kG}, {"qmi_ay", kG}, {"acc_y", 1.0}});
    c.az = pick(names, {{"bno_az", kG}, {"qmi_az", kG}, {"acc_z", 1.0}});
    c.wx = pick(names, {{"bno_gx", kDegToRad}, {"qmi_gx", kDegToRad}, {"gyr_x", kDegToRad}});
    c.wy = pick(names, {{"bno_gy", kDegToRad}, {"qmi_gy", kDegToRad}, {"gyr_y", kDegToRad}});
    c.wz = pick(names, {{"bno_gz", kDegToRad}, {"qmi_gz", kDegToRad}, {"gyr_z", kDegToRad}});
    c.gps_lat = pick(names, {{"gps_lat", kDegToRad}});
    c.gps_lon = pick(names, {{"gps_lng", kDegToRad}});
    c.gps_alt = pick(names, {{"gps_alt", 1.0}});
    c.gps_speed = pick(names, {{"gps_speed_kmh", 1.0 / 3.6}});
    c.gps_course = pick(names, {{"gps_course", 1.0}});
    return c;
}

} // namespace vorn
