#pragma once
// The Max & Min window's table: one row per curve with its extremes, where
// they occur, mean, mean of |x|, σ and sample count. Min X and Max X are
// links that report their position; the window moves the cursor.
#include <optional>
#include <span>
#include <string>

#include "plot_window/plot_window.h"

namespace vorn {

// A figure of the table: three decimals in the user's number typography;
// "—" for a value that is not finite (no such figure).
std::string min_max_number_text(double value);

// The striped grid "mm_grid": nine header cells in strong text, then the
// rows in order. A click on a Min X or Max X cell sets `jump_to_x` to that
// row's position; nothing else takes clicks.
void min_max_grid_ui(std::span<const MinMaxRow> rows, std::optional<double>& jump_to_x);

} // namespace vorn
