#include "app/compare_deltas.h"

#include "core/analysis/delta_time.h"
#include "core/analysis/lap_series.h"

namespace vorn {
namespace {

bool drop_channel_named(Dataset& ds, const char* name) {
    return std::erase_if(ds.channels, [&](const Channel& ch) { return ch.is_virtual && ch.name == name; }) > 0;
}

// One recording's channels against the reference path.
bool store_for(Dataset& ds, const std::vector<Lap>& laps, const ReferencePath& path, bool whole_only) {
    const std::optional<TimeSeries> distance = distance_series(ds);
    if (distance) {
        TimeSeries rel = lap_relative_series(*distance, laps);
        ds.upsert_virtual_channel("distance", std::move(rel.values), std::move(rel.times), "m");
    }
    bool lost = false;
    std::optional<TimeSeries> by_distance;
    if (distance) by_distance = compute_delta_time_by_distance(laps, *distance, path);
    if (by_distance) ds.upsert_virtual_channel("delta_t", std::move(by_distance->values), std::move(by_distance->times), "s");
    else lost |= drop_channel_named(ds, "delta_t");
    // A recording read whole starts wherever it was switched on, not where the
    // reference lap does: its delta by position is not zeroed at its start.
    std::optional<TimeSeries> by_position = compute_delta_time_by_position(ds, laps, path, !whole_only);
    if (by_position) ds.upsert_virtual_channel("delta_gps", std::move(by_position->values), std::move(by_position->times), "s");
    else lost |= drop_channel_named(ds, "delta_gps");
    return lost;
}

// "distance" from the start of the recording again, and no delta channel.
bool clear_for(Dataset& ds) {
    if (auto d = distance_series(ds)) ds.upsert_virtual_channel("distance", std::move(d->values), std::move(d->times), "m");
    return remove_delta_channels(ds);
}

} // namespace

bool compared_whole_only(const CompareState& compare, EntrySource source, std::size_t file) {
    bool whole = false;
    for (const CompareEntry& e : compare.entries) {
        if (e.source != source || (source == EntrySource::File && e.file != file)) continue;
        if (e.lap) return false;
        whole = true;
    }
    return whole;
}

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
    if (compared_whole_only(compare, EntrySource::Recording, 0)) in.whole_only.push_back(0);
    for (std::size_t k = 0; k < compare.files.size(); ++k)
        if (compared_whole_only(compare, EntrySource::File, k)) in.whole_only.push_back(k + 1);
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
    const bool loaded_whole = compared_whole_only(compare, EntrySource::Recording, 0);
    const bool lost = store_for(loaded, channel_laps(loaded, laps, loaded_whole), path, loaded_whole);
    for (std::size_t k = 0; k < compare.files.size(); ++k) {
        CompareFile& f = compare.files[k];
        const bool whole = compared_whole_only(compare, EntrySource::File, k);
        store_for(f.recording, channel_laps(f.recording, f.laps, whole), path, whole);
    }
    return lost;
}

bool clear_delta_channels(Dataset& loaded, CompareState& compare) {
    const bool lost = clear_for(loaded);
    for (CompareFile& f : compare.files) clear_for(f.recording);
    return lost;
}

Dataset without_compare_channels(Dataset ds) {
    clear_for(ds);
    return ds;
}

} // namespace vorn
