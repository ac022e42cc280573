// The frame's windows on files: the folder browser (its folder chosen, its
// rows, a file opened from it), the QVR metadata viewer (loaded from the menu
// or its chooser, its tree, filter, text and copy) and the linked-video
// choice that a QVR file paired by the folder analysis raises.
#include "app/file_windows.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "app/menus.h"
#include "core/import/folder_links.h"
#include "core/qvr/qvr_writer.h"
#include "support/drawn_text.h"
#include "support/testdata.h"
#include "../core/import/folder_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::prefs_hiding_about;

class FileWindowsApp : public test::AppTest {
protected:
    // A folder of its own below the fixture's directory, so that the browser and the folder
    // analysis see only what a test has put there.
    fs::path data = dir / "data";
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(data);
    }
    // Writes 60 seconds of data starting at `start`, in UTC seconds, with an empty lap setup. With
    // `link` the file also carries its own stored video link, which is separate from the folder's
    // links file.
    void put_qvr(const std::string& name, double start, std::optional<VideoLien> link = std::nullopt) {
        const Dataset ds = test::seconds_of_data(start, 60, "");
        ASSERT_TRUE(write_qvr_file((data / name).string(), ds, LapConfig{}, {}, link));
    }
    // A camera file with a movie header and no telemetry.
    void put_video(const std::string& name, double start) {
        // `start` is in Unix seconds and the movie header counts from the MP4 epoch, hence the
        // sum. The cast drops fractions, so the tests use whole seconds.
        const test::Buf b = test::camera_file(test::kMp4Epoch + std::uint32_t(start), 60'000);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the helper returns.
        std::ofstream(data / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // The folder's links file pairing `qvr` with each video (started at the given times).
    void link(const std::string& qvr, const std::vector<std::pair<std::string, double>>& videos) {
        // The QVR entry always covers kTen to kTen + 60, whatever the file holds. Videos are
        // stored in the order given, so a test can pass them unsorted. Saving writes the whole
        // document, so a second call replaces the earlier pairs.
        dossier::Correspondances doc;
        doc.qvr.push_back({qvr, test::kTen, test::kTen + 60, dossier::HeureSource::Gps});
        for (const auto& [name, start] : videos) {
            doc.videos.push_back({name, start, start + 60, dossier::HeureSource::Camera});
            doc.liens.push_back({qvr, name});
        }
        ASSERT_TRUE(dossier::save_folder_links(doc, data));
    }
    void frames(App& app, int n = 2) {
        // `drawn_` is ImGui's draw data of the last frame and is valid only until the next one
        // begins. A position needed later must be copied out first.
        for (int i = 0; i < n; ++i) drawn_ = gui.frame([&] { app.update(); });
    }
    bool shows(std::string_view text) const { return test::drew_text(drawn_, text); }
    ImDrawData* drawn_ = nullptr;
};

TEST_F(FileWindowsApp, BrowserListsTheChosenFolderAndKeepsItWhenCancelled) {
    // Two known types and one unknown. The rows must leave out notes.txt and sort without regard
    // to case: by plain character codes "B.csv" would come before "a.ld".
    std::ofstream(data / "B.csv") << "t,v\n0,1\n";
    std::ofstream(data / "a.ld") << "x";
    std::ofstream(data / "notes.txt") << "x";
    App app(prefs_hiding_about(), std::nullopt);
    MenuState& m = app.menu_state();
    m.browse_pane_open = true;
    frames(app);
    EXPECT_TRUE(shows("(aucun dossier)"));
    EXPECT_TRUE(shows("Aucun fichier reconnu dans ce dossier."));

    // The answer is handed in directly, as if the system's folder dialog had returned it.
    app.take_chooser_answer(ChooserFor::BrowseFolder, data);
    EXPECT_EQ(m.browse_folder, data);
    ASSERT_EQ(app.browse_rows().size(), 2u);
    EXPECT_EQ(app.browse_rows()[0].name, "a.ld");
    EXPECT_EQ(app.browse_rows()[1].name, "B.csv");
    app.take_chooser_answer(ChooserFor::BrowseFolder, std::nullopt);  // cancelled
    EXPECT_EQ(m.browse_folder, data);
    EXPECT_EQ(app.browse_rows().size(), 2u);
    frames(app, 3);
    EXPECT_TRUE(shows(data.string()));
    EXPECT_TRUE(shows("B.csv"));
    EXPECT_FALSE(shows("Aucun fichier reconnu dans ce dossier."));

    // Two rows become one, which shows that choosing the same folder again is not skipped as "no
    // change".
    fs::remove(data / "a.ld");
    app.take_chooser_answer(ChooserFor::BrowseFolder, data);  // chosen again: listed again
    EXPECT_EQ(app.browse_rows().size(), 1u);

    open_browse_pane(app);  // a folder is listed: the menu shows it without asking
    EXPECT_FALSE(app.pending_chooser());
    EXPECT_FALSE(app.status().message);
}

TEST_F(FileWindowsApp, ADoubleClickInTheBrowserOpensTheFileAndClosesIt) {
    fs::copy_file(test::fixture("csv/logger_sample.csv"), data / "run.csv");
    App app(prefs_hiding_about(), std::nullopt);
    app.take_chooser_answer(ChooserFor::BrowseFolder, data);
    app.menu_state().browse_pane_open = true;
    frames(app, 3);
    // The row is found by its drawn text, and the centre of that text is where the pointer goes.
    const std::optional<test::TextBox> name = test::find_text(drawn_, "run.csv");
    ASSERT_TRUE(name);
    const ImVec2 at = name->centre();
    auto step = [&] { drawn_ = gui.frame([&] { app.update(); }); };
    gui.click(at.x, at.y, step);
    EXPECT_FALSE(app.recording()) << "one click opens nothing";
    // The second press at the same place makes the double-click. The file opens on the press, so
    // the checks come before the button is released.
    gui.mouse(at.x, at.y, true);
    step();
    EXPECT_FALSE(app.menu_state().browse_pane_open) << "closed in the frame of the double-click";
    ASSERT_TRUE(app.recording());
    EXPECT_EQ(app.recording()->source, (data / "run.csv").string());
    // Released and drawn once more, so that the button is not left down.
    gui.mouse(at.x, at.y, false);
    step();
}

TEST_F(FileWindowsApp, MetadataOfTheOpenQvrFileOrOfAChosenOne) {
    put_qvr("run.qvr", test::kTen);
    std::ofstream(data / "run.csv") << "t,v\n0,1\n1,2\n";
    App app(prefs_hiding_about(), std::nullopt);
    MetaViewer& v = app.meta_viewer();
    // Cancelling before anything was loaded must not open an empty viewer.
    app.take_chooser_answer(ChooserFor::QvrMetadata, std::nullopt);  // cancelled
    EXPECT_FALSE(v.open);
    EXPECT_FALSE(v.path);

    app.open_file(data / "run.csv");
    EXPECT_FALSE(app.current_file_is_qvr());
    app.take_chooser_answer(ChooserFor::QvrMetadata, data / "run.csv");
    EXPECT_TRUE(v.open);
    // The content holds either an error or the loaded document. An error still opens the window,
    // showing the reader's text and no copy button.
    ASSERT_TRUE(std::get_if<MetaError>(&v.content)) << "not a QVR file: the reader's error";
    frames(app);
    EXPECT_TRUE(shows(std::get<MetaError>(v.content).text));
    EXPECT_FALSE(shows("Copier"));

    app.open_file(data / "run.qvr");
    // The result is an optional path: empty for the CSV above, and the file itself here.
    EXPECT_EQ(app.current_file_is_qvr(), data / "run.qvr");
    open_qvr_metadata(app);  // the open file's, at once
    EXPECT_EQ(v.path, data / "run.qvr");
    ASSERT_TRUE(std::get_if<MetaLoaded>(&v.content));
    frames(app);
    EXPECT_TRUE(shows("epoch_utc :"));
    // The file's start, kTen, written out as a date next to the raw number.
    EXPECT_TRUE(shows("2024-05-01 10:00:00.000 UTC"));
    EXPECT_TRUE(shows("Copier"));

    // A cancelled chooser leaves what is shown.
    app.take_chooser_answer(ChooserFor::QvrMetadata, std::nullopt);
    EXPECT_EQ(v.path, data / "run.qvr");
    v.open = false;
    frames(app);
    EXPECT_FALSE(shows("epoch_utc :"));
}

TEST_F(FileWindowsApp, RenamedQvrFileIsNoLongerTheCurrentOne) {
    put_qvr("run.qvr", test::kTen);
    App app(prefs_hiding_about(), data / "run.qvr");
    EXPECT_TRUE(app.current_file_is_qvr());
    // The App has not been told of the rename, so the answer has to come from looking at the disk.
    fs::rename(data / "run.qvr", data / "moved.qvr");
    EXPECT_FALSE(app.current_file_is_qvr()) << "an existing file only";
}

// One window holding the tree of `doc` under `filter`.
struct TreeHarness {
    // The window is very tall so that all rows fit. ImGui does not draw text outside the visible
    // area, and a row cut off there would pass for a hidden one.
    test::HeadlessImGui gui{1200, 2400};
    ImDrawData* drawn = nullptr;
    void draw(const json::BufferedValue& doc, std::string_view filter) {
        drawn = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 2400));
            ImGui::Begin("tree", nullptr, ImGuiWindowFlags_NoDecoration);
            // The children point into `doc`, which has to stay alive while the frame is drawn.
            const std::vector<JsonChild> top = json_top_children(doc);
            for (std::size_t i = 0; i < top.size(); ++i) json_tree_node(top[i].key, *top[i].value, filter, int(i), 0);
            ImGui::End();
        });
    }
    bool shows(std::string_view text) const { return test::drew_text(drawn, text); }
};

// members(3) gives {"m0":0,"m1":1,"m2":2}. The text goes through the real parser, and value()
// throws if that fails.
json::BufferedValue members(int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) text += fmt::format("{}\"m{}\":{}", i ? "," : "", i, i);
    return json::value_from_text(text + "}").value();
}

TEST(MetaTree, TopLevelBranchesOpenWithFewerThanThirteenChildrenNestedOnesClosed) {
    set_language(0);
    // The two sides of the limit: with 12 children the branch starts open, with 13 closed.
    for (int n : {12, 13}) {
        json::BufferedValue doc;
        doc.node = json::BufferedValue::Object{{"obj", members(n)},
                                               {"deep", json::value_from_text(R"({"d":1,"inner":{"leaf":"x"}})").value()}};
        TreeHarness t;
        t.draw(doc, "");
        t.draw(doc, "");
        // In fmt the doubled braces are literal ones, so n = 12 looks for "obj  {12}", the row's
        // key and child count.
        EXPECT_TRUE(t.shows(fmt::format("obj  {{{}}}", n)));
        EXPECT_EQ(t.shows("m0 :"), n == 12) << n;
        EXPECT_TRUE(t.shows("inner  {1}")) << "the small top-level branch is open";
        EXPECT_FALSE(t.shows("leaf :")) << "the nested one is not";
    }
}

TEST(MetaTree, FilterShowsMatchesOpenWithTheirDates) {
    set_language(0);
    // Keys on both sides of the filter "epoch": a number, a null, a nested match below "video",
    // and "epoc", which is one letter short. The value "%s%n" would show if text were used as a
    // format.
    const json::BufferedValue doc = json::value_from_text(
        R"({"format":1,"epoch_utc":1714557600.25,"epoch_hint_utc":null,"channels":[{"name":"v"}],
            "video":{"file":"a.mp4","epoch_x":{"k":"%s%n"}}, "epoc":1714557600})").value();
    TreeHarness t;
    t.draw(doc, "epoch");
    t.draw(doc, "epoch");
    EXPECT_TRUE(t.shows("epoch_utc :"));
    // The fraction .25 of the value comes out as 250 milliseconds.
    EXPECT_TRUE(t.shows("2024-05-01 10:00:00.250 UTC"));
    EXPECT_TRUE(t.shows("epoch_hint_utc :"));
    EXPECT_TRUE(t.shows("video  {2}")) << "an ancestor of a match";
    EXPECT_TRUE(t.shows("epoch_x  {1}"));
    EXPECT_TRUE(t.shows("\"%s%n\"")) << "under a matching key all shows, open, as text";
    // Not one of these keys contains "epoch". "file" is next to a match without being above it, so
    // the open "video" branch must still leave it out.
    for (const char* hidden : {"format :", "channels  [1]", "file :", "epoc :"}) EXPECT_FALSE(t.shows(hidden)) << hidden;

    t.draw(doc, "");
    t.draw(doc, "");
    EXPECT_TRUE(t.shows("format :"));
    EXPECT_TRUE(t.shows("epoc :"));
    // The date depends on the key and not on the size of the number. The .000 date could only come
    // from "epoc", as epoch_utc ends in .250.
    EXPECT_FALSE(t.shows("2024-05-01 10:00:00.000 UTC")) << "\"epoc\" gets no date";
}

TEST_F(FileWindowsApp, TextModeKeepsTheFilterAndCopyPutsThePrettyText) {
    put_qvr("run.qvr", test::kTen);
    App app(prefs_hiding_about(), std::nullopt);
    app.show_qvr_metadata(data / "run.qvr");
    MetaViewer& v = app.meta_viewer();
    v.filter = "epoch";
    frames(app);
    EXPECT_FALSE(shows("format :"));
    ASSERT_TRUE(test::find_text(drawn_, "Texte"));
    // The centre is copied before the click, since the click draws new frames and replaces
    // `drawn_`.
    const ImVec2 text_mode = test::find_text(drawn_, "Texte")->centre();
    gui.click(text_mode.x, text_mode.y, [&] { drawn_ = gui.frame([&] { app.update(); }); });
    EXPECT_EQ(v.mode, MetaViewMode::Text);
    EXPECT_EQ(v.filter, "epoch");
    frames(app);
    // The filter is kept but applies to the tree only: the text shows "format" although it does
    // not match "epoch".
    EXPECT_TRUE(shows("\"format\": 1,"));

    // Searched again, because the text view has been drawn since the last search.
    const std::optional<test::TextBox> copy = test::find_text(drawn_, "Copier");
    ASSERT_TRUE(copy);
    gui.click(copy->centre().x, copy->centre().y, [&] { drawn_ = gui.frame([&] { app.update(); }); });
    ASSERT_TRUE(ImGui::GetClipboardText());
    // The copy is the whole pretty text, whatever the filter says.
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), std::get<MetaLoaded>(v.content).pretty);
}

TEST_F(FileWindowsApp, OpeningALinkedQvrAsksWhichVideoTheStoredLinkSelected) {
    VideoLien stored;
    stored.file = "D:\\rushes\\B.MP4";  // saved on another machine; found here by name in any case
    stored.rec_time_s = 2.0;
    put_qvr("run.qvr", test::kTen, stored);
    put_qvr("other.qvr", test::kTen);
    put_video("a.mp4", test::kTen - 30);
    put_video("b.mp4", test::kTen + 5);
    // Given with the later video first, so that the order of the candidates can only come from
    // their start times.
    link("run.qvr", {{"b.mp4", test::kTen + 5}, {"a.mp4", test::kTen - 30}});

    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(data / "run.qvr");
    ASSERT_TRUE(app.linked_video_choice());
    const LinkedVideoChoice& c = *app.linked_video_choice();
    EXPECT_EQ(c.recording_name, "run.qvr");
    ASSERT_EQ(c.candidates.size(), 2u);
    EXPECT_EQ(c.candidates[0].name, "a.mp4") << "earliest first";
    EXPECT_EQ(c.candidates[1].name, "b.mp4");
    // The stored path "D:\rushes\B.MP4" is matched by its file name alone and without regard to
    // case, which selects b.mp4, the second candidate.
    EXPECT_EQ(c.chosen, 1u) << "the one the file's own link finds";
    // The stored link decides the placement: rec_time_s of 2 gives an offset of -2, although by
    // its clock the video starts 5 s after the data.
    EXPECT_DOUBLE_EQ(c.candidates[1].video.offset_s, -2.0);
    EXPECT_DOUBLE_EQ(*c.candidates[0].video.utc_start, test::kTen - 30) << "placed by its own clock";
    frames(app);
    EXPECT_TRUE(shows("Vidéo liée"));

    // other.qvr is not yet in the links file, so no new question takes the place of the old one.
    app.open_file(data / "other.qvr");
    EXPECT_FALSE(app.linked_video_choice()) << "a new opening drops the question";
    // The links file now pairs other.qvr instead, and the same opening raises the question.
    link("other.qvr", {{"b.mp4", test::kTen + 5}, {"a.mp4", test::kTen - 30}});
    app.open_file(data / "other.qvr");
    ASSERT_TRUE(app.linked_video_choice());
    EXPECT_EQ(app.linked_video_choice()->chosen, 0u) << "no stored link: the first";
}

TEST_F(FileWindowsApp, ValidatingLinksTheVideoAndMergesItsGoProChannels) {
    const fs::path karma = test::testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    put_qvr("run.qvr", test::kTen);
    fs::copy_file(karma, data / "karma.mp4");
    // Made by the same helper as the .mp4 files, so only the extension can mark it as spherical.
    put_video("plain.360", test::kTen);
    // Starts one second apart fix the order of the candidates: karma.mp4 is 0 and plain.360 is 1.
    link("run.qvr", {{"karma.mp4", test::kTen}, {"plain.360", test::kTen + 1}});
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(data / "run.qvr");
    // A window with a curve, so that the merge below has something to keep.
    ASSERT_TRUE(app.open_channel_window(0));
    ASSERT_TRUE(app.linked_video_choice());
    const std::size_t before = app.recording()->channels.size();

    // An empty choice is a valid answer: the question closes, and neither a video nor a channel is
    // added.
    app.linked_video_choice()->chosen = std::nullopt;  // "Aucune vidéo"
    app.answer_linked_video(true, false);
    EXPECT_FALSE(app.linked_video_choice());
    EXPECT_FALSE(app.video());
    EXPECT_EQ(app.recording()->channels.size(), before);

    // Opening the file again raises the question anew. The window is opened again too, for the
    // curve check after the merge.
    app.open_file(data / "run.qvr");
    ASSERT_TRUE(app.open_channel_window(0));
    app.linked_video_choice()->chosen = 0;
    app.answer_linked_video(true, false);
    ASSERT_TRUE(app.video());
    EXPECT_EQ(app.video()->path, (data / "karma.mp4").string());
    EXPECT_FALSE(app.video()->spherical);
    std::size_t gopro = 0;
    for (const Channel& ch : app.recording()->channels) gopro += ch.name.starts_with("GoPro:");
    // Without this the sum below would also hold if nothing had been merged.
    ASSERT_GT(gopro, 0u);
    EXPECT_EQ(app.recording()->channels.size(), before + gopro);
    ASSERT_TRUE(app.status().message);
    EXPECT_NE(app.status().message->find(fmt::format("{} canaux de la GoPro (GoPro:\u2026)", gopro)), std::string::npos)
        << *app.status().message;
    EXPECT_FALSE(app.workspace().windows[0].curves.empty()) << "the window keeps its curve";

    // A 360° video without telemetry: linked, silently.
    app.open_file(data / "run.qvr");
    app.linked_video_choice()->chosen = 1;
    // The status is cleared so that the GoPro message of the merge above cannot be mistaken for a
    // new one.
    app.status().replace(std::nullopt, false);
    app.answer_linked_video(true, false);
    ASSERT_TRUE(app.video());
    EXPECT_TRUE(app.video()->spherical);
    // Opening the file again also dropped the channels merged before, so the count is back to that
    // of the plain recording.
    EXPECT_EQ(app.recording()->channels.size(), before);
    EXPECT_EQ(app.status().message.value_or("").find("GoPro"), std::string::npos);
}

} // namespace
} // namespace vorn
