/*
 * Draws a table of laps with their times, sectors and curve statistics, and builds the entries
 * that other reports compare. The table first settles its laps, statistics, best lap and best
 * sectors, then draws a hint if laps or sectors are lacking, two header lines and a scrolling
 * body. Header and body use the same width set, so their columns line up only while both follow
 * it. A click on a row is remembered while the body is drawn and becomes the window's zoom request
 * at the end.
 */
#include "plot_window/lap_report.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/laps/lap_report.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/curve_list.h"
#include "plot_window/curves.h"
#include "plot_window/report_rows.h"
#include "plot_window/stats.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

Rgba to_rgba(ui::Rgba c) { return Rgba{c.r, c.g, c.b, c.a}; }

std::string entry_lap_label(const Lap& lap, std::size_t count) { return "Lap " + lap_label(lap, count); }

// A text centred in a cell of the header lines.
void header_cell(ImDrawList* dl, ImVec2& at, const std::string& text, float width, ui::Rgba colour,
                 ui::FontId font) {
    RowContext ctx{dl, at, 18.0f, font, colour};
    report_cell(ctx, text, width, colour);
    // The position is taken back from the context so that the next call starts where this cell
    // ended.
    at = ctx.at;
}

} // namespace

// Selections take precedence over laps, and laps over the whole file. In lap mode the current lap
// comes first and the best other lap, if there is one, second. The list can be empty, so callers
// must allow for that.
std::vector<ReportEntry> build_report_entries(std::span<const Lap> laps, const Dataset& ds,
                                              std::span<const Selection> selections, bool include_best,
                                              double cursor_time, std::uint64_t lap_count) {
    // A count of 0 or one that is too small is raised to the laps given; a larger one is kept, so
    // that labels and the choice of the best lap follow the whole recording.
    lap_count = std::max<std::uint64_t>(lap_count, laps.size());
    std::vector<ReportEntry> out;
    if (!selections.empty()) {
        // A selection without a dataset still gets an entry, with an empty source, so entries and
        // selections match one to one.
        for (const Selection& s : selections)
            out.push_back({s.dataset ? s.dataset->source : std::string(), s.label, s.start, s.end, s.color});
        return out;
    }
    const ui::Palette& pal = ui::palette();
    if (laps.empty()) {
        // A file with no samples, or whose first and last times do not span anything, gives no
        // entry.
        if (!ds.time.empty() && ds.time.front() < ds.time.back())
            out.push_back({ds.source, tr("Fichier", "File"), ds.time.front(), ds.time.back(), to_rgba(pal.slot(42))});
        return out;
    }
    // Stays 0, the first lap, when no lap holds the cursor. Both ends count as inside, so with
    // laps 0 to 60 and 60 to 120 a cursor at 60 takes the first one.
    std::size_t current = 0;
    for (std::size_t i = 0; i < laps.size(); ++i)
        if (laps[i].start <= cursor_time && cursor_time <= laps[i].end) {
            current = i;
            break;
        }
    out.push_back({ds.source, entry_lap_label(laps[current], lap_count), laps[current].start, laps[current].end,
                   to_rgba(pal.slot(42))});
    if (!include_best) return out;
    // The best other lap, by the one rule of the lap panel: never the out or in lap.
    const std::optional<std::size_t> best = best_lap_index(laps, current, lap_count);
    if (!best) return out;
    const Lap& b = laps[*best];
    out.push_back({ds.source, fmt::format("{} ({})", entry_lap_label(b, lap_count), tr("meilleur", "best")), b.start,
                   b.end, to_rgba(pal.slot(40))});
    return out;
}

// An empty result means the note is already drawn, so the caller has only to return.
std::vector<Lap> report_laps_or_note(const PlotWindow& w, const Dataset& ds) {
    std::vector<Lap> laps = report_laps(w.lap_bounds, ds.time);
    if (laps.empty()) report_no_data();
    return laps;
}

void show_lap_report(PlotWindow& w, const Dataset& ds) {
    const std::vector<Lap> laps = report_laps_or_note(w, ds);
    if (laps.empty()) return;
    // Tested on the window's own bounds, because laps is not empty here even when it holds just
    // the whole file.
    const bool whole_run = w.lap_bounds.empty();
    const std::uint64_t count = lap_label_count(w);
    const std::vector<std::vector<LapStat>> stats = lap_stats_cached(w, ds, laps);
    // No lap is left out of the search here, whereas build_report_entries excludes the current
    // one.
    const std::optional<std::size_t> best = best_lap_index(laps, std::nullopt, count);
    const std::size_t sectors = whole_run ? 0 : report_sector_count(w.lap_sectors);
    // Best sectors come from complete laps only, as the best lap does.
    std::vector<std::vector<double>> complete_sectors(w.lap_sectors.size());
    // Incomplete laps keep an empty slot instead of being dropped, so an index in complete_sectors
    // is still a lap index. If lap 0 is incomplete, lap 1 stays at index 1.
    for (std::size_t i = 0; i < complete_sectors.size() && i < laps.size(); ++i)
        if (complete_lap(laps[i], count)) complete_sectors[i] = w.lap_sectors[i];
    const std::vector<std::optional<std::size_t>> best_sectors = best_sector_laps(complete_sectors, sectors);
    const ui::Palette& pal = ui::palette();
    const LapReportWidths widths;
    const ui::FontId small = ui::text_style(ui::TextStyle::Small);
    const ui::FontId mono = ui::text_style(ui::TextStyle::Monospace);

    if (whole_run) {
        const char* hint = tr("Aucun lap d\u00e9fini \u2014 S\u00e9ance \u2192 Laps\u2026 (le rapport couvre tout le fichier).",
                              "No laps defined \u2014 Session \u2192 Laps\u2026 (the report covers the whole file).");
        ui::text_label(hint, small, pal.slot(42));
        note_view_text(hint);
    } else if (sectors == 0) {
        const char* hint = tr("Pas de secteurs \u2014 d\u00e9finissez des lignes de split (carte \u2192 circuit) pour "
                              "afficher les colonnes S1/S2/\u2026",
                              "No sectors \u2014 define split lines (map \u2192 circuit) to show the S1/S2/\u2026 "
                              "columns.");
        ui::text_label(hint, small, pal.text_weak);
        note_view_text(hint);
    }

    // Header lines: the curves' labels over their three columns, then the titles.
    const float fixed = widths.label + 2 * widths.time + widths.sector * static_cast<float>(sectors);
    const float curve_span = 3 * widths.stat;
    const float row_w = fixed + curve_span * static_cast<float>(w.curves.size());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    {
        ImVec2 at = ImGui::GetCursorScreenPos();
        // Skips the label, time and sector columns so that the first curve label sits over its own
        // min, max and average.
        at.x += ui::pt(fixed);
        std::vector<std::string> labels;
        for (const PlotCurve& c : w.curves) {
            labels.push_back(channel_label(ds, c.channel_index));
            header_cell(dl, at, labels.back(), curve_span, ui::Rgba{c.color[0], c.color[1], c.color[2], c.color[3]},
                        mono);
        }
        // Text put straight into the draw list does not move ImGui's cursor; this reserves the
        // line so the titles land below it.
        ImGui::Dummy(ImVec2(ui::pt(row_w), ui::pt(18.0f)));
        std::vector<ReportCell> titles;
        titles.push_back({"Lap", widths.label, pal.slot(41)});
        titles.push_back({tr("d\u00e9but (s)", "start (s)"), widths.time, pal.slot(41)});
        titles.push_back({tr("dur\u00e9e (s)", "time (s)"), widths.time, pal.slot(41)});
        for (std::size_t j = 0; j < sectors; ++j) titles.push_back({fmt::format("S{}", j + 1), widths.sector, pal.slot(41)});
        for (std::size_t c = 0; c < w.curves.size(); ++c)
            for (const char* t : {"min", "max", tr("moy", "avg")}) titles.push_back({t, widths.stat, pal.slot(41)});
        RowContext ctx{dl, ImGui::GetCursorScreenPos(), 18.0f, mono, pal.slot(41)};
        if (!labels.empty()) {
            std::string line;  // the empty space over the fixed columns, then the labels
            for (const std::string& l : labels) line += "\t" + l;
            note_view_text(line);
        }
        report_cells(ctx, titles);
        ImGui::Dummy(ImVec2(ui::pt(row_w), ui::pt(18.0f)));
    }
    ImGui::Separator();

    std::optional<Range> clicked;
    const std::string area = fmt::format("lap_rep{}", w.id);
    if (ImGui::BeginChild(area.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImDrawList* body = ImGui::GetWindowDrawList();
        const float row_h = ui::pt(18.0f);
        // Read before the vertical spacing is set to zero below, so that the row menu can get the
        // normal value back.
        const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
        const auto draw_row = [&](std::size_t i) {
            const ImVec2 start = ImGui::GetCursorScreenPos();
            // Gives the button and the popup of each row their own identity, since all rows use
            // the same two names. The three pushes need the three pops at the end, and the popup
            // must be opened and begun inside them.
            ImGui::PushID("lap_row");
            ImGui::PushID(static_cast<int>(w.id));
            ImGui::PushID(static_cast<int>(i));
            // ImGui does not accept a button of zero width, hence the minimum of 1.
            const bool pressed =
                ImGui::InvisibleButton("##row", ImVec2(std::max(ui::pt(row_w), 1.0f), row_h),
                                       ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
            const bool hovered = ImGui::IsItemHovered();
            // The button reports a press for either mouse button, so the one released this frame
            // tells them apart: right opens the menu, left picks the lap.
            if (pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("row_menu");
            else if (pressed) clicked = Range{laps[i].start, laps[i].end};
            // Drawn before the cells so that the text stays on top of the highlight.
            if (hovered) report_row_highlight(body, start, ui::pt(row_w), row_h);
            RowContext ctx{body, start, 18.0f, ui::mono_font(12.0f), pal.slot(40)};
            const LapRowInput in{i,     laps[i],       whole_run,    best,     sectors,
                                 w.lap_sectors, best_sectors, w.curves, stats, count};
            lap_report_row(ctx, in);
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
            if (ui::begin_menu_popup("row_menu")) {
                ui::text_label(tr("Rapport de laps", "Lap report"), small, pal.text_weak);
                curve_list_ui(w, ds);
                ui::end_menu_popup();
            }
            ImGui::PopStyleVar();
            ImGui::PopID();
            ImGui::PopID();
            ImGui::PopID();
        };
        // The clipper computes positions from row_h alone, so any gap between rows would make them
        // drift from where it expects them.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
        ImGuiListClipper clipper;  // only the rows in view are laid out
        clipper.Begin(static_cast<int>(laps.size()), row_h);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw_row(static_cast<std::size_t>(i));
        ImGui::PopStyleVar();
    }
    // ImGui needs this call whatever BeginChild returned, so it stays outside the if.
    ImGui::EndChild();
    // Written only after a click, so a request already waiting on the window is not erased by a
    // frame without one.
    if (clicked) w.zoom_request = clicked;
}

} // namespace vorn
