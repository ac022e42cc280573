#pragma once
// The dashboard instruments: G-G diagram, bar graph, gauges and value display.
// The rules below are plain functions over the window and recording so that
// tests reach them without a frame; the show_* functions paint with the draw
// list (no plot widget) and hold the context menus.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include "plot_window/plot_window.h"

namespace vorn {

// A round number at or above x: p × (1, 2, 5 or 10), p a power of ten; 1 when
// x is not a positive normal number.
double nice_number(double x);

// The value of the sample nearest in time to t (ties to the earlier sample,
// the first before the start, the last past the end); NaN when the time base
// is empty or the index lies beyond the values.
double nearest_sample_value(std::span<const double> times, std::span<const double> values, double t);

// The recording's first to last time, 0…1 when the axis is empty or flat.
Range recording_period(const Dataset& ds);

// --- G-G diagram ---

// The time window of the cloud: the recording, cut down to the linked zoom
// when following it.
Range gg_time_window(const PlotWindow& w, const Dataset& ds);
// Every sample up to 39,999 in range, then every k-th: at most 40,000 points.
std::size_t gg_decimation_step(std::size_t samples_in_range);
// The cloud for `window`, rebuilt only when a key field changed.
const std::vector<std::pair<float, float>>& gg_cloud(PlotWindow& w, const Dataset& ds, Range window);
// max(nice(max(m, 1e-6)), m) for m the largest |coordinate|.
double gg_auto_scale(std::span<const std::pair<float, float>> points);

struct GgGrid {
    double step = 1.0;
    int decimals = 0;
    std::vector<double> radii;
};
GgGrid gg_grid(double scale);
// Decimals of a label for a step or quarter range q: min(−floor(log10 q), 6) below 1, else 0.
int label_decimals(double q);
// [S, E): the lateral samples of the 1.5 s before the cursor; empty for a NaN cursor.
std::pair<std::size_t, std::size_t> gg_trail_range(std::span<const double> times, std::size_t values, double cursor);
// The "échelle max" commit: max(v, 0), NaN giving 0 (automatic).
double gg_max_from_input(double v);
// Swaps the lateral and longitudinal curves and drops the cached cloud.
void gg_swap_axes(PlotWindow& w);

// --- Bar graph and gauges ---

// (lo, hi) made drawable: equal or reversed ends widened around lo by
// max(5 % of |lo|, 0.5); a non-finite end gives 0…1.
Range instrument_range(double lo, double hi);
// The curve's Fixed scale, else its full range, made drawable.
Range curve_instrument_range(const PlotCurve& c);
double range_fraction(double v, Range r);
// The min/max marks' period: the recording, replaced by the linked zoom when following it.
Range bars_period(const PlotWindow& w, const Dataset& ds);
// Min and max of the finite values with period start ≤ time ≤ period end; none without any.
std::optional<Range> finite_min_max_in(std::span<const double> times, std::span<const double> values, Range period);
// The bar's base: 0 when the range straddles zero, else its low end.
double bar_base(Range r);

struct GaugeGrid {
    std::size_t columns = 1, rows = 1;
};
GaugeGrid gauge_grid(std::size_t n);
float gauge_radius(float cell_w, float cell_h);
// n + 1 points of the dial from fraction `from` to `to`; 210° is 0, −30° is 1.
std::vector<ImVec2> collect_gauge_arc_points(ImVec2 centre, float radius, double from, double to, int n = 40);

struct GaugeEntry {
    double value = 0.0;
    Rgba color{0, 0, 0, 255};
    bool reference = false;
};
// The channel named `name` in the selection's recording at `time`; none when absent.
std::optional<GaugeEntry> selection_value_at(const PlotCurve& c, const std::string& name, const Dataset& loaded,
                                             const Selection& sel, double time);
std::vector<GaugeEntry> gauge_entries(const PlotCurve& c, const Dataset& ds, std::span<const Selection> selections,
                                      std::span<const double> selection_times);

// "{:.3f} {unit}" localised and trimmed at the end; "—" for a non-finite value.
std::string format_gauge_number(const std::string& unit, double value);

// --- Value display ---

struct ValueSizes {
    float row = 0.0f, big = 0.0f, name = 0.0f, small = 0.0f;
};
ValueSizes value_display_sizes(float area_height, std::size_t curves);
// The pixel size at which a text `width` wide when drawn at `px` fits in
// `available`: `px` when it fits already, else smaller in proportion (a
// text's width follows its size). The sizes above are upper bounds: a number
// shrinks rather than lose digits past the row's edge.
float fit_text_px(float px, float width, float available);
// The change since the datum and the compared values: "Δ+1.000   L1 : 2.000".
std::string value_small_line(double v, std::optional<double> datum_value,
                             std::span<const std::pair<std::string, double>> compared);

// --- Views ---

void show_gg_diagram(PlotWindow& w, const Dataset& ds, double cursor);
// `span`: in compare mode, the loaded recording's compared lap, read alone.
void show_bargraph(PlotWindow& w, const Dataset& ds, double cursor, std::optional<Range> span = std::nullopt);
void show_gauges(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections, double cursor);
void show_value_display(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections, double cursor);

} // namespace vorn
