// The instruments' rules, without drawing (the views are in instruments_view.cpp).
#include "plot_window/instruments.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/i18n.h"
#include "core/interp.h"
#include "plot_window/curves.h"
#include "plot_window/pixel.h"
#include "plot_window/stats.h"
#include "base/numbers.h"

namespace vorn {

namespace {

// The number of samples strictly before t, which is also the index of the first sample at or after
// it. The times must ascend, as the search is binary.
std::size_t count_below(std::span<const double> times, double t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

// Counts samples on t as well: for times 0, 1, 1, 2 and t = 1 it gives 3, where count_below gives
// 1. Together the two bound a closed interval as [count_below(a), count_at_or_below(b)).
std::size_t count_at_or_below(std::span<const double> times, double t) {
    return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
}

std::string trim_end(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

} // namespace

double nice_number(double x) {
    // Zero, subnormals, infinities and NaN are turned away here because their logarithm yields no
    // usable power of ten.
    if (!std::isnormal(x) || x <= 0.0) return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    // For x = 3, p is 1 and the ratio 3 stops at 5, giving 5. For x = 0.7, p is 0.1 and the ratio
    // 7 passes all three, so the result is 1.
    for (double f : {1.0, 2.0, 5.0})
        if (x / p <= f) return p * f;
    return p * 10.0;
}

double nearest_sample_value(std::span<const double> times, std::span<const double> values, double t) {
    if (std::isnan(t)) return kNaN;  // a lap that reaches no shared distance has no value
    const auto i = nearest_value_index(times, values, t);
    if (!i) return kNaN;
    return values[*i];
}

Range recording_period(const Dataset& ds) {
    // The strict comparison also fails when an end is NaN, so the caller gets an increasing range
    // either way.
    if (!ds.time.empty() && ds.time.front() < ds.time.back()) return {ds.time.front(), ds.time.back()};
    return {0.0, 1.0};
}

Range gg_time_window(const PlotWindow& w, const Dataset& ds) {
    Range r = recording_period(ds);
    if (w.gg_follow && missed_period(w.linked_view_range)) return kMissedPeriod;
    // A recording of 0 to 100 with a zoom of 90 to 120 gives 90 to 100. A zoom wholly outside
    // gives reversed ends, which gg_cloud reads as an empty window.
    if (w.gg_follow && w.linked_view_range && w.linked_view_range->first < w.linked_view_range->second)
        r = {std::max(w.linked_view_range->first, r.first), std::min(w.linked_view_range->second, r.second)};
    return r;
}

// Integer division: 39,999 samples give step 1, 40,000 give step 2 and so 20,000 points.
std::size_t gg_decimation_step(std::size_t samples_in_range) { return std::max<std::size_t>(1, samples_in_range / 20000); }

const std::vector<std::pair<float, float>>& gg_cloud(PlotWindow& w, const Dataset& ds, Range window) {
    // A static empty list, so that a reference can be returned when there are no two curves to
    // pair.
    static const std::vector<std::pair<float, float>> kNone;
    if (w.curves.size() < 2) return kNone;
    const PlotCurve& lat = w.curves[0];
    const PlotCurve& lon = w.curves[1];
    const std::span<const double> lat_t = curve_time_base(lat, ds), lat_v = curve_source_values(lat, ds);
    const std::span<const double> lon_t = curve_time_base(lon, ds), lon_v = curve_source_values(lon, ds);
    const std::size_t lo = count_below(lat_t, window.first);
    // The floor at lo keeps hi - lo from wrapping around in unsigned arithmetic when the window is
    // reversed.
    const std::size_t hi = std::max(lo, count_at_or_below(lat_t, window.second));
    // The data versions catch edits that keep the value count and both
    // maxima, such as a moving average over a flat-topped channel.
    const std::uint64_t stamp = static_cast<std::uint64_t>(hi - lo) ^ std::bit_cast<std::uint64_t>(lat.full_max) ^
                                std::bit_cast<std::uint64_t>(lon.full_max) ^ (lat.data_version * 0x9E3779B97F4A7C15ull) ^
                                (lon.data_version * 0xC2B2AE3D27D4EB4Full);
    GgPointCache& c = w.gg_points;
    // The window's ends are compared as bits so that a NaN end matches itself; with == it would
    // rebuild the cloud on each call.
    if (c.points && c.lateral == lat.channel_index && c.longitudinal == lon.channel_index &&
        std::bit_cast<std::uint64_t>(c.start) == std::bit_cast<std::uint64_t>(window.first) &&
        std::bit_cast<std::uint64_t>(c.end) == std::bit_cast<std::uint64_t>(window.second) && c.stamp == stamp)
        return *c.points;
    // The longitudinal channel may have its own sampling times. Resampling it at the lateral times
    // lets one index i address both values of a point.
    const std::vector<double> lon_at = resample_linear(lon_t, lon_v, lat_t);
    std::vector<std::pair<float, float>> pts;
    const std::size_t step = gg_decimation_step(hi - lo);
    // The loop reads two arrays, so it stops at the shortest of them as well as at the window's
    // end.
    const std::size_t stop = std::min({lat_v.size(), hi, lon_at.size()});
    for (std::size_t i = lo; i < stop; i += step)
        if (std::isfinite(lat_v[i]) && std::isfinite(lon_at[i]))
            pts.emplace_back(static_cast<float>(lat_v[i]), static_cast<float>(lon_at[i]));
    // Replaces the points and their key together. A reference returned earlier no longer describes
    // the cloud after this.
    c = GgPointCache{std::move(pts), lat.channel_index, lon.channel_index, window.first, window.second, stamp};
    return *c.points;
}

double gg_auto_scale(std::span<const std::pair<float, float>> points) {
    double m = 0.0;
    for (const auto& [x, y] : points) m = std::max({m, std::fabs(double{x}), std::fabs(double{y})});
    // The floor of 1e-6 keeps the scale positive for an empty cloud, since the view divides by it.
    // The outer max keeps rounding in nice_number from leaving the farthest point outside.
    return std::max(nice_number(std::max(m, 1e-6)), m);
}

int label_decimals(double q) {
    // Written as negated comparisons so that NaN also ends here with 0.
    if (!(q < 1.0) || !(q > 0.0)) return 0;
    // q = 0.25 has a logarithm near -0.6, floored to -1, hence one decimal; q = 0.02 gives two.
    return static_cast<int>(to_int_clamped(-std::floor(std::log10(q)), 0, 6));
}

GgGrid gg_grid(double scale) {
    GgGrid g;
    g.step = nice_number(scale / 3.0);
    g.decimals = label_decimals(g.step);
    // A scale of 2 gives step 1 and circles at 1 and 2. The step is normally at least a third of
    // the scale, so few turns are made; the cap bounds the loop for an infinite scale.
    for (int k = 1; k <= 1000; ++k) {
        const double r = g.step * k;
        // The tolerance keeps a circle that falls on the scale itself: 0.2 * 3 comes out slightly
        // above 0.6 in floating point.
        if (!(r <= scale * 1.0001)) break;
        g.radii.push_back(r);
    }
    return g;
}

std::pair<std::size_t, std::size_t> gg_trail_range(std::span<const double> times, std::size_t values, double cursor) {
    // Without this, a NaN cursor would match no lower bound and every upper one, making the whole
    // recording the trail.
    if (std::isnan(cursor)) return {0, 0};
    const std::size_t s = count_below(times, cursor - 1.5);
    const std::size_t e = std::min(values, std::max(s, count_at_or_below(times, cursor)));
    // When there are fewer values than s, e falls below s; raising it gives an empty range instead
    // of a reversed one.
    return {s, std::max(s, e)};
}

// NaN needs its own test, because std::max(NaN, 0.0) returns NaN.
double gg_max_from_input(double v) { return std::isnan(v) ? 0.0 : std::max(v, 0.0); }

void gg_swap_axes(PlotWindow& w) {
    if (w.curves.size() < 2) return;
    std::swap(w.curves[0], w.curves[1]);
    // The two maxima enter the cache stamp by a plain xor, which is the same in either order, so
    // the points are dropped outright rather than left to the key.
    w.gg_points.points.reset();
}

Range instrument_range(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 1.0};
    if (lo < hi) return {lo, hi};
    // Equal ends at 100 become 95 to 105, and at 0 become -0.5 to 0.5, so range_fraction has a
    // width to divide by.
    const double p = std::max(0.05 * std::fabs(lo), 0.5);
    return {lo - p, lo + p};
}

Range curve_instrument_range(const PlotCurve& c) {
    if (const auto* f = std::get_if<curve_y::Fixed>(&c.y_mode)) return instrument_range(f->min, f->max);
    return instrument_range(c.full_min, c.full_max);
}

// Needs ends that differ. Values outside stick to 0 or 1, but NaN passes through the clamp, so
// callers test the value first.
double range_fraction(double v, Range r) { return std::clamp((v - r.first) / (r.second - r.first), 0.0, 1.0); }

Range bars_period(const PlotWindow& w, const Dataset& ds) {
    if (w.bars_follow && missed_period(w.linked_view_range)) return kMissedPeriod;
    // The zoom is returned uncut, even past the recording's ends: finite_min_max_in just finds no
    // samples there.
    if (w.bars_follow && w.linked_view_range && w.linked_view_range->first < w.linked_view_range->second)
        return *w.linked_view_range;
    return recording_period(ds);
}

std::optional<Range> finite_min_max_in(std::span<const double> times, std::span<const double> values, Range period) {
    const std::size_t lo = count_below(times, period.first);
    const std::size_t hi = std::min(values.size(), count_at_or_below(times, period.second));
    std::optional<Range> r;
    for (std::size_t i = lo; i < hi; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        // The first finite value sets both ends, so the result needs no infinite starting values.
        if (!r) r = Range{v, v};
        r->first = std::min(r->first, v);
        r->second = std::max(r->second, v);
    }
    return r;
}

double bar_base(Range r) { return (r.first < 0.0 && 0.0 < r.second) ? 0.0 : r.first; }

GaugeGrid gauge_grid(std::size_t n) {
    // Leaves before the clamp below, whose bounds 1 and n would be reversed for n = 0.
    if (n == 0) return {};
    const std::size_t cols = std::max<std::size_t>(1, to_index_clamped(std::ceil(std::sqrt(static_cast<double>(n))), 1, n));
    // Rounds the rows up: 5 gauges take 3 columns and 2 rows.
    return {cols, (n + cols - 1) / cols};
}

float gauge_radius(float cell_w, float cell_h) { return std::max(0.5f * std::min(cell_w, cell_h) - 20.0f, 18.0f); }

std::vector<ImVec2> collect_gauge_arc_points(ImVec2 centre, float radius, double from, double to, int n) {
    std::vector<ImVec2> pts;
    n = std::max(n, 1);
    pts.reserve(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        const double f = std::clamp(from + (to - from) * k / n, 0.0, 1.0);
        // Fraction 0.5 is 90°, straight up. The sine is subtracted below because screen y grows
        // downwards.
        const double a = (210.0 - 240.0 * f) * M_PI / 180.0;
        pts.emplace_back(centre.x + radius * static_cast<float>(std::cos(a)),
                         centre.y - radius * static_cast<float>(std::sin(a)));
    }
    return pts;
}

std::optional<GaugeEntry> selection_value_at(const PlotCurve& c, const std::string& name, const Dataset& loaded,
                                             const Selection& sel, double time) {
    // Looked up by name because the same channel may have another index in another recording.
    const auto ch = selection_channel(sel, name);
    if (!ch) return std::nullopt;
    const Dataset& ds = *ch->dataset;
    const std::size_t index = ch->index;
    const std::span<const double> times = ds.channels[index].time_base(ds.time);
    // Read among the selection's own samples only, as its trace readout is.
    const Range span{sel.start, sel.end};
    double v = kNaN;
    if (&ds == &loaded && index == c.channel_index) {
        const SampleSpans own = span_samples(times, curve_source_values(c, ds), span);
        v = nearest_sample_value(own.times, own.values, time);
    } else {
        // Another recording or channel gets the curve's filter here, so its value compares with
        // the curve's own. dv must outlive the spans taken from its view.
        const DisplayValues dv = channel_display_values(ds, index, c.filter);
        const SampleSpans own = span_samples(times, dv.view(), span);
        v = nearest_sample_value(own.times, own.values, time);
    }
    // A channel with no sample in the selection still yields an entry, holding NaN; nullopt is
    // kept for an absent channel.
    return GaugeEntry{v, sel.color, sel.reference};
}

std::vector<GaugeEntry> gauge_entries(const PlotCurve& c, const Dataset& ds, std::span<const Selection> selections,
                                      std::span<const double> selection_times) {
    std::vector<GaugeEntry> out;
    if (c.channel_index >= ds.channels.size()) return out;
    const std::string& name = ds.channels[c.channel_index].name;
    // Selections without the channel are skipped, so an entry's position need not match its
    // selection's.
    for (std::size_t i = 0; i < selections.size() && i < selection_times.size(); ++i)
        if (auto e = selection_value_at(c, name, ds, selections[i], selection_times[i])) out.push_back(*e);
    return out;
}

std::string format_gauge_number(const std::string& unit, double value) {
    if (!std::isfinite(value)) return "\u2014";
    // An empty unit leaves the space after the number, which the trim removes.
    return trim_end(localize_number_text(fmt::format("{:.3f} {}", value, unit)));
}

ValueSizes value_display_sizes(float area_height, std::size_t curves) {
    ValueSizes s;
    s.row = area_height / static_cast<float>(std::max<std::size_t>(curves, 1));
    // A height of 240 for 3 curves gives rows of 80, big 40, name 13.6 and small 12.8.
    s.big = std::clamp(0.5f * s.row, 16.0f, 64.0f);
    s.name = std::clamp(0.34f * s.big, 11.0f, 16.0f);
    s.small = std::clamp(0.32f * s.big, 10.0f, 15.0f);
    return s;
}

float fit_text_px(float px, float width, float available) {
    if (!(width > available)) return px;
    // 40 px text that is 200 wide, with 150 available, is drawn at 30 px.
    return available > 0.0f ? px * (available / width) : 0.0f;
}

std::string value_small_line(double v, std::optional<double> datum_value,
                             std::span<const std::pair<std::string, double>> compared) {
    std::string line;
    // The sign is always printed, and the change is left out when either value is missing, so the
    // line may begin with a compared value or stay empty.
    if (datum_value && std::isfinite(v) && std::isfinite(*datum_value))
        line = "\u0394" + localize_number_text(fmt::format("{:+.3f}", v - *datum_value));
    for (const auto& [label, w] : compared) {
        if (!std::isfinite(w)) continue;
        if (!line.empty()) line += "   ";
        line += localize_number_text(fmt::format("{} : {:.3f}", label, w));
    }
    return line;
}

} // namespace vorn
