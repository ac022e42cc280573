/*
 * Lays out centred texts and table rows by hand on the ImGui draw list, then submits a Dummy of
 * the same size so that the layout cursor moves past what was painted. A table cell goes from row
 * index to time, through table_value_at() and table_sample_index() to a sample, and through
 * table_value_text() to the printed string. Column widths stay in points until a row is painted,
 * when ui::pt() turns them into pixels. View labels, centred texts and the table's cursor row are
 * also handed to note_view_text().
 */
#include "plot_window/view_pieces.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/inputs.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "framework/window.h"
#include "plot_window/view_text.h"

namespace vorn {

void paint_view_label(ImDrawList* dl, ui::Anchor anchor, const std::string& text, float px, ui::Rgba colour,
                      ImVec2 at) {
    // The noted line is localised here because the painter is given the raw text and does its own
    // number typography.
    note_view_text(localize_number_text(text));
    ui::paint_localised_text(dl, anchor, text, ui::mono_font(px), colour, at);
}

// --- Centred prompts ---------------------------------------------------------

const char* view_prompt_text(ViewPrompt prompt) {
    switch (prompt) {
    case ViewPrompt::DropChannels:
        return tr("Glissez des canaux ici (depuis le panneau Canaux).", "Drop channels here (from the channel panel).");
    case ViewPrompt::DropChannelsTable:
        return tr("Glissez des canaux ici (ou clic droit sur un canal du panneau).",
                  "Drop channels here (from the channel panel).");
    case ViewPrompt::ChooseXy:
        return tr("Choisissez les canaux X et Y (clic droit), ou glissez des canaux ici.",
                  "Choose the X and Y channels (right-click), or drop channels here.");
    }
    // Only a value outside the enumerators gets here; the empty text keeps the caller's string
    // valid.
    return "";
}

namespace {

// The text broken at the area's width, each line centred across it, the
// block centred down it; the whole area is taken so nothing follows inside.
void centred_text(std::string_view text, ui::Rgba colour) {
    note_view_text(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // At least one pixel each way, so the wrap width and the Dummy stay positive in a collapsed
    // window.
    const float w = std::max(avail.x, 1.0f), h = std::max(avail.y, 1.0f);
    const ui::FontId fid = ui::text_style(ui::TextStyle::Body);
    ImFont* f = ui::font(fid);
    const float size = ui::font_px(fid);
    std::vector<std::pair<const char*, const char*>> lines;
    const char* s = text.data();
    const char* end = text.data() + text.size();
    while (s < end) {
        // ImGui wants a scale relative to the font's native size here, not a pixel size. The wrap
        // position is where the next line begins; spaces before it are trimmed from this line so
        // they do not push its centring off.
        const char* cut = f->CalcWordWrapPositionA(size / f->FontSize, s, end, w);
        if (cut == s) cut = s + 1;  // a glyph wider than the area still moves on
        const char* stop = cut;
        while (stop > s && stop[-1] == ' ') --stop;
        lines.emplace_back(s, stop);
        s = cut;
        while (s < end && (*s == ' ' || *s == '\n')) ++s;
    }
    // Lines are 1.25 times the font size apart. Three lines at 16 px make a block of 60 px, which
    // starts 70 px down an area 200 px high.
    const float line_h = size * 1.25f;
    float y = at.y + (h - line_h * float(lines.size())) / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ui::to_imgui(colour);
    for (const auto& [b, e] : lines) {
        const float lw = f->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e).x;
        dl->AddText(f, size, ImVec2(at.x + (w - lw) / 2, y), col, b, e);
        y += line_h;
    }
    // Drawing on the list does not move the layout cursor; this claims the area even when there
    // was no line to draw.
    ImGui::Dummy(ImVec2(w, h));
}

} // namespace

void centred_prompt(ViewPrompt prompt) { centred_text(view_prompt_text(prompt), ui::palette().text); }
void centred_message(std::string_view text) { centred_text(text, ui::palette().text_weak); }

// --- Numeric table rows ------------------------------------------------------

std::optional<std::size_t> table_sample_index(std::span<const double> times, double t) {
    // NaN compares false with every time, so without this test the search would settle on the
    // first sample.
    if (times.empty() || std::isnan(t)) return std::nullopt;
    const std::size_t k = std::size_t(std::lower_bound(times.begin(), times.end(), t) - times.begin());
    if (k == times.size()) return k - 1;
    // Has to come before the comparison below, which reads times[k - 1].
    if (k == 0) return k;
    // With times 0, 10, 20: t = 14 finds k = 2, and 6 < 4 fails, so sample 1 is shown; t = 16
    // gives 4 < 6 and sample 2; t = 15 is a tie and stays on sample 1.
    return times[k] - t < t - times[k - 1] ? k : k - 1;
}

double table_value_at(const Dataset& ds, const TableCurve& curve, double t) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    const bool known = curve.channel < ds.channels.size();
    // A curve with its own values whose channel is gone is still read, against the dataset's
    // common time base.
    const std::vector<double>& times = known ? ds.channels[curve.channel].time_base(ds.time) : ds.time;
    const std::vector<double>* values = curve.own_values;
    if (!values && known) values = &ds.channels[curve.channel].values;
    if (!values) return kNan;
    // The shift moves the curve to the right, so it is taken off the row's time: with a shift of
    // 0.5 s, the row at 2.0 s looks up 1.5 s.
    const std::optional<std::size_t> k = table_sample_index(times, t - curve.shift);
    // The values may be fewer than the times, hence the second bound check.
    return k && *k < values->size() ? (*values)[*k] : kNan;
}

std::string table_value_text(double value) { return localize_number_text(fmt::format("{:.3f}", value)); }

std::string table_time_text(double t, int decimals) {
    // The lower limit matters to fmt, which throws on a negative precision.
    return localize_number_text(fmt::format("{:.{}f}", t, std::clamp(decimals, 0, 17)));
}

ui::Rgba table_value_colour(ui::Rgba curve_colour, bool cursor_row) {
    return cursor_row ? curve_colour : ui::scale_premultiplied(curve_colour, 0.75f);
}

std::uint32_t table_cursor_highlight() {
    const ImU32 straight = ui::to_imgui(ui::palette().slot(42));
    // Replaces whatever alpha the palette colour has with 22 and leaves its other bytes alone.
    return (straight & ~IM_COL32_A_MASK) | (ImU32(22) << IM_COL32_A_SHIFT);
}

float table_time_column_width(double first, double last, int decimals, ui::FontId font) {
    ImFont* f = ui::font(font);
    const float px = ui::font_px(font);
    // Measured in pixels, then divided by the zoom to give points. At zoom 1.5, a text of 120 px
    // needs 80 + 2 × 4 = 88 points, while one of 90 px needs 68 and the minimum of 70 applies.
    float widest = 0;
    for (double t : {first, last}) {
        const std::string text = table_time_text(t, decimals);
        widest = std::max(widest, f->CalcTextSizeA(px, 1e9f, 0.0f, text.c_str()).x);
    }
    // The text, then at least the inset again before the first value.
    return std::max(kTableTimeColumnWidth, 2 * kTableTimeInset + widest / ui::zoom());
}

float table_value_column_width(std::string_view header, ui::FontId font) {
    const float px = ui::font_px(font);
    const float w = ui::font(font)->CalcTextSizeA(px, 1e9f, 0.0f, header.data(), header.data() + header.size()).x;
    // At zoom 1.5, a header of 150 px gives 100 + 8 = 108 points; one of 120 px gives 88, so the
    // minimum of 92 is kept.
    return std::max(kTableValueColumnWidth, w / ui::zoom() + kTableColumnGap);
}

void numeric_table_row(const TableRowsFrame& frame, const Dataset& ds, std::size_t i) {
    const double t = frame.t0 + double(i) * frame.dt;
    const bool cursor_row = i == frame.cursor_row;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Anchor left_mid{ui::Align::Start, ui::Align::Center};
    float x = at.x + ui::pt(frame.time_column_width);
    // Cuts a long time at the column's edge, before the first value. The clip is intersected with
    // the current one, so a row partly scrolled out does not paint outside its window.
    dl->PushClipRect(at, ImVec2(x, at.y + h), true);
    ui::paint_localised_text(dl, left_mid, table_time_text(t, frame.time_decimals), frame.font,
                             cursor_row ? frame.cursor_time_colour : frame.other_time_colour,
                             ImVec2(at.x + ui::pt(kTableTimeInset), at.y + h / 2));
    dl->PopClipRect();
    // The highlighted row is the one line of the table the developer tool prints.
    std::string noted = cursor_row ? table_time_text(t, frame.time_decimals) : std::string();
    // `x` carries each column's left edge to the next, so the order of frame.curves is the order
    // on screen and in the noted line.
    for (const TableCurve& c : frame.curves) {
        const float col_w = ui::pt(c.width);
        const std::string value = table_value_text(table_value_at(ds, c, t));
        dl->PushClipRect(ImVec2(x, at.y), ImVec2(x + col_w, at.y + h), true);
        ui::paint_localised_text(dl, left_mid, value, frame.font, table_value_colour(c.colour, cursor_row),
                                 ImVec2(x, at.y + h / 2));
        dl->PopClipRect();
        x += col_w;
        if (cursor_row) noted += "\t" + value;
    }
    if (cursor_row) note_view_text(noted);
    // Moves the cursor down for the next row; the highlight after it uses the saved `at`.
    ImGui::Dummy(ImVec2(w, h));
    if (cursor_row)
        dl->AddRectFilled(ImVec2(at.x - 2, at.y - 1), ImVec2(at.x + w + 2, at.y + h + 1), table_cursor_highlight(),
                          2.0f);
}

void numeric_table_rows(const TableRowsFrame& frame, const Dataset& ds) {
    // Every row starts where the first does: scrolled sideways, left of the
    // line start ImGui would go back to.
    const float x = ImGui::GetCursorScreenPos().x;
    for (std::size_t i = frame.first_row; i < frame.end_row; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
        numeric_table_row(frame, ds, i);
    }
}

// --- Scatter point diameter --------------------------------------------------

double point_diameter_shown(float radius) {
    // Limits what is shown without touching the stored radius: 3.5 shows 7, and 0.2 shows 1 rather
    // than 0.4.
    return std::clamp(2.0 * double(radius), kPointDiameterMin, kPointDiameterMax);
}

float point_radius_from_diameter(double diameter) {
    // A diameter of 50 is first limited to 40, so a radius of 20 is stored.
    return float(std::max(std::clamp(diameter, kPointDiameterMin, kPointDiameterMax) * 0.5, 0.5));
}

bool scatter_point_diameter(float& xy_point_radius) {
    ImGui::AlignTextToFramePadding();  // the label on the field's text line
    ImGui::TextUnformatted(tr("Diamètre", "Diameter"));
    ImGui::SameLine();
    double diameter = point_diameter_shown(xy_point_radius);
    const ui::DragSpec spec{0.2, kPointDiameterMin, kPointDiameterMax, " px"};
    // Without an edit the radius is left as it is, even when the field shows a limited value.
    if (!ui::drag_value("##xy_point_diameter", diameter, spec)) return false;
    xy_point_radius = point_radius_from_diameter(diameter);
    return true;
}

// --- Sound analyser notices --------------------------------------------------

std::string sound_decoding_text(double fraction) {
    // Rounded here so that both languages print the same whole number: 0.426 gives 43.
    const double pc = std::round(std::clamp(fraction, 0.0, 1.0) * 100.0);
    return is_english() ? fmt::format("Decoding the sound\u2026 {:.0f}%", pc)
                        : fmt::format("D\u00e9codage du son\u2026 {:.0f} %", pc);
}

// `reason` is read only for Failed, where it follows the translated prefix.
void sound_analyser_message(SoundNotice notice, std::string_view reason) {
    switch (notice) {
    case SoundNotice::NoVideo:
        centred_message(tr("Pas de vidéo dans cette séance.", "No video in this session."));
        break;
    case SoundNotice::Failed:
        centred_message(fmt::format("{}{}", tr("Son indisponible : ", "Sound unavailable: "), reason));
        break;
    case SoundNotice::NothingLoaded:
        centred_message("");
        break;
    }
}

void sound_decoding_progress(double fraction) {
    const std::string text = sound_decoding_text(fraction);
    note_view_text(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = std::max(avail.x, 1.0f), h = std::max(avail.y, 1.0f);
    const float bar_w = std::min(w, ui::pt(320.0f)), bar_h = ImGui::GetFrameHeight();
    // Centres the bar, which is at most 320 points wide and narrower when the area is.
    ImGui::SetCursorScreenPos(ImVec2(at.x + (w - bar_w) / 2, at.y + (h - bar_h) / 2));
    ImGui::ProgressBar(float(std::clamp(fraction, 0.0, 1.0)), ImVec2(bar_w, bar_h), text.c_str());
    // Back to the corner, so the Dummy covers the whole area and not just what lies below the bar.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(w, h));
    // ImGui redraws nothing by itself; this keeps the percentage moving while the user is idle.
    ui::request_repaint_after(0.1);
}

void sound_outside_track() { centred_message(tr("Hors de la piste son.", "Outside the sound track.")); }

} // namespace vorn
