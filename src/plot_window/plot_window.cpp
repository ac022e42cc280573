// Plot windows: the curve windows of the workbench.
#include "plot_window/plot_window.h"

#include <algorithm>
#include <cmath>

#include "core/distance.h"
#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {

// Range, mean and data version keep their defaults until refresh() reads the channel.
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
    // The type is spelled out because size_t and uint64_t are different types on some platforms,
    // and std::max would then not deduce one.
    return std::max<std::uint64_t>(w.lap_bounds.size(), w.lap_count);
}

double DistanceCursor::at(double cursor) const {
    return map_time_to_x(mapping, cursor);
}

// Start and end are compared exactly, so a selection whose bounds changed since the drawing no
// longer matches. The result is never null: as a selection's `cursor_series`, an empty table means
// "stands nowhere", while null would send it back to its own distance table.
std::shared_ptr<const XMapping> DistanceCursor::series_of(const Selection& s) const {
    for (const SelectionSeries& e : series)
        if (e.dataset == s.dataset && e.start == s.start && e.end == s.end && e.table) return e.table;
    static const auto kNowhere = std::make_shared<const XMapping>();
    return kNowhere;
}

// The pointer looks into the window's own record and holds only while the windows and their
// distance cursors are left alone.
const DistanceCursor* shared_distance_source(std::span<const PlotWindow> windows, int frame) {
    for (const PlotWindow& w : windows)
        if (w.open && w.distance_cursor && w.distance_cursor->frame >= frame - 1) return &*w.distance_cursor;
    return nullptr;
}

std::optional<double> shared_distance_cursor(std::span<const PlotWindow> windows, double cursor, int frame) {
    if (const DistanceCursor* d = shared_distance_source(windows, frame)) return d->at(cursor);
    return std::nullopt;
}

double selection_time_at(const Selection& s, const XMapping* series, std::optional<double> x, double cursor) {
    if (x) {
        if (!series || series->empty() || !std::isfinite(*x)) return kNaN;
        // Tested before interpolating, so a distance the table does not cover is NaN whatever the
        // interpolation does past its ends.
        if (*x < series->x.front() || *x > series->x.back()) return kNaN;
        return s.start + interp_sorted(series->x, series->t, *x);
    }
    // A rounding's worth of slack, so that a cursor on a lap's last instant reads it.
    constexpr double kSlack = 1e-9;
    // With start 120, offset 3 and cursor 10, the recording's time is 10 + 117 = 127.
    const double t = cursor + (s.start - s.offset_s);
    // Written as a negated "inside" test so that a NaN cursor fails it too. The clamp after it
    // takes the slack back out, and no time outside the lap is returned.
    if (!(t >= s.start - kSlack && t <= s.end + kSlack)) return kNaN;
    return std::clamp(t, s.start, s.end);
}

std::optional<SelectionChannel> selection_channel(const Selection& s, std::string_view name) {
    // The index is valid only in the dataset returned with it, as the two may order their channels
    // differently.
    for (const Dataset* ds : {s.own_channels, s.dataset})
        if (ds)
            if (const auto i = ds->find_channel(name)) return SelectionChannel{ds, *i};
    return std::nullopt;
}

double delta_rezero_base(const Selection& s, std::string_view name, std::span<const double> times,
                         std::span<const double> values, double from, double to) {
    const std::size_t n = std::min(times.size(), values.size());
    // The binary search needs sorted times; only the part that has values is searched.
    const auto first = std::lower_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n), from);
    for (auto k = static_cast<std::size_t>(first - times.begin()); k < n && !(times[k] > to); ++k) {
        const double t = times[k];
        if (!std::isfinite(values[k])) continue;
        // The first finite sample settles it. One off the path gives 0 at once, without a search
        // for a later one on it.
        if (name != "delta_gps") return values[k];
        const bool off = std::any_of(s.off_path.begin(), s.off_path.end(),
                                     [&](const Range& r) { return t >= r.first && t <= r.second; });
        return off ? 0.0 : values[k];
    }
    // With no finite sample in view, 0 leaves the channel unshifted.
    return 0.0;
}

SampleRange selection_sample_range(std::span<const double> times, std::size_t count, double start, double end) {
    const std::size_t n = std::min(times.size(), count);
    const auto tb = times.begin(), te = times.begin() + static_cast<std::ptrdiff_t>(n);
    SampleRange r{static_cast<std::size_t>(std::lower_bound(tb, te, start) - tb),
                  static_cast<std::size_t>(std::upper_bound(tb, te, end) - tb)};
    // With times 0, 1, 2, 3 and a lap from 1 to 2, the searches give [1, 3) and this cuts it to
    // [1, 2), leaving 2 to the next lap. A lap ending at 3 keeps that sample, as none follows.
    if (r.first < r.end && r.end < n && times[r.end - 1] == end) --r.end;
    return r;
}

SampleSpans span_samples(std::span<const double> times, std::span<const double> values, std::optional<Range> span) {
    const std::size_t n = std::min(times.size(), values.size());
    if (!span) return {times.first(n), values.first(n)};
    const SampleRange r = selection_sample_range(times, n, span->first, span->second);
    // Must come before the subtraction: with bounds the wrong way round, first can exceed end and
    // the unsigned length would wrap.
    if (r.empty()) return {};
    return {times.subspan(r.first, r.end - r.first), values.subspan(r.first, r.end - r.first)};
}

std::optional<Range> loaded_selection_span(const Dataset& ds, std::span<const Selection> selections) {
    for (const Selection& s : selections)
        if (s.dataset == &ds) return Range{s.start, s.end};
    return std::nullopt;
}

XMapping selection_distance_table(const Selection& s) {
    if (!s.dataset) return {};
    const Dataset& ds = *s.dataset;
    // Judged by the bounds alone, so a single lap that covers the full clock counts as whole too.
    const bool whole = !ds.time.empty() && s.start <= ds.time.front() && s.end >= ds.time.back();
    auto tab = whole ? travelled_time_table(ds, s.start, s.end) : distance_time_table(ds, s.start, s.end);
    if (!tab) return {};
    return {std::move(tab->first), std::move(tab->second)};
}

namespace {

// The table the shared X is read through for `s`: the one its trace drew it
// with, else its distance-time table; none when it has neither.
std::shared_ptr<const XMapping> cursor_table(const Selection& s) {
    // An empty series means the trace could not place the selection, and must not fall back to its
    // distance. Only a null one does, and that table is built anew at each call.
    if (s.cursor_series) return s.cursor_series->empty() ? nullptr : s.cursor_series;
    XMapping tab = selection_distance_table(s);
    if (tab.empty()) return nullptr;
    return std::make_shared<const XMapping>(std::move(tab));
}

} // namespace

double Selection::time_at_cursor(double cursor) const {
    // With a shared distance the offset plays no part: a lap is read where it
    // reaches that distance, or nowhere.
    if (!cursor_distance) return selection_time_at(*this, nullptr, std::nullopt, cursor);
    // Held in a local so the table outlives the raw pointer passed on the next line.
    const std::shared_ptr<const XMapping> tab = cursor_table(*this);
    return selection_time_at(*this, tab.get(), cursor_distance, cursor);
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
    // Undoes the shift of selection_time_at: time 127 with start 120 and offset 3 gives cursor 10.
    if (!loaded->cursor_distance) return t - (loaded->start - loaded->offset_s);
    const std::shared_ptr<const XMapping> own = cursor_table(*loaded);
    if (!own) return std::nullopt;
    // The table is read backwards here, elapsed time to distance; the loop below turns that
    // distance into a cursor.
    const double d = interp_sorted(own->t, own->x, t - loaded->start);
    // The distance trace maps its cursor through the first selection with a
    // table; `loaded` has one, so the search ends at it at the latest.
    for (const Selection& s : selections)
        if (const std::shared_ptr<const XMapping> tab = cursor_table(s)) return interp_sorted(tab->x, tab->t, d);
    return std::nullopt;
}

std::optional<Range> loaded_view_range(const Dataset& ds, std::span<const Selection> selections,
                                       const ShownRange& shown) {
    const auto loaded = std::find_if(selections.begin(), selections.end(),
                                     [&](const Selection& s) { return s.dataset == &ds; });
    if (loaded == selections.end()) return shown.time;
    // A copy, because the cursor distance is rewritten for each end and the caller's selection
    // must not change.
    Selection lap = *loaded;
    Range own{lap.offset_s, lap.offset_s + (lap.end - lap.start)};
    if (shown.along_track) {
        const XMapping tab = selection_distance_table(lap);
        if (tab.empty()) return std::nullopt;
        own = {tab.x.front(), tab.x.back()};
    } else {
        // A distance left over from the shared cursor would otherwise be read in place of the time
        // passed in.
        lap.cursor_distance.reset();
    }
    // Cut first, so that no end is read past the lap.
    const double lo = std::max(shown.x.first, own.first), hi = std::min(shown.x.second, own.second);
    // Example on a time axis: a 60 s lap at offset 3 covers 3 to 63, so a shown range of 50 to 80
    // is cut to 50 to 63. With start 120 that reads back as 167 to 180.
    if (!(lo < hi)) return std::nullopt;
    const auto time_at = [&](double x) {
        if (!shown.along_track) return lap.time_at_cursor(x);
        lap.cursor_distance = x;
        return lap.time_at_cursor(x);
    };
    const double a = time_at(lo), b = time_at(hi);
    // NaN from either end fails this comparison as well, so a range that cannot be read gives
    // none.
    if (!(a < b)) return std::nullopt;
    return Range{std::max(a, lap.start), std::min(b, lap.end)};
}

} // namespace vorn
