// The folder browser's grid over a temporary folder and the X/Y marker
// section, drawn in a real window. With VORN_SCREENSHOT_DIR set, the frames
// are written there as browse_grid.png and xy_markers.png.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <unistd.h>

#include "base/i18n.h"
#include "core/import/file_meta.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "panels/browse_grid.h"
#include "plot_window/xy_marker_options.h"
#include "support/drawn_text.h"
#include "support/ld_builder.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Parent folders are made first, so files inside `Run12` need no separate step. Binary mode keeps
// `\n` as one byte, and the temporary stream closes at the end of the statement, so the data are
// on disk before the folder is listed.
void write_file(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

// A MoTeC log of one channel with its driver, car, track, session and date
// (the browser shows these only for a log the reader opens).
std::string ld_log() {
    test::ld::LdFile f;
    f.channels = {test::ld::ld_channel("Speed", {1, 2, 3})};
    f.date = "23/11/2025";
    f.time = "09:53:00";
    // 0x700 is 1792, which leaves 284 bytes for the text written at 1508.
    f.first = 0x700;  // the channel records after the session text at 1508
    // The texts are patched into the finished bytes at fixed offsets, so the log has to be built
    // first.
    test::ld::Bytes b = test::ld::build_ld(f);
    test::ld::put_text(b, 158, "A. Martin");
    test::ld::put_text(b, 222, "GT4 #12");
    test::ld::put_text(b, 350, "Magny-Cours");
    test::ld::put_text(b, 1508, "Qualif 2");
    return std::string(b.begin(), b.end());
}

// A few recordings of each kind, a WinTAX run folder and a file the browser
// does not list.
fs::path make_folder() {
    // The process id keeps test processes running at the same time apart; anything left under the
    // same name is removed so that it cannot add rows.
    const fs::path dir = fs::temp_directory_path() / ("vorn_browse_gui_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    write_file(dir / "essai_magny.ld", ld_log());
    write_file(dir / "B_roulage.csv", "t,a\n2025-06-14 10:21:07.250,1\n");
    write_file(dir / "session.qvr", "");
    write_file(dir / "notes.txt", "pas une mesure");
    // This header is what makes `list_folder` take the directory as a run folder; without it
    // `Run12` has no listed extension and is skipped.
    write_file(dir / "Run12" / "RunLapHeader.xml",
               "<Run><Name>Run</Name><Data>12</Data><Name>LapDate</Name><Data>2025-03-23 14:05</Data></Run>");
    write_file(dir / "Run12" / "Car.xml", "<Car><Name>F3-07</Name><DriverName>L. Roche</DriverName></Car>");
    write_file(dir / "Run12" / "Session.xml", "<Session><Name>Course</Name><Track>Monza</Track></Session>");
    return dir;
}

// The folder's direct recordings and run folders, by name lower-cased.
std::vector<BrowseRow> list_folder(const fs::path& dir) {
    const std::set<std::string> kinds{".csv", ".pds", ".mat", ".zip", ".ztx", ".qvr", ".ld"};
    std::vector<BrowseRow> rows;
    // Not recursive: the XML files inside `Run12` are never seen as entries of their own. The
    // order is unspecified, hence the sort below.
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        // `std::tolower` is undefined for negative values, so the bytes go through `unsigned
        // char`.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const bool run_folder = e.is_directory() && fs::exists(e.path() / "RunLapHeader.xml");
        if (!run_folder && !kinds.count(ext)) continue;
        rows.push_back({e.path(), e.path().filename().string(), detect_file_meta(e.path())});
    }
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    // Lower-cased, `essai_magny.ld` comes before `Run12`; by plain bytes the capital R would come
    // first. Names equal but for case keep the order they were read in.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const BrowseRow& a, const BrowseRow& b) { return lower(a.name) < lower(b.name); });
    return rows;
}

// Runs `frames` frames of `body` in a window of its own; `check` then sees
// the last frame's draw data.
void run_frames(int w, int h, int frames, const std::function<void()>& body, const char* png,
                const std::function<void(const ImDrawData*)>& check) {
    ui::NativeOptions opts;
    opts.title = "panels";
    opts.inner_w = w;
    opts.inner_h = h;
    auto win = ui::MainWindow::open(opts);
    ASSERT_TRUE(win.ok()) << win.error().en;
    ui::install_theme(Settings{});
    // Capture is on before the first frame, as `last_frame` is read once the loop ends.
    win.value()->set_capture(true);
    for (int i = 0; i < frames; ++i) {
        win.value()->begin_frame(false);
        body();
        win.value()->end_frame();
    }
    // ImGui's draw data hold until the next frame begins, so the check runs here, with the window
    // still open.
    check(ImGui::GetDrawData());
    const ui::RgbaImage& img = win.value()->last_frame();
    ASSERT_EQ(img.width, w);
    std::set<std::uint32_t> colours;
    // Takes every 101st pixel and stops at four colours. In a 900-pixel row the samples fall at 0,
    // 101, … 808, then at column 9 of the next row, so they drift across the columns instead of
    // staying on a few.
    for (std::size_t i = 0; i < img.pixels.size() && colours.size() < 4; i += 4 * 101)
        colours.insert(img.pixels[i] | (img.pixels[i + 1] << 8) | (img.pixels[i + 2] << 16));
    EXPECT_GE(colours.size(), 3u) << "the frame looks blank";
    if (const char* dir = std::getenv("VORN_SCREENSHOT_DIR")) {
        EXPECT_TRUE(ui::write_png(std::string(dir) + "/" + png, img));
    }
}

// Leaves a 16-point margin on each side, hence 32 off the size. Position and size apply to the
// next `Begin`, so they are set before it, on each frame. The caller must call `ImGui::End`.
void full_window(const char* title) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 16, vp->WorkPos.y + 16));
    ImGui::SetNextWindowSize(ImVec2(vp->WorkSize.x - 32, vp->WorkSize.y - 32));
    ImGui::Begin(title, nullptr, ImGuiWindowFlags_NoCollapse);
}

TEST(PanelsGui, BrowseGridOverATemporaryFolder) {
    set_language(0);
    const fs::path dir = make_folder();
    const std::vector<BrowseRow> rows = list_folder(dir);
    // Three files and `Run12`; `notes.txt` is left out. Fatal, because `rows[0]` is read next.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "B_roulage.csv");
    std::optional<fs::path> open;
    run_frames(900, 260, 6, [&] {
        full_window("Parcourir un dossier\u2026");
        ImGui::TextDisabled("%s", dir.string().c_str());
        browse_grid_ui(rows, open);
        ImGui::End();
    }, "browse_grid.png", [](const ImDrawData* d) {
        // The driver and track names appear in no file name: they are drawn only if the metadata
        // were read from the log and from `Car.xml`.
        for (const char* cell : {"Fichier", "essai_magny.ld", "MoTeC", "A. Martin", "Magny-Cours", "Run12", "L. Roche"})
            EXPECT_TRUE(test::drew_text(d, cell)) << cell;
    });
    // The test clicks on nothing, so drawing the grid alone must not choose a file to open.
    EXPECT_FALSE(open);
    fs::remove_all(dir);
}

// Draws the section twice in each frame, enabled on the left and disabled on the right, both on
// the same marker, radius and fill variables.
TEST(PanelsGui, XyMarkerSectionEnabledAndGreyed) {
    set_language(0);
    XyMarker marker = XyMarker::Asterisk;
    float radius = 3.0f;
    bool filled = false;
    bool points = true;
    run_frames(620, 360, 6, [&] {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        for (int i = 0; i < 2; ++i) {
            // The windows start 300 points apart and are 280 wide: 16 to 296 and 316 to 596,
            // inside the 620 of the frame.
            ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 16 + float(i) * 300, vp->WorkPos.y + 16));
            ImGui::SetNextWindowSize(ImVec2(280, 320));
            // ImGui hides what follows `##` but uses it in the identifier, so both windows are
            // titled "Points" and stay distinct.
            ImGui::Begin(i == 0 ? "Points##on" : "Points##off", nullptr, ImGuiWindowFlags_NoCollapse);
            // A fresh copy on each pass: the checkbox writes to `on` alone, and the right-hand
            // window starts unticked in each frame.
            bool on = i == 0 ? points : false;
            ImGui::Checkbox("Nuage de points", &on);
            xy_marker_options_ui(on, marker, radius, filled);
            ImGui::End();
        }
    }, "xy_markers.png", [](const ImDrawData* d) {
        // The shapes' glyphs are in the baked fonts.
        for (const char* shape : {"\u25cf Cercle", "\u2666 Diamant", "\u25a0 Carr\u00e9", "\u2716 Croix", "\u2733 Ast\u00e9risque"})
            EXPECT_TRUE(test::drew_text(d, shape)) << shape;
    });
}

} // namespace
} // namespace vorn
