#pragma once
// Ticking and unticking comparison entries, the choice of the reference lap
// among them, and the selections handed to the views each frame. Pure
// functions over the comparison state so that tests need no window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/compare.h"
#include "app/lap_state.h"
#include "core/analysis/lap_series.h"
#include "core/dataset.h"
#include "plot_window/plot_window.h"

namespace vorn {

// ReferenceRule: core/analysis/lap_series.h (the delta channels choose with it too).

// "le plus rapide" / "fastest", "le premier" / "first", "au choix" / "chosen".
const char* reference_rule_label(ReferenceRule rule);

// An entry named without its offset and colour.
struct CompareKey {
    EntrySource source = EntrySource::Recording;
    std::size_t file = 0;  // File only
    std::optional<std::size_t> lap;
    bool operator==(const CompareKey&) const = default;
};

// The comparison fields that CompareState does not hold.
struct CompareSettings {
    unsigned next_compare_colour = 0;  // never reset: colours keep cycling
    ReferenceRule reference_rule = ReferenceRule::Fastest;
    std::optional<CompareKey> chosen_reference;
};

// Unticks the entry with this key when there is one, else ticks a new one in
// the next of the palette's eight curve colours. `reference_entry` keeps
// pointing at the same entry, or is cleared when that entry goes.
void toggle_compare_entry(CompareState& compare, CompareSettings& settings, EntrySource source, std::size_t file,
                          std::optional<std::size_t> lap);

// After a theme change: entries in one of `from`'s curve colours take the
// colour of that rank in `to`.
void remap_compare_colours(CompareState& compare, const ui::Palette& from, const ui::Palette& to);

// Empties the entries; the files, the rule and the chosen reference stay.
void untick_all_compare_entries(CompareState& compare);

// 1 < number < lap count: neither the out lap nor the in lap.

struct LapCandidate {
    std::size_t entry = 0;  // into compare.entries
    Lap lap;
    std::size_t lap_count = 0;  // laps of its own recording
};

// Entries, in order, that name an existing lap of an existing source.
// `laps` are the loaded recording's.
std::vector<LapCandidate> lap_candidates(const CompareState& compare, const std::vector<Lap>& laps);

// The reference lap under the rule; none when no lap is ticked.
std::optional<LapCandidate> comparison_reference(const CompareState& compare, const CompareSettings& settings,
                                                 const std::vector<Lap>& laps);

// The displayed name of a recording: the last component of its source path,
// or the whole source when it has none.
std::string recording_base_name(const Dataset& recording);

// One selection per resolvable entry; empty when compare mode is off.
// `displayed` is the recording on screen (the lap view when shown), null
// when nothing is loaded; the selections point into it and into
// compare.files, so they live only as long as both stay unchanged.
std::vector<Selection> compare_selections(const CompareState& compare, const Dataset* displayed,
                                          const std::vector<Lap>& laps);

// The delta clean-up when there is nothing to compare, without the distance
// step: removes the computed "delta_t" and "delta_gps" channels of `ds`, and
// says whether one went.
bool remove_delta_channels(Dataset& ds);
// Then, in each window: drops the curves of both lists whose channel index is
// past the end of `ds` or names a delta channel. The caller refreshes after.
void drop_delta_curves(PlotWindow& window, const Dataset& ds);

} // namespace vorn
