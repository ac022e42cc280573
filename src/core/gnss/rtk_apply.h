#pragma once
// The logger's GPS track corrected in the position domain: at each of its
// samples, the base's error at the same UTC instant is taken off. The result
// is new channels; the recording itself is left as it is.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/analysis/derived_store.h"
#include "core/dataset.h"
#include "core/gnss/rtk_job.h"

namespace vorn::gnss {

// Linear interpolation of (ts ascending, vs), held at the end values outside;
// of two equal bracketing times the left value is taken. `ts` must not be empty.
double rtk_interp_at(std::span<const double> ts, std::span<const double> vs, double x);

// The median (element n/2 of the sorted list, the upper middle for an even
// count) of the finite, non-zero stored values of the channel named exactly
// `name`; none when the channel is missing or no value qualifies.
std::optional<double> channel_median(const Dataset& recording, std::string_view name);

// "gps_rtk_lat", "gps_rtk_lng" (deg), "gps_rtk_alt" when the altitude channel
// is named and found, then "gps_rtk_de", "gps_rtk_dn" (m) on the latitude
// channel's times. `offset` is the session start in UTC seconds: recording
// time + offset is the solution's time. Latitude and longitude are found by
// exact name ("Canal {} introuvable."); a latitude with no finite, non-zero
// value fails ("Canal latitude vide."), a solution without epochs or with
// series of unequal length too ("Solution RTK vide.").
Result<std::vector<RtkChannel>> apply_rtk_correction(const Dataset& recording, const RtkSolution& solution,
                                                     std::string_view lat_name, std::string_view lon_name,
                                                     std::optional<std::string_view> alt_name, double offset);

} // namespace vorn::gnss
