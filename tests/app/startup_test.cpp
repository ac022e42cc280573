/*
 * Checks how the application starts and how data then travels through it to the windows. The
 * window description and the status texts are tested as plain functions, the rest on an App built
 * from preferences and an optional file. Tests usually install a recording, change lap, comparison
 * or window state directly, then run headless frames, since App::update is what carries out
 * requests left on windows. Manual lap marks take effect only after recompute_laps. The language
 * and the plot states are shared by the whole process, so tests that touch them reset them.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/status.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/lap_report.h"
#include "plot_window/new_windows.h"
#include "core/geo/circuits.h"
#include "base/i18n.h"
#include "core/qvr/qvr_writer.h"
#include "support/drawn_text.h"
#include "support/imgui_headless.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using test::AppTest;
using test::chan;
using test::prefs_hiding_about;

// Sets the language for one scope and returns to 0 on leaving it, even when an ASSERT leaves
// early. Later tests expect French texts and would fail if English stayed on.
struct StartupLanguage {
    explicit StartupLanguage(std::uint8_t flag) { set_language(flag); }
    ~StartupLanguage() { set_language(0); }
};

TEST(Startup, VersionTextHasAtLeastFourDigits) {
    EXPECT_EQ(version_text(299), "0299");
    EXPECT_EQ(version_text(7), "0007");
    EXPECT_EQ(version_text(12345), "12345");
}

TEST(Startup, MainWindowDescription) {
    MainWindowSpec spec = main_window_spec();
    ui::NativeOptions o = window_options(spec);
    // The version is padded to four digits before it enters the title. The escaped bytes are the
    // UTF-8 form of the long dash.
    EXPECT_EQ(o.title, "VornViewer \xE2\x80\x94 v0299");
    EXPECT_EQ(o.app_id, "VornViewer");
    EXPECT_EQ(o.inner_w, 1200);
    EXPECT_EQ(o.inner_h, 800);
    EXPECT_EQ(o.min_w, 720);
    EXPECT_EQ(o.min_h, 480);
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.decorated);
    ASSERT_TRUE(o.icon.has_value());
    EXPECT_EQ(o.icon->width, 512);
    EXPECT_EQ(o.icon->height, 512);
    // Four bytes per pixel, with no padding between rows.
    EXPECT_EQ(o.icon->pixels.size(), 512u * 512u * 4u);
}

TEST(Startup, IconThatDoesNotDecodeGivesNoIcon) {
    // One icon has no bytes at all; the other begins like a PNG and then breaks off. Neither may
    // stop the start: the icon is left out and the title is still built. An icon that was never
    // given, tested last, ends the same way.
    for (auto bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3}}) {
        ui::AppInfo info{"X", "1", bytes, 100, 100, 10, 10};
        ui::NativeOptions o = ui::native_options(info);
        EXPECT_FALSE(o.icon.has_value());
        EXPECT_EQ(o.title, "X \xE2\x80\x94 v1");
    }
    ui::AppInfo no_icon{"X", "1", std::nullopt, 100, 100, 10, 10};
    EXPECT_FALSE(ui::native_options(no_icon).icon.has_value());
}

TEST(Status, MessagesAppendAndKeepTheErrorMark) {
    StatusTexts s;
    s.push("one", false);
    // Pushing joins the new text to the old one with a middle dot. The error mark only ever gets
    // stronger that way: after "warn", a plain "info" leaves it set. Replacing is what drops both
    // the old text and its mark.
    s.push("two", false);
    EXPECT_EQ(*s.message, "one \u00b7 two");
    EXPECT_FALSE(s.message_is_error);
    s.replace("warn", true);
    s.push("info", false);
    EXPECT_EQ(*s.message, "warn \u00b7 info");
    EXPECT_TRUE(s.message_is_error);
    s.replace("fresh", false);
    EXPECT_FALSE(s.message_is_error);
}

TEST(Status, RecordingNameSummaryAndCursor) {
    // Only the folder and the last extension go, so "run.2024.csv" keeps its inner dot. A leading
    // dot does not start an extension, and a source that is not a path passes through unchanged.
    EXPECT_EQ(recording_display_name("/data/run.2024.csv"), "run.2024");
    EXPECT_EQ(recording_display_name("/data/.hidden"), ".hidden");
    EXPECT_EQ(recording_display_name("merge of 2"), "merge of 2");

    Dataset ds;
    ds.time = {0, 1, 2};
    {
        // English holds only inside this block. The last check of the test comes after it and so
        // expects the French decimal comma.
        StartupLanguage en(1);
        // Without channels the count comes from the three times. With channels it comes from their
        // values: 5 from "a", although there are only three times and "b" holds a single value.
        EXPECT_EQ(recording_summary(ds), "\u00b7 3 samples \u00b7 0 channels");
        ds.channels.push_back(chan("a", {1, 2, 3, 4, 5}));
        ds.channels.push_back(chan("b", {1}));
        EXPECT_EQ(recording_summary(ds), "\u00b7 5 samples \u00b7 2 channels");
        EXPECT_EQ(cursor_time_text(-1.5), "t = \u22121.500 s");
    }
    EXPECT_EQ(cursor_time_text(12.25), "t = 12,250 s");
}

TEST_F(AppTest, FirstTabAndFramesWithoutRecording) {
    App app(PrefsLoad{}, std::nullopt);
    ASSERT_EQ(app.tabs().size(), 1u);
    EXPECT_EQ(app.tabs()[0].name, "Panneau 1");
    EXPECT_FALSE(app.recording().has_value());
    // An empty application must still draw something in each frame, and do so repeatedly, as state
    // left by the first frame is used in the next.
    for (int i = 0; i < 3; ++i) EXPECT_GT(gui.frame([&] { app.update(); })->TotalVtxCount, 0);
}

TEST_F(AppTest, AboutWindowOpensAtStartUnlessHidden) {
    EXPECT_TRUE(App(PrefsLoad{}, std::nullopt).about_open());
    App app(prefs_hiding_about(), std::nullopt);
    EXPECT_FALSE(app.about_open());
    gui.frame([&] { app.update(); });
}

TEST_F(AppTest, OpenedFileBecomesTheLastFileAndAFailedOpenKeepsIt) {
    const auto csv = test::fixture("csv/logger_sample.csv");
    {
        // The block ends this App before the preferences are read back, so everything it saves
        // during its life is on disk by then.
        App app(PrefsLoad{}, csv);
        ASSERT_TRUE(app.recording().has_value()) << app.status().error.value_or("");
        EXPECT_FALSE(app.recording()->channels.empty());
        gui.frame([&] { app.update(); });

        // A failed open must change neither the recording nor the remembered file. The second part
        // is checked further down, where last_file still names the CSV and not the missing path.
        app.open_file(dir / "missing.csv");
        EXPECT_TRUE(app.status().error.has_value());
        EXPECT_EQ(app.recording()->source, csv.string());  // the previous recording stays
    }
    // Without an argument, the next start opens the last file again.
    auto again = load_prefs(dir / ".vorn3d_viewer_prefs.json", dir / ".vorn3d_viewer_layout.json");
    ASSERT_TRUE(again.prefs.last_file.has_value());
    EXPECT_EQ(*again.prefs.last_file, csv.string());
    // The loaded preferences are moved in, so they are not read again after this line. With no
    // file argument, last_file decides what is opened.
    App next(std::move(again), std::nullopt);
    ASSERT_TRUE(next.recording().has_value());
}

TEST_F(AppTest, StartupFileThatFailsLeavesTheWindowEmptyWithTheError) {
    // The path does not exist. The constructor has to finish anyway and report through the status,
    // because at that point there is no earlier recording to fall back on.
    App app(PrefsLoad{}, dir / "nope.ld");
    EXPECT_FALSE(app.recording().has_value());
    ASSERT_TRUE(app.status().error.has_value());
}

TEST_F(AppTest, WarningsShowAsOneErrorMessage) {
    App app(PrefsLoad{}, std::nullopt);
    Dataset ds;
    ds.time = {0, 1};
    ds.channels.push_back(chan("x", {1, 2}));
    // The import warnings are joined with the same middle dot as pushed messages, and they set the
    // error mark even though the recording was installed.
    ds.warnings = {"first", "second"};
    app.install_recording(std::move(ds));
    EXPECT_EQ(*app.status().message, "first \u00b7 second");
    EXPECT_TRUE(app.status().message_is_error);
}

TEST_F(AppTest, SpeedGivesDistanceAndNanDoesNotSpreadAndLapsRecompute) {
    App app(PrefsLoad{}, std::nullopt);
    Dataset ds;
    for (int i = 0; i <= 100; ++i) ds.time.push_back(i * 0.1);
    Channel speed = chan("gps_speed_kmh", {});
    // 36 km/h is 10 m/s. Distance is a running sum, so one NaN at sample 50 would turn everything
    // after it into NaN; the last value shows that the gap was bridged, giving 100 m and not 99.
    for (int i = 0; i <= 100; ++i) speed.values.push_back(i == 50 ? std::nan("") : 36.0);
    ds.channels.push_back(speed);
    app.install_recording(std::move(ds));
    auto d = app.recording()->find_channel("distance");
    ASSERT_TRUE(d.has_value());
    const auto& values = app.recording()->channels[*d].values;
    EXPECT_NEAR(values.back(), 100.0, 1e-6);  // 10 m/s for 10 s, across the missing sample
}

TEST_F(AppTest, QvrFileBringsItsLapSettingsAndAliasesWhateverTheExtensionCase) {
    Dataset ds;
    for (int i = 0; i <= 60; ++i) ds.time.push_back(i);
    ds.channels.push_back(chan("G_lat", std::vector<double>(61, 0.5)));
    LapConfig laps;
    laps.manual = {20, 40};
    laps.min_lap_s = 5.0;
    // The alias makes acc_y out of G_lat with a factor of 2 and an offset of 0, so the constant
    // 0.5 in the file must come back as 1.0. That value shows the alias was applied and not merely
    // loaded.
    const std::vector<AliasConfig> aliases = {{"acc_y", {{"G_lat", 2.0, 0.0}}}};
    const auto path = dir / "run.QVR";
    // The extension is written in capitals to check that the reader is chosen without regard to
    // case. The lap marks and aliases travel inside the file, so the App built next has no other
    // source for them.
    ASSERT_TRUE(write_qvr_file(path.string(), ds, laps, aliases, std::nullopt).ok());

    App app(prefs_hiding_about(), path);
    ASSERT_TRUE(app.recording().has_value()) << app.status().error.value_or("");
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{20, 40}));
    EXPECT_FALSE(app.laps().empty());
    gui.frame([&] { app.update(); });  // the lap bar draws a card per lap
    EXPECT_EQ(app.aliases(), aliases);
    const auto acc = app.recording()->find_channel("acc_y");
    ASSERT_TRUE(acc.has_value());
    EXPECT_EQ(app.recording()->channels[*acc].values.front(), 1.0);

    // A name that only contains ".qvr" is not a QVR file: the other readers refuse it.
    std::filesystem::copy_file(path, dir / "run.qvr.bak");
    app.open_file(dir / "run.qvr.bak");
    EXPECT_TRUE(app.status().error.has_value());
    EXPECT_EQ(app.recording()->source, path.string());
}

TEST_F(AppTest, StartsWithTheFourDefaultAliases) {
    App app(prefs_hiding_about(), std::nullopt);
    EXPECT_EQ(app.aliases().size(), 4u);
    EXPECT_EQ(app.aliases()[0].target, "gps_lat");
    EXPECT_EQ(app.aliases()[3].target, "acc_x");
}

TEST_F(AppTest, RecognisedCircuitPutsItsLinesInForceAndKeepsImportWarningsInView) {
    Library lib;
    Circuit c;
    c.name = "Dijon";
    c.bbox = {47.0, 47.5, 4.9, 5.2};
    c.finish = GateConfig{{47.30, 5.00}, {47.30, 5.01}};
    c.splits = {GateConfig{{47.31, 5.00}, {47.31, 5.01}}};
    lib.circuits.push_back(c);
    // The library has to be on disk before the recording is installed, because that is when the
    // track is compared with the known circuits.
    ASSERT_TRUE(save_circuit_library(lib, dir / ".vornviewer" / "circuits.json").ok());

    // Builds a new recording for each call, since installing takes it over. The three real
    // positions fall within the circuit's box, the last one on its 5.2 edge. Counting the (0,0)
    // sample would put the track far outside and no circuit would match.
    auto gps_recording = [](std::vector<std::string> warnings) {
        Dataset ds;
        ds.time = {0, 1, 2, 3};
        ds.channels.push_back(chan("gps_lat", {0, 47.2, 47.3, 47.4}));  // the (0,0) no-fix is left out
        ds.channels.push_back(chan("gps_lng", {0, 5.0, 5.1, 5.2}));
        ds.warnings = std::move(warnings);
        return ds;
    };
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(gps_recording({}));
    EXPECT_EQ(app.lap_state().settings.gate, c.finish);
    EXPECT_EQ(app.lap_state().split_lines, c.splits);
    EXPECT_EQ(*app.status().message, "Circuit reconnu : Dijon (ligne d'arrivée et splits appliqués).");
    EXPECT_FALSE(app.status().message_is_error);

    // The second install starts a new message instead of adding to the first one. The warning
    // comes first and the circuit notice is pushed after it, which keeps the error mark that the
    // warning set.
    app.install_recording(gps_recording({"segment 3 missing"}));
    EXPECT_EQ(*app.status().message,
              "segment 3 missing \u00b7 Circuit reconnu : Dijon (ligne d'arrivée et splits appliqués).");
    EXPECT_TRUE(app.status().message_is_error);
}

TEST_F(AppTest, CalibrationAskedByAWindowReachesTheChannelAndItsCurves) {
    App app(prefs_hiding_about(), std::nullopt);
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(chan("p", {1, 2, 3}));
    ds.channels.push_back(chan("q", {5, 5, 5}));
    app.install_recording(std::move(ds));
    PlotWindow* w = app.open_channel_window(0);
    ASSERT_NE(w, nullptr);
    // The version changes when a curve's data is rebuilt, so it is noted before the request and
    // compared after the frame.
    const auto before = w->curves[0].data_version;
    // The window only leaves a request; the next update applies it to the channel and refreshes
    // the curves. With a factor of 10 and an offset of 1 the largest value becomes 3 × 10 + 1 =
    // 31.
    w->calibration_request = CalibrationEdit{0, ChannelCal{10.0, 1.0, "bar"}, std::nullopt};
    // Adding a window may move the existing ones, so from here the first window is reached by
    // index and not through w. The new one asks for channel 7, which does not exist: the request
    // must be passed over without harm to the valid one.
    app.workspace().windows.push_back(PlotWindow::make(99, "other", {}, y_layout::Overlay{}));
    app.workspace().windows.back().calibration_request = CalibrationEdit{7, std::nullopt, std::nullopt};  // no such channel
    gui.frame([&] { app.update(); });
    ASSERT_TRUE(app.recording()->channels[0].cal.has_value());
    EXPECT_EQ(app.recording()->channels[0].cal->unit, "bar");
    const PlotCurve& c = app.workspace().windows[0].curves[0];
    EXPECT_NE(c.data_version, before);
    EXPECT_DOUBLE_EQ(c.full_max, 31.0);
    // The request is cleared once carried out; left in place, it would be applied again in every
    // frame.
    EXPECT_FALSE(app.workspace().windows[0].calibration_request);
}

TEST_F(AppTest, ChannelFilterAskedByAWindowReachesEveryCurveOfTheChannel) {
    App app(prefs_hiding_about(), std::nullopt);
    Dataset ds;
    ds.time = {0, 0.1, 0.2, 0.3, 0.4};
    ds.channels.push_back(chan("p", {0, 10, 0, 10, 0}));
    ds.channels.push_back(chan("q", {5, 5, 5, 5, 5}));
    app.install_recording(std::move(ds));
    PlotWindow* first = app.open_channel_window(0);
    ASSERT_NE(first, nullptr);
    // The first window now shows both channels and the second only "p". This separates the two
    // questions asked below: whether each curve of "p" is rebuilt, and whether "q" is left alone
    // in the same window.
    drop_channel(*first, *app.recording(), 1);
    ASSERT_NE(app.open_channel_window(0), nullptr);
    auto& windows = app.workspace().windows;
    const auto p0 = windows[0].curves[0].data_version, q0 = windows[0].curves[1].data_version,
               p1 = windows[1].curves[0].data_version;
    windows[0].calibration_request = CalibrationEdit::set_filter(0, Filter::moving_average(300));
    gui.frame([&] { app.update(); });
    EXPECT_EQ(app.recording()->channels[0].filter, Filter::moving_average(300));
    EXPECT_FALSE(app.recording()->channels[0].cal) << "a filter edit leaves the calibration";
    EXPECT_NE(windows[0].curves[0].data_version, p0);
    EXPECT_NE(windows[1].curves[0].data_version, p1) << "the other window's curve of the channel too";
    EXPECT_EQ(windows[0].curves[1].data_version, q0) << "another channel's curve stays";
    // The samples alternate between 0 and 10, so averaging neighbours pulls the peaks under 10. A
    // curve that still reached 10 would be showing the raw values.
    EXPECT_LT(windows[1].curves[0].full_max, 10) << "smoothed";
}

TEST_F(AppTest, ClearingDeltaChannelsKeepsEveryOtherCurveOnItsOwnChannel) {
    App app(prefs_hiding_about(), std::nullopt);
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(chan("speed", {1, 2, 3}));
    Channel delta = chan("delta_t", {0, 0.1, 0.2});
    delta.is_virtual = true;
    ds.channels.push_back(delta);
    ds.channels.push_back(chan("rpm", {7000, 7100, 7200}));
    app.install_recording(std::move(ds));
    // Channels are looked up by name because installing a recording can add some of its own.
    PlotWindow* w = app.open_channel_window(*app.recording()->find_channel("rpm"));
    ASSERT_NE(w, nullptr);
    drop_channel(*w, *app.recording(), *app.recording()->find_channel("delta_t"));
    // Removing delta_t shifts the channels after it down by one. Curves hold a channel index, so
    // the one for rpm must be renumbered; with its old index it would point to another channel or
    // past the end. The final check therefore compares the name, not the number.
    app.clear_compare_deltas();
    EXPECT_FALSE(app.recording()->find_channel("delta_t"));
    const PlotWindow& after = app.workspace().windows.at(0);
    ASSERT_EQ(after.curves.size(), 1u);  // the delta curve is set aside, rpm stays rpm
    EXPECT_EQ(app.recording()->channels[after.curves[0].channel_index].name, "rpm");
}

// One channel "v" equal to the time, 0 … 60 s.
Dataset ramp_recording(std::optional<ChannelCal> cal) {
    Dataset ds;
    Channel v = chan("v", {});
    for (int i = 0; i <= 60; ++i) {
        ds.time.push_back(i);
        v.values.push_back(i);
    }
    v.cal = std::move(cal);
    ds.channels.push_back(std::move(v));
    return ds;
}

TEST_F(AppTest, SelectingLapsRedrawsTheCurvesFromTheJoinedLaps) {
    App app(prefs_hiding_about(), std::nullopt);
    // Display values are a calibrated copy.
    app.install_recording(ramp_recording(ChannelCal{2.0, 0.0, "x"}));
    // The marks cut the ramp into 0–20, 20–40 and 40–60. They have no effect until recompute_laps,
    // and in the same way the selection below waits for rebuild_lap_view.
    app.lap_state().settings.manual = {20, 40};
    app.recompute_laps();
    PlotWindow* w = app.open_channel_window(0);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(app.laps().size(), 2u);
    app.lap_state().selected = {1};
    app.rebuild_lap_view();
    // Selecting laps produces a separate joined recording, and the original stays as it was. The
    // curve's calibrated copy has to be rebuilt with the size of the joined one, or its values and
    // times would no longer pair up.
    const Dataset* shown = app.displayed_recording();
    ASSERT_NE(shown, &*app.recording());
    const PlotCurve& c = app.workspace().windows[0].curves[0];
    ASSERT_TRUE(c.display_values.has_value());
    EXPECT_EQ(c.display_values->size(), shown->channels[0].values.size());
    // "v" equals the time, so the largest value of the lap ending at 40 is 40, doubled to 80 by
    // the calibration. The whole file would give 120.
    EXPECT_DOUBLE_EQ(c.full_max, 2.0 * app.laps()[1].end);
}

TEST_F(AppTest, ComparedLapsReachTheWindows) {
    ui::clear_plot_states();  // linked X ranges of earlier tests in this process
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(ramp_recording(std::nullopt));
    app.lap_state().settings.manual = {10, 40};
    app.recompute_laps();
    ASSERT_GE(app.laps().size(), 3u);
    ASSERT_NE(app.open_channel_window(0), nullptr);
    CompareState& c = app.compare();
    c.mode = true;
    c.entries = {CompareEntry{EntrySource::Recording, 0, 1, 0.0, ui::Rgba{200, 0, 0, 255}},
                 CompareEntry{EntrySource::Recording, 0, 2, 0.0, ui::Rgba{0, 0, 200, 255}}};
    // Lap 1 lasts 30 s and lap 2 lasts 20 s, so the expected range is 0..30. The file's own range
    // would be 0..60.
    const double longest = std::max(app.laps()[1].end - app.laps()[1].start, app.laps()[2].end - app.laps()[2].start);
    for (int i = 0; i < 3; ++i) gui.frame([&] { app.update(); });

    // A time window handed the comparison spans the longest compared lap, not the file.
    const PlotWindow& w = app.workspace().windows.at(0);
    EXPECT_DOUBLE_EQ(w.shown_x_range.first, 0.0);
    EXPECT_DOUBLE_EQ(w.shown_x_range.second, longest);
    // And the reports compare the two selections, whatever the laps and the cursor.
    const std::vector<Selection> sel = app.view_selections();
    const auto entries = build_report_entries(app.laps(), *app.displayed_recording(), sel, true, 0.0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].start, app.laps()[1].start);
    EXPECT_EQ(entries[1].start, app.laps()[2].start);
    EXPECT_EQ(entries[1].colour, (Rgba{0, 0, 200, 255}));
}

// A histogram following the time windows counts their zoom on the first
// compared lap of the open file (moved by its offset, or at its own
// distance on a distance axis, cut to its span), not on the recording's own
// clock. The recording runs 10 m a second.
TEST_F(AppTest, FollowingViewsCountTheZoomOnTheComparedLap) {
    ui::clear_plot_states();
    App app(prefs_hiding_about(), std::nullopt);
    Dataset run = ramp_recording(std::nullopt);  // "v" reads the time
    Channel d = chan("distance", {});
    for (double t : run.time) d.values.push_back(10.0 * t);
    run.channels.push_back(std::move(d));
    app.install_recording(std::move(run));
    app.lap_state().settings.manual = {10, 40};  // OUT 0–10, 1: 10–40, IN 40–60
    app.recompute_laps();
    ASSERT_GE(app.laps().size(), 3u);
    ASSERT_NE(app.open_channel_window(0), nullptr);
    Workspace& ws = app.workspace();
    ASSERT_NE(add_histogram_window(ws.windows, ws.window_counter, app.displayed_recording()), nullptr);
    // The histogram gets channel 0, whose value is the time itself. The limits of its cell can
    // thus be read directly as the time span it counted.
    drop_channel(ws.windows.back(), *app.displayed_recording(), 0);
    CompareState& c = app.compare();
    c.mode = true;
    const struct {
        std::size_t first_lap;
        double offset;
        bool by_distance;  // the time window on its distance axis: the zoom in metres
        Range zoom, counted;
    } cases[] = {
        {2, 0.0, false, {5, 25}, {45, 60}},
        {2, 2.0, false, {5, 25}, {43, 60}},
        {1, 0.0, false, {5, 25}, {15, 35}},
        {2, 2.0, true, {50, 150}, {45, 55}},
        {1, 0.0, true, {50, 150}, {15, 25}},
    };
    for (const auto& k : cases) {
        // The order matters, since the first entry decides the conversion. 3 − first_lap picks the
        // other of laps 1 and 2.
        c.entries = {CompareEntry{EntrySource::Recording, 0, k.first_lap, k.offset, ui::Rgba{200, 0, 0, 255}},
                     CompareEntry{EntrySource::Recording, 0, 3 - k.first_lap, 0.0, ui::Rgba{0, 0, 200, 255}}};
        ws.windows.front().x_dist = k.by_distance;
        ws.windows.front().requested_x_range = k.zoom;
        // The zoom passes from the request to the time window, and from there to the histogram,
        // which may take more than one frame.
        for (int i = 0; i < 4; ++i) gui.frame([&] { app.update(); });
        // Makes sure that the time window really took the zoom; otherwise the limits below would
        // be judged against the wrong range.
        ASSERT_EQ(ws.windows.front().shown_x_range, k.zoom);
        const PlotWindow& h = ws.windows.back();
        ASSERT_EQ(h.histogram_cells.size(), 1u);
        EXPECT_DOUBLE_EQ(h.histogram_cells[0].lo, k.counted.first) << k.first_lap << " " << k.offset;
        EXPECT_DOUBLE_EQ(h.histogram_cells[0].hi, k.counted.second) << k.first_lap << " " << k.offset;
    }
}

TEST_F(AppTest, WindowsMenuOpensTheReports) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(ramp_recording(std::nullopt));
    // Clicks on a text wherever it was drawn, so the test holds no coordinates. The first frame
    // gives its place; then hovering, pressing and releasing each get a frame of their own, since
    // ImGui compares the mouse state from one frame to the next. It returns false when the text is
    // not on screen.
    const auto click_text = [&](const char* text) {
        ImDrawData* d = gui.frame([&] { app.update(); });
        const auto box = test::find_text(d, text);
        if (!box) return false;
        const ImVec2 at((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2);
        gui.mouse(at.x, at.y);
        gui.frame([&] { app.update(); });
        gui.mouse(at.x, at.y, true);
        gui.frame([&] { app.update(); });
        gui.mouse(at.x, at.y, false);
        gui.frame([&] { app.update(); });
        return true;
    };
    const struct {
        const char* entry;
        WindowKind kind;
        const char* title;
    } reports[] = {{"Rapport de laps\u2026", WindowKind::LapReport, "Rapport de laps"},
                   {"Bilan de session\u2026", WindowKind::SessionStats, "Bilan de session"},
                   {"Tendance par laps\u2026", WindowKind::Trend, "Tendance"},
                   {"Analyse PSD\u2026", WindowKind::Psd, "Analyse PSD"},
                   {"Rainfall (spectrogramme)\u2026", WindowKind::Rainfall, "Rainfall"}};
    for (const auto& r : reports) {
        const std::size_t before = app.workspace().windows.size();
        // The menu is opened again for each report: its entries are drawn only while it is open,
        // and choosing one closes it.
        ASSERT_TRUE(click_text("Fen\u00eatres"));
        ASSERT_TRUE(click_text(r.entry)) << r.entry;
        ASSERT_EQ(app.workspace().windows.size(), before + 1) << r.entry;
        const PlotWindow& w = app.workspace().windows.back();
        EXPECT_EQ(w.kind, r.kind);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The number after the # is left unchecked.
        EXPECT_EQ(w.title.rfind(std::string(r.title) + " \u2014 #", 0), 0u) << w.title;
    }
}

} // namespace
} // namespace vorn
