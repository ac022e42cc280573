#pragma once
#include "core/dataset.h"

namespace vorn {

// A channel's native rate in Hz, from the median positive step of at most 129
// steps taken from the middle of its time base (own, or the dataset's axis).
// 0 when no rate can be told. Cost does not grow with the recording's length.
double estimate_sample_period(const Dataset& ds, const Channel& ch);

} // namespace vorn
