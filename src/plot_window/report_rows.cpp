/*
 * Turns computed report rows into lists of text cells, then paints those lists through ImGui. The
 * functions that build cells draw nothing, so one list serves both for the painted row and for the
 * tab-joined line given to note_view_text. Painting runs through report_cell, which moves the
 * RowContext to the right and never back, so a new row needs its position set again. The session
 * summary goes another way: session_label_layout settles the label box and the stacking in a
 * SessionContext, and session_summary_line then reads them for each line.
 */
#include "plot_window/report_rows.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/theme.h"
#include "plot_window/corner_report.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

constexpr const char* kDash = "\u2014";

ui::Rgba slot(int i) { return ui::palette().slot(i); }

ui::Rgba from_rgba(Rgba c) { return ui::Rgba{c[0], c[1], c[2], c[3]}; }

} // namespace

std::string report_number(double v, int decimals) {
    // Checked before formatting, since fmt would otherwise write "nan" or "inf" into the cell.
    if (!std::isfinite(v)) return kDash;
    return localize_number_text(fmt::format("{:.{}f}", v, decimals));
}

std::string report_signed(double v, int decimals) {
    if (!std::isfinite(v)) return kDash;
    return localize_number_text(fmt::format("{:+.{}f}", v, decimals));
}

ui::Rgba faded_85(Rgba c) { return ui::scale_premultiplied(from_rgba(c), 0.85f); }

// The label, start, duration and all `sector_count` sector cells are pushed even when their data
// is missing, so the columns line up from one lap to the next.
std::vector<ReportCell> lap_report_cells(const LapRowInput& in, ui::Rgba text, const LapReportWidths& widths) {
    std::vector<ReportCell> cells;
    const ui::Rgba highlight = slot(42);
    cells.push_back({in.whole_run ? std::string("Run") : lap_label(in.lap, in.lap_count), widths.label, text});
    cells.push_back({report_number(in.lap.start, 3), widths.time, text});
    // `best` is optional: when it is empty it equals no index, and no duration is highlighted.
    cells.push_back({report_number(in.lap.end - in.lap.start, 3), widths.time,
                     in.best == in.index ? highlight : text});
    for (std::size_t j = 0; j < in.sector_count; ++j) {
        // Stays NaN when this lap has no entry for sector j, and report_number turns that into a
        // dash instead of dropping the cell.
        double t = NAN;
        if (in.index < in.sectors.size() && j < in.sectors[in.index].size()) t = in.sectors[in.index][j];
        const bool best = j < in.best_sectors.size() && in.best_sectors[j] == in.index;
        cells.push_back({report_number(t, 2), widths.sector, best ? highlight : text});
    }
    for (std::size_t c = 0; c < in.curves.size() && c < in.stats.size(); ++c) {
        // A curve whose statistics stop before this lap still yields its three cells, as dashes in
        // the curve's colour.
        LapStat s{NAN, NAN, NAN, 0};
        if (in.index < in.stats[c].size()) s = in.stats[c][in.index];
        const ui::Rgba colour = faded_85(in.curves[c].color);
        for (double v : {s.min, s.max, s.mean}) cells.push_back({report_number(v, 3), widths.stat, colour});
    }
    return cells;
}

ReportCell delta_cell_of(double v, float width) {
    if (!std::isfinite(v)) return {kDash, width, slot(40)};
    const ui::Rgba colour = v > 0.001 ? slot(47) : v < -0.001 ? slot(46) : slot(40);
    return {report_signed(v, 3), width, colour};
}

std::vector<ReportCell> delta_segment_cells(const DeltaRow& row, ui::Rgba reference, const DeltaReportWidths& widths) {
    std::vector<ReportCell> cells;
    cells.push_back({row.name, widths.name, slot(42)});
    cells.push_back({report_number(row.ref_time, 3), widths.reference, reference});
    // Two cells per compared entry, in the order segment then cumulative; delta_total_cells has to
    // keep the same count per entry for its row to line up with these.
    for (const auto& [segment, cumulative] : row.deltas) {
        cells.push_back(delta_cell_of(segment, widths.delta));
        cells.push_back(delta_cell_of(cumulative, widths.delta));
    }
    return cells;
}

std::vector<ReportCell> delta_total_cells(double total_ref, std::span<const double> deltas, ui::Rgba reference,
                                          const DeltaReportWidths& widths) {
    std::vector<ReportCell> cells;
    cells.push_back({"TOTAL", widths.name, slot(41)});
    // Always a number here: a total that is not one says so.
    const std::string total =
        std::isnan(total_ref) ? std::string("NaN") : localize_number_text(fmt::format("{:.3f}", total_ref));
    cells.push_back({total, widths.reference, reference});
    for (const double d : deltas) {
        cells.push_back(delta_cell_of(d, widths.delta));
        // Fills the cumulative column, so the next entry's total lands under its own segment
        // column. With two entries both kinds of row have 2 + 2 × 2 = 6 cells.
        cells.push_back({"", widths.delta, slot(40)});
    }
    return cells;
}

// Makes 9 cells, or 11 when comparing, which adds the lap label in second place and the delta at
// the end. Widths are taken by position, so `widths` must be laid out for the same value of
// `comparing`.
std::vector<ReportCell> corner_report_cells(const CornerRow& row, std::span<const float> widths, bool comparing,
                                            ui::Rgba text) {
    std::vector<ReportCell> cells;
    std::size_t column = 0;
    const auto add = [&](std::string s, ui::Rgba colour) {
        // A cell past the end of `widths` gets width 0: its text still goes into the joined line,
        // but it takes no room in the row.
        cells.push_back({std::move(s), column < widths.size() ? widths[column] : 0.0f, colour});
        ++column;
    };
    const auto optional_number = [](const std::optional<double>& v, int decimals) {
        return v ? report_number(*v, decimals) : std::string(kDash);
    };
    const CornerMetrics& m = row.metrics;
    const ui::Rgba lap_colour = from_rgba(row.colour);
    // When comparing, only the first row of a corner carries its name; the others push an empty
    // cell so that the following columns do not shift.
    const bool label = !comparing || row.first_of_corner;
    add(label ? corner_name(row.corner) : std::string(), slot(42));
    if (comparing) add(row.label, lap_colour);
    add(report_number(row.corner.entry_s, 0), text);
    add(report_number(m.v_entry, 1), text);
    add(report_number(m.v_min, 1), lap_colour);
    add(report_number(m.v_exit, 1), text);
    add(optional_number(m.brake_before_entry_m, 0), text);
    add(optional_number(m.brake_to_apex_m, 0), text);
    add(report_number(m.lat_g, 2), text);
    add(report_number(m.duration_s, 3), text);
    if (comparing) {
        if (!row.is_compared || !std::isfinite(row.delta_time)) add("r\u00e9f", text);
        else add(report_signed(row.delta_time, 3), row.delta_time <= 0 ? slot(46) : slot(47));
    }
    return cells;
}

std::string cells_line(std::span<const ReportCell> cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The tab depends on the position and not on the text, so empty cells keep their field:
        // "A", "" and "B" give A, two tabs, B.
        if (i) line += '\t';
        line += cells[i].text;
    }
    return line;
}

void report_cell(RowContext& ctx, const std::string& text, float width, ui::Rgba colour) {
    const float w = ui::pt(width), h = ui::pt(ctx.height);
    if (ctx.dl && !text.empty()) {
        ImFont* font = ui::font(ctx.font);
        const float px = ui::font_px(ctx.font);
        // The huge maximum width and the zero wrap width measure the text as one unbroken line.
        const ImVec2 size = font->CalcTextSizeA(px, 1e9f, 0.0f, text.c_str());
        // Text wider than its cell gets a negative offset and is cut on both sides by the clip: 63
        // pixels in a cell of 50 start at floor(-6.5) = -7.
        const ImVec2 pos(ctx.at.x + std::floor((w - size.x) * 0.5f), ctx.at.y + std::floor((h - size.y) * 0.5f));
        // Clipped glyph by glyph, so that a row stays one draw command.
        const ImVec4 clip(ctx.at.x, ctx.at.y, ctx.at.x + w, ctx.at.y + h);
        ctx.dl->AddText(font, px, pos, ui::to_imgui(colour), text.c_str(), nullptr, 0.0f, &clip);
    }
    // Done even when nothing was drawn, so an empty text or a missing draw list leaves the later
    // cells in their columns.
    ctx.at.x += w;
}

void report_cells(RowContext& ctx, std::span<const ReportCell> cells) {
    for (const ReportCell& c : cells) report_cell(ctx, c.text, c.width, c.colour);
    note_view_text(cells_line(cells));
}

void lap_report_row(RowContext& ctx, const LapRowInput& in) { report_cells(ctx, lap_report_cells(in, ctx.text)); }

// Only paints: unlike report_cells it notes no text for the view.
void delta_cell(RowContext& ctx, double v, float width) {
    const ReportCell c = delta_cell_of(v, width);
    report_cell(ctx, c.text, c.width, c.colour);
}

void delta_report_segment_row(RowContext& ctx, const DeltaRow& row, ui::Rgba reference) {
    report_cells(ctx, delta_segment_cells(row, reference));
}

void delta_report_total_row(RowContext& ctx, double total_ref, std::span<const double> deltas, ui::Rgba reference) {
    report_cells(ctx, delta_total_cells(total_ref, deltas, reference));
}

void corner_report_row(RowContext& ctx, std::span<const float> widths, bool comparing, ui::Rgba text,
                       const CornerRow& row) {
    report_cells(ctx, corner_report_cells(row, widths, comparing, text));
}

// Taking one pixel per point, with 300 available, a widest value of 150 and a widest label of 100:
// 190 + 150 does not fit, 100 + 16 = 116 does, and the box then grows to the 150 left over. With a
// value of 200 even 116 is too wide, so the lines are stacked.
void session_label_layout(SessionContext& ctx, float available, float widest_label, float widest_value) {
    constexpr float kBox = 190.0f, kMargin = 16.0f;
    const float z = ui::zoom();
    ctx.stacked = false;
    ctx.label_width = kBox;
    if (!(ui::pt(kBox) + widest_value > available)) return;
    ctx.label_width = std::min(kBox, widest_label / z + kMargin);
    if (ui::pt(ctx.label_width) + widest_value > available) {
        ctx.stacked = true;
        return;
    }
    // Never narrower than the width just tested, because that width and the value fitted together.
    ctx.label_width = std::min(kBox, (available - widest_value) / z);
}

void session_summary_line(const SessionContext& ctx, const std::string& label, const std::string& value,
                          bool highlight, const std::string& hint) {
    // The group makes label and value one item, so the hover test after EndGroup covers both.
    ImGui::BeginGroup();
    RowContext box{ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), 18.0f, ui::text_style(ui::TextStyle::Body),
                   ctx.label};
    report_cell(box, label, ctx.label_width, ctx.label);
    // report_cell draws straight into the draw list and leaves ImGui's cursor alone; this reserves
    // the label's space so that the value is placed after it.
    ImGui::Dummy(ImVec2(ui::pt(ctx.label_width), ui::pt(18.0f)));
    if (ctx.stacked) ImGui::Indent(ui::pt(12.0f));
    else ImGui::SameLine();
    ImGui::PushFont(ui::font(ctx.value_font));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(highlight ? ctx.highlight : ui::palette().slot(41)));
    ImGui::TextUnformatted(value.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // Has to mirror the Indent above under the same condition, or the following lines would drift
    // sideways.
    if (ctx.stacked) ImGui::Unindent(ui::pt(12.0f));
    ImGui::EndGroup();
    if (!hint.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint.c_str());
    note_view_text(label + "\t" + value);
}

void report_no_data() {
    const char* text = tr("Aucune donn\u00e9e.", "No data.");
    ImGui::TextUnformatted(text);
    note_view_text(text);
}

void report_row_highlight(ImDrawList* dl, ImVec2 at, float width, float height) {
    dl->AddRectFilled(ImVec2(at.x - 2, at.y), ImVec2(at.x + width + 2, at.y + height),
                      ui::to_imgui(ui::Rgba{8, 9, 10, 14}), 2.0f);
}

bool report_row_button(const char* id, ImDrawList* dl, float width, float height, const char* tooltip) {
    // Read before the button is submitted, since that moves the cursor on to the next item.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui asserts on an invisible button of zero size, hence the minimum width; `height` is
    // passed as it is and must not be zero.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), height));
    if (ImGui::IsItemHovered()) {
        report_row_highlight(dl, at, width, height);
        ImGui::SetTooltip("%s", tooltip);
    }
    return clicked;
}


} // namespace vorn
