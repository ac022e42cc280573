/*
 * Formats the session's lap statistics as text lines and draws them with the threshold field
 * above. show_session_report prepares the lap durations, numbers and sectors, has the statistics
 * computed from them, and adds the top speed and the best lap's average. session_summary turns
 * these figures into localised strings without drawing anything. The strings must be complete
 * before the first line is placed, because the widest label and value decide one layout shared by
 * the three lists. An edited threshold goes back into the window and acts on the next computation.
 */
#include "plot_window/session_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "core/laps/lap_report.h"
#include "core/text_format.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "plot_window/lap_report.h"
#include "plot_window/report_rows.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

constexpr const char* kSessionDash = "\u2014";

std::string local(std::string s) { return localize_number_text(std::move(s)); }

std::string lap_time(const std::optional<double>& t) { return t ? local(format_lap_time(*t)) : kSessionDash; }

} // namespace

// The six entries of `lines` are always present, with a dash for a figure that is missing, so
// their order and count do not depend on the data. The sector and speed lists may stay empty,
// which hides their sections.
SessionSummary session_summary(const SessionStats& st, bool speed, const std::optional<TopSpeedLine>& top,
                               const std::optional<LapAverage>& average) {
    SessionSummary out;
    out.kept = fmt::format("{} / {} {}", st.laps_kept, st.lap_count, tr("tours", "laps"));

    auto& l = out.lines;
    l.push_back({tr("Meilleur tour", "Best lap"),
                 st.has_laps ? local(fmt::format("{}   (Lap {})", format_lap_time(st.best_lap_s), st.best_lap_number))
                             : kSessionDash,
                 true, {}});
    // The gain is usually positive and reads "(−0.123 s)"; a split line
    // crossed twice adds a sector and can make it negative: "(+0.123 s)".
    const bool theoretical = st.theoretical_best && st.gain;
    // The gain is negated for display: a gain of 0.123 s is shown as -0.123, the time the
    // theoretical lap takes off the best one.
    l.push_back({tr("Meilleur th\u00e9orique", "Theoretical best"),
                 theoretical ? fmt::format("{}   ({} s)", local(format_lap_time(*st.theoretical_best)),
                                           format_signed_number(3, is_english() ? 1 : 0, -*st.gain))
                             : kSessionDash,
                 theoretical,
                 tr("Somme des meilleurs secteurs : le tour qu'on avait dans les mains. N\u00e9cessite des lignes de "
                    "split.",
                    "Sum of the best sectors: the lap that was there for the taking. Requires split lines.")});
    // The test on `theoretical` protects both the dereference and the search, as the dash holds no
    // parenthesis. A gain of exactly zero gets no plus.
    if (theoretical && -*st.gain > 0) l.back().value.insert(l.back().value.find('(') + 1, "+");
    l.push_back({tr("M\u00e9diane des tours retenus", "Median of kept laps"), lap_time(st.median), false, {}});
    l.push_back({tr("Moyenne des tours retenus", "Mean of kept laps"), lap_time(st.mean), false, {}});
    // Needs both figures: with only one of them known the whole value is a dash.
    l.push_back({tr("R\u00e9gularit\u00e9 (\u00e9cart-type)", "Consistency (std dev)"),
                 st.std_dev && st.cv_pct ? local(fmt::format("{:.3f} s   ({:.2f} %)", *st.std_dev, *st.cv_pct)) : kSessionDash,
                 false,
                 tr("Dispersion des chronos retenus : plus c'est bas, plus le pilote r\u00e9p\u00e8te le m\u00eame tour",
                    "Spread of the kept lap times: the lower, the more the driver repeats the same lap")});
    l.push_back({tr("D\u00e9rive des chronos", "Lap time drift"),
                 st.slope ? local(fmt::format("{:+.3f} s / {}", *st.slope, tr("tour", "lap"))) : kSessionDash, false,
                 tr("Pente des chronos au fil des tours : positif = \u00e7a se d\u00e9grade (pneus, essence, pilote)",
                    "Slope of lap times over the session: positive = degrading (tyres, fuel, driver)")});

    // A sector without a best time keeps its line with a dash, so the S numbers stay in step with
    // the sector positions.
    for (std::size_t j = 0; j < st.sector_bests.size(); ++j) {
        const SectorBest& b = st.sector_bests[j];
        out.sectors.push_back({fmt::format("S{}", j + 1),
                               b.time ? local(fmt::format("{:.3f} s   (Lap {})", *b.time, b.lap)) : kSessionDash, false, {}});
    }

    // `speed` decides whether the section exists, `top` only what its first line says: a speed
    // series without a top speed still gives a line with a dash.
    if (speed) {
        out.speeds.push_back({tr("Vitesse maximale", "Top speed"),
                              top ? local(fmt::format("{:.1f} km/h   (Lap {})", top->kmh, top->lap)) : kSessionDash,
                              false, {}});
        // Left out altogether when there is no best lap, whereas a best lap whose average is
        // unknown shows a dash.
        if (st.has_laps)
            out.speeds.push_back(
                {tr("Moyenne du meilleur tour", "Best lap average"),
                 average ? local(fmt::format("{:.1f} km/h   ({:.0f} m)", average->kmh, average->distance_m)) : kSessionDash,
                 false, {}});
    }
    return out;
}

// Recomputes the statistics on each call and keeps no cache, so a change to the laps, the sectors
// or the threshold needs no invalidation here.
void show_session_report(PlotWindow& w, const Dataset& ds) {
    const std::vector<Lap> laps = report_laps_or_note(w, ds);
    if (laps.empty()) return;
    // With laps defined, the out and in laps take no part (no best, no
    // average, no best sector) and every lap is named as the lap panel and
    // the lap report name it. Without laps the whole-file pseudo-lap is lap 1
    // and, alone, the best one.
    const bool whole_run = w.lap_bounds.empty();
    const std::uint64_t count = lap_label_count(w);
    // These three lists run parallel to `laps`. An uncounted lap is blanked and not skipped,
    // because best_lap_index is used afterwards as an index into `laps`.
    std::vector<double> durations;
    std::vector<std::int64_t> numbers;
    std::vector<std::vector<double>> sectors;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const Lap& l = laps[i];
        const bool counted = whole_run || complete_lap(l, count);
        // NaN marks a lap that takes no part while keeping its place in the list.
        durations.push_back(counted ? l.end - l.start : std::numeric_limits<double>::quiet_NaN());
        // With laps defined the shown number is one lower than the stored one: 2 becomes lap 1.
        // The cast comes first so that the subtraction is signed and 0 would give -1 instead of
        // wrapping round.
        numbers.push_back(static_cast<std::int64_t>(l.number) - (whole_run ? 0 : 1));
        // The window's sector list may be shorter than `laps`; a lap beyond its end gets an empty
        // list, as an uncounted lap does.
        sectors.push_back(counted && i < w.lap_sectors.size() ? w.lap_sectors[i] : std::vector<double>{});
    }
    const SessionStats st = compute_session_stats(durations, numbers, sectors, w.keep_pct);
    const auto speed = speed_kmh_series(ds);
    // Stays empty both without a speed series and when top_speed finds nothing; session_summary
    // tells the two apart by its `speed` argument.
    std::optional<TopSpeedLine> top;
    if (speed)
        if (const auto t = top_speed(laps, speed->first, speed->second))
            top = TopSpeedLine{t->kmh, whole_run ? std::string("1") : lap_label(laps[t->lap], count)};
    // The lap named on the best-lap line.
    const std::optional<LapAverage> average = st.has_laps ? lap_average(ds, laps[st.best_lap_index]) : std::nullopt;
    const SessionSummary sum = session_summary(st, speed.has_value(), top, average);

    const ui::Palette& pal = ui::palette();
    const ui::FontId small = ui::text_style(ui::TextStyle::Small);
    ImGui::AlignTextToFramePadding();
    ui::text_label(tr("Tours retenus \u2264", "Laps kept \u2264"), small, pal.text_weak);
    ImGui::SameLine();
    // The figures above are this frame's; a new threshold shows from the next.
    double pct = w.keep_pct;
    if (ui::drag_value("##keep_pct", pct, ui::DragSpec{0.5, 100.0, 200.0, " %"})) w.keep_pct = pct;
    // Refers to the last item submitted, the threshold field, so it has to stay ahead of the label
    // that follows.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Seuil, en % du meilleur tour, au-del\u00e0 duquel un tour est \u00e9cart\u00e9 des "
                                   "moyennes (entr\u00e9e/sortie de stand, trafic)",
                                   "Threshold, in % of the best lap, above which a lap is excluded from averages "
                                   "(in/out laps, traffic)"));
    ImGui::SameLine();
    ui::text_label(sum.kept, small, pal.text_weak);
    note_view_text(std::string(tr("Tours retenus \u2264", "Laps kept \u2264")) + "\t" + sum.kept);
    ImGui::Separator();

    // The window's id is part of the name, so report windows with different ids get differently
    // named child areas.
    const std::string area = fmt::format("session{}", w.id);
    if (ImGui::BeginChild(area.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        SessionContext ctx{pal.slot(40), ui::mono_font(13.0f), pal.slot(42)};
        // One label box for every line, so the values stay in one column.
        float widest_label = 0, widest_value = 0;
        // Must be the style session_summary_line paints its labels with, and the values must be
        // measured in ctx.value_font, or the measured widths would not match the drawn text.
        const ui::FontId label_font = ui::text_style(ui::TextStyle::Body);
        for (const auto* list : {&sum.lines, &sum.sectors, &sum.speeds})
            for (const SummaryLine& line : *list) {
                widest_label = std::max(widest_label, ui::font(label_font)->CalcTextSizeA(
                                                          ui::font_px(label_font), 1e9f, 0.0f, line.label.c_str()).x);
                widest_value = std::max(widest_value, ui::font(ctx.value_font)->CalcTextSizeA(
                                                          ui::font_px(ctx.value_font), 1e9f, 0.0f, line.value.c_str()).x);
            }
        // SameLine leaves one item spacing between the label box and the value, so that gap is
        // taken off the room they share.
        session_label_layout(ctx, ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x, widest_label,
                             widest_value);
        // Captures the context by reference and is called only after the layout is settled, so the
        // three lists are drawn with the same box and stacking.
        const auto lines = [&](const std::vector<SummaryLine>& list) {
            for (const SummaryLine& line : list) session_summary_line(ctx, line.label, line.value, line.highlight, line.hint);
        };
        lines(sum.lines);
        if (!sum.sectors.empty()) {
            ImGui::Separator();
            ui::text_label(tr("Meilleurs secteurs", "Best sectors"), small, pal.text_weak);
            lines(sum.sectors);
        }
        if (!sum.speeds.empty()) {
            ImGui::Separator();
            ui::text_label(tr("Vitesses", "Speeds"), small, pal.text_weak);
            lines(sum.speeds);
        }
    }
    // Outside the condition on purpose: ImGui wants EndChild after each BeginChild, even when that
    // returned false.
    ImGui::EndChild();
}

} // namespace vorn
