#pragma once
// Creating plot windows: numbered titles and one creator per kind offered by
// the menus. Each returns the new window (appended to `windows`), or null when
// no recording is open; the counter is both the window's id and its number.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// "{base} — #{number}"
std::string numbered_title(std::string_view base, std::uint64_t number);

// Builds PlotWindow::make(counter, title, curves, layout), sets the kind,
// appends it and advances the counter. Nothing without a recording.
PlotWindow* create_plot_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording,
                               WindowKind kind, std::string title, std::vector<PlotCurve> curves, YLayout layout);

// Instruments and reports: an empty window of `kind` titled "{base} — #{n}".
PlotWindow* add_plot_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording,
                            WindowKind kind, std::string_view title_base);
// A time window on one channel, fixed to that channel's value range.
PlotWindow* add_channel_time_window(std::vector<PlotWindow>& windows, std::uint64_t& counter,
                                    const Dataset* recording, std::size_t channel);
PlotWindow* add_time_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording);
PlotWindow* add_xy_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording);
PlotWindow* add_xyz_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording);
PlotWindow* add_numeric_table_window(std::vector<PlotWindow>& windows, std::uint64_t& counter,
                                     const Dataset* recording);
PlotWindow* add_histogram_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording);
PlotWindow* add_psd_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording);
PlotWindow* add_rainfall_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording);
// G-G on "acc_y" then "acc_x" (exact, else a "Source:" prefixed name); empty when either is missing.
PlotWindow* add_gg_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording);

} // namespace vorn
