// One frame of the time trace: layout, the plot, then what is painted over
// and beside it (scales, dividers, lap strip, box zoom, cursor, readouts,
// marks, label) and the two tool windows.
#include "plot_window/time_trace.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>

#include "base/i18n.h"
#include "base/numbers.h"
#include "framework/fonts.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot/ticks.h"
#include "plot_window/curves.h"
#include "plot_window/keys.h"
#include "plot_window/mono_text.h"
#include "plot_window/pixel.h"
#include "plot_window/stats.h"
#include "plot_window/time_plot_menu.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

// Two overloads, because curves and selections carry one Rgba type and the palette another; both
// end as the packed colour the draw list takes.
std::uint32_t col(ui::Rgba c) { return ui::to_imgui(c); }
std::uint32_t col(Rgba c) { return ui::to_imgui(to_ui(c)); }

using Text = MonoText;

// The right and bottom edges do not count, so a point on the border of two touching boxes falls in
// one of them and not in both.
bool point_in(ImVec2 p, ImVec2 a, ImVec2 b) { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }

// The cursor's tag sits 3 points below the plot's top and may stand anywhere
// along it (it follows the cursor, and carries the datum's Δ): the readouts
// begin below its row, so that it never hides a name or a value. Spacings
// around texts are in points, so that they grow with the texts at a larger
// interface zoom.
constexpr float kTagTop = 3.0f;
// Measured on a digit, so the height does not depend on the label's text. paint_cursor_label uses
// this height with a 12.5-point font, and readouts_top assumes the same size: change them
// together, or the first readout can slide under the tag.
float tag_height(const Text& t) { return t.size("0").y + ui::pt(4.0f); }
float readouts_top(const ui::PlotView& v) { return v.min.y + ui::pt(kTagTop) + tag_height(Text(12.5f)) + ui::pt(4.0f); }
// A readout wider than the plot (a long name in a small tile, a large zoom)
// is set smaller to fit between the plot's edges, rather than run past its
// left edge over the scales, where its start would be cut.
Text fitted(Text t, const std::string& s, float room) {
    // Scales by the ratio: a text 300 pixels wide in 240 pixels of room is set at 0.8 of its size.
    // With no room, or a negative one in a very narrow plot, the size is left alone, since the
    // ratio would be useless.
    const float w = t.size(s).x;
    if (room > 0.0f && w > room) t.px *= room / w;
    return t;
}
// Keeps 8 points free at either side, the same distance at which the readouts are set from the
// plot's edges.
float readout_room(const ui::PlotView& v) { return v.max.x - v.min.x - 2 * ui::pt(8.0f); }

// Points between readout rows: 17 px from row to row at 100 % for the
// 12.5-point readouts, 15 px for the 11.5-point compare rows.
constexpr float kReadoutGap = 4.5f, kCompareReadoutGap = 3.5f;

// What every overlay of the frame shares.
struct Frame {
    // Most members are references, so a Frame must not outlive the call that builds it. `w` stays
    // writable through a const Frame, which is how paint_readouts stores the curve that was
    // clicked.
    PlotWindow& w;
    const Dataset& ds;
    std::span<const Selection> selections;
    const TraceAxis& axis;
    const TraceLayout& lay;
    const ui::PlotView& view;
    Range visible_time;
    // Indexed like w.curves, hidden curves included.
    std::vector<Range> y_ranges;
    ImVec2 area_min, area_max;
    ImDrawList* dl;
    bool compare() const { return !selections.empty(); }
    // Going through the axis mapping lets the same call serve a time axis and a distance or
    // position axis.
    float x_of_time(double t) const { return view.x_to_screen(map_time_to_x(axis.mapping, t)); }
};

// Separator and value scales left of the plot.
void paint_scales(const Frame& f) {
    const ui::Palette& pal = ui::palette();
    const float m = f.lay.margin;
    const float x0 = f.area_min.x + m + 1.0f;
    // The clip reaches 9 pixels past the plot's top and bottom, which leaves room for labels at
    // the ends of a scale.
    f.dl->PushClipRect(ImVec2(f.area_min.x, f.view.min.y - 9.0f), ImVec2(f.area_min.x + m + 2.0f, f.view.max.y + 9.0f),
                       true);
    f.dl->AddLine(ImVec2(x0, f.view.min.y), ImVec2(x0, f.view.max.y), col(pal.slot(43)));
    const Text text(11.0f);
    const auto& curves = f.w.curves;
    // Scales side by side: a label wider than its column would run into the
    // scale on its left; it is set smaller instead.
    const bool side_by_side = std::holds_alternative<y_layout::Overlay>(f.w.y_layout) ||
                              std::holds_alternative<y_layout::Manual>(f.w.y_layout);
    // On a plot that is not normalised the Y axis carries real values, so one scale read from the
    // view is enough. It takes the curve's colour when a single curve is visible and a neutral one
    // otherwise. The view's limits are passed twice, as the values to label and as the positions
    // to put them at.
    if (!f.lay.normalised) {
        const auto vis = visible_curves(curves);
        const ui::Rgba c = vis.size() == 1 ? to_ui(curves[vis[0]].color) : pal.slot(40);
        ui::paint_value_scale(f.view, f.dl, text.font, text.px, x0, c, f.view.y.lo, f.view.y.hi, f.view.y.lo,
                              f.view.y.hi);
    } else {
        const std::size_t areas = f.lay.area_bands.size();
        const bool shared = std::holds_alternative<y_layout::SharedAuto>(f.w.y_layout) ||
                            std::holds_alternative<y_layout::SharedAutoVisible>(f.w.y_layout) ||
                            std::holds_alternative<y_layout::SharedFixed>(f.w.y_layout);
        const bool lanes = std::holds_alternative<y_layout::Lanes>(f.w.y_layout);
        for (std::size_t a = 0; a < areas; ++a) {
            // Hidden curves get no column, so the visible ones of the area share the whole margin.
            std::vector<std::size_t> in_area;
            for (std::size_t i = 0; i < curves.size(); ++i)
                if (!curves[i].hidden && curve_area(curves[i], areas) == a) in_area.push_back(i);
            const float n = static_cast<float>(std::max<std::size_t>(in_area.size(), 1));
            for (std::size_t j = 0; j < in_area.size(); ++j) {
                const std::size_t i = in_area[j];
                const Range r = f.y_ranges[i];
                const Range b = f.lay.curve_bands[i];
                // In a shared layout one neutral scale stands for the area, so it is painted from
                // the first curve's range and the loop stops.
                if (shared) {
                    ui::paint_value_scale(f.view, f.dl, text.font, text.px, x0, pal.slot(40), r.first, r.second,
                                          b.first, b.second);
                    break;
                }
                // Columns run from left to right across the margin. With m = 64 and two curves
                // each has 30 pixels: the scales stand 30 and 60 from the left edge, with 30 - 7 =
                // 23 pixels for a label. Lanes have a band per curve, so their scales can all
                // stand at x0.
                const float x = lanes ? x0 : f.area_min.x + (m - 4.0f) / n * static_cast<float>(j + 1);
                const float room = side_by_side ? std::max(1.0f, (m - 4.0f) / n - 7.0f) : 0.0f;
                ui::paint_value_scale(f.view, f.dl, text.font, text.px, x, to_ui(curves[i].color), r.first, r.second,
                                      b.first, b.second, room);
            }
        }
    }
    f.dl->PopClipRect();
}

// Dragging a boundary between two areas moves weight from one to the other.
// Submitted before the plot so that the strip, not the plot, takes the press.
void area_dividers(PlotWindow& w, const TraceLayout& lay, ImVec2 plot_min, ImVec2 plot_max) {
    if (lay.area_bands.size() < 2) return;
    const float h = std::max(plot_max.y - plot_min.y, 1.0f);
    // Normalised plots always show -0.015..1.015.
    auto y_of = [&](double v) { return plot_max.y - static_cast<float>((v + 0.015) / 1.03) * h; };
    double total = 0.0;
    for (float x : w.area_heights) total += std::max(static_cast<double>(x), 0.05);
    // Placing the strips moves ImGui's layout cursor, so it is kept here and put back at the end.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i + 1 < lay.area_bands.size(); ++i) {
        const float y = y_of(lay.area_bands[i].first);
        ImGui::SetCursorScreenPos(ImVec2(plot_min.x, y - 4.0f));
        ImGui::PushID("area_div");
        // Window number and boundary index are both part of the ID; without them the dividers of
        // several tiles, or several dividers in one, would count as the same button.
        ImGui::PushID(static_cast<int>(w.number));
        ImGui::PushID(static_cast<int>(i));
        ImGui::InvisibleButton("##div", ImVec2(std::max(plot_max.x - plot_min.x, 1.0f), 8.0f));
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        const float dy = ImGui::GetIO().MouseDelta.y;
        if (ImGui::IsItemActive() && dy != 0.0f) {
            // A pixel of travel is worth total / h of weight: two areas of 1.0 in 400 pixels,
            // dragged 20 pixels down, give d = 0.1. The two limits stop the drag once a neighbour
            // is down to 0.08 of the total, here 0.16.
            double d = total * dy / h;
            d = std::min(d, static_cast<double>(w.area_heights[i + 1]) - 0.08 * total);
            d = std::max(d, 0.08 * total - static_cast<double>(w.area_heights[i]));
            // What the upper area gains the lower one loses, 1.1 and 0.9 in that example, so the
            // sum holds and the other areas keep their height. The bands in `lay` were computed
            // before this, so the new split shows from the next frame.
            w.area_heights[i] = static_cast<float>(w.area_heights[i] + d);
            w.area_heights[i + 1] = static_cast<float>(w.area_heights[i + 1] - d);
        }
    }
    ImGui::SetCursorScreenPos(keep);
}

void lap_strip_and_lines(const Frame& f) {
    const auto& laps = f.w.lap_bounds;
    // In compare mode the axis runs from each selection's own start and not through the session,
    // so the session's lap times have no place on it.
    if (f.compare() || laps.empty()) return;
    const ui::Palette& pal = ui::palette();
    const std::uint64_t count = lap_label_count(f.w);
    const ui::PlotView& v = f.view;
    const double xlo = v.x.lo, xhi = v.x.hi;
    if (f.w.lap_bands) {
        struct Cell {
            std::string label;
            double start, end;
        };
        // Row 0 holds the laps, row 1 the sectors. Sectors are stored as durations, so their
        // starts are summed from the lap's start: a lap at 100 s with sectors of 30 and 25 s gives
        // 100 to 130 and 130 to 155. A lap with fewer than two sectors adds none, as a single one
        // would say no more than the lap.
        std::vector<Cell> rows[2];
        for (std::size_t k = 0; k < laps.size(); ++k) {
            const Lap& lap = laps[k];
            rows[0].push_back({lap_label(lap, count), lap.start, lap.end});
            if (k < f.w.lap_sectors.size() && f.w.lap_sectors[k].size() > 1) {
                double s = lap.start;
                for (std::size_t j = 0; j < f.w.lap_sectors[k].size(); ++j) {
                    const double d = f.w.lap_sectors[k][j];
                    rows[1].push_back({fmt::format("S{}", j + 1), s, s + d});
                    s += d;
                }
            }
        }
        const ui::Rgba row_col[2] = {pal.slot(23), pal.slot(40)};
        const Text row_text[2] = {Text(10.5f), Text(9.5f)};
        for (int r = 0; r < 2; ++r) {
            if (rows[r].empty()) continue;
            const float row_h = ui::pt(13.0f);
            const float top = v.min.y + row_h * static_cast<float>(r), bottom = top + row_h;
            for (std::size_t k = 0; k < rows[r].size(); ++k) {
                const Cell& c = rows[r][k];
                const double xs = map_time_to_x(f.axis.mapping, c.start), xe = map_time_to_x(f.axis.mapping, c.end);
                // Written as a negated test so that a cell whose position is NaN is skipped too.
                if (!(xs < xhi && xe > xlo)) continue;
                // Cut to the plot's edges, so the label is centred in the part of the cell that
                // shows, and its width test below judges that part as well.
                const float x0 = std::max(v.x_to_screen(xs), v.min.x), x1 = std::min(v.x_to_screen(xe), v.max.x);
                f.dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom),
                                    col(ui::scale_premultiplied(row_col[r], k % 2 == 0 ? 0.22f : 0.1f)));
                f.dl->AddLine(ImVec2(x0, top), ImVec2(x0, bottom), col(ui::scale_premultiplied(row_col[r], 0.7f)));
                if (x1 - x0 > ui::pt(20.0f)) {
                    const ImVec2 s = row_text[r].size(c.label);
                    row_text[r].draw(f.dl, ImVec2((x0 + x1 - s.x) * 0.5f, top + (row_h - s.y) * 0.5f),
                                     col(pal.slot(19)), c.label);
                }
            }
            f.dl->AddLine(ImVec2(v.min.x, bottom), ImVec2(v.max.x, bottom),
                          col(ui::scale_premultiplied(row_col[r], 0.5f)));
        }
    }
    if (laps.size() > 1) {
        const ui::Rgba line = ui::scale_premultiplied(pal.slot(40), 0.8f);
        const Text text(10.5f);
        std::optional<float> last_label;
        // Starts at the second lap, because a line marks the boundary between two laps. Labels are
        // thinned from left to right: with lines at 100, 120 and 140 pixels and a spacing of 34,
        // the first and third get one, while the lines themselves are all drawn.
        for (std::size_t k = 1; k < laps.size(); ++k) {
            const double x = map_time_to_x(f.axis.mapping, laps[k].start);
            if (!(x > xlo && x < xhi)) continue;
            const float sx = v.x_to_screen(x);
            f.dl->AddLine(ImVec2(sx, v.min.y), ImVec2(sx, v.max.y), col(line));
            if (!last_label || sx > *last_label + ui::pt(34.0f)) {
                const std::string label = lap_label(laps[k], count);
                const ImVec2 s = text.size(label);
                text.draw(f.dl, ImVec2(sx + ui::pt(3.0f), v.max.y - ui::pt(4.0f) - s.y), col(line), label);
                last_label = sx;
            }
        }
    }
}

// Readouts, cursor marks and min/max markers outside compare mode.
void paint_readouts(const Frame& f, double cursor, float cursor_sx) {
    PlotWindow& w = f.w;
    const ui::PlotView& v = f.view;
    const Text text(12.5f);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool click = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered();
    // The outer optional says whether a readout was clicked; the inner one is the new selection,
    // empty when the click fell on the selected curve. It is applied after the loop, so that the
    // rows of one frame are drawn with the same selection.
    std::optional<std::optional<std::size_t>> new_selection;
    // Hidden curves are listed too, struck through, and keep their row and their click. Hiding a
    // curve therefore does not move the others.
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const auto times = curve_time_base(c, f.ds);
        const auto values = curve_source_values(c, f.ds);
        // shift_x is added to the sample times when they are placed on the axis, so times from the
        // screen are moved back by it before the samples are searched: with a shift of 2 s, the
        // cursor at 10 s reads the samples around 8 s.
        const double s = readout_statistic(f.visible_time.first - c.shift_x, f.visible_time.second - c.shift_x,
                                           cursor - c.shift_x, w.readout_stat, times, values);
        // Stays empty when no datum is set, or when the nearest time has no value because the
        // value list is shorter than the time list.
        std::optional<double> datum_value;
        if (w.datum)
            if (auto k = nearest_sample_index(times, *w.datum - c.shift_x); k && *k < values.size())
                datum_value = values[*k];
        const bool selected = w.selected_curve == i;
        const std::string t = readout_text(channel_label(f.ds, c.channel_index), w.readout_stat, s, datum_value, selected);
        note_view_text(t);
        const Text shown = fitted(text, t, readout_room(v));
        const ImVec2 size = shown.size(t);
        float x = v.max.x - ui::pt(8.0f) - size.x;
        if (w.value_mode == ValueMode::Left) x = v.min.x + ui::pt(8.0f);
        // In Follow the text stands 14 points to the right of the cursor, or to its left when it
        // would pass the plot's edge. At one pixel per point, a cursor at 500, a width of 200 and
        // an edge at 700 would end at 714, so the text starts at 286 instead.
        if (w.value_mode == ValueMode::Follow)
            x = cursor_sx + ui::pt(14.0f) + size.x <= v.max.x ? cursor_sx + ui::pt(14.0f) : cursor_sx - ui::pt(14.0f) - size.x;
        // The row spacing comes from the font before shrinking, so a long readout that was set
        // smaller does not shift the rows below it.
        const float y = readouts_top(v) + text.pitch(kReadoutGap) * static_cast<float>(i);
        const std::uint32_t c32 = col(c.color);
        shown.draw(f.dl, ImVec2(x, y), c32, t);
        if (c.hidden) f.dl->AddLine(ImVec2(x, y + size.y * 0.5f), ImVec2(x + size.x, y + size.y * 0.5f), c32);
        if (selected) f.dl->AddLine(ImVec2(x, y + size.y), ImVec2(x + size.x, y + size.y), c32);
        if (click && point_in(mouse, ImVec2(x, y), ImVec2(x + size.x, y + size.y)))
            new_selection = selected ? std::nullopt : std::optional<std::size_t>(i);
    }
    if (new_selection) w.selected_curve = *new_selection;

    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        if (c.hidden) continue;
        const auto times = curve_time_base(c, f.ds);
        const auto values = curve_source_values(c, f.ds);
        const Range yr = i < f.y_ranges.size() ? f.y_ranges[i] : Range{0.0, 1.0};
        if (draws_cursor_mark(w.cursor_mode, w.selected_curve == i)) {
            const auto k = nearest_value_index(times, values, cursor - c.shift_x);
            // No mark is drawn when there is no nearest sample or its value is NaN or infinite, as
            // it would have no height to stand at.
            if (k && std::isfinite(values[*k])) {
                const float y = v.y_to_screen(map_into_band(values[*k], f.lay.curve_bands, i, yr));
                if (w.cursor_mode == CursorMode::Horizontal) {
                    f.dl->AddLine(ImVec2(v.min.x, y), ImVec2(v.max.x, y),
                                  col(ui::scale_premultiplied(to_ui(c.color), 0.7f)));
                } else {
                    f.dl->AddLine(ImVec2(cursor_sx - 7, y), ImVec2(cursor_sx + 7, y), col(c.color), 1.4f);
                    f.dl->AddLine(ImVec2(cursor_sx, y - 7), ImVec2(cursor_sx, y + 7), col(c.color), 1.4f);
                }
            }
        }
        if (!w.show_minmax) continue;
        // Cut to the shorter list so that one index serves both. The two searches that follow need
        // the times in rising order and find the samples within the visible time, both ends
        // included.
        const std::size_t n = std::min(times.size(), values.size());
        const auto tb = times.begin(), te = times.begin() + static_cast<std::ptrdiff_t>(n);
        const auto first = static_cast<std::size_t>(std::lower_bound(tb, te, f.visible_time.first - c.shift_x) - tb);
        const auto end = static_cast<std::size_t>(std::upper_bound(tb, te, f.visible_time.second - c.shift_x) - tb);
        std::optional<std::size_t> lo, hi;
        // Non-finite values are passed over, and the strict comparisons keep the earliest sample
        // when several share the extreme.
        for (std::size_t k = first; k < end; ++k) {
            if (!std::isfinite(values[k])) continue;
            if (!lo || values[k] < values[*lo]) lo = k;
            if (!hi || values[k] > values[*hi]) hi = k;
        }
        // The first finite value sets `lo` and `hi` together, so testing one covers both.
        if (!lo) continue;
        const Text small(11.0f);
        for (const bool is_max : {false, true}) {
            const std::size_t k = is_max ? *hi : *lo;
            const float x = f.x_of_time(times[k] + c.shift_x);
            const float y = v.y_to_screen(map_into_band(values[k], f.lay.curve_bands, i, yr));
            // Screen y grows downwards, so -1 puts the maximum's triangle above its point and +1
            // the minimum's below. The tip stays 4 pixels from the point and the base 9.
            const float s = is_max ? -1.0f : 1.0f;
            f.dl->AddTriangleFilled(ImVec2(x - 5, y + 9 * s), ImVec2(x + 5, y + 9 * s), ImVec2(x, y + 4 * s), col(c.color));
            const std::string label = localize_number_text(fmt::format("{:.3f}", values[k]));
            small.draw(f.dl, ImVec2(x + ui::pt(8), is_max ? y - ui::pt(5) - small.size(label).y : y + ui::pt(6)),
                       col(c.color), label);
        }
    }
}

// Compare mode: one line per (visible curve, selection holding its channel).
void paint_compare_readouts(const Frame& f, double cursor) {
    const PlotWindow& w = f.w;
    const Text text(11.5f);
    // Moves on after a drawn line and not per curve, so hidden curves and selections without the
    // channel leave no gaps.
    float y = readouts_top(f.view);
    for (const PlotCurve& c : w.curves) {
        if (c.hidden || c.channel_index >= f.ds.channels.size()) continue;
        const std::string& name = f.ds.channels[c.channel_index].name;
        const std::string label = channel_label(f.ds, c.channel_index);
        for (std::size_t si = 0; si < f.selections.size(); ++si) {
            const Selection& sel = f.selections[si];
            // Looked up by name, because a selection may come from another dataset, where the same
            // channel can have another index.
            const auto ch = selection_channel(sel, name);
            if (!ch) continue;
            const bool own = ch->dataset == &f.ds && ch->index == c.channel_index;
            // Declared outside the if because `values` may be a view into it: it has to live until
            // the end of the loop body.
            DisplayValues dv;
            if (!own) dv = channel_display_values(*ch->dataset, ch->index, c.filter);
            // Only the selection's own samples: at its first or last instant
            // the nearest sample of the whole channel may be its neighbour's.
            const auto [times, values] =
                span_samples(ch->dataset->channels[ch->index].time_base(ch->dataset->time),
                             own ? curve_source_values(c, f.ds) : dv.view(), Range{sel.start, sel.end});
            const XMapping* series = si < f.axis.series.size() && !f.axis.series[si].empty() ? &f.axis.series[si] : nullptr;
            // On a distance or position axis a selection without its own
            // table stands nowhere: it reads "—", as it is not drawn.
            const bool placed = series || f.axis.mapping.empty();
            // The visible range and the cursor are turned into the selection's own dataset time. A
            // table gives the time since the selection's start, hence the added sel.start. On a
            // plain time axis the offset is taken off as well: x = 5 with a start at 100 and an
            // offset of 2 is 103. NaN stands for a selection that has no place on the axis.
            double lo = kNaN, hi = kNaN, at = kNaN;
            if (series) {
                lo = sel.start + map_x_to_time(*series, f.view.x.lo);
                hi = sel.start + map_x_to_time(*series, f.view.x.hi);
                at = selection_time_at(sel, series, map_time_to_x(f.axis.mapping, cursor), cursor);
            } else if (placed) {
                lo = f.view.x.lo + sel.start - sel.offset_s;
                hi = f.view.x.hi + sel.start - sel.offset_s;
                at = selection_time_at(sel, nullptr, std::nullopt, cursor);
            }
            // Keeps the statistic inside the selection. NaN limits come through unchanged, since
            // std::max and std::min return their first argument when the comparison fails.
            lo = std::max(lo, sel.start);
            hi = std::min(hi, sel.end);
            double s = placed ? readout_statistic(lo, hi, at, w.readout_stat, times, values) : kNaN;
            bool marker = false;
            const bool rezero_stat = w.readout_stat == ReadoutStat::Current || w.readout_stat == ReadoutStat::Min ||
                                     w.readout_stat == ReadoutStat::Max;
            // Applies to channels whose name starts with "delta_". The base is taken off single
            // readings; Range and Delta are differences, in which a constant base cancels out.
            if (w.delta_rezero && name.rfind("delta_", 0) == 0 && rezero_stat) {
                const double base = delta_rezero_base(sel, name, times, values, lo, hi);
                if (std::isfinite(s)) s -= base;
                // The marker is raised when the visible portion begins later than the selection
                // does. The 1e-6 absorbs rounding in the mapped time, so that a full view is not
                // marked.
                marker = lo > sel.start + 1e-6;
            }
            const std::string t = compare_readout_text(label, w.readout_stat, marker, sel.label, s);
            note_view_text(t);
            const Text shown = fitted(text, t, readout_room(f.view));
            const ImVec2 size = shown.size(t);
            // Follow has no case of its own here and is set at the right edge, like Right.
            const float x =
                w.value_mode == ValueMode::Left ? f.view.min.x + ui::pt(8.0f) : f.view.max.x - ui::pt(8.0f) - size.x;
            shown.draw(f.dl, ImVec2(x, y), col(sel.color), t);
            y += text.pitch(kCompareReadoutGap);
        }
    }
}

void paint_cursor_label(const Frame& f, double cursor, float cursor_sx, ui::Rgba cursor_colour) {
    const ui::PlotView& v = f.view;
    std::optional<double> cx;
    // A time axis has no mapping: `cx` then stays empty, and the label is made from the time and
    // the datum.
    if (!f.axis.mapping.empty()) cx = map_time_to_x(f.axis.mapping, cursor);
    const std::string t = cursor_label_text(cursor, cx, f.w.datum);
    const Text text(12.5f);
    const ImVec2 s = text.size(t);
    const float bw = s.x + ui::pt(12.0f), bh = tag_height(text);
    // Kept inside the plot; a box wider than the plot starts at its left edge.
    const float x = std::max(std::min(cursor_sx - bw * 0.5f, v.max.x - bw), v.min.x);
    const float y = v.min.y + ui::pt(kTagTop);
    f.dl->AddRectFilled(ImVec2(x, y), ImVec2(x + bw, y + bh), col(cursor_colour), ui::pt(4.0f));
    text.draw(f.dl, ImVec2(x + ui::pt(6.0f), y + ui::pt(2.0f)), col(ui::Rgba{26, 18, 6, 255}), t);
    const Text hint(11.0f);
    const std::string h = tr("clic droit : curseur \u00b7 zoom \u00b7 disposition \u2014 cadre : glisser droit",
                             "right-click: cursor \u00b7 zoom \u00b7 layout \u2014 box: right-drag");
    hint.draw(f.dl, ImVec2(v.min.x + ui::pt(8.0f), v.max.y - ui::pt(6.0f) - hint.size(h).y),
              col(ui::Rgba{93, 102, 117, 255}), h);
}

} // namespace

// The order of the steps matters. The dividers come first so that they get the mouse before the
// plot. Drawing the plot yields the view, from which the overlays take their positions. Keys and
// pointer then move the cursor, and what depends on it is painted afterwards, so it shows the new
// place in the same frame. A box zoom ends after the plot has been drawn, so its range is stored
// as a request and applied in the next frame.
void show_time_trace(PlotWindow& w, const Dataset& ds, double& cursor, std::span<const Selection> selections) {
    const TraceAxis axis = trace_axis(w, ds, selections);
    const bool compare = !selections.empty();
    const ImVec2 amin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 amax(amin.x + std::max(avail.x, 1.0f), amin.y + std::max(avail.y, 1.0f));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool decor = ui::Palette::has_decor();
    // The decoration lies behind the data area (the plot paints it); the
    // scales and the tick row keep the plain ground.
    if (decor) dl->AddRectFilled(amin, amax, ui::to_imgui(ui::palette().plot_background));

    const TraceLayout lay = trace_layout(w);
    // Leaves the margin and 4 pixels for the scales, but gives way in a narrow tile so that some
    // 60 pixels remain for the plot: in a tile 200 wide with a margin of 180, the plot starts at
    // 140 and not at 184.
    const float plot_left = std::max(std::min(amin.x + lay.margin + 4.0f, amax.x - 60.0f), amin.x);
    const float width = std::max(amax.x - plot_left, 64.0f);
    w.plot_width_px = static_cast<std::uint64_t>(to_int_clamped(width, 0, std::int64_t{1} << 30));

    ui::PlotConfig cfg;
    // The plot's own versions are turned off where this function has its own: the wheel is passed
    // to time_plot_contents, the box zoom is handled below, and paint_scales draws the Y scales.
    cfg.flags = ui::kPlotNoWheelZoom | ui::kPlotNoBoxZoom | ui::kPlotNoYAxis | ui::kPlotNoDoubleClickFit;
    // A selection that slides with the mouse takes the horizontal drags from the pan.
    const bool sliding = std::any_of(selections.begin(), selections.end(),
                                     [](const Selection& s) { return s.reference || s.mouse_moved; });
    if (sliding) cfg.flags |= ui::kPlotNoPanX;
    if (decor) cfg.flags |= ui::kPlotNoBackground | ui::kPlotNoGrid | ui::kPlotThemeDecor;
    cfg.x_label = axis.label;
    cfg.x_link = axis.axis_link;
    cfg.cursor_link = axis.cursor_link;
    cfg.x_ticks = ui::plot_tick_label;
    cfg.y_ticks = ui::plot_tick_label;
    cfg.initial_x = ui::PlotRange{axis.x_extent.first, axis.x_extent.second};

    // The widget's data area: the frame less the X tick row and label.
    const float line_h = ImGui::GetTextLineHeight();
    const float height = std::max(amax.y - amin.y, 16.0f);
    const ImVec2 plot_min(plot_left, amin.y);
    // The true view is known after the plot is drawn, but the dividers must come before it, so the
    // area is worked out here. With text lines of 16 pixels, 38 are taken off the bottom; in a
    // tile 30 high just 22 are, which leaves 8.
    const ImVec2 plot_max(plot_left + width, amin.y + height - std::min(2.0f * line_h + 6.0f, height - 8.0f));
    area_dividers(w, lay, plot_min, plot_max);

    // Requests are emptied as they are read, so they act for one frame and do not hold the axis
    // against later panning. A fit wins over a range requested for the same frame.
    std::optional<Range> pending = std::exchange(w.requested_x_range, std::nullopt);
    if (std::exchange(w.fit_x_request, false)) pending = Range{axis.x_extent.first, axis.x_extent.second};
    const Rgba cursor_colour = from_ui(ui::palette().slot(42));
    TimePlotOutput out;
    ImGui::SetCursorScreenPos(ImVec2(plot_left, amin.y));
    const std::string plot_id = fmt::format("plot{}", w.number);
    // If the plot is not drawn there is no view to paint over, so the frame ends here and the
    // shown ranges in `w` keep their last values.
    if (!ui::begin_plot(plot_id.c_str(), ImVec2(width, height), cfg)) return;
    out = time_plot_contents({wheel_points(ImGui::GetIO().MouseWheel), &axis, cursor, pending, &w, &ds, selections, &lay, cursor_colour});
    ui::end_plot();
    // IsItemActive speaks of the last item submitted, so it is read before anything else is added.
    const bool plot_active = ImGui::IsItemActive();
    const ui::PlotView view = ui::plot_view();

    const Range vt{map_x_to_time(axis.mapping, view.x.lo), map_x_to_time(axis.mapping, view.x.hi)};
    // The first range is in axis units, the second is the same span in time; on a distance or
    // position axis they differ. The zoom history takes the first, the curves' visible scales the
    // second.
    w.shown_x_range = {view.x.lo, view.x.hi};
    w.shown_time_range = vt;
    w.shown_along_track = !axis.mapping.empty();
    Frame f{w, ds, selections, axis, lay, view, vt, curve_y_ranges(vt.first, vt.second, w, ds, selections), amin, amax, dl};
    paint_scales(f);
    // The scales lie outside the plot and are painted before this clip. What follows, down to the
    // matching pop, is cut at the plot's edges.
    dl->PushClipRect(view.min, view.max, true);
    lap_strip_and_lines(f);

    const ImGuiIO& io = ImGui::GetIO();
    const ui::Rgba cc = to_ui(cursor_colour);
    // Dragging the plot while a reference lap or a mouse-moved selection is
    // shown slides that selection.
    if (sliding && plot_active && ImGui::IsMouseDown(ImGuiMouseButton_Left) && io.MouseDelta.x != 0.0f) {
        // Axis units per pixel times the mouse's travel: with 20 s across 1000 pixels, a move of
        // 50 pixels is worth 1 s. It is added to a request that is still waiting, so the movement
        // of several frames adds up.
        const double per_px = view.x.size() / std::max(view.max.x - view.min.x, 1.0f);
        w.shift_request = w.shift_request.value_or(0.0) + double(io.MouseDelta.x) * per_px;
    }
    // Box zoom with the secondary button; a click of it opens the menu.
    const std::string menu_id = fmt::format("time_menu{}", w.number);
    // The press has to fall inside the plot, but the release may happen anywhere: the stored start
    // point carries the drag from frame to frame.
    if (view.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) w.box_zoom_start = std::pair{io.MousePos.x, io.MousePos.y};
    if (w.box_zoom_start && ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        const ImVec2 a(w.box_zoom_start->first, w.box_zoom_start->second), b = io.MousePos;
        const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
        dl->AddRectFilled(lo, hi, col(ui::Rgba{cc.r, cc.g, cc.b, 16}));
        dl->AddRect(lo, hi, col(cc));
    }
    if (w.box_zoom_start && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        const ImVec2 a(w.box_zoom_start->first, w.box_zoom_start->second), b = io.MousePos;
        w.box_zoom_start.reset();
        // A press and release that drew no box is a plain right-click.
        if (std::fabs(b.x - a.x) <= 8.0f && std::fabs(b.y - a.y) <= 8.0f) ImGui::OpenPopup(menu_id.c_str());
        // A zoom needs more than 8 pixels of width, so a drag that is nearly vertical neither
        // zooms nor opens the menu. The range on screen goes into the history first, for zoom undo
        // to return to; the min and max allow a drag in either direction.
        if (std::fabs(b.x - a.x) > 8.0f) {
            const double x0 = view.to_plot(a).x, x1 = view.to_plot(b).x;
            push_zoom_history(w, w.shown_x_range);
            w.requested_x_range = Range{std::min(x0, x1), std::max(x0, x1)};
            const bool shared = std::holds_alternative<y_layout::SharedAuto>(w.y_layout) ||
                                std::holds_alternative<y_layout::SharedAutoVisible>(w.y_layout) ||
                                std::holds_alternative<y_layout::SharedFixed>(w.y_layout);
            if (io.KeyCtrl && std::fabs(b.y - a.y) > 8.0f && shared) {
                const double y0 = view.to_plot(a).y, y1 = view.to_plot(b).y;
                w.y_layout = y_layout::SharedFixed{std::min(y0, y1), std::max(y0, y1)};
            }
        }
    }

    // Keys, then the pointer: the pointer wins when both move the cursor.
    const Range& te = axis.time_extent;
    // Collected once, for the keys here and for the context menu further down, so both work from
    // the same cursor, ranges and axis table.
    const TraceKeyInput in{cursor, trace_key_step(w.step_ms), {view.x.lo, view.x.hi}, axis.x_extent.first,
                           axis.x_extent.second, axis.mapping.t, axis.mapping.x};
    if (view.hovered && ui::claim_keys_under_pointer(view.min, view.max, trace_key_chords())) {
        if (const auto proposed = handle_trace_keys(read_trace_keys(), w, in)) {
            // Held to the session's time extent before the snap, so the search for a sample starts
            // from a time inside it.
            const double t = std::clamp(*proposed, te.first, te.second);
            cursor = w.snap_auto ? snap_cursor_to_samples(w.curves, ds, t) : t;
        }
    }
    if (out.cursor) cursor = w.snap_auto ? snap_cursor_to_samples(w.curves, ds, *out.cursor) : *out.cursor;
    if (w.datum_pick && view.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            // The pointer's x is in axis units and is mapped back to time; without a pointer
            // position the cursor's time is used. One click ends the pick.
            w.datum = view.pointer ? map_x_to_time(axis.mapping, view.pointer->x) : cursor;
            w.datum_pick = false;
        }
    }

    // Computed after keys and pointer have had their say, so the marks, readouts and label below
    // agree with the cursor's new place.
    const float cursor_sx = f.x_of_time(cursor);
    if (w.datum) {
        const float dx = f.x_of_time(*w.datum);
        // The datum may lie on either side of the cursor, so the shaded band is ordered with min
        // and max.
        dl->AddRectFilled(ImVec2(std::min(dx, cursor_sx), view.min.y), ImVec2(std::max(dx, cursor_sx), view.max.y),
                          col(ui::Rgba{9, 10, 11, 16}));
        dl->AddLine(ImVec2(dx, view.min.y), ImVec2(dx, view.max.y), col(ui::Rgba{224, 48, 48, 255}), 1.6f);
    }
    if (compare) paint_compare_readouts(f, cursor);
    else paint_readouts(f, cursor, cursor_sx);
    // Cleared on each drawn frame and set again just in compare mode on a distance or position
    // axis, so nothing stale remains after a change of mode.
    w.distance_cursor.reset();
    if (compare && !axis.mapping.empty()) {
        DistanceCursor dc{axis.mapping, ImGui::GetFrameCount(), {}};
        for (std::size_t si = 0; si < selections.size(); ++si) {
            const Selection& s = selections[si];
            // The tables are copied behind shared pointers, because `axis` ends with this call
            // while the distance cursor stays in the window. A selection without a table still
            // gets an entry, with a null pointer, which keeps the entries in the order of the
            // selections.
            auto table = si < axis.series.size() && !axis.series[si].empty()
                             ? std::make_shared<const XMapping>(axis.series[si])
                             : nullptr;
            dc.series.push_back({s.dataset, s.start, s.end, std::move(table)});
        }
        w.distance_cursor = std::move(dc);
    }
    paint_cursor_label(f, cursor, cursor_sx, cc);
    dl->PopClipRect();

    // Must use the ID given to OpenPopup above. The window's number is part of it, so that a
    // right-click in one tile does not open the menu of another.
    if (ui::begin_menu_popup(menu_id.c_str())) {
        time_plot_context_menu_ui(w, ds, in, vt, selections);
        ui::end_menu_popup();
    }
    // Called after the menu, so that a choice made there can take effect in these windows within
    // the same frame.
    max_min_window(w, ds, cursor, vt, te);
    go_to_window(w, cursor, te);
}

} // namespace vorn
