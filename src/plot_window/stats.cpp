/*
 * Turns curve samples into the figures a plot window displays: readout values, minimum and maximum
 * rows per curve, and statistics per lap. Sample ranges are found by binary search, so the time
 * bases must be sorted; both bounds are inclusive, and samples that are not finite stay out of the
 * statistics. max_min_rows and lap_stats_cached keep their last result in the PlotWindow and
 * recompute it when their key changes. Those keys take data_version in place of the values, so
 * whatever changes a curve's values must also change its version.
 */
#include "plot_window/stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "plot_window/curves.h"
#include "base/numbers.h"

namespace vorn {

namespace {

// FNV-1a style hash fed with whole 64-bit words instead of bytes; the order of the words counts.
// Reals enter by their bits, so a NaN of the same pattern matches itself, which a comparison with
// == would not do.
struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void word(std::uint64_t w) { h = (h ^ w) * 0x100000001b3ull; }
    void real(double d) { word(std::bit_cast<std::uint64_t>(d)); }
};
} // namespace

// A time outside the base takes the first or last sample. Halfway between two samples the earlier
// one wins: with times 1 and 2, t = 1.5 gives index 0. A NaN t compares false everywhere and ends
// at index 0, so callers must rule it out first.
std::optional<std::size_t> nearest_sample_index(std::span<const double> times, double t) {
    if (times.empty()) return std::nullopt;
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    if (it == times.begin()) return 0;
    if (it == times.end()) return times.size() - 1;
    const std::size_t hi = static_cast<std::size_t>(it - times.begin());
    const std::size_t lo = hi - 1;
    return (t - times[lo] <= times[hi] - t) ? lo : hi;
}

std::optional<std::size_t> nearest_value_index(std::span<const double> times, std::span<const double> values,
                                               double t) {
    const std::size_t n = std::min(times.size(), values.size());
    const auto i = nearest_sample_index(times, t);
    // The search runs over the times alone, so its index may lie past a shorter list of values.
    if (!i || *i >= n) return std::nullopt;
    if (std::isfinite(values[*i])) return i;
    // The other sample of the pair around t, when t lies strictly between them.
    std::optional<std::size_t> other;
    // With times 0, 1, 2 and values 5, NaN, 7, t = 1.2 is nearest to index 1 and falls over to
    // index 2. At t = 1 exactly there is no other sample, and the gap is read as it is.
    if (*i + 1 < n && times[*i] < t && t < times[*i + 1]) other = *i + 1;
    else if (*i > 0 && times[*i - 1] < t && t < times[*i]) other = *i - 1;
    if (other && std::isfinite(values[*other])) return other;
    return i;
}

double readout_statistic(double lo, double hi, double cursor, ReadoutStat stat, std::span<const double> times,
                         std::span<const double> values) {
    if (stat == ReadoutStat::Current) {
        if (std::isnan(cursor)) return kNaN;  // a selection that does not stand at the cursor
        const auto i = nearest_value_index(times, values, cursor);
        if (!i) return kNaN;
        return values[*i];
    }
    const std::size_t n = std::min(times.size(), values.size());
    const auto tb = times.begin(), te = times.begin() + static_cast<std::ptrdiff_t>(n);
    // Searching only the first n times keeps the indexes valid in both lists. If lo is above hi,
    // the loop does not run and the result is NaN.
    const auto first = static_cast<std::size_t>(std::lower_bound(tb, te, lo) - tb);
    const auto end = static_cast<std::size_t>(std::upper_bound(tb, te, hi) - tb);
    double mn = std::numeric_limits<double>::infinity(), mx = -mn, sum = 0.0, first_v = kNaN, last_v = kNaN;
    std::size_t count = 0;
    for (std::size_t i = first; i < end; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        // Delta runs between the first and last finite samples: NaN, 3, 8 gives 5.
        if (count == 0) first_v = v;
        last_v = v;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
        sum += v;
        ++count;
    }
    if (count == 0) return kNaN;
    switch (stat) {
    case ReadoutStat::Min: return mn;
    case ReadoutStat::Max: return mx;
    case ReadoutStat::Range: return mx - mn;
    case ReadoutStat::Delta: return last_v - first_v;
    case ReadoutStat::Average: return sum / static_cast<double>(count);
    case ReadoutStat::Current: break;
    }
    return kNaN;
}

// Stacks the bands from 1 downwards in proportion to their heights: 1 and 3 give 0.75 … 1 and 0 …
// 0.75. The floor of 0.05 keeps a zero height from collapsing its band, and an empty list yields
// one band over 0 … 1.
std::vector<Range> area_bands(std::span<const float> heights) {
    std::vector<double> w;
    for (float h : heights) w.push_back(std::max(static_cast<double>(h), 0.05));
    if (w.empty()) w.push_back(1.0);
    double total = 0.0;
    for (double x : w) total += x;
    std::vector<Range> out;
    double before = 0.0;
    for (double x : w) {
        out.push_back({1.0 - (before + x) / total, 1.0 - before / total});
        before += x;
    }
    return out;
}

std::optional<MinMaxRow> curve_min_max_row(double lo, double hi, const Dataset& ds, const PlotCurve& c, bool whole) {
    const auto t = curve_time_base(c, ds);
    const auto v = curve_source_values(c, ds);
    const std::size_t n = std::min(t.size(), v.size());
    std::size_t first = 0, end = n;
    if (!whole) {
        const auto tb = t.begin(), te = t.begin() + static_cast<std::ptrdiff_t>(n);
        // The range is in displayed time and the samples are not: with a shift of 2, the range 10
        // … 12 selects samples at 8 … 10, and an extreme at 9 is reported at 11.
        first = static_cast<std::size_t>(std::lower_bound(tb, te, lo - c.shift_x) - tb);
        end = static_cast<std::size_t>(std::upper_bound(tb, te, hi - c.shift_x) - tb);
    }
    MinMaxRow row;
    double sum = 0.0, sum_sq = 0.0, sum_abs = 0.0;
    std::size_t count = 0;
    for (std::size_t i = first; i < end; ++i) {
        const double y = v[i];
        if (!std::isfinite(y)) continue;
        // The strict comparison keeps the earliest of equal extremes.
        if (count == 0 || y < row.min) row.min = y, row.min_x = t[i] + c.shift_x;
        if (count == 0 || y > row.max) row.max = y, row.max_x = t[i] + c.shift_x;
        sum += y;
        sum_sq += y * y;
        sum_abs += std::abs(y);
        ++count;
    }
    if (count == 0) return std::nullopt;
    const double k = static_cast<double>(count);
    row.name = channel_label(ds, c.channel_index);
    row.mean = sum / k;
    row.mean_abs = sum_abs / k;
    // Mean of the squares less the square of the mean: 1 and 3 give 5 − 4, so sigma is 1. Rounding
    // can push a constant series slightly below zero, where the root would be NaN.
    row.sigma = std::sqrt(std::max(sum_sq / k - row.mean * row.mean, 0.0));
    row.count = count;
    row.color = c.color;
    return row;
}

// Hidden curves and those without a finite sample in range give no row, so a row's index is not
// the curve's index.
std::vector<MinMaxRow> visible_curve_ranges(const std::vector<PlotCurve>& curves, const Dataset& ds, Range range,
                                            bool whole) {
    std::vector<MinMaxRow> out;
    for (const auto& c : curves) {
        if (c.hidden) continue;
        if (auto row = curve_min_max_row(range.first, range.second, ds, c, whole)) out.push_back(std::move(*row));
    }
    return out;
}

std::uint64_t curves_data_key(const std::vector<PlotCurve>& curves) {
    Fnv f;
    for (const auto& c : curves) {
        f.word(c.channel_index);
        f.word(c.data_version);
        f.real(c.shift_x);
        f.word(c.hidden ? 1 : 0);
    }
    f.word(curves.size());
    return f.h;
}

const std::vector<MinMaxRow>& max_min_rows(PlotWindow& w, const Dataset& ds, double lo, double hi, bool all) {
    MaxMinCache& m = w.max_min_cache;
    const std::uint64_t key = curves_data_key(w.curves);
    // The returned reference points into the window's cache, and its contents last until a call
    // with another key replaces them.
    if (!m.rows || m.lo != lo || m.hi != hi || m.all != all || m.data_key != key) {
        m.rows = visible_curve_ranges(w.curves, ds, {lo, hi}, all);
        m.lo = lo;
        m.hi = hi;
        m.all = all;
        m.data_key = key;
    }
    return *m.rows;
}

// The result is indexed by curve, then by lap, hidden curves included.
std::vector<std::vector<LapStat>> lap_stats_cached(PlotWindow& w, const Dataset& ds, std::span<const Lap> laps) {
    Fnv f;
    for (const Lap& l : laps) {
        f.real(l.start);
        f.real(l.end);
    }
    for (const auto& c : w.curves) {
        f.word(c.channel_index);
        f.real(c.full_min);
        f.real(c.full_max);
        f.word(curve_source_values(c, ds).size());
        // Equal ranges and lengths do not mean equal values: a calibration or
        // filter change gives the curve a new data version.
        f.word(c.data_version);
    }
    if (w.lap_stats && w.lap_stats_hash == f.h) return *w.lap_stats;

    std::vector<std::vector<LapStat>> all;
    for (const auto& c : w.curves) {
        const auto t = curve_time_base(c, ds);
        const auto v = curve_source_values(c, ds);
        const std::size_t n = std::min(t.size(), v.size());
        const auto tb = t.begin(), te = t.begin() + static_cast<std::ptrdiff_t>(n);
        std::vector<LapStat> per_lap;
        for (const Lap& l : laps) {
            const auto first = static_cast<std::size_t>(std::lower_bound(tb, te, l.start) - tb);
            // A sample exactly on a boundary shared by two laps counts in both.
            const auto end = static_cast<std::size_t>(std::upper_bound(tb, te, l.end) - tb);
            // A lap without finite samples keeps the NaNs and a count of 0, so each curve still
            // has one entry per lap.
            LapStat s{kNaN, kNaN, kNaN, 0};
            double sum = 0.0;
            for (std::size_t i = first; i < end; ++i) {
                const double y = v[i];
                if (!std::isfinite(y)) continue;
                if (s.count == 0 || y < s.min) s.min = y;
                if (s.count == 0 || y > s.max) s.max = y;
                sum += y;
                ++s.count;
            }
            if (s.count > 0) s.mean = sum / static_cast<double>(s.count);
            per_lap.push_back(s);
        }
        all.push_back(std::move(per_lap));
    }
    w.lap_stats = all;
    w.lap_stats_hash = f.h;
    return all;
}

} // namespace vorn
