#pragma once
// The corner report (window kind CornerReport): the corners of the reference
// lap's GPS track and, for every compared lap or file, its speeds at entry,
// apex and exit, braking point and length, lateral g and time in the corner,
// with each lap's difference to the first in compare mode; a click on a row
// zooms the time plots onto the corner. The computing functions need no GUI.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plot_window/plot_window.h"
#include "plot_window/report_records.h"

namespace vorn {

struct CornerColumn {
    std::string title;
    float width = 0.0f;  // points
};

// The columns shown, in order: the lap and "Δ s" only in compare mode.
std::vector<CornerColumn> corner_report_columns(bool comparing);

// Rows in corner order and, within a corner, in entry order; an entry whose
// track does not reach a corner's exit has no row for it.
CornerTable compute_corner_table(std::span<const ReportEntry> entries, std::span<const Selection> selections,
                                 const Dataset& ds, const CornerConfig& config);

// "T{n} G" / "T{n} D".
std::string corner_name(const Corner& c);
// The two lines shown over a row: the corner, its side, radius, heading
// change and length, then what a click does.
std::string corner_hover_text(const Corner& c);

// The settings line on a working copy of the radius and angle; the number of
// corners is the highest corner number among `rows`.
void corner_settings_row(double& r_enter, double& min_angle_deg, std::span<const CornerRow> rows);
void corner_report_header(std::span<const CornerColumn> columns, float row_height);
// The scroll body; `clicked` becomes the row clicked, if any.
void corner_report_rows(std::span<const CornerRow> rows, bool comparing, std::span<const CornerColumn> columns,
                        std::optional<std::size_t>& clicked, std::uint64_t window_id);

void show_corner_report(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections, double cursor_time);

} // namespace vorn
