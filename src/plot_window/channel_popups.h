#pragma once
// The bodies of the small editors the channel menu entries open: the curve
// and channel filter popups, the linearisation editor, the reference-value
// and colour rows of the curve menus, and a channel's own context menu. They
// report what the user chose; the caller applies it (the channel edits go to
// the application, which refreshes every curve of the channel).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// The value a filter row starts from: the current filter's when it is of the
// row's kind, else 5 Hz for the low-pass and 100 ms for the moving average.
double filter_row_value(const Filter& current, FilterKind row);

// One filter row: its name, selected when the current filter is of that kind
// (a click reports that kind with the row's value), then the drag field (a
// change reports that kind with the new value): low-pass 0.01 … 1000 Hz,
// moving average 1 … 60000 ms.
void filter_value_row(FilterKind row, const Filter& current, std::optional<Filter>& result);

// "Filtre du signal", "Aucun", then the two rows; for one curve only.
void curve_filter_popup_ui(const Filter& current, std::optional<Filter>& result);
// The same with the note that the filter applies wherever the channel is shown.
void channel_filter_popup_ui(const Filter& current, std::optional<Filter>& result);

// The calibration displayed = slope × raw + offset of channel `channel`: the
// formula line, slope, offset and unit rows (a change of any reports the set
// of all three) and, when the channel has a calibration, "Remettre en brut",
// which reports the removal and closes the menu.
void linearization_editor_ui(double& scale, double& offset, std::string& unit, std::size_t channel,
                             bool has_calibration, std::optional<CalibrationEdit>& result);

// The same editor under its own identifiers, for the time trace's curve menu.
void trace_curve_cal_editor_ui(double& scale, double& offset, std::string& unit, std::size_t channel,
                               bool has_calibration, std::optional<CalibrationEdit>& result);

// The checkbox "valeur" (ticked when `custom_at` names the curve's custom
// line: unticking removes that line, ticking appends one at `value`) and the
// value, written into the first custom line when there is one.
void ref_line_value_editor_row(std::vector<RefLine>& ref_lines, std::optional<std::size_t> custom_at,
                               double& value);

// "Couleur" and the colour button of curve `index`, edited in place.
void curve_color_editor_row(std::vector<PlotCurve>& curves, std::size_t index);

// The right-click menu of a channel: its name, the channel filter and
// linearisation entries (their edits queued in `pending`) and, for a
// channel with a formula, "Modifier la formule…", which stores the channel
// in `formula_request` and closes the menu.
void channel_context_menu_ui(const Channel& channel, const Dataset& ds, std::size_t index,
                             std::vector<CalibrationEdit>& pending, std::optional<std::size_t>& formula_request);

} // namespace vorn
