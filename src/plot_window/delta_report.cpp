/*
 * Cuts the reference lap into segments along its GPS track and tabulates the time the other
 * entries win or lose on each one. compute_delta_table turns entries into GPS paths, takes the
 * first usable path as reference, gets the boundary times of the laps on its segments and
 * subtracts them. show_sector_delta_report draws that table and keeps it in w.delta_cache,
 * recomputing when the gathered inputs compare different. The mode row has to run before the
 * inputs are gathered, so that a changed mode takes effect in the same frame. A clicked segment
 * leaves through w.zoom_request, shifted to the axis of the plots.
 */
#include "plot_window/delta_report.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "plot_window/lap_report.h"
#include "plot_window/report_rows.h"
#include "plot_window/time_trace.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

// Unscaled height: RowContext takes it as it stands, while layout calls need it passed through
// ui::pt.
constexpr float kDeltaRowH = 18.0f;

// A value that matches no case ends in the empty label after the switch.
const char* mode_label(SegMode m) {
    switch (m) {
    case SegMode::Sectors: return tr("Secteurs", "Sectors");
    case SegMode::Corners: return tr("Virages", "Corners");
    case SegMode::Step: return tr("Pas", "Step");
    }
    return "";
}

// "Découpage", the three modes and, in Step mode, the step length.
void split_by_row(PlotWindow& w) {
    const ui::Palette& pal = ui::palette();
    ImGui::AlignTextToFramePadding();
    ui::text_label(tr("D\u00e9coupage", "Split by"), ui::text_style(ui::TextStyle::Small), pal.text_weak);
    // Text twin of the row, fields parted by tabs, for instance "Split by\tSectors"; it goes to
    // note_view_text once the widgets have run.
    std::string line = tr("D\u00e9coupage", "Split by");
    for (SegMode m : {SegMode::Sectors, SegMode::Corners, SegMode::Step}) {
        ImGui::SameLine();
        const char* label = mode_label(m);
        ImGui::PushID(static_cast<int>(m));
        // The explicit size matters: with a zero width a Selectable stretches over the rest of the
        // line and the three modes could not sit side by side.
        if (ImGui::Selectable(label, w.seg_mode == m, 0, ImGui::CalcTextSize(label))) w.seg_mode = m;
        ImGui::PopID();
    }
    // Read after the loop, so a mode clicked in this frame is already the one noted.
    line += std::string("\t") + mode_label(w.seg_mode);
    if (w.seg_mode == SegMode::Step) {
        ImGui::SameLine();
        // The widget edits a copy, and w.seg_step_m changes only when drag_value reports an edit.
        double step = w.seg_step_m;
        ImGui::SetNextItemWidth(ui::pt(90.0f));
        if (ui::drag_value("##seg_step", step, ui::DragSpec{10.0, 20.0, 5000.0, " m"})) w.seg_step_m = step;
        line += "\t" + ui::drag_value_text(w.seg_step_m, " m");
    }
    note_view_text(line);
}

// Draws two lines on one column grid; t.reference must be a valid index into entries. With three
// entries the first line has four cells (segment, reference, two labels) and the second has five:
// one blank cell as wide as the first two columns, then a pair for each compared entry.
void header_lines(const DeltaTable& t, std::span<const ReportEntry> entries, float row_w) {
    const ui::Palette& pal = ui::palette();
    const DeltaReportWidths widths;
    const ui::FontId font = ui::text_style(ui::TextStyle::Body);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ReportEntry& ref = entries[t.reference];
    std::vector<ReportCell> first{{"Segment", widths.name, pal.slot(40)},
                                  {fmt::format("{} (s)", ref.label), widths.reference, to_ui(ref.colour)}};
    std::vector<ReportCell> second{{"", widths.name + widths.reference, pal.slot(40)}};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k == t.reference) continue;
        // A label spans two delta columns, because the second line puts the segment delta and the
        // running total under it.
        first.push_back({entries[k].label, 2 * widths.delta, to_ui(entries[k].colour)});
        second.push_back({"\u0394", widths.delta, pal.slot(40)});
        second.push_back({tr("cumul", "cum."), widths.delta, pal.slot(40)});
    }
    for (const auto* cells : {&first, &second}) {
        RowContext ctx{dl, ImGui::GetCursorScreenPos(), kDeltaRowH, font, pal.slot(40)};
        report_cells(ctx, *cells);
        // Reserves the row in the layout, which moves the cursor down so that the second line
        // starts below the first.
        ImGui::Dummy(ImVec2(ui::pt(row_w), ui::pt(kDeltaRowH)));
    }
}

} // namespace

// With an empty span every index falls back to ds. The pointer is borrowed from the selection or
// from ds and is valid only as long as they are.
const Dataset* entry_dataset(std::size_t index, std::span<const Selection> selections, const Dataset& ds) {
    return index < selections.size() ? selections[index].dataset : &ds;
}

std::vector<std::optional<TrackPath>> entry_track_paths(std::span<const ReportEntry> entries,
                                                        std::span<const Selection> selections, const Dataset& ds,
                                                        std::string_view lat_name, std::string_view lng_name) {
    std::vector<std::optional<TrackPath>> out;
    out.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Dataset* own = entry_dataset(i, selections, ds);
        // An entry without a recording gets an empty slot rather than being skipped, so that
        // out[i] still belongs to entries[i]; compute_delta_table uses one index for both.
        out.push_back(own ? build_track_path(*own, lat_name, lng_name, entries[i].start, entries[i].end)
                          : std::nullopt);
    }
    return out;
}

Range entry_range_on_plots(Range own, std::size_t index, std::span<const Selection> selections) {
    if (index >= selections.size()) return own;
    const Selection& s = selections[index];
    // With a start of 100 and an offset of 2, the stretch 110 to 120 becomes 12 to 22.
    return {own.first - s.start + s.offset_s, own.second - s.start + s.offset_s};
}

DeltaTable compute_delta_table(std::span<const ReportEntry> entries, std::span<const Selection> selections,
                               const Dataset& ds, SegMode mode, double step_m, const CornerConfig& corners,
                               std::span<const GateConfig> split_lines) {
    DeltaTable table;
    const auto [lat, lng] = gps_channel_names(ds);
    const std::vector<std::optional<TrackPath>> paths = entry_track_paths(entries, selections, ds, lat, lng);
    // The reference is the first entry with a path, not necessarily entry 0; header, rows and zoom
    // therefore have to go through table.reference.
    const auto ref = std::find_if(paths.begin(), paths.end(), [](const auto& p) { return p.has_value(); });
    if (ref == paths.end()) return table;
    table.reference = static_cast<std::size_t>(ref - paths.begin());
    // Double dereference: the iterator, then the optional. The result refers into paths, which
    // must stay unchanged while path is in use.
    const TrackPath& path = **ref;
    // The pointer cannot be null here, since entry_track_paths gives a path only to an entry that
    // has a recording.
    const Dataset& ref_ds = *entry_dataset(table.reference, selections, ds);
    const ReportEntry& ref_entry = entries[table.reference];

    // Only the list that the mode needs gets filled. Step leaves both empty and relies on the path
    // length and step_m.
    std::vector<Corner> found;
    std::vector<double> splits;
    if (mode == SegMode::Corners) {
        const auto speed = speed_kmh_series(ref_ds);
        // Without a speed series the detection gets a null pointer and is still called.
        found = detect_corners(path, speed ? &*speed : nullptr, corners);
    } else if (mode == SegMode::Sectors) {
        splits = lap_split_distances(ref_ds, path, split_lines, lat, lng, ref_entry.start, ref_entry.end);
    }
    const std::vector<LapSegment> segments = build_lap_segments(found, splits, mode, path.dist.back(), step_m);
    // Leaves the rows empty but the reference set; past this point there is at least one segment,
    // which the call to rows.back() below needs.
    if (segments.empty()) return table;

    std::vector<std::pair<double, double>> laps;
    for (const ReportEntry& e : entries) laps.emplace_back(e.start, e.end);
    const auto times = segment_boundary_times(paths, segments, laps);
    // Times are held per boundary, one more than there are segments: segment m runs from r[m] to
    // r[m + 1].
    const std::vector<double>& r = *times[table.reference];
    // The row's start and end are put on the reference's own clock for the zoom; the deltas are
    // differences and need no origin.
    const double t0 = lap_clock_origin(path, ref_entry.start);
    for (std::size_t m = 0; m < segments.size(); ++m) {
        DeltaRow row{t0 + r[m], t0 + r[m + 1], segments[m].name, {}, r[m + 1] - r[m]};
        for (std::size_t k = 0; k < times.size(); ++k) {
            if (k == table.reference) continue;
            if (!times[k]) {
                // The NaN pair holds the column of a lap without boundary times; leaving it out
                // would shift later entries under the wrong label.
                row.deltas.emplace_back(NAN, NAN);
                continue;
            }
            const std::vector<double>& t = *times[k];
            // First the segment's own difference, then the running one. With reference boundaries
            // 0, 30, 62 and lap boundaries 0, 31, 62.5, the first row gives +1 and +1, the second
            // -0.5 and +0.5.
            row.deltas.emplace_back(t[m + 1] - t[m] - row.ref_time, t[m + 1] - r[m + 1]);
        }
        table.rows.push_back(std::move(row));
    }
    // TOTAL is what the rows add up to: the segments run from each lap's
    // start to its end, so these are the lap times and their differences,
    // and "—" for a lap that does not cover the reference.
    for (const DeltaRow& row : table.rows)
        if (std::isfinite(row.ref_time)) table.total_ref_time += row.ref_time;
    // The running difference at the last boundary is already the total, so nothing is summed; in
    // the example above it is +0.5.
    for (const auto& [segment, cumulative] : table.rows.back().deltas) table.total_deltas.push_back(cumulative);
    return table;
}

void show_sector_delta_report(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections,
                              double cursor_time) {
    const std::vector<ReportEntry> entries = 
        build_report_entries(w.lap_bounds, ds, selections, true, cursor_time, lap_label_count(w));
    if (entries.empty()) {
        report_no_data();
        return;
    }
    const ui::Palette& pal = ui::palette();
    // Drawn ahead of the empty-table return below, so the mode can still be changed when the
    // current one gives no rows.
    split_by_row(w);
    if (w.seg_mode == SegMode::Sectors && w.split_lines.empty()) {
        const char* hint =
            tr("Pas de ligne de split : le tour entier fait un seul secteur. Tracez des splits (carte \u2192 circuit) "
               "ou choisissez \u00ab Virages \u00bb.",
               "No split line: the whole lap is one sector. Draw splits (map \u2192 circuit) or pick \u201cCorners\u201d.");
        ImGui::PushTextWrapPos(0.0f);
        ui::text_label(hint, ui::text_style(ui::TextStyle::Small), pal.text_weak);
        ImGui::PopTextWrapPos();
        note_view_text(hint);
    }

    // The key of the cached table. A new channel_revision is enough to force a recompute even when
    // the entries and settings compare equal.
    DeltaInputs inputs{entries, w.seg_step_m, w.seg_mode, w.corner_cfg, w.split_lines, w.channel_revision};
    if (!w.delta_cache.table || w.delta_cache.inputs != inputs) {
        w.delta_cache.table = compute_delta_table(entries, selections, ds, w.seg_mode, w.seg_step_m, w.corner_cfg,
                                                  w.split_lines);
        w.delta_cache.inputs = std::move(inputs);
    }
    // A table without rows is cached as well, so a lap that cannot be cut is not recomputed on
    // each frame.
    const DeltaTable& table = *w.delta_cache.table;
    if (table.rows.empty()) {
        const char* text = tr("Trace GPS insuffisante pour d\u00e9couper le tour.", "GPS track too short to split the lap.");
        ImGui::TextUnformatted(text);
        note_view_text(text);
        return;
    }

    const DeltaReportWidths widths;
    // The subtraction cannot wrap, as empty entries returned earlier. Three entries give name +
    // reference + 4 * delta, the same sum as the header cells.
    const float row_w = widths.name + widths.reference + 2 * widths.delta * static_cast<float>(entries.size() - 1);
    const ui::Rgba ref_colour = to_ui(entries[table.reference].colour);
    ImGui::Separator();
    header_lines(table, entries, row_w);
    ImGui::Separator();

    const float row_h = ui::pt(kDeltaRowH);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    // What TOTAL means, said beside it when there is a difference to read.
    const bool compared = entries.size() >= 2;
    const float note_h = compared ? ImGui::GetTextLineHeight() + spacing.y : 0.0f;
    // The rows scroll; the TOTAL line stays under them.
    const float body_h = std::max(ImGui::GetContentRegionAvail().y - row_h - note_h - 2 * spacing.y - 1.0f, row_h);
    std::optional<Range> clicked;
    const std::string area = fmt::format("delta_rep{}", w.id);
    if (ImGui::BeginChild(area.c_str(), ImVec2(0, body_h), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImDrawList* body = ImGui::GetWindowDrawList();
        // Without vertical spacing the rows touch, leaving no dead strips between their click
        // areas.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0.0f));
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const DeltaRow& row = table.rows[i];
            // Taken before the button, which moves the cursor; the row's text is then painted at
            // the button's own position.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // All the buttons share the label "##segment", so the row index is what tells their
            // ids apart.
            ImGui::PushID(static_cast<int>(i));
            if (report_row_button("##segment", body, ui::pt(row_w), row_h,
                                  tr("Clic : zoomer les courbes sur ce segment", "Click: zoom the plots on this segment")))
                clicked = Range{row.t_start, row.t_end};
            ImGui::PopID();
            RowContext ctx{body, at, kDeltaRowH, ui::mono_font(12.0f), pal.slot(40)};
            delta_report_segment_row(ctx, row, ref_colour);
        }
        ImGui::PopStyleVar();
    }
    // Needed whatever BeginChild returned, which is why it stands outside the condition.
    ImGui::EndChild();
    ImGui::Separator();
    if (compared) {
        const char* note = tr("TOTAL : \u00e9cart des temps au tour, chaque tour compt\u00e9 jusqu'\u00e0 sa fin ; "
                              "\u00ab \u2014 \u00bb pour un tour qui ne couvre pas la r\u00e9f\u00e9rence.",
                              "TOTAL: lap-time difference, each lap counted to its own end; "
                              "\u201c\u2014\u201d for a lap that does not cover the reference.");
        ui::text_label(note, ui::text_style(ui::TextStyle::Small), pal.text_weak);
        note_view_text(note);
    }
    // The child has ended, so this is the outer window's draw list and the line does not scroll
    // with the rows.
    RowContext total{ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), kDeltaRowH, ui::mono_font(12.0f),
                     pal.slot(40)};
    delta_report_total_row(total, table.total_ref_time, table.total_deltas, ref_colour);
    ImGui::Dummy(ImVec2(ui::pt(row_w), row_h));
    // The clicked range is on the reference's clock, hence the reference's index for the
    // conversion.
    if (clicked) w.zoom_request = entry_range_on_plots(*clicked, table.reference, selections);
}

} // namespace vorn
