// The video studio as the application hosts it: opening on the right
// layout, the window's frame, the library saved a second after the last
// change and at once on closing, the laps and views it is given, the export
// request's checks, the save dialog and the export's messages.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/app_fixture.h"
#include "core/studio/studio_state.h"
#include "core/video/ffmpeg_locate.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/fake_chooser.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using studio::Element;
using studio::MiseEnPage;

// Reads the raw bytes. A file that can't be opened gives an empty string, so a check for some text
// in a file that was never written fails cleanly.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Calls with the same name give equal layouts, so the tests can compare a loaded layout with a
// freshly built one.
MiseEnPage one_map_layout(std::string name) {
    return MiseEnPage{std::move(name), {Element{{0.1f, 0.1f, 0.3f, 0.3f}, studio::Plan{}}}};
}

Lap studio_test_lap(std::uint64_t number, double start, double end) { return Lap{number, start, end, false}; }

// Runs the application frame by frame without a real window. The library file lives in the test's
// own directory, so a test can write it before opening the studio, or read back what the
// application saved.
class StudioApp : public test::AppTest {
protected:
    fs::path library_file() const { return dir / ".vornviewer" / "studio.json"; }
    // Each pass is one whole application update. Only the last frame's drawing is kept, so a
    // drew_text check says nothing about the frames before it.
    void frames(App& app, int n = 2) {
        for (int i = 0; i < n; ++i) last_ = gui.frame([&] { app.update(); });
    }
    test::FakeChooser chooser{dir / "bin"};
    void fake_chooser(const std::string& line) { chooser.answer(line); }
    // Frames until the pending chooser has answered.
    void answer_chooser(App& app) {
        // The answer is taken in during an update, so waiting has to keep running frames; sleeping
        // alone would never clear the pending chooser.
        EXPECT_TRUE(test::eventually([&] { return !app.pending_chooser(); }, [&] { frames(app, 1); }));
    }
    // ImGui identifies a window by what follows "###", so this finds the studio in either language
    // although its visible title changes.
    static ImGuiWindow* studio_window() { return ImGui::FindWindowByName("###studio_video"); }
    static ImGuiWindow* child(const char* name) {
        // ImGui builds a child window's name from its parent's name, its own and an id, hence the
        // substring search. WasActive is set when a frame starts, from the frame before, so the
        // child must have been drawn in the last frame but one: run at least two frames first.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find(name) != std::string_view::npos && w->WasActive) return w;
        return nullptr;
    }
    // A click on the window's title-bar close button.
    void close_window(App& app) {
        ImGuiWindow* w = studio_window();
        // A fatal assertion in a helper only returns from the helper; the calling test goes on and
        // its later checks fail too.
        ASSERT_NE(w, nullptr);
        const ImGuiStyle& st = ImGui::GetStyle();
        // The centre of ImGui's close button, a square one font size wide, set in from the right
        // edge by the frame padding. With 4 px of padding and a 13 px font that is 10.5 px from
        // the edge.
        const float x = w->Pos.x + w->Size.x - st.FramePadding.x - ImGui::GetFontSize() * 0.5f;
        const float y = w->Pos.y + w->TitleBarHeight() * 0.5f;
        gui.click(x, y, [&] { frames(app, 1); });
        frames(app, 1);
    }
    // The default path names no file: the tests using it need a video to be present in the
    // session, not pictures decoded from it.
    void use_video(App& app, const char* path = "/nonexistent/run.mp4") {
        app.video() = VideoWindow::create(VideoSource{std::nullopt, path, 0.0, false});
    }
    std::string status_fr(App& app) {
        // A dash stands for no status, so a missing message shows up as a readable mismatch
        // instead of reading an empty optional.
        const auto& s = app.studio().export_status;
        return s ? s->text.fr : std::string("-");
    }
    // Owned by ImGui and valid only until the next frame starts; null until frames() has run.
    ImDrawData* last_ = nullptr;
};

// Each block destroys its application before the next one writes the library file, because an
// application that ends can still save a waiting change over it.
TEST_F(StudioApp, OpensOnTheWorkingLayoutElseTheSavedOneElseTheDefault) {
    {  // no file: the default layout of the recording
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_studio();
        EXPECT_TRUE(app.studio_open());
        EXPECT_EQ(app.studio().current, studio::default_studio_layout(nullptr));
    }
    {  // the library's last layout when it has elements
        studio::StudioState st;
        st.current = one_map_layout("mine");
        ASSERT_TRUE(studio::save_studio_library(st, library_file()));
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_studio();
        EXPECT_EQ(app.studio().current, one_map_layout("mine"));
        // The working layout survives closing and reopening, and the file is
        // read again at each opening.
        app.studio().current.elements.push_back(Element{{0.5f, 0.5f, 0.2f, 0.2f}, studio::Plan{}});
        // A copy, taken before the window closes, so the later comparison is not of the layout
        // with itself.
        const MiseEnPage edited = app.studio().current;
        frames(app);
        close_window(app);
        EXPECT_FALSE(app.studio_open());
        // Written after the closing, which saves the library itself and would replace this. The
        // file now differs in both parts: after reopening, 77 shows it was read again, while the
        // edited layout shows that "other" did not displace the working one.
        st.library.export_.debit_mbps = 77;
        st.current = one_map_layout("other");
        ASSERT_TRUE(studio::save_studio_library(st, library_file()));
        app.carry_out(AppAction::VideoStudio);
        EXPECT_TRUE(app.studio_open());
        EXPECT_EQ(app.studio().current, edited);
        EXPECT_EQ(app.studio().library.export_.debit_mbps, 77u);
    }
    {  // a last layout without elements: the default
        studio::StudioState st;
        // The layout has a name but no elements: it is the lack of elements that sends the studio
        // to the default.
        st.current = MiseEnPage{"empty", {}};
        ASSERT_TRUE(studio::save_studio_library(st, library_file()));
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_studio();
        EXPECT_EQ(app.studio().current, studio::default_studio_layout(nullptr));
    }
}

TEST_F(StudioApp, WindowFrameAndTheNoVideoNotice) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.open_studio();
    frames(app, 3);
    ImGuiWindow* w = studio_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->SizeFull.x, 1180.0f);
    EXPECT_EQ(w->SizeFull.y, 700.0f);
    EXPECT_TRUE(test::drew_text(last_, "Studio vidéo"));
    ImGuiWindow* bottom = child("studio_bas");
    ImGuiWindow* side = child("studio_panneau");
    ASSERT_TRUE(bottom && side);
    EXPECT_EQ(bottom->Size.y, 64.0f);
    EXPECT_EQ(side->Size.x, 270.0f);
    EXPECT_TRUE(test::drew_text(last_, "Pas de vidéo dans la séance : les cadres vidéo restent vides."));

    use_video(app);
    frames(app, 2);
    EXPECT_FALSE(test::drew_text(last_, "Pas de vidéo dans la séance : les cadres vidéo restent vides."));
    app.prefs().lang = Lang::En;
    frames(app, 2);
    EXPECT_TRUE(test::drew_text(last_, "Video studio"));
}

TEST_F(StudioApp, LibrarySavedASecondAfterTheLastChangeAndAtOnceOnClosing) {
    using std::chrono::milliseconds;
    App app(test::prefs_hiding_about(), std::nullopt);
    studio::Instant now{};
    // Time moves only when the test advances now, which the clock reads by reference, so the
    // delays below are exact and need no sleeping.
    app.set_studio_clock([&] { return now; });
    app.open_studio();
    frames(app);
    EXPECT_FALSE(fs::exists(library_file())) << "opening changes nothing";

    for (int i = 0; i < 3; ++i) {  // continuous editing: 0.9 s after each change, nothing written
        // The rounds set 10, 11 and 12 at 0, 0.9 and 1.8 s. A delay counted from the first change
        // would write in the second round, at 1.8 s; counted from the latest one, it has reached
        // only 0.9 s each time.
        app.studio().library.export_.debit_mbps = 10 + i;
        frames(app, 1);
        // The test only edited the library, so the frame itself must have noticed the change and
        // noted its time.
        ASSERT_TRUE(app.studio().dirty_since);
        now += milliseconds(900);
        frames(app, 1);
        EXPECT_FALSE(fs::exists(library_file()));
    }
    // Past a second without change: written.
    now += milliseconds(101);
    // The last change is now 900 + 101 = 1001 ms old, just past the second, and the file must hold
    // the last value, 12.
    frames(app, 1);
    ASSERT_TRUE(fs::exists(library_file()));
    EXPECT_NE(read_all(library_file()).find("\"debit_mbps\": 12"), std::string::npos);
    EXPECT_FALSE(app.studio().dirty_since);

    // Closing writes at once; a change made while closed is written on the next frame.
    app.studio().library.export_.debit_mbps = 40;
    // Lets the application notice the change. The clock stands still from here on, so the write
    // can come only from the closing, not from the delay.
    frames(app, 1);
    close_window(app);
    EXPECT_NE(read_all(library_file()).find("\"debit_mbps\": 40"), std::string::npos);
    app.studio().library.canaux_gpmf = {"v"};
    // With the studio closed, the test marks the change itself. The mark is zero seconds old on
    // the next frame, so the write shows that the delay does not apply while closed.
    app.studio().dirty_since = now;
    frames(app, 1);
    EXPECT_NE(read_all(library_file()).find("\"v\""), std::string::npos);
}

TEST_F(StudioApp, AChangeStillWaitingIsWrittenWhenTheProgramEnds) {
    {
        App app(test::prefs_hiding_about(), std::nullopt);
        app.open_studio();
        frames(app, 1);
        app.studio().library.export_.debit_mbps = 66;
        frames(app, 1);
        ASSERT_TRUE(app.studio().dirty_since);
        // Less than a second has passed on the application's own clock, so nothing is written yet;
        // the value found after the block comes from the application's destruction.
        EXPECT_FALSE(fs::exists(library_file()));
    }
    EXPECT_NE(read_all(library_file()).find("\"debit_mbps\": 66"), std::string::npos);
    {  // an application that never opened the studio writes nothing
        // The file from the first block would otherwise hide whether this second application wrote
        // one.
        fs::remove(library_file());
        App app(test::prefs_hiding_about(), std::nullopt);
        frames(app, 1);
    }
    EXPECT_FALSE(fs::exists(library_file()));
}

TEST_F(StudioApp, LapsTicksViewsAndTime) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt, 100));
    use_video(app);
    app.open_studio();
    app.lap_state().laps = {studio_test_lap(1, 0, 30), studio_test_lap(2, 30, 60), studio_test_lap(3, 60, 95)};
    frames(app, 1);
    // These are positions in the lap list, counted from zero, not lap numbers: 1 unticks lap
    // number 2.
    app.studio().excluded_laps = {1};
    frames(app, 1);
    EXPECT_EQ(app.studio().excluded_laps, (std::set<std::size_t>{1})) << "kept while the laps stay";
    // The lap removed is the last one, so position 1 still names the same lap. The ticks are reset
    // because the count changed, not because a position ran out of range.
    app.lap_state().laps.pop_back();
    frames(app, 1);
    EXPECT_TRUE(app.studio().excluded_laps.empty()) << "another lap count: every lap ticked again";

    // The layout's video elements are the video's extra views while open.
    app.studio().current = MiseEnPage{"", {Element{{0, 0, 1, 1}, studio::Video{-90, 5, 80}},
                                           Element{{0, 0, 0.5f, 0.5f}, studio::Plan{}},
                                           Element{{0, 0, 0.5f, 0.5f}, studio::Video{180, 0, 100}}}};
    frames(app, 1);
    ASSERT_TRUE(app.video()->extra_views);
    // Only the video elements count, in layout order; the map between them is skipped. Closing the
    // studio must empty the optional again.
    EXPECT_EQ(*app.video()->extra_views, (std::vector<ViewAngles>{{-90, 5, 80}, {180, 0, 100}}));
    close_window(app);
    EXPECT_FALSE(app.video()->extra_views);

    // The studio's instant: the shown frame's recording time, else the cursor.
    app.set_cursor_time(42);
    // NaN means that no frame has been shown, so the cursor's 42 s is used.
    app.video()->last_frame_time = VideoView::kNaN;
    EXPECT_DOUBLE_EQ(app.studio_time(), 42);
    app.video()->offset_s = 2;
    app.video()->last_frame_time = 12;
    // The frame's time is on the video's clock: 12 s less the offset of 2 s gives 10 s in the
    // recording, and the cursor no longer counts.
    EXPECT_DOUBLE_EQ(app.studio_time(), 10);
}

// Each step removes just the obstacle reported before it, so the next message shows which check
// comes next: video, graphics card, then ticked laps. Reordering the checks in the application
// breaks this test.
TEST_F(StudioApp, ExportRequestChecksInOrderBeforeAnyDialog) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt, 100));
    app.open_studio();
    app.lap_state().laps = {studio_test_lap(1, 0, 30), studio_test_lap(2, 30, 60)};
    frames(app, 1);
    bool gl = false;
    app.set_studio_gl_probe([&] { return gl; });
    fake_chooser("");  // a dialog opened by mistake would show in the pending chooser

    app.request_studio_export();
    EXPECT_EQ(status_fr(app), "Pas de vidéo dans la séance.");
    use_video(app);
    app.request_studio_export();
    EXPECT_EQ(status_fr(app), "Carte graphique indisponible.");
    EXPECT_EQ(app.studio().export_status->text.en, "Graphics card unavailable.");
    EXPECT_TRUE(app.studio().export_status->error);
    gl = true;
    // Skipped only here, not at the top, so the first two refusals are tested even on a machine
    // without ffmpeg.
    if (!video::cached_ffmpeg_location()) GTEST_SKIP() << "absent: ffmpeg";
    app.studio().library.export_.plage = studio::Plage::Tours;
    app.studio().excluded_laps = {0, 1};
    // Both laps are unticked. This matters only because the export range was just set to the laps.
    app.request_studio_export();
    EXPECT_EQ(status_fr(app), "Aucun tour coché.");
    EXPECT_FALSE(app.pending_chooser());
    EXPECT_FALSE(app.studio_export_proposal());
}

TEST_F(StudioApp, SaveDialogProposesTheNameAndRefusesTheSource) {
    if (!video::cached_ffmpeg_location()) GTEST_SKIP() << "absent: ffmpeg";
    const fs::path videos = dir / "videos";
    fs::create_directories(videos);
    const fs::path source = videos / "run.mp4";
    // Plain text is enough, since every export here is cancelled or refused; the same text is read
    // back at the end to show that the source was left untouched.
    std::ofstream(source) << "not really a film";
    fs::create_directory_symlink(videos, dir / "linked");

    App app(test::prefs_hiding_about(), std::nullopt);
    app.set_studio_gl_probe([] { return true; });
    app.open_studio();
    use_video(app, source.c_str());
    app.studio().library.export_.plage = studio::Plage::Tours;  // no laps: the whole film

    // Cancelled: nothing said.
    fake_chooser("");
    app.request_studio_export();
    ASSERT_EQ(app.pending_chooser(), ChooserFor::StudioExport);
    EXPECT_EQ(app.studio_export_proposal(), "run_studio.mp4");
    answer_chooser(app);
    EXPECT_FALSE(app.studio().export_status);
    EXPECT_FALSE(app.studio_exporting());
    // What the chooser program was started with: the proposal must sit in the source's own folder,
    // and the dialog must filter on mp4 files.
    const std::string args = chooser.args();
    EXPECT_NE(args.find((videos / "run_studio.mp4").string()), std::string::npos) << args;
    EXPECT_NE(args.find("*.mp4"), std::string::npos) << args;

    // The source itself, named plainly, through "./" or through a linked folder: refused.
    const fs::path same_names[] = {source, videos / "." / "run.mp4", dir / "linked" / "run.mp4"};
    for (const fs::path& chosen : same_names) {
        fake_chooser(chosen.string());
        app.request_studio_export();
        answer_chooser(app);
        EXPECT_EQ(status_fr(app), "Le fichier exporté ne peut pas remplacer la vidéo d'origine.") << chosen;
        EXPECT_FALSE(app.studio_exporting());
        // Cleared so that the next round can't pass on the message left by this one.
        app.studio().export_status.reset();
    }
    EXPECT_EQ(read_all(source), "not really a film");
}

TEST(StudioHost, TickedSpanNamesAndSameFile) {
    const std::vector<Lap> laps = {studio_test_lap(1, 10, 40), studio_test_lap(2, 40, 70), studio_test_lap(3, 70, 100)};
    struct Case {
        std::set<std::size_t> excluded;
        std::optional<std::array<double, 3>> span;  // count, start, end
    };
    const Case cases[] = {
        {{}, std::array{3.0, 10.0, 100.0}},
        {{1}, std::array{2.0, 10.0, 100.0}},  // first to last, the gap included
        {{0, 2}, std::array{1.0, 40.0, 70.0}},
        {{0, 1, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<TickedSpan> s = ticked_laps_span(laps, c.excluded);
        ASSERT_EQ(s.has_value(), c.span.has_value());
        if (!s) continue;
        // The table keeps the count with the two times in one array of doubles, hence the
        // conversion.
        EXPECT_EQ(double(s->count), (*c.span)[0]);
        EXPECT_EQ(s->start, (*c.span)[1]);
        EXPECT_EQ(s->end, (*c.span)[2]);
    }
    EXPECT_FALSE(ticked_laps_span({studio_test_lap(1, 5, 5)}, {})) << "an empty span is none";
    const studio::StudioLaps shown = studio_laps(laps, {1}, true);
    ASSERT_EQ(shown.laps.size(), 3u);
    EXPECT_EQ(shown.laps[0].label, "OUT");
    EXPECT_EQ(shown.laps[2].label, "IN");
    EXPECT_EQ(shown.laps[1].lap_time, 30.0);
    // Two laps are ticked, but the span runs from 10 to 100 s, 90 s with the unticked lap in the
    // middle included; the ticked laps alone add up to 60 s.
    EXPECT_EQ(shown.ticked, (std::pair<std::size_t, double>{2, 90.0}));

    EXPECT_EQ(studio_export_name("/v/run.mp4"), "run_studio.mp4");
    // The extension is dropped whatever its case, and the result ends in a lower-case one.
    EXPECT_EQ(studio_export_name("/v/GX010001.MP4"), "GX010001_studio.mp4");
    // A path ending in a slash has no file name, so "video" takes the place of the stem.
    EXPECT_EQ(studio_export_name("/v/"), "video_studio.mp4");
    EXPECT_EQ(studio_export_name(""), "video_studio.mp4");

    const fs::path d = fs::temp_directory_path() / "vorn_studio_same_file";
    // A run that was cut short may have left the folder behind, and creating a link that already
    // exists would throw.
    fs::remove_all(d);
    fs::create_directories(d / "sub");
    std::ofstream(d / "a.mp4") << "a";
    std::ofstream(d / "b.mp4") << "b";
    fs::create_hard_link(d / "a.mp4", d / "hard.mp4");
    fs::create_symlink(d / "a.mp4", d / "soft.mp4");
    EXPECT_TRUE(same_file(d / "a.mp4", d / "a.mp4"));
    EXPECT_TRUE(same_file(d / "sub" / ".." / "a.mp4", d / "a.mp4"));
    // A hard link has a path of its own that no path resolution leads back to the first name, so
    // the files themselves must be compared, not just their names.
    EXPECT_TRUE(same_file(d / "hard.mp4", d / "a.mp4"));
    EXPECT_TRUE(same_file(d / "soft.mp4", d / "a.mp4"));
    EXPECT_FALSE(same_file(d / "b.mp4", d / "a.mp4"));
    // The usual case for an export: the chosen file doesn't exist yet. It must count as a
    // different file, without an exception.
    EXPECT_FALSE(same_file(d / "new.mp4", d / "a.mp4"));
    fs::remove_all(d);
}

TEST(StudioHost, ExportMessagesProgressOutcomeAndASilentEnd) {
    using studio::ExportDone;
    using studio::ExportFinished;
    using studio::ExportProgress;
    // Shared by the three blocks, so each outcome also has to replace the status left by the one
    // before.
    studio::StudioState s;
    {  // progress, then success
        auto [tx, rx] = make_channel<studio::StudioExportMessage>();
        StudioExportRun run(std::move(rx), std::make_shared<std::atomic<bool>>(false));
        EXPECT_FALSE(run.poll(s)) << "nothing yet";
        tx.send(ExportProgress{3, 90});
        tx.send(ExportProgress{5, 90});
        // One poll takes in all the waiting messages and the latest progress wins: 5, not 3. It
        // returns true only once the run is over.
        EXPECT_FALSE(run.poll(s));
        EXPECT_EQ(s.export_done, 5u);
        EXPECT_EQ(s.export_total, 90u);
        tx.send(ExportFinished{ExportDone{"/out/x.mp4", "libx264", false}});
        EXPECT_TRUE(run.poll(s));
        ASSERT_TRUE(s.export_status);
        EXPECT_FALSE(s.export_status->error);
        EXPECT_EQ(s.export_status->text.fr, "Exporté : /out/x.mp4");
        EXPECT_EQ(s.export_status->text.en, "Exported: /out/x.mp4");
    }
    {  // a failure keeps its own text
        auto [tx, rx] = make_channel<studio::StudioExportMessage>();
        StudioExportRun run(std::move(rx), nullptr);
        // The final message carries either the finished export or a text in both languages; the
        // latter is shown as it is and marked as an error.
        tx.send(ExportFinished{Msg{"Disque plein.", "Disk full."}});
        EXPECT_TRUE(run.poll(s));
        EXPECT_TRUE(s.export_status->error);
        EXPECT_EQ(s.export_status->text.en, "Disk full.");
    }
    {  // the thread went without its final message: an error, not "exporting" forever
        auto [tx, rx] = make_channel<studio::StudioExportMessage>();
        StudioExportRun run(std::move(rx), nullptr);
        // Still unread when the sender goes away, so a single poll must get past this message and
        // then notice that the channel is closed.
        tx.send(ExportProgress{1, 2});
        { auto gone = std::move(tx); }
        EXPECT_TRUE(run.poll(s));
        EXPECT_TRUE(s.export_status->error);
        EXPECT_EQ(s.export_status->text.fr, "L'export s'est arrêté sans résultat.");
        EXPECT_EQ(s.export_status->text.en, "The export stopped without a result.");
    }
}

} // namespace
} // namespace vorn
