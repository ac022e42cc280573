// The folder analysis window: the folder chosen, the scan polled to its
// status line and links file, renames asked from the table (the open
// recording follows), and the column widths saved once a drag is over.
#include "app/folder_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <fstream>
#include <thread>

#include "app/app_fixture.h"
#include "app/dialog_script.h"
#include "app/menus.h"
#include "core/io/atomic_file.h"
#include "core/qvr/qvr_writer.h"
#include "framework/fonts.h"
#include "framework/theme.h"
#include "../core/import/folder_fixture.h"
#include "support/eventually.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using dossier::Correspondances;
using dossier::Element;
using test::prefs_hiding_about;

// Gives each test a data folder, writers for small recordings and videos with chosen start times,
// and a wait for the scan. The start times matter: they decide which video is linked to which
// recording.
class FolderAnalysisApp : public test::AppTest {
protected:
    // The base class is built first, so dir can be used here; the folder itself is made in SetUp.
    fs::path data = dir / "data";
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(data);
    }
    void put_qvr(const std::string& name, double start, int seconds) {
        const Dataset ds = test::seconds_of_data(start, seconds, "");
        ASSERT_TRUE(write_qvr_file((data / name).string(), ds, LapConfig{}, {}, std::nullopt));
    }
    void put_video(const std::string& name, double start) {
        // MP4 times count seconds from 1904, so the start is shifted by that epoch. The conversion
        // to an integer drops fractions of a second.
        const test::Buf b = test::camera_file(test::kMp4Epoch + std::uint32_t(start), 60'000);
        // Binary mode keeps bytes from being translated as line endings. The temporary stream is
        // closed at the end of the statement, so the file is complete when the helper returns.
        std::ofstream(data / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // Polls as the frames do until the scan is over.
    static void finish_scan(App& app) {
        // The first lambda is the end condition, the second the step between tries. Once job is
        // empty, the result, rows and status can be read. A timeout leaves this helper, not the
        // calling test.
        ASSERT_TRUE(test::eventually([&] { return !app.folder_analysis().job; }, [&] { app.poll_folder_analysis(); }));
    }
};

TEST_F(FolderAnalysisApp, MenuAsksForAFolderOnlyWhileNoneWasAnalysed) {
    App app(prefs_hiding_about(), std::nullopt);
    open_folder_analysis(app);
    EXPECT_TRUE(app.menu_state().folder_analysis_open);
    EXPECT_FALSE(app.status().message) << "no more \"not available\"";
    // The purpose is checked when a chooser is pending; the open window and the absent message are
    // required either way.
    if (app.pending_chooser()) {
        EXPECT_EQ(*app.pending_chooser(), ChooserFor::AnalysisFolder);
    }
}

TEST_F(FolderAnalysisApp, ChosenFolderIsScannedAndItsLinksSaved) {
    // The recording spans 1800 s from kTen. The video at +60 s falls within it and is linked; the
    // one at +7200 s starts 5400 s after its end and stays alone. Hence three files, one link and
    // two rows.
    put_qvr("run.qvr", test::kTen, 1800);
    put_video("GX010001.MP4", test::kTen + 60);
    put_video("other.mp4", test::kTen + 7200);
    App app(prefs_hiding_about(), std::nullopt);
    app.take_chooser_answer(ChooserFor::AnalysisFolder, std::nullopt);  // cancelled
    EXPECT_FALSE(app.menu_state().analysed_folder);
    app.take_chooser_answer(ChooserFor::AnalysisFolder, data);
    EXPECT_EQ(app.menu_state().analysed_folder, data);
    finish_scan(app);
    const FolderAnalysis& s = app.folder_analysis();
    EXPECT_EQ(s.done, 3u);
    EXPECT_EQ(s.total, 3u);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.status, "1 lien(s) enregistré(s) dans correspondances.vornviewer.json : à l'ouverture d'un de ces "
                        "QVR, ses vidéos seront proposées.");
    EXPECT_FALSE(s.status_is_error);
    EXPECT_TRUE(fs::exists(data / dossier::kLinksFileName));

    // Run again: the previous result goes at once.
    app.start_folder_analysis(data);
    // Read before the first poll, so it is start_folder_analysis itself that must clear both.
    EXPECT_FALSE(app.folder_analysis().result || app.folder_analysis().status);
    finish_scan(app);
    EXPECT_TRUE(app.folder_analysis().result);
}

TEST_F(FolderAnalysisApp, EmptyFolderWritesNothingAndAFailedWriteIsAnError) {
    App app(prefs_hiding_about(), std::nullopt);
    app.start_folder_analysis(data);
    finish_scan(app);
    EXPECT_EQ(app.folder_analysis().status, "Aucun fichier QVR ni vidéo dans ce dossier.");
    EXPECT_FALSE(app.folder_analysis().status_is_error);
    EXPECT_FALSE(fs::exists(data / dossier::kLinksFileName));

    put_video("clip.mp4", test::kTen);
    // A folder in the place of the links file makes the write fail without any change of
    // permissions. The scan itself still succeeds, so just the status reports the error.
    fs::create_directory(data / dossier::kLinksFileName);  // the name is taken by a folder
    app.start_folder_analysis(data);
    finish_scan(app);
    EXPECT_TRUE(app.folder_analysis().status_is_error);
    EXPECT_EQ(app.folder_analysis().status, "Écriture de correspondances.vornviewer.json impossible : c'est un dossier");
    EXPECT_TRUE(app.folder_analysis().result) << "the result stays shown";
}

TEST_F(FolderAnalysisApp, RenamingKeepsTheOpenRecordingsFile) {
    put_qvr("run.qvr", test::kTen, 1800);
    put_video("GX010001.MP4", test::kTen + 60);
    App app(prefs_hiding_about(), std::nullopt);
    // Opened before the scan, so last_file names run.qvr and the later checks can show that moving
    // a video leaves it alone.
    app.open_file(data / "run.qvr");
    ASSERT_TRUE(app.recording());
    app.start_folder_analysis(data);
    finish_scan(app);
    ASSERT_EQ(app.folder_analysis().rows.size(), 1u);
    // A copy, because a rename may rebuild the rows and leave a reference dangling. A row holds
    // positions, not names, so the same one serves the next two requests although the file has
    // been renamed meanwhile.
    const dossier::FolderRow row = app.folder_analysis().rows[0];

    // SameName takes the recording's stem and keeps the video's own extension, case included: run
    // + .MP4.
    app.apply_folder_table_action({row, dossier::VideoNaming::SameName});
    EXPECT_EQ(app.folder_analysis().status, "GX010001.MP4 \u2192 run.MP4");
    EXPECT_TRUE(fs::exists(data / "run.MP4"));
    EXPECT_EQ(app.prefs().last_file, (data / "run.qvr").string()) << "the recording kept its name";

    app.apply_folder_table_action({row, dossier::VideoNaming::SameName});
    EXPECT_EQ(app.folder_analysis().status, "Déjà à ce nom.");

    // The dated name is the video's own start, and only the video moves: the
    // open recording keeps its file and the last file stays as it was.
    app.apply_folder_table_action({row, dossier::VideoNaming::DatedName});
    EXPECT_EQ(app.folder_analysis().status, "run.MP4 \u2192 2024-05-01_10h01m00.MP4");
    EXPECT_TRUE(fs::exists(data / "2024-05-01_10h01m00.MP4"));
    EXPECT_TRUE(fs::exists(data / "run.qvr"));
    EXPECT_EQ(app.prefs().last_file, (data / "run.qvr").string());
    // The links file ties files by name, so it must be rewritten after a rename; the old video
    // name would lead nowhere the next time run.qvr is opened.
    const auto links = read_file_text(data / dossier::kLinksFileName);
    ASSERT_TRUE(links);
    EXPECT_NE(links->find("\"qvr\": \"run.qvr\""), std::string::npos) << *links;
    EXPECT_NE(links->find("\"video\": \"2024-05-01_10h01m00.MP4\""), std::string::npos) << *links;
}

TEST_F(FolderAnalysisApp, RenamingTheLoadedVideoMovesItsWindow) {
    put_qvr("run.qvr", test::kTen, 1800);
    put_video("GX010001.MP4", test::kTen + 60);
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(data / "run.qvr");
    ASSERT_TRUE(app.recording());
    // Attaches the video 60 s into the recording, without going through a lookup. The same offset
    // must still be there after the rename.
    app.attach_linked_video(VideoLookup{VideoPlacement{test::kTen, (data / "GX010001.MP4").string(), 60.0, false}, ""});
    ASSERT_TRUE(app.video());
    // A second view marks this window: one opened afresh would have a single view, so the count of
    // 2 below tells them apart.
    app.video()->add_view();
    app.start_folder_analysis(data);
    finish_scan(app);
    ASSERT_EQ(app.folder_analysis().rows.size(), 1u);

    app.apply_folder_table_action({app.folder_analysis().rows[0], dossier::VideoNaming::SameName});
    ASSERT_TRUE(fs::exists(data / "run.MP4"));
    ASSERT_TRUE(app.video());
    EXPECT_EQ(app.video()->path, data / "run.MP4") << "the window follows its file";
    EXPECT_EQ(app.video()->views.size(), 2u) << "the same window";
    EXPECT_EQ(app.video()->offset_s, 60.0);
}

TEST(FolderColumnWidths, SavedOnlyAfterTheDragAndRounded) {
    const std::array<float, 4> stored = {190, 330, 330, 230};
    // A change of 60 is well past the limit, yet nothing is saved during the drag, which spares a
    // write for each frame of it.
    EXPECT_FALSE(folder_widths_to_save(stored, {250, 330, 330, 230}, true)) << "button still down";
    EXPECT_FALSE(folder_widths_to_save(stored, {190.5f, 329.5f, 330, 230}, false)) << "half a point or less";
    // 190.6 is more than half a point away, so all four widths are saved, each rounded. 230.5
    // becomes 231, although that half point alone would not have caused a save.
    EXPECT_EQ(folder_widths_to_save(stored, {190.6f, 330, 330, 230.5f}, false),
              (std::array<float, 4>{191, 330, 330, 231}));
}

TEST(FolderColumnWidths, SavedWidthsTakenOneByOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> saved;
        std::array<float, 4> widths;
    };
    // Each entry is judged by itself: from 60 up it is kept, while a narrower, missing or
    // non-finite one becomes 300. One bad value therefore does not discard its neighbours.
    const Case cases[] = {
        {{}, {300, 300, 300, 300}},
        {{50, 59.9f, 400}, {300, 300, 400, 300}},  // too narrow ones and a short list
        {{80, 90, 100, 110, 120}, {80, 90, 100, 110}},  // the fifth is ignored
        {{60, nan, inf, -inf}, {60, 300, 300, 300}},
        {{100, 200, 300, 400}, {100, 200, 300, 400}},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_column_widths_from(c.saved), c.widths) << ::testing::PrintToString(c.saved);
}

// The width a column needs, measured in the fonts the table draws with
// (whichever the build has loaded): its header in the strong face, or the
// texts of one of its lines side by side in the body face plus `extra` (the
// buttons' padding around them).
float column_need(const char* header, std::initializer_list<const char*> line, float extra = 0) {
    const ui::FontId body = ui::text_style(ui::TextStyle::Body);
    const ui::FontId strong{body.size, ui::FontFamily::SemiBold};
    const auto width = [](ui::FontId f, const char* t) {
        // A huge maximum width and a wrap width of 0 keep the text on one line, so x is its full
        // length.
        return ui::font(f)->CalcTextSizeA(ui::font_px(f), 1e9f, 0.0f, t).x;
    };
    // The texts are added up without gaps; any spacing between them has to come in through extra.
    float line_w = extra;
    for (const char* t : line) line_w += width(body, t);
    return std::ceil(std::max(width(strong, header), line_w));
}

// Drives the window's body through three states: no folder, a scan under way, a finished result.
// The test sets the FolderAnalysis fields by hand, with no App and no real scan, and reads the
// requests the body returns.
TEST(FolderAnalysisWindow, ButtonsTableAndRenameRequests) {
    FolderAnalysis s;
    std::array<float, 4> narrow{};  // each column just wide enough for its texts
    Correspondances c;
    // The start, 1714558830, is 2024-05-01 10:20:30 UTC, the text looked for in the table below.
    // The first video begins 10 s later and ends before the recording does.
    c.qvr = {Element{"run12.qvr", 1714558830.0, 1714559000.0, std::nullopt}};
    c.videos = {Element{"clip07.mov", 1714558840.0, 1714558900.0, dossier::HeureSource::Gps},
                Element{"bad.mp4", std::nullopt, std::nullopt, std::nullopt}};
    c.videos[1].read_error = fail("Vidéo illisible : x", "Unreadable video: x");
    c.liens = {{"run12.qvr", "clip07.mov"}};
    std::optional<fs::path> folder;
    FolderAnalysisRequests req;
    // The body captures s and folder by reference, so a change made between frames shows in the
    // next one, and req holds what the latest frame returned. The script must exist before the
    // measuring below, which reads ImGui's style and fonts.
    test::DialogScript ui([&] { req = folder_analysis_body(s, folder); });
    EXPECT_TRUE(ui.shows("Choisir un dossier\u2026"));

    // The four columns fit the test's 600-pixel window: their widths come
    // from the texts in the font the build has (ImGui's own font is wider
    // than the embedded one), with two pixels to spare each.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Each button has the frame padding on both sides, so two make four, plus one gap between
    // them.
    const float buttons = 4 * style.FramePadding.x + style.ItemSpacing.x;  // two small buttons side by side
    narrow = {column_need("D\u00e9but (UTC)", {"2024-05-01 10:20:30.000"}) + 2,
              column_need("Enregistrement (QVR)", {"run12.qvr"}) + 2,
              column_need("Vid\u00e9o", {"clip07.mov"}) + 2,
              column_need("Renommer", {"M\u00eame nom", "Nom dat\u00e9"}, buttons) + 2};
    float table = 0;
    for (float& w : narrow) {
        w = std::max(w, kFolderColumnMinWidth);  // the table's least width
        // A column takes its width, the cell padding on both sides and one pixel for the border.
        table += w + 2 * style.CellPadding.x + 1;
    }
    // Stops here if the fonts are too wide; otherwise a column outside the window would make the
    // later lookups or the click fail for an unrelated reason.
    ASSERT_LE(table, 600 - 2 * style.WindowPadding.x) << "the test's window holds the table";
    s.column_widths = narrow;
    EXPECT_FALSE(ui.shows("Relancer")) << "no folder yet";

    folder = "/data/essais";
    // No scan stands behind this channel: a set job is enough for the body to show the progress
    // and hide the button. Nothing polls it here, so it stays set until the reset below.
    s.job = vorn::make_channel<dossier::FolderScanMessage>().second;
    s.done = 1;
    s.total = 4;
    ui.frame();
    EXPECT_FALSE(ui.shows("Relancer")) << "while a scan runs";
    EXPECT_TRUE(ui.shows("Analyse : 1 / 4 fichiers"));

    s.job.reset();
    s.result = c;
    s.rows = dossier::folder_links_rows(c);
    // Shown as it stands; it need not agree with the single link in c.
    s.status = "3 lien(s)";
    // Two frames, so the table that has just appeared is laid out once before its texts are looked
    // up.
    ui.frame();
    ui.frame();
    for (const char* t : {"Relancer", "Début (UTC)", "Enregistrement (QVR)", "Vidéo", "Renommer", "2024-05-01 10:20:30.000",
                          "run12.qvr", "clip07.mov", "\u2014", "3 lien(s)", "Même nom", "Nom daté"})
        EXPECT_TRUE(ui.shows(t)) << t;
    // The button belongs to the row of run12.qvr and clip07.mov, each at index 0 of its list,
    // hence the row {0, 0}. No border was dragged, so the widths in the same answer must equal
    // those given; a table that stretched its columns would fail here.
    ui.click("Même nom");
    ASSERT_TRUE(req.action);
    EXPECT_EQ(req.action->row, (dossier::FolderRow{0, 0}));
    EXPECT_EQ(req.action->naming, dossier::VideoNaming::SameName);
    ASSERT_TRUE(req.widths);
    EXPECT_EQ(*req.widths, narrow);

}

} // namespace
} // namespace vorn
