#pragma once
// X/Y pairs the plot widget reads where they lie: curves of hundreds of
// thousands of pairs redrawn every frame cost one pass over their arrays,
// with no list of points built first. Inside begin_plot/end_plot, as the
// items of plot.h.
#include <span>
#include <string_view>

#include "plot/plot.h"

namespace vorn::ui {

// Plot y of a value v: base + (v − origin) × scale, computed in that order
// (how the X/Y view puts each curve's values into its own band).
struct YMap {
    double base = 0.0, origin = 0.0, scale = 1.0;
    double operator()(double v) const { return base + (v - origin) * scale; }
};

// Pair i is (xs[i], map(ys[i])) for i below the shorter length; a pair whose
// xs[i] or ys[i] is not finite is left out (a line joins across it). Nothing
// is copied: end_plot reads the arrays, which must live until then. They draw
// what the lists of those pairs handed to plot_unordered_line and
// plot_points draw.
void plot_mapped_line(std::string_view name, std::span<const double> xs, std::span<const double> ys, YMap map,
                      const LineStyle& style);
void plot_mapped_points(std::string_view name, std::span<const double> xs, std::span<const double> ys, YMap map,
                        const PointStyle& style);

} // namespace vorn::ui
