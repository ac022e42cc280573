/*
 * Builds and draws a table of a track's corners, with one row for a corner and a lap that covers
 * it. Corners are detected once, on the first entry that has a GPS path, and the other entries are
 * measured over those same corners so their times can be compared. In each frame
 * show_corner_report gathers the entries, reuses the cached table unless its inputs changed, then
 * draws the settings and the rows. A clicked row becomes a zoom request on the window, which
 * relies on the table's rows and entry indices staying in step.
 */
#include "plot_window/corner_report.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "plot_window/delta_report.h"
#include "plot_window/lap_report.h"
#include "plot_window/report_rows.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

// Unscaled points: code that needs pixels passes it through ui::pt first.
constexpr float kRowH = 18.0f;
// Seconds added before the entry and after the exit of a clicked corner.
constexpr double kZoomMarginS = 1.0;

std::string whole_number(double v) { return localize_number_text(fmt::format("{:.0f}", v)); }

} // namespace

// Header and rows take these widths by position, so the order has to match the order of a row's
// cells. Nine columns make 538 points; comparing adds the lap and the time difference, for eleven
// columns and 750 points.
std::vector<CornerColumn> corner_report_columns(bool comparing) {
    std::vector<CornerColumn> out;
    out.push_back({tr("Virage", "Corner"), 52});
    if (comparing) out.push_back({tr("tour", "lap"), 150});
    out.push_back({tr("entr\u00e9e m", "entry m"), 58});
    out.push_back({tr("V ent.", "V entry"), 62});
    out.push_back({"V apex", 62});
    out.push_back({tr("V sort.", "V exit"), 62});
    out.push_back({tr("frein. m", "brake m"), 66});
    out.push_back({tr("long. fr.", "brake len"), 66});
    out.push_back({"ay g", 52});
    out.push_back({tr("temps s", "time s"), 58});
    if (comparing) out.push_back({"\u0394 s", 62});
    return out;
}

CornerTable compute_corner_table(std::span<const ReportEntry> entries, std::span<const Selection> selections,
                                 const Dataset& ds, const CornerConfig& config) {
    CornerTable table;
    const auto [lat, lng] = gps_channel_names(ds);
    // Paths and speeds are parallel to `entries`: index i means the same entry in all three, and
    // an entry without a path keeps an empty slot.
    const std::vector<std::optional<TrackPath>> paths = entry_track_paths(entries, selections, ds, lat, lng);
    std::vector<std::optional<SpeedSeries>> speeds(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (paths[i]) speeds[i] = speed_kmh_series(*entry_dataset(i, selections, ds));
    // The reference need not be entry 0: if only entries 1 and 2 have paths, r is 1. Without a
    // path anywhere the table stays empty.
    const auto ref = std::find_if(paths.begin(), paths.end(), [](const auto& p) { return p.has_value(); });
    if (ref == paths.end()) return table;
    const std::size_t r = static_cast<std::size_t>(ref - paths.begin());
    // A missing speed series is passed as null, here and to the metrics below, so corners can
    // still come from the path alone.
    const std::vector<Corner> corners = detect_corners(**ref, speeds[r] ? &*speeds[r] : nullptr, config);

    for (const Corner& c : corners) {
        // Reset for each corner, so the baseline is the first entry that has a row for that
        // corner.
        std::optional<double> base;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A path that stops before the corner's exit gets no row: with an exit at 850 and a
            // path ending at 800, the entry is skipped for this corner.
            if (!paths[i] || c.exit_s > paths[i]->dist.back()) continue;
            CornerRow row;
            row.metrics = corner_metrics(*paths[i], speeds[i] ? &*speeds[i] : nullptr, c);
            // Must be read before the baseline is set, or the first row would count as compared.
            // Durations of 4.2 and 4.5 s give differences of 0 and 0.3 s.
            row.is_compared = base.has_value();
            if (!base) base = row.metrics.duration_s;
            row.delta_time = row.metrics.duration_s - *base;
            row.label = entries[i].label;
            row.colour = entries[i].colour;
            row.corner = c;
            row.first_of_corner = !row.is_compared;
            table.rows.push_back(std::move(row));
            // Pushed together with the row, so row k was measured on entry row_entries[k]. Entries
            // can be skipped, so the index can't be worked out from the row number.
            table.row_entries.push_back(i);
        }
    }
    return table;
}

// "D" (droite) and "G" (gauche) in both languages: the names the delta
// report's corner segments carry too.
std::string corner_name(const Corner& c) { return fmt::format("T{} {}", c.number, c.left ? 'G' : 'D'); }

// In English, left corner 3 with radius 47.6, angle 92, entry 310 and exit 374 reads "T3 G — left
// · radius 48 m · 92° · length 64 m", with the click hint on a second line.
std::string corner_hover_text(const Corner& c) {
    return fmt::format("{} \u2014 {} \u00b7 {} {} m \u00b7 {}\u00b0 \u00b7 {} {} m\n{}", corner_name(c),
                       c.left ? tr("gauche", "left") : tr("droite", "right"), tr("rayon", "radius"),
                       whole_number(c.radius_m), whole_number(c.angle_deg), tr("longueur", "length"),
                       whole_number(c.exit_s - c.entry_s),
                       tr("Clic : zoomer les courbes sur ce virage", "Click: zoom the plots on this corner"));
}

void corner_settings_row(double& r_enter, double& min_angle_deg, std::span<const CornerRow> rows) {
    const ui::Palette& pal = ui::palette();
    const ui::FontId small = ui::text_style(ui::TextStyle::Small);
    std::uint64_t count = 0;
    // Takes the highest corner number, not the number of rows: two laps through 8 corners make 16
    // rows but should read 8.
    for (const CornerRow& r : rows) count = std::max(count, r.corner.number);
    const std::string corners = fmt::format("{} {}", count, tr("virages", "corners"));

    ImGui::AlignTextToFramePadding();
    ui::text_label(tr("Rayon max", "Max radius"), small, pal.text_weak);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(90.0f));
    ui::drag_value("##r_enter", r_enter, ui::DragSpec{5.0, 20.0, 1000.0, " m"});
    // The hover test refers to the last item drawn, so it has to follow its drag field directly.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Au-dessous de ce rayon de courbure, on est en virage",
                                   "Below this curvature radius, the car is cornering"));
    ImGui::SameLine();
    ui::text_label(tr("Angle min", "Min angle"), small, pal.text_weak);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(90.0f));
    ui::drag_value("##min_angle", min_angle_deg, ui::DragSpec{1.0, 5.0, 180.0, " \u00b0"});
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Changement de cap minimal pour retenir un virage",
                                   "Minimum heading change to keep a corner"));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ui::text_label(corners, small, pal.text_weak);
    // Noted after the fields are drawn, so the text holds the values as just edited.
    note_view_text(fmt::format("{}\t{}\t{}\t{}\t{}", tr("Rayon max", "Max radius"), ui::drag_value_text(r_enter, " m"),
                               tr("Angle min", "Min angle"), ui::drag_value_text(min_angle_deg, " \u00b0"), corners));
}

void corner_report_header(std::span<const CornerColumn> columns, float row_height) {
    const ui::Palette& pal = ui::palette();
    std::vector<ReportCell> cells;
    float width = 0.0f;
    // Widths are summed in points and scaled once for the space reserved below.
    for (const CornerColumn& c : columns) {
        cells.push_back({c.title, c.width, pal.slot(40)});
        width += c.width;
    }
    RowContext ctx{ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), row_height,
                   ui::text_style(ui::TextStyle::Body), pal.slot(40)};
    report_cells(ctx, cells);
    // Painting into the draw list takes no room in the layout; this reserves it, so what follows
    // starts below the header.
    ImGui::Dummy(ImVec2(ui::pt(width), ui::pt(row_height)));
}

void corner_report_rows(std::span<const CornerRow> rows, bool comparing, std::span<const CornerColumn> columns,
                        std::optional<std::size_t>& clicked, std::uint64_t window_id) {
    const ui::Palette& pal = ui::palette();
    std::vector<float> widths;
    float row_w = 0.0f;
    for (const CornerColumn& c : columns) {
        widths.push_back(c.width);
        row_w += c.width;
    }
    const float row_h = ui::pt(kRowH);
    // The window number gives each report window a list identifier of its own.
    const std::string area = fmt::format("corner_rep{}", window_id);
    if (ImGui::BeginChild(area.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImDrawList* body = ImGui::GetWindowDrawList();
        const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
        // Rows touch vertically, leaving no dead strip between two clickable rows; the horizontal
        // spacing is kept.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0.0f));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const CornerRow& row = rows[i];
            if (comparing && i > 0 && rows[i - 1].corner.number != row.corner.number) ImGui::Separator();
            // Taken before the button moves the cursor, so the cells are painted over the button's
            // own area.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // The buttons share the label "##corner"; the row index tells them apart.
            ImGui::PushID(static_cast<int>(i));
            if (report_row_button("##corner", body, ui::pt(row_w), row_h, corner_hover_text(row.corner).c_str()))
                clicked = i;
            ImGui::PopID();
            // The height goes in as points here, while the button above takes the scaled one.
            RowContext ctx{body, at, kRowH, ui::mono_font(12.0f), pal.slot(41)};
            corner_report_row(ctx, widths, comparing, pal.slot(41), row);
        }
        ImGui::PopStyleVar();
    }
    // Outside the if on purpose: ImGui requires EndChild even when BeginChild returns false.
    ImGui::EndChild();
}

void show_corner_report(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections, double cursor_time) {
    const std::vector<ReportEntry> entries = 
        build_report_entries(w.lap_bounds, ds, selections, false, cursor_time, lap_label_count(w));
    // Returns before the settings are drawn, leaving the window's settings and cached table as
    // they were.
    if (entries.empty()) {
        report_no_data();
        return;
    }
    CornerInputs inputs{entries, w.corner_cfg, w.channel_revision};
    // Detection is repeated only when there is no table yet or when the entries, the settings or
    // the channel revision differ from those it was built with.
    if (!w.corner_cache.table || w.corner_cache.inputs != inputs) {
        w.corner_cache.table = compute_corner_table(entries, selections, ds, w.corner_cfg);
        // Moved last, since the comparison above still needs them. Storing them marks the table as
        // current for the next frame.
        w.corner_cache.inputs = std::move(inputs);
    }
    const CornerTable& table = *w.corner_cache.table;

    double r_enter = w.corner_cfg.r_enter, min_angle = w.corner_cfg.min_angle_deg;
    corner_settings_row(r_enter, min_angle, table.rows);
    // The table above is this frame's; new settings show from the next.
    w.corner_cfg.r_enter = r_enter;
    // A changed setting makes the next frame's inputs differ from the cached ones, which triggers
    // the new detection.
    w.corner_cfg.min_angle_deg = min_angle;
    // Tested after the settings row, so the radius can still be raised when nothing was found.
    if (table.rows.empty()) {
        const char* text = tr("Aucun virage d\u00e9tect\u00e9 \u2014 v\u00e9rifiez la trace GPS, ou augmentez le rayon max.",
                              "No corner detected \u2014 check the GPS track, or raise the max radius.");
        ImGui::TextUnformatted(text);
        note_view_text(text);
        return;
    }
    const bool comparing = !selections.empty();
    const std::vector<CornerColumn> columns = corner_report_columns(comparing);
    ImGui::Separator();
    corner_report_header(columns, kRowH);
    ImGui::Separator();
    std::optional<std::size_t> clicked;
    corner_report_rows(table.rows, comparing, columns, clicked, w.id);
    if (clicked) {
        // `clicked` is a row index, valid for both lists because the table has not changed since
        // the rows were drawn.
        const CornerMetrics& m = table.rows[*clicked].metrics;
        // An entry at 61.5 s and an exit at 66 s request 60.5 to 67 s. These times were measured
        // on that row's entry, so its index goes along for the conversion to the plots.
        w.zoom_request = entry_range_on_plots({m.t_entry - kZoomMarginS, m.t_exit + kZoomMarginS},
                                              table.row_entries[*clicked], selections);
    }
}

} // namespace vorn
