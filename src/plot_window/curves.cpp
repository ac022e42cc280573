/*
 * Turns dataset channels into the values, Y ranges and points that a window's curves draw.
 * PlotCurve::refresh computes a curve's displayed values, full range and mean, and stamps them
 * with a new data_version; cached points and summaries are checked against that stamp.
 * decimated_points cuts one curve on demand, while decimate_visible_curves fills the same caches
 * for several curves at once. The Y functions choose ranges from the full range, the samples in
 * view or the compared selections. A curve has to be refreshed after its channel, filter or
 * dataset changes, as the caches rely on the stamp.
 */
#include "plot_window/curves.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "core/filters.h"
#include "core/interp.h"
#include "framework/palette.h"
#include "plot_window/trace_decimate.h"
#include "plot_window/y_refit.h"
#include "base/numbers.h"
#include "base/threads.h"

namespace vorn {

namespace {

// The machine epsilon of double, used as the smallest divisor in map_y so that a flat source range
// does not divide by zero.
constexpr double kEps = 2.220446049250313e-16;

// Shared by all curves, so no two refreshes get the same stamp. Relaxed ordering is enough because
// only the uniqueness of the number matters.
std::atomic<std::uint64_t> next_data_version{1};

bool valid_channel(const Dataset& ds, std::size_t ch) { return ch < ds.channels.size(); }

// Anything but lo < hi becomes a range centred on lo: 100 and 100 give 95 to 105, 0 and 0 give
// -0.5 to 0.5.
Range widen_flat(double lo, double hi) {
    if (hi > lo) return {lo, hi};
    const double pad = std::max(0.05 * std::abs(lo), 0.5);
    return {lo - pad, lo + pad};
}

// Min/max of the finite values whose time + shift lies in [x_min, x_max].
Range direct_visible_range(std::span<const double> t, std::span<const double> v, double shift, double x_min,
                           double x_max) {
    const std::size_t n = std::min(t.size(), v.size());
    const auto tb = t.begin(), te = t.begin() + static_cast<std::ptrdiff_t>(n);
    // The shift is taken off the bounds rather than added to every sample, which lets a binary
    // search find them; the times must be ascending. With no finite sample between them the result
    // stays (inf, -inf), which callers have to test for.
    const auto first = std::lower_bound(tb, te, x_min - shift) - tb;
    const auto last = std::upper_bound(tb, te, x_max - shift) - tb;
    double lo = kInf, hi = -kInf;
    for (auto i = first; i < last; ++i) {
        const double y = v[static_cast<std::size_t>(i)];
        if (!std::isfinite(y)) continue;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    return {lo, hi};
}

// The visible range as AutoVisible sees it (cache when its X range and shift
// match, else computed); may be non-finite when nothing is visible.
Range raw_visible_range(const PlotCurve& c, const Dataset& ds, double x_min, double x_max) {
    const auto& d = c.decimation;
    // The pixel width is not compared here, unlike in decimation_cached: only the extremes are
    // read, not the points.
    if (d && d->x_min == x_min && d->x_max == x_max && d->shift_x == c.shift_x && d->data_version == c.data_version)
        return {d->min, d->max};
    return direct_visible_range(curve_time_base(c, ds), curve_source_values(c, ds), c.shift_x, x_min, x_max);
}

bool finite_range(Range r) { return std::isfinite(r.first) && std::isfinite(r.second); }

// Whether the curve's cached points are those of this range, width, shift and data.
bool decimation_cached(const PlotCurve& c, const Dataset& ds, std::uint64_t width_px, double x_min, double x_max) {
    const std::size_t n = std::min(curve_time_base(c, ds).size(), curve_source_values(c, ds).size());
    const auto& d = c.decimation;
    // The bounds are compared exactly, as start_cut stores them just as they were passed; the
    // slightest pan or zoom therefore asks for a new cut.
    return d && d->x_min == x_min && d->x_max == x_max && d->width_px == width_px && d->shift_x == c.shift_x &&
           d->source_len == n && d->data_version == c.data_version;
}

// Below this many samples in the curves to cut, threads cost more than they save.
constexpr std::size_t kParallelCutMin = std::size_t(1) << 18;

} // namespace

DisplayValues channel_display_values(const Dataset& ds, std::size_t channel, const Filter& extra) {
    DisplayValues out;
    if (!valid_channel(ds, channel)) return out;
    const Channel& ch = ds.channels[channel];
    const auto& t = ch.time_base(ds.time);
    const bool filt = ch.filter.kind != FilterKind::None;
    const bool extra_filt = extra.kind != FilterKind::None;
    if (!ch.cal && !filt && !extra_filt) {
        // Without calibration or filter nothing is copied. The pointer leads into the dataset, so
        // the result must not outlive the channel or a change to its values.
        out.borrowed = &ch.values;
        return out;
    }
    // Each stage works on the output of the one before, so the filters see calibrated values and
    // swapping the steps would change the result.
    std::vector<double> v = ch.cal ? calibrated_values(ch) : ch.values;
    if (filt) v = apply_channel_filter(ch.filter, t, v);
    if (extra_filt) v = apply_channel_filter(extra, t, v);
    out.owned = std::move(v);
    return out;
}

std::span<const double> curve_source_values(const PlotCurve& c, const Dataset& ds) {
    if (!valid_channel(ds, c.channel_index)) return {};
    // refresh sets display_values only when a calibration or filter applies; when unset, the raw
    // channel values are the displayed ones. Either way the span is a view that a refresh or a
    // dataset change can leave dangling.
    if (c.display_values) return *c.display_values;
    return ds.channels[c.channel_index].values;
}

std::span<const double> curve_time_base(const PlotCurve& c, const Dataset& ds) {
    if (!valid_channel(ds, c.channel_index)) return {};
    return ds.channels[c.channel_index].time_base(ds.time);
}

std::string channel_label(const Dataset& ds, std::size_t channel) {
    if (!valid_channel(ds, channel)) return {};
    const Channel& ch = ds.channels[channel];
    if (ch.cal) {
        const std::string& u = ch.cal->unit;
        // A unit made of blanks alone gives npos and falls through to the bare name. Otherwise b
        // and e are the first and last characters kept: for " bar " they are 1 and 3, and three
        // characters are copied.
        const auto b = u.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            const auto e = u.find_last_not_of(" \t\r\n");
            return ch.name + " [" + u.substr(b, e - b + 1) + "]";
        }
    }
    return ch.name;
}

// Rebuilds everything derived from the channel. The caches are dropped and the version renewed
// before the early return, so an unknown channel does not keep points from earlier data either.
void PlotCurve::refresh(const Dataset& ds) {
    decimation.reset();
    trace_summary.reset();
    best_fit_result.reset();
    data_version = next_data_version.fetch_add(1, std::memory_order_relaxed);
    mean = 0.0;
    if (!valid_channel(ds, channel_index)) {
        display_values.reset();
        full_min = 0.0;
        full_max = 1.0;
        return;
    }
    DisplayValues dv = channel_display_values(ds, channel_index, filter);
    // The member must be cleared when the values are borrowed, or curve_source_values would go on
    // returning the previous filtered list.
    if (dv.borrowed)
        display_values.reset();
    else
        display_values = std::move(dv.owned);
    double lo = kInf, hi = -kInf, sum = 0.0;
    std::size_t n = 0;
    for (double y : curve_source_values(*this, ds)) {
        if (!std::isfinite(y)) continue;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
        sum += y;
        ++n;
    }
    // Keeps full_min strictly below full_max whatever the samples are: no samples, no finite ones
    // or a constant value all give 0 to 1.
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) {
        full_min = lo;
        full_max = hi;
    } else {
        full_min = 0.0;
        full_max = 1.0;
    }
    // Only finite samples count, in the sum as in the divisor; without one the mean stays at the 0
    // set above.
    if (n > 0) mean = sum / static_cast<double>(n);
}

namespace {

// Whether a long curve has no summary of these values yet.
bool trace_summary_missing(const PlotCurve& c, std::span<const double> t, std::span<const double> v) {
    // A curve below the threshold is never reported as missing a summary, because it is cut
    // straight from its samples.
    return std::min(t.size(), v.size()) >= kTraceSummaryMin &&
           (!c.trace_summary || !trace_summary_fits(*c.trace_summary, t, v, c.data_version));
}

// The summary a long curve's cuts go through: built when first needed for
// these values, kept while they stay. None for a short curve.
const TraceSummary* curve_trace_summary(PlotCurve& c, std::span<const double> t, std::span<const double> v) {
    if (std::min(t.size(), v.size()) < kTraceSummaryMin) {
        c.trace_summary.reset();
        return nullptr;
    }
    if (trace_summary_missing(c, t, v))
        c.trace_summary = std::make_shared<const TraceSummary>(summarise_trace(t, v, c.data_version));
    // The curve owns the summary; the pointer holds only until the curve is refreshed or its
    // summary rebuilt, so a cut must be finished before that.
    return c.trace_summary.get();
}

// A new cut's key, holding the last points' memory: a pan cuts new points
// every frame.
DecimationCache start_cut(PlotCurve& c, std::size_t n, std::uint64_t width_px, double x_min, double x_max) {
    DecimationCache out;
    // The old cache keeps its key but loses its points, so it would still pass decimation_cached
    // while empty. Callers must store the new cut in the curve before anything reads its points
    // again.
    if (c.decimation) out.points = std::move(c.decimation->points);
    out.x_min = x_min;
    out.x_max = x_max;
    out.width_px = width_px;
    out.shift_x = c.shift_x;
    out.source_len = n;
    out.data_version = c.data_version;
    return out;
}

} // namespace

const DecimationCache& PlotCurve::decimated_points(const Dataset& ds, std::uint64_t width_px, double x_min,
                                                   double x_max) {
    // On a hit nothing is touched. The returned reference leads into the curve's own cache, which
    // a call with another range or width overwrites and a refresh clears.
    if (decimation_cached(*this, ds, width_px, x_min, x_max)) return *decimation;
    const auto t = curve_time_base(*this, ds);
    const auto v = curve_source_values(*this, ds);
    const TraceSummary* summary = curve_trace_summary(*this, t, v);
    DecimationCache out = start_cut(*this, std::min(t.size(), v.size()), width_px, x_min, x_max);
    decimate_trace(t, v, shift_x, x_min, x_max, width_px, summary, out);
    decimation = std::move(out);
    return *decimation;
}

Range PlotCurve::y_range(const Dataset& ds, double x_min, double x_max) const {
    if (std::holds_alternative<curve_y::Fixed>(y_mode)) {
        const auto& f = std::get<curve_y::Fixed>(y_mode);
        return drawable_fixed_range(f.min, f.max);
    }
    if (std::holds_alternative<curve_y::AutoFull>(y_mode)) return {full_min, full_max};
    // What remains is the automatic mode that follows the view. If no finite sample is in view,
    // the full range stands in so that the axis still has usable bounds.
    const Range r = raw_visible_range(*this, ds, x_min, x_max);
    if (!finite_range(r)) return {full_min, full_max};
    return widen_flat(r.first, r.second);
}

// Typed as 10 and 2, the bounds become 2 to 10; 40 typed twice becomes 38 to 42.
Range drawable_fixed_range(double lo, double hi) { return widen_flat(std::min(lo, hi), std::max(lo, hi)); }

std::vector<std::size_t> visible_curves(const std::vector<PlotCurve>& curves) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (!curves[i].hidden) out.push_back(i);
    return out;
}

std::vector<Range> curve_value_ranges(const std::vector<PlotCurve>& curves, const Dataset& ds, double x_min,
                                      double x_max) {
    std::vector<Range> out;
    out.reserve(curves.size());
    // Hidden curves get a range too, so that index i of the result always belongs to curve i.
    for (const auto& c : curves) out.push_back(c.y_range(ds, x_min, x_max));
    return out;
}

Range combined_value_range(const std::vector<PlotCurve>& curves, const Dataset& ds, double x_min, double x_max) {
    double lo = kInf, hi = -kInf;
    for (const auto& c : curves) {
        if (c.hidden) continue;
        const Range r = raw_visible_range(c, ds, x_min, x_max);
        if (std::isfinite(r.first)) lo = std::min(lo, r.first);
        if (std::isfinite(r.second)) hi = std::max(hi, r.second);
    }
    if (std::isfinite(lo) && std::isfinite(hi)) return widen_flat(lo, hi);
    // No visible curve has a finite sample in view, so the full ranges decide, this time with
    // hidden curves included. Without any curve the bounds stay infinite and 0 to 1 is returned.
    lo = kInf;
    hi = -kInf;
    for (const auto& c : curves) {
        lo = std::min(lo, c.full_min);
        hi = std::max(hi, c.full_max);
    }
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) return {lo, hi};
    return {0.0, 1.0};
}

std::optional<Range> selection_curve_range(const PlotCurve& c, const Dataset& ds,
                                           std::span<const Selection> selections) {
    if (!valid_channel(ds, c.channel_index)) return std::nullopt;
    // A selection can belong to another dataset, where the same index may be another channel; the
    // name is what links them.
    const std::string& name = ds.channels[c.channel_index].name;
    double lo = kInf, hi = -kInf;
    for (const Selection& sel : selections) {
        const auto ch = selection_channel(sel, name);
        if (!ch) continue;
        // The curve's own display_values belong to ds, so the values are worked out again from the
        // selection's dataset with the curve's filter. This processes the whole channel, not just
        // the selected part, and dv must stay alive as long as v, which views it.
        const DisplayValues dv = channel_display_values(*ch->dataset, ch->index, c.filter);
        const auto v = dv.view();
        const auto& t = ch->dataset->channels[ch->index].time_base(ch->dataset->time);
        const auto [first, end] = selection_sample_range(t, v.size(), sel.start, sel.end);
        for (std::size_t i = first; i < end; ++i) {
            if (!std::isfinite(v[i])) continue;
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
    }
    // Reached with infinite bounds when no selection has the channel or none has a finite sample
    // in its interval; the caller then keeps the range it already had.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    return Range{lo, hi};
}

// Returns one range per curve, hidden ones included, on every path. The shared layouts count only
// when the window has several areas; with a single area each curve follows its own Y mode.
std::vector<Range> curve_y_ranges(double x_min, double x_max, const PlotWindow& w, const Dataset& ds,
                                  std::span<const Selection> selections) {
    const std::size_t n = w.curves.size();
    const bool several_areas = w.area_heights.size() > 1;
    if (!selections.empty()) {
        // Each curve spans its own values over every compared lap or file, as
        // outside compare mode; one range for all would flatten a throttle
        // beside an engine speed. A shared layout still shares.
        auto padded = [](Range r) {
            // Only nearly flat ranges are widened, by 5 % of the magnitude with a floor of 0.05:
            // 200 to 200 becomes 190 to 210, and 0 to 0 becomes -0.05 to 0.05.
            if (r.second - r.first < 1e-9) {
                const double pad = std::max(std::abs(r.second), 1.0) * 0.05;
                r = {r.first - pad, r.second + pad};
            }
            return r;
        };
        // Tested first because a typed scale needs no pass over the selections' samples.
        const auto shared = several_areas ? std::get_if<y_layout::SharedFixed>(&w.y_layout) : nullptr;
        if (shared) return std::vector<Range>(n, drawable_fixed_range(shared->min, shared->max));
        // Starting values for all curves: those with a fixed scale keep theirs, and so does a
        // curve whose channel gives no finite value in the selections.
        std::vector<Range> out = curve_value_ranges(w.curves, ds, x_min, x_max);
        double lo = kInf, hi = -kInf;
        for (std::size_t i = 0; i < n; ++i) {
            const PlotCurve& c = w.curves[i];
            if (std::holds_alternative<curve_y::Fixed>(c.y_mode)) continue;
            if (const auto r = selection_curve_range(c, ds, selections)) {
                out[i] = padded(*r);
                // A hidden curve still gets its own range but does not stretch the shared one.
                if (c.hidden) continue;
                lo = std::min(lo, r->first);
                hi = std::max(hi, r->second);
            }
        }
        const bool shares = several_areas && (std::holds_alternative<y_layout::SharedAuto>(w.y_layout) ||
                                              std::holds_alternative<y_layout::SharedAutoVisible>(w.y_layout));
        // Both automatic shared layouts span the whole selections here, not just the part in view.
        // lo and hi gather the unpadded ranges, so padding is applied once, to their union.
        if (shares && std::isfinite(lo) && std::isfinite(hi)) return std::vector<Range>(n, padded({lo, hi}));
        return out;
    }
    if (several_areas) {
        // Takes the full ranges of all curves, hidden ones included, and so does not move while
        // panning; SharedAutoVisible below follows the view instead.
        if (std::holds_alternative<y_layout::SharedAuto>(w.y_layout)) {
            double lo = kInf, hi = -kInf;
            for (const auto& c : w.curves) {
                lo = std::min(lo, c.full_min);
                hi = std::max(hi, c.full_max);
            }
            const Range r = (std::isfinite(lo) && std::isfinite(hi) && hi > lo) ? Range{lo, hi} : Range{0.0, 1.0};
            return std::vector<Range>(n, r);
        }
        if (std::holds_alternative<y_layout::SharedAutoVisible>(w.y_layout))
            return std::vector<Range>(n, combined_value_range(w.curves, ds, x_min, x_max));
        if (const auto* f = std::get_if<y_layout::SharedFixed>(&w.y_layout))
            return std::vector<Range>(n, drawable_fixed_range(f->min, f->max));
    }
    return curve_value_ranges(w.curves, ds, x_min, x_max);
}

std::vector<WindowChannelNames> window_channel_names(const Dataset& ds, const std::vector<PlotWindow>& windows) {
    std::vector<WindowChannelNames> out;
    out.reserve(windows.size());
    for (const auto& w : windows) {
        WindowChannelNames names;
        // An unknown channel adds an empty name instead of being skipped, because rebind_list
        // pairs names with curves by position.
        for (const auto& c : w.curves)
            names.curves.push_back(valid_channel(ds, c.channel_index) ? ds.channels[c.channel_index].name : "");
        for (const auto& c : w.xy_x_curves)
            names.x_curves.push_back(valid_channel(ds, c.channel_index) ? ds.channels[c.channel_index].name : "");
        out.push_back(std::move(names));
    }
    return out;
}

namespace {
void rebind_list(const Dataset& ds, std::vector<PlotCurve>& curves, const std::vector<std::string>& names) {
    std::vector<PlotCurve> kept;
    // Curves past the end of the names are not kept either, as nothing tells which channel they
    // showed.
    for (std::size_t i = 0; i < curves.size() && i < names.size(); ++i) {
        const auto ch = ds.find_channel(names[i]);
        if (!ch) continue;
        PlotCurve c = std::move(curves[i]);
        c.channel_index = *ch;
        // Needed after the index changes: the moved curve still carries display values, extremes
        // and caches from the previous dataset.
        c.refresh(ds);
        kept.push_back(std::move(c));
    }
    curves = std::move(kept);
}
} // namespace

void rebind_window_curves(const Dataset& ds, std::vector<PlotWindow>& windows,
                          const std::vector<WindowChannelNames>& names) {
    // A window without an entry in names gets empty lists and so loses all its curves.
    static const WindowChannelNames kNone;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowChannelNames& n = i < names.size() ? names[i] : kNone;
        rebind_list(ds, windows[i].curves, n.curves);
        rebind_list(ds, windows[i].xy_x_curves, n.x_curves);
    }
}

Rgba curve_palette_colour(std::size_t i) {
    const ui::Rgba c = ui::palette().series[i % 8];
    return Rgba{c.r, c.g, c.b, c.a};
}

void drop_channel(PlotWindow& w, const Dataset& ds, std::size_t channel, std::span<const Selection> selections) {
    // Only the Y list is searched, so a channel already used as the X curve can still be added as
    // a Y curve.
    for (const auto& c : w.curves)
        if (c.channel_index == channel) return;
    // The colour index counts both lists: with one X curve and two others, the new curve takes
    // colour 3.
    PlotCurve c = PlotCurve::for_channel(channel, curve_palette_colour(w.xy_x_curves.size() + w.curves.size()));
    c.refresh(ds);
    // On an empty X/Y window the first channel dropped becomes X and later ones are appended as Y.
    // Once an X/Y/Z or G-G window has two curves, a further drop replaces the second one and
    // leaves the first alone.
    if ((w.kind == WindowKind::Xy || w.kind == WindowKind::Xyz) && w.xy_x_curves.empty()) {
        w.xy_x_curves.push_back(std::move(c));
    } else if ((w.kind == WindowKind::Xyz || w.kind == WindowKind::Gg) && w.curves.size() >= 2) {
        w.curves[1] = std::move(c);
    } else {
        w.curves.push_back(std::move(c));
    }
    // Comes last, since the refit has to see the list with the new curve in it.
    refit_shared_y_range(w, &ds, selections);
}

namespace {
double map_y(double y, std::span<const Range> bands, std::size_t lane, Range source) {
    if (bands.empty() || lane >= bands.size()) return y;
    const Range b = bands[lane];
    // Linear and not clamped: with source 0 to 200 and band 10 to 20, a value of 50 lands at 10 +
    // 50 / 200 * 10 = 12.5, and a value outside the source range lands outside the band.
    return b.first + (y - source.first) / std::max(source.second - source.first, kEps) * (b.second - b.first);
}
} // namespace

std::vector<PlotPoint> channel_plot_points(std::span<const PlotPoint> points, std::span<const double> map_t,
                                           std::span<const double> map_x, std::span<const Range> bands,
                                           std::size_t lane, Range source) {
    // Both halves of the table must be present; with either one empty, X passes through unchanged.
    const bool mapped = !map_t.empty() && !map_x.empty();
    std::vector<PlotPoint> out;
    out.reserve(points.size());
    for (const PlotPoint& p : points)
        out.push_back({mapped ? interp_sorted(map_t, map_x, p.x) : p.x, map_y(p.y, bands, lane, source)});
    return out;
}

std::vector<PlotPoint> build_curve_points(std::span<const double> times, std::span<const double> values,
                                          std::size_t first, std::size_t end, const Selection& sel,
                                          std::span<const double> map_t, std::span<const double> map_x,
                                          double base, std::span<const Range> bands, std::size_t lane,
                                          Range source) {
    const bool mapped = !map_t.empty() && !map_x.empty();
    // The range is cut to the shorter of the two lists, so a caller's end beyond the data is
    // harmless; an empty range gives no points.
    end = std::min({end, times.size(), values.size()});
    std::vector<PlotPoint> out;
    if (first >= end) return out;
    out.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const double since = times[i] - sel.start;
        // A sample at 95 s in a selection starting at 90 s is 5 s in; with an offset of 2 s it is
        // drawn at 7. With a table the 5 is looked up instead and the offset is not applied.
        const double x = mapped ? interp_sorted(map_t, map_x, since) : since + sel.offset_s;
        // The base comes off before the band mapping, so source has to be given in values relative
        // to the base.
        out.push_back({x, map_y(values[i] - base, bands, lane, source)});
    }
    return out;
}

bool needs_preparation(const PlotWindow& w, const Dataset& ds) {
    if (w.kind != WindowKind::Time) return false;
    // Tests the same stored width and X range that prepare_window_curves cuts for, so a prepared
    // window answers false until one of them, a shift or the data changes.
    for (const auto& c : w.curves)
        if (!c.hidden && !decimation_cached(c, ds, w.plot_width_px, w.shown_x_range.first, w.shown_x_range.second))
            return true;
    return false;
}

void decimate_visible_curves(std::span<PlotCurve> curves, const Dataset& ds, std::uint64_t width_px, double x_min,
                             double x_max) {
    std::vector<PlotCurve*> todo;
    std::size_t samples = 0;
    for (PlotCurve& c : curves) {
        if (c.hidden || decimation_cached(c, ds, width_px, x_min, x_max)) continue;
        todo.push_back(&c);
        // Counts whole curves, not only their samples in view.
        samples += curve_source_values(c, ds).size();
    }
    // hardware_concurrency may return 0 when the count is unknown; one thread is then assumed.
    const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = samples < kParallelCutMin ? 1 : std::min(hw, std::size_t(8));
    if (threads == 1 || todo.empty()) {
        for (PlotCurve* c : todo) c->decimated_points(ds, width_px, x_min, x_max);
        return;
    }
    // Each curve writes only its own cache and summary; the dataset is only
    // read. Work is taken in turn by whichever thread is free: on a busy
    // machine a thread that starts late finds it already done instead of
    // holding its share back. First the summaries still to build (a curve
    // seen for the first time), one curve a turn.
    std::vector<PlotCurve*> unsummarised;
    for (PlotCurve* c : todo)
        if (trace_summary_missing(*c, curve_time_base(*c, ds), curve_source_values(*c, ds))) unsummarised.push_back(c);
    if (!unsummarised.empty()) {
        std::atomic<std::size_t> next{0};
        // fetch_add hands each index to exactly one thread, so no two threads build the summary of
        // the same curve.
        on_threads(std::min(threads, unsummarised.size()), [&](std::size_t) {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < unsummarised.size();)
                curve_trace_summary(*unsummarised[i], curve_time_base(*unsummarised[i], ds),
                                    curve_source_values(*unsummarised[i], ds));
        });
    }
    // Then the cuts. Fewer curves than threads are cut in pieces of whole
    // columns, so that a few long curves keep every thread busy; with more,
    // a curve a turn already does, and smaller turns only add hand-overs.
    struct Cut {
        PlotCurve* curve = nullptr;
        DecimationCache out;
        std::optional<TraceCutJob> job;
    };
    // Sized once and not grown afterwards: each job is built on the out of its own element and
    // writes there later, so moving the elements would break it.
    std::vector<Cut> cuts(todo.size());
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (cut, piece)
    // Aims at about two pieces per thread, rounded up per curve: with 8 threads and 3 curves, (16
    // + 3 - 1) / 3 = 6 pieces each, 18 in all. With at least as many curves as threads, each stays
    // whole.
    const std::size_t wanted = todo.size() < threads ? (2 * threads + todo.size() - 1) / todo.size() : 1;
    for (std::size_t i = 0; i < todo.size(); ++i) {
        PlotCurve& c = *todo[i];
        const auto t = curve_time_base(c, ds);
        const auto v = curve_source_values(c, ds);
        // Long curves got their summary in the pass above, so this only fetches it; short ones get
        // a null pointer.
        const TraceSummary* summary = curve_trace_summary(c, t, v);
        cuts[i].curve = &c;
        cuts[i].out = start_cut(c, std::min(t.size(), v.size()), width_px, x_min, x_max);
        cuts[i].job.emplace(t, v, c.shift_x, x_min, x_max, width_px, summary, wanted, cuts[i].out);
        for (std::size_t p = 0; p < cuts[i].job->pieces(); ++p) tasks.emplace_back(i, p);
    }
    std::atomic<std::size_t> next{0};
    // Pieces of one curve may be made by different threads and in any order; all of them must be
    // done before finish is called below.
    on_threads(std::min(threads, tasks.size()), [&](std::size_t) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < tasks.size();)
            cuts[tasks[i].first].job->make(tasks[i].second);
    });
    for (Cut& cut : cuts) {
        // finish has to come before the move, since the job works on cut.out. Storing the result
        // also replaces the old cache that start_cut emptied.
        cut.job->finish();
        cut.curve->decimation = std::move(cut.out);
    }
}

void prepare_window_curves(PlotWindow& w, const Dataset& ds) {
    // Uses the width and X range stored in the window, so they must be up to date before the call.
    decimate_visible_curves(w.curves, ds, w.plot_width_px, w.shown_x_range.first, w.shown_x_range.second);
}

void prepare_plot_windows_parallel(std::span<PlotWindow* const> windows, const Dataset& ds) {
    // A single window is prepared on the calling thread, where decimate_visible_curves may still
    // split long curves over several threads.
    if (windows.size() == 1) {
        prepare_window_curves(*windows[0], ds);
        return;
    }
    std::vector<std::jthread> workers;
    workers.reserve(windows.size());
    // The jthreads join when workers is destroyed at the end of the function, so the references
    // they hold stay valid. The windows must be distinct, because each thread writes the caches of
    // its own window's curves without a lock.
    for (PlotWindow* w : windows) workers.emplace_back([w, &ds] { prepare_window_curves(*w, ds); });
}

} // namespace vorn
