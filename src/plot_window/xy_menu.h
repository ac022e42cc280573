#pragma once
// The X/Y window's right-click menu, the only place it is configured: its X
// and Y channels and each Y curve's submenu (colour, filters, hiding, Best
// Fit, band, removal), the mode, the point style, the Y layout, the zoom and
// the Best Fit window. The bodies write the window directly; the rules they
// apply are the free functions at the top, which need no frame.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// The picked channel becomes the X curve: palette colour 0, new-curve defaults.
void xy_set_x_channel(PlotWindow& w, const Dataset& ds, std::size_t channel);
// The picked channel appended as a Y curve, coloured (Y curves + X curves) mod 8.
void xy_add_y_channel(PlotWindow& w, const Dataset& ds, std::size_t channel);
// Removes Y curve `index` and clears the single and the selected curve.
void xy_remove_y_curve(PlotWindow& w, std::size_t index);
// Whether a layout entry shows selected: only for exactly that variant.
bool xy_layout_entry_selected(const YLayout& current, const YLayout& entry);

// What one Y curve's submenu hands back to the root menu.
struct XyCurveMenuResult {
    std::optional<CalibrationEdit> calibration;
    std::optional<std::size_t> remove;
};
// The submenu of Y curve `index`, drawn inside its open submenu.
void xy_curve_menu_ui(std::vector<PlotCurve>& curves, std::size_t index, const Dataset& ds, bool manual,
                      XyCurveMenuResult& result);

// The root menu, drawn inside the open popup. `bounds` are the plot's
// current ones (none in the empty state: no "Zoom"); `x_range` the X curve's.
void xy_context_menu_ui(PlotWindow& w, const Dataset& ds, std::optional<std::array<double, 4>> bounds,
                        Range x_range);

} // namespace vorn
