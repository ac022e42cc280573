#pragma once
// The time and distance trace of a plot window of kind Time: channels against
// time (or distance), stacked in areas, lanes or bands, with the shared cursor,
// readouts, value scales, keys, zoom history and the Max & Min and Go-to tool
// windows. The per-frame view is show_time_trace; the rules it applies are the
// free functions below, which need no GUI.
#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "plot_window/plot_window.h"

namespace vorn {

// What the X axis of a trace is this frame.
struct TraceAxis {
    XMapping mapping;                 // empty: X is time
    std::vector<XMapping> series;     // compare mode: per selection, elapsed s → X (may be empty)
    Range time_extent{0.0, 1.0};      // s
    Range x_extent{0.0, 1.0};         // X units, ordered
    std::string label;                // under the X ticks
    std::string axis_link, cursor_link;
};

// Time extent of a recording: first..last of its axis, 0..1 when it is empty
// or not increasing. In compare mode 0..the longest selection (at least 1e-6 s).
Range trace_time_extent(const Dataset& ds, std::span<const Selection> selections);
// Axis kind, mapping, extents, label and link groups of a window this frame.
TraceAxis trace_axis(const PlotWindow& w, const Dataset& ds, std::span<const Selection> selections);

// The interval r moved (not resized) to lie within xlo..xhi; the whole extent
// when r is at least as wide as it.
Range keep_inside_extent(Range r, double xlo, double xhi);
// The wheel in points, as the zoom rule counts it: ImGui reports notches, and
// one notch is a desktop line scroll of 50 points (a zoom of about 12 %).
inline constexpr double kWheelPointsPerNotch = 50.0;
inline double wheel_points(float notches) { return static_cast<double>(notches) * kWheelPointsPerNotch; }
// The X bounds of this frame: wheel zoom by exp(-0.0025 × wheel points) about the
// cursor (its X, clamped into the bounds) while hovered, replaced by a pending
// zoom when there is one, then kept inside the extent.
Range trace_x_bounds(Range current, double wheel, bool hovered, double cursor_x, std::optional<Range> pending,
                     Range x_extent);
// Y bounds to command: -0.015..1.015 when normalised, the padded combined
// range for SharedAutoVisible, the fixed range for SharedFixed, none for
// SharedAuto (the widget fits).
std::optional<Range> trace_y_bounds(bool normalised, const YLayout& layout, Range combined);

// Areas, bands and the left margin of the value scales.
struct TraceLayout {
    bool normalised = false;
    std::vector<Range> area_bands;
    std::vector<Range> curve_bands;  // one per curve when normalised, else empty
    float margin = 58.0f;
};
// Also normalises `area_heights` in the window: [1] when empty, at most 10.
TraceLayout trace_layout(PlotWindow& w);
// Area index of a curve: its `area` capped at the last area.
std::size_t curve_area(const PlotCurve& c, std::size_t areas);
// v mapped into band when there is one: lo + (v − r.lo) / max(r.hi − r.lo, 2^-52) × (hi − lo).
double map_into_band(double v, const std::vector<Range>& bands, std::size_t curve, Range r);

// Whether the plot draws the vertical cursor line, and whether curve i gets a
// cursor mark (line or cross), for the window's cursor mode.
bool draws_cursor_line(CursorMode mode, bool has_selected_curve);
bool draws_cursor_mark(CursorMode mode, bool curve_is_selected);

// Among the visible curves, the one with the most values (the later on a tie)
// gives the sample time nearest to t (shift included); t when none.
double snap_cursor_to_samples(const std::vector<PlotCurve>& curves, const Dataset& ds, double t);

// " min", " max", … ; empty for Current.
const char* readout_suffix(ReadoutStat stat);
// "label suffix = s" (3 decimals, localised) or "… = —", with "  Δ±d" when
// the datum value is known, and "▶ " in front for the selected curve.
std::string readout_text(const std::string& label, ReadoutStat stat, double s, std::optional<double> datum_value,
                         bool selected);
// "12,345 s", "12,345 s  Δ+1,000 s", "850 m  12,345 s" …
std::string cursor_label_text(double cursor, std::optional<double> cursor_x, std::optional<double> datum);
// Compare-mode readout: "label suffix marker — selection = s".
std::string compare_readout_text(const std::string& label, ReadoutStat stat, bool rezeroed_after_start,
                                 const std::string& selection_label, double s);

// A number for the clipboard: a point, a hyphen-minus, and NaN / inf / -inf
// spelled out, in both languages.
std::string plain_number(double v, int decimals);
// The Max & Min table as tab-separated text, numbers unlocalised.
std::string max_min_copy_text(std::span<const MinMaxRow> rows);
// "T1 = … s    T2 = … s", localised.
std::string max_min_range_label(double t1, double t2);
// The cursor a Go-to text asks for: the number limited to the extent; none
// when the text is not a number.
std::optional<double> go_to_target(const std::string& text, Range time_extent);

// The plot contents of one frame (inside begin_plot/end_plot).
struct TimePlotInput {
    double wheel = 0.0;  // points
    const TraceAxis* axis = nullptr;
    double cursor = 0.0;
    std::optional<Range> pending_zoom;
    PlotWindow* window = nullptr;
    const Dataset* dataset = nullptr;
    std::span<const Selection> selections;
    const TraceLayout* layout = nullptr;
    Rgba cursor_colour{255, 255, 255, 255};
};
struct TimePlotOutput {
    Range visible_time{0.0, 1.0};
    std::optional<double> cursor;  // the pointer's time while hovered
};
TimePlotOutput time_plot_contents(const TimePlotInput& in);

// The view: draws the window's trace in the current ImGui region.
void show_time_trace(PlotWindow& w, const Dataset& ds, double& cursor, std::span<const Selection> selections);

// The two tool windows of a time window (drawn after its trace).
void max_min_window(PlotWindow& w, const Dataset& ds, double& cursor, Range visible_time, Range time_extent);
void go_to_window(PlotWindow& w, double& cursor, Range time_extent);

// ui::Rgba of a curve colour.
inline ui::Rgba to_ui(Rgba c) { return ui::Rgba{c[0], c[1], c[2], c[3]}; }
inline Rgba from_ui(ui::Rgba c) { return Rgba{c.r, c.g, c.b, c.a}; }

} // namespace vorn
