// What the time trace computes before and inside its plot: the X axis of the
// frame (extent, mapping, link groups), the X and Y bounds, the areas and
// bands, and the plot items (curves, reference lines, separators, cursor,
// pending cuts).
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/analysis/delta_time.h"
#include "core/distance.h"
#include "base/i18n.h"
#include "core/interp.h"
#include "plot_window/curves.h"
#include "plot_window/stats.h"
#include "plot_window/time_trace.h"

namespace vorn {

namespace {

// Drawing takes three steps, each feeding the next. trace_axis builds the X extent and the
// time-to-X mapping, and trace_layout gives every curve a vertical band when values are
// normalised. time_plot_contents then takes both, settles the visible X range, converts it back to
// time and draws the curves for that stretch. An empty mapping means that X is time itself, and
// empty curve bands mean that raw values are plotted. The small predicates and mapping functions
// hold the rules these steps share.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
// The red of the datum line, for the cuts not yet confirmed as well.
constexpr ui::Rgba kCutLineColour{224, 48, 48, 255};

ui::Rgba scaled(Rgba c, float f) { return ui::scale_premultiplied(to_ui(c), f); }

// With a single area these layouts plot raw values on one Y scale; trace_layout normalises the
// others.
bool is_shared(const YLayout& l) {
    return std::holds_alternative<y_layout::SharedAuto>(l) || std::holds_alternative<y_layout::SharedAutoVisible>(l) ||
           std::holds_alternative<y_layout::SharedFixed>(l);
}

std::vector<ui::PlotPoint> to_ui_points(const std::vector<PlotPoint>& pts) {
    std::vector<ui::PlotPoint> out;
    out.reserve(pts.size());
    for (const PlotPoint& p : pts) out.push_back({p.x, p.y});
    return out;
}

// The empty mapping a selection falls back on when the axis has no series for it. It is a named
// object so that draw_compare_lines can bind a reference to it.
const XMapping kNoMapping;

bool starts_with_delta(const std::string& name) { return name.rfind("delta_", 0) == 0; }

} // namespace

// Interpolation needs both columns of the mapping in ascending order, m.t here and m.x on the way
// back. Where the distance stands still, several times share one X, so a time sent to X and back
// may come out different.
double map_time_to_x(const XMapping& m, double t) { return m.empty() ? t : interp_sorted(m.t, m.x, t); }
double map_x_to_time(const XMapping& m, double x) { return m.empty() ? x : interp_sorted(m.x, m.t, x); }

// With selections the axis is elapsed time from 0 to the longest one: laps of 92.1 s and 93.4 s
// give {0, 93.4}. The floor of 1e-6 keeps the width above zero when all of them are empty.
Range trace_time_extent(const Dataset& ds, std::span<const Selection> selections) {
    if (!selections.empty()) {
        double hi = 0.0;
        for (const Selection& s : selections) hi = std::max(hi, s.end - s.start);
        return {0.0, std::max(hi, 1e-6)};
    }
    // A dataset with no samples, or whose last time is not past its first, falls through to {0,
    // 1}.
    if (!ds.time.empty() && ds.time.front() < ds.time.back()) return {ds.time.front(), ds.time.back()};
    return {0.0, 1.0};
}

// When no table can be built the mapping stays empty, and extent, label and links all come out as
// those of a time axis. That is also the result for Position without selections, since there is no
// first selection to give a path.
TraceAxis trace_axis(const PlotWindow& w, const Dataset& ds, std::span<const Selection> selections) {
    TraceAxis a;
    const bool compare = !selections.empty();
    // x_dist turns a Time axis into a distance one; it has no effect on the other kinds.
    const XAxis kind = (w.x_axis == XAxis::Time && w.x_dist) ? XAxis::Distance : w.x_axis;
    a.time_extent = trace_time_extent(ds, selections);
    if (compare && kind == XAxis::Distance) {
        // Each lap on its own distance; the axis maps through the first one found.
        for (const Selection& s : selections) {
            XMapping m = selection_distance_table(s);
            if (a.mapping.empty() && !m.empty()) a.mapping = m;
            // Empty tables are pushed too, so that series[i] stays matched with selections[i].
            a.series.push_back(std::move(m));
        }
    } else if (compare && kind == XAxis::Position) {
        // Every selection placed along the first one's path, so that one
        // place of the circuit has one X whatever line each lap took.
        const Selection& first = selections.front();
        std::optional<ReferencePath> path;
        if (first.dataset) {
            path = build_reference_path(*first.dataset, Lap{0, first.start, first.end, false}, nullptr);
            // A path needs two points to have a length. Without one no series is pushed, and the
            // axis falls back to time.
            if (path->points.size() < 2) path.reset();
        }
        if (path)
            for (const Selection& s : selections) {
                XMapping m;
                if (s.dataset)
                    if (auto p = lap_progress_along_reference(*s.dataset, *path, s.start, s.end))
                        m = {std::move(p->times), std::move(p->values)};
                if (a.mapping.empty() && !m.empty()) a.mapping = m;
                // A selection with no dataset or no progress along the path still takes its slot,
                // empty, to keep the indices aligned.
                a.series.push_back(std::move(m));
            }
    } else if (!compare && kind == XAxis::Distance) {
        if (auto d = distance_channel(ds)) {
            // Rows without a distance (before the first speed of a recording
            // with no GPS over that stretch) place nothing: the axis starts at
            // the first distance known.
            for (std::size_t i = 0; i < d->first.size(); ++i)
                if (std::isfinite(d->first[i]) && std::isfinite(d->second[i])) {
                    a.mapping.t.push_back(d->first[i]);
                    a.mapping.x.push_back(d->second[i]);
                }
        }
    }
    // With one mapping for the whole recording, or none, the X extent is the time extent sent
    // through it.
    if (a.mapping.empty() || !compare) {
        const double lo = map_time_to_x(a.mapping, a.time_extent.first);
        const double hi = map_time_to_x(a.mapping, a.time_extent.second);
        a.x_extent = lo <= hi ? Range{lo, hi} : Range{hi, lo};
    } else {
        // The shared mapping covers just one lap, so the extent comes from the longest table: laps
        // ending at 4210 m and 4235 m give {0, 4235}.
        double hi = 0.0;
        for (const XMapping& m : a.series)
            if (!m.empty()) hi = std::max(hi, m.x.back());
        a.x_extent = {0.0, hi};
    }
    if (a.mapping.empty()) {
        a.label = tr("temps (s)", "time (s)");
        // These names are the same for every window on a time axis. The distance names below carry
        // the window's number, because each window has its own mapping and its X values need not
        // agree with another's.
        a.axis_link = "vorn3d_time_axis";
        a.cursor_link = "vorn3d_time_cursor";
    } else {
        a.label = kind == XAxis::Position ? tr("position sur le trac\u00e9 (m)", "position along the path (m)")
                                          : "distance (m)";
        a.axis_link = fmt::format("vorn3d_dist_axis_{}", w.number);
        a.cursor_link = fmt::format("vorn3d_dist_cur_{}", w.number);
    }
    return a;
}

// Slides the range back inside rather than cropping it, so the zoom level survives. In an extent
// of 0 to 100, {-5, 15} becomes {0, 20} and {90, 110} becomes {80, 100}.
Range keep_inside_extent(Range r, double xlo, double xhi) {
    const double extent = std::max(xhi - xlo, kEps);
    // A range that is not finite, or at least as wide as the extent, becomes the whole extent. The
    // shifts below can then rely on the range being narrower.
    if (!std::isfinite(r.first) || !std::isfinite(r.second) || r.second - r.first >= extent) return {xlo, xhi};
    if (r.first < xlo) {
        r.second += xlo - r.first;
        r.first = xlo;
    }
    if (r.second > xhi) {
        r.first -= r.second - xhi;
        r.second = xhi;
        // The range is narrower than the extent, so this shift can pass xlo by no more than a
        // rounding error, which is removed here.
        r.first = std::max(r.first, xlo);
    }
    return r;
}

// The wheel zoom comes first, a pending zoom replaces its result, and the limit to the extent
// comes last so that it holds for both.
Range trace_x_bounds(Range current, double wheel, bool hovered, double cursor_x, std::optional<Range> pending,
                     Range x_extent) {
    Range r = current;
    if (hovered && wheel != 0.0) {
        // A positive wheel narrows the range: 100 gives a factor of about 0.78, and -100 widens by
        // the inverse.
        const double f = std::exp(-0.0025 * wheel);
        // The zoom is anchored on the time cursor, not on the pointer, or on the nearest edge when
        // the cursor is out of view. With {0, 100}, a cursor at 20 and a factor of 0.5, the result
        // is {10, 60}.
        const double c = std::clamp(cursor_x, r.first, r.second);
        r = {c - f * (c - r.first), c + f * (r.second - c)};
    }
    // The two ends may come in either order, so they are sorted.
    if (pending) r = {std::min(pending->first, pending->second), std::max(pending->first, pending->second)};
    return keep_inside_extent(r, x_extent.first, x_extent.second);
}

// An empty result tells the caller to leave the Y bounds alone, which is what SharedAuto gets when
// values are not normalised.
std::optional<Range> trace_y_bounds(bool normalised, const YLayout& layout, Range combined) {
    if (normalised) return Range{-0.015, 1.015};
    if (std::holds_alternative<y_layout::SharedAutoVisible>(layout)) {
        // Five percent of the range is added on each side: {10, 30} becomes {9, 31}.
        const double pad = std::max(0.05 * (combined.second - combined.first), kEps);
        return Range{combined.first - pad, combined.second + pad};
    }
    if (const auto* f = std::get_if<y_layout::SharedFixed>(&layout)) return drawable_fixed_range(f->min, f->max);
    return std::nullopt;
}

// An area number past the last one lands in the last area, so 7 with three areas gives 2. The
// comparison is made in 64 bits before narrowing, and the test for zero keeps areas - 1 from
// wrapping.
std::size_t curve_area(const PlotCurve& c, std::size_t areas) {
    return areas == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(c.area, areas - 1));
}

// Besides computing the layout, this corrects the window's own area_heights to between one and ten
// entries. When normalised, curve_bands gets one entry per curve in the order of w.curves, hidden
// ones included, because the drawing code looks bands up by curve index.
TraceLayout trace_layout(PlotWindow& w) {
    if (w.area_heights.empty()) w.area_heights = {1.0f};
    if (w.area_heights.size() > 10) w.area_heights.resize(10);
    TraceLayout out;
    const bool shared = is_shared(w.y_layout);
    out.normalised = !shared || w.area_heights.size() > 1;
    out.area_bands = area_bands(w.area_heights);
    const std::size_t areas = out.area_bands.size();
    const bool lanes = std::holds_alternative<y_layout::Lanes>(w.y_layout);
    const bool manual = std::holds_alternative<y_layout::Manual>(w.y_layout);
    if (out.normalised) {
        std::vector<std::size_t> count(areas, 0), seen(areas, 0);
        // Hidden curves are counted, so hiding one leaves the other lanes where they are.
        for (const PlotCurve& c : w.curves) ++count[curve_area(c, areas)];
        for (const PlotCurve& c : w.curves) {
            const std::size_t a = curve_area(c, areas);
            const auto [lo, hi] = out.area_bands[a];
            const double s = hi - lo;
            if (manual) {
                double t = c.man_top, b = c.man_bottom;
                bool force_bottom = false;
                // Capping the top at 0.98 leaves room for the minimum height of 0.02, and keeps
                // the lower limit of the clamp below from passing its upper limit of 1.0.
                if (!(t <= 0.98)) t = 0.98, force_bottom = true;  // NaN lands here too
                t = std::max(t, 0.0);
                if (force_bottom || std::isnan(b)) b = 1.0;
                b = std::clamp(b, t + 0.02, 1.0);
                // Manual positions are measured down from the top of the area while Y grows
                // upwards, hence the swap. In an area of 0 to 1, top 0.2 and bottom 0.6 give {0.4,
                // 0.8}.
                out.curve_bands.push_back({hi - b * s, hi - t * s});
            } else if (lanes) {
                const double n = static_cast<double>(count[a]);
                const double k = static_cast<double>(seen[a]++);
                // The first curve of an area gets its top lane. With two curves in an area of 0 to
                // 1, the first has base 0.5 and band {0.53, 0.98}, the second base 0 and band
                // {0.03, 0.48}.
                const double base = lo + s * (n - 1 - k) / n;
                out.curve_bands.push_back({base + 0.06 * s / n, base + 0.96 * s / n});
            } else {
                out.curve_bands.push_back({lo + 0.03 * s, hi - 0.03 * s});
            }
        }
    }
    if (std::holds_alternative<y_layout::Overlay>(w.y_layout) || manual) {
        std::vector<std::size_t> visible(areas, 0);
        for (const PlotCurve& c : w.curves)
            if (!c.hidden) ++visible[curve_area(c, areas)];
        // The margin follows the area with the most visible curves: three give 162. The floor of
        // one keeps a margin of 58 when every curve is hidden.
        const std::size_t most = std::max<std::size_t>(*std::max_element(visible.begin(), visible.end()), 1);
        out.margin = 52.0f * static_cast<float>(most) + 6.0f;
    }
    return out;
}

// Without a band the value passes through unchanged. Nothing is clamped, so a value outside r
// lands outside the band. With r {0, 200} and a band of {0.5, 0.9}, 50 maps to 0.6. The floor on
// the divisor avoids dividing by zero when r is flat.
double map_into_band(double v, const std::vector<Range>& bands, std::size_t curve, Range r) {
    if (curve >= bands.size()) return v;
    const Range b = bands[curve];
    return b.first + (v - r.first) / std::max(r.second - r.first, kEps) * (b.second - b.first);
}

// In SingleCross the line stands in for the mark until a curve is selected.
bool draws_cursor_line(CursorMode mode, bool has_selected_curve) {
    switch (mode) {
    case CursorMode::Vertical:
    case CursorMode::Horizontal:
    case CursorMode::Intersection: return true;
    case CursorMode::MultipleCross: return false;
    case CursorMode::SingleCross: return !has_selected_curve;
    }
    return true;
}

bool draws_cursor_mark(CursorMode mode, bool curve_is_selected) {
    switch (mode) {
    case CursorMode::Vertical: return false;
    case CursorMode::Horizontal:
    case CursorMode::Intersection:
    case CursorMode::MultipleCross: return true;
    case CursorMode::SingleCross: return curve_is_selected;
    }
    return false;
}

namespace {

// Each value goes through the same band and Y range as its curve, which keeps the dashed line
// level with the samples it describes.
void draw_reference_lines(const PlotCurve& c, std::size_t i, const TraceLayout& lay, Range yr) {
    for (const RefLine& ref : c.ref_lines) {
        double v = 0.0;
        if (std::holds_alternative<ref_line::Min>(ref)) v = c.full_min;
        else if (std::holds_alternative<ref_line::Max>(ref)) v = c.full_max;
        else if (std::holds_alternative<ref_line::Avg>(ref)) v = c.mean;
        else v = std::get<ref_line::Custom>(ref).value;
        ui::LineStyle st{scaled(c.color, 0.55f), 1.0f, ui::Stroke::Dashed, 6.0f};
        ui::plot_hline("", map_into_band(v, lay.curve_bands, i, yr), st);
    }
}

// Compare mode: one line per (visible curve, selection holding its channel).
void draw_compare_lines(const TimePlotInput& in, Range vt, const std::vector<Range>& yr) {
    const PlotWindow& w = *in.window;
    const Dataset& ds = *in.dataset;
    const TraceLayout& lay = *in.layout;
    const XMapping& map = in.axis->mapping;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        if (c.hidden || c.channel_index >= ds.channels.size()) continue;
        const std::string& name = ds.channels[c.channel_index].name;
        const std::string curve_name = channel_label(ds, c.channel_index);
        for (std::size_t si = 0; si < in.selections.size(); ++si) {
            const Selection& sel = in.selections[si];
            const XMapping& series = si < in.axis->series.size() ? in.axis->series[si] : kNoMapping;
            // A selection without a table of its own has no place on a
            // distance or position axis: drawing it against time there would
            // show it where it never was.
            if (!sel.dataset || (series.empty() && !map.empty())) continue;
            // The channel is looked up by name, since a selection may come from another dataset
            // where the index differs.
            const auto ch = selection_channel(sel, name);
            if (!ch) continue;
            const bool own = ch->dataset == &ds && ch->index == c.channel_index;
            // Declared outside the condition because the values span below may view it, so it has
            // to live until the points are built.
            DisplayValues dv;
            if (!own) dv = channel_display_values(*ch->dataset, ch->index, c.filter);
            const std::span<const double> values = own ? curve_source_values(c, ds) : dv.view();
            const std::span<const double> times = ch->dataset->channels[ch->index].time_base(ch->dataset->time);
            // The selection's own samples: a lap's last instant, shared with
            // the next lap, holds the next lap's distance and deltas.
            const auto [first, end] = selection_sample_range(times, values.size(), sel.start, sel.end);
            double base = 0.0;
            if (w.delta_rezero && starts_with_delta(name)) {
                // Finds the instant of this lap that sits at the left edge of the view. On a time
                // axis that undoes the placement: a left edge of 10, a start of 100 and an offset
                // of 0.5 give 109.5. Otherwise the edge goes to X through the axis mapping, then
                // back through this lap's own table, whose times count from its start.
                const double tv = series.empty() ? vt.first + sel.start - sel.offset_s
                                                 : sel.start + map_x_to_time(series, map_time_to_x(map, vt.first));
                // The subtraction is unsigned, so an end before first would wrap to a huge count.
                const std::size_t count = end > first ? end - first : 0;
                base = delta_rezero_base(sel, name, times.subspan(first, count), values.subspan(first, count),
                                         std::max(sel.start, tv), sel.end);
            }
            const auto pts = build_curve_points(times, values, first, end, sel, series.t, series.x, base, lay.curve_bands, i,
                                                yr[i]);
            ui::LineStyle st{to_ui(sel.color), sel.reference ? 2.4f : 1.4f};
            ui::plot_line(fmt::format("{} \u2014 {}", curve_name, sel.label), to_ui_points(pts), st);
        }
    }
}

} // namespace

// Bounds are settled first, since the visible time, the decimation and the Y ranges all follow
// from them. The caller gets the visible time back on each call, and a cursor when the pointer has
// moved or clicked over the plot.
TimePlotOutput time_plot_contents(const TimePlotInput& in) {
    TimePlotOutput out;
    PlotWindow& w = *in.window;
    const Dataset& ds = *in.dataset;
    const TraceLayout& lay = *in.layout;
    const XMapping& map = in.axis->mapping;
    const ui::PlotView& view = ui::plot_view();

    const Range current{view.x.lo, view.x.hi};
    const double cursor_x = map_time_to_x(map, in.cursor);
    const Range bounds = trace_x_bounds(current, in.wheel, view.hovered, cursor_x, in.pending_zoom, in.axis->x_extent);
    if (bounds != current) ui::set_plot_x_bounds(bounds.first, bounds.second);
    // Taken from the new bounds rather than from the view, so that a zoom made in this frame
    // already selects the right samples.
    const Range vt{map_x_to_time(map, bounds.first), map_x_to_time(map, bounds.second)};
    out.visible_time = vt;

    if (in.selections.empty()) {
        // Has to run before the loop, which draws from c.decimation and skips curves that have
        // none.
        decimate_visible_curves(w.curves, ds, w.plot_width_px, vt.first, vt.second);
        const std::vector<Range> yr = curve_y_ranges(vt.first, vt.second, w, ds, {});
        for (std::size_t i = 0; i < w.curves.size(); ++i) {
            const PlotCurve& c = w.curves[i];
            if (c.hidden || !c.decimation) continue;
            const auto pts = channel_plot_points(c.decimation->points, map.t, map.x, lay.curve_bands, i, yr[i]);
            // An empty selected_curve compares unequal to every index, so no curve is thickened
            // then.
            const bool selected = w.selected_curve == i;
            ui::plot_line(channel_label(ds, c.channel_index), to_ui_points(pts),
                          ui::LineStyle{to_ui(c.color), selected ? 2.8f : 1.2f});
            draw_reference_lines(c, i, lay, yr[i]);
        }
    } else {
        draw_compare_lines(in, vt, curve_y_ranges(vt.first, vt.second, w, ds, in.selections));
    }

    const ui::Palette& pal = ui::palette();
    if (lay.normalised) {
        // Each area but the last gets a line at its lower edge. Writing a + 1 on the left avoids
        // an unsigned wrap when there are no areas.
        for (std::size_t a = 0; a + 1 < lay.area_bands.size(); ++a)
            ui::plot_hline("", lay.area_bands[a].first, ui::LineStyle{pal.slot(43), 2.0f});
        if (std::holds_alternative<y_layout::Lanes>(w.y_layout)) {
            const std::size_t areas = lay.area_bands.size();
            std::vector<std::size_t> count(areas, 0);
            // Hidden curves count here as they do in trace_layout; otherwise the separators would
            // not fall between the lanes.
            for (const PlotCurve& c : w.curves) ++count[curve_area(c, areas)];
            for (std::size_t a = 0; a < areas; ++a) {
                const auto [lo, hi] = lay.area_bands[a];
                // Starting at 1 leaves the area's own edges out: three lanes get lines at one
                // third and two thirds.
                for (std::size_t j = 1; j < count[a]; ++j)
                    ui::plot_hline("", lo + (hi - lo) * double(j) / double(count[a]), ui::LineStyle{pal.slot(44), 1.0f});
            }
        }
    } else {
        // Zero has a fixed place only when raw values are plotted, so this line is left out of
        // normalised layouts.
        ui::plot_hline("", 0.0, ui::LineStyle{pal.slot(45), 1.0f});
    }
    if (draws_cursor_line(w.cursor_mode, w.selected_curve.has_value()))
        ui::plot_vline(tr("curseur", "cursor"), cursor_x, ui::LineStyle{to_ui(in.cursor_colour), 1.0f});
    ui::set_plot_cursor(cursor_x);
    // Cuts marked in split mode, shown before Enter confirms them.
    for (const double t : w.cut_marks)
        ui::plot_vline(tr("coupe", "cut"), map_time_to_x(map, t), ui::LineStyle{kCutLineColour, 1.6f});

    // The cursor follows the pointer when the pointer moves or clicks; a still
    // pointer leaves it where the arrow keys or Go-to put it.
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_acted = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f || ImGui::IsMouseClicked(0);
    // The cursor line above was drawn from in.cursor, so the new time shows once the caller passes
    // it back in.
    if (view.hovered && view.pointer && pointer_acted) out.cursor = map_x_to_time(map, view.pointer->x);

    // The combined range is worked out whatever the layout, though SharedAutoVisible is the one
    // that uses it.
    if (auto yb = trace_y_bounds(lay.normalised, w.y_layout, combined_value_range(w.curves, ds, vt.first, vt.second)))
        ui::set_plot_y_bounds(yb->first, yb->second);
    return out;
}

} // namespace vorn
