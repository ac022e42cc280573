#pragma once
// The density modes of an X/Y window: where the (X, first Y) pairs gather,
// counted on a grid over the two curves' ranges and drawn as a heat map
// (Smooth) or as a grid of percentages (Percent). The counting and the texts
// need no frame; show_xy_density draws one.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/palette.h"
#include "plot_window/plot_window.h"

namespace vorn {

struct XyDensityGrid {
    std::size_t columns = 0, rows = 0;
    std::vector<std::uint32_t> counts;  // row by row from the bottom, columns left to right
    std::uint32_t total = 0;            // pairs counted
    std::uint32_t max = 0;              // largest cell

    std::uint32_t at(std::size_t column, std::size_t row) const { return counts[row * columns + column]; }
};

// 48 × 36 in Smooth, 12 × 9 in Percent.
std::pair<std::size_t, std::size_t> xy_density_shape(XyMode mode);

// The cell of v among n over [lo, hi]: trunc(n (v − lo) / max(hi − lo, ε)), held to 0 … n − 1.
std::size_t xy_density_cell(double v, Range r, std::size_t n);

// One pass over the pairs (x[i], y[i]) below the shorter length; pairs with a
// non-finite value are skipped.
XyDensityGrid count_xy_density(std::span<const double> x, std::span<const double> y, Range x_range, Range y_range,
                               std::size_t columns, std::size_t rows);

// A cell's share: "100,0" (one decimal, localised) of 100 × count / total.
std::string xy_density_percent_text(std::uint32_t count, std::uint32_t total);
// The cursor's cell share: "(12,5 %)".
std::string xy_density_cursor_text(std::uint32_t count, std::uint32_t total);
// The Smooth fill: the heat colour of min(√(count / max), 1).
ui::Rgba xy_density_colour(std::uint32_t count, std::uint32_t max);

// One frame of a density mode over the region [amin, amax]: the plot in data
// units, the cells, the cursor marker. `menu_id` is the popup a right click
// opens. Bounds of the plot after it was drawn.
std::array<double, 4> show_xy_density(PlotWindow& w, const Dataset& ds, ImVec2 amin, ImVec2 amax,
                                      std::optional<std::size_t> cursor_sample, const char* menu_id);

} // namespace vorn
