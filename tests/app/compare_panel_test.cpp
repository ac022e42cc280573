// The comparison panel's requests, reference choice, alignment, compared
// files and delta channels, on plain state and on the application.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "app/compare_actions.h"
#include "app/compare_panel.h"
#include "core/qvr/qvr_reader.h"
#include "framework/palette.h"
#include "plot_window/curves.h"
#include "plot_window/new_windows.h"

namespace vorn {
namespace {

using test::AppTest;
using test::chan;
using test::prefs_hiding_about;

// The end is derived as start + duration, so calls read as number, start, length: cmp_lap(3, 130,
// 70) runs from 130 to 200 s.
Lap cmp_lap(std::uint64_t number, double start, double duration) { return {number, start, start + duration, false}; }

// The lap index counts from 0, unlike the lap number in cmp_lap. The middle 0 is the same file
// index the toggles below pass for the loaded recording, so a key made here compares equal to the
// key of a ticked entry.
CompareKey rec_lap(std::size_t i) { return {EntrySource::Recording, 0, i}; }

// Entries for laps 0, 1 and 2 of the loaded recording, in that order.
CompareState three_entries(CompareSettings& s) {
    CompareState c;
    c.mode = true;
    // Ticking appends, so after this loop entry i holds lap i, and the tests use that to name
    // entries by lap. The three ticks also use up the first three colours, which the colour checks
    // count on.
    for (std::size_t i = 0; i < 3; ++i) toggle_compare_entry(c, s, EntrySource::Recording, 0, i);
    return c;
}

// Applies requests with no recording and no laps, which is enough for ticks, offsets and reference
// choices. The status is dropped, so a test that checks a message calls apply_compare_requests
// itself.
void apply(CompareState& c, CompareSettings& s, const CompareRequests& r) {
    StatusTexts status;
    const std::vector<Lap> laps;
    apply_compare_requests(c, s, r, nullptr, laps, {}, status);
}

// The drag target is a position in the entry list, not a lap, so each removal has to correct it.
// With the target at 1, unticking lap 0 slides lap 1 down to position 0 and the target must go
// there too; otherwise the mouse would start moving lap 2.
TEST(CompareRequests, DragTargetFollowsItsEntryThroughToggles) {
    struct Case {
        const char* what;
        std::size_t untick;
        std::optional<std::size_t> drag_after;
    };
    // Entry 1 moves with the mouse.
    for (const Case& k : {Case{"before it: the same entry, one place up", 0, 0},
                          Case{"itself: the drag stops", 1, std::nullopt},
                          Case{"after it: unchanged", 2, 1}}) {
        // Settings and entries are rebuilt for each case, since the toggle of the previous one has
        // already changed the list.
        CompareSettings s;
        CompareState c = three_entries(s);
        c.drag_offset_target = 1;
        CompareRequests r;
        // The case gives an entry position, which can serve as a lap index because three_entries
        // makes the two equal.
        r.toggles.push_back(rec_lap(k.untick));
        apply(c, s, r);
        EXPECT_EQ(c.drag_offset_target, k.drag_after) << k.what;
    }
}

// An offset that is not finite would throw its selection off every time
// window: it is refused with a message, and the offset stays as it was.
TEST(CompareRequests, NonFiniteOffsetsAreRefused) {
    CompareSettings s;
    CompareState c = three_entries(s);
    // A value other than the default 0, so that keeping the offset can be told from resetting it.
    c.entries[1].offset_s = 1.5;
    for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        // A fresh status for each bad value, so the error found below comes from this pass and not
        // from an earlier one.
        StatusTexts status;
        CompareRequests r;
        // One request holds a bad edit and a good one: the refusal must cover only entry 1, not
        // the whole batch.
        r.offset_edits = {{1, bad}, {2, 0.25}};
        apply_compare_requests(c, s, r, nullptr, {}, {}, status);
        EXPECT_EQ(c.entries[1].offset_s, 1.5) << bad;
        EXPECT_EQ(c.entries[2].offset_s, 0.25) << "the finite edit beside it is taken";
        ASSERT_TRUE(status.error) << bad;
        EXPECT_EQ(*status.error, "Comparaison : décalage non fini ignoré, la sélection garde le sien.");
    }
}

TEST(CompareRequests, UntickAllClearsTheDragTargetAndKeepsTheRest) {
    CompareSettings s;
    CompareState c = three_entries(s);
    // An empty compared file is enough here: it only has to be still listed after the entries are
    // gone.
    c.files.emplace_back();
    c.drag_offset_target = 2;
    c.reference_entry = 1;
    s.reference_rule = ReferenceRule::Chosen;
    // The chosen reference is stored as a key, not as an entry position, so it can outlive the
    // entry it names and apply again when that lap is ticked.
    s.chosen_reference = rec_lap(2);
    CompareRequests r;
    r.untick_all = true;
    apply(c, s, r);
    EXPECT_TRUE(c.entries.empty());
    EXPECT_EQ(c.drag_offset_target, std::nullopt) << "it would name the next entry ticked";
    EXPECT_EQ(c.reference_entry, std::nullopt);
    EXPECT_EQ(c.files.size(), 1u);
    EXPECT_EQ(s.reference_rule, ReferenceRule::Chosen);
    EXPECT_EQ(s.chosen_reference, rec_lap(2));

    // The next selection ticked does not follow the mouse.
    CompareRequests tick;
    // Only one lap is ticked, so it becomes entry 0 of a list that was just emptied.
    tick.toggles.push_back(rec_lap(0));
    apply(c, s, tick);
    const std::vector<Lap> laps = {cmp_lap(1, 0, 10)};
    // The selection is built from the entry and the lap limits, so a recording without samples
    // will do. Compare mode is still on from three_entries.
    Dataset ds;
    const std::vector<Selection> views = compare_selections(c, &ds, laps);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_FALSE(views[0].mouse_moved);
}

TEST(CompareRequests, AppliedInOrderAndStaleIndexesIgnored) {
    CompareSettings s;
    CompareState c = three_entries(s);
    CompareRequests r;
    // Toggles run one after the other: the first removes lap 0 and leaves laps 1, 2; the second
    // appends it, giving 1, 2, 0. All the indexes in the rest of this request refer to that new
    // order.
    r.toggles = {rec_lap(0), rec_lap(0)};        // unticked, then ticked again at the end
    r.offset_edits = {{2, 4.5}, {3, 9.0}};       // index 2 is the re-ticked lap; 3 is past the end
    // Lap 1 now sits at entry 0, which is what makes the alignment of index 0 below a request to
    // align the reference on itself.
    r.reference_choice = rec_lap(1);
    r.drag_target = std::optional<std::size_t>(2);
    r.alignments = {0, 7};                       // the reference and a stale index: skipped
    apply(c, s, r);
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_EQ(c.entries[2].lap, std::optional<std::size_t>(0));
    EXPECT_EQ(c.entries[2].offset_s, 4.5) << "offsets apply after toggles";
    // The first three ticks took slots 0 to 2, so the fourth tick takes slot 3. Colours count
    // ticks, not entries in the list.
    EXPECT_EQ(c.entries[2].colour, ui::palette().slot(3)) << "the next colour, not its first one";
    EXPECT_EQ(s.reference_rule, ReferenceRule::Chosen);
    EXPECT_EQ(s.chosen_reference, rec_lap(1));
    EXPECT_EQ(c.drag_offset_target, std::optional<std::size_t>(2));

    // Unticked and ticked again: a fresh offset.
    CompareRequests again;
    again.toggles = {rec_lap(0), rec_lap(0)};
    // The list is 1, 2, 0 before and after, but the last entry is a new one: its offset of 4.5 is
    // gone, and as the fifth tick it gets slot 4.
    apply(c, s, again);
    EXPECT_EQ(c.entries.back().offset_s, 0.0);
    EXPECT_EQ(c.entries.back().colour, ui::palette().slot(4));
}

TEST(CompareReference, CasesOfTheRule) {
    // Laps of the loaded recording: OUT (50 s), 1 (80 s), 2 (70 s), IN (40 s).
    const std::vector<Lap> laps = {cmp_lap(1, 0, 50), cmp_lap(2, 50, 80), cmp_lap(3, 130, 70), cmp_lap(4, 200, 40)};
    // Turns the entry position returned by comparison_reference into a lap index, so the
    // expectations below do not depend on the order in which laps were ticked.
    auto reference_lap = [&](const CompareState& c, const CompareSettings& s) -> std::optional<std::size_t> {
        const auto ref = comparison_reference(c, s, laps);
        if (!ref) return std::nullopt;
        return c.entries[ref->entry].lap;
    };
    {
        SCOPED_TRACE("a chosen lap unticked falls back, and returns when ticked again");
        CompareState c;
        CompareSettings s;
        // Ticked out of lap order on purpose: lap 1 is entry 0 and lap 0 is entry 2, so mixing up
        // an entry position with a lap index would show.
        for (std::size_t i : {1, 2, 0}) toggle_compare_entry(c, s, EntrySource::Recording, 0, i);
        s.reference_rule = ReferenceRule::Chosen;
        s.chosen_reference = rec_lap(1);
        EXPECT_EQ(reference_lap(c, s), 1u);
        // Laps 2 (70 s) and 0 (50 s) stay ticked. The key in chosen_reference matches no entry
        // now, so the choice falls to the shortest, lap 0, while the setting itself is left alone
        // for the next tick.
        toggle_compare_entry(c, s, EntrySource::Recording, 0, 1);
        EXPECT_EQ(reference_lap(c, s), 0u) << "the shortest of all ticked laps, out lap included";
        toggle_compare_entry(c, s, EntrySource::Recording, 0, 1);
        EXPECT_EQ(reference_lap(c, s), 1u);
    }
    {
        SCOPED_TRACE("only whole recordings: no reference in any mode");
        CompareState c;
        CompareSettings s;
        // The entry ticked below with EntrySource::File and index 0 needs a file at that position.
        c.files.emplace_back();
        toggle_compare_entry(c, s, EntrySource::Recording, 0, std::nullopt);
        toggle_compare_entry(c, s, EntrySource::File, 0, std::nullopt);
        // Even a key that does match a ticked entry gives no reference under Chosen when that
        // entry is a whole recording, because it has no lap to measure against.
        s.chosen_reference = CompareKey{EntrySource::Recording, 0, std::nullopt};
        for (ReferenceRule rule : {ReferenceRule::Fastest, ReferenceRule::First, ReferenceRule::Chosen}) {
            s.reference_rule = rule;
            EXPECT_EQ(reference_lap(c, s), std::nullopt) << static_cast<int>(rule);
        }
    }
    {
        SCOPED_TRACE("only the out and in laps: fastest takes the shorter, first the first ticked");
        CompareState c;
        CompareSettings s;
        toggle_compare_entry(c, s, EntrySource::Recording, 0, 0);
        // Lap 3 lasts 40 s against 50 s for lap 0, and it was ticked second, so Fastest and First
        // must give different answers.
        toggle_compare_entry(c, s, EntrySource::Recording, 0, 3);
        s.reference_rule = ReferenceRule::Fastest;
        EXPECT_EQ(reference_lap(c, s), 3u);
        s.reference_rule = ReferenceRule::First;
        EXPECT_EQ(reference_lap(c, s), 0u);
    }
}

TEST(CompareTexts, RowsSummaryAndTooltip) {
    FileMeta meta;
    meta.format = "CSV";
    meta.driver = "Ana";
    meta.track = "Dijon";
    meta.date = "2024-05-01";
    // The summary joins track, driver and date in that order, which is not the order in which the
    // fields are filled above, and leaves the format out.
    EXPECT_EQ(file_meta_summary(meta), "Dijon  \u00b7  Ana  \u00b7  2024-05-01");
    EXPECT_EQ(file_meta_summary(FileMeta{"CSV", "", "", "", "", "", std::nullopt}), "") << "the format alone shows nothing";
    // Language 0 is French and 1 is English. It changes the field names of the tooltip and also
    // the decimal mark of the lap durations, a comma or a point.
    set_language(0);
    EXPECT_EQ(file_meta_tooltip(meta), "Format : CSV\nPilote : Ana\nPiste : Dijon\nDate : 2024-05-01");
    // The label counts timed laps: lap number 2 of 4 follows the out lap, so it reads "1". The
    // duration is rounded to one decimal, 92.34 to 92,3.
    EXPECT_EQ(compare_lap_row_label(cmp_lap(2, 10, 92.34), 4), "1  (92,3 s)");
    EXPECT_EQ(compare_lap_row_label(cmp_lap(1, 0, 5), 4), "OUT  (5,0 s)");
    set_language(1);
    EXPECT_EQ(file_meta_tooltip(meta), "Format : CSV\nDriver : Ana\nTrack : Dijon\nDate : 2024-05-01");
    EXPECT_EQ(compare_lap_row_label(cmp_lap(2, 10, 92.34), 4), "1  (92.3 s)");
    // The language is shared by the whole program, so it is put back to French for the tests that
    // run after this one.
    set_language(0);

    std::vector<CompareFile> files(2);
    files[0].name = "b.csv";
    files[0].laps = {cmp_lap(1, 0, 1)};
    files[1].name = "b.csv";
    // The loaded recording comes first and the files follow in their own order, so sources[1] is
    // files[0] and sources[2] is files[1]. Two files with the same name remain two sources, told
    // apart by their file index.
    const std::vector<CompareSource> sources = collect_comparison_sources("a.csv", 3, files);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].label, "a.csv");
    EXPECT_EQ(sources[0].lap_count, 3u);
    EXPECT_EQ(sources[2].kind, EntrySource::File);
    EXPECT_EQ(sources[2].file, 1u);
    EXPECT_EQ(sources[1].lap_count, 1u);
}

TEST(CompareFileSettings, CarriedOverThenBakedIntoTheSamples) {
    Dataset loaded;
    loaded.time = {0, 1, 2, 3};
    // The samples of the loaded recording are all zero, since only its calibration, filter and
    // formula are to be carried over. Any of its values reaching the file would show.
    Channel speed = chan("speed", {0, 0, 0, 0});
    // Scale 2 and offset 1: the file's samples 1, 2, 3, 4 must become 3, 5, 7, 9.
    speed.cal = ChannelCal{2.0, 1.0, "km/h"};
    loaded.channels.push_back(speed);
    Channel rpm = chan("rpm", {0, 0, 0, 0});
    rpm.filter = Filter::moving_average(3000);
    loaded.channels.push_back(rpm);
    // A formula channel without samples: they have to be computed from the file's own channels,
    // not copied from here.
    Channel twice = chan("twice", {});
    twice.formula = "speed * 2";
    twice.is_virtual = true;
    loaded.channels.push_back(twice);

    Dataset file;
    file.time = {0, 1, 2, 3};
    file.channels.push_back(chan("speed", {1, 2, 3, 4}));
    // A single spike, so that smoothing shows as a lower peak: below 90 but still above 0.
    file.channels.push_back(chan("rpm", {0, 0, 90, 0}));
    file.channels.push_back(chan("other", {5, 5, 5, 5}));
    carry_recording_settings(file, loaded);

    // The three channels of the file keep their places and the formula channel is added after
    // them.
    ASSERT_EQ(file.channels.size(), 4u);
    EXPECT_EQ(file.channels[0].values, (std::vector<double>{3, 5, 7, 9})) << "offset + sample × scale";
    // The calibration must go once it is in the samples: kept, it would be applied a second time
    // and turn 3 into 7. The filter is reset below for the same reason.
    EXPECT_FALSE(file.channels[0].cal);
    EXPECT_EQ(file.channels[2].values, (std::vector<double>{5, 5, 5, 5})) << "no namesake: untouched";
    EXPECT_EQ(file.channels[1].filter, Filter::none());
    EXPECT_LT(file.channels[1].values[2], 90.0) << "filtered once";
    EXPECT_GT(file.channels[1].values[2], 0.0);
    const Channel& formula = file.channels[3];
    EXPECT_EQ(formula.name, "twice");
    EXPECT_TRUE(formula.is_virtual);
    ASSERT_EQ(formula.values.size(), 4u) << "recomputed on the file";
    // The second speed sample is 2, calibrated to 2 × 2 + 1 = 5 and doubled by the formula to 10.
    // Computed from the raw samples it would be 4, so the calibration has to come before the
    // formulas.
    EXPECT_DOUBLE_EQ(formula.values[1], 10.0) << "from the calibrated speed";
}

// A 60 s logger CSV at 100 Hz from row `skip` on: a speed, an engine speed
// and a car going round a circle of 100 m radius.
void write_logger_csv(const std::filesystem::path& path, std::size_t skip) {
    std::ofstream out(path);
    out << "time,gps_speed_kmh,rpm,gps_lat,gps_lng\n";
    double angle = 0;
    for (std::size_t i = 0; i < 6000; ++i) {
        const double t = static_cast<double>(i) * 0.01;
        // Two sines whose periods do not divide each other, so the curve does not repeat within
        // the minute and only one shift makes two copies match.
        const double kmh = 100 + 30 * std::sin(0.31 * t) + 12 * std::sin(1.13 * t + 0.5);
        const double rpm = 6000 + 1800 * std::sin(0.71 * t) + 400 * std::sin(2.3 * t + 1.0);
        const double lat = 47.0 + 100 * std::sin(angle) / 110540.0;
        // A degree of longitude is shorter than one of latitude by the cosine of the latitude. The
        // last constant is pi / 180.
        const double lng = 5.0 + 100 * std::cos(angle) / (111320.0 * std::cos(47.0 * 0.017453292519943295));
        // Speed in m/s times the 0.01 s step, divided by the 100 m radius: at 100 km/h the car
        // turns about 0.0028 rad per row, so the GPS track agrees with the speed column.
        angle += kmh / 3.6 * 0.01 / 100;
        // The skip comes after the angle is advanced. Placed at the top of the loop it would
        // restart the circle at the first row written, and the position would no longer match the
        // full run.
        if (i < skip) continue;
        // Row 125 gives s = 1 and cs = 25, written as 10:00:01.25. The clock time comes from the
        // row number, so skipped rows leave the later times unchanged.
        const int cs = static_cast<int>(i % 100), s = static_cast<int>(i / 100);
        out << fmt::format("2024-05-01 10:{:02}:{:02}.{:02},{:.4f},{:.2f},{:.8f},{:.8f}\n", s / 60, s % 60, cs, kmh,
                           rpm, lat, lng);
    }
}

class CompareApp : public AppTest {
protected:
    // Writes into the fixture's directory and returns the path, so a test can create and open a
    // file in one expression. The same name used twice overwrites the first file.
    std::filesystem::path csv(const char* name, std::size_t skip) {
        const std::filesystem::path p = dir / name;
        write_logger_csv(p, skip);
        return p;
    }
    // One pass of the application inside a GUI frame. The delta channels are brought up to date
    // during it, so a test that ticks a lap runs a frame before looking at them.
    void frame(App& app) { gui.frame([&] { app.update(); }); }
};

// "Voir les écarts" says why it shows nothing: no recording, or no GPS pair
// to measure the deltas along.
TEST_F(CompareApp, ShowDeltasSaysWhyWithoutGps) {
    App app(prefs_hiding_about(), std::nullopt);
    app.show_compare_deltas_window();
    ASSERT_TRUE(app.status().error);
    EXPECT_EQ(*app.status().error, "Aucun enregistrement ouvert : rien \u00e0 comparer.");
    const std::filesystem::path p = dir / "no_gps.csv";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(p) << "time,rpm\n0,1000\n1,2000\n2,3000\n";
    app.open_file(p);
    ASSERT_TRUE(app.recording());
    app.show_compare_deltas_window();
    ASSERT_TRUE(app.status().error);
    EXPECT_TRUE(app.status().error->starts_with("Pas de canaux GPS")) << *app.status().error;
    set_language(1);
    // The same failure asked for again: the text is made in the language set at the time of the
    // call.
    app.show_compare_deltas_window();
    EXPECT_TRUE(app.status().error->starts_with("No GPS channels")) << *app.status().error;
}

TEST_F(CompareApp, ShiftedCopyAlignsOnSpeedAndEngineSpeed) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(csv("run.csv", 0));
    ASSERT_TRUE(app.recording());
    // Without its first 125 rows, this copy begins 1.25 s into the same drive.
    app.add_compare_file(csv("run_late.csv", 125));
    ASSERT_EQ(app.compare().files.size(), 1u);
    EXPECT_EQ(app.compare().files[0].name, "run_late.csv");
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::nullopt);
    // Entry 0 is the whole loaded recording and entry 1 the whole file. The 1 passed to
    // align_compare_entry is that entry position.
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 0, std::nullopt);
    const std::vector<std::string> names = {"gps_speed_kmh", "rpm"};
    const Result<Alignment> fit = align_compare_entry(app.compare(), &*app.recording(), app.laps(), 1, names);
    ASSERT_TRUE(fit) << fit.error().en;
    // What the copy shows at its time 0 happens at 1.25 s in the loaded recording, so it has to be
    // moved 1.25 s later. The tolerance is one sample at 100 Hz.
    EXPECT_NEAR(fit->offset_s, 1.25, 0.01);
    // Both named channels exist on both sides, so each gives a pair to fit on.
    EXPECT_EQ(fit->pairs, 2u);
    app.compare().mode = true;
    const std::vector<Selection> views = compare_selections(app.compare(), &*app.recording(), app.laps());
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].label, "run_late.csv");

    // The reference already shifted: the fit is made where it is shown.
    app.compare().entries[0].offset_s = 2.0;
    const Result<Alignment> shifted = align_compare_entry(app.compare(), &*app.recording(), app.laps(), 1, names);
    ASSERT_TRUE(shifted);
    // The reference is shown 2 s late and the copy starts 1.25 s into it: 2 + 1.25 = 3.25.
    EXPECT_NEAR(shifted->offset_s, 3.25, 0.01);
}

TEST_F(CompareApp, AlignmentReadsTimeWindowsAndSaysWhyItCannot) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(csv("run.csv", 0));
    ASSERT_TRUE(app.recording());
    const Dataset& rec = *app.recording();
    const std::size_t rpm = *rec.find_channel("rpm"), speed = *rec.find_channel("gps_speed_kmh");
    auto& windows = app.workspace().windows;
    // The windows already in the workspace go first, so that the names and the indexes below
    // depend only on what the test opens.
    windows.clear();
    app.open_channel_window(rpm);
    app.open_channel_window(speed);
    drop_channel(windows[1], rec, rpm);  // the same channel in two windows counts once
    // An X/Y window has no time axis to align along, so the gps_lat dropped into it must not
    // appear in the list.
    PlotWindow* xy = add_xy_window(windows, app.workspace().window_counter, &rec);
    drop_channel(*xy, rec, *rec.find_channel("gps_lat"));
    // The speed comes first although the rpm window was opened before it: the list does not follow
    // the order of the windows.
    EXPECT_EQ(time_window_channel_names(windows, rec), (std::vector<std::string>{"gps_speed_kmh", "rpm"}));

    // An other recording without those channels.
    const std::filesystem::path other = dir / "other.csv";
    std::ofstream(other) << "time,brake\n2024-05-01 10:00:00.00,1\n2024-05-01 10:00:01.00,2\n";
    app.add_compare_file(other);
    ASSERT_EQ(app.compare().files.size(), 1u);
    app.compare().mode = true;
    CompareRequests r;
    // Ticks and alignment travel in one request. The toggles run first, so index 1 already names
    // the file's entry when the alignment is reached.
    r.toggles = {{EntrySource::Recording, 0, std::nullopt}, {EntrySource::File, 0, std::nullopt}};
    r.alignments = {1};
    app.apply_compare_requests(r);
    ASSERT_TRUE(app.status().error);
    set_language(0);
    EXPECT_EQ(*app.status().error, "Recalage : canaux affichés introuvables dans les deux sélections.");
    // A failed alignment leaves the offset as it was, here the 0 of a new entry.
    EXPECT_EQ(app.compare().entries[1].offset_s, 0.0);

    // Only non-time windows: nothing to fit on.
    windows.erase(windows.begin(), windows.begin() + 2);
    CompareRequests again;
    again.alignments = {1};
    app.apply_compare_requests(again);
    EXPECT_EQ(*app.status().error, "Recalage : aucun canal affiché dans une fenêtre temps.");
}

TEST_F(CompareApp, AddingFiles) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(csv("run.csv", 0));
    ASSERT_TRUE(app.recording());
    // Two cuts at 20 and 40 s split the minute into three laps.
    app.lap_state().settings.manual = {20, 40};
    app.recompute_laps();

    app.add_compare_file(dir / "missing.csv");
    ASSERT_TRUE(app.status().error);
    // Only the prefix is compared, since the rest gives the reason why the file could not be read.
    EXPECT_EQ(app.status().error->rfind("Comparaison : ", 0), 0u) << *app.status().error;
    EXPECT_TRUE(app.compare().files.empty());

    const std::filesystem::path copy = csv("copy.csv", 125);
    app.add_compare_file(copy);
    app.add_compare_file(copy);
    // Adding a file that can be read also clears the error left by the missing one.
    EXPECT_FALSE(app.status().error);
    ASSERT_EQ(app.compare().files.size(), 2u) << "the same file twice: two files";
    // The copy lasts 58.75 s, so the cuts at 20 and 40 s give it three laps as well.
    EXPECT_EQ(app.compare().files[0].laps.size(), 3u) << "its laps listed at once";
    EXPECT_EQ(app.compare().files[1].laps.size(), 3u);
    EXPECT_EQ(app.compare().files[1].meta.format, "CSV");
}

TEST_F(CompareApp, ColoursGoOnCyclingAcrossRecordingsAndSessions) {
    App app(prefs_hiding_about(), std::nullopt);
    // Kept outside the application's state, so the colours can be compared after a recording or a
    // session has gone.
    std::vector<ui::Rgba> colours;
    // A failed ASSERT leaves only the lambda, not the test. The check on colours.size() after the
    // three calls is what stops the test in that case.
    const auto tick_first_lap = [&](const char* name) {
        app.open_file(csv(name, 0));
        ASSERT_TRUE(app.recording()) << name;
        app.lap_state().settings.manual = {20, 40};
        app.recompute_laps();
        toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, 1);
        // Opening another recording empties the ticked entries, so the new one is alone in the
        // list. The colour sequence has to survive that clearing.
        ASSERT_EQ(app.compare().entries.size(), 1u) << name;
        colours.push_back(app.compare().entries[0].colour);
    };
    tick_first_lap("run.csv");
    tick_first_lap("other.csv");
    app.close_session(true);
    tick_first_lap("third.csv");
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_NE(colours[1], colours[0]) << "another recording does not rewind the colours";
    EXPECT_NE(colours[2], colours[1]) << "nor does closing the session";
    EXPECT_NE(colours[2], colours[0]);
}

TEST_F(CompareApp, DeltaChannelsFollowTheTickedLaps) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(csv("run.csv", 0));
    ASSERT_TRUE(app.recording());
    app.lap_state().settings.manual = {20, 40};
    app.recompute_laps();
    app.add_compare_file(csv("copy.csv", 125));
    ASSERT_EQ(app.compare().files.size(), 1u);
    app.compare().mode = true;
    auto& windows = app.workspace().windows;
    windows.clear();
    PlotWindow* w = app.open_channel_window(*app.recording()->find_channel("rpm"));
    ASSERT_NE(w, nullptr);
    // The first frame lets the application settle, and the run count is taken only after it, so
    // the checks below count differences and not totals.
    frame(app);
    const std::uint64_t runs = app.compare_delta_runs();
    frame(app);
    EXPECT_EQ(app.compare_delta_runs(), runs) << "nothing changed, nothing recomputed";

    // Lap 1 of the loaded recording ticked: the reference.
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, 1);
    frame(app);
    EXPECT_EQ(app.compare_delta_runs(), runs + 1);
    const Dataset& rec = *app.recording();
    const auto delta = rec.find_channel("delta_t");
    ASSERT_TRUE(delta);
    const Channel& d = rec.channels[*delta];
    // A channel may carry its own time axis or use that of the recording; time_base gives the one
    // its samples belong to.
    const std::vector<double>& dt = d.time_base(rec.time);
    std::size_t in_ref = 0;
    for (std::size_t i = 0; i < dt.size() && i < d.values.size(); ++i) {
        // Half a second is left out at each end of the lap, where a sample may belong to the
        // neighbouring lap. Samples without a finite delta are skipped as well.
        if (dt[i] < 20.5 || dt[i] > 39.5 || !std::isfinite(d.values[i])) continue;
        EXPECT_NEAR(d.values[i], 0.0, 1e-3) << "the reference reads zero, at " << dt[i];
        ++in_ref;
    }
    // Without this count the loop above would also pass if it had found no sample to check.
    EXPECT_GT(in_ref, 100u);
    EXPECT_TRUE(app.compare().files[0].recording.find_channel("delta_t")) << "the compared file too";
    frame(app);
    EXPECT_EQ(app.compare_delta_runs(), runs + 1);

    // The deltas window, then unticking every lap.
    app.show_compare_deltas_window();
    ASSERT_EQ(windows.size(), 2u);
    app.show_compare_deltas_window();
    EXPECT_EQ(windows.size(), 2u) << "the window already open is reused";
    set_language(1);
    app.show_compare_deltas_window();
    EXPECT_EQ(windows.size(), 2u) << "titles follow the language: the same window in English";
    set_language(0);

    // A second toggle of the same key unticks the lap, which leaves no entry and so no reference.
    // The delta channels must then leave the recording and the compared file alike.
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, 1);
    frame(app);
    EXPECT_FALSE(app.recording()->find_channel("delta_t"));
    EXPECT_FALSE(app.recording()->find_channel("delta_gps"));
    EXPECT_FALSE(app.compare().files[0].recording.find_channel("delta_t"));
    ASSERT_EQ(windows[0].curves.size(), 1u);
    // Curves refer to channels by index, and taking channels out can move the others, so the index
    // is followed back to a name.
    EXPECT_EQ(app.recording()->channels[windows[0].curves[0].channel_index].name, "rpm");
    // A curve left on a removed channel would draw another one or read past the end, so the deltas
    // window must have none.
    for (std::size_t k = 1; k < windows.size(); ++k) EXPECT_TRUE(windows[k].curves.empty()) << k;

    app.show_compare_deltas_window();
    ASSERT_TRUE(app.status().error);
    EXPECT_EQ(*app.status().error, "Pas encore d'écart calculé : cochez au moins un tour.");
}

// Compares sample by sample because NaN is not equal to itself: two identical recordings with a
// gap at the same place would differ under the vector's own operator.
bool same_samples(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

// "Sauver fichier QVR…" in compare mode writes the recording, not the
// comparison: no distance back to 0 at every lap, no delta channel, the same
// channels and values as a file saved outside compare mode, with the laps as
// they are or edited by hand. The comparison on screen stays as it was.
TEST_F(CompareApp, FileSavedInCompareModeIsTheRecording) {
    // One source for all four runs, so any difference between the saved files comes from compare
    // mode or the edited laps.
    const std::filesystem::path run = csv("run.csv", 0);
    const auto saved = [&](bool compare, bool edited) -> std::optional<Dataset> {
        App app(prefs_hiding_about(), std::nullopt);
        app.open_file(run);
        app.lap_state().settings.manual = {20, 40};
        app.recompute_laps();
        if (compare) {
            app.compare().mode = true;
            for (std::size_t lap : {1, 2})
                toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, lap);
        }
        frame(app);
        // Checked before saving: if compare mode had not made its delta channel, finding none in
        // the saved file would prove nothing.
        EXPECT_EQ(app.recording()->find_channel("delta_t").has_value(), compare);
        if (edited) {
            app.lap_state().laps.erase(app.lap_state().laps.begin());  // as the laps dialog's erase does
            app.lap_state().laps_edited = true;
        }
        const auto path = dir / (compare ? "compared.qvr" : "plain.qvr");
        app.save_qvr_to(path);
        // The file is read back just below, so the save has to be complete by then.
        app.finish_qvr_save();
        EXPECT_FALSE(app.status().error) << app.status().error.value_or("");
        EXPECT_EQ(app.recording()->find_channel("delta_t").has_value(), compare) << "the comparison is kept on screen";
        auto back = read_qvr_file(path.string());
        // A file that cannot be read gives an empty result, which the ASSERT in the loop below
        // reports.
        if (!back) return std::nullopt;
        return std::move(back->recording);
    };
    for (const bool edited : {false, true}) {
        const std::optional<Dataset> plain = saved(false, edited), compared = saved(true, edited);
        ASSERT_TRUE(plain && compared) << edited;
        EXPECT_FALSE(compared->find_channel("delta_t") || compared->find_channel("delta_gps")) << edited;
        EXPECT_EQ(compared->time, plain->time) << edited;
        ASSERT_EQ(compared->channels.size(), plain->channels.size()) << edited;
        for (std::size_t i = 0; i < plain->channels.size(); ++i) {
            const Channel &a = compared->channels[i], &b = plain->channels[i];
            EXPECT_EQ(a.name, b.name) << edited;
            EXPECT_EQ(a.time, b.time) << a.name;
            EXPECT_TRUE(same_samples(a.values, b.values)) << a.name << " edited " << edited;
        }
        // From the start of the recording: never back to 0 at a lap start.
        const auto d = compared->find_channel("distance");
        ASSERT_TRUE(d);
        const std::vector<double>& v = compared->channels[*d].values;
        ASSERT_GT(v.size(), 100u);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << edited;
        // A minute at about 100 km/h is some 1,670 m. A distance that went back to 0 at the 40 s
        // cut would end near 550 m.
        EXPECT_GT(v.back(), 1000.0) << "a minute at about 100 km/h";
    }
}

TEST_F(CompareApp, PanelDrawsInCompareMode) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(csv("run.csv", 0));
    app.add_compare_file(csv("copy.csv", 125));
    app.compare().mode = true;
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::nullopt);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 0, std::nullopt);
    // Several frames, since a panel may lay itself out in the first and only settle in the next
    // ones. The entries must come through the drawing unchanged.
    for (int i = 0; i < 3; ++i) frame(app);
    EXPECT_EQ(app.compare().entries.size(), 2u);
}

// Two in-memory recordings sharing nothing but their signals, the second
// `shift_s` ahead; channels on the recording's axis, as a logger writes them.
Dataset shifted_recording(double shift_s, std::size_t samples, double rate_hz) {
    Dataset ds;
    for (std::size_t i = 0; i < samples; ++i) ds.time.push_back(static_cast<double>(i) / rate_hz);
    for (int c = 0; c < 3; ++c) {
        Channel ch = chan("ch" + std::to_string(c), {});
        // Each channel has its own pair of frequencies and its own phase, so the three give
        // separate evidence for the shift instead of repeating one curve.
        for (double t : ds.time) ch.values.push_back(std::sin(0.01 * (c + 1) * (t + shift_s)) + 0.3 * std::sin(0.037 * (c + 2) * (t + shift_s) + c));
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

TEST(CompareAlign, WholeRecordingsInMemory) {
    // 60,000 samples at 100 Hz make ten minutes, far longer than the shift to be found.
    const Dataset loaded = shifted_recording(0.0, 60000, 100.0);
    CompareState c;
    CompareSettings s;
    c.mode = true;
    c.files.emplace_back();
    c.files[0].recording = shifted_recording(3.5, 60000, 100.0);
    toggle_compare_entry(c, s, EntrySource::Recording, 0, std::nullopt);
    toggle_compare_entry(c, s, EntrySource::File, 0, std::nullopt);
    // No laps are needed, since both entries are whole recordings.
    const std::vector<Lap> laps;
    const std::vector<std::string> names = {"ch0", "ch1", "ch2"};
    const Result<Alignment> fit = align_compare_entry(c, &loaded, laps, 1, names);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->pairs, 3u);
    // The second recording shows at time 0 what the first shows at 3.5 s, so it has to be moved
    // 3.5 s later.
    EXPECT_NEAR(fit->offset_s, 3.5, 0.1);
}

} // namespace
} // namespace vorn
