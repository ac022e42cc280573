/*
 * Splits the open recording into laps and keeps all that is derived from them, or indexed by them,
 * in step. recompute_laps replaces the laps first, then their sectors and top speeds, drops what
 * names a lap that is gone, and ends in rebuild_lap_view, which joins the selected laps into one
 * recording. Both change the caller's state in place, so an index into the old laps must not be
 * kept across a call.
 */
#include "app/lap_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/laps/lap_split.h"

namespace vorn {

// The names are tried in order and the first one found wins, so the GPS speed is preferred;
// nullopt when the recording has none of them.
std::optional<std::pair<std::vector<double>, std::vector<double>>> lap_speed_channel(const Dataset& ds) {
    for (const char* name : {"gps_speed_kmh", "fus_speed_kmh", "speed_kmh"}) {
        if (auto i = ds.find_channel_suffix(name)) return clone_channel_samples(ds, *i);
    }
    return std::nullopt;
}

namespace {

// One value per lap, or an empty list without a speed channel. The binary searches need the times
// in ascending order.
std::vector<double> lap_top_speeds(const Dataset& rec, const std::vector<Lap>& laps) {
    std::vector<double> out;
    auto speed = lap_speed_channel(rec);
    if (!speed) return out;
    const auto& [times, values] = *speed;
    const auto n = static_cast<std::ptrdiff_t>(std::min(times.size(), values.size()));
    for (const Lap& lap : laps) {
        auto lo = std::lower_bound(times.begin(), times.begin() + n, lap.start);
        // A sample exactly at the lap's end counts, so one on the line between two laps counts for
        // both.
        auto hi = std::upper_bound(times.begin(), times.begin() + n, lap.end);
        double best = std::numeric_limits<double>::quiet_NaN();
        for (auto it = lo; it < hi; ++it) {
            const double v = values[static_cast<std::size_t>(it - times.begin())];
            // The negated test lets the first finite value replace NaN: 80, NaN, 95 gives 95. A
            // lap without a finite sample stays NaN.
            if (std::isfinite(v) && !(v <= best)) best = v;
        }
        out.push_back(best);
    }
    return out;
}

bool entry_lap_exists(const CompareEntry& e, const LapState& state, const CompareState& compare) {
    if (!e.lap) return true;
    if (e.source == EntrySource::File)
        return e.file < compare.files.size() && *e.lap < compare.files[e.file].laps.size();
    return *e.lap < state.laps.size();
}

} // namespace

bool recompute_laps(LapState& s, CompareState& compare, const Dataset* rec, const std::string& lat,
                    const std::string& lng, double& cursor_time) {
    // Without a recording the split is empty, and the steps below then clear everything derived
    // from it.
    LapSplit split = rec ? split_laps_noted(*rec, s.settings, lat, lng) : LapSplit{};
    s.laps = std::move(split.laps);
    s.dropped_cuts = std::move(split.dropped);
    s.min_gap = split.min_gap;
    s.laps_edited = false;  // the laps follow the settings again
    s.sector_lists = rec && !s.laps.empty() ? split_by_gates(*rec, s.laps, s.split_lines, lat, lng)
                                            : std::vector<std::vector<double>>{};
    s.max_speed = rec && !s.laps.empty() ? lap_top_speeds(*rec, s.laps) : std::vector<double>{};
    for (CompareFile& f : compare.files)
        if (!f.keep_laps) f.laps = split_laps(f.recording, s.settings, lat, lng);

    const std::size_t n = s.laps.size();
    std::erase_if(s.selected, [&](std::size_t i) { return i >= n; });
    // Tags only grow: going from 5 laps to 3 and back to 5 finds the old tags of the last two
    // again.
    if (s.tags.size() < n) s.tags.resize(n, 255);
    // Runs once both lap lists, the recording's and the files', are renewed, as an entry may name
    // a lap of either.
    erase_compare_entries_if(compare, [&](std::size_t, const CompareEntry& e) { return !entry_lap_exists(e, s, compare); });
    // The lap bar's indexes must keep naming laps that exist.
    if (s.reference_lap && *s.reference_lap >= n) s.reference_lap.reset();
    if (s.current_lap >= n) s.current_lap = 0;
    return rebuild_lap_view(s, compare.mode, rec, cursor_time);
}

bool rebuild_lap_view(LapState& s, bool compare_mode, const Dataset* rec, double& cursor_time) {
    // Read before the reset, so that a view which disappears is reported as well as a new one.
    const bool had_view = s.view.has_value();
    s.view.reset();
    s.splice_segments.reset();
    s.view_laps.clear();
    s.selected_sector_lists.clear();
    if (compare_mode || !rec) return had_view;

    std::vector<std::size_t> chosen;
    for (std::size_t i : s.selected)
        if (i < s.laps.size()) chosen.push_back(i);
    if (chosen.empty()) return had_view;
    // The view runs in time order whatever the ticking order: ticking laps 3 and then 1 joins 1
    // before 3.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&](std::size_t a, std::size_t b) { return s.laps[a].start < s.laps[b].start; });
    std::vector<Lap> ranges;
    for (std::size_t i : chosen) ranges.push_back(s.laps[i]);
    SplicedDataset spliced = splice_ranges(*rec, ranges);
    s.view = std::move(spliced.recording);
    s.splice_segments = std::move(spliced.segments);
    s.splice_length = spliced.total;
    s.view_laps = std::move(spliced.laps);
    // A cursor at 250 s in a view of 180 s moves to 180. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp forbids.
    cursor_time = std::clamp(cursor_time, 0.0, std::max(0.0, s.splice_length));
    for (std::size_t i : chosen)
        s.selected_sector_lists.push_back(i < s.sector_lists.size() ? s.sector_lists[i] : std::vector<double>{});
    return true;
}

} // namespace vorn
