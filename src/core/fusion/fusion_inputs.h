#pragma once
// The fusion's inputs as series on the recording's time axis: one value per
// sample of the axis, whatever rate each channel was logged at, so the
// filters can step sample by sample without reading past a channel's end.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/docs/fusion_doc.h"

namespace vorn {

// An IMU input: the scaled values brought onto the axis by linear
// interpolation (end values held), then through `filter`. None when the
// input names no channel of the recording.
std::optional<std::vector<double>> fusion_input_series(const Dataset& recording, const InputRef& input,
                                                       const Filter& filter);

// A GNSS input: the scaled values held onto the axis (each sample takes the
// channel's last value at or before it, NaN before its first), so a fix
// logged at 10 Hz and repeated at the IMU rate stays one fix.
std::optional<std::vector<double>> fusion_held_series(const Dataset& recording, const InputRef& input);

// The same two on another axis (ascending seconds) than the recording's.
std::optional<std::vector<double>> fusion_input_series(const Dataset& recording, const InputRef& input,
                                                       const Filter& filter, const std::vector<double>& axis);
std::optional<std::vector<double>> fusion_held_series(const Dataset& recording, const InputRef& input,
                                                      const std::vector<double>& axis);

// The axis a fusion runs on: the recording's, unless the first accelerometer
// input (else the latitude) carries its own, longer, stamps, as in video
// telemetry where the recording's axis only spans the channels' times.
const std::vector<double>& fusion_axis(const Dataset& recording, const FusionConfig& config);

// Every input of a run on one axis: the six IMU series made finite (0
// throughout when the input names no channel) and the GNSS ones held, with
// the recording's "gps_valid" among them.
struct FusionSeries {
    std::array<std::vector<double>, 3> f, w;  // specific force, rate
    std::optional<std::vector<double>> lat, lon, alt, speed, course, valid;
};
FusionSeries read_fusion_series(const Dataset& recording, const FusionConfig& config, const std::vector<double>& axis);

// Sample k carries a usable fix: latitude finite and not 0, longitude
// finite, and "gps_valid" (when there is one) not 0. Latitude and longitude
// series must exist.
bool fusion_usable_fix(const FusionSeries& in, std::size_t k);

// Replaces every non-finite value by the last finite one before it (0 before
// any), so one bad IMU sample does not poison the integration after it.
void hold_last_finite(std::vector<double>& values);

} // namespace vorn
