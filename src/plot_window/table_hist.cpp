// The rules behind the histogram and numeric-table windows: binning and its
// cache, the bands' layout, the table's geometry and scrolling, the rate
// groups and the clipboard text.
#include "plot_window/table_hist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <thread>

#include "base/i18n.h"
#include "core/native_rate.h"
#include "plot_window/curves.h"
#include "plot_window/pixel.h"
#include "plot_window/time_trace.h"
#include "base/numbers.h"

namespace vorn {

// --- Histogram ---------------------------------------------------------------

std::size_t histogram_bin_count(std::uint64_t hist_bins) {
    // The clamp runs on the 64-bit setting before it is narrowed, so a stored 0 gives 5 bins and a
    // huge value gives 200.
    return static_cast<std::size_t>(std::clamp(hist_bins, kHistBinsMin, kHistBinsMax));
}

void resize_histogram_cells(std::vector<HistogramCell>& cells, std::size_t n) {
    if (cells.size() > n) {
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(n), cells.end());
        cells.shrink_to_fit();
    }
    // At most n cells are left by now, so this only appends default cells. The cells kept hold on
    // to their key, which lets update_histogram_cell skip them if their data is unchanged.
    cells.resize(n);
}

std::span<const double> histogram_source_values(const PlotCurve& c, const Dataset& ds) {
    // The span views memory owned by the curve or the dataset, so it must not outlive them or a
    // change to their values.
    if (c.display_values) return *c.display_values;
    if (c.channel_index < ds.channels.size()) return ds.channels[c.channel_index].values;
    return {};
}

std::span<const double> histogram_time_base(const PlotCurve& c, const Dataset& ds) {
    if (c.channel_index < ds.channels.size()) return ds.channels[c.channel_index].time_base(ds.time);
    return ds.time;
}

std::optional<Range> histogram_followed_period(const PlotWindow& w) {
    if (!w.hist_follow) return std::nullopt;
    return w.linked_view_range;
}

std::pair<std::size_t, std::size_t> histogram_counted_span(std::span<const double> times, std::size_t values,
                                                           double shift, std::optional<Range> period) {
    // Without a period the time base is not consulted, so values past its end are counted too.
    if (!period) return {0, values};
    // The shift is taken off the period once rather than added to every time. With times 0, 1, 2,
    // 3, shift 1 and period 2 to 3, the searches look for 1 and 2 and give [1, 3): both ends of
    // the period are included. The times must be sorted.
    std::size_t first = std::size_t(std::lower_bound(times.begin(), times.end(), period->first - shift) - times.begin());
    std::size_t last = std::size_t(std::upper_bound(times.begin(), times.end(), period->second - shift) - times.begin());
    // A reversed period would put last before first; this makes it an empty span. Both ends are
    // then capped, as a series may be shorter than its time base.
    last = std::max(last, first);
    return {std::min(first, values), std::min(last, values)};
}

std::size_t histogram_bin_of(double v, double lo, double hi, std::size_t bins) {
    // With no bins the upper limit below would be -1, under the lower one.
    if (bins == 0) return 0;
    // The same formula as count_bins, so that the cursor's bin is the one its sample was counted
    // in. The tiny floor avoids a division by zero when lo equals hi. With 10 bins from 0 to 50, v
    // = 50 gives 10, held to bin 9.
    const double k = double(bins) * (v - lo) / std::max(hi - lo, 0x1p-52);
    return static_cast<std::size_t>(to_int_clamped(k, 0, std::int64_t(bins) - 1));
}

namespace {

// Min and max of the finite values: four running pairs, so that each
// comparison waits on the one four samples back rather than the last.
Range finite_min_max(std::span<const double> values) {
    constexpr double kMaxFinite = std::numeric_limits<double>::max();
    double lo[4] = {kInf, kInf, kInf, kInf}, hi[4] = {-kInf, -kInf, -kInf, -kInf};
    const std::size_t n = values.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t j = 0; j < 4; ++j) {
            const double v = values[i + j];
            // False for NaN as well as for the infinities. Such a value is replaced by +inf for
            // the minimum and -inf for the maximum, which change neither, so the loop needs no
            // skip.
            const bool finite = std::abs(v) <= kMaxFinite;
            const double a = finite ? v : kInf, b = finite ? v : -kInf;
            lo[j] = a < lo[j] ? a : lo[j];
            hi[j] = b > hi[j] ? b : hi[j];
        }
    // The last one to three values go into the first pair: of 10 values, two rounds take 8 and
    // this loop takes 2.
    for (; i < n; ++i)
        if (std::isfinite(values[i])) {
            lo[0] = std::min(lo[0], values[i]);
            hi[0] = std::max(hi[0], values[i]);
        }
    // With no finite value the result is (+inf, -inf), a minimum above the maximum, which
    // build_histogram_cell tests for.
    return {std::min({lo[0], lo[1], lo[2], lo[3]}), std::max({hi[0], hi[1], hi[2], hi[3]})};
}

// Adds the finite values to `count` (bins entries). Every finite value lies
// between lo and hi, so its bin position is in [0, bins] give or take a
// rounding; NaN and the infinities fail the test and are left out.
void count_bins(std::span<const double> values, double lo, double hi, std::size_t bins, std::size_t* count) {
    // The limit is one above the bin count because the maximum itself lands on `bins`: with 20
    // bins from 0 to 100, the value 100 gives k = 20, passes k < 21 and is counted in bin 19.
    const double span = std::max(hi - lo, 0x1p-52), limit = double(bins) + 1.0;
    for (const double v : values) {
        const double k = double(bins) * (v - lo) / span;
        // The test must come before the conversion: turning NaN or a negative position into an
        // unsigned integer is undefined. `bins` must be at least 1, or bins - 1 wraps around.
        if (k >= 0.0 && k < limit) ++count[std::min(std::size_t(k), bins - 1)];
    }
}

// A long series is cut into up to four slices counted on threads of their
// own; below this many samples a slice is not worth a thread.
constexpr std::size_t kSliceMin = 256 * 1024;

// f(slice, index) over `slices` consecutive slices of `values`, the first on
// this thread; returns when all are done.
template <class F>
void over_slices(std::span<const double> values, std::size_t slices, const F& f) {
    // Rounded up so that the slices cover every value: 10 values in 4 slices give 3, 3, 3 and 1.
    // With 5 values the step is 2 and the last slice is empty, which is why its start is held to
    // the size.
    const std::size_t step = (values.size() + slices - 1) / slices;
    const auto slice = [&](std::size_t s) {
        const std::size_t a = std::min(s * step, values.size());
        return values.subspan(a, std::min(step, values.size() - a));
    };
    // The destructor of std::jthread joins, so leaving the function waits for every worker, even
    // if f throws on this thread. That also keeps the reference to f valid while they run.
    std::vector<std::jthread> workers;
    // The slice and its index are captured by value, since s moves on while the worker runs. f is
    // called concurrently and must write only to what belongs to its index.
    for (std::size_t s = 1; s < slices; ++s) workers.emplace_back([&f, part = slice(s), s] { f(part, s); });
    f(slice(0), 0);
}

} // namespace

void build_histogram_cell(HistogramCell& cell, std::span<const double> values, std::span<const double> times,
                          std::size_t first, std::size_t last, std::size_t bins) {
    // last is capped first and first is then held to it, so any pair of arguments gives a valid,
    // possibly empty, subspan.
    last = std::min(last, values.size());
    first = std::min(first, last);
    const std::span<const double> counted = values.subspan(first, last - first);
    // Fewer than 524,288 values stay in one slice and start no thread; 600,000 give two, and
    // 1,048,576 or more give four.
    const std::size_t slices = std::clamp<std::size_t>(counted.size() / kSliceMin, 1, 4);

    // Each slice writes its own entry, so no lock is needed; only the first `slices` entries are
    // read back.
    Range parts[4];
    over_slices(counted, slices, [&](std::span<const double> part, std::size_t s) { parts[s] = finite_min_max(part); });
    double mn = kInf, mx = -kInf;
    for (std::size_t s = 0; s < slices; ++s) {
        mn = std::min(mn, parts[s].first);
        mx = std::max(mx, parts[s].second);
    }
    // No finite value was found: the edges fall back to 0 and 1, and every fraction stays 0.
    if (!(mn <= mx)) {
        cell.lo = 0.0;
        cell.hi = 1.0;
    } else if (mx > mn) {
        cell.lo = mn;
        cell.hi = mx;
    } else {
        // All finite values are equal, so the range is widened around them by 5 %, or by 0.5 if
        // that is more: 100 gives 95 to 105, and 2 gives 1.5 to 2.5.
        const double d = std::max(0.05 * std::abs(mn), 0.5);
        cell.lo = mn - d;
        cell.hi = mn + d;
    }

    // One row of counters per slice, so that threads never share a counter. They are summed below
    // through i % bins: with 5 bins, entry 7 is bin 2 of the second slice. With no bins the vector
    // is empty and that division is never reached.
    std::vector<std::size_t> counts(slices * bins, 0);
    if (bins > 0)
        over_slices(counted, slices, [&](std::span<const double> part, std::size_t s) {
            count_bins(part, cell.lo, cell.hi, bins, counts.data() + s * bins);
        });
    std::vector<std::size_t> count(bins, 0);
    std::size_t n = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        count[i % bins] += counts[i];
        n += counts[i];
    }
    // Fractions are shares of the finite values counted, not of all samples, so gaps in the data
    // do not lower them. Without any finite value they stay 0.
    cell.fractions.assign(bins, 0.0f);
    if (n > 0)
        for (std::size_t k = 0; k < bins; ++k) cell.fractions[k] = float(double(count[k]) / double(n));
    // The duration runs from the first to the last counted sample that has a time, missing values
    // included. An empty span or a single sample leaves 0.
    const std::size_t m = std::min(last, times.size());
    cell.duration = 0.0;
    if (m > 0 && first < m && times[m - 1] - times[first] > 0) cell.duration = times[m - 1] - times[first];
}

bool update_histogram_cell(HistogramCell& cell, const PlotCurve& c, const Dataset& ds, std::size_t bins,
                           std::optional<Range> period) {
    const std::span<const double> values = histogram_source_values(c, ds);
    // No period is written as infinite bounds, so switching between a zoomed period and the whole
    // series changes the key.
    const HistogramKey key{c.channel_index, bins, period ? period->first : -kInf, period ? period->second : kInf,
                           values.size(), c.data_version};
    if (cell.key == key) return false;
    const std::span<const double> times = histogram_time_base(c, ds);
    const auto [first, last] = histogram_counted_span(times, values.size(), c.shift_x, period);
    build_histogram_cell(cell, values, times, first, last, bins);
    // Stored only once the build is done: if it throws, the old key stays and the next call tries
    // again.
    cell.key = key;
    return true;
}

int histogram_bound_decimals(double lo, double hi) {
    // For edges 0 and 5, r is 0.05, its log10 is about -1.3, the floor is -2 and the labels get 2
    // decimals. An empty, reversed or NaN range fails r > 0 and gets none.
    const double r = (hi - lo) / 100.0;
    if (r >= 1.0 || !(r > 0.0)) return 0;
    return std::clamp(-int(std::floor(std::log10(r))), 0, 6);
}

std::string histogram_bound_text(double v, int decimals) {
    return localize_number_text(fmt::format("{:.{}f}", v, std::clamp(decimals, 0, 6)));
}

double histogram_peak(const HistogramCell& cell) {
    double p = 0.0;
    for (float f : cell.fractions) p = std::max(p, double(f));
    return std::max(p, 1e-6);
}

std::string histogram_peak_text(bool percent, double peak, double duration) {
    const char* word = tr("pic", "peak");
    // With a peak of 0.125 over 240 s the text shows 12.5 % or 30.0 s.
    return localize_number_text(percent ? fmt::format("{} {:.1f} %", word, peak * 100.0)
                                        : fmt::format("{} {:.1f} s", word, peak * duration));
}

std::string histogram_cursor_text(bool percent, double fraction, double duration) {
    return localize_number_text(percent ? fmt::format("{:.1f} %", fraction * 100.0)
                                        : fmt::format("{:.1f} s", fraction * duration));
}

std::optional<std::size_t> histogram_cursor_bin(const HistogramCell& cell, const PlotCurve& c, const Dataset& ds,
                                                std::size_t bins, double cursor) {
    const std::span<const double> values = histogram_source_values(c, ds);
    // The shift comes off the cursor because the time base is unshifted. The whole series is
    // searched, not just the counted period, so the value may lie outside the cell's edges and is
    // then held to the first or last bin.
    const std::optional<std::size_t> k = table_sample_index(histogram_time_base(c, ds), cursor - c.shift_x);
    if (!k || *k >= values.size() || !std::isfinite(values[*k]) || bins == 0) return std::nullopt;
    return histogram_bin_of(values[*k], cell.lo, cell.hi, bins);
}

std::string histogram_name_label(const Dataset& ds, const PlotCurve& c, bool overlay, const HistogramCell& cell) {
    std::string name = channel_label(ds, c.channel_index);
    if (!overlay) return name;
    // Both edges share the decimals derived from their distance.
    const int d = histogram_bound_decimals(cell.lo, cell.hi);
    return fmt::format("{}   [{} \u2026 {}]", name, histogram_bound_text(cell.lo, d), histogram_bound_text(cell.hi, d));
}

bool histogram_overlay_on(bool hist_overlay, std::size_t curves) { return hist_overlay && curves >= 2; }

// Of the 34 units, 16 lie below base() and 18 remain above the bars, plus the stacked names. A
// very short band still gets 8.
float HistogramBand::bar_space() const { return std::max(height - 34.0f * unit - stack_offset, 8.0f * unit); }

HistogramBand histogram_band(std::size_t i, std::size_t n, bool overlay, float top, float bottom, float unit) {
    HistogramBand b;
    b.unit = unit;
    // Overlaid curves share the whole area and differ only in their label row: three curves put
    // names at 0, 15 and 30 units and reserve 30. n must be at least 1, as n - 1 is unsigned.
    if (overlay) {
        b.top = top;
        b.height = bottom - top;
        b.label_offset = 15.0f * unit * float(i);
        b.stack_offset = 15.0f * unit * float(n - 1);
        b.fill_factor = 0.5f;
    } else {
        b.height = (bottom - top) / float(std::max<std::size_t>(n, 1));
        b.top = top + float(i) * b.height;
    }
    return b;
}

float histogram_cursor_label_x(float line_x, float left, float right, float unit) {
    const float inset = 30.0f * unit;
    // Below this width the limits passed to std::clamp would cross, which is undefined.
    if (right - left < 2 * inset) return line_x;
    return std::clamp(line_x, left + inset, right - inset);
}

float histogram_cursor_label_y(const HistogramBand& band, bool overlay, std::size_t i) {
    if (!overlay) return band.top + 16.0f * band.unit;
    // The cursor labels start under the stacked names: with three curves and unit 1 they sit 46,
    // 59 and 72 px below the top.
    return band.top + 16.0f * band.unit + band.stack_offset + 13.0f * band.unit * float(i);
}

// --- Numeric table -----------------------------------------------------------

TableGeometry numeric_table_geometry(const Dataset& ds, double table_hz) {
    // A dataset with no time, or with no extent in time, gets one second from 0, so that the table
    // always has rows.
    double t0 = 0.0, t1 = 1.0;
    if (!ds.time.empty() && ds.time.back() > ds.time.front()) {
        t0 = ds.time.front();
        t1 = ds.time.back();
    }
    // NaN makes clamp return its first argument: a missing rate reads as the lowest.
    const double rate = std::isnan(table_hz) ? kTableHzMin : std::clamp(table_hz, kTableHzMin, kTableHzMax);
    TableGeometry g;
    g.t0 = t0;
    g.rate = rate;
    g.dt = 1.0 / rate;
    // At 250 Hz dt is 0.004, its log10 is about -2.4 and the floor -3, hence 3 decimals. At 10 Hz
    // the formula gives 1, raised to 2.
    g.time_decimals = int(std::clamp(-std::floor(std::log10(g.dt)), 2.0, 6.0));
    // The added row is the one at the start time: 10 s at 10 Hz makes 101 rows. Past the row limit
    // the end of the data has no row.
    const double rows = std::floor((t1 - t0) * rate) + 1.0;
    g.rows = to_index_clamped(rows, 1, kTableRowsMax);
    return g;
}

std::size_t table_cursor_row(const TableGeometry& g, double cursor) {
    // Relies on g.rows being at least 1. With t0 = 5 and 10 Hz, a cursor at 7.26 gives 22.6, so
    // row 23.
    return to_index_clamped(std::round((cursor - g.t0) * g.rate), 0, g.rows - 1);
}

TableRowSpan table_visible_rows(double scroll, double height, double pitch, std::size_t rows) {
    if (rows == 0 || !(pitch > 0)) return {};
    const double top = std::max(scroll, 0.0), bottom = top + std::max(height, 0.0);
    // The end is rounded up and one row added, so that partly visible rows are included: scroll
    // 50, height 100 and pitch 20 give rows 2 to 8, end 9.
    const double f = std::floor(top / pitch), e = std::ceil(bottom / pitch) + 1.0;
    const std::size_t len = to_index_clamped(e - f, 0, rows);
    std::size_t first = to_index_clamped(f, 0, rows);
    // len never exceeds rows, so this cannot wrap. In the example above, a table of 8 rows gives
    // [1, 8) and keeps its 7 rows.
    if (first + len > rows) first = rows - len;
    return {first, first + len};
}

double table_max_scroll(std::size_t rows, double pitch, double spacing, double height) {
    // No spacing follows the last row, so one is taken off: 100 rows of pitch 20 with spacing 4
    // are 1996 px high, and a 500 px viewport scrolls by at most 1496.
    return std::max(double(rows) * pitch - spacing - height, 0.0);
}

std::size_t table_row_at(double y, double scroll, double pitch, std::size_t rows) {
    if (rows == 0 || !(pitch > 0)) return 0;
    return to_index_clamped(std::floor((y + scroll) / pitch), 0, rows - 1);
}

double table_follow_scroll(std::size_t row, double pitch, double height) {
    // With pitch 20 and height 500, row 100 gives 2000 - 200 = 1800. The first rows give 0; the
    // upper bound is not applied here but comes from table_max_scroll.
    return std::max(pitch * double(row) - 0.4 * height, 0.0);
}

std::vector<TableCurve> table_curves(const std::vector<PlotCurve>& curves) {
    std::vector<TableCurve> out;
    out.reserve(curves.size());
    // Each column points into its curve's display values, so the curves must stay alive and
    // unmoved while the columns are used.
    for (const PlotCurve& c : curves)
        out.push_back({c.channel_index, c.shift_x, c.display_values ? &*c.display_values : nullptr, to_ui(c.color)});
    return out;
}

std::vector<RateGroup> table_rate_groups(const std::vector<PlotCurve>& curves, const Dataset& ds) {
    std::vector<RateGroup> groups;
    for (const PlotCurve& c : curves) {
        if (c.channel_index >= ds.channels.size()) continue;
        const Channel& ch = ds.channels[c.channel_index];
        // The result is used as a rate in Hz; zero, negative or NaN leaves the channel out of the
        // groups.
        const double r = estimate_sample_period(ds, ch);
        if (!(r > 0)) continue;
        // Compared with the group's first rate, which never changes, so groups cannot drift: after
        // 100 Hz, 100.5 joins, but 101.2 starts a new group.
        auto g = std::find_if(groups.begin(), groups.end(),
                              [r](const RateGroup& g) { return std::abs(g.rate - r) <= 0.01 * std::max(g.rate, r); });
        if (g != groups.end()) g->names += ", " + ch.name;
        else groups.push_back({r, ch.name});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const RateGroup& a, const RateGroup& b) { return a.rate > b.rate; });
    return groups;
}

std::string rate_group_label(const RateGroup& g) {
    // Counted in characters, not bytes: a name may hold accents.
    std::size_t chars = 0, cut = g.names.size();
    for (std::size_t i = 0; i < g.names.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted.
        if ((static_cast<unsigned char>(g.names[i]) & 0xC0) == 0x80) continue;
        // The byte where the 42nd character starts, so the cut keeps 41 whole characters. It is
        // used only above 42: a list of exactly 42 is shown in full.
        if (chars == 41) cut = i;
        ++chars;
    }
    const std::string names = chars > 42 ? g.names.substr(0, cut) + "\u2026" : g.names;
    // The rate is estimated from time steps that carry rounding noise: six
    // significant digits show 10 Hz rather than 10.000000000000568 Hz.
    const std::string digits = fmt::format("{:.6g}", g.rate);
    // Starts from the unrounded rate, so that a failed parse still leaves a number to show.
    double shown = g.rate;
    std::from_chars(digits.data(), digits.data() + digits.size(), shown);
    return fmt::format("{} Hz  \u00b7  {}", shown, names);
}

// A rate set by hand still matches when close: for 100 Hz, from 99.5 to 100.5.
bool rate_group_selected(double table_hz, double rate) { return std::abs(table_hz - rate) <= 0.005 * rate; }

TableCopy numeric_table_copy(const std::vector<PlotCurve>& curves, const Dataset& ds, const TableGeometry& g) {
    const std::vector<TableCurve> columns = table_curves(curves);
    TableCopy out;
    out.total = g.rows;
    // Six curves allow 33,333 rows. The time column is not counted, and the floor of 1 avoids a
    // division by zero without curves.
    out.rows = std::min(kTableCopyCells / std::max<std::size_t>(curves.size(), 1), g.rows);
    out.text = "t (s)";
    for (const PlotCurve& c : curves) out.text += "\t" + channel_label(ds, c.channel_index);
    out.text += '\n';
    const int time_decimals = std::max(g.time_decimals, 3);
    for (std::size_t i = 0; i < out.rows; ++i) {
        // Computed from the row index rather than by adding dt each time, so rounding errors do
        // not build up over a long table.
        const double t = g.t0 + double(i) * g.dt;
        out.text += plain_number(t, time_decimals);
        for (const TableCurve& c : columns) {
            out.text += '\t';
            out.text += plain_number(table_value_at(ds, c, t), 6);
        }
        out.text += '\n';
    }
    return out;
}

std::string table_copy_status(std::size_t rows, std::size_t total) {
    // The format is chosen by language at run time, so the compiler cannot check it: both texts
    // need the same two placeholders in the same order.
    return fmt::format(fmt::runtime(tr("{} lignes copi\u00e9es sur {}", "Copied {} of {} rows")), rows, total);
}

} // namespace vorn
