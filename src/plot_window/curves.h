#pragma once
// Curves and their display data: the values of a channel as displayed, the
// Y ranges of a window's curves, rebinding after a new recording, the drop of
// a channel on a window, plot coordinates of drawn points and the preparation
// of decimated points before a frame.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// A channel's values as displayed: borrowed from the channel when neither a
// calibration nor a filter applies, else an owned list.
struct DisplayValues {
    const std::vector<double>* borrowed = nullptr;
    std::vector<double> owned;
    std::span<const double> view() const { return borrowed ? std::span<const double>(*borrowed) : owned; }
};

// Calibration, then the channel's filter, then `extra` (a curve's own filter)
// against the channel's time base. An index outside the dataset gives an empty list.
DisplayValues channel_display_values(const Dataset& ds, std::size_t channel, const Filter& extra);

// The values a curve draws (display values, else the channel's) and its time
// base (the channel's own, else the dataset's); empty for an unknown channel.
std::span<const double> curve_source_values(const PlotCurve& c, const Dataset& ds);
std::span<const double> curve_time_base(const PlotCurve& c, const Dataset& ds);

// "name [unit]" when the calibration unit, trimmed, is not empty; the name
// alone otherwise; empty for an index outside the dataset.
std::string channel_label(const Dataset& ds, std::size_t channel);

// A fixed scale as typed by the user, made drawable: bounds ordered, equal
// ones widened by max(5 % of |v|, 0.5) (the trace divides by the span).
Range drawable_fixed_range(double lo, double hi);

// Indices of the curves that are not hidden, in order.
std::vector<std::size_t> visible_curves(const std::vector<PlotCurve>& curves);

std::vector<Range> curve_value_ranges(const std::vector<PlotCurve>& curves, const Dataset& ds, double x_min,
                                      double x_max);
// The range shared by the visible curves over [x_min, x_max].
Range combined_value_range(const std::vector<PlotCurve>& curves, const Dataset& ds, double x_min, double x_max);
// Min and max of the curve's channel (found by name) over every selection's [start, end].
std::optional<Range> selection_curve_range(const PlotCurve& c, const Dataset& ds, std::span<const Selection> selections);
// One (low, high) per curve of the window for its Y layout.
std::vector<Range> curve_y_ranges(double x_min, double x_max, const PlotWindow& w, const Dataset& ds,
                                  std::span<const Selection> selections);

// Channel names of a window's curves, taken before another recording is loaded.
struct WindowChannelNames {
    std::vector<std::string> curves;
    std::vector<std::string> x_curves;
};
std::vector<WindowChannelNames> window_channel_names(const Dataset& ds, const std::vector<PlotWindow>& windows);
// Rebinds each window's curves by exact name in the new dataset; curves whose
// name is absent (or unknown) are dropped, the others keep their settings.
void rebind_window_curves(const Dataset& ds, std::vector<PlotWindow>& windows,
                          const std::vector<WindowChannelNames>& names);

// Colour i (mod 8) of the current theme's curve colours.
Rgba curve_palette_colour(std::size_t i);
// A channel released on the window: ignored when a curve already shows it;
// else a new curve, X curve of an empty X/Y or X/Y/Z window, second curve of a
// full X/Y/Z or G-G window, or appended. A shared fixed scale then spans
// every curve (over the compared laps or files too, when given).
void drop_channel(PlotWindow& w, const Dataset& ds, std::size_t channel, std::span<const Selection> selections = {});

// Drawn points to plot coordinates. X goes through the (map_t → map_x) table
// when one is given; Y is rescaled from `source` into bands[lane] when bands
// are given (a lane past the bands leaves Y as it is).
std::vector<PlotPoint> channel_plot_points(std::span<const PlotPoint> points, std::span<const double> map_t,
                                           std::span<const double> map_x, std::span<const Range> bands,
                                           std::size_t lane, Range source);
// Compare mode: samples [first, end) of one selection aligned at its start.
std::vector<PlotPoint> build_curve_points(std::span<const double> times, std::span<const double> values,
                                          std::size_t first, std::size_t end, const Selection& sel,
                                          std::span<const double> map_t, std::span<const double> map_x,
                                          double base, std::span<const Range> bands, std::size_t lane,
                                          Range source);

// True for a Time window with a visible curve whose points are missing or were
// cut for another X range, width, shift or data than the last drawn ones.
bool needs_preparation(const PlotWindow& w, const Dataset& ds);
// decimated_points of every visible curve for one range and width; the
// curves whose points are not cached yet are cut on several threads when
// they are long.
void decimate_visible_curves(std::span<PlotCurve> curves, const Dataset& ds, std::uint64_t width_px, double x_min,
                             double x_max);
void prepare_window_curves(PlotWindow& w, const Dataset& ds);
// One scoped thread per window when there are two or more; joined on return.
void prepare_plot_windows_parallel(std::span<PlotWindow* const> windows, const Dataset& ds);

} // namespace vorn
