#pragma once
// The heat colour scale of the spectral and density views: dark blue through
// cyan and orange to red.
#include "framework/palette.h"

namespace vorn {

// x clamped to 0…1 on four stops, (24, 42, 74) at 0, (47, 182, 214) at 0.4,
// (245, 166, 35) at 0.7 and (224, 58, 58) at 1, each channel interpolated
// linearly between its two stops and truncated; then alpha 190 with the
// channels premultiplied (rounded). NaN gives the first stop.
ui::Rgba heat_color(double x);

} // namespace vorn
