#pragma once
// The delta report (window kind DeltaReport): the reference lap cut into
// segments along its GPS track, and for every other compared lap or file the
// time won or lost over each segment and the running total; a click on a
// segment zooms the time plots onto it. The computing functions need no GUI.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/laps/lap_segments.h"
#include "plot_window/plot_window.h"
#include "plot_window/report_records.h"

namespace vorn {

// The recording entry `index` reads: its compared selection's while there is
// one at that position, else the loaded one; null when the selection has none.
const Dataset* entry_dataset(std::size_t index, std::span<const Selection> selections, const Dataset& ds);

// One optional GPS path per entry, over the entry's window of its own
// recording, with the GPS channel names of the loaded recording.
std::vector<std::optional<TrackPath>> entry_track_paths(std::span<const ReportEntry> entries,
                                                        std::span<const Selection> selections, const Dataset& ds,
                                                        std::string_view lat_name, std::string_view lng_name);

// What the time plots show for a stretch of entry `index`'s own clock: in
// compare mode each selection sits on the shared axis (time since its start
// plus its offset), elsewhere the clock is the plots' own.
Range entry_range_on_plots(Range own, std::size_t index, std::span<const Selection> selections);

// The table of the delta report; no rows when no entry has a usable GPS track
// or the reference is too short to cut.
DeltaTable compute_delta_table(std::span<const ReportEntry> entries, std::span<const Selection> selections,
                               const Dataset& ds, SegMode mode, double step_m, const CornerConfig& corners,
                               std::span<const GateConfig> split_lines);

void show_sector_delta_report(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections,
                              double cursor_time);

} // namespace vorn
