#pragma once
// The X/Y view of a plot window of kind Xy: Y curves against one X curve,
// paired by time (sample by sample on a shared time base), each Y curve in its own vertical frame
// with its own coloured scale. show_xy_view draws one frame; the rules it
// applies (X curve, frames, margin, readout, hover pick, box zoom) are the
// free functions below, which need no GUI.
#include <imgui.h>

#include <array>
#include <memory>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plot/mapped.h"
#include "plot/plot.h"
#include "plot_window/plot_window.h"

namespace vorn {

using XyBounds = std::array<double, 4>;  // x low, x high, y low, y high (plot units)

// Y of the plot is a frame fraction; a value v of a curve with range r and
// frame f (bottom, top) lies at f.bottom + (f.top − f.bottom) × (v − r.lo) / max(r.hi − r.lo, ε).
inline constexpr double kXyEps = 2.220446049250313e-16;
inline constexpr double kXyYLow = -0.02, kXyYHigh = 1.02;

// Keeps exactly one X curve: with none, the first Y curve becomes X when
// there are at least two Y curves. Every Y curve's x_axis becomes 0, and a
// single_curve past the last Y curve is cleared. False when there is nothing
// to plot (no X curve, or no Y curve): the empty state.
bool apply_x_curve_rule(PlotWindow& w);

// (bottom, top) frame fractions of every Y curve, by the window's Y layout.
std::vector<Range> xy_frames(const PlotWindow& w);
// Overlay and Manual give each visible curve its own scale column.
bool xy_per_curve_scales(const YLayout& layout);
// Left margin of the scales, in points.
float xy_margin(const YLayout& layout, std::size_t visible);
// Left edge of the plot area in a region [left, right]: it keeps at least 60
// points of width, and never starts left of the region.
float xy_plot_left(float left, float right, float margin);
// Right edge of the c-th visible curve's scale column.
float xy_scale_edge(const YLayout& layout, float left, float margin, std::size_t visible, std::size_t c);

// Y curves drawn: not hidden and, with single_curve set, only that one.
std::vector<std::size_t> xy_visible_curves(const PlotWindow& w);
// The curve's cached full range; (0, 1) when it is not finite and increasing.
Range xy_value_range(const PlotCurve& c);
double xy_to_frame(double v, Range range, Range frame);
// Index of the sample nearest t on a sorted time axis (the earlier one on a
// tie); none for an empty axis or a NaN time (a compared lap that reaches no
// shared distance has no place in the recording).
std::optional<std::size_t> xy_cursor_sample(std::span<const double> times, double t);

// "label = 1,235" (3 decimals, localised) or "label = NaN"; `fit_degree`
// adds "  (BF°n)".
std::string xy_readout_text(const std::string& label, double value, std::optional<std::uint64_t> fit_degree = {});
// The value a readout shows: values[i], NaN without a sample or past the end.
double xy_value_at(std::span<const double> values, std::optional<std::size_t> i);
// A primary click on the row of curve `row`: selects it, or clears the selection when it was selected.
void xy_click_readout(PlotWindow& w, std::size_t row);
// Struck-through rows: hidden, or excluded by single_curve.
bool xy_row_struck(const PlotWindow& w, std::size_t row);

// The French/English hint line under the plot.
const char* xy_hint_text();

// One Y curve as the hover pick sees it.
struct XyPickCurve {
    std::span<const double> x, y;
    Range range, frame;
};
struct XyPick {
    std::size_t curve = 0;  // position in the list handed to xy_hover_pick
    std::size_t index = 0;  // sample index
    float distance = 0.0f;  // points
};
inline constexpr float kXySnapPx = 26.0f;
// The sample nearest `pointer` on screen; every s-th pair (s = max(1, n / 60000))
// of each curve, non-finite pairs skipped, the first curve kept on a tie.
std::optional<XyPick> xy_hover_pick(const ui::PlotView& view, std::span<const XyPickCurve> curves, ImVec2 pointer);

// A right-drag from a to b released: when both sides exceed 8 points, pushes
// the current bounds, empties the redo list and requests the box. True when it zoomed.
bool xy_box_zoom(PlotWindow& w, const ui::PlotView& view, ImVec2 a, ImVec2 b);

// What the X/Y view hands the plot contents for one frame.
struct XyPlotInput {
    std::optional<XyBounds> fixed_bounds;
    std::optional<Range> normalised_x;  // set: show this X and −0.02 … 1.02
    std::span<const std::size_t> visible;
    const std::vector<PlotCurve>* curves = nullptr;
    const std::vector<PlotCurve>* x_curves = nullptr;
    YLayout layout;
    bool points = false;
    XyMarker marker = XyMarker::Circle;
    float point_radius = 2.0f;
    bool point_filled = true;
    const Dataset* dataset = nullptr;
    std::span<const Range> ranges;  // per Y curve
    std::span<const Range> frames;  // per Y curve
    std::optional<std::size_t> selected;
    std::optional<std::size_t> cursor_sample;
    ui::Rgba cursor_colour{255, 255, 255, 255};
};
// The X curve of a Y curve: its x_axis, a number past the end meaning the last.
const PlotCurve* xy_x_curve_of(const PlotCurve& y, const std::vector<PlotCurve>& x_curves);
// Y's values paired with the X curve's samples: Y's own list when both share
// one time base, else Y resampled linearly onto X's times (NaN outside Y's
// span), so channels of different rates meet by time and not by index.
// `hold` keeps a resampled list alive while `values` is in use.
struct XyPaired {
    std::span<const double> values;
    std::shared_ptr<const std::vector<double>> hold;
};
XyPaired xy_paired_values(const PlotCurve& x, const PlotCurve& y, const Dataset& ds);
// How a curve's values are put into its frame (the rule above).
ui::YMap xy_frame_map(Range range, Range frame);
// Finite pairs of the first min(|x|, |y|) samples, Y mapped into the frame;
// `out` is reused.
void collect_xy_points(std::span<const double> x, std::span<const double> y, Range range, Range frame,
                       std::vector<ui::PlotPoint>& out);
// Bounds commands, curves, cursor points and lane lines (inside
// begin_plot/end_plot). The plot reads the curves' values when it draws: the
// lists returned hold the resampled ones, to be kept until end_plot.
std::vector<XyPaired> xy_plot_contents(const XyPlotInput& in);

// The view: draws the window in the current ImGui region and handles its input.
void show_xy_view(PlotWindow& w, const Dataset& ds, double& cursor);

} // namespace vorn
