// Lap work is never lost silently: Quit and the opening of another file ask
// first when the lap settings changed since the recording was opened or
// saved, and each answer does what it says.
#include "app/leave_guard.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/app_fixture.h"
#include "core/qvr/qvr_reader.h"
#include "framework/window.h"
#include "support/eventually.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::prefs_hiding_about;

// Fixture with two small recordings on disk and a copy of PATH, so a test can put a fake chooser
// script in front of the real one. Answers are mostly handed straight to App; frames are drawn
// only where the dialog must appear or a chooser process must be waited for.
class LeaveGuard : public test::AppTest {
protected:
    // Built from `dir` as the fixture is constructed, so `dir` must hold its value before SetUp
    // runs.
    fs::path first = dir / "first.csv";
    fs::path second = dir / "second.csv";
    std::string saved_path_env;

    void SetUp() override {
        test::AppTest::SetUp();
        // 0 to 40 s: plain numbers in the time column would be read as row
        // numbers (0 to 4 s), which no cut below would fall inside.
        std::ofstream(first) << "t,v\n2024-05-01 10:00:00,1\n2024-05-01 10:00:10,2\n2024-05-01 10:00:20,3\n"
                                "2024-05-01 10:00:30,4\n2024-05-01 10:00:40,5\n";
        // Two rows are enough: the tests look only at which file is open and whether lap work of
        // the first one came along.
        std::ofstream(second) << "t,w\n0,7\n1,8\n";
        // getenv gives null for an unset variable, and a std::string cannot be assigned from null.
        if (const char* p = std::getenv("PATH")) saved_path_env = p;
    }
    // The environment belongs to the whole process: without this, a fake chooser set by one test
    // would still be found by the next test run in it.
    void TearDown() override {
        ::setenv("PATH", saved_path_env.c_str(), 1);
        test::AppTest::TearDown();
    }
    // Two frames by default because dialog_drawn() reads WasActive, which ImGui fills at the start
    // of a frame from the frame before. After one frame a dialog just opened would not show yet,
    // and one just closed would still count as drawn.
    void frames(App& app, int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame([&] { app.update(); });
    }
    // Frames until `done` holds; false when the wait's limit passes first.
    bool frames_until(App& app, const std::function<bool()>& done) {
        // The chooser script is a separate process, so no fixed number of frames is sure to be
        // enough; each wait step draws one frame, which lets App::update notice its end.
        return test::eventually(done, [&] { frames(app, 1); });
    }
    // The desktop's chooser stands in as a script that answers `line`
    // (nothing: cancelled).
    void fake_chooser(const std::string& line) {
        // A program named zenity in a directory placed first on PATH is found before any installed
        // one.
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        const fs::path script = bin / "zenity";
        // An empty `line` gives a script that only exits with 1; otherwise it prints the path,
        // quoted so that spaces survive. The stream is a temporary, so the file is closed and
        // complete before it can be run.
        std::ofstream(script) << "#!/bin/sh\n" << (line.empty() ? "exit 1\n" : "echo '" + line + "'\n");
        // A file made by ofstream has no execute permission, and the script could not be started
        // without it.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + saved_path_env).c_str(), 1);
    }
    // ImGui identifies a window by the part of its name from ### on, so the lookup holds whatever
    // the title's language. A window never drawn gives null, which counts as not drawn.
    static bool dialog_drawn() {
        const ImGuiWindow* w = ImGui::FindWindowByName((std::string(unsaved_laps_title()) + "###unsaved_laps").c_str());
        return w && w->WasActive;
    }
    // An empty string when nothing is open, so a comparison fails cleanly instead of following a
    // null recording.
    static std::string source_of(const App& app) { return app.recording() ? app.recording()->source : ""; }
};

// Every kind of lap work makes the next opening ask; the lap-0 rule (a
// preference) and a fresh recording do not.
TEST_F(LeaveGuard, EveryKindOfLapWorkMakesAnOpeningAsk) {
    // `edit` changes the lap state of a freshly opened recording; `asks` is expected both of the
    // unsaved check and of the dialog.
    struct Case {
        const char* what;
        std::function<void(LapState&)> edit;
        bool asks;
    };
    // The edits write the state directly and never recompute the laps, so the change must be seen
    // in the settings or in `laps_edited`, not in the resulting laps. A default-made trigger
    // counts simply by being present.
    const Case cases[] = {
        {"nothing done", [](LapState&) {}, false},
        {"a cut by hand", [](LapState& l) { l.settings.manual.push_back(12.0); }, true},
        {"a trigger", [](LapState& l) { l.settings.trigger = TriggerConfig{}; }, true},
        {"a gate", [](LapState& l) { l.settings.gate = GateConfig{{45.0, 7.0}, {45.001, 7.0}}; }, true},
        {"a minimum lap time", [](LapState& l) { l.settings.min_lap_s = 9.0; }, true},
        {"a lap erased", [](LapState& l) { l.laps_edited = true; }, true},
        {"the lap-0 rule", [](LapState& l) { l.settings.lap0 = Lap0Config{}; }, false},
    };
    for (const Case& c : cases) {
        // A new App for each case, so that no edit of an earlier case can cause the question.
        App app(prefs_hiding_about(), std::nullopt);
        app.open_file(first);
        ASSERT_TRUE(app.recording()) << c.what;
        c.edit(app.lap_state());
        EXPECT_EQ(app.lap_work_unsaved(), c.asks) << c.what;
        // Hands over the path as if the chooser had returned it, with no process started. Without
        // lap work the second file opens within this call, which is why no frame is drawn before
        // the checks.
        app.take_chooser_answer(ChooserFor::OpenRecording, second);
        EXPECT_EQ(app.unsaved_laps_dialog_open(), c.asks) << c.what;
        EXPECT_EQ(source_of(app), (c.asks ? first : second).string()) << c.what << ": opened only without a question";
    }
}

TEST_F(LeaveGuard, CancelKeepsTheRecordingAndItsLapWork) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(first);
    // The cuts at 12 and 25 s below count only if the time column was read as 0 to 40 s.
    ASSERT_EQ(app.recording()->time.back(), 40.0);
    app.lap_state().settings.manual = {12.0, 25.0};
    // Writing the settings does not update the laps by itself. The two cuts split 0 to 40 s into
    // 0–12, 12–25 and 25–40, hence three laps.
    app.recompute_laps();
    const std::size_t laps = app.laps().size();
    EXPECT_EQ(laps, 3u);
    app.take_chooser_answer(ChooserFor::OpenRecording, second);
    frames(app);
    EXPECT_TRUE(dialog_drawn());
    app.answer_unsaved_laps(UnsavedLapsAnswer::Cancel);
    frames(app);
    EXPECT_FALSE(dialog_drawn());
    // Cancel must also forget the file that was waiting, not merely hide the dialog.
    EXPECT_FALSE(app.pending_leave());
    EXPECT_EQ(source_of(app), first.string());
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{12.0, 25.0}));
    EXPECT_EQ(app.laps().size(), laps);
    EXPECT_TRUE(app.lap_work_unsaved()) << "still unsaved: the next opening asks again";
}

TEST_F(LeaveGuard, DiscardOpensTheOtherFileWhoseLapsAreItsOwn) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(first);
    app.lap_state().settings.manual = {12.0};
    // An opening asked for directly goes through the same question as one coming from the chooser.
    app.request_open(second);
    app.answer_unsaved_laps(UnsavedLapsAnswer::Discard);
    EXPECT_EQ(source_of(app), second.string());
    EXPECT_TRUE(app.lap_state().settings.manual.empty());
    EXPECT_FALSE(app.unsaved_laps_dialog_open());
    // The comparison now starts from the second file's own settings, so the discarded cut no
    // longer counts as unsaved.
    EXPECT_FALSE(app.lap_work_unsaved());
}

TEST_F(LeaveGuard, SaveWritesTheQvrThenOpensTheOtherFile) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(first);
    app.lap_state().settings.manual = {12.0};
    const fs::path qvr = dir / "first.qvr";
    // Must be in place before the Save answer, which starts the chooser at once.
    fake_chooser(qvr.string());
    app.request_open(second);
    app.answer_unsaved_laps(UnsavedLapsAnswer::Save);
    ASSERT_TRUE(app.pending_chooser() == ChooserFor::SaveQvr) << app.status().error.value_or("");
    EXPECT_FALSE(app.unsaved_laps_dialog_open()) << "the chooser takes over";
    // Choosing the path, writing the QVR and opening the other file take an unknown number of
    // frames; the leave stays pending until the last of them is done.
    ASSERT_TRUE(frames_until(app, [&] { return !app.pending_leave(); }));
    EXPECT_EQ(source_of(app), second.string());
    // Read back from disk without App, so the check rests on what was written and not on what the
    // session remembers.
    auto back = read_qvr_file(qvr.string());
    ASSERT_TRUE(back.ok()) << back.error().en;
    ASSERT_TRUE(back->laps);
    EXPECT_EQ(back->laps->manual, (std::vector<double>{12.0}));

    // The saved file opens with its cuts and nothing to ask about.
    app.open_file(qvr);
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{12.0}));
    EXPECT_FALSE(app.lap_work_unsaved());
}

TEST_F(LeaveGuard, SaveChooserCancelledKeepsEverything) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(first);
    app.lap_state().settings.manual = {12.0};
    fake_chooser("");
    app.request_open(second);
    app.answer_unsaved_laps(UnsavedLapsAnswer::Save);
    // Waits for the chooser and not for the leave, so that the next check can tell whether the
    // cancelled chooser dropped the leave as well.
    ASSERT_TRUE(frames_until(app, [&] { return !app.pending_chooser(); }));
    EXPECT_FALSE(app.pending_leave());
    EXPECT_EQ(source_of(app), first.string());
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{12.0}));
}

TEST_F(LeaveGuard, SavingMarksTheWorkSavedUntilTheNextChange) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(first);
    app.lap_state().settings.manual = {12.0};
    app.take_chooser_answer(ChooserFor::SaveQvr, dir / "kept.qvr");
    // Completes the save without drawing frames; the unsaved check after it needs the finished
    // result.
    app.finish_qvr_save();
    EXPECT_FALSE(app.lap_work_unsaved());
    // The saved state is {12}, the current one {12, 30}: one cut more is enough to be unsaved
    // again.
    app.lap_state().settings.manual.push_back(30.0);
    EXPECT_TRUE(app.lap_work_unsaved());
}

// The no-overlap dialog's "load the video" closes the session: with lap work
// unsaved it asks first, and each answer does what it says.
TEST_F(LeaveGuard, LoadingAParkedVideoAsksFirst) {
    // Fills the pending import by hand and answers it at once, so no video file is read. The start
    // is 5.5 h (19800 s) past 1.7e9, and the shift of -5.5 matches that offset.
    const auto park = [](App& app) {
        Dataset video = test::seconds_of_data(1.7e9 + 5.5 * 3600, 60, "/videos/GX010001.MP4");
        app.pending_video_import() = PendingVideoImport{.telemetry = VideoTelemetry{std::move(video), std::nullopt},
                                                        .video_name = "GX010001.MP4", .shift = -5.5};
        app.answer_video_import(NoOverlapAnswer::LoadVideo);
    };
    // Cancel and Discard act at once and share one body; Save needs a chooser and frames, so it
    // has its own block below.
    for (const UnsavedLapsAnswer answer : {UnsavedLapsAnswer::Cancel, UnsavedLapsAnswer::Discard}) {
        App app(prefs_hiding_about(), std::nullopt);
        app.open_file(first);
        app.lap_state().settings.manual = {12.0};
        park(app);
        EXPECT_TRUE(app.unsaved_laps_dialog_open());
        EXPECT_EQ(source_of(app), first.string()) << "nothing closed before the answer";
        frames(app);
        EXPECT_TRUE(dialog_drawn());
        app.answer_unsaved_laps(answer);
        // Either answer settles the leave within the call, with no further frame.
        EXPECT_FALSE(app.pending_leave());
        if (answer == UnsavedLapsAnswer::Cancel) {
            EXPECT_EQ(source_of(app), first.string());
            EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{12.0}));
            EXPECT_TRUE(app.lap_work_unsaved());
        } else {
            EXPECT_EQ(source_of(app), "/videos/GX010001.MP4");
            EXPECT_TRUE(app.lap_state().settings.manual.empty());
        }
    }
    {  // Saved first: the QVR holds the cuts, then the video takes the session.
        App app(prefs_hiding_about(), std::nullopt);
        app.open_file(first);
        app.lap_state().settings.manual = {12.0};
        const fs::path qvr = dir / "before_video.qvr";
        fake_chooser(qvr.string());
        park(app);
        app.answer_unsaved_laps(UnsavedLapsAnswer::Save);
        // The leave ends only after the save, so the cuts are written while the first recording is
        // still the one open.
        ASSERT_TRUE(frames_until(app, [&] { return !app.pending_leave(); }));
        EXPECT_EQ(source_of(app), "/videos/GX010001.MP4");
        auto back = read_qvr_file(qvr.string());
        ASSERT_TRUE(back.ok()) << back.error().en;
        ASSERT_TRUE(back->laps);
        EXPECT_EQ(back->laps->manual, (std::vector<double>{12.0}));
    }
    {  // Nothing unsaved: no question.
        App app(prefs_hiding_about(), std::nullopt);
        app.open_file(first);
        park(app);
        // With nothing to lose, the video replaces the recording inside park() itself.
        EXPECT_FALSE(app.unsaved_laps_dialog_open());
        EXPECT_EQ(source_of(app), "/videos/GX010001.MP4");
    }
}

// Lap settings carried in a file that do not fit its recording are said on
// the status line and kept, so saving again loses nothing.
TEST_F(LeaveGuard, LapSettingsThatDoNotFitTheRecordingAreSaidAndKept) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(first);
    LapConfig& laps = app.lap_state().settings;
    // The recording has only the channel `v`, so this trigger cannot be found in it. Of the two
    // cuts, 12 s lies within 0 to 40 s and 900 s does not.
    laps.trigger = TriggerConfig{"rpm_from_another_logger", 4000, TriggerEdge::Rising};
    laps.manual = {12.0, 900.0};
    const fs::path qvr = dir / "carried.qvr";
    app.take_chooser_answer(ChooserFor::SaveQvr, qvr);
    app.finish_qvr_save();
    ASSERT_FALSE(app.status().error) << *app.status().error;

    app.open_file(qvr);
    ASSERT_TRUE(app.status().message);
    EXPECT_TRUE(app.status().message_is_error);
    const std::string& said = *app.status().message;
    EXPECT_NE(said.find("le canal de trigger « rpm_from_another_logger » est absent"), std::string::npos) << said;
    // The space before the 1 matters: without it a count such as 11 would match too.
    EXPECT_NE(said.find(" 1 coupe(s) hors de l'enregistrement"), std::string::npos) << said << ": only 900 s is outside";
    ASSERT_TRUE(app.lap_state().settings.trigger);
    EXPECT_EQ(app.lap_state().settings.trigger->channel, "rpm_from_another_logger");
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{12.0, 900.0}));
    // Settings that do not fit are still the ones the file holds, so keeping them is no change.
    EXPECT_FALSE(app.lap_work_unsaved());
}

// Quit asks too; discarding then closes the window.
TEST_F(LeaveGuard, QuitAsksThenDiscardCloses) {
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(first);
    app.lap_state().settings.gate = GateConfig{{45.0, 7.0}, {45.001, 7.0}};
    app.quit();
    frames(app);
    EXPECT_TRUE(dialog_drawn());
    // The close request lives outside App, so Cancel is tried before Discard: the true at the end
    // can then come only from discarding.
    EXPECT_FALSE(ui::close_requested());
    app.answer_unsaved_laps(UnsavedLapsAnswer::Cancel);
    EXPECT_FALSE(ui::close_requested());
    // The gate is still unsaved after Cancel, so this second Quit has a question for Discard to
    // answer.
    app.quit();
    app.answer_unsaved_laps(UnsavedLapsAnswer::Discard);
    EXPECT_TRUE(ui::close_requested());
}

} // namespace
} // namespace vorn
