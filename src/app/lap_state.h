#pragma once
// The laps of the open recording and everything derived from them: sectors,
// top speeds, the lap selection and the lap view (the selected laps joined end
// to end). Free functions over plain state, so tests need no window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/compare.h"
#include "core/dataset.h"
#include "core/lap_config.h"
#include "core/laps/splice.h"

namespace vorn {

struct LapState {
    LapConfig settings;
    std::vector<Lap> laps;
    std::vector<std::vector<double>> sector_lists;
    std::vector<double> max_speed;          // km/h per lap; empty without a speed channel
    std::vector<std::size_t> selected;      // in ticking order
    std::vector<std::uint8_t> tags;         // 255 = none; never shortened here
    std::optional<Dataset> view;            // the lap view; when present it is displayed
    std::optional<std::vector<SpliceSegment>> splice_segments;
    double splice_length = 0.0;
    std::vector<Lap> view_laps;
    std::vector<std::vector<double>> selected_sector_lists;
    std::vector<GateConfig> split_lines;
    std::optional<std::size_t> reference_lap;
    std::size_t current_lap = 0;
    bool laps_edited = false;               // laps erased or merged by hand since the last split
    std::vector<double> dropped_cuts;       // s; cuts the last split dropped, closer than min_gap
    double min_gap = 0.0;                   // s; the minimum lap time that split applied
};

// Everything the lap split touches in the comparison.
struct CompareState {
    bool mode = false;
    std::vector<CompareFile> files;
    std::vector<CompareEntry> entries;
    std::optional<std::size_t> reference_entry;
    // The entry whose offset follows horizontal mouse drags in time windows.
    std::optional<std::size_t> drag_offset_target;
    CompareMeasures loaded_measures{};  // of the loaded recording
};

// Removes the entries for which `drop(index, entry)` holds; the reference and
// the drag target keep naming the same entry, or are cleared with it.
template <class Pred>
void erase_compare_entries_if(CompareState& compare, Pred drop) {
    std::vector<CompareEntry> kept;
    std::optional<std::size_t> reference, drag;
    for (std::size_t i = 0; i < compare.entries.size(); ++i) {
        if (drop(i, std::as_const(compare.entries[i]))) continue;
        if (compare.reference_entry == i) reference = kept.size();
        if (compare.drag_offset_target == i) drag = kept.size();
        kept.push_back(std::move(compare.entries[i]));
    }
    compare.entries = std::move(kept);
    compare.reference_entry = reference;
    compare.drag_offset_target = drag;
}

// The speed channel of the lap tables: displayed values on its own time base.
std::optional<std::pair<std::vector<double>, std::vector<double>>> lap_speed_channel(const Dataset& ds);

// Re-splits the laps and brings every index that names a lap back in range.
// `recording` null = nothing loaded. The lap view is rebuilt too; the return
// value says whether one existed before or exists now (the map tracks then
// follow the displayed recording).
bool recompute_laps(LapState& state, CompareState& compare, const Dataset* recording, const std::string& lat_name,
                    const std::string& lng_name, double& cursor_time);

// Rebuilds the lap view from the selection; same return value.
bool rebuild_lap_view(LapState& state, bool compare_mode, const Dataset* recording, double& cursor_time);

} // namespace vorn
