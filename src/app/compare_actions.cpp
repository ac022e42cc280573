/*
 * Applies the panel's gathered requests to the entries, settings and status line, and prepares the
 * files and row texts that the panel shows. An alignment resolves entry 0 and another entry to
 * spans, pairs their channels by name and hands the samples to the time-shift fit; only the
 * resulting offset is written back. A file added for comparison is read, given its load channels,
 * then the loaded recording's settings, in that order. Failures travel as bilingual messages in a
 * Result, and apply_compare_requests puts those of an alignment in the status line.
 */
#include "app/compare_actions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/analysis/derived_store.h"
#include "core/filters.h"
#include "core/formula/computed_channels.h"
#include "core/import/importer.h"
#include "core/import/linked_video_lookup.h"
#include "core/import/video_import.h"
#include "core/qvr/qvr_reader.h"
#include "core/time_shift.h"
#include "plot_window/curves.h"

namespace vorn {
namespace {

// An entry resolved to its recording and its span on that recording's clock.
struct EntrySpan {
    // Borrowed from the loaded recording or from compare.files, so a span must not outlive a
    // change to that list.
    const Dataset* recording = nullptr;
    double start = 0.0, end = 0.0;
};

// Gives nothing when the entry can no longer be resolved: a file or lap index past its list, no
// recording loaded, or a whole recording without samples. Laps may be split again while an entry
// still holds its old lap index, hence the bounds checks.
std::optional<EntrySpan> entry_span(const CompareState& compare, const Dataset* loaded, const std::vector<Lap>& laps,
                                    const CompareEntry& e) {
    const Dataset* rec = loaded;
    const std::vector<Lap>* own = &laps;
    if (e.source == EntrySource::File) {
        if (e.file >= compare.files.size()) return std::nullopt;
        rec = &compare.files[e.file].recording;
        own = &compare.files[e.file].laps;
    }
    if (!rec) return std::nullopt;
    if (e.lap) {
        if (*e.lap >= own->size()) return std::nullopt;
        return EntrySpan{rec, (*own)[*e.lap].start, (*own)[*e.lap].end};
    }
    // front() and back() on an empty time axis would be undefined behaviour.
    if (rec->time.empty()) return std::nullopt;
    return EntrySpan{rec, rec->time.front(), rec->time.back()};
}

Msg no_time_channel() {
    return fail("Recalage : aucun canal affiché dans une fenêtre temps.",
                "Align: no channel displayed in a time window.");
}
Msg non_finite_offset() {
    return fail("Comparaison : décalage non fini ignoré, la sélection garde le sien.",
                "Comparison: non-finite offset ignored, the selection keeps its own.");
}
Msg channels_not_found() {
    return fail("Recalage : canaux affichés introuvables dans les deux sélections.",
                "Align: displayed channels not found in both selections.");
}

} // namespace

// Entry indexes in the offset, drag and alignment requests are read against the list as untick and
// toggles leave it. add_file and show_deltas are not read here.
void apply_compare_requests(CompareState& compare, CompareSettings& settings, const CompareRequests& r,
                            const Dataset* loaded, const std::vector<Lap>& laps,
                            std::span<const std::string> time_channels, StatusTexts& status) {
    if (r.untick_all) untick_all_compare_entries(compare);
    // Each toggle flips the state left by the one before, so the same key twice in a batch ends as
    // it began, except that an entry removed and added again goes to the end with a new colour and
    // a zero offset.
    for (const CompareKey& k : r.toggles) toggle_compare_entry(compare, settings, k.source, k.file, k.lap);
    for (const auto& [index, value] : r.offset_edits) {
        if (index >= compare.entries.size()) continue;
        if (std::isfinite(value)) compare.entries[index].offset_s = value;
        else status.error = non_finite_offset().text();  // the offset stays as it was
    }
    // The rule is switched along with the key because comparison_reference reads chosen_reference
    // only under Chosen.
    if (r.reference_choice) {
        settings.reference_rule = ReferenceRule::Chosen;
        settings.chosen_reference = r.reference_choice;
    }
    // Two levels of optional: the outer one says that a change was asked for, the inner one holds
    // the new target, and an empty inner value clears it.
    if (r.drag_target) compare.drag_offset_target = *r.drag_target;
    for (std::size_t index : r.alignments) {
        // Entry 0 is what the others are fitted onto. Skipping it here, rather than letting
        // align_compare_entry refuse it, leaves the status line untouched.
        if (index == 0 || index >= compare.entries.size()) continue;
        Result<Alignment> fit = align_compare_entry(compare, loaded, laps, index, time_channels);
        if (!fit) {
            status.error = fit.error().text();
            continue;
        }
        if (!std::isfinite(fit->offset_s)) {
            status.error = non_finite_offset().text();
            continue;
        }
        compare.entries[index].offset_s = fit->offset_s;
        // With several alignments in a batch, the last one carried out decides whether an error
        // remains.
        status.error.reset();
    }
}

std::vector<std::string> time_window_channel_names(std::span<const PlotWindow> windows, const Dataset& loaded) {
    // The set both removes duplicates, when two windows show the same channel, and gives the byte
    // order.
    std::set<std::string> names;  // std::string orders bytewise
    for (const PlotWindow& w : windows) {
        if (w.kind != WindowKind::Time) continue;
        for (const PlotCurve& c : w.curves)
            if (c.channel_index < loaded.channels.size()) names.insert(loaded.channels[c.channel_index].name);
    }
    return {names.begin(), names.end()};
}

// Nothing is modified: the caller decides whether to store the offset. A loaded recording is
// required even when both entries come from files. Two laps of one recording work too: each
// channel is then paired with itself and only the spans differ.
Result<Alignment> align_compare_entry(const CompareState& compare, const Dataset* loaded, const std::vector<Lap>& laps,
                                   std::size_t index, std::span<const std::string> names) {
    if (!loaded || names.empty()) return no_time_channel();
    if (index == 0 || index >= compare.entries.size()) return channels_not_found();
    const CompareEntry& ref_entry = compare.entries[0];
    const CompareEntry& other_entry = compare.entries[index];
    const auto ref = entry_span(compare, loaded, laps, ref_entry);
    const auto other = entry_span(compare, loaded, laps, other_entry);
    if (!ref || !other) return channels_not_found();

    std::vector<TimeShiftPair> pairs;
    for (const std::string& name : names) {
        const auto a = ref->recording->find_channel(name);
        const auto b = other->recording->find_channel(name);
        // One name missing on either side only drops that pair; the fit fails when no pair is
        // left.
        if (!a || !b) continue;
        const Channel& ca = ref->recording->channels[*a];
        const Channel& cb = other->recording->channels[*b];
        // Borrowed: an hour at 1 kHz is not copied for one fit.
        pairs.push_back({ca.time_base(ref->recording->time), ca.values, cb.time_base(other->recording->time),
                         cb.values});
    }
    if (pairs.empty()) return channels_not_found();
    const double ref_duration = ref->end - ref->start;
    const double other_duration = other->end - other->start;
    // Half the shorter span: 90 s against 100 s gives 45 s. With both starts lined up, sliding one
    // by up to that much still leaves at least half of the shorter span overlapping.
    const double range = 0.5 * std::min(ref_duration, other_duration);
    // The first span's start is moved back by entry 0's own offset, so the fit follows where that
    // entry is displayed: a lap starting at 120 s with an offset of 2 s is passed as 118 s.
    return Alignment{find_best_time_shift(pairs, ref->start - ref_entry.offset_s, ref_duration, other->start, range),
                     pairs.size()};
}

// Run it once per file: a second run would copy the calibrations again and apply them to samples
// that already include them. Formulas are recomputed before anything is baked in, so a change to
// the order of the steps changes their inputs.
void carry_recording_settings(Dataset& file, const Dataset& loaded) {
    for (const Channel& ch : loaded.channels) {
        // A channel the file already has under that name is kept, formula or not.
        if (!ch.formula || file.find_channel(ch.name)) continue;
        Channel copy;
        copy.name = ch.name;
        copy.formula = ch.formula;
        copy.is_virtual = true;
        file.channels.push_back(std::move(copy));
    }
    // A namesake's settings replace the file's own even when the loaded recording has none.
    // Channels without a namesake keep theirs, which are baked in below as well.
    for (Channel& ch : file.channels) {
        const auto twin = loaded.find_channel(ch.name);
        if (!twin) continue;
        ch.cal = loaded.channels[*twin].cal;
        ch.filter = loaded.channels[*twin].filter;
    }
    (void)recompute_virtual_channels(file);
    for (Channel& ch : file.channels) {
        if (!ch.cal) continue;
        // With offset 1 and scale 10, a sample of 2 becomes 21. The calibration is then reset,
        // since applying it again would give 211.
        for (double& v : ch.values) v = ch.cal->offset + v * ch.cal->scale;
        ch.cal.reset();
    }
    // Filters run after the calibration loop, so they work on calibrated samples, each on its
    // channel's own time base. Clearing the filter keeps it from being applied to its own output.
    for (Channel& ch : file.channels) {
        if (ch.filter.kind == FilterKind::None) continue;
        ch.values = apply_channel_filter(ch.filter, ch.time_base(file.time), ch.values);
        ch.filter = Filter::none();
    }
}

namespace {

// A camera's clip is its own video, on the clock its telemetry was read on.
// `ext`: the path's extension in lower case.
std::optional<VideoPlacement> clip_video(const std::filesystem::path& path, std::string_view ext,
                                         const Dataset& recording) {
    // A VBO path is turned down even if it passes the video test: it is not itself a clip to play.
    if (!is_video_import_path(path) || is_vbo_path(path)) return std::nullopt;
    return VideoPlacement{recording.start_utc, path.string(), 0.0, ext == ".360"};
}

} // namespace

// The laps are left empty for the later split. A linked video that is not found leaves `video`
// unset and is no error; only a failed read is.
Result<CompareFile> read_compare_file(const std::filesystem::path& path, const Dataset* loaded) {
    CompareFile f;
    std::string ext = path.extension().string();
    // tolower is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes, hence the cast. ".QVR" and ".qvr" then take the same branch.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".qvr") {
        // A QVR file's video: the one it was saved with, found in its folder.
        Result<QvrContents> qvr = read_qvr_file(path.string());
        if (!qvr) return fail("Comparaison : " + qvr.error().fr, "Comparison: " + qvr.error().en);
        f.recording = std::move(qvr->recording);
        // The start time is read from f.recording because the recording has just been moved out of
        // qvr.
        const std::optional<VideoLookup> lookup =
            find_linked_file(qvr->video, qvr->source, f.recording.start_utc, path);
        if (lookup && lookup->found) f.video = *lookup->found;
    } else {
        Result<LoadedFile> read = load_file(path.string(), ImportScope::RecordingsAndVideos);
        if (!read) return fail("Comparaison : " + read.error().fr, "Comparison: " + read.error().en);
        f.recording = std::move(read->dataset);
        f.video = clip_video(path, ext, f.recording);
    }
    f.meta = detect_file_meta(path);
    // What the program adds to every recording it opens ("distance", the GPS
    // accelerations) before the loaded recording's formulas, which may read
    // them, are carried in.
    if (std::optional<Msg> fault = add_load_channels(f.recording)) f.recording.warnings.push_back(fault->text());
    if (loaded) carry_recording_settings(f.recording, *loaded);
    // A path ending in a separator has no filename; the whole path then serves as the section
    // title.
    const std::filesystem::path name = path.filename();
    f.name = name.empty() ? path.string() : name.string();
    return f;
}

std::vector<CompareSource> collect_comparison_sources(const std::string& current_label, std::size_t current_laps,
                                                      std::span<const CompareFile> files) {
    std::vector<CompareSource> out;
    out.push_back({EntrySource::Recording, 0, current_label, current_laps});
    // The index stored is the position in `files`, the same one that CompareEntry::file holds, so
    // a row can be turned into a key directly.
    for (std::size_t i = 0; i < files.size(); ++i)
        out.push_back({EntrySource::File, i, files[i].name, files[i].laps.size()});
    return out;
}

std::string file_meta_summary(const FileMeta& m) {
    std::string out;
    for (const std::string* v : {&m.car, &m.track, &m.driver, &m.run, &m.date}) {
        if (v->empty()) continue;
        // The separator goes in only once something precedes it, so a missing track between car
        // and driver leaves no doubled separator.
        if (!out.empty()) out += "  \u00b7  ";
        out += *v;
    }
    return out;
}

std::string file_meta_tooltip(const FileMeta& m) {
    const std::pair<const char*, const std::string*> rows[] = {
        {"Format", &m.format},
        {tr("Pilote", "Driver"), &m.driver},
        {"Run", &m.run},
        {tr("Piste", "Track"), &m.track},
        {tr("Voiture", "Car"), &m.car},
        {"Date", &m.date},
    };
    std::string out;
    for (const auto& [label, value] : rows) {
        if (value->empty()) continue;
        if (!out.empty()) out += '\n';
        out += fmt::format("{} : {}", label, *value);
    }
    return out;
}

std::string compare_lap_row_label(const Lap& lap, std::size_t lap_count) {
    // A lap from 10.0 to 102.3 s shows 92.3 s. The text is formatted with a point first and
    // localised as a whole afterwards.
    return localize_number_text(fmt::format("{}  ({:.1f} s)", lap_label(lap, lap_count), lap.end - lap.start));
}

// Skipped names leave no gap, so the result can be shorter than `names` and its positions need not
// match.
std::vector<std::size_t> channel_positions_by_name(const Dataset& ds, std::span<const std::string_view> names) {
    std::vector<std::size_t> out;
    for (std::string_view n : names)
        if (auto i = ds.find_channel(n)) out.push_back(*i);
    return out;
}

std::vector<PlotCurve> build_comparison_curves(const Dataset& ds, std::span<const std::size_t> channels) {
    std::vector<PlotCurve> out;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        // The colour follows the place in `channels`, not the channel's index in the recording;
        // the ninth curve takes the first colour again.
        PlotCurve c = PlotCurve::for_channel(channels[k], curve_palette_colour(k % 8));
        c.refresh(ds);
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace vorn
