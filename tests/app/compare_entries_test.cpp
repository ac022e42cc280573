/*
 * Checks the rules behind the list of compared entries: ticking and unticking, colours, choosing
 * the reference lap, turning entries into selections, and cleaning out delta channels. The tests
 * build small laps and recordings in memory, tick them through toggle_compare_entry, and hand the
 * resulting CompareState to the function under test. Entries stay in ticking order, and
 * reference_entry and the candidates' entry are positions in that list, so a change to the order
 * of the toggle calls changes the expected numbers. The colour counter and the reference rule live
 * apart from the entries, in CompareSettings.
 */
#include "app/compare_entries.h"

#include <gtest/gtest.h>

#include "framework/palette.h"

namespace vorn {
namespace {

// Takes a duration but stores an end time: lap(2, 60, 70) runs from 60 to 130 s.
Lap lap(std::uint64_t number, double start, double duration) { return {number, start, start + duration, false}; }

// Laps labelled OUT, 1, 2, IN on the loaded recording.
std::vector<Lap> four_laps(double d1 = 70, double d2 = 80) {
    // The laps lie end to end, so a change to d1 or d2 moves the later ones. By default they span
    // 0-60, 60-130, 130-210 and 210-260 s.
    return {lap(1, 0, 60), lap(2, 60, d1), lap(3, 60 + d1, d2), lap(4, 60 + d1 + d2, 50)};
}

// Three samples, at both ends and the middle, and no channels: enough for tests that need a source
// name and a time span. With 0 and 300 the axis is 0, 150, 300.
Dataset recording(std::string source, double t0, double t1) {
    Dataset ds;
    ds.source = std::move(source);
    ds.time = {t0, (t0 + t1) / 2, t1};
    return ds;
}

// The index counts from zero and is not the lap's label: index 0 is the OUT lap and index 1 the
// lap labelled 1.
CompareKey lap_key(std::size_t i) { return {EntrySource::Recording, 0, i}; }

// Leaves out colour and offset but keeps the order, so comparing the result checks the ticking
// order as well as which entries are ticked.
std::vector<CompareKey> keys(const CompareState& c) {
    std::vector<CompareKey> out;
    for (const CompareEntry& e : c.entries) out.push_back({e.source, e.file, e.lap});
    return out;
}

TEST(CompareEntries, ColoursCycleThroughTheEightCurveColoursAndAreNeverReused) {
    CompareState c;
    CompareSettings s;
    for (std::size_t i = 0; i < 9; ++i) toggle_compare_entry(c, s, EntrySource::Recording, 0, i);
    ASSERT_EQ(c.entries.size(), 9u);
    // The ninth entry, i = 8, wraps round to slot 0.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(c.entries[i].colour, ui::palette().slot(static_cast<int>(i % 8))) << i;

    // Unticking lap 3 and ticking it again gives the next colour (9 % 8 = 1), not colour 3.
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 3);
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 3);
    ASSERT_EQ(c.entries.size(), 9u);
    // A lap ticked again joins at the end of the list rather than going back to its old place.
    EXPECT_EQ(c.entries.back().lap, std::optional<std::size_t>(3));
    EXPECT_EQ(c.entries.back().colour, ui::palette().slot(1));
    EXPECT_EQ(s.next_compare_colour, 10u);
}

TEST(CompareEntries, ToggleMatchesByKey) {
    CompareState c;
    CompareSettings s;
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 2);
    toggle_compare_entry(c, s, EntrySource::Recording, 0, std::nullopt);
    toggle_compare_entry(c, s, EntrySource::File, 1, 2);
    toggle_compare_entry(c, s, EntrySource::File, 1, std::nullopt);
    toggle_compare_entry(c, s, EntrySource::File, 0, 2);
    // Put on the entry that the next toggle removes, so the zero offset expected at the end
    // belongs to a freshly ticked entry.
    c.entries[0].offset_s = 1.5;

    // The recording's file index is not compared; a file's is, and its lap must match too.
    toggle_compare_entry(c, s, EntrySource::Recording, 7, 2);
    // Recording lap 2 is gone although the toggle said file 7. File entries with the same lap
    // index stay, because the source is part of the match.
    EXPECT_EQ(keys(c), (std::vector<CompareKey>{{EntrySource::Recording, 0, std::nullopt},
                                                {EntrySource::File, 1, 2},
                                                {EntrySource::File, 1, std::nullopt},
                                                {EntrySource::File, 0, 2}}));
    toggle_compare_entry(c, s, EntrySource::File, 1, std::nullopt);
    toggle_compare_entry(c, s, EntrySource::Recording, 0, std::nullopt);
    EXPECT_EQ(keys(c), (std::vector<CompareKey>{{EntrySource::File, 1, 2}, {EntrySource::File, 0, 2}}));
    toggle_compare_entry(c, s, EntrySource::File, 2, 2);  // another file: ticked, not matched
    EXPECT_EQ(c.entries.size(), 3u);
    EXPECT_EQ(c.entries.back().offset_s, 0.0);
}

TEST(CompareEntries, ReferenceEntryFollowsItsEntry) {
    struct Case {
        std::size_t untick;
        std::optional<std::size_t> reference_after;
    };
    // Entries A, B, C with C the reference.
    for (const Case& k : {Case{0, 1}, Case{1, 1}, Case{2, std::nullopt}}) {
        CompareState c;
        CompareSettings s;
        for (std::size_t i = 0; i < 3; ++i) toggle_compare_entry(c, s, EntrySource::Recording, 0, i);
        c.reference_entry = 2;
        toggle_compare_entry(c, s, EntrySource::Recording, 0, k.untick);
        EXPECT_EQ(c.reference_entry, k.reference_after) << "untick " << k.untick;
    }
    CompareState c;
    CompareSettings s;
    for (std::size_t i = 0; i < 3; ++i) toggle_compare_entry(c, s, EntrySource::Recording, 0, i);
    // The opposite order: removing an entry behind the reference must leave its index alone.
    c.reference_entry = 0;
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 2);
    EXPECT_EQ(c.reference_entry, std::optional<std::size_t>(0));
}

TEST(CompareEntries, CandidatesSkipWholeRecordingsAndLapsThatDoNotExist) {
    CompareState c;
    CompareSettings s;
    c.files.push_back({recording("/x/b.csv", 0, 100), {lap(1, 0, 40), lap(2, 40, 60)}, false});
    toggle_compare_entry(c, s, EntrySource::Recording, 0, std::nullopt);
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 9);  // past the loaded laps
    toggle_compare_entry(c, s, EntrySource::File, 3, 0);       // no such file
    toggle_compare_entry(c, s, EntrySource::File, 0, 1);
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 2);
    const auto cands = lap_candidates(c, four_laps());
    ASSERT_EQ(cands.size(), 2u);
    // The position among all ticked entries, not among the candidates: three skipped entries come
    // before this one.
    EXPECT_EQ(cands[0].entry, 3u);
    EXPECT_EQ(cands[0].lap, lap(2, 40, 60));
    // The count comes from the lap's own recording, two laps in the file against four in the
    // loaded run. A lap's place within that count is what tells a timed lap from an out or in lap.
    EXPECT_EQ(cands[0].lap_count, 2u);
    EXPECT_EQ(cands[1].entry, 4u);
    EXPECT_EQ(cands[1].lap_count, 4u);
}

TEST(CompareEntries, ReferenceRules) {
    // Loaded laps: OUT 60 s, 1 = 70 s, 2 = 80 s, IN 50 s.
    struct Case {
        const char* name;
        std::vector<std::size_t> ticked;  // loaded lap indices, in ticking order
        ReferenceRule rule;
        std::optional<CompareKey> chosen;
        // Position in ticking order, not a lap index. With {2, 1, 3} ticked, the timed laps last
        // 80 and 70 s, so the fastest is entry 1; the 50 s IN lap is shorter but does not count
        // beside timed laps.
        std::optional<std::size_t> reference_entry;
    };
    // When the chosen lap is not ticked, the fallback differs from the Fastest rule, as it lets
    // partial laps win. With {1, 2, 3} ticked and lap 0 chosen, the durations are 70, 80 and 50 s,
    // and the IN lap at entry 2 is taken.
    const Case cases[] = {
        {"partial laps count only without a timed lap", {0, 1, 3}, ReferenceRule::Fastest, std::nullopt, 1},
        {"fastest of partial laps", {0, 3}, ReferenceRule::Fastest, std::nullopt, 1},
        {"fastest timed", {2, 1, 3}, ReferenceRule::Fastest, std::nullopt, 1},
        {"first timed", {3, 2, 1}, ReferenceRule::First, std::nullopt, 1},
        {"first of partial laps", {3, 0}, ReferenceRule::First, std::nullopt, 0},
        {"chosen lap ticked", {1, 2, 3}, ReferenceRule::Chosen, lap_key(2), 1},
        {"chosen lap gone: fastest, partial included", {1, 2, 3}, ReferenceRule::Chosen, lap_key(0), 2},
        {"nothing chosen: fastest of all", {1, 0}, ReferenceRule::Chosen, std::nullopt, 1},
        {"chosen whole recording: fastest", {1, 2}, ReferenceRule::Chosen, CompareKey{}, 0},
        {"nothing ticked", {}, ReferenceRule::Fastest, std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        CompareState c;
        CompareSettings s;
        for (std::size_t i : k.ticked) toggle_compare_entry(c, s, EntrySource::Recording, 0, i);
        // Ticked last so that the laps keep the positions the table expects. In the case with
        // nothing ticked it is the sole entry, and there must still be no reference.
        toggle_compare_entry(c, s, EntrySource::Recording, 0, std::nullopt);  // never a candidate
        s.reference_rule = k.rule;
        s.chosen_reference = k.chosen;
        const auto ref = comparison_reference(c, s, four_laps());
        ASSERT_EQ(ref.has_value(), k.reference_entry.has_value()) << k.name;
        // The assertion above also passes when both are empty, so the values are read only if
        // there is a reference.
        if (ref) {
            EXPECT_EQ(ref->entry, *k.reference_entry) << k.name;
        }
    }
}

TEST(CompareEntries, FastestKeepsTheEarlierOnEqualDurationsAcrossFiles) {
    CompareState c;
    CompareSettings s;
    // A compared file with three laps: only its lap 2 (index 1) is timed.
    c.files.push_back({recording("/x/b.csv", 0, 300), {lap(1, 0, 30), lap(2, 30, 70), lap(3, 100, 20)}, false});
    toggle_compare_entry(c, s, EntrySource::File, 0, 1);
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 1);  // also 70 s
    toggle_compare_entry(c, s, EntrySource::File, 0, 2);       // the file's in lap: not timed
    const auto ref = comparison_reference(c, s, four_laps());
    ASSERT_TRUE(ref);
    // Both timed laps last 70 s, so the one ticked first wins. The file's 20 s lap is shorter but,
    // being the last of its three, is passed over.
    EXPECT_EQ(ref->entry, 0u);
    // An explicit choice may name a lap that is not timed, which the fastest rule has just passed
    // over.
    s.chosen_reference = CompareKey{EntrySource::File, 0, 2};
    s.reference_rule = ReferenceRule::Chosen;
    EXPECT_EQ(comparison_reference(c, s, four_laps())->entry, 2u);
}

TEST(CompareEntries, SelectionsLabelsSpansOffsetsAndReference) {
    const Dataset loaded = recording("/data/run 1.csv", 0, 300);
    CompareState c;
    CompareSettings s;
    c.files.push_back({recording("/x/b.vbo", 5, 205), {lap(1, 5, 40), lap(2, 45, 60)}, false});
    c.files.push_back({recording("/x/empty.csv", 0, 0), {}, false});
    // The helper fills in three samples, so the axis is emptied afterwards to leave no first or
    // last time to take a span from.
    c.files.back().recording.time.clear();
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 1);
    toggle_compare_entry(c, s, EntrySource::File, 0, std::nullopt);
    toggle_compare_entry(c, s, EntrySource::File, 0, 0);
    toggle_compare_entry(c, s, EntrySource::File, 1, std::nullopt);  // empty time axis: skipped
    toggle_compare_entry(c, s, EntrySource::File, 5, std::nullopt);  // no such file: skipped
    toggle_compare_entry(c, s, EntrySource::Recording, 0, 8);        // no such lap: skipped
    toggle_compare_entry(c, s, EntrySource::Recording, 0, std::nullopt);
    c.entries[2].offset_s = -2.5;
    // Like the offset above, this refers to the ticked entries. It matches row 2 of the table
    // because the skipped entries were ticked later.
    c.reference_entry = 2;

    EXPECT_TRUE(compare_selections(c, &loaded, four_laps()).empty()) << "compare mode off";
    c.mode = true;
    const auto sel = compare_selections(c, &loaded, four_laps());
    struct Want {
        const char* label;
        const Dataset* dataset;
        double start, end, offset;
        bool reference;
    };
    // Whole recordings span their first to last sample, 5 to 205 s for b.vbo, while a lap brings
    // its own start and end on the same clock.
    const Want want[] = {
        {"run 1.csv · 1", &loaded, 60, 130, 0, false},
        {"b.vbo", &c.files[0].recording, 5, 205, 0, false},
        {"b.vbo · OUT", &c.files[0].recording, 5, 45, -2.5, true},
        {"run 1.csv", &loaded, 0, 300, 0, false},
    };
    ASSERT_EQ(sel.size(), std::size(want));
    for (std::size_t i = 0; i < sel.size(); ++i) {
        EXPECT_EQ(sel[i].label, want[i].label);
        // Compares addresses: a selection points at the caller's dataset and holds no copy, so the
        // loaded recording and the compared files must outlive it.
        EXPECT_EQ(sel[i].dataset, want[i].dataset) << i;
        EXPECT_EQ(sel[i].start, want[i].start) << i;
        EXPECT_EQ(sel[i].end, want[i].end) << i;
        EXPECT_EQ(sel[i].offset_s, want[i].offset) << i;
        EXPECT_EQ(sel[i].reference, want[i].reference) << i;
        EXPECT_FALSE(sel[i].cursor_distance) << i;
    }
    const ui::Rgba c0 = ui::palette().slot(0);
    EXPECT_EQ(sel[0].color, (Rgba{c0.r, c0.g, c0.b, c0.a}));

    // Nothing loaded: only the compared files' entries remain.
    EXPECT_EQ(compare_selections(c, nullptr, {}).size(), 2u);
}

TEST(CompareEntries, BaseNameOfASourceWithoutFileName) {
    EXPECT_EQ(recording_base_name(recording("/a/b/c.qvr", 0, 1)), "c.qvr");
    EXPECT_EQ(recording_base_name(recording("OpenF1 2024", 0, 1)), "OpenF1 2024");
    // A path ending in a slash has no file name part, so the whole source is returned instead of
    // an empty label.
    EXPECT_EQ(recording_base_name(recording("/a/b/", 0, 1)), "/a/b/");
}

TEST(CompareEntries, DeltaChannelsAndTheirCurvesAreRemoved) {
    Dataset ds = recording("/a.csv", 0, 2);
    const auto add = [&](const char* name, bool computed) {
        Channel ch;
        ch.name = name;
        ch.is_virtual = computed;
        ds.channels.push_back(std::move(ch));
    };
    add("speed", false);
    add("delta_t", true);
    add("distance", true);
    add("delta_gps", false);  // recorded under that name: kept
    add("delta_gps", true);
    // Of five channels, the computed delta_t and delta_gps go. The computed distance stays, so
    // being computed is not enough to be removed.
    EXPECT_TRUE(remove_delta_channels(ds));
    ASSERT_EQ(ds.channels.size(), 3u);
    EXPECT_EQ(ds.channels[1].name, "distance");
    EXPECT_EQ(ds.channels[2].name, "delta_gps");
    // The result tells whether something was removed, so a second call on the same dataset returns
    // false.
    EXPECT_FALSE(remove_delta_channels(ds));

    PlotWindow w;
    for (std::size_t i : {0, 1, 2, 4}) w.curves.push_back(PlotCurve::for_channel(i, {}));
    w.xy_x_curves.push_back(PlotCurve::for_channel(3, {}));
    // The curves are judged against the shortened channel list. Indices 0 and 1 now mean speed and
    // distance and stay; 2 is now delta_gps, and 3 and 4 lie past the three channels left, so
    // those curves go, the one on the x axis included.
    drop_delta_curves(w, ds);
    ASSERT_EQ(w.curves.size(), 2u);
    EXPECT_EQ(w.curves[0].channel_index, 0u);
    EXPECT_EQ(w.curves[1].channel_index, 1u);
    EXPECT_TRUE(w.xy_x_curves.empty());
}

} // namespace
} // namespace vorn
