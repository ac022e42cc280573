/*
 * Keeps the list of ticked entries and derives from it the reference lap and the selections to
 * plot. Entries refer to files and laps by index, so the functions that resolve them check those
 * indexes and skip what no longer exists. The reference is found in two steps: lap_candidates
 * turns ticked laps into candidates, then comparison_reference picks one by the settings' rule.
 * The last functions take the delta channels out of a recording and their curves out of a window.
 */
#include "app/compare_entries.h"

#include <filesystem>

#include "base/i18n.h"
#include "framework/palette.h"

namespace vorn {

const char* reference_rule_label(ReferenceRule rule) {
    switch (rule) {
    case ReferenceRule::Fastest: return tr("le plus rapide", "fastest");
    case ReferenceRule::First: return tr("le premier", "first");
    case ReferenceRule::Chosen: return tr("au choix", "chosen");
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new rule lacks its label.
    return "";
}

namespace {

// Offset and colour play no part in identity. An entry without a lap matches only a key without
// one, so a whole recording and its laps can be ticked side by side.
bool same_key(const CompareEntry& e, const CompareKey& k) {
    if (e.source != k.source || e.lap != k.lap) return false;
    // The loaded recording has no file index: whatever is stored there is ignored.
    return k.source == EntrySource::Recording || e.file == k.file;
}

// The comparison is strict, so a tie goes to the entry ticked first: of 92.3, 91.8 and 91.8 s the
// second wins. An empty list gives nothing.
std::optional<LapCandidate> fastest(const std::vector<LapCandidate>& list) {
    std::optional<LapCandidate> best;
    for (const LapCandidate& c : list)
        if (!best || c.lap.end - c.lap.start < best->lap.end - best->lap.start) best = c;
    return best;
}

} // namespace

// New entries go to the end, so the list keeps ticking order. That order matters: entry 0 is the
// one the others are aligned onto, and the First rule reads it too.
void toggle_compare_entry(CompareState& compare, CompareSettings& settings, EntrySource source, std::size_t file,
                          std::optional<std::size_t> lap) {
    const CompareKey key{source, file, lap};
    for (std::size_t k = 0; k < compare.entries.size(); ++k) {
        if (!same_key(compare.entries[k], key)) continue;
        erase_compare_entries_if(compare, [&](std::size_t i, const CompareEntry&) { return i == k; });
        // Return at once: the removal has shifted the entries after k.
        return;
    }
    CompareEntry e;
    e.source = source;
    e.file = file;
    e.lap = lap;
    e.offset_s = 0.0;
    // The counter moves on at each tick and is not set back when entries go, so ticking again
    // gives the next colour. A counter at 9 takes slot 1.
    e.colour = ui::palette().slot(static_cast<int>(settings.next_compare_colour % 8));
    ++settings.next_compare_colour;
    compare.entries.push_back(e);
}

// Entries hold their colour by value, so a palette change does not reach them unless they are
// rewritten here.
void remap_compare_colours(CompareState& compare, const ui::Palette& from, const ui::Palette& to) {
    for (CompareEntry& e : compare.entries) e.colour = ui::remap_series_colour(e.colour, from, to);
}

void untick_all_compare_entries(CompareState& compare) {
    compare.entries.clear();
    // Both indexes would point past the emptied list, and the next entry
    // ticked would silently inherit them.
    compare.reference_entry.reset();
    compare.drag_offset_target.reset();
}

std::vector<LapCandidate> lap_candidates(const CompareState& compare, const std::vector<Lap>& laps) {
    std::vector<LapCandidate> out;
    for (std::size_t i = 0; i < compare.entries.size(); ++i) {
        const CompareEntry& e = compare.entries[i];
        if (!e.lap) continue;
        const std::vector<Lap>* own = &laps;
        if (e.source == EntrySource::File) {
            if (e.file >= compare.files.size()) continue;
            own = &compare.files[e.file].laps;
        }
        if (*e.lap >= own->size()) continue;
        // Carries the index in compare.entries, not in this list: with a whole recording ticked
        // first and two laps after it, the candidates refer to entries 1 and 2. The lap is copied,
        // so a candidate stays valid if the laps are split again.
        out.push_back({i, (*own)[*e.lap], own->size()});
    }
    return out;
}

// Empty only when no ticked lap can be resolved; whole recordings are not candidates.
std::optional<LapCandidate> comparison_reference(const CompareState& compare, const CompareSettings& settings,
                                                 const std::vector<Lap>& laps) {
    const std::vector<LapCandidate> all = lap_candidates(compare, laps);
    // The chosen key stays in the settings when its lap is unticked, so the choice holds again
    // once that lap is back. Meanwhile, or when the key names a whole recording, the fastest of
    // all candidates stands in, timed or not.
    if (settings.reference_rule == ReferenceRule::Chosen) {
        if (settings.chosen_reference && settings.chosen_reference->lap)
            for (const LapCandidate& c : all)
                if (same_key(compare.entries[c.entry], *settings.chosen_reference)) return c;
        return fastest(all);
    }
    std::vector<LapCandidate> timed;
    for (const LapCandidate& c : all)
        if (is_timed_lap(c.lap, c.lap_count)) timed.push_back(c);
    // Untimed laps count only when there is no timed one, so that a reference is still found.
    const std::vector<LapCandidate>& pool = timed.empty() ? all : timed;
    if (pool.empty()) return std::nullopt;
    // The first in ticking order, not the earliest lap on the clock.
    if (settings.reference_rule == ReferenceRule::First) return pool.front();
    return fastest(pool);
}

std::string recording_base_name(const Dataset& recording) {
    const std::filesystem::path name = std::filesystem::path(recording.source).filename();
    return name.empty() ? recording.source : name.string();
}

// The selections point into `displayed`, compare.files and the stored measures. Build them again
// after files are added or removed or the deltas are stored or cleared, as those pointers may then
// dangle.
std::vector<Selection> compare_selections(const CompareState& compare, const Dataset* displayed,
                                          const std::vector<Lap>& laps) {
    std::vector<Selection> out;
    if (!compare.mode) return out;
    for (std::size_t i = 0; i < compare.entries.size(); ++i) {
        const CompareEntry& e = compare.entries[i];
        const Dataset* rec = displayed;
        const std::vector<Lap>* own = &laps;
        if (e.source == EntrySource::File) {
            if (e.file >= compare.files.size()) continue;
            rec = &compare.files[e.file].recording;
            own = &compare.files[e.file].laps;
        }
        if (!rec) continue;
        const CompareMeasures& measured =
            e.source == EntrySource::File ? compare.files[e.file].measures : compare.loaded_measures;
        Selection s;
        s.dataset = rec;
        s.off_path = measured.off_path;
        // A compared file goes by the name it was added under, as in the panel.
        const bool named = e.source == EntrySource::File && !compare.files[e.file].name.empty();
        const std::string base = named ? compare.files[e.file].name : recording_base_name(*rec);
        if (e.lap) {
            if (*e.lap >= own->size()) continue;
            const Lap& lap = (*own)[*e.lap];
            s.label = base + " · " + lap_label(lap, own->size());
            s.start = lap.start;
            s.end = lap.end;
        } else {
            if (rec->time.empty()) continue;
            s.label = base;
            s.start = rec->time.front();
            s.end = rec->time.back();
            // Present when the recording is ticked whole beside its laps: its stored channels are
            // then cut by lap, so the whole entry brings its own along with their off-path
            // stretches.
            if (measured.whole) {
                s.own_channels = &*measured.whole;
                s.off_path = measured.whole_off_path;
            }
        }
        s.offset_s = e.offset_s;
        s.color = {e.colour.r, e.colour.g, e.colour.b, e.colour.a};
        // Compared with the entry index rather than the place in `out`, since skipped entries make
        // the two differ. An unset optional equals no index, so nothing is marked.
        s.reference = compare.reference_entry == i;
        s.mouse_moved = compare.drag_offset_target == i;
        out.push_back(std::move(s));
    }
    return out;
}

namespace {
bool is_delta_name(const std::string& name) { return name == "delta_t" || name == "delta_gps"; }
} // namespace

// Only computed channels go; a recorded channel that happens to be called "delta_t" stays.
bool remove_delta_channels(Dataset& ds) {
    const auto gone = std::erase_if(ds.channels, [](const Channel& ch) { return ch.is_virtual && is_delta_name(ch.name); });
    return gone > 0;
}

// Call it while the curves' indexes still match `ds`. Once channel 5 is erased, a curve on 6 would
// be judged by the name of the former channel 7.
void drop_delta_curves(PlotWindow& window, const Dataset& ds) {
    const auto stale = [&](const PlotCurve& c) {
        return c.channel_index >= ds.channels.size() || is_delta_name(ds.channels[c.channel_index].name);
    };
    std::erase_if(window.curves, stale);
    std::erase_if(window.xy_x_curves, stale);
}

} // namespace vorn
