#pragma once
// Display filters of a channel over time-stamped values with irregular steps
// and gaps. They smooth what is shown and analysed, never the stored samples;
// NaN samples keep their place and do not poison their neighbours.
#include <span>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// t in seconds, non-decreasing, normally as long as v. A sample without a time
// stamp (t shorter than v) comes out NaN.
std::vector<double> apply_channel_filter(const Filter& filter, std::span<const double> t,
                                         std::span<const double> v);

// First-order recursive low-pass whose factor follows each actual time step.
std::vector<double> low_pass_filter(std::span<const double> t, std::span<const double> v, double cutoff_hz);

// Centred moving average over a window of window_ms milliseconds, closed at both ends.
std::vector<double> moving_average_filter(std::span<const double> t, std::span<const double> v,
                                          double window_ms);

} // namespace vorn
