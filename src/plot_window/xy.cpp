// The rules of the X/Y view that need no GUI: which curve is X, where each Y
// curve is drawn, what the readout says, which sample the pointer is on and
// what a box zoom asks for.
#include "plot_window/xy.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "base/i18n.h"
#include "core/interp.h"
#include "plot_window/curves.h"

namespace vorn {

namespace {

// A resampled Y list, found again while neither curve's data nor time base changes.
struct PairedEntry {
    // Lists are recognised by address, length and data_version, never by content, so a lookup
    // costs a few comparisons instead of a scan. `values` stays out of the comparison, which lets
    // a key that has no result yet find a filled entry.
    const double *x_times = nullptr, *y_times = nullptr, *y_values = nullptr;
    std::size_t x_count = 0, y_count = 0, value_count = 0;
    std::uint64_t x_version = 0, y_version = 0;
    std::shared_ptr<const std::vector<double>> values;
    bool operator==(const PairedEntry& o) const {
        return x_times == o.x_times && y_times == o.y_times && y_values == o.y_values && x_count == o.x_count &&
               y_count == o.y_count && value_count == o.value_count && x_version == o.x_version &&
               y_version == o.y_version;
    }
};

} // namespace

XyPaired xy_paired_values(const PlotCurve& x, const PlotCurve& y, const Dataset& ds) {
    const std::span<const double> xt = curve_time_base(x, ds), yt = curve_time_base(y, ds);
    const std::span<const double> yv = curve_source_values(y, ds);
    // On a shared time base nothing is copied: the span points into Y's own list and `hold` is
    // null, so it lasts only as long as that list does.
    if (same_time_base(xt, yt)) return {yv, nullptr};
    // Drawing, readout and hover pick ask for the same pairs every frame: a few
    // recent lists are kept (on the UI thread only).
    static std::vector<PairedEntry> recent;
    PairedEntry key{xt.data(), yt.data(), yv.data(), xt.size(), yt.size(), yv.size(), x.data_version, y.data_version, {}};
    for (const PairedEntry& e : recent)
        if (e == key) return {*e.values, e.values};
    key.values = std::make_shared<const std::vector<double>>(resample_linear(yt, yv, xt));
    // The entry stored first goes first; a hit does not move an entry back. A caller still using
    // an evicted list keeps it alive through its own `hold`.
    if (recent.size() >= 16) recent.erase(recent.begin());
    recent.push_back(key);
    return {*key.values, key.values};
}

bool apply_x_curve_rule(PlotWindow& w) {
    if (w.xy_x_curves.empty()) {
        if (w.curves.size() < 2) return false;
        // With Y curves A, B, C and no X, A moves to X and B, C remain as Y.
        w.xy_x_curves.push_back(std::move(w.curves.front()));
        w.curves.erase(w.curves.begin());
    }
    // Checked after the move above, which shortens the list: with two curves and single_curve at
    // 1, one Y curve is left and the index no longer names anything.
    if (w.single_curve && *w.single_curve >= w.curves.size()) w.single_curve.reset();
    if (w.curves.empty()) return false;
    // The list holds at least one curve here, so this can only drop the extra ones; x_axis 0 is
    // then the one valid index for every Y curve.
    w.xy_x_curves.resize(1);
    for (PlotCurve& c : w.curves) c.x_axis = 0;
    return true;
}

std::vector<Range> xy_frames(const PlotWindow& w) {
    const std::size_t n = w.curves.size();
    // Overlay keeps this default for every curve: the full height less 2 % at each end.
    std::vector<Range> out(n, Range{0.02, 0.98});
    const bool lanes = std::holds_alternative<y_layout::Lanes>(w.y_layout);
    const bool manual = std::holds_alternative<y_layout::Manual>(w.y_layout);
    for (std::size_t k = 0; k < n; ++k) {
        // A curve shown alone keeps the full-height default whatever the layout. An unset
        // single_curve equals no k.
        if (w.single_curve == k) continue;
        if (lanes) {
            // Fractions grow upwards, so the first curve gets the highest row. With two curves,
            // curve 0 lies at (0.53, 0.98) and curve 1 at (0.03, 0.48).
            const double row = double(n - 1 - k), dn = double(n);
            out[k] = {(row + 0.06) / dn, (row + 0.96) / dn};
        } else if (manual) {
            const PlotCurve& c = w.curves[k];
            // NaN from a hand-edited layout falls to the defaults' ends.
            const double top = std::clamp(std::isnan(c.man_top) ? 0.0 : double(c.man_top), 0.0, 0.98);
            // top is held to 0.98 so that the lower limit top + 0.02 does not pass 1.0; std::clamp
            // needs its limits in order.
            const double bottom = std::clamp(std::isnan(c.man_bottom) ? 1.0 : double(c.man_bottom), top + 0.02, 1.0);
            // The manual settings count down from the top edge while frames count up from the
            // bottom: top 0.1 and bottom 0.4 give (0.6, 0.9).
            out[k] = {1.0 - bottom, 1.0 - top};
        }
    }
    return out;
}

bool xy_per_curve_scales(const YLayout& layout) {
    return std::holds_alternative<y_layout::Overlay>(layout) || std::holds_alternative<y_layout::Manual>(layout);
}

float xy_margin(const YLayout& layout, std::size_t visible) {
    if (!xy_per_curve_scales(layout)) return 58.0f;
    // Two visible curves give 110 points. xy_scale_edge divides 106 of them into columns of 53,
    // with right edges at left + 53 and left + 106. No visible curve still reserves one column.
    return 52.0f * float(std::max<std::size_t>(visible, 1)) + 6.0f;
}

float xy_plot_left(float left, float right, float margin) {
    // The outer max wins over the 60 point rule, so a region narrower than that starts at its own
    // left edge. For a region 0 to 100 with margin 58, the 60 points win and the plot starts at
    // 40, not 62.
    return std::max(std::min(left + margin + 4.0f, right - 60.0f), left);
}

float xy_scale_edge(const YLayout& layout, float left, float margin, std::size_t visible, std::size_t c) {
    if (!xy_per_curve_scales(layout)) return left + margin + 1.0f;
    const float w = (margin - 4.0f) / float(std::max<std::size_t>(visible, 1));
    return left + w * float(c + 1);
}

std::vector<std::size_t> xy_visible_curves(const PlotWindow& w) {
    std::vector<std::size_t> out;
    // The result holds positions in w.curves in rising order, not the curves' ranks among the
    // visible ones.
    for (std::size_t i = 0; i < w.curves.size(); ++i)
        if (!w.curves[i].hidden && (!w.single_curve || *w.single_curve == i)) out.push_back(i);
    return out;
}

Range xy_value_range(const PlotCurve& c) {
    // The strict comparison also turns away a constant channel, whose minimum equals its maximum.
    if (std::isfinite(c.full_min) && std::isfinite(c.full_max) && c.full_min < c.full_max)
        return {c.full_min, c.full_max};
    return {0.0, 1.0};
}

double xy_to_frame(double v, Range r, Range f) {
    // Nothing is clamped, so a value outside the range lands outside the frame. With range (0,
    // 200) and frame (0.5, 1.0), 50 gives 0.5 + 0.5 × 50 / 200 = 0.625. kXyEps prevents a division
    // by zero on an empty range.
    return f.first + (f.second - f.first) * (v - r.first) / std::max(r.second - r.first, kXyEps);
}

std::optional<std::size_t> xy_cursor_sample(std::span<const double> times, double t) {
    // NaN must be caught here: every comparison with it is false, so the search would settle on
    // sample 0.
    if (times.empty() || std::isnan(t)) return std::nullopt;
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    if (it == times.begin()) return 0;
    if (it == times.end()) return times.size() - 1;
    // The two returns above leave i between 1 and size − 1, so times[i − 1] exists. For times 1.0
    // and 2.0 and t = 1.5 the distances are equal, the strict comparison fails and the earlier
    // sample is taken.
    const std::size_t i = std::size_t(it - times.begin());
    return times[i] - t < t - times[i - 1] ? i : i - 1;
}

std::string xy_readout_text(const std::string& label, double value, std::optional<std::uint64_t> fit_degree) {
    std::string s = fmt::format("{} = {}", label,
                                std::isnan(value) ? std::string("NaN") : localize_number_text(fmt::format("{:.3f}", value)));
    if (fit_degree) s += fmt::format("  (BF\u00b0{})", *fit_degree);
    return s;
}

double xy_value_at(std::span<const double> values, std::optional<std::size_t> i) {
    if (!i || *i >= values.size()) return std::numeric_limits<double>::quiet_NaN();
    return values[*i];
}

void xy_click_readout(PlotWindow& w, std::size_t row) {
    if (w.selected_curve == row) w.selected_curve.reset();
    else w.selected_curve = row;
}

bool xy_row_struck(const PlotWindow& w, std::size_t row) {
    return (row < w.curves.size() && w.curves[row].hidden) || (w.single_curve && *w.single_curve != row);
}

const char* xy_hint_text() {
    return tr("clic droit : options \u2014 \u2190/\u2192 : canal unique \u2014 cadre : glisser droit",
              "right-click: options \u2014 \u2190/\u2192: single channel \u2014 box: right-drag");
}

std::optional<XyPick> xy_hover_pick(const ui::PlotView& view, std::span<const XyPickCurve> curves, ImVec2 pointer) {
    std::optional<XyPick> best;
    double best_d2 = std::numeric_limits<double>::infinity();
    // Screen mapping as the plot does it, in doubles, without the float clamp:
    // distances of far-off samples stay ordered.
    const double sx = double(view.max.x - view.min.x) / (view.x.hi - view.x.lo);
    const double sy = double(view.max.y - view.min.y) / (view.y.hi - view.y.lo);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const XyPickCurve& k = curves[c];
        const std::size_t n = std::min(k.x.size(), k.y.size());
        // The division rounds down: 150000 pairs are read with a step of 2, while 119999 are still
        // read one by one.
        const std::size_t step = std::max<std::size_t>(1, n / 60000);
        for (std::size_t i = 0; i < n; i += step) {
            const double x = k.x[i], y = k.y[i];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            const double px = double(view.min.x) + (x - view.x.lo) * sx;
            // The value goes to its frame fraction first, then to the screen. Screen y grows
            // downwards, hence the subtraction from the bottom edge.
            const double py = double(view.max.y) - (xy_to_frame(y, k.range, k.frame) - view.y.lo) * sy;
            const double dx = px - double(pointer.x), dy = py - double(pointer.y);
            const double d2 = dx * dx + dy * dy;
            // Squared distances give the same order without a root per sample. The strict
            // comparison keeps the earlier curve and sample on a tie.
            if (d2 < best_d2) {
                best_d2 = d2;
                best = XyPick{c, i, 0.0f};
            }
        }
    }
    // The root is taken once, for the winner. No snap limit is applied here: a far sample is
    // returned too, with its distance for the caller to judge.
    if (best) best->distance = float(std::sqrt(best_d2));
    return best;
}

bool xy_box_zoom(PlotWindow& w, const ui::PlotView& view, ImVec2 a, ImVec2 b) {
    // Both sides must exceed 8 points, so a thin drag changes neither the undo list nor the view.
    if (!(std::fabs(b.x - a.x) > 8.0f && std::fabs(b.y - a.y) > 8.0f)) return false;
    const ui::PlotPoint pa = view.to_plot(a), pb = view.to_plot(b);
    // The bounds from before the zoom are what an undo returns to. The redo list is emptied
    // because its steps belonged to the view being left.
    w.zoom_undo.push_back({view.x.lo, view.x.hi, view.y.lo, view.y.hi});
    w.zoom_redo.clear();
    // Ordering the corners makes the direction of the drag irrelevant. This only leaves a request;
    // the view itself is not changed here.
    w.bounds_request = XyBounds{std::min(pa.x, pb.x), std::max(pa.x, pb.x), std::min(pa.y, pb.y), std::max(pa.y, pb.y)};
    return true;
}

} // namespace vorn
