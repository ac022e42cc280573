/*
 * Builds plot windows and appends them to the caller's vector. The add functions choose the kind,
 * title, curves and layout, and all of them end in create_plot_window, the one place that stores a
 * window and advances the counter. Titles are formatted from the counter before that call, so a
 * title carries the same number that the window is made with.
 */
#include "plot_window/new_windows.h"

#include <fmt/format.h>

#include "base/i18n.h"
#include "plot_window/curves.h"
#include "plot_window/window_titles.h"

namespace vorn {

std::string numbered_title(std::string_view base, std::uint64_t number) {
    return fmt::format("{} \u2014 #{}", base, number);
}

PlotWindow* create_plot_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording,
                               WindowKind kind, std::string title, std::vector<PlotCurve> curves, YLayout layout) {
    // A refused request leaves both the list and the counter untouched, so no number is skipped.
    if (!recording) return nullptr;
    PlotWindow w = PlotWindow::make(counter, std::move(title), std::move(curves), std::move(layout));
    w.kind = kind;
    windows.push_back(std::move(w));
    // Advanced only once the window is stored: with the counter at 4, the window is made with 4
    // and the next one gets 5.
    ++counter;
    // Points into the vector, so a later append that reallocates, or an erase at or before this
    // element, invalidates it. Use it at once rather than keeping it.
    return &windows.back();
}

PlotWindow* add_plot_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording,
                            WindowKind kind, std::string_view title_base) {
    return create_plot_window(windows, counter, recording, kind, numbered_title(title_base, counter), {},
                              y_layout::Overlay{});
}

PlotWindow* add_channel_time_window(std::vector<PlotWindow>& windows, std::uint64_t& counter,
                                    const Dataset* recording, std::size_t channel) {
    // Guards the indexing below; with 3 channels, index 3 is already refused.
    if (!recording || channel >= recording->channels.size()) return nullptr;
    PlotCurve c = PlotCurve::for_channel(channel, curve_palette_colour(0));
    // Must come before the layout, which copies full_min and full_max from the curve. The curve is
    // moved away only after that.
    c.refresh(*recording);
    const y_layout::SharedFixed layout{c.full_min, c.full_max};
    std::string title = numbered_title(recording->channels[channel].name, counter);
    std::vector<PlotCurve> curves;
    curves.push_back(std::move(c));
    return create_plot_window(windows, counter, recording, WindowKind::Time, std::move(title), std::move(curves),
                              layout);
}

// The kind is passed twice, once for the window and once for its title base; the two must agree.
PlotWindow* add_time_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording) {
    return add_plot_window(windows, counter, recording, WindowKind::Time, kind_title_base(WindowKind::Time));
}

// Amounts to the same as going through add_plot_window: no curves and an overlay layout.
PlotWindow* add_xy_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording) {
    return create_plot_window(windows, counter, recording, WindowKind::Xy, numbered_title(kind_title_base(WindowKind::Xy), counter),
                              {}, y_layout::Overlay{});
}

PlotWindow* add_xyz_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording) {
    return create_plot_window(windows, counter, recording, WindowKind::Xyz,
                              numbered_title(kind_title_base(WindowKind::Xyz), counter), {}, y_layout::Overlay{});
}

PlotWindow* add_numeric_table_window(std::vector<PlotWindow>& windows, std::uint64_t& counter,
                                     const Dataset* recording) {
    return add_plot_window(windows, counter, recording, WindowKind::Table, kind_title_base(WindowKind::Table));
}

PlotWindow* add_histogram_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording) {
    return add_plot_window(windows, counter, recording, WindowKind::Histogram, kind_title_base(WindowKind::Histogram));
}

PlotWindow* add_psd_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording) {
    return add_plot_window(windows, counter, recording, WindowKind::Psd, kind_title_base(WindowKind::Psd));
}

PlotWindow* add_rainfall_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording) {
    return add_plot_window(windows, counter, recording, WindowKind::Rainfall, kind_title_base(WindowKind::Rainfall));
}

PlotWindow* add_gg_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* recording) {
    // Checked here as well because the channel lookups below dereference the recording before
    // create_plot_window could refuse it.
    if (!recording) return nullptr;
    std::vector<PlotCurve> curves;
    const auto lat = recording->find_channel_suffix("acc_y");
    const auto lon = recording->find_channel_suffix("acc_x");
    // Both channels or neither: with only one found, the window is still created, but without
    // curves. The order matters too, acc_y being curve 0 and acc_x curve 1.
    if (lat && lon) {
        curves.push_back(PlotCurve::for_channel(*lat, curve_palette_colour(0)));
        curves.push_back(PlotCurve::for_channel(*lon, curve_palette_colour(1)));
        // Taken by reference so that the stored curves are refreshed, not copies of them.
        for (auto& c : curves) c.refresh(*recording);
    }
    return create_plot_window(windows, counter, recording, WindowKind::Gg,
                              numbered_title(kind_title_base(WindowKind::Gg), counter), std::move(curves),
                              y_layout::Overlay{});
}

} // namespace vorn
