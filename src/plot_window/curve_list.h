#pragma once
// The "Canaux" / "Channels" list at the end of the instrument and report
// menus: one row per curve with a "×" that removes it.
#include <cstddef>
#include <optional>

#include "core/dataset.h"
#include "plot_window/plot_window.h"

namespace vorn {

// One row: the "×" button (a click stores `row` in `removal`) and the
// curve's channel_label in the curve's colour.
void curve_list_row(std::optional<std::size_t>& removal, std::size_t row, const PlotCurve& curve, const Dataset& ds);

// Removes curve `index` and drops the lap statistics built with it.
void remove_window_curve(PlotWindow& window, std::size_t index);

// The heading, one row per curve (or the drag hint when there is none), then
// the removal asked for in this frame.
void curve_list_ui(PlotWindow& window, const Dataset& ds);

} // namespace vorn
