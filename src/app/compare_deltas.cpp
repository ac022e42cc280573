#include "app/compare_deltas.h"

#include "core/analysis/delta_time.h"
#include "core/analysis/lap_series.h"

namespace vorn {
namespace {

bool drop_channel_named(Dataset& ds, const char* name) {
    return std::erase_if(ds.channels, [&](const Channel& ch) { return ch.is_virtual && ch.name == name; }) > 0;
}

// One recording's comparison channels against the reference path, cut by
// `laps`; `whole` when they are one lap over its whole time axis.
struct Measured {
    std::optional<TimeSeries> distance, by_distance, by_position;
    std::vector<std::pair<double, double>> off_path;
};

Measured measure(const Dataset& ds, const std::vector<Lap>& laps, const ReferencePath& path, bool whole) {
    Measured m;
    const std::optional<TimeSeries> distance = distance_series(ds);
    if (distance) {
        m.distance = lap_relative_series(*distance, laps);
        m.by_distance = compute_delta_time_by_distance(laps, *distance, path);
    }
    // A recording read whole starts wherever it was switched on, not where the
    // reference lap does: its delta by position is not zeroed at its start.
    m.by_position = compute_delta_time_by_position(ds, laps, path, !whole, &m.off_path);
    return m;
}

// Writes what was measured into `ds`; a delta that could not be measured is
// removed rather than left stale. Says whether a channel went.
bool store(Dataset& ds, Measured m) {
    if (m.distance) ds.upsert_virtual_channel("distance", std::move(m.distance->values), std::move(m.distance->times), "m");
    bool lost = false;
    if (m.by_distance) ds.upsert_virtual_channel("delta_t", std::move(m.by_distance->values), std::move(m.by_distance->times), "s");
    else lost |= drop_channel_named(ds, "delta_t");
    if (m.by_position) ds.upsert_virtual_channel("delta_gps", std::move(m.by_position->values), std::move(m.by_position->times), "s");
    else lost |= drop_channel_named(ds, "delta_gps");
    return lost;
}

// The recording's channels, cut by its laps or read whole, and, when it is
// ticked whole beside its laps, the whole entry's own.
bool store_for(Dataset& ds, const std::vector<Lap>& laps, const ReferencePath& path, bool whole_only,
               bool whole_beside_laps, CompareMeasures& measures) {
    measures = {};
    Measured m = measure(ds, channel_laps(ds, laps, whole_only), path, whole_only);
    measures.off_path = std::move(m.off_path);
    const bool lost = store(ds, std::move(m));
    if (whole_beside_laps) {
        Measured w = measure(ds, channel_laps(ds, laps, true), path, true);
        measures.whole_off_path = std::move(w.off_path);
        measures.whole.emplace();
        store(*measures.whole, std::move(w));
    }
    return lost;
}

// "distance" from the start of the recording again, and no delta channel.
bool clear_for(Dataset& ds) {
    if (auto d = distance_series(ds)) ds.upsert_virtual_channel("distance", std::move(d->values), std::move(d->times), "m");
    return remove_delta_channels(ds);
}

} // namespace

namespace {

struct Ticked {
    bool whole = false, laps = false;
};

Ticked ticked(const CompareState& compare, EntrySource source, std::size_t file) {
    Ticked t;
    for (const CompareEntry& e : compare.entries) {
        if (e.source != source || (source == EntrySource::File && e.file != file)) continue;
        (e.lap ? t.laps : t.whole) = true;
    }
    return t;
}

} // namespace

std::vector<Lap> channel_laps(const Dataset& ds, const std::vector<Lap>& laps, bool whole_only) {
    if (!whole_only || ds.time.empty()) return laps;
    return {Lap{1, ds.time.front(), ds.time.back(), false}};
}

CompareDeltaInputs compare_delta_inputs(const CompareState& compare, const CompareSettings& settings,
                                        const std::vector<Lap>& laps) {
    CompareDeltaInputs in;
    if (!compare.mode) return in;
    const std::optional<LapCandidate> ref = comparison_reference(compare, settings, laps);
    if (!ref) return in;
    const CompareEntry& e = compare.entries[ref->entry];
    in.reference = CompareKey{e.source, e.source == EntrySource::File ? e.file : 0, e.lap};
    in.reference_lap = ref->lap;
    in.laps = laps;
    for (const CompareFile& f : compare.files) in.file_laps.push_back(f.laps);
    for (std::size_t k = 0; k <= compare.files.size(); ++k) {
        const EntrySource source = k == 0 ? EntrySource::Recording : EntrySource::File;
        const Ticked t = ticked(compare, source, k == 0 ? 0 : k - 1);
        if (t.whole) (t.laps ? in.whole_beside_laps : in.whole_only).push_back(k);
    }
    return in;
}

bool store_compare_deltas(Dataset& loaded, const std::vector<Lap>& laps, CompareState& compare,
                          const LapCandidate& reference) {
    if (reference.entry >= compare.entries.size()) return false;
    const CompareEntry& e = compare.entries[reference.entry];
    const Dataset* ref_rec = &loaded;
    if (e.source == EntrySource::File) {
        if (e.file >= compare.files.size()) return false;
        ref_rec = &compare.files[e.file].recording;
    }
    // The path is built before any recording changes: it reads the reference's samples.
    const std::optional<TimeSeries> ref_distance = distance_series(*ref_rec);
    const ReferencePath path = build_reference_path(*ref_rec, reference.lap, ref_distance ? &*ref_distance : nullptr);
    // A recording compared whole beside laps reads its distance and deltas
    // from its own start, not from the cuts the loaded recording's laps give it.
    const Ticked own = ticked(compare, EntrySource::Recording, 0);
    const bool lost =
        store_for(loaded, laps, path, own.whole && !own.laps, own.whole && own.laps, compare.loaded_measures);
    for (std::size_t k = 0; k < compare.files.size(); ++k) {
        CompareFile& f = compare.files[k];
        const Ticked t = ticked(compare, EntrySource::File, k);
        store_for(f.recording, f.laps, path, t.whole && !t.laps, t.whole && t.laps, f.measures);
    }
    return lost;
}

bool clear_delta_channels(Dataset& loaded, CompareState& compare) {
    const bool lost = clear_for(loaded);
    compare.loaded_measures = {};
    for (CompareFile& f : compare.files) {
        clear_for(f.recording);
        f.measures = {};
    }
    return lost;
}

Dataset without_compare_channels(Dataset ds) {
    clear_for(ds);
    return ds;
}

} // namespace vorn
