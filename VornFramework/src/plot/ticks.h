#pragma once
// Tick positions and tick texts of the plot axes and of the value scales the
// views paint beside a plot. Pure functions: no ImGui.
#include <string>
#include <vector>

namespace vorn::ui {

// The label of a tick at `value` when ticks are `step` apart: as many decimals
// as the step needs (−log10 step rounded up, 0 to 16), localised (decimal
// comma and true minus in French). Step 0.25 → 1 decimal, 0.5 → 1, 5 → 0.
std::string plot_tick_label(double value, double step);

// Regular ticks of an axis: `count` values first, first + step, ...
struct AxisTicks {
    double first = 0.0, step = 1.0;
    int count = 0;
    double value(int i) const { return first + step * double(i); }
};

// Ticks at a 1-2-5 step across lo..hi so that neighbours are at least
// `min_spacing_px` apart on an axis `length_px` long; at most 200 ticks. A
// tick up to 2 px beyond an end counts as on it.
AxisTicks axis_ticks(double lo, double hi, float length_px, float min_spacing_px);

// Where a tick label `size` long starts along its axis: centred on its tick
// at `centre`, moved inside lo..hi when it would cross an edge (a label at the
// plot's edge is shifted in, never cut or dropped); a label longer than lo..hi
// starts at lo.
float label_start_inside(float centre, float size, float lo, float hi);

struct ValueTick {
    double value = 0.0;
    std::string text;  // localised, with the scale's decimals
};

// The ticks of a vertical value scale for lo..hi over a band `band_px` tall:
// about one tick per 40 px (2 to 12 wanted), a 1-2-5-10 step, labels with the
// decimals the step needs (at most 6), at most 64 ticks. Empty when hi <= lo.
// A tick up to 2 px beyond an end of the band counts as on it (the painter
// draws it at that end).
std::vector<ValueTick> value_scale_ticks(double lo, double hi, double band_px);

} // namespace vorn::ui
