// The instruments' frames: G-G diagram, bar graph, gauges and value display,
// painted on the window's draw list, each with its right-click menu.
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/i18n.h"
#include "core/interp.h"
#include "framework/fonts.h"
#include "framework/icons.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/curve_list.h"
#include "plot_window/curves.h"
#include "plot_window/instruments.h"
#include "plot_window/mono_text.h"
#include "plot_window/pixel.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

std::uint32_t col(ui::Rgba c) { return ui::to_imgui(c); }
// Converts the colour as stored in curves and selections, four bytes in r, g, b, a order, to the
// struct the drawing helpers take.
ui::Rgba to_ui_rgba(Rgba c) { return ui::Rgba{c[0], c[1], c[2], c[3]}; }

// Each of the four bytes scaled by f, rounded, at most 255.
ui::Rgba scaled(ui::Rgba c, float f) {
    // Alpha is scaled along with the colour: 200, 100, 50, 255 at 0.5 becomes 100, 50, 25, 128,
    // both darker and half transparent.
    auto s = [f](std::uint8_t b) { return static_cast<std::uint8_t>(to_int_clamped(std::round(double(b) * f), 0, 255)); };
    return ui::Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

// A rectangle in screen coordinates, as the draw list expects; min is the top left corner.
struct Area {
    ImVec2 min, max;
    float w() const { return max.x - min.x; }
    float h() const { return max.y - min.y; }
};

// The whole content region as one clickable item; the right button opens `menu`.
Area instrument_area(const char* id, const char* menu) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui asserts on an invisible button of zero size, so a collapsed window still gets one
    // pixel each way.
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // The popup is only marked open here. The show_* function that passed the name draws it after
    // painting, under the same name and at the same level of the ID stack.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu);
    return {min, ImVec2(min.x + size.x, min.y + size.y)};
}

// The centred hint of an empty instrument.
void drop_hint(const char* text) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Measured with the same wrap width as the text is drawn with below; otherwise a hint of
    // several lines would be off centre.
    const ImVec2 ts = ImGui::CalcTextSize(text, nullptr, false, std::max(avail.x - 16.0f, 40.0f));
    ImGui::SetCursorScreenPos(ImVec2(min.x + std::max(0.0f, (avail.x - ts.x) / 2), min.y + std::max(0.0f, (avail.y - ts.y) / 2)));
    // The wrap position is relative to the window and not to the screen, and it starts from the
    // cursor, so it has to be set after the cursor has moved.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(avail.x - 16.0f, 40.0f));
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    note_view_text(text);
}

// Anchored text: ax, ay in {0, 0.5, 1} for left/centre/right and top/centre/bottom.
void paint_text(ImDrawList* dl, ImFont* font, float px, ImVec2 at, float ax, float ay, std::uint32_t c,
                const std::string& s) {
    // The huge maximum width and the zero wrap width measure the string without cutting or
    // wrapping it.
    const ImVec2 ts = font->CalcTextSizeA(px, 1e9f, 0.0f, s.c_str());
    // The anchor shifts the text by a share of its own size: 50 px wide text at x = 200 with ax =
    // 1 starts at 150.
    dl->AddText(font, px, ImVec2(at.x - ts.x * ax, at.y - ts.y * ay), c, s.c_str());
    note_view_text(s);
}

void mono(ImDrawList* dl, float points, ImVec2 at, float ax, float ay, std::uint32_t c, const std::string& s) {
    const MonoText m(points);
    paint_text(dl, m.font, m.px, at, ax, ay, c, s);
}

// Monospace text no wider than `available`: at `points`, or shrunk until
// it fits. The smaller size is asked for in whole points, so the font layer
// bakes it crisp for the next frames without a new size per pixel of width;
// the last step scales that font exactly.
void mono_fitted(ImDrawList* dl, float points, float available, ImVec2 at, float ax, float ay, std::uint32_t c,
                 const std::string& s) {
    const MonoText m(points);
    const float width = m.size(s).x;
    if (!(width > available)) {
        paint_text(dl, m.font, m.px, at, ax, ay, c, s);
        return;
    }
    // For 40 points, a width of 300 and 200 available, this asks for 26 points, floored from
    // 26.67. The lower limit of 1 keeps the font request valid when there is next to no room.
    const MonoText f(std::max(1.0f, std::floor(points * std::max(available, 0.0f) / width)));
    // The text is measured again in the new font, since glyph widths need not shrink exactly with
    // the size; what still sticks out is scaled away.
    paint_text(dl, f.font, fit_text_px(f.px, f.size(s).x, available), at, ax, ay, c, s);
}

void proportional(ImDrawList* dl, float points, ImVec2 at, float ax, float ay, std::uint32_t c, const std::string& s) {
    const ui::FontId id{points, ui::FontFamily::Proportional};
    paint_text(dl, ui::font(id), ui::font_px(id), at, ax, ay, c, s);
}

void menu_caption(const char* text) {
    ui::text_label(text, ui::text_style(ui::TextStyle::Small), ui::palette().text_weak);
}

std::string value_text(double v) {
    // NaN is spelled out here, while the other instruments show a dash for a value that is not
    // finite.
    return std::isnan(v) ? std::string("NaN") : localize_number_text(fmt::format("{:.3f}", v));
}

// The curve's value at channel time t, among the samples of `span` (the
// loaded recording's compared lap, on the curve's own clock) when given.
double curve_value_at(const PlotCurve& c, const Dataset& ds, double t, std::optional<Range> span = std::nullopt) {
    // The span arrives on the window's time axis and t on the channel's clock, so the span is
    // shifted too: with shift_x = 2, a lap from 100 to 160 is read from 98 to 158.
    if (span) span = Range{span->first - c.shift_x, span->second - c.shift_x};
    const SampleSpans own = span_samples(curve_time_base(c, ds), curve_source_values(c, ds), span);
    // A time outside the span gives the span's first or last sample, never one from a neighbouring
    // lap.
    return nearest_sample_value(own.times, own.values, t);
}

void gg_context_menu_ui(PlotWindow& w, const Dataset& ds) {
    menu_caption(tr("Diagramme G-G", "G-G diagram"));
    ImGui::Checkbox(tr("Suivre le zoom des fen\u00eatres temps", "Follow the time windows' zoom"), &w.gg_follow);
    // gg_max_editor: the automatic scale stands in the field while automatic.
    double shown = w.gg_max > 0.0 ? w.gg_max : w.gg_auto_scale;
    // The window number in the id keeps the fields of several G-G windows apart. A committed zero
    // or negative number goes back to the automatic scale.
    if (ui::show_num_input(std::pair("gg_max", w.number), tr("\u00e9chelle max", "max scale"), shown))
        w.gg_max = gg_max_from_input(shown);
    if (w.gg_max > 0.0) {
        ImGui::SameLine();
        if (ImGui::SmallButton("auto")) w.gg_max = 0.0;
    }
    if (w.curves.size() >= 2) {
        // The icon is painted over blanks left at the start of the label.
        const ui::IconImage img = ui::icon("arrow-right-left", ui::palette().slot(20), 14);
        const float icon_px = ui::pt(14);
        const float blank = std::max(1.0f, ImGui::CalcTextSize(" ").x);
        // A 14 px icon over 4 px blanks needs 3.5, rounded up, plus one as a gap: 5 blanks. The
        // clamp bounds the label's length.
        const std::string label = std::string(static_cast<std::size_t>(to_index_clamped(std::ceil(icon_px / blank) + 1, 1, 64)), ' ') +
                                  tr("\u00c9changer X et Y", "Swap X and Y");
        const bool swap = ImGui::Button(label.c_str());
        // The item rectangle belongs to the last item submitted, so it is read right after the
        // button, before anything else is added.
        const ImVec2 at = ImGui::GetItemRectMin();
        ui::draw_icon(ImGui::GetWindowDrawList(),
                      ImVec2(at.x + ImGui::GetStyle().FramePadding.x, at.y + (ImGui::GetItemRectSize().y - icon_px) / 2), img);
        if (swap) {
            // Runs after the diagram has been painted, so the swapped axes show from the next
            // frame on.
            gg_swap_axes(w);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Separator();
    curve_list_ui(w, ds);
}

} // namespace

void show_gg_diagram(PlotWindow& w, const Dataset& ds, double cursor) {
    if (w.curves.size() < 2) {
        drop_hint(tr("D\u00e9posez 2 canaux : lat\u00e9ral (X) puis longitudinal (Y) \u2014 ex. acc_y, acc_x.",
                     "Drop 2 channels: lateral (X) then longitudinal (Y) \u2014 e.g. acc_y, acc_x."));
        return;
    }
    // The area is claimed before painting; everything below is drawn on top of it through the draw
    // list and takes no input of its own.
    const Area a = instrument_area("##gg", "gg_menu");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette();
    // pts refers to the window's cache and not to a copy. The menu can drop that cache by swapping
    // the axes, so it has to come after the last use of pts.
    const std::vector<std::pair<float, float>>& pts = gg_cloud(w, ds, gg_time_window(w, ds));
    // Stored in the window even when a fixed scale is in force, because the menu shows it as soon
    // as the scale is automatic again.
    w.gg_auto_scale = gg_auto_scale(pts);
    const double scale = w.gg_max > 0.0 ? w.gg_max : w.gg_auto_scale;
    ImVec2 c((a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2);
    const GgGrid grid = gg_grid(scale);
    const auto grid_label = [&](double rr) { return localize_number_text(fmt::format("{:.{}f}", rr, grid.decimals)); };
    // The readouts, top left, are as tall as their font; when they reach past
    // the vertical axis, the outer circle's label must stay below them.
    const MonoText readout(12), label(10);
    const float pitch = readout.px + ui::pt(4);
    const ImVec2 readout_at(a.min.x + ui::pt(8), a.min.y + ui::pt(6));
    // Measured with a value of fixed width, so the circle keeps its place while the cursor moves.
    float readout_w = 0;
    for (int i = 0; i < 2; ++i)
        readout_w = std::max(readout_w, readout.size(channel_label(ds, w.curves[i].channel_index) + " = -00,000").x);
    // The margin leaves room for the labels outside the circle; the lower limit keeps a diagram
    // visible in a very small window.
    float r = std::max(0.5f * std::min(a.w(), a.h()) - ui::pt(22), ui::pt(30));
    // Circle labels start just right of the vertical axis, so they can meet the readouts only when
    // these reach that far.
    if (!grid.radii.empty() && readout_at.x + readout_w > c.x + ui::pt(2)) {
        // The outer circle is often smaller than the scale: at 1.3 the step is 0.5, the last
        // circle is 1.0, and the share is about 0.77.
        const float outer = float(grid.radii.back() / scale);  // the outer circle's radius, of r
        // The outer label's top, the circle's top less its label, must clear the readouts.
        const float label_room = ui::pt(2) + label.size(grid_label(grid.radii.back())).y;
        const float readouts_end = readout_at.y + 2 * pitch;
        if (c.y - outer * r - label_room < readouts_end) {
            // Lower the centre as far as the bottom allows, and shrink the circle if still needed.
            const float room = a.max.y - ui::pt(4) - readouts_end - label_room;
            // The room must hold the outer circle's radius above the centre and the full r below
            // it. With 180 px and a share of 0.8, r is at most 100: 80 above and 100 below.
            r = std::clamp(room / (1 + outer), ui::pt(8), r);
            // The centre only ever moves down. When r could be kept as it was, this shift alone
            // clears the readouts.
            c.y = std::max(c.y, readouts_end + label_room + outer * r);
        }
    }
    // Pixels per unit, shared by the circles, the cloud, the trail and the cursor's dot so that
    // they stay in register.
    const double ppu = r / scale;
    auto at = [&](double x, double y) { return ImVec2(c.x + float(x * ppu), c.y - float(y * ppu)); };

    // Values beyond a fixed scale are not clamped to the circle, so the clip keeps them from
    // painting over other windows.
    dl->PushClipRect(a.min, a.max, true);
    for (double rr : grid.radii) {
        dl->AddCircle(c, float(rr * ppu), col(pal.slot(44)), 0, 1.0f);
        mono(dl, 10, ImVec2(c.x + ui::pt(2), c.y - ui::pt(2) - float(rr * ppu)), 0, 1, col(pal.slot(40)),
             grid_label(rr));
    }
    // The axes reach r from the centre, the full scale, which may be farther than the last circle.
    dl->AddLine(ImVec2(c.x - r, c.y), ImVec2(c.x + r, c.y), col(pal.slot(43)), 1.0f);
    dl->AddLine(ImVec2(c.x, c.y - r), ImVec2(c.x, c.y + r), col(pal.slot(43)), 1.0f);

    const PlotCurve& lat = w.curves[0];
    const PlotCurve& lon = w.curves[1];
    const std::uint32_t cloud = col(scaled(to_ui_rgba(lon.color), 0.5f));
    // The segment count is fixed at six because the cloud can hold tens of thousands of dots, and
    // each adds its vertices to the frame.
    for (const auto& [x, y] : pts) dl->AddCircleFilled(at(x, y), 1.3f, cloud, 6);

    // The trail pairs each lateral sample with the longitudinal channel at its
    // time, as the cloud does (NaN outside the longitudinal channel's span).
    const auto lat_t = curve_time_base(lat, ds), lat_v = curve_source_values(lat, ds);
    const auto lon_t = curve_time_base(lon, ds), lon_v = curve_source_values(lon, ds);
    const auto [s, e] = gg_trail_range(lat_t, lat_v.size(), cursor);
    // gg_trail_range limits the end by the number of values; the subspan below also needs it
    // within the times.
    const std::size_t end = std::min(e, lat_t.size());
    const std::vector<double> lon_at =
        end > s ? resample_linear(lon_t, lon_v, lat_t.subspan(s, end - s)) : std::vector<double>{};
    std::vector<ImVec2> trail;
    for (std::size_t i = s; i < end; ++i) {
        const double y = lon_at[i - s];
        // Points without both values are left out, and the line joins their neighbours directly.
        if (std::isfinite(lat_v[i]) && std::isfinite(y)) trail.push_back(at(lat_v[i], y));
    }
    const ui::Rgba cur = pal.slot(42);
    if (trail.size() >= 2)
        dl->AddPolyline(trail.data(), static_cast<int>(trail.size()), col(scaled(cur, 0.8f)), 0, 1.6f);

    // The cursor is on the window's axis, and each curve has its own shift to take off. These are
    // nearest samples, while the trail interpolates the longitudinal channel, so the dot may stand
    // slightly beside the trail's end.
    const double x = curve_value_at(lat, ds, cursor - lat.shift_x);
    const double y = curve_value_at(lon, ds, cursor - lon.shift_x);
    if (std::isfinite(x) && std::isfinite(y)) {
        dl->AddCircleFilled(at(x, y), ui::pt(4.5f), col(cur));
        dl->AddCircle(at(x, y), ui::pt(7.0f), col(cur), 0, ui::pt(1.5f));
    }
    const double vals[2] = {x, y};
    // Drawn after the cloud so the figures stay readable on top, and drawn even without a value,
    // which then reads NaN.
    for (int i = 0; i < 2; ++i)
        mono(dl, 12, ImVec2(readout_at.x, readout_at.y + pitch * float(i)), 0, 0, col(to_ui_rgba(w.curves[i].color)),
             fmt::format("{} = {}", channel_label(ds, w.curves[i].channel_index), value_text(vals[i])));
    // Popped before the menu, so each push has its pop whether the popup is open or not.
    dl->PopClipRect();

    if (ui::begin_menu_popup("gg_menu")) {
        gg_context_menu_ui(w, ds);
        ui::end_menu_popup();
    }
}

void show_bargraph(PlotWindow& w, const Dataset& ds, double cursor, std::optional<Range> span) {
    if (w.curves.empty()) {
        drop_hint(tr("Glissez des canaux ici : une barre par canal (valeur au curseur).",
                     "Drop channels here: one bar per channel (value at cursor)."));
        return;
    }
    const Area a = instrument_area("##bars", "bars_menu");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette();
    // One period serves all the bars. It affects the min/max marks alone; the bar's height comes
    // from the value at the cursor.
    const Range period = bars_period(w, ds);
    const float slot = a.w() / float(w.curves.size());
    dl->PushClipRect(a.min, a.max, true);
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const ui::Rgba cc = to_ui_rgba(c.color);
        const float x0 = a.min.x + float(i) * slot;
        // The bar takes the middle 64 % of its slot: for a slot 100 wide it runs from 18 to 82,
        // leaving gaps for the marks that stick out.
        const float xl = x0 + 0.18f * slot, xr = x0 + 0.82f * slot, xc = x0 + 0.5f * slot;
        // The strips above and below the bar hold the channel's name and its value.
        const float top = a.min.y + ui::pt(24), bottom = a.max.y - ui::pt(26), h = bottom - top;
        const Range r = curve_instrument_range(c);
        // The fraction is clamped, so a value or mark outside a fixed scale rests on the bar's end
        // instead of leaving it.
        auto y_of = [&](double v) { return bottom - h * float(range_fraction(v, r)); };
        dl->AddRectFilled(ImVec2(xl, top), ImVec2(xr, bottom), col(pal.slot(39)), 3.0f);
        dl->AddRect(ImVec2(xl, top), ImVec2(xr, bottom), col(pal.slot(43)), 3.0f, 0, 1.0f);
        const auto times = curve_time_base(c, ds);
        const auto values = curve_source_values(c, ds);
        // With a compared lap in span, the bar reads that lap's samples alone, while the marks
        // below still cover the period.
        const double v = curve_value_at(c, ds, cursor - c.shift_x, span);
        if (std::isfinite(v)) {
            const float yb = y_of(bar_base(r)), yv = y_of(v);
            // The value may lie on either side of the base, so the corners are sorted: in a range
            // of -5 to 10, a value of -3 fills downwards from zero.
            dl->AddRectFilled(ImVec2(xl + 2, std::min(yb, yv)), ImVec2(xr - 2, std::max(yb, yv)),
                              col(scaled(cc, 0.85f)), 2.0f);
        }
        if (const auto mm = finite_min_max_in(times, values, period))
            for (double m : {mm->first, mm->second})
                dl->AddLine(ImVec2(xl - 4, y_of(m)), ImVec2(xr + 4, y_of(m)), col(scaled(cc, 0.6f)), 1.2f);
        // Same condition as in bar_base, so the line is drawn exactly when the fill starts from
        // zero.
        if (r.first < 0.0 && 0.0 < r.second)
            dl->AddLine(ImVec2(xl, y_of(0.0)), ImVec2(xr, y_of(0.0)), col(pal.slot(45)), 1.0f);
        proportional(dl, 11.5f, ImVec2(xc, a.min.y + ui::pt(4)), 0.5f, 0, col(cc), channel_label(ds, c.channel_index));
        mono(dl, 12, ImVec2(xc, a.max.y - ui::pt(4)), 0.5f, 1, col(cc),
             std::isfinite(v) ? localize_number_text(fmt::format("{:.3f}", v)) : std::string("\u2014"));
    }
    dl->PopClipRect();
    if (ui::begin_menu_popup("bars_menu")) {
        menu_caption("Bargraph");
        // Takes effect on the next frame, when bars_period reads the flag again.
        ImGui::Checkbox(tr("Rep\u00e8res min/max sur la p\u00e9riode zoom\u00e9e", "Min/max marks over the zoomed period"),
                        &w.bars_follow);
        ImGui::Separator();
        curve_list_ui(w, ds);
        ui::end_menu_popup();
    }
}

void show_gauges(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections, double cursor) {
    if (w.curves.empty()) {
        drop_hint(tr("Glissez des canaux ici : un cadran par canal (valeur au curseur).",
                     "Drop channels here: one gauge per channel (value at cursor)."));
        return;
    }
    const Area a = instrument_area("##gauges", "gauge_menu");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette();
    const bool compare = !selections.empty();
    std::vector<double> sel_times;
    // Each selection has its own time for the same cursor. The list is built once, in the
    // selections' order, because gauge_entries pairs the two by index.
    for (const Selection& s : selections) sel_times.push_back(s.time_at_cursor(cursor));
    const GaugeGrid g = gauge_grid(w.curves.size());
    const float cw = a.w() / float(g.columns), ch = a.h() / float(g.rows);
    dl->PushClipRect(a.min, a.max, true);
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const ui::Rgba cc = to_ui_rgba(c.color);
        // Dials fill the grid row by row: with 3 columns, the fifth dial (i = 4) goes to column 1
        // of row 1, counting from 0.
        const float left = a.min.x + float(i % g.columns) * cw, top = a.min.y + float(i / g.columns) * ch;
        // The centre sits 6 % of the cell lower than the middle, leaving space for the channel's
        // name at the top.
        const ImVec2 centre(left + cw / 2, top + ch / 2 + 0.06f * ch);
        // The dial is laid out in points, as its texts are sized.
        const float z = ui::zoom();
        // gauge_radius has its margin and minimum in points, so the cell is divided by the zoom
        // first and the result turned back into pixels. A cell of 200 by 160 points gives a radius
        // of 60.
        const float R = ui::pt(gauge_radius(cw / z, ch / z));
        const float small = std::clamp(0.16f * R / z, 9.0f, 12.5f);
        Range r = curve_instrument_range(c);
        // A fixed scale wins over the selections' range. When no such range is found, the curve's
        // own one stays.
        if (compare && !std::holds_alternative<curve_y::Fixed>(c.y_mode))
            if (const auto sr = selection_curve_range(c, ds, selections)) r = instrument_range(sr->first, sr->second);
        std::vector<GaugeEntry> entries;
        // Alone, the needle points at the cursor's value: the cursor's colour.
        const ui::Rgba k = pal.slot(42);
        const Rgba cursor_rgba{k.r, k.g, k.b, k.a};
        // Alone there is exactly one entry, so entries[0] may be read below once compare is known
        // to be false; when comparing, the list can be empty.
        if (compare)
            entries = gauge_entries(c, ds, selections, sel_times);
        else
            entries.push_back({curve_value_at(c, ds, cursor - c.shift_x), cursor_rgba, false});
        const auto back = collect_gauge_arc_points(centre, R, 0.0, 1.0);
        dl->AddPolyline(back.data(), int(back.size()), col(pal.slot(43)), 0, ui::pt(5.0f));
        // The coloured arc shows one value, so it is left out when comparing, where the needles
        // carry the values.
        if (!compare && std::isfinite(entries[0].value)) {
            const auto arc = collect_gauge_arc_points(centre, R, 0.0, range_fraction(entries[0].value, r));
            dl->AddPolyline(arc.data(), int(arc.size()), col(scaled(cc, 0.9f)), 0, ui::pt(5.0f));
        }
        auto polar = [&](double f, float radius) {
            // The same mapping from fraction to angle as in collect_gauge_arc_points. The two must
            // change together, or ticks and needles would drift from the arc.
            const double ang = (210.0 - 240.0 * f) * M_PI / 180.0;
            return ImVec2(centre.x + radius * float(std::cos(ang)), centre.y - radius * float(std::sin(ang)));
        };
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0})
            dl->AddLine(polar(f, R - ui::pt(3)), polar(f, R - ui::pt(9)), col(pal.slot(40)), ui::pt(1.4f));
        // Decimals follow a quarter of the range, the distance between two ticks: 0 to 2 gives 0.5
        // and one decimal, 0 to 100 gives 25 and none.
        const int d = label_decimals((r.second - r.first) / 4);
        const std::string lo_text = localize_number_text(fmt::format("{:.{}f}", r.first, d));
        const std::string hi_text = localize_number_text(fmt::format("{:.{}f}", r.second, d));
        const float label_radius = R + ui::pt(11);
        mono(dl, 10, polar(0.0, label_radius), 0.5f, 0.5f, col(pal.slot(40)), lo_text);
        mono(dl, 10, polar(1.0, label_radius), 0.5f, 0.5f, col(pal.slot(40)), hi_text);
        // Stops short of the ticks. The radius is at least 18 points, so the needle stays positive
        // and can be divided by below.
        const float needle = R - ui::pt(12);
        for (const GaugeEntry& e : entries) {
            // An entry without a value gets no needle but keeps its line of text, which shows a
            // dash.
            if (!std::isfinite(e.value)) continue;
            const double f = range_fraction(e.value, r);
            const ImVec2 tip = polar(f, needle);
            // The tail lies opposite the tip, 0.12 R from the centre: the offset to the tip has
            // the needle's length, so dividing by it leaves just that distance.
            const ImVec2 tail(centre.x - (tip.x - centre.x) * 0.12f * R / needle, centre.y - (tip.y - centre.y) * 0.12f * R / needle);
            dl->AddLine(tail, tip, col(to_ui_rgba(e.color)), ui::pt(e.reference ? 3.4f : 2.4f));
        }
        // Painted after the needles to cover the point where they cross.
        dl->AddCircleFilled(centre, ui::pt(3.5f), col(pal.slot(40)));
        proportional(dl, 11.5f, ImVec2(left + cw / 2, top + ui::pt(3)), 0.5f, 0, col(cc), channel_label(ds, c.channel_index));
        const std::string unit = c.channel_index < ds.channels.size() && ds.channels[c.channel_index].cal
                                     ? ds.channels[c.channel_index].cal->unit
                                     : std::string();
        // The value stays between the end labels, which sit about as low: a
        // long value shrinks rather than run over them.
        const MonoText end_label(10);
        const float label_half = std::max(end_label.size(lo_text).x, end_label.size(hi_text).x) / 2;
        // 0.866 is the cosine of 30°, as the end labels sit at 210° and -30°. With a label radius
        // of 71, a half width of 15 and a gap of 4, about 85 remain between them. The cell's width
        // is the other limit.
        const float between = std::min(2 * (0.866f * label_radius - label_half - ui::pt(4)), cw - ui::pt(8));
        if (!compare) {
            mono_fitted(dl, 12.5f, between, ImVec2(centre.x, centre.y + 0.55f * R), 0.5f, 0.5f, col(cc),
                        format_gauge_number(unit, entries[0].value));
        } else {
            // The lines are stacked downwards from 0.32 R below the centre, spaced by the text
            // size plus 2 points, each in its selection's colour.
            for (std::size_t k = 0; k < entries.size(); ++k)
                mono_fitted(dl, small, between, ImVec2(centre.x, centre.y + 0.32f * R + float(k) * ui::pt(small + 2)),
                            0.5f, 0, col(to_ui_rgba(entries[k].color)), format_gauge_number(unit, entries[k].value));
        }
    }
    dl->PopClipRect();
    if (ui::begin_menu_popup("gauge_menu")) {
        menu_caption(tr("Jauges", "Gauges"));
        menu_caption(tr("Plage du cadran = min/max du canal (ou \u00e9chelle fixe de la courbe).",
                        "Dial range = channel min/max (or the curve's fixed scale)."));
        menu_caption(tr("Comparaison : une aiguille par tour compar\u00e9, dans sa couleur.",
                        "Compare mode: one needle per compared lap, in its colour."));
        ImGui::Separator();
        curve_list_ui(w, ds);
        ui::end_menu_popup();
    }
}

void show_value_display(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections, double cursor) {
    if (w.curves.empty()) {
        drop_hint(tr("Glissez des canaux ici : valeur au curseur en gros chiffres.",
                     "Drop channels here: value at cursor in big digits."));
        return;
    }
    const Area a = instrument_area("##values", "value_menu");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette();
    // Sizes in points, from the area's height in points.
    const ValueSizes sz = value_display_sizes(a.h() / ui::zoom(), w.curves.size());
    // The sizes were worked out in points, so the row's height goes back to pixels for placing;
    // the text helpers take points as they are.
    const float row_h = ui::pt(sz.row);
    // The big figures read the loaded recording: in compare mode where its selection stands.
    const double loaded = loaded_cursor_time(ds, selections, cursor);
    // Without a span the whole recording is read; with one, the value and the datum both come from
    // that selection's samples.
    const std::optional<Range> span = loaded_selection_span(ds, selections);
    // Right-anchored texts end 12 from the right and start no further left
    // than the names do.
    const float text_room = a.w() - ui::pt(22);
    dl->PushClipRect(a.min, a.max, true);
    for (std::size_t j = 0; j < w.curves.size(); ++j) {
        const PlotCurve& c = w.curves[j];
        const ui::Rgba cc = to_ui_rgba(c.color);
        const float top = a.min.y + float(j) * row_h;
        // The time is moved to the channel's clock by its shift, and curve_value_at moves the span
        // by the same amount.
        const double v = curve_value_at(c, ds, loaded - c.shift_x, span);
        // The unit needs a valid channel index and a calibration; without either the number is
        // shown alone.
        const std::string unit = c.channel_index < ds.channels.size() && ds.channels[c.channel_index].cal
                                     ? ds.channels[c.channel_index].cal->unit
                                     : std::string();
        proportional(dl, sz.name, ImVec2(a.min.x + ui::pt(10), top + 0.16f * row_h), 0, 0, col(scaled(cc, 0.8f)),
                     channel_label(ds, c.channel_index));
        // Anchored at its right edge and mid-height, so the decimals of the rows line up while the
        // number grows to the left.
        mono_fitted(dl, sz.big, text_room, ImVec2(a.max.x - ui::pt(12), top + 0.5f * row_h), 1, 0.5f, col(cc),
                    format_gauge_number(unit, v));
        std::optional<double> dv;
        // The datum is read by the same route as the value, shift and span included, so the
        // difference is between two samples of the same series.
        if (w.datum) dv = curve_value_at(c, ds, *w.datum - c.shift_x, span);
        std::vector<std::pair<std::string, double>> compared;
        // The index is tested before the channel's name is read. Each selection is then asked at
        // its own time for the cursor; entries without a finite value are dropped later by
        // value_small_line.
        if (c.channel_index < ds.channels.size())
            for (const Selection& s : selections)
                if (auto e = selection_value_at(c, ds.channels[c.channel_index].name, ds, s, s.time_at_cursor(cursor)))
                    compared.emplace_back(s.label, e->value);
        const std::string line = value_small_line(v, dv, compared);
        // Anchored at the row's bottom right. It is skipped when there is neither a datum nor a
        // compared value to show.
        if (!line.empty())
            mono_fitted(dl, sz.small, text_room, ImVec2(a.max.x - ui::pt(12), top + row_h - ui::pt(4)), 1, 1,
                        col(scaled(cc, 0.65f)), line);
        // Separators go between rows, so the last row has none.
        if (j + 1 < w.curves.size())
            dl->AddLine(ImVec2(a.min.x + ui::pt(6), top + row_h), ImVec2(a.max.x - ui::pt(6), top + row_h),
                        col(pal.slot(44)), 1.0f);
    }
    dl->PopClipRect();
    // The curve list takes the window as modifiable, so it runs after the loop over the curves has
    // ended.
    if (ui::begin_menu_popup("value_menu")) {
        menu_caption(tr("Affichage de valeurs", "Display value"));
        curve_list_ui(w, ds);
        ui::end_menu_popup();
    }
}

} // namespace vorn
