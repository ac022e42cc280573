#pragma once
// The lap report (window kind LapReport): one row per lap with its start,
// duration, sector times and each curve's min/max/mean over the lap; a click
// on a row zooms the time plots onto the lap. Also the list of laps or files
// the delta and corner reports compare.
#include <imgui.h>

#include <span>
#include <string>
#include <vector>

#include "plot_window/plot_window.h"
#include "plot_window/report_records.h"

namespace vorn {

// Compare mode: one entry per selection. Otherwise the lap under the cursor
// (the first lap when none holds it) and, with `include_best`, the shortest of
// the other laps labelled "… (meilleur)"; without laps, the whole file.
// `lap_count`: the recording's lap count when `laps` are the joined view's.
std::vector<ReportEntry> build_report_entries(std::span<const Lap> laps, const Dataset& ds,
                                              std::span<const Selection> selections, bool include_best,
                                              double cursor_time, std::uint64_t lap_count = 0);

// The laps a report lists (the whole file when the window has none); when
// there are none at all, draws "Aucune donnée." / "No data." instead.
std::vector<Lap> report_laps_or_note(const PlotWindow& w, const Dataset& ds);

void show_lap_report(PlotWindow& w, const Dataset& ds);

} // namespace vorn
