// A video's telemetry joining the session: alone it becomes the recording,
// beside an open one it joins the merge sources, and with no instant in
// common the import waits for the no-overlap dialog's answer. Also the video
// slot, closing the session and the two video dialogs.
#include <algorithm>
#include <fstream>

#include <imgui_internal.h>

#include "app/preferences.h"
#include "app_fixture.h"
#include "core/qvr/qvr_reader.h"
#include "support/testdata.h"

using namespace vorn;

namespace {

// Each test that reads one of these files names it in VORN_REQUIRE_TESTDATA before anything else.
const std::filesystem::path kVbo = test::testdata("vbo/RoadAmerica_Run04.vbo");
const std::filesystem::path kKarma = test::testdata("gopro/karma.mp4");
const std::filesystem::path kHero = test::testdata("gopro/max-heromode.mp4");

// A minute of data on the UTC clock from `start`.
Dataset minute(std::optional<double> start) { return test::seconds_of_data(start); }

// Stands in for what a video reader returns. An empty start gives telemetry without a UTC clock,
// and an empty video gives telemetry that comes with no film.
VideoTelemetry synthetic(std::optional<double> start, std::optional<VideoPlacement> video) {
    Dataset ds = minute(start);
    ds.source = "/videos/GX010001.MP4";
    // A constant 100 makes a clock correction easy to read back: whatever is added to the channel
    // shows as the difference from 100. The 61 values cover a minute at one per second, both ends
    // included.
    Channel u = test::chan("gps_unix", std::vector<double>(61, 100.0));
    ds.channels.push_back(std::move(u));
    return VideoTelemetry{std::move(ds), std::move(video)};
}

} // namespace

// Outside the unnamed namespace: the tests derived from it are not in it, and
// in a batch of files GCC warns of a base of narrower linkage.
class VideoImportApp : public test::AppTest {};

TEST_F(VideoImportApp, RealVboxLogBecomesTheRecordingThenAMergeSource) {
    VORN_REQUIRE_TESTDATA(kVbo);
    App app(test::prefs_hiding_about(), std::nullopt);
    // A cancelled chooser answers with no path; it must leave neither a recording nor a message
    // behind.
    app.take_chooser_answer(ChooserFor::ImportVideo, std::nullopt);  // cancelled
    EXPECT_FALSE(app.recording());
    EXPECT_FALSE(app.status().message);
    app.take_chooser_answer(ChooserFor::ImportVideo, kVbo);  // the import dialog's choice
    // gtest evaluates the streamed text only when the assertion fails, so the error is
    // dereferenced only when there is one.
    ASSERT_FALSE(app.status().error) << *app.status().error;
    ASSERT_TRUE(app.recording());
    const std::size_t channels = app.recording()->channels.size();
    EXPECT_TRUE(app.recording()->find_channel("Vehicle_Speed") || app.recording()->find_channel("vehicle_speed"));
    ASSERT_TRUE(app.status().message);
    EXPECT_TRUE(app.status().message->starts_with("« RoadAmerica_Run04.vbo » : ")) << *app.status().message;
    EXPECT_NE(app.status().message->find("alignement automatique sur l'heure GPS"), std::string::npos);
    EXPECT_FALSE(app.current_file_is_qvr());
    EXPECT_TRUE(app.merge_sources().empty());

    // The same log again overlaps itself: it joins the merge, the recording stays.
    app.import_video_file(kVbo);
    ASSERT_EQ(app.merge_sources().size(), 1u);
    // The source is shown under the file's name without its extension, while file_name keeps it
    // whole.
    EXPECT_EQ(app.merge_sources()[0].name, "RoadAmerica_Run04");
    EXPECT_EQ(app.merge_sources()[0].file_name, "RoadAmerica_Run04.vbo");
    EXPECT_TRUE(app.merge_dialog_open());
    // A merge source waits beside the recording: until the merge is carried out, the recording's
    // own channels do not change.
    EXPECT_EQ(app.recording()->channels.size(), channels);
    EXPECT_FALSE(app.pending_video_import());
}

// Open and the command line open the chosen file whatever its format: a VBOX
// log or a GoPro clip replaces the open recording and is named by its path.
TEST_F(VideoImportApp, OpenFileAndStartUpOpenVideosAsRecordings) {
    VORN_REQUIRE_TESTDATA(kVbo);
    App app(test::prefs_hiding_about(), kVbo);  // as `scripts/run RoadAmerica_Run04.vbo`
    EXPECT_FALSE(app.status().error) << app.status().error.value_or("");
    ASSERT_TRUE(app.recording());
    EXPECT_EQ(app.open_path(), kVbo) << "the close dialog names it";
    EXPECT_EQ(app.prefs().last_file, kVbo.string()) << "the next start reopens it";
    // Read back from disk, since the next start sees the saved preferences and not those in this
    // App's memory.
    EXPECT_EQ(load_preferences_and_layout().prefs.last_file, kVbo.string());

    App other(test::prefs_hiding_about(), std::nullopt);
    // A recording is already open, which is the case where import_video_file() would add a merge
    // source; open_file() has to replace it instead.
    other.install_recording(minute(std::nullopt));
    other.open_file(kVbo);
    EXPECT_TRUE(other.merge_sources().empty()) << "opened, not merged";
    ASSERT_TRUE(other.recording());
    EXPECT_EQ(other.recording()->source, kVbo.string());
    EXPECT_EQ(other.open_path(), kVbo);

    // An unreadable clip leaves the open recording as it was.
    const auto bad = dir / "broken.mp4";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is opened.
    std::ofstream(bad) << "not a video";
    other.open_file(bad);
    EXPECT_TRUE(other.status().error);
    EXPECT_EQ(other.recording()->source, kVbo.string());
}

// Imported with nothing open, a log is named as every opened recording.
TEST_F(VideoImportApp, ImportedRecordingIsNamedByItsPath) {
    VORN_REQUIRE_TESTDATA(kVbo);
    App app(test::prefs_hiding_about(), std::nullopt);
    app.import_video_file(kVbo);
    ASSERT_TRUE(app.recording());
    EXPECT_EQ(app.open_path(), kVbo);
    EXPECT_EQ(app.prefs().last_file, kVbo.string());
}

// A log cut inside its last line loads without that line, and the status
// line says so after the import's own message, opened or joining a merge.
TEST_F(VideoImportApp, ALogCutShortSaysSoOpenedOrMerged) {
    const std::filesystem::path cut = dir / "cut.vbo";
    // The header names three columns and the last row has two values and no line end, which is
    // where the notice's "2 sur 3" comes from. Binary mode keeps the line ends the same on each
    // platform.
    std::ofstream(cut, std::ios::binary) << "File created on 31/01/2024\n[column names]\ntime v w\n[data]\n"
                                            "120000.00 1 2\n120000.10 2 3\n120000.20 3";
    const std::string notice = "Import partiel : derni\u00e8re ligne coup\u00e9e (2 valeur(s) sur 3), "
                               "ignor\u00e9e \u2014 fichier tronqu\u00e9.";
    App app(test::prefs_hiding_about(), std::nullopt);
    app.open_file(cut);
    ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
    // The cut row's v, 3, is readable but dropped with its row, so the channels keep equal
    // lengths.
    EXPECT_EQ(app.recording()->channels[*app.recording()->find_channel("v")].values, (std::vector<double>{1, 2}));
    ASSERT_TRUE(app.status().message);
    EXPECT_TRUE(app.status().message->starts_with("\u00ab cut.vbo \u00bb : ")) << *app.status().message;
    EXPECT_TRUE(app.status().message->ends_with(" \u00b7 " + notice)) << *app.status().message;
    // The import succeeded, so the notice travels in the message, and this flag alone marks it as
    // something to notice.
    EXPECT_TRUE(app.status().message_is_error) << "shown as a warning";

    app.import_video_file(cut);  // overlaps the open log: a merge source
    ASSERT_EQ(app.merge_sources().size(), 1u);
    ASSERT_TRUE(app.status().message);
    EXPECT_TRUE(app.status().message->ends_with(" \u00b7 " + notice)) << *app.status().message;
}

TEST_F(VideoImportApp, VboxOffsetPreferenceMovesTheLogBeforeTheOverlapTest) {
    VORN_REQUIRE_TESTDATA(kVbo);
    // Slot 0 takes the start read with no offset and slot 1 the start read with 2 h, through the
    // index h != 0 below.
    std::optional<double> starts[2];
    for (double h : {0.0, 2.0}) {
        PrefsLoad prefs = test::prefs_hiding_about();
        prefs.prefs.vbo_utc_offset_h = h;
        // A new App for each offset: a second import into the same one would join the merge
        // instead of becoming the recording.
        App app(std::move(prefs), std::nullopt);
        app.import_video_file(kVbo);
        ASSERT_TRUE(app.recording());
        starts[h != 0] = app.recording()->start_utc;
    }
    ASSERT_TRUE(starts[0] && starts[1]);
    // 2 h × 3600 = 7200 s, and a positive offset moves the log later.
    EXPECT_DOUBLE_EQ(*starts[1] - *starts[0], 7200);
}

TEST_F(VideoImportApp, GoProWithoutGpsImportsWithoutClock) {
    VORN_REQUIRE_TESTDATA(kKarma);
    App app(test::prefs_hiding_about(), std::nullopt);
    // The open recording has a clock and the clip has none, so there are no two spans to compare.
    // The clip must go straight to the merge sources and not wait for the dialog.
    app.install_recording(minute(1.7e9));
    app.import_video_file(kKarma);
    ASSERT_FALSE(app.status().error) << *app.status().error;
    EXPECT_EQ(app.merge_sources().size(), 1u) << "no UTC clock: imported directly";
    EXPECT_EQ(app.merge_sources()[0].name, "karma");
    ASSERT_TRUE(app.status().message);
    EXPECT_NE(app.status().message->find("pas d'heure GPS absolue : décalage manuel à régler"), std::string::npos)
        << *app.status().message;
}

TEST_F(VideoImportApp, GoProWithGpsBecomesTheRecording) {
    VORN_REQUIRE_TESTDATA(kHero);
    App app(test::prefs_hiding_about(), std::nullopt);
    app.import_video_file(kHero);
    ASSERT_FALSE(app.status().error) << *app.status().error;
    ASSERT_TRUE(app.recording());
    EXPECT_FALSE(app.recording()->channels.empty());
    EXPECT_TRUE(app.video()) << "the MP4 is its own video";
}

TEST_F(VideoImportApp, UnreadableTelemetryOnlySetsTheError) {
    const auto bad = dir / "broken.mp4";
    std::ofstream(bad) << "not a video";
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(minute(1.7e9));
    // Fills the video slot and the merge sources first, so that the failed import below has
    // something it could wrongly clear.
    app.add_video_telemetry(synthetic(std::nullopt, VideoPlacement{std::nullopt, "/videos/a.mp4", 0, false}), "a.mp4");
    // auto makes a copy here, so a message changed by the failed import would differ from it.
    const auto message = app.status().message;
    app.import_video_file(bad);
    EXPECT_TRUE(app.status().error);
    EXPECT_EQ(app.status().message, message);
    EXPECT_EQ(app.merge_sources().size(), 1u);
    EXPECT_TRUE(app.video()) << "the loaded video stays";
    EXPECT_EQ(app.recording()->source, "/data/essai.csv");
}

TEST_F(VideoImportApp, TelemetryWithoutVideoEmptiesTheSlotAndQvrKeepsTheLink) {
    App app(test::prefs_hiding_about(), std::nullopt);
    // The film starts 4 s after the data and has an offset of 1 s. Video time is t + 1 − 4, which
    // is 0 at t = 3: the rec_time_s read back below.
    app.add_video_telemetry(synthetic(1.7e9, VideoPlacement{1.7e9 + 4, "/videos/GX010001.MP4", 1.0, false}),
                            "GX010001.MP4");
    ASSERT_TRUE(app.recording());
    // The two channels are the one from minute() and the gps_unix added by synthetic().
    EXPECT_EQ(*app.status().message,
              "« GX010001.MP4 » : 2 canaux importés — alignement automatique sur l'heure GPS · vidéo détectée.");
    const auto path = dir / "run.qvr";
    app.save_qvr_to(path);
    // The save is in two steps: the status and the file are looked at only after
    // finish_qvr_save().
    app.finish_qvr_save();
    ASSERT_FALSE(app.status().error) << *app.status().error;
    auto read = read_qvr_file(path.string());
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->video);
    // Only the file name is stored, without its folder, so a reader has to look for the film
    // itself.
    EXPECT_EQ(read->video->file, "GX010001.MP4");
    EXPECT_DOUBLE_EQ(*read->video->rec_time_s, 3.0);

    // A recording is open by now, so this telemetry joins the merge. Having no video, it also
    // takes away the one loaded before.
    app.add_video_telemetry(synthetic(std::nullopt, std::nullopt), "log.csv");
    EXPECT_FALSE(app.video());
    EXPECT_TRUE(app.merge_dialog_open());
}

TEST_F(VideoImportApp, AttachLinkedVideo) {
    const auto video = dir / "GX010001.MP4";
    std::ofstream(video) << "x";
    const auto other = dir / "GX010002.MP4";
    std::ofstream(other) << "y";
    App app(test::prefs_hiding_about(), std::nullopt);
    // A message already there shows that the warning is appended after " · " and does not replace
    // it.
    app.status().replace("ouvert", false);
    app.attach_linked_video(VideoLookup{std::nullopt, "GX010009.MP4"});
    EXPECT_EQ(*app.status().message, "ouvert · vidéo « GX010009.MP4 » introuvable dans le dossier du fichier");
    EXPECT_TRUE(app.status().message_is_error);

    // With the message cleared, the next one stands alone, without a separator in front.
    app.status().replace(std::nullopt, false);
    app.attach_linked_video(VideoLookup{VideoPlacement{1.0, video.string(), 0, false}, ""});
    EXPECT_EQ(*app.status().message, "vidéo associée : « GX010001.MP4 »");
    app.attach_linked_video(VideoLookup{std::nullopt, "GX010009.MP4"});
    EXPECT_EQ(*app.status().message, "vidéo associée : « GX010001.MP4 »") << "a video loaded: nothing to report";

    const auto by_another_path = (dir / "." / "GX010001.MP4").string();
    // The extra "." spells the same file differently, so comparing the two paths as text would
    // take it for another video.
    app.attach_linked_video(VideoLookup{VideoPlacement{2.0, by_another_path, 0, false}, ""});
    EXPECT_EQ(app.video()->epoch_utc, 2.0) << "the same file: only where it sits is replaced";
    app.attach_linked_video(VideoLookup{VideoPlacement{3.0, other.string(), 0, true}, ""});
    EXPECT_EQ(app.video()->path, other.string());
    EXPECT_TRUE(same_video_file(video, by_another_path));
    EXPECT_FALSE(same_video_file(video, other));
}

TEST_F(VideoImportApp, CloseSessionEmptiesTheApplication) {
    for (bool reset : {true, false}) {
        App app(test::prefs_hiding_about(), std::nullopt);
        // The tab made by the reset is named in the language in force, hence "Panel 1" below for
        // language 1.
        set_language(reset ? 1 : 0);  // after the preferences' language
        app.open_file(test::fixture("csv/logger_sample.csv"));
        ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
        ASSERT_TRUE(app.open_channel_window(0));
        // From here to the close, each piece of state is given a value other than its default, so
        // that the checks after close_session() can tell a cleared field from one never set.
        app.lap_state().settings.manual = {0.3};
        app.recompute_laps();
        app.lap_state().selected = {0};
        app.compare().mode = true;
        app.menu_state().split_mode = true;
        app.set_cursor_time(0.2);
        // Without a start time the telemetry joins the merge at once. The next call then gives the
        // loaded video, the same file, a place on the clock.
        app.add_video_telemetry(synthetic(std::nullopt, VideoPlacement{std::nullopt, "v.mp4", 0, false}), "v.mp4");
        app.attach_linked_video(VideoLookup{VideoPlacement{1.0, "v.mp4", 0, false}, ""});
        app.pending_video_import() = PendingVideoImport{};
        app.linked_video_choice() = LinkedVideoChoice{};
        app.status().error = "x";
        ASSERT_FALSE(app.merge_sources().empty());

        // Both runs must empty the session's data; reset decides only whether the workspace goes
        // back to a single empty tab or keeps its windows and curves.
        app.close_session(reset);
        EXPECT_FALSE(app.recording());
        EXPECT_TRUE(app.laps().empty());
        EXPECT_TRUE(app.lap_state().selected.empty());
        EXPECT_TRUE(app.lap_state().tags.empty());
        EXPECT_FALSE(app.lap_state().view);
        EXPECT_FALSE(app.compare().mode);
        EXPECT_FALSE(app.menu_state().split_mode);
        EXPECT_FALSE(app.pending_video_import());
        EXPECT_FALSE(app.linked_video_choice());
        EXPECT_TRUE(app.merge_sources().empty());
        EXPECT_FALSE(app.merge_dialog_open());
        EXPECT_FALSE(app.video());
        EXPECT_EQ(app.cursor_time(), 0.0);
        EXPECT_FALSE(app.status().error);
        EXPECT_FALSE(app.status().message);
        EXPECT_FALSE(load_preferences_and_layout().prefs.last_file) << "the next start opens nothing";
        if (reset) {
            ASSERT_EQ(app.tabs().size(), 1u);
            EXPECT_EQ(app.tabs()[0].name, "Panel 1");
            EXPECT_TRUE(app.workspace().windows.empty());
            EXPECT_EQ(app.workspace().window_counter, 0u);
            EXPECT_FALSE(app.focused_pane());
            EXPECT_FALSE(app.maximized_pane());
        } else {
            ASSERT_EQ(app.workspace().windows.size(), 1u) << "the windows stay";
            EXPECT_FALSE(app.workspace().windows[0].curves.empty()) << "their curves too, showing nothing";
        }
    }
}

TEST_F(VideoImportApp, NoOverlapAnswers) {
    // 5.5 h is 19800 s, far more than the minute each side lasts, so the two spans cannot meet.
    constexpr double kRec = 1.7e9, kVid = kRec + 5.5 * 3600;
    // Brings an App to the point where the dialog waits for an answer. The lambda returns nothing,
    // as ASSERT_TRUE requires, and a failed ASSERT_TRUE leaves only the lambda, not the test.
    const auto parked = [&](App& app, bool vbox) {
        app.install_recording(minute(kRec));
        auto tel = synthetic(kVid, VideoPlacement{kVid, "/videos/GX010001.MP4", 0, false});
        auto p = park_if_disjoint(&*app.recording(), tel, "GX010001.MP4", vbox);
        ASSERT_TRUE(p);
        // The shift is in hours and is what must be added to the video's clock: it is 5.5 h ahead,
        // so the correction is negative.
        EXPECT_DOUBLE_EQ(p->shift, -5.5);
        app.pending_video_import() = std::move(p);
    };
    {  // Correct and merge, VBOX with remember
        App app(test::prefs_hiding_about(), std::nullopt);
        parked(app, true);
        app.answer_video_import(NoOverlapAnswer::CorrectAndMerge);
        EXPECT_FALSE(app.pending_video_import());
        ASSERT_EQ(app.merge_sources().size(), 1u);
        const Dataset& src = app.merge_sources()[0].dataset;
        // The correction has to reach all that carries the clock: the start, the gps_unix values
        // (100 − 19800 = −19700) and the video's epoch. If one were left out, data and film would
        // drift 5.5 h apart.
        EXPECT_DOUBLE_EQ(*src.start_utc, kRec);
        EXPECT_DOUBLE_EQ(src.channels[*src.find_channel("gps_unix")].values[0], 100.0 - 19800);
        EXPECT_DOUBLE_EQ(*app.video()->epoch_utc, kRec);
        // Saved as well as held in memory, so that later logs from the same device are read
        // already shifted.
        EXPECT_DOUBLE_EQ(app.prefs().vbo_utc_offset_h, -5.5);
        EXPECT_DOUBLE_EQ(load_preferences_and_layout().prefs.vbo_utc_offset_h, -5.5);
        EXPECT_TRUE(app.status().message->ends_with("vidéo détectée. Horloge décalée de -5.5 h."))
            << *app.status().message;
    }
    {  // VBOX with an offset already saved: the log was read shifted by it and
       // the dialog corrects on top, so the total is remembered (+1 h then
       // −5.5 h: −4.5 h), and the next log needs no dialog.
        PrefsLoad prefs = test::prefs_hiding_about();
        prefs.prefs.vbo_utc_offset_h = 1.0;
        App app(std::move(prefs), std::nullopt);
        parked(app, true);
        app.answer_video_import(NoOverlapAnswer::CorrectAndMerge);
        EXPECT_DOUBLE_EQ(app.prefs().vbo_utc_offset_h, -4.5);
        EXPECT_DOUBLE_EQ(load_preferences_and_layout().prefs.vbo_utc_offset_h, -4.5);
    }
    {  // Correct and merge, GoPro: no preference change
        App app(test::prefs_hiding_about(), std::nullopt);
        parked(app, false);
        app.answer_video_import(NoOverlapAnswer::CorrectAndMerge);
        EXPECT_DOUBLE_EQ(app.prefs().vbo_utc_offset_h, 0.0);
    }
    {  // Load the video: the session closes, the layout stays
        App app(test::prefs_hiding_about(), std::nullopt);
        parked(app, false);
        ASSERT_TRUE(app.open_channel_window(0));
        // The video's data takes the place of the recording with its clock as read: start_utc is
        // kVid, without the proposed −5.5 h.
        app.answer_video_import(NoOverlapAnswer::LoadVideo);
        ASSERT_TRUE(app.recording());
        EXPECT_EQ(app.recording()->source, "/videos/GX010001.MP4");
        EXPECT_DOUBLE_EQ(*app.recording()->start_utc, kVid);
        EXPECT_TRUE(app.merge_sources().empty());
        EXPECT_TRUE(app.video());
    }
    {  // Keep the data
        App app(test::prefs_hiding_about(), std::nullopt);
        parked(app, false);
        // Drops the parked telemetry whole, leaving the open recording and the empty merge list as
        // they were.
        app.answer_video_import(NoOverlapAnswer::KeepData);
        EXPECT_FALSE(app.pending_video_import());
        EXPECT_TRUE(app.merge_sources().empty());
        EXPECT_EQ(app.recording()->source, "/data/essai.csv");
    }
}

TEST_F(VideoImportApp, ImportParksADisjointRealLog) {
    VORN_REQUIRE_TESTDATA(kVbo);
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(minute(1.0e9));  // 2001: long before the log
    // An error left by an earlier action must not outlast an import that ends in a question.
    app.status().error = "old";
    app.import_video_file(kVbo);
    ASSERT_TRUE(app.pending_video_import());
    EXPECT_FALSE(app.status().error);
    EXPECT_TRUE(app.pending_video_import()->is_vbox);
    // For a VBOX log the offer to remember the offset is on from the start.
    EXPECT_TRUE(app.pending_video_import()->remember_offset);
    EXPECT_EQ(app.pending_video_import()->recording_name, "essai.csv");
    EXPECT_TRUE(app.merge_sources().empty());
}

TEST_F(VideoImportApp, DialogsDrawAndAnswer) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(minute(1.7e9));
    // 7620 s is 2 h 07 min, about 2.12 h, yet the shift proposed below is −2.0: the gap is rounded
    // and not used as it is.
    auto tel = synthetic(1.7e9 + 7620, std::nullopt);
    app.pending_video_import() = park_if_disjoint(&*app.recording(), tel, "v.mp4", false);
    // The last value is the index of the chosen candidate, here b.mp4; left empty, it stands for
    // "no video".
    app.linked_video_choice() = LinkedVideoChoice{"run.qvr", {{"a.mp4", "/v/a.mp4", "x", {}}, {"b.mp4", "/v/b.mp4", "y", {}}}, 1};
    for (int i = 0; i < 2; ++i) gui.frame([&] { app.update(); });
    EXPECT_TRUE(ImGui::FindWindowByName("Enregistrements sans recouvrement###video_sans_recouvrement"));
    EXPECT_TRUE(ImGui::FindWindowByName("Vidéo liée###choix_video_liee"));
    ASSERT_TRUE(app.pending_video_import()) << "shown until answered";
    EXPECT_DOUBLE_EQ(app.pending_video_import()->shift, -2.0);

    // The first flag confirms the choice and the second closes the dialog without one.
    app.answer_linked_video(true, false);
    ASSERT_TRUE(app.video());
    EXPECT_EQ(app.video()->path, "/v/b.mp4");
    // Confirming with no candidate chosen attaches nothing, and it does not unload the video
    // already there.
    app.linked_video_choice() = LinkedVideoChoice{"run.qvr", {{"a.mp4", "/v/a.mp4", "x", {}}}, std::nullopt};
    app.answer_linked_video(true, false);
    EXPECT_EQ(app.video()->path, "/v/b.mp4") << "\"Aucune vidéo\"";
    app.linked_video_choice() = LinkedVideoChoice{"run.qvr", {{"a.mp4", "/v/a.mp4", "x", {}}}, 0};
    app.answer_linked_video(false, true);
    EXPECT_FALSE(app.linked_video_choice());
    EXPECT_EQ(app.video()->path, "/v/b.mp4") << "closing drops the question";

    // The video has no time span here but still gets its row. The gap is given in seconds: 5400
    // reads as 1 h 30.
    const auto rows = disjoint_grid_rows("run.csv", UtcSpan{1.7e9, 1.7e9 + 60}, "v.mp4", std::nullopt, 5400);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Fichier ouvert");
    EXPECT_TRUE(rows[0].value.starts_with("run.csv   ")) << rows[0].value;
    EXPECT_EQ(rows[1].label, "Vidéo");
    EXPECT_EQ(rows[2].label, "Écart");
    EXPECT_EQ(rows[2].value, "1 h 30");
}

TEST_F(VideoImportApp, QvrOpensWithTheVideoItWasSavedWith) {
    VORN_REQUIRE_TESTDATA(kKarma);
    namespace fs = std::filesystem;
    const fs::path video = dir / "karma.mp4";
    // The film must lie in the same folder as the .qvr, since that is where opening looks for it.
    fs::copy_file(kKarma, video);
    const fs::path qvr = dir / "run.qvr";
    // Kept outside the blocks to compare the runs. Each App ends with its block, so only the files
    // on disk carry anything from the save to the reopening.
    std::size_t saved_channels = 0;
    {
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_file(video);
        ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
        saved_channels = app.recording()->channels.size();
        app.save_qvr_to(qvr);
        app.finish_qvr_save();
        ASSERT_FALSE(app.status().error) << *app.status().error;
    }
    {
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_file(qvr);
        ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
        ASSERT_TRUE(app.video());
        EXPECT_EQ(fs::path(app.video()->path), video);
        EXPECT_EQ(app.video()->views.size(), 1u) << "a window on the video, one view";
        EXPECT_GT(app.recording()->channels.size(), saved_channels) << "the camera's channels join the recording";
        // The layout applied on opening does not strip the camera's calibrations.
        Dataset probe = *app.recording();
        // Runs the merge again on a copy to learn which calibrations the camera's channels should
        // have, leaving the App's recording as it was opened.
        const GoProMerge camera = merge_gopro_channels(probe, app.video()->source());
        // An empty list would let the loop below pass without checking anything.
        EXPECT_FALSE(camera.calibrations.empty());
        for (const auto& [name, cal] : camera.calibrations) {
            const auto i = app.recording()->find_channel(name);
            ASSERT_TRUE(i) << name;
            ASSERT_TRUE(app.recording()->channels[*i].cal) << name;
            EXPECT_EQ(app.recording()->channels[*i].cal->unit, cal.unit) << name;
            EXPECT_EQ(app.recording()->channels[*i].cal->scale, cal.scale) << name;
        }
        const auto& channels = app.recording()->channels;
        // rfind with position 0 can match only at the start of the name, so this tests for a
        // prefix.
        EXPECT_TRUE(std::any_of(channels.begin(), channels.end(),
                                [](const Channel& c) { return c.name.rfind("GoPro:", 0) == 0; }));
        ASSERT_TRUE(app.status().message);
        EXPECT_NE(app.status().message->find("canaux de la GoPro (GoPro:\u2026)"), std::string::npos)
            << *app.status().message;
    }
    {
        // The same file without its video beside it.
        const fs::path alone = dir / "alone";
        fs::create_directories(alone);
        // Only the .qvr is copied, so the lookup by name in its new folder finds nothing.
        fs::copy_file(qvr, alone / "run.qvr");
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_file(alone / "run.qvr");
        ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
        EXPECT_FALSE(app.video());
        // Without the film there are no camera channels to add, and those saved in the file all
        // load.
        EXPECT_EQ(app.recording()->channels.size(), saved_channels);
        ASSERT_TRUE(app.status().message);
        EXPECT_NE(app.status().message->find("vidéo « karma.mp4 » introuvable dans le dossier du fichier"),
                  std::string::npos)
            << *app.status().message;
    }
    {
        // A recording read from a data file saved no video.
        const fs::path from_csv = dir / "csv.qvr";
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_file(test::fixture("csv/logger_sample.csv"));
        ASSERT_TRUE(app.recording());
        app.save_qvr_to(from_csv);
        app.finish_qvr_save();
        App again(test::prefs_hiding_about(), std::nullopt);
        // The save was finished above, so the file is complete although the first App is still
        // alive.
        again.open_file(from_csv);
        ASSERT_TRUE(again.recording());
        EXPECT_FALSE(again.video());
        // No message at all passes too; what must not appear is a report of a missing video.
        EXPECT_EQ(again.status().message.value_or("").find("vidéo"), std::string::npos);
    }
}
