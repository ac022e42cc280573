// Plot windows: the curve windows of the workbench.
#include "plot_window/plot_window.h"

#include <algorithm>
#include <cmath>

#include "core/distance.h"
#include "core/interp.h"

namespace vorn {

PlotCurve PlotCurve::for_channel(std::size_t channel_index, Rgba color) {
    PlotCurve c;
    c.channel_index = channel_index;
    c.color = color;
    return c;
}

PlotWindow PlotWindow::make(std::uint64_t id, std::string title, std::vector<PlotCurve> curves, YLayout y_layout) {
    PlotWindow w;
    w.id = id;
    w.number = id;
    w.title = std::move(title);
    w.curves = std::move(curves);
    w.y_layout = std::move(y_layout);
    return w;
}

std::uint64_t lap_label_count(const PlotWindow& w) {
    return std::max<std::uint64_t>(w.lap_bounds.size(), w.lap_count);
}

double DistanceCursor::at(double cursor) const {
    return map_time_to_x(mapping, cursor);
}

std::optional<double> shared_distance_cursor(std::span<const PlotWindow> windows, double cursor, int frame) {
    for (const PlotWindow& w : windows)
        if (w.open && w.distance_cursor && w.distance_cursor->frame >= frame - 1) return w.distance_cursor->at(cursor);
    return std::nullopt;
}

double loaded_cursor_time(const Dataset& ds, std::span<const Selection> selections, double cursor) {
    for (const Selection& s : selections)
        if (s.dataset == &ds) return s.time_at_cursor(cursor);
    return cursor;
}

std::optional<double> cursor_at_loaded_time(const Dataset& ds, std::span<const Selection> selections, double t) {
    if (!std::isfinite(t)) return std::nullopt;
    const auto loaded = std::find_if(selections.begin(), selections.end(),
                                     [&](const Selection& s) { return s.dataset == &ds; });
    if (loaded == selections.end()) return t;
    if (!loaded->cursor_distance) return t - (loaded->start - loaded->offset_s);
    const auto own = distance_time_table(ds, loaded->start, loaded->end);
    if (!own) return std::nullopt;
    const double d = interp_sorted(own->first, own->second, t - loaded->start);
    // The distance trace maps its cursor through the first selection with a
    // distance; `loaded` has one, so the search ends at it at the latest.
    for (const Selection& s : selections)
        if (s.dataset)
            if (const auto tab = distance_time_table(*s.dataset, s.start, s.end))
                return interp_sorted(tab->second, tab->first, d);
    return std::nullopt;
}

std::optional<Range> loaded_view_range(const Dataset& ds, std::span<const Selection> selections,
                                       const ShownRange& shown) {
    const auto loaded = std::find_if(selections.begin(), selections.end(),
                                     [&](const Selection& s) { return s.dataset == &ds; });
    if (loaded == selections.end()) return shown.time;
    Selection lap = *loaded;
    Range own{lap.offset_s, lap.offset_s + (lap.end - lap.start)};
    if (shown.along_track) {
        const auto tab = distance_time_table(ds, lap.start, lap.end);
        if (!tab || tab->second.empty()) return std::nullopt;
        own = {tab->second.front(), tab->second.back()};
    } else {
        lap.cursor_distance.reset();
    }
    // Cut first, so that no end is read past the lap.
    const double lo = std::max(shown.x.first, own.first), hi = std::min(shown.x.second, own.second);
    if (!(lo < hi)) return std::nullopt;
    const auto time_at = [&](double x) {
        if (!shown.along_track) return lap.time_at_cursor(x);
        lap.cursor_distance = x;
        return lap.time_at_cursor(x);
    };
    const double a = time_at(lo), b = time_at(hi);
    if (!(a < b)) return std::nullopt;
    return Range{std::max(a, lap.start), std::min(b, lap.end)};
}

} // namespace vorn
