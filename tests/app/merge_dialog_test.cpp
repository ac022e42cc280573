// The merge window: its grid (base row, names, automatic alignment, the
// time-zone suggestion, manual offsets, removal), its buttons, and what the
// application does with each request: remove, shift a clock, add a file,
// merge into the open recording, close.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/merge_dialog.h"
#include "app/preferences.h"
#include "app_fixture.h"
#include "dialog_script.h"
#include "framework/fonts.h"
#include "support/drawn_text.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using test::DialogScript;

// Unix seconds as a whole number: a double holds it, and the whole-second shifts added below,
// exactly, so the clock checks can compare with EXPECT_EQ.
constexpr double kT0 = 1714557600.0;  // 2024-05-01 10:00:00 UTC

// Builds a source in memory without reading any file; its path only has to look like one. Channel
// "v" takes index 0, so channels pushed by a test start at index 1. A null start_utc makes a
// source without a clock, which has to be placed by a manual offset.
MergeSource source(std::string name, std::string file, std::optional<double> start_utc) {
    MergeSource s;
    s.name = std::move(name);
    s.file_name = std::move(file);
    s.dataset.source = "/data/" + s.file_name;
    s.dataset.start_utc = start_utc;
    s.dataset.time = {0, 1, 2};
    s.dataset.channels.push_back(test::chan("v", {1, 2, 3}));
    return s;
}

// --- The grid's pure parts ---------------------------------------------------

TEST(MergeGrid, TimeZoneSuggestionOnlyNearAWholeQuarterHour) {
    // gap_s is the source's start minus the base's, in seconds; hours is the correction to add to
    // the source, hence the opposite sign.
    struct Case {
        double gap_s;
        std::optional<double> hours;
    };
    // The gap is compared with the nearest quarter hour. 3779 is 179 s from 3600 and still gives
    // -1 h, while 3781 is 181 s away and gives nothing; -3421 and -3419 test the same edge from
    // the other side. 400 is nearest to zero, which is no correction. 14 h is accepted, but 14 h
    // 15 is not, nor is a huge gap that happens to be whole hours. NaN and infinity must come back
    // empty too.
    const Case cases[] = {
        {3600, -1.0},     {3779, -1.0},  {3781, std::nullopt}, {1000, -0.25},       {400, std::nullopt},
        {0, std::nullopt}, {-7200, 2.0}, {-3421, 1.0},         {-3420 + 1, std::nullopt},
        {19800 + 100, -5.5}, {NAN, std::nullopt}, {INFINITY, std::nullopt},
        {-14 * 3600, 14.0},  {-(14 * 3600 + 900), std::nullopt}, {166587.0 * 3600, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(merge_tz_correction_h(c.gap_s), c.hours) << "gap " << c.gap_s;
}

// Language 0 writes a decimal comma and the true minus sign U+2212, language 1 a point and an
// ASCII hyphen. A zero gap still carries a plus sign, and 3600.004 is rounded to two decimals.
TEST(MergeGrid, AutomaticLabelInEachLanguage) {
    struct Case {
        std::uint8_t lang;
        double gap_s;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.0, "UTC auto (+0,00 s)"},
        {1, 0.0, "UTC auto (+0.00 s)"},
        {0, -12.5, "UTC auto (\u221212,50 s)"},
        {1, -12.5, "UTC auto (-12.50 s)"},
        {0, 3600.004, "UTC auto (+3600,00 s)"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(merge_auto_label(c.gap_s), c.text);
    }
    // The language is global to the process, so it goes back to French for the tests that follow.
    set_language(0);
}

// --- The body under a scripted pointer -----------------------------------------

struct BodyHarness {
    // Holds what the dialog body reads and writes, and draws it through the script. Members are
    // constructed in declaration order, so script comes last: the data its callback refers to
    // exists before it does. Nothing here clears requests between frames, so a test reads what its
    // clicks have left there.
    MergeBase base{"essai.csv", kT0};
    std::vector<MergeSource> sources;
    std::optional<std::string> error;
    MergeRequests requests;
    // The callback captures this, so a harness must stay where it was built; a copy or a move
    // would go on drawing the first object's data.
    DialogScript script{[this] { show_merge_dialog_body(base, sources, error, requests); }};
    // The grid's columns take a new row's width from the next frame on.
    void settle() {
        script.frame();
        script.frame();
    }
};

// One source has a clock and the other has none, so a single grid shows both placements: the
// automatic label with its correction button, and the manual offset field.
TEST(MergeDialogBody, RowsShowTheBaseAndHowEachSourceIsPlaced) {
    set_language(0);
    BodyHarness h;
    h.sources.push_back(source("", "GX010001.MP4", kT0 + 3600));  // a camera an hour ahead
    h.sources.push_back(source("log", "log.csv", std::nullopt));
    h.settle();
    // The camera starts 3600 s after the base, so its label reads +3600,00 s and the suggested
    // correction is -1 h.
    for (const char* text : {"Base", "essai.csv", "horloge UTC \u2714", "GX010001.MP4", "UTC auto (+3600,00 s)",
                             "-1 h", "pr\u00e9fixe", "log.csv", "d\u00e9calage (s)", "R\u00e9unit plusieurs sources"})
        EXPECT_TRUE(h.script.shows(text)) << text;

    // Without the base's clock nothing is automatic, and nothing is suggested.
    h.base.utc.reset();
    // The camera keeps its own start_utc here; a gap needs both clocks, so losing the base's is
    // enough to remove the label and the button.
    h.settle();
    EXPECT_TRUE(h.script.shows("pas d'UTC"));
    EXPECT_FALSE(h.script.shows("UTC auto"));
    EXPECT_FALSE(h.script.shows("-1 h"));

    // The base still has no clock at this point, which is why "no UTC" is expected first and the
    // ticked clock text only after utc is set again.
    set_language(1);
    h.settle();
    for (const char* text : {"no UTC", "offset (s)", "prefix", "Add a file\u2026", "Merge", "Close",
                             "After merging: File \u2192 Save QVR file to keep everything."})
        EXPECT_TRUE(h.script.shows(text)) << text;
    h.base.utc = kT0;
    h.settle();
    EXPECT_TRUE(h.script.shows("UTC clock \u2714"));
    set_language(0);
}

// The gap is -7140 s, 60 s from two whole hours, so the button offers +2 h. Accepting it would
// leave the camera a minute off, since the correction holds only the time-zone part.
TEST(MergeDialogBody, ClockButtonAndTrashFillTheirSlotsOnly) {
    set_language(0);
    BodyHarness h;
    h.sources.push_back(source("a", "a.csv", kT0));
    h.sources.push_back(source("cam", "cam.mp4", kT0 - 7200 + 60));  // two hours behind, a minute off
    h.settle();
    // Guards the sign: a source that is behind has to be moved forward.
    EXPECT_FALSE(h.script.shows("-2 h"));
    h.script.click("+2 h");
    ASSERT_TRUE(h.requests.tz);
    // The request names the row by its index in sources. Using the second row shows that the index
    // is passed on and is not just zero.
    EXPECT_EQ(h.requests.tz->source, 1u);
    EXPECT_EQ(h.requests.tz->hours, 2.0);
    EXPECT_EQ(h.sources[1].dataset.start_utc, kT0 - 7200 + 60) << "the grid changes no clock itself";
    EXPECT_FALSE(h.requests.remove);

    // The removal button is the last thing on the row, right of the clock button.
    const test::TextBox clock = *h.script.box("+2 h");
    // The trash is looked for by position, clicking every 3 pixels to the right of the clock
    // button's text. The loop stops at the first removal request, and at x = 600 if there is none,
    // so a missing button fails the check below instead of looping on.
    for (float x = clock.max.x + 1; x < 600 && !h.requests.remove; x += 3)
        h.script.click(ImVec2(x, clock.centre().y));
    EXPECT_EQ(h.requests.remove, std::optional<std::size_t>(1));
    EXPECT_EQ(h.sources.size(), 2u) << "the grid removes nothing itself";
    // The clicks swept across the row, so this also shows that none of them raised a request
    // belonging to the buttons outside the grid.
    EXPECT_FALSE(h.requests.add || h.requests.merge || h.requests.close);
}

// Neither the base nor the source has a clock, so the row carries the manual offset field that the
// second half of the test edits.
TEST(MergeDialogBody, NameAndManualOffsetAreEditedInPlace) {
    set_language(0);
    BodyHarness h;
    h.base.utc.reset();
    h.sources.push_back(source("log", "log.csv", std::nullopt));
    h.settle();

    // The name field sits under "Base", in the first column.
    const test::TextBox base = *h.script.box("Base");
    const test::TextBox file = *h.script.box("log.csv");
    // The column comes from the "Base" text and the height from the file name's row, so the click
    // does not depend on fixed pixel coordinates.
    h.script.click(ImVec2(base.min.x + 10, file.centre().y));
    h.script.clear_field();
    h.script.type("gopro");
    EXPECT_EQ(h.sources[0].name, "gopro");

    const test::TextBox label = *h.script.box("d\u00e9calage (s)");
    // The drag field follows its label after one item spacing; 45 pt further on lands inside the
    // field. The style and the font scale are read here, so the point follows them.
    const ImVec2 drag(label.max.x + ImGui::GetStyle().ItemSpacing.x + ui::pt(45), label.centre().y);
    // 40 pixels at 0.1 s each make 4 s; the tolerance of 0.5 s allows for five pixels.
    h.script.drag(drag, 40);
    EXPECT_NEAR(h.sources[0].offset_s, 4.0, 0.5) << "0.1 s per pixel";
    // Typed values are checked apart from dragging because Dear ImGui does not clamp keyboard
    // input to a drag field's range unless told to. Both signs must stop at the limit.
    h.script.type_value(drag, "2000000");
    EXPECT_EQ(h.sources[0].offset_s, kMergeOffsetLimitS);
    h.script.type_value(drag, "-2000000");
    EXPECT_EQ(h.sources[0].offset_s, -kMergeOffsetLimitS);
}

TEST(MergeDialogBody, ButtonsOnlyRaiseTheirFlags) {
    set_language(0);
    BodyHarness h;
    // Starts without sources: the note about saving is absent and the merge button must ignore
    // clicks, while adding a file and closing still work.
    h.script.frame();
    EXPECT_FALSE(h.script.shows("Apr\u00e8s fusion"));
    h.script.click("Fusionner");
    EXPECT_FALSE(h.requests.merge) << "nothing to merge yet";
    h.script.click("Ajouter un fichier\u2026");
    EXPECT_TRUE(h.requests.add);
    h.script.click("Fermer");
    EXPECT_TRUE(h.requests.close);
    EXPECT_TRUE(h.sources.empty());

    // The same harness goes on with one source. The merge flag was just checked to be false, so
    // finding it true below can only come from the second click.
    h.sources.push_back(source("log", "log.csv", std::nullopt));
    h.error = "Fichier illisible.";
    h.settle();
    EXPECT_TRUE(h.script.shows("Apr\u00e8s fusion : Fichier \u2192 Sauver fichier QVR pour conserver le tout."));
    EXPECT_TRUE(h.script.shows("Fichier illisible."));
    h.script.click("Fusionner");
    EXPECT_TRUE(h.requests.merge);
    // The body only asks for the merge: the source list is left for the application to consume.
    EXPECT_EQ(h.sources.size(), 1u);
}

// --- The application's requests ------------------------------------------------

MergeRequests removing(std::size_t i) {
    MergeRequests r;
    r.remove = i;
    return r;
}
MergeRequests shifting(std::size_t i, double hours) {
    MergeRequests r;
    // Carries the source's index and the hours to add to its clock, just as the grid's button
    // fills it.
    r.tz = MergeTzRequest{i, hours};
    return r;
}
// Takes a pointer to member so that one helper can raise any of the plain flags, as in
// asking(&MergeRequests::close).
MergeRequests asking(bool MergeRequests::*flag) {
    MergeRequests r;
    r.*flag = true;
    return r;
}

// These tests hand a MergeRequests to the application directly, as if the grid had just filled it,
// and then look at the sources, the recording and the status line.
class MergeApp : public test::AppTest {
protected:
    // A recording opened from a file named `name` in the test's folder.
    void open_csv(App& app, const std::string& name) {
        // The copy lets a test choose the file name, which becomes the prefix of the recording's
        // channels after a merge. copy_file throws if the target exists, so a name can be used
        // once per folder.
        const std::filesystem::path csv = dir / name;
        std::filesystem::copy_file(test::fixture("csv/logger_sample.csv"), csv);
        app.open_file(csv);
        ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
    }
};

TEST_F(MergeApp, ShiftMovesTheClockAndTheFirstGpsUnixOnly) {
    // vbox_offset_after is the time-zone preference expected once the shift is done, both in
    // memory and on disk.
    struct Case {
        const char* file;
        std::optional<double> start;
        double hours;
        double vbox_offset_after;
        const char* message;
    };
    // The first case has a clock and a VBO extension in capitals: its shift is also remembered as
    // the VBO offset. The second has neither, so the preference stays at 0 and the missing clock
    // stays missing, though its gps_unix channel still moves.
    const Case cases[] = {
        {"run.VBO", kT0, 1.5, 1.5, "Horloge de \u00ab src \u00bb d\u00e9cal\u00e9e de +1.5 h."},
        {"cam.mp4", std::nullopt, -1, 0.0, "Horloge de \u00ab src \u00bb d\u00e9cal\u00e9e de -1 h."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        App app(test::prefs_hiding_about(), std::nullopt);
        app.save_preferences();  // the file as the case starts, without an offset
        MergeSource s = source("src", c.file, c.start);
        // Two channels share the name on purpose, at indices 1 and 2. Only the first may move: for
        // +1.5 h each of its values gains 5400 s.
        s.dataset.channels.push_back(test::chan("gps_unix", {kT0, kT0 + 1, kT0 + 2}));
        s.dataset.channels.push_back(test::chan("gps_unix", {5, 6, 7}));
        app.merge_sources().push_back(std::move(s));

        // With one source, index 1 is out of range: the request must be dropped without a message,
        // not reach past the end of the list.
        app.apply_merge_requests(shifting(1, c.hours));  // no such source
        EXPECT_FALSE(app.status().message);
        app.apply_merge_requests(shifting(0, c.hours));

        const Dataset& ds = app.merge_sources()[0].dataset;
        const double s_shift = c.hours * 3600;
        // A shift never creates a clock: a source without start_utc still has none afterwards.
        EXPECT_EQ(ds.start_utc, c.start ? std::optional<double>(*c.start + s_shift) : std::nullopt);
        EXPECT_EQ(ds.channels[1].values, (std::vector<double>{kT0 + s_shift, kT0 + 1 + s_shift, kT0 + 2 + s_shift}));
        EXPECT_EQ(ds.channels[2].values, (std::vector<double>{5, 6, 7})) << "the second keeps its values";
        EXPECT_EQ(ds.channels[0].values, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(app.prefs().vbo_utc_offset_h, c.vbox_offset_after);
        // Reads the preferences file back, which shows that the shift saved the offset and did not
        // only change it in memory. The save at the start of each case keeps the first case's 1.5
        // from being read in the second.
        EXPECT_EQ(load_preferences_and_layout().prefs.vbo_utc_offset_h, c.vbox_offset_after);
        ASSERT_TRUE(app.status().message);
        EXPECT_EQ(*app.status().message, c.message);
    }
}

TEST_F(MergeApp, RemovalComesBeforeTheShiftAndKeepsTheWindowOpen) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.menu_state().merge_window_open = true;
    app.merge_sources().push_back(source("a", "a.csv", kT0));
    app.merge_sources().push_back(source("b", "b.csv", kT0));
    // Index 0 is removed first, so the shift reaches the former second source.
    MergeRequests both = shifting(0, 1);
    both.remove = 0;
    app.apply_merge_requests(both);
    ASSERT_EQ(app.merge_sources().size(), 1u);
    EXPECT_EQ(app.merge_sources()[0].name, "b");
    // In the other order the shift would have moved "a", which is then removed, and "b" would
    // still start at kT0.
    EXPECT_EQ(app.merge_sources()[0].dataset.start_utc, kT0 + 3600);

    // One source is left, so index 1 is stale and must change nothing.
    app.apply_merge_requests(removing(1));  // no such source
    EXPECT_EQ(app.merge_sources().size(), 1u);
    app.apply_merge_requests(removing(0));
    EXPECT_TRUE(app.merge_sources().empty());
    // Emptying the list does not close the window; only the close request that follows does.
    EXPECT_TRUE(app.merge_dialog_open());
    app.apply_merge_requests(asking(&MergeRequests::close));
    EXPECT_FALSE(app.merge_dialog_open());
}

TEST_F(MergeApp, ChosenFileJoinsTheSourcesAndIsNotOpened) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.apply_merge_requests(asking(&MergeRequests::add));
    if (app.pending_chooser()) {  // none when the desktop's chooser cannot start here
        EXPECT_EQ(*app.pending_chooser(), ChooserFor::MergeFile);
    }

    // The answer is handed in directly, so the rest of the test runs whether or not a desktop
    // chooser exists. An empty answer means the user cancelled and adds nothing.
    app.take_chooser_answer(ChooserFor::MergeFile, std::nullopt);  // cancelled
    EXPECT_TRUE(app.merge_sources().empty());

    const std::filesystem::path bad = dir / "bad.csv";
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is imported.
    std::ofstream(bad) << "\x01\x02 not a recording\n";
    app.take_chooser_answer(ChooserFor::MergeFile, bad);
    EXPECT_TRUE(app.merge_sources().empty());
    EXPECT_TRUE(app.status().error);

    // A colon separates the prefix from the channel in merged names such as "cam:v", so the one in
    // this file name becomes an underscore in the source's name. file_name keeps the real
    // spelling.
    const std::filesystem::path good = dir / "day 2:run.csv";
    std::filesystem::copy_file(test::fixture("csv/logger_sample.csv"), good);
    app.take_chooser_answer(ChooserFor::MergeFile, good);
    ASSERT_EQ(app.merge_sources().size(), 1u);
    EXPECT_EQ(app.merge_sources()[0].name, "day 2_run");
    EXPECT_EQ(app.merge_sources()[0].file_name, "day 2:run.csv");
    EXPECT_FALSE(app.merge_sources()[0].dataset.channels.empty());
    EXPECT_FALSE(app.status().error) << "a success clears the last failure";
    EXPECT_FALSE(app.recording()) << "a source is not opened";
}

// A file cut inside its last record joins without that record, and the
// status line says so: the merged recording will not carry the notice.
TEST_F(MergeApp, ChosenFileCutShortJoinsWithItsNotice) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const std::filesystem::path cut = dir / "cut.csv";
    // Three columns, two full records, then a third with two values and no line end. Binary mode
    // writes the bytes as they stand on every platform.
    std::ofstream(cut, std::ios::binary) << "time,a,b\n2024-05-01 10:00:00,1,2\n2024-05-01 10:00:01,3,4\n"
                                            "2024-05-01 10:00:02,5";
    app.take_chooser_answer(ChooserFor::MergeFile, cut);
    ASSERT_EQ(app.merge_sources().size(), 1u);
    EXPECT_EQ(app.merge_sources()[0].dataset.time.size(), 2u);
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Import partiel : derni\u00e8re ligne coup\u00e9e (2 valeur(s) sur 3), "
                                     "ignor\u00e9e \u2014 fichier tronqu\u00e9.");
    // The source was added, so the notice is a message, but it is flagged to be shown like an
    // error.
    EXPECT_TRUE(app.status().message_is_error);
}

// With nothing open there is no base to merge into. The window closes, yet the source stays in the
// list for a later attempt.
TEST_F(MergeApp, MergeWithoutRecordingClosesAndKeepsTheSources) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.menu_state().merge_window_open = true;
    app.merge_sources().push_back(source("a", "a.csv", kT0));
    app.apply_merge_requests(asking(&MergeRequests::merge));
    EXPECT_FALSE(app.merge_dialog_open());
    EXPECT_FALSE(app.recording());
    EXPECT_EQ(app.merge_sources().size(), 1u);
}

TEST_F(MergeApp, MergeReplacesTheRecordingWithEveryChannelPrefixed) {
    App app(test::prefs_hiding_about(), std::nullopt);
    open_csv(app, "essai 1.csv");
    // Copied as a number because the merge replaces the recording it was read from.
    const std::size_t base_channels = app.recording()->channels.size();
    app.menu_state().merge_window_open = true;
    MergeSource cam = source("cam", "cam.mp4", std::nullopt);
    cam.offset_s = 2.5;
    app.merge_sources().push_back(std::move(cam));
    app.apply_merge_requests(asking(&MergeRequests::merge));

    ASSERT_TRUE(app.recording());
    const Dataset& rec = *app.recording();
    // The prefix is the file name without its extension, space included; the base's channels get
    // one just as the sources' do.
    EXPECT_TRUE(rec.find_channel("essai 1:ax_g"));
    const std::optional<std::size_t> v = rec.find_channel("cam:v");
    ASSERT_TRUE(v);
    EXPECT_GE(rec.channels.size(), base_channels + 1);
    EXPECT_TRUE(app.merge_sources().empty());
    EXPECT_FALSE(app.merge_dialog_open());
    // The streamed part is evaluated only when the expectation fails, that is when there is an
    // error to dereference.
    EXPECT_FALSE(app.status().error) << *app.status().error;
    ASSERT_TRUE(app.status().message) << "the merge's notes are on the status line";
    EXPECT_FALSE(app.current_file_is_qvr());
}

// The open recording's channels take its name as prefix like every source's:
// its windows go with them instead of closing for want of their channels,
// and the channels the program added on opening are not called formula
// channels in the merge's note.
TEST_F(MergeApp, MergeKeepsTheOpenRecordingsWindowsOnTheirChannels) {
    // The note is searched for the English word "formula" below; in French that check would pass
    // without testing anything.
    set_language(1);
    App app(test::prefs_hiding_about(), std::nullopt);
    open_csv(app, "run04.csv");
    // Valid only until the merge, which replaces the recording; everything after it goes through
    // rec.
    const Dataset& before = *app.recording();
    ASSERT_TRUE(before.find_channel("distance")) << "added on opening";
    ASSERT_NE(app.open_channel_window(*before.find_channel("gps_speed_kmh")), nullptr);
    ASSERT_NE(app.open_channel_window(*before.find_channel("ax_g")), nullptr);
    app.menu_state().merge_window_open = true;
    MergeSource cam = source("cam", "cam.mp4", std::nullopt);
    app.merge_sources().push_back(std::move(cam));
    app.apply_merge_requests(asking(&MergeRequests::merge));

    ASSERT_TRUE(app.recording());
    const Dataset& rec = *app.recording();
    // Resolves each curve's stored index in the merged recording. An index left over from before
    // the merge would give another channel's name, or make at() throw when past the end.
    const auto curve_names = [&](const std::vector<PlotWindow>& windows) {
        std::vector<std::string> names;
        for (const PlotWindow& w : windows)
            for (const PlotCurve& c : w.curves) names.push_back(rec.channels.at(c.channel_index).name);
        return names;
    };
    EXPECT_EQ(curve_names(app.workspace().windows),
              (std::vector<std::string>{"run04:gps_speed_kmh", "run04:ax_g"}));
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(app.status().message->find("formula"), std::string::npos) << *app.status().message;
    EXPECT_FALSE(app.status().error) << *app.status().error;

    // Saved and read again, the arrangement still names the merged channels.
    const LayoutConfig saved = app.build_layout_config();
    ASSERT_EQ(saved.tabs.size(), 1u);
    ASSERT_EQ(saved.tabs[0].windows.size(), 2u);
    EXPECT_EQ(saved.tabs[0].windows[0].curves.at(0).channel, "run04:gps_speed_kmh");
    set_language(0);
}

// The Road America run merged with a second logger's file: its time graphs
// go with it to the merged names, and the note calls none of the channels
// added on opening a formula channel.
TEST_F(MergeApp, RealRunMergedKeepsItsWindows) {
    const std::filesystem::path run = test::testdata("vbo/RoadAmerica_Run04.vbo");
    const std::filesystem::path other = test::testdata("vbo/basic.vbo");
    VORN_REQUIRE_TESTDATA(run);
    VORN_REQUIRE_TESTDATA(other);
    set_language(1);
    App app(test::prefs_hiding_about(), std::nullopt);
    app.open_file(run);
    ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
    const std::size_t base_channels = app.recording()->channels.size();
    // Both indices belong to the recording before the merge and serve only to open the two
    // windows.
    const std::optional<std::size_t> speed = app.recording()->find_channel("gps_speed_kmh");
    const std::optional<std::size_t> rpm = app.recording()->find_channel("engine_speed");
    ASSERT_TRUE(speed && rpm);
    ASSERT_NE(app.open_channel_window(*speed), nullptr);
    ASSERT_NE(app.open_channel_window(*rpm), nullptr);
    // Adds the file by path, without going through the chooser's answer.
    app.add_merge_source(other);
    ASSERT_EQ(app.merge_sources().size(), 1u) << app.status().error.value_or("");
    app.apply_merge_requests(asking(&MergeRequests::merge));

    ASSERT_TRUE(app.recording());
    const Dataset& rec = *app.recording();
    EXPECT_GT(rec.channels.size(), base_channels);
    // rfind with position 0 matches only at the start of the name, so this asks for a channel
    // whose prefix is the second file's stem.
    EXPECT_TRUE(std::any_of(rec.channels.begin(), rec.channels.end(),
                            [](const Channel& c) { return c.name.rfind("basic:", 0) == 0; }));
    // Fatal on purpose: the next checks index both windows.
    ASSERT_EQ(app.workspace().windows.size(), 2u) << "both windows are still there";
    EXPECT_EQ(rec.channels.at(app.workspace().windows[0].curves.at(0).channel_index).name,
              "RoadAmerica_Run04:gps_speed_kmh");
    EXPECT_EQ(rec.channels.at(app.workspace().windows[1].curves.at(0).channel_index).name,
              "RoadAmerica_Run04:engine_speed");
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(app.status().message->find("formula"), std::string::npos) << *app.status().message;
    set_language(0);
}

// Neither side has a channel, so the merge must fail and undo itself: the recording is still open
// and the source is back with its name, manual offset and clock unchanged. The window closes all
// the same.
TEST_F(MergeApp, MergeWithoutAnyChannelPutsEverythingBack) {
    App app(test::prefs_hiding_about(), std::nullopt);
    Dataset empty;
    empty.source = "/data/vide.csv";
    app.install_recording(std::move(empty));
    app.menu_state().merge_window_open = true;
    MergeSource s = source("cam", "cam.mp4", kT0 + 3600);
    // Drops the "v" channel the helper added; with it the merge would have something to keep.
    s.dataset.channels.clear();
    s.offset_s = 12.5;
    app.merge_sources().push_back(std::move(s));
    app.apply_merge_requests(asking(&MergeRequests::merge));

    ASSERT_TRUE(app.recording());
    EXPECT_EQ(app.recording()->source, "/data/vide.csv");
    ASSERT_EQ(app.merge_sources().size(), 1u) << "the sources go back with the recording";
    EXPECT_EQ(app.merge_sources()[0].name, "cam");
    EXPECT_EQ(app.merge_sources()[0].offset_s, 12.5);
    EXPECT_EQ(app.merge_sources()[0].dataset.start_utc, kT0 + 3600);
    EXPECT_EQ(app.status().error, "Les sources ne contiennent aucun canal.");
    EXPECT_FALSE(app.merge_dialog_open());
}

TEST_F(MergeApp, PaletteOpensTheWindowAndItsCloseButtonShutsIt) {
    set_language(0);
    App app(test::prefs_hiding_about(), std::nullopt);
    app.carry_out(PaletteAction{AppAction::MergeFiles});
    EXPECT_TRUE(app.merge_dialog_open());
    EXPECT_FALSE(app.status().message) << "no \"not available\" any more";
    // The window is drawn twice and the text is read from the second frame, once the layout has
    // settled.
    gui.frame([&] { app.update(); });
    ImDrawData* d = gui.frame([&] { app.update(); });
    EXPECT_TRUE(test::drew_text(d, "Fusionner des fichiers"));
    EXPECT_TRUE(test::drew_text(d, "R\u00e9unit plusieurs sources"));
    const std::optional<test::TextBox> close = test::find_last_text_topmost(d, "Fermer");
    ASSERT_TRUE(close);
    // The press and the release have to be seen by frames of the application, hence the callback
    // that draws one. The position was read beforehand, since a new frame replaces the draw data.
    gui.click(close->centre().x, close->centre().y, [&] { gui.frame([&] { app.update(); }); });
    EXPECT_FALSE(app.merge_dialog_open());
}

} // namespace
} // namespace vorn
