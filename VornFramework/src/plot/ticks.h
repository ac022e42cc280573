#pragma once
// Tick positions and tick texts of the plot axes and of the value scales the
// views paint beside a plot. Pure functions: no ImGui.
#include <string>
#include <vector>

namespace vorn::ui {

// The label of a tick at `value` when ticks are `step` apart: as many decimals
// as the step needs (−log10 step rounded, halves away from zero, 0 to 16),
// localised (decimal comma and true minus in French). Step 0.25 → 1 decimal.
std::string plot_tick_label(double value, double step);

// Regular ticks of an axis: `count` values first, first + step, ...
struct AxisTicks {
    double first = 0.0, step = 1.0;
    int count = 0;
    double value(int i) const { return first + step * double(i); }
};

// Ticks at a 1-2-5 step across lo..hi so that neighbours are at least
// `min_spacing_px` apart on an axis `length_px` long; at most 200 ticks.
AxisTicks axis_ticks(double lo, double hi, float length_px, float min_spacing_px);

struct ValueTick {
    double value = 0.0;
    std::string text;  // localised, with the scale's decimals
};

// The ticks of a vertical value scale for lo..hi over a band `band_px` tall:
// about one tick per 40 px (2 to 12 wanted), a 1-2-5-10 step, labels with the
// decimals the step needs (at most 6), at most 64 ticks. Empty when hi <= lo.
std::vector<ValueTick> value_scale_ticks(double lo, double hi, double band_px);

} // namespace vorn::ui
