/*
 * Fits the vertical ranges that a window holds fixed, from the extremes of its curves and of their
 * selections. shared_y_span gathers one span over all curves, and the shared layout is either
 * reset to it or only widened in place. Curves with a fixed range of their own are fitted one by
 * one. Layouts and curves in other modes are left as they are. A last test tells whether a window
 * shows a formula channel.
 */
#include "plot_window/y_refit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plot_window/curves.h"

namespace vorn {

std::optional<Range> shared_y_span(const PlotWindow& w, const Dataset* ds, std::span<const Selection> selections) {
    // Starting from reversed infinities makes a window without curves fail the final test and
    // return nothing.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const PlotCurve& c : w.curves) {
        lo = std::min(lo, c.full_min);
        hi = std::max(hi, c.full_max);
        if (!ds || selections.empty()) continue;
        if (const auto r = selection_curve_range(c, *ds, selections)) {
            lo = std::min(lo, r->first);
            hi = std::max(hi, r->second);
        }
    }
    // Equal bounds count as no span either, and shared_fixed_fit then falls back to 0 to 1.
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) return Range{lo, hi};
    return std::nullopt;
}

y_layout::SharedFixed shared_fixed_fit(const PlotWindow& w, const Dataset* ds, std::span<const Selection> selections) {
    const auto span = shared_y_span(w, ds, selections);
    return span ? y_layout::SharedFixed{span->first, span->second} : y_layout::SharedFixed{0.0, 1.0};
}

void refit_shared_y_range(PlotWindow& w, const Dataset* ds, std::span<const Selection> selections) {
    if (auto* shared = std::get_if<y_layout::SharedFixed>(&w.y_layout)) *shared = shared_fixed_fit(w, ds, selections);
}

void widen_shared_y_range(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections) {
    auto* shared = std::get_if<y_layout::SharedFixed>(&w.y_layout);
    if (!shared || w.kind != WindowKind::Time) return;
    // The stored bounds may be reversed; they are ordered first and written back in order.
    // Starting from them means the range can grow but never shrink.
    double lo = std::min(shared->min, shared->max), hi = std::max(shared->min, shared->max);
    for (const PlotCurve& c : w.curves) {
        if (const auto r = selection_curve_range(c, ds, selections)) {
            lo = std::min(lo, r->first);
            hi = std::max(hi, r->second);
        }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    shared->min = lo;
    shared->max = hi;
}

void refit_fixed_y_ranges(PlotWindow& w, const Dataset* ds, std::span<const Selection> selections) {
    refit_shared_y_range(w, ds, selections);
    for (PlotCurve& c : w.curves) {
        auto* fixed = std::get_if<curve_y::Fixed>(&c.y_mode);
        if (!fixed) continue;
        const double lo = c.full_min, hi = c.full_max;
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            *fixed = {0.0, 1.0};
        } else if (lo < hi) {
            *fixed = {lo, hi};
        } else {
            // A constant curve gets five percent of its value on each side, at least 0.5: 100
            // becomes 95 to 105.
            const double m = std::max(0.05 * std::abs(lo), 0.5);
            *fixed = {lo - m, lo + m};
        }
    }
}

bool shows_formula_channel(const PlotWindow& w, const Dataset& ds) {
    const auto formula = [&](const PlotCurve& c) {
        // The index is checked first, since a curve may name a channel the recording does not
        // have.
        return c.channel_index < ds.channels.size() && ds.channels[c.channel_index].formula.has_value();
    };
    return std::any_of(w.curves.begin(), w.curves.end(), formula) ||
           std::any_of(w.xy_x_curves.begin(), w.xy_x_curves.end(), formula);
}

} // namespace vorn
