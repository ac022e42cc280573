#pragma once
// Menu entries over a channel or a curve: the channel swap through the
// picker, and the entries opening the curve filter, channel filter and
// linearisation editors. Each opens as a submenu when drawn inside a menu,
// and as a button with a popup of its own elsewhere.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// Curve `index` now shows `channel`, refreshed; every other setting stays.
// Picking its current channel only refreshes it. Nothing for an index or a
// channel outside the lists.
void swap_curve_channel(std::vector<PlotCurve>& curves, std::size_t index, std::size_t channel, const Dataset& ds);

// `label` ("Canal…", "Canal →"), holding the channel picker on the curve's
// channel; a pick swaps the curve's channel.
void channel_picker_submenu(const Dataset& ds, const char* label, std::vector<PlotCurve>& curves,
                            std::size_t index);

// The "filter" icon tinted with palette slot 20, holding the curve filter
// popup; a choice becomes the curve's own filter and refreshes it.
void curve_filter_menu_entry(const Dataset& ds, PlotCurve& curve);

// "Linéarisation ✔" with a calibration, else "Linéarisation…".
std::string linearization_entry_label(const Dataset& ds, std::size_t channel);
// The linearisation editor on the channel's calibration (1, 0, "" without
// one); what it reports.
std::optional<CalibrationEdit> linearization_menu_entry(const Dataset& ds, std::size_t channel);

// "Filtre du canal ✔" when the channel's filter is not None, else "Filtre du canal…".
std::string channel_filter_entry_label(const Dataset& ds, std::size_t channel);
// The channel filter popup on the channel's filter; the filter it reports.
std::optional<Filter> channel_filter_menu(const Dataset& ds, std::size_t channel);

} // namespace vorn
