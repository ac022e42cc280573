// One frame of the X/Y view: the X-curve rule, frames and ranges, the plot
// and its contents, the coloured Y scales, then the readout, hint,
// crosshair, hover snap, box zoom and keys.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <utility>

#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "framework/window.h"
#include "plot/ticks.h"
#include "plot_window/best_fit.h"
#include "plot_window/curves.h"
#include "plot_window/keys.h"
#include "plot_window/mono_text.h"
#include "plot_window/time_trace.h"
#include "plot_window/view_text.h"
#include "plot_window/xy.h"
#include "plot_window/xy_density.h"
#include "plot_window/xy_menu.h"

namespace vorn {

namespace {

std::uint32_t xy_col(ui::Rgba c) { return ui::to_imgui(c); }
// The colour's own alpha is replaced by 255 before scaling, so `a` alone sets the opacity. With a
// = 16, the box zoom fill, the colour is scaled by 16/255, about 0.06.
ui::Rgba with_alpha(ui::Rgba c, std::uint8_t a) { return ui::scale_premultiplied(ui::Rgba{c.r, c.g, c.b, 255}, float(a) / 255.0f); }

using Mono = MonoText;

// The switch has no default, so a compiler with switch warnings on can report an enumerator that
// has no case here. The return after it covers a value outside the enumerators and gives a circle.
ui::Marker to_marker(XyMarker m) {
    switch (m) {
    case XyMarker::Circle: return ui::Marker::Circle;
    case XyMarker::Diamond: return ui::Marker::Diamond;
    case XyMarker::Square: return ui::Marker::Square;
    case XyMarker::Cross: return ui::Marker::Cross;
    case XyMarker::Plus: return ui::Marker::Plus;
    case XyMarker::Asterisk: return ui::Marker::Asterisk;
    }
    return ui::Marker::Circle;
}

// Built once per frame before the plot and used twice: its rectangle takes the click, then
// paint_readout draws at the same place. Row 0 is the X curve and row r is `w.curves[r - 1]`.
struct ReadoutRow {
    std::string text;
    ui::Rgba colour;
    ImVec2 min, max;  // screen rectangle of the text
};

constexpr float kXyReadoutGap = 4.5f;  // points between rows: 17 px from row to row at 100 %
constexpr float kXyReadoutPlateAlpha = 0.85f;  // the curves still show faintly through the plates

// The readout's rows at the top right of the plot area: X first, then each Y curve.
std::vector<ReadoutRow> readout_rows(const PlotWindow& w, const Dataset& ds, std::optional<std::size_t> sample,
                                     float plot_top, float plot_right) {
    // paint_readout uses this same 12.5 size. The rectangles are measured here, so a change in one
    // place alone would shift the text off its plate, its strike line and its click area.
    const Mono text(12.5f);
    std::vector<ReadoutRow> rows;
    // Right-aligns the text 8 points from the edge. rows.size() is read before the push and so is
    // the new row's own number: the third row sits two pitches below the first. The text is
    // measured before it is moved into the row.
    auto add = [&](const PlotCurve& c, std::string s) {
        const ImVec2 size = text.size(s);
        const float y = plot_top + ui::pt(6.0f) + text.pitch(kXyReadoutGap) * float(rows.size());
        const float x = plot_right - ui::pt(8.0f) - size.x;
        rows.push_back({std::move(s), to_ui(c.color), ImVec2(x, y), ImVec2(x + size.x, y + size.y)});
    };
    // Needs at least one X curve. show_xy_view returns early when apply_x_curve_rule fails, before
    // it gets here.
    const PlotCurve& x = w.xy_x_curves.front();
    add(x, xy_readout_text(channel_label(ds, x.channel_index), xy_value_at(curve_source_values(x, ds), sample)));
    for (const PlotCurve& c : w.curves) {
        std::optional<std::uint64_t> degree;
        if (c.best_fit_result) degree = c.best_fit_result->degree;
        // `sample` is an index into the X curve's samples, so the Y value is read from the paired
        // values, which share that index, and not from the Y curve's own source samples.
        add(c, xy_readout_text(channel_label(ds, c.channel_index), xy_value_at(xy_paired_values(x, c, ds).values, sample),
                               degree));
    }
    return rows;
}

void paint_readout(const PlotWindow& w, ImDrawList* dl, const std::vector<ReadoutRow>& rows) {
    const Mono text(12.5f);
    // Each row on a plate of the plot's ground, painted after the curves: a
    // dense cloud under the readout would otherwise run through its digits.
    const std::uint32_t plate = xy_col(ui::scale_premultiplied(ui::palette().plot_background, kXyReadoutPlateAlpha));
    const ImVec2 pad(ui::pt(3.0f), ui::pt(1.5f));
    for (const ReadoutRow& row : rows)
        dl->AddRectFilled(ImVec2(row.min.x - pad.x, row.min.y - pad.y), ImVec2(row.max.x + pad.x, row.max.y + pad.y),
                          plate, ui::pt(2.0f));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const ReadoutRow& row = rows[r];
        note_view_text(row.text);
        const std::uint32_t c = xy_col(row.colour);
        text.draw(dl, row.min, c, row.text);
        // The X row is neither struck nor underlined. Leaving here also keeps r - 1 from wrapping
        // around at 0.
        if (r == 0) continue;
        const std::size_t curve = r - 1;
        if (xy_row_struck(w, curve)) {
            const float y = std::round((row.min.y + row.max.y) * 0.5f) + 0.5f;
            dl->AddLine(ImVec2(row.min.x, y), ImVec2(row.max.x, y), c);
        }
        if (w.selected_curve == curve)
            dl->AddLine(ImVec2(row.min.x, row.max.y), ImVec2(row.max.x, row.max.y), c);
    }
}

// The Y scales in the left margin: a rule beside the plot, then one scale per visible curve.
void paint_scales(const PlotWindow& w, const ui::PlotView& view, ImDrawList* dl, float left, float margin,
                  std::span<const std::size_t> visible, std::span<const Range> ranges, std::span<const Range> frames) {
    // The 9 px above and below leave space for labels at the ends of a scale, which would
    // otherwise be cut at the plot's edge. The 2 px on the right take in the rule, drawn 1 px past
    // the margin.
    dl->PushClipRect(ImVec2(left, view.min.y - 9.0f), ImVec2(left + margin + 2.0f, view.max.y + 9.0f), true);
    const float rule = left + margin + 1.0f;
    dl->AddLine(ImVec2(rule, view.min.y), ImVec2(rule, view.max.y), xy_col(ui::palette().slot(43)));
    const Mono text(11.0f);
    // Scales side by side: a label wider than its column would run over the
    // scale on its left; it is set smaller instead.
    const float room = xy_per_curve_scales(w.y_layout)
                           ? std::max(1.0f, (margin - 4.0f) / float(std::max<std::size_t>(visible.size(), 1)) - 7.0f)
                           : 0.0f;
    // Two indices run here: `c` is the place among the visible curves and picks the column, while
    // `i` is the curve's number and indexes the ranges and frames, which cover hidden curves too.
    // As an example of `room`, a margin of 104 with two per-curve scales gives (104 - 4) / 2 - 7 =
    // 43 px.
    for (std::size_t c = 0; c < visible.size(); ++c) {
        const std::size_t i = visible[c];
        const float x = xy_scale_edge(w.y_layout, left, margin, visible.size(), c);
        ui::paint_value_scale(view, dl, text.font, text.px, x, to_ui(w.curves[i].color), ranges[i].first,
                              ranges[i].second, frames[i].first, frames[i].second, room);
    }
    dl->PopClipRect();
}

} // namespace

// An x_axis past the end falls back to the last X curve: 3 with two X curves gives index 1. The
// result is null only when there are no X curves. It points into the vector, so it must not be
// kept across a change to that vector.
const PlotCurve* xy_x_curve_of(const PlotCurve& y, const std::vector<PlotCurve>& x_curves) {
    if (x_curves.empty()) return nullptr;
    return &x_curves[std::min<std::size_t>(y.x_axis, x_curves.size() - 1)];
}

// The last term is frame height per unit of value: a range of 0 to 200 in a frame of 0.5 to 1
// gives 0.5 / 200 = 0.0025. The kXyEps floor keeps a flat range, first equal to second, from
// dividing by zero.
ui::YMap xy_frame_map(Range range, Range frame) {
    return {frame.first, range.first, (frame.second - frame.first) / std::max(range.second - range.first, kXyEps)};
}

// Stops at the shorter list and drops a pair when either value is not finite, so a position in
// `out` is not a sample index. `out` is cleared first, which lets a caller reuse the same buffer.
void collect_xy_points(std::span<const double> x, std::span<const double> y, Range range, Range frame,
                       std::vector<ui::PlotPoint>& out) {
    const std::size_t n = std::min(x.size(), y.size());
    const ui::YMap map = xy_frame_map(range, frame);
    out.clear();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i]) && std::isfinite(y[i])) out.push_back({x[i], map(y[i])});
}

// Call between begin_plot and end_plot. The result owns the paired values that the plot reads only
// when it draws, so the caller must keep it until end_plot has returned. It can't be matched to
// `visible` by position in general, as a curve without an X curve adds no entry.
std::vector<XyPaired> xy_plot_contents(const XyPlotInput& in) {
    std::vector<XyPaired> read_by_plot;
    // One entry at most is added per visible curve, so the vector does not reallocate in the loop
    // and the values handed to the plot for earlier curves stay in place.
    read_by_plot.reserve(in.visible.size());
    // Explicit bounds win over a reset to the X range when both are set. With neither, the plot
    // keeps the view it has. The bounds are ordered x low, x high, y low, y high.
    if (in.fixed_bounds) {
        const XyBounds& b = *in.fixed_bounds;
        ui::set_plot_x_bounds(b[0], b[1]);
        ui::set_plot_y_bounds(b[2], b[3]);
    } else if (in.normalised_x) {
        ui::set_plot_x_bounds(in.normalised_x->first, in.normalised_x->second);
        ui::set_plot_y_bounds(kXyYLow, kXyYHigh);
    }
    const Dataset& ds = *in.dataset;
    // The fit lines span the X range this frame will show, extrapolating past the data.
    Range visible_x{ui::plot_view().x.lo, ui::plot_view().x.hi};
    // Bounds asked for in this frame are taken from the request itself, in the same order of
    // priority as where they are set above. The two chains must stay in step, or the fit line
    // would span another range than the plot.
    if (in.fixed_bounds) visible_x = {(*in.fixed_bounds)[0], (*in.fixed_bounds)[1]};
    else if (in.normalised_x) visible_x = *in.normalised_x;
    for (const std::size_t i : in.visible) {
        const PlotCurve& y = (*in.curves)[i];
        const PlotCurve* x = xy_x_curve_of(y, *in.x_curves);
        if (!x) continue;
        const XyPaired& paired = read_by_plot.emplace_back(xy_paired_values(*x, y, ds));
        const auto xs = curve_source_values(*x, ds), ys = paired.values;
        const std::string name = channel_label(ds, y.channel_index);
        const bool selected = in.selected == i;
        const ui::Rgba c = to_ui(y.color);
        // The plot reads the pairs where they lie, once, when it draws.
        const ui::YMap to_frame = xy_frame_map(in.ranges[i], in.frames[i]);
        if (in.points) {
            ui::PointStyle s{c, to_marker(in.marker), in.point_radius + (selected ? 1.5f : 0.0f), in.point_filled};
            ui::plot_mapped_points(name, xs, ys, to_frame, s);
        } else {
            ui::plot_mapped_line(name, xs, ys, to_frame, ui::LineStyle{c, selected ? 2.6f : 1.2f});
        }
        if (y.best_fit_result) {
            // The fit is evaluated over the visible X range and receives the curve's range and
            // frame, so its points are already in frame units and go to plot_line without a map.
            const std::vector<ui::PlotPoint> fit =
                best_fit_curve_points(visible_x, y.best_fit_result->coefficients, in.ranges[i], in.frames[i]);
            ui::plot_line("best fit", fit, ui::LineStyle{best_fit_line_colour(y.color), 2.0f, ui::Stroke::Dotted, 8.0f},
                          ui::XOrder::Unordered);
        }
        if (in.cursor_sample) {
            // The marker is left out when either coordinate is not finite. Its Y goes through the
            // same range and frame as the curve, so that it lands on the trace.
            const double cx = xy_value_at(xs, in.cursor_sample), cy = xy_value_at(ys, in.cursor_sample);
            if (std::isfinite(cx) && std::isfinite(cy)) {
                const ui::PlotPoint p{cx, xy_to_frame(cy, in.ranges[i], in.frames[i])};
                ui::plot_points(tr("curseur", "cursor"), std::span<const ui::PlotPoint>(&p, 1),
                                ui::PointStyle{in.cursor_colour, ui::Marker::Circle, 5.0f, true});
            }
        }
    }
    // The count includes hidden curves, so the separators don't move when one is hidden. Three
    // curves give lines at 1/3 and 2/3 of the height.
    const std::size_t n = in.curves->size();
    if (std::holds_alternative<y_layout::Lanes>(in.layout) && n >= 2) {
        const ui::Rgba sep = ui::palette().slot(44);
        for (std::size_t j = 1; j < n; ++j)
            ui::plot_hline("", double(j) / double(n), ui::LineStyle{sep, 1.0f});
    }
    return read_by_plot;
}

void show_xy_view(PlotWindow& w, const Dataset& ds, double& cursor) {
    const ImVec2 amin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // At least 1 px each way, as ImGui asserts on an invisible button of zero size, such as the
    // one for the empty state.
    const ImVec2 amax(amin.x + std::max(avail.x, 1.0f), amin.y + std::max(avail.y, 1.0f));
    const std::string menu_id = fmt::format("xy_menu{}", w.number);
    // The menu, then the Best Fit window, after everything else is drawn: a
    // curve the menu removes is gone from the next frame.
    const auto menus = [&](std::optional<XyBounds> bounds, Range x_range) {
        if (ui::begin_menu_popup(menu_id.c_str())) {
            xy_context_menu_ui(w, ds, bounds, x_range);
            ui::end_menu_popup();
        }
        // Outside the popup block, so the Best Fit window stays up after the menu has closed.
        show_best_fit_window(w, ds);
    };
    if (!apply_x_curve_rule(w)) {
        // Empty: one area that senses clicks (the context menu attaches here).
        ImGui::InvisibleButton("xy_empty", ImVec2(amax.x - amin.x, amax.y - amin.y),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        ImGui::OpenPopupOnItemClick(menu_id.c_str(), ImGuiPopupFlags_MouseButtonRight);
        // Forgetting the drawn mode makes the next Graph frame start from the X curve's full range
        // instead of an earlier view.
        w.xy_drawn_mode.reset();
        menus(std::nullopt, Range{0.0, 1.0});
        return;
    }
    // Comes before the readout and the plot, since both read best_fit_result: one for the degree,
    // the other for the coefficients.
    for (PlotCurve& c : w.curves) refresh_best_fit(c, xy_x_curve_of(c, w.xy_x_curves), ds);
    const std::vector<Range> frames = xy_frames(w);
    // Like `frames`, this holds an entry for each curve, hidden ones included, and is indexed by
    // curve number, not by place in `visible`.
    std::vector<Range> ranges;
    ranges.reserve(w.curves.size());
    for (const PlotCurve& c : w.curves) ranges.push_back(xy_value_range(c));
    const PlotCurve& xc = w.xy_x_curves.front();
    const Range x_range = xy_value_range(xc);
    // One index on the X curve's time base serves the whole frame: the readout and the cursor
    // markers look up their values with it.
    const std::optional<std::size_t> sample = xy_cursor_sample(curve_time_base(xc, ds), cursor);
    if (w.xy_mode != XyMode::Graph) {
        // The density view is an argument of menus(), so it is drawn completely before the menu
        // can change the curves.
        menus(show_xy_density(w, ds, amin, amax, sample, menu_id.c_str()), x_range);
        return;
    }

    const std::vector<std::size_t> visible = xy_visible_curves(w);
    const float margin = xy_margin(w.y_layout, visible.size());
    const float plot_left = xy_plot_left(amin.x, amax.x, margin);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool decor = ui::Palette::has_decor();
    // The decoration lies behind the data area (the plot paints it); the
    // scales and the tick row keep the plain ground.
    if (decor) dl->AddRectFilled(amin, amax, ui::to_imgui(ui::palette().plot_background));

    // The readout rows take their clicks before the plot, which lies under them.
    const std::vector<ReadoutRow> rows = readout_rows(w, ds, sample, amin.y, amax.x);
    // Starts at 1, so the X row takes no clicks. The buttons share one name, and the pushed curve
    // number is what keeps their ImGui ids apart.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ImGui::SetCursorScreenPos(rows[r].min);
        ImGui::PushID(int(r - 1));
        const ImVec2 size(std::max(rows[r].max.x - rows[r].min.x, 1.0f), std::max(rows[r].max.y - rows[r].min.y, 1.0f));
        if (ImGui::InvisibleButton("xy_readout", size)) xy_click_readout(w, r - 1);
        ImGui::PopID();
    }

    ui::PlotConfig cfg;
    // The Y axis and the box zoom are switched off because this function supplies its own:
    // coloured scales in the left margin and a zoom on the secondary button.
    cfg.flags = ui::kPlotNoYAxis | ui::kPlotNoBoxZoom | ui::kPlotNoDoubleClickFit | ui::kPlotNoHoverLabel;
    if (decor) cfg.flags |= ui::kPlotNoBackground | ui::kPlotNoGrid | ui::kPlotThemeDecor;
    cfg.x_label = channel_label(ds, xc.channel_index);
    cfg.x_ticks = ui::plot_tick_label;
    cfg.y_ticks = ui::plot_tick_label;
    cfg.initial_x = ui::PlotRange{x_range.first, x_range.second};
    cfg.initial_y = ui::PlotRange{kXyYLow, kXyYHigh};

    XyPlotInput in;
    // Taking the request also clears it. Left in place, it would force the same bounds again in
    // the next frame and undo a pan or zoom.
    in.fixed_bounds = std::exchange(w.bounds_request, std::nullopt);
    // Back from a density mode (data units) to frame fractions: start over.
    if (std::exchange(w.reset_view, false) || w.xy_drawn_mode != XyMode::Graph) in.normalised_x = x_range;
    // Must come after the comparison above, which would otherwise find Graph here and miss the
    // return from another mode.
    w.xy_drawn_mode = XyMode::Graph;
    in.visible = visible;
    in.curves = &w.curves;
    in.x_curves = &w.xy_x_curves;
    in.layout = w.y_layout;
    in.points = w.xy_points;
    in.marker = w.xy_marker;
    in.point_radius = w.xy_point_radius;
    in.point_filled = w.xy_point_filled;
    in.dataset = &ds;
    in.ranges = ranges;
    in.frames = frames;
    in.selected = w.selected_curve;
    in.cursor_sample = sample;
    const ui::Rgba cursor_colour = ui::palette().slot(42);
    in.cursor_colour = cursor_colour;

    ImGui::SetCursorScreenPos(ImVec2(plot_left, amin.y));
    const std::string plot_id = fmt::format("xy_plot{}", w.number);
    if (!ui::begin_plot(plot_id.c_str(), ImVec2(std::max(amax.x - plot_left, 16.0f), amax.y - amin.y), cfg)) return;
    {
        // The name matters: dropping the result would free the paired values before end_plot reads
        // them. The block releases them straight after.
        const std::vector<XyPaired> read_by_plot = xy_plot_contents(in);
        ui::end_plot();
    }
    const ui::PlotView view = ui::plot_view();
    const XyBounds bounds{view.x.lo, view.x.hi, view.y.lo, view.y.hi};

    paint_scales(w, view, dl, amin.x, margin, visible, ranges, frames);

    const ImGuiIO& io = ImGui::GetIO();
    // Clips the box, crosshair and snap circle to the data area. The matching pop comes before the
    // readout and the hint.
    dl->PushClipRect(view.min, view.max, true);
    // Keys while the pointer is over the plot.
    if (view.hovered && ui::claim_keys_under_pointer(view.min, view.max, xy_key_chords()) &&
        xy_plot_shortcuts(read_xy_keys(), w, bounds, x_range))
        ui::request_repaint_after(0.0);
    // Box zoom with the secondary button.
    if (view.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) w.box_zoom_start = std::pair{io.MousePos.x, io.MousePos.y};
    // The start point is kept in the window between frames, so the drag goes on when the pointer
    // leaves the plot. Taking the minimum and maximum per axis allows a drag in any direction.
    if (w.box_zoom_start && ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        const ImVec2 a(w.box_zoom_start->first, w.box_zoom_start->second), b = io.MousePos;
        const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
        dl->AddRectFilled(lo, hi, xy_col(with_alpha(cursor_colour, 16)));
        dl->AddRect(lo, hi, xy_col(cursor_colour));
    }
    // The start is cleared before the outcome is known, so a release is handled once. If
    // xy_box_zoom declines, the distance decides: 5 px right and 3 px down opens the menu, while
    // 40 px right and 2 px down does nothing.
    if (w.box_zoom_start && !ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        const ImVec2 a(w.box_zoom_start->first, w.box_zoom_start->second);
        w.box_zoom_start.reset();
        if (xy_box_zoom(w, view, a, io.MousePos)) ui::request_repaint_after(0.0);
        // A press and release that drew no box is a plain right-click.
        else if (std::fabs(io.MousePos.x - a.x) <= 8.0f && std::fabs(io.MousePos.y - a.y) <= 8.0f)
            ImGui::OpenPopup(menu_id.c_str());
    }
    // Crosshair and hover snap.
    const ImVec2 m = io.MousePos;
    const bool inside = m.x >= view.min.x && m.x <= view.max.x && m.y >= view.min.y && m.y <= view.max.y;
    // No crosshair or snapping during a box zoom, so the cursor stays put while the box is
    // dragged.
    if (view.hovered && !w.box_zoom_start && inside) {
        const std::uint32_t cross = xy_col(with_alpha(cursor_colour, 110));
        dl->AddLine(ImVec2(m.x, view.min.y), ImVec2(m.x, view.max.y), cross);
        dl->AddLine(ImVec2(view.min.x, m.y), ImVec2(view.max.x, m.y), cross);
        std::vector<XyPickCurve> pick;
        std::vector<XyPaired> paired;
        pick.reserve(visible.size());
        // The pick entries refer to values held in `paired`. Reserving the full size keeps those
        // elements from moving while the list grows.
        paired.reserve(visible.size());
        for (const std::size_t i : visible) {
            paired.push_back(xy_paired_values(xc, w.curves[i], ds));
            pick.push_back({curve_source_values(xc, ds), paired.back().values, ranges[i], frames[i]});
        }
        const std::optional<XyPick> best = xy_hover_pick(view, pick, m);
        if (best && best->distance < kXySnapPx) {
            // `best->curve` is a place in `pick`, and so in `visible`. It is not a curve number
            // and must not index w.curves.
            const XyPickCurve& k = pick[best->curve];
            const ImVec2 at = view.to_screen(k.x[best->index], xy_to_frame(k.y[best->index], k.range, k.frame));
            dl->AddCircle(at, 7.0f, IM_COL32(255, 255, 255, 255), 0, 1.6f);
            // The index is checked against the time list before use. The negated comparison below
            // is deliberate: with a NaN cursor, `> 1e-9` would be false and the cursor would stay
            // NaN. The tolerance also stops a resting pointer from asking for a repaint in each
            // frame.
            const auto times = curve_time_base(xc, ds);
            // A NaN cursor (no place of this recording) takes the hovered sample too.
            if (best->index < times.size() && !(std::fabs(times[best->index] - cursor) <= 1e-9)) {
                // The readout rows and markers of this frame were already built from the old
                // cursor, so the repaint is needed for them to catch up.
                cursor = times[best->index];
                ui::request_repaint_after(0.0);
            }
        }
    }
    dl->PopClipRect();

    paint_readout(w, dl, rows);
    const Mono hint(11.0f);
    const std::string h = xy_hint_text();
    hint.draw(dl, ImVec2(view.min.x + ui::pt(8.0f), view.max.y - ui::pt(6.0f) - hint.size(h).y),
              xy_col(ui::Rgba{93, 102, 117, 255}), h);
    // Last, because the menu can replace the X curve or remove a Y curve, while `xc` refers into
    // the window's list and `ranges` and `visible` still count the old curves.
    menus(bounds, x_range);
}

} // namespace vorn
