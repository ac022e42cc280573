#pragma once
// The plot widget: curves, reference lines and point sets in plot
// coordinates on ImGui draw lists, with remembered bounds, named link groups
// and mouse pan/zoom. Immediate mode, UI thread only:
//
//     PlotConfig cfg;
//     cfg.x_link = "vorn3d_time_axis";
//     if (begin_plot("plot", size, cfg)) {
//         const PlotView& v = plot_view();      // rect, bounds, pointer of this frame
//         set_plot_x_bounds(lo, hi);            // optional command
//         plot_line("speed", xs, ys, style, XOrder::Ascending);
//         end_plot();                           // commands, auto-fit, drawing
//     }
//     paint_overlays(plot_view());              // the final bounds and rect
//
// Frame order. begin_plot reads the bounds remembered under the id, adopts a
// newer X range of its X link group, applies this frame's mouse input and
// fixes the transform the contents see. The contents queue items and bounds
// commands. end_plot applies the commands (the last one per axis wins), fits
// the axes left automatic to the items, stores the bounds, publishes X to the
// link group and draws. Items are copied (long sorted lines as decimated
// points), so the caller's arrays need only live through the call.
//
// Mouse, each switched off by a flag: left drag pans; the wheel zooms both
// axes about the pointer; a right drag draws a box and zooms to it on
// release (a side of 8 px or less leaves that axis alone); a left double
// click returns both axes to automatic bounds. Panning or zooming an axis
// makes it manual; so does a set-bounds command.
//
// Units: sizes, widths and radii are ImGui pixels (multiply by pt() for the
// interface zoom); screen y grows downwards, plot y upwards.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/palette.h"
#include "plot/decimate.h"

namespace vorn::ui {

struct PlotRange {
    double lo = 0.0, hi = 1.0;
    double size() const { return hi - lo; }
    friend bool operator==(const PlotRange&, const PlotRange&) = default;
};

using PlotFlags = std::uint32_t;
inline constexpr PlotFlags kPlotNoPanX = 1u << 0;          // left drag moves Y only
inline constexpr PlotFlags kPlotNoPanY = 1u << 1;          // left drag moves X only
inline constexpr PlotFlags kPlotNoWheelZoom = 1u << 2;
inline constexpr PlotFlags kPlotNoBoxZoom = 1u << 3;       // the right drag is left to the caller
inline constexpr PlotFlags kPlotNoDoubleClickFit = 1u << 4;
inline constexpr PlotFlags kPlotNoXAxis = 1u << 5;         // no X tick labels and no X label
inline constexpr PlotFlags kPlotNoYAxis = 1u << 6;         // no Y tick labels (the view paints its own scales)
inline constexpr PlotFlags kPlotNoGrid = 1u << 7;
inline constexpr PlotFlags kPlotNoBackground = 1u << 8;    // fill and frame, e.g. over a theme decor
inline constexpr PlotFlags kPlotNoHoverLabel = 1u << 9;    // no name next to the pointer
// The theme's decoration (paint_theme_background) behind the data area only,
// painted when the plot begins: tick labels and the view's margins stay off
// its grid lines. Goes with kPlotNoBackground | kPlotNoGrid.
inline constexpr PlotFlags kPlotThemeDecor = 1u << 10;
inline constexpr PlotFlags kPlotNoPan = kPlotNoPanX | kPlotNoPanY;
inline constexpr PlotFlags kPlotNoInput = kPlotNoPan | kPlotNoWheelZoom | kPlotNoBoxZoom | kPlotNoDoubleClickFit;

// (tick value, tick step) → text. An empty formatter means plot_tick_label.
using TickFormatter = std::function<std::string(double value, double step)>;

struct PlotConfig {
    PlotFlags flags = 0;
    std::string x_label;      // under the X tick labels; empty: none
    std::string y_label;      // above the Y tick labels; empty: none (and no band kept for it)
    std::string x_link;       // X-range link group; empty: the plot's X is its own
    std::string cursor_link;  // cursor link group; empty: the plot's cursor is its own
    TickFormatter x_ticks, y_ticks;
    // Bounds of the plot's first frame; an axis without them starts automatic.
    std::optional<PlotRange> initial_x, initial_y;
};

// Where a plot is and what it shows. Inside the contents: the bounds after
// this frame's mouse input, before the commands. After end_plot: the bounds
// drawn (commands and auto-fit applied), until the next begin_plot.
struct PlotView {
    ImVec2 frame_min, frame_max;  // the whole widget, axes included
    ImVec2 min, max;              // the data area
    PlotRange x, y;
    bool hovered = false;              // pointer over the data area, no other window or item in the way
    std::optional<PlotPoint> pointer;  // pointer in plot coordinates while hovered

    float x_to_screen(double x) const;
    float y_to_screen(double y) const;
    ImVec2 to_screen(double x, double y) const { return {x_to_screen(x), y_to_screen(y)}; }
    PlotPoint to_plot(ImVec2 screen) const;
};

// `size` components of 0 or less take the available content width/height.
// False when the plot is clipped away: then call nothing else of the plot
// and not end_plot.
bool begin_plot(const char* id, ImVec2 size, const PlotConfig& config = {});
void end_plot();
const PlotView& plot_view();

// Bounds commands, applied by end_plot; the axis becomes manual.
void set_plot_x_bounds(double lo, double hi);
void set_plot_y_bounds(double lo, double hi);
// Back to automatic bounds on the chosen axes (from this frame's end_plot).
void fit_plot(bool x = true, bool y = true);

// The cursor X value shared by the plot's cursor link group (the plot's own
// when it is in none); empty until someone sets it. Writes are seen at once.
std::optional<double> plot_cursor();
void set_plot_cursor(double x);

enum class Stroke : std::uint8_t { Solid, Dashed, Dotted };
struct LineStyle {
    Rgba colour{0, 0, 0, 255};
    float width = 1.0f;
    Stroke stroke = Stroke::Solid;
    float spacing = 6.0f;  // Dashed: dash and gap length; Dotted: distance between dots (px)
};

// Whether a line's x values ascend. Ascending lines are clipped to the
// visible X range by binary search and decimated per pixel column; Check
// scans the whole array once to find out; Unordered lines (X/Y) are drawn
// point by point in their order.
enum class XOrder : std::uint8_t { Check, Ascending, Unordered };

// A polyline; NaN in x or y breaks it. `name` labels it under the pointer.
void plot_line(std::string_view name, std::span<const double> xs, std::span<const double> ys, const LineStyle& style,
               XOrder order = XOrder::Check);
void plot_line(std::string_view name, std::span<const PlotPoint> points, const LineStyle& style,
               XOrder order = XOrder::Check);
// plot_line of XOrder::Unordered, taking the points instead of copying them
// (see plot_points_buffer).
void plot_unordered_line(std::string_view name, std::vector<PlotPoint>&& points, const LineStyle& style);
// Infinite horizontal / vertical lines. Auto-fit counts them only in a plot
// without lines or points.
void plot_hline(std::string_view name, double y, const LineStyle& style);
void plot_vline(std::string_view name, double x, const LineStyle& style);

enum class Marker : std::uint8_t { Circle, Diamond, Square, Cross, Plus, Asterisk };
struct PointStyle {
    Rgba colour{0, 0, 0, 255};
    Marker marker = Marker::Circle;
    float radius = 3.0f;
    bool filled = true;  // Cross, Plus and Asterisk are strokes only
};
// Points with a NaN coordinate are skipped.
void plot_points(std::string_view name, std::span<const double> xs, std::span<const double> ys,
                 const PointStyle& style);
void plot_points(std::string_view name, std::span<const PlotPoint> points, const PointStyle& style);
// The same, taking the points instead of copying them: for point sets (and
// unordered lines) of hundreds of thousands, filled each frame into a list
// from plot_points_buffer: an empty list, with room for `n` points when the
// widget kept a list that large from an earlier frame.
void plot_points(std::string_view name, std::vector<PlotPoint>&& points, const PointStyle& style);
std::vector<PlotPoint> plot_points_buffer(std::size_t n);

// One vertical value scale beside a plot: ticks of value_scale_ticks for
// lo..hi over the band b0..b1 (plot y), a 3 px tick left of `x` and the label
// right-aligned 5 px left of `x`. Only the ticks within the draw list's clip
// rectangle are painted, their labels kept whole inside it. Nothing when hi <= lo.
// With `max_label_w` > 0 (scales side by side in columns of that room), the
// labels of a scale whose widest label would pass it are set smaller, all of
// them alike, so that none runs into the next column.
void paint_value_scale(const PlotView& view, ImDrawList* draw, ImFont* font, float font_px, float x, Rgba colour,
                       double lo, double hi, double b0, double b1, float max_label_w = 0.0f);

// Forgets every plot's bounds and every link group (a fresh ImGui context).
void clear_plot_states();

} // namespace vorn::ui
