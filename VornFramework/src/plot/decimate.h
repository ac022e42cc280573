#pragma once
// Reduction of a long series to what a plot's pixel columns can show. Pure
// functions: no ImGui, safe on any thread.
#include <cstddef>
#include <span>
#include <vector>

namespace vorn::ui {

// One point in plot coordinates. A NaN in either coordinate breaks a line.
struct PlotPoint {
    double x = 0.0, y = 0.0;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

// Above this many samples per column a series is decimated; at or below it
// the samples are drawn as they are.
inline constexpr std::size_t kSamplesPerColumn = 4;

// `xs` ascending and finite (the time axis of a channel). Keeps the samples whose x lies
// in x_lo..x_hi plus one neighbour on each side (so a line reaches the plot's
// edges), then, when they are more than kSamplesPerColumn per column, keeps of
// each of the `columns` equal-width columns its first, lowest, highest and
// last sample, in x order. A sample whose y is NaN breaks the line: the
// output holds one NaN point there and never joins the two sides. Only the
// first min(xs, ys) samples are used. Large inputs are split over scoped
// worker threads, joined before returning.
std::vector<PlotPoint> decimate_min_max(std::span<const double> xs, std::span<const double> ys, double x_lo,
                                        double x_hi, int columns);

// The same over a list of points sorted by x.
std::vector<PlotPoint> decimate_min_max(std::span<const PlotPoint> points, double x_lo, double x_hi, int columns);

// The same into `out` (cleared first), so that a caller drawing every frame
// reuses its memory: touching fresh pages costs more than the decimation.
void decimate_min_max(std::span<const double> xs, std::span<const double> ys, double x_lo, double x_hi, int columns,
                      std::vector<PlotPoint>& out);
void decimate_min_max(std::span<const PlotPoint> points, double x_lo, double x_hi, int columns,
                      std::vector<PlotPoint>& out);

} // namespace vorn::ui
