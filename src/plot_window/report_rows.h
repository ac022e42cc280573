#pragma once
// The rows of the report tables: which cells a row holds, their texts
// (numbers localised, "—" where a value is missing) and colours, and the
// painters that draw them. The cell lists need no GUI; the painters draw them
// at the row context's position and move it along.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/corners.h"
#include "framework/fonts.h"
#include "framework/palette.h"
#include "plot_window/plot_window.h"
#include "plot_window/report_records.h"

namespace vorn {

struct ReportCell {
    std::string text;
    float width = 0.0f;  // points
    ui::Rgba colour;
};

// Where and how a row is painted; `at` moves right by each cell's width.
struct RowContext {
    ImDrawList* dl = nullptr;
    ImVec2 at;
    float height = 18.0f;  // points
    ui::FontId font = ui::mono_font(12.0f);
    ui::Rgba text;  // the report's text colour
};

// Column widths in points.
struct LapReportWidths {
    float label = 46, time = 76, sector = 58, stat = 76;
};
struct DeltaReportWidths {
    float name = 74, reference = 74, delta = 70;
};

// "1.234" with `decimals`, localised; "—" when not finite.
std::string report_number(double v, int decimals);
// "+1.234" / "−1,234": the sign always written, localised; "—" when not finite.
std::string report_signed(double v, int decimals);

// Each channel of a premultiplied colour times 0.85 (the statistics' colour).
ui::Rgba faded_85(Rgba c);

// Lap label, start, duration, each sector column, then min/max/mean of each
// curve (as far as both the curves and `stats` go).
struct LapRowInput {
    std::size_t index = 0;
    Lap lap;
    bool whole_run = false;
    std::optional<std::size_t> best;
    std::size_t sector_count = 0;
    std::span<const std::vector<double>> sectors;
    std::span<const std::optional<std::size_t>> best_sectors;
    std::span<const PlotCurve> curves;
    std::span<const std::vector<LapStat>> stats;  // per curve, per lap row
    std::size_t lap_count = 0;  // laps listed: the row reads OUT, 1, 2, …, IN as the lap panel
};
std::vector<ReportCell> lap_report_cells(const LapRowInput& in, ui::Rgba text, const LapReportWidths& widths = {});

// Muted within ±0.001 s (both ends included), loss above, gain below; "—" muted when not finite.
ReportCell delta_cell_of(double v, float width);
std::vector<ReportCell> delta_segment_cells(const DeltaRow& row, ui::Rgba reference,
                                            const DeltaReportWidths& widths = {});
// "TOTAL", the reference's lap time ("NaN" when it is not a number), then each
// compared entry's lap-time difference, followed by an empty delta-wide cell.
std::vector<ReportCell> delta_total_cells(double total_ref, std::span<const double> deltas, ui::Rgba reference,
                                          const DeltaReportWidths& widths = {});
// One cell per column: corner, (lap), entry m, entry, apex, exit speeds,
// braking distance and length, lateral g, time, (delta); `widths` in that order.
std::vector<ReportCell> corner_report_cells(const CornerRow& row, std::span<const float> widths, bool comparing,
                                            ui::Rgba text);

// Cells of a row joined by tabs (what vorn_dev view --dump prints).
std::string cells_line(std::span<const ReportCell> cells);

// Painters.
void report_cell(RowContext& ctx, const std::string& text, float width, ui::Rgba colour);
void report_cells(RowContext& ctx, std::span<const ReportCell> cells);
void lap_report_row(RowContext& ctx, const LapRowInput& in);
void delta_cell(RowContext& ctx, double v, float width);
void delta_report_segment_row(RowContext& ctx, const DeltaRow& row, ui::Rgba reference);
void delta_report_total_row(RowContext& ctx, double total_ref, std::span<const double> deltas, ui::Rgba reference);
void corner_report_row(RowContext& ctx, std::span<const float> widths, bool comparing, ui::Rgba text,
                       const CornerRow& row);

// Label/value line of the session summary.
struct SessionContext {
    ui::Rgba label;
    ui::FontId value_font = ui::mono_font(13.0f);
    ui::Rgba highlight;
    float label_width = 190.0f;  // points, the box the labels are centred in
    bool stacked = false;        // each value on the line below its label
};
// Where the labels and values go in a pane `available` pixels wide, given the
// widest label and value (pixels): beside a 190-point box when both fit; else
// beside a box narrowed down to the widest label and a margin; else, when
// even that is too wide, each value under its label.
void session_label_layout(SessionContext& ctx, float available, float widest_label, float widest_value);
void session_summary_line(const SessionContext& ctx, const std::string& label, const std::string& value,
                          bool highlight, const std::string& hint);

// "Aucune donnée." in place of a report with nothing to show.
void report_no_data();

// The faint fill under a hovered report row of `width` × `height` pixels at `at`.
void report_row_highlight(ImDrawList* dl, ImVec2 at, float width, float height);

// A clickable report row at the cursor (`width` × `height` pixels): highlighted
// and explained by `tooltip` while hovered; true when clicked.
bool report_row_button(const char* id, ImDrawList* dl, float width, float height, const char* tooltip);

} // namespace vorn
