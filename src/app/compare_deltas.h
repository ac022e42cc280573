#pragma once
// The comparison's computed channels: "distance" from each lap's start, and
// "delta_t" / "delta_gps" against the reference lap, in the loaded recording
// and in every compared file; and their removal when nothing is compared.
#include <cstddef>
#include <optional>
#include <vector>

#include "app/compare_entries.h"
#include "app/lap_state.h"
#include "core/dataset.h"

namespace vorn {

// What the delta channels depend on. Equal inputs give equal channels, so the
// frame recomputes only when these change. Without a reference everything
// else is left empty: there is one "nothing to compare" state.
struct CompareDeltaInputs {
    std::optional<CompareKey> reference;
    std::optional<Lap> reference_lap;
    std::vector<Lap> laps;                     // the loaded recording's
    std::vector<std::vector<Lap>> file_laps;   // one list per compared file
    // Sources compared whole and by no lap: 0 the loaded recording, k + 1 file k.
    std::vector<std::size_t> whole_only;
    // Sources compared whole and by laps, numbered alike.
    std::vector<std::size_t> whole_beside_laps;

    bool operator==(const CompareDeltaInputs&) const = default;
};

// In compare mode, the reference under the settings' rule and the laps the
// channels are cut by; otherwise the empty state.
CompareDeltaInputs compare_delta_inputs(const CompareState& compare, const CompareSettings& settings,
                                        const std::vector<Lap>& laps);

// The laps a recording's comparison channels are cut by: `laps`, or one lap
// spanning its time axis when it is compared whole only (ticked whole and by
// none of its laps: its channels are then measured from its own start rather
// than from the cuts it takes from the loaded recording's laps). A recording
// ticked whole beside some of its laps keeps its lap-cut channels, and its
// whole entry has its own, measured whole (CompareMeasures).
std::vector<Lap> channel_laps(const Dataset& ds, const std::vector<Lap>& laps, bool whole_only);

// Stores "distance" (m, from each lap's start), "delta_t" and "delta_gps" (s)
// in `loaded` and in every compared file, measured against the reference lap
// of entry `reference.entry`, and what else was measured in their measures
// (off-path stretches; the whole entry's own channels). A delta that cannot
// be computed for a recording is removed from it rather than left stale. Says whether `loaded` lost a
// channel (its curves must then follow by name).
bool store_compare_deltas(Dataset& loaded, const std::vector<Lap>& laps, CompareState& compare,
                          const LapCandidate& reference);

// "distance" from the start of the recording again, and no delta channel, in
// `loaded` and in every compared file. Says whether `loaded` lost a channel.
bool clear_delta_channels(Dataset& loaded, CompareState& compare);

// `ds` as it stands with comparison off: what a file saved in compare mode
// holds, the comparison's channels being measured against laps and a
// reference the file does not keep.
Dataset without_compare_channels(Dataset ds);

} // namespace vorn
