#pragma once
// The recording read at the shared cursor time by the 3D windows.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/dataset.h"

namespace vorn {

// Raw value (no calibration) of the channel named exactly `name` at the
// sample nearest to t (a tie takes the earlier sample; t outside the times
// takes the first or last). A channel on its own time base is read on its own
// times, else on the recording's axis. None when the channel is absent, the
// times hold fewer than 2 samples, the index passes the values, or the value
// is not finite.
std::optional<double> channel_value_nearest(const Dataset& ds, std::string_view name, double t);

// The first candidate that names a channel exactly; "" when none does.
std::string first_present_channel(const Dataset& ds, const std::array<std::string_view, 4>& candidates);

} // namespace vorn
