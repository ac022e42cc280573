// The pieces other windows host, drawn headless and driven with a scripted
// pointer: the folder browser's grid, the splat time row, the folder-analysis
// header and the merge button.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "panels/browse_grid.h"
#include "panels/folder_analysis_header.h"
#include "panels/merge_button.h"
#include "panels/panel_script.h"
#include "panels/time_row.h"
#include "plot_window/plot_fixture.h"

namespace vorn {
namespace {

// The strong text style; the theme's sizes are read inside a context.
ui::FontId strong() { return {ui::text_style(ui::TextStyle::Body).size, ui::FontFamily::SemiBold}; }

// Sets the language for one scope. The destructor puts back language 0 (French in these tests)
// rather than the one set before, so a test that switches to 1 half-way, or leaves early on a
// failed ASSERT, still hands 0 to the next test.
struct Language {
    explicit Language(std::uint8_t flag) { set_language(flag); }
    ~Language() { set_language(0); }
};

// --- Folder browser grid -----------------------------------------------------

std::vector<BrowseRow> browse_rows() {
    // One row with every cell but the last filled and one with only its format, so the grid is
    // drawn with both full and empty cells. The date goes in day first, "12/05/2024", which lets a
    // test see it turned into "2024-05-12".
    std::vector<BrowseRow> rows(2);
    rows[0].path = "/runs/a.ld";
    rows[0].name = "a.ld";
    rows[0].meta = {"MoTeC", "Ana", "R3", "Magny-Cours", "GT4", "12/05/2024", std::nullopt};
    rows[1].path = "/runs/B.csv";
    rows[1].name = "B.csv";
    rows[1].meta.format = "CSV";  // nothing else known: empty cells
    return rows;
}

TEST(BrowseGrid, HeaderInStrongTextFollowsTheLanguageAndEveryFieldIsShown) {
    // Set before the script is built, because its constructor already draws three frames and the
    // headers take their language as they are drawn.
    Language fr(0);
    const std::vector<BrowseRow> rows = browse_rows();
    // The body holds `rows` and `open` by reference, so both are declared before the script and
    // outlive it.
    std::optional<std::filesystem::path> open;
    test::PanelScript s([&] { browse_grid_ui(rows, open); });
    for (const char* h : {"Fichier", "Format", "Pilote", "Run", "Piste", "Voiture", "Date"})
        EXPECT_TRUE(s.drew_in(strong(), h)) << h;
    // The date in the column's one form, year first.
    for (const char* cell : {"a.ld", "MoTeC", "Ana", "R3", "Magny-Cours", "GT4", "2024-05-12", "B.csv", "CSV"})
        EXPECT_TRUE(s.find(cell)) << cell;
    // Header cells in column order, left to right.
    EXPECT_LT(s.find("Fichier")->max.x, s.find("Format")->min.x);
    EXPECT_LT(s.find("Voiture")->max.x, s.find("Date")->min.x);

    // The body runs again for each frame, so a switch between two frames is enough: the old titles
    // are gone from the next one. The new ones are checked one frame later, when the columns have
    // been refitted.
    set_language(1);
    s.frame();
    EXPECT_FALSE(s.find("Fichier"));
    EXPECT_FALSE(s.find("Pilote"));
    // The table fits its columns to the previous frame's texts: whole from the second frame.
    s.frame();
    for (const char* h : {"File", "Driver", "Track", "Car"}) EXPECT_TRUE(s.drew_in(strong(), h)) << h;
    // Nothing was clicked, so drawing alone must not ask for a file.
    EXPECT_FALSE(open);
}

TEST(BrowseGrid, OnlyADoubleClickOnANameAsksToOpenIt) {
    Language fr(0);
    const std::vector<BrowseRow> rows = browse_rows();
    std::optional<std::filesystem::path> open;
    test::PanelScript s([&] { browse_grid_ui(rows, open); });
    // Taken once and reused for every click below: the rows do not change, so the name stays where
    // it is.
    const ImVec2 name = test::PanelScript::centre(*s.find("B.csv"));

    // This draws the first frame with the pointer on the name; the extra frame after it is the one
    // in which the tooltip can be read.
    s.move_to(name);
    s.frame();  // a tooltip shows from its second frame, once sized
    EXPECT_TRUE(s.find("Double-clic pour ouvrir"));
    s.click(name);
    s.away();
    EXPECT_FALSE(open) << "a single click";
    // click_text() answers false when the text is not drawn, so the ASSERT tells a missing cell
    // from a double-click that was rightly ignored.
    ASSERT_TRUE(s.click_text("MoTeC"));
    ASSERT_TRUE(s.click_text("MoTeC"));
    EXPECT_FALSE(open) << "a double-click outside the name";

    // Lets the double-click time run out again, so that the two clicks on the name count as one
    // and two, whatever was clicked before.
    s.away();
    s.click(name);
    s.click(name);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, std::filesystem::path("/runs/B.csv"));
}

TEST(BrowseGrid, NoEntriesShowTheHeaderRowOnly) {
    Language fr(0);
    std::vector<BrowseRow> rows;
    std::optional<std::filesystem::path> open;
    // Written by the body in each frame; the test reads the value the last frame left.
    float height = 0;
    test::PanelScript s([&] {
        // The cursor's advance, less the spacing after the table.
        const float top = ImGui::GetCursorScreenPos().y;
        browse_grid_ui(rows, open);
        height = ImGui::GetCursorScreenPos().y - top - ImGui::GetStyle().ItemSpacing.y;
    });
    EXPECT_TRUE(s.drew_in(strong(), "Fichier"));
    // Copied now, because the next frame overwrites `height`.
    const float header_only = height;
    // The body sees the new rows through its reference, so one more frame draws them without a new
    // script.
    rows = browse_rows();
    s.frame();
    // With a header of 20 pixels, for example, the full table must measure 60, give or take 2.
    EXPECT_NEAR(height, 3 * header_only, 2.0f) << "a header and two rows of the same height";
}

// ImGui hides what follows "##" in a widget's label and keeps it for the id only, so a name passed
// as a plain label would read "lap". The test looks for the whole name, then double-clicks it to
// see that the full path comes back.
TEST(BrowseGrid, ANameHoldingHashesIsShownWhole) {
    std::vector<BrowseRow> rows(1);
    rows[0].path = "/runs/lap##2.csv";
    rows[0].name = "lap##2.csv";
    std::optional<std::filesystem::path> open;
    test::PanelScript s([&] { browse_grid_ui(rows, open); });
    ASSERT_TRUE(s.find("lap##2.csv"));
    const ImVec2 at = test::PanelScript::centre(*s.find("lap##2.csv"));
    s.click(at);
    s.click(at);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, std::filesystem::path("/runs/lap##2.csv"));
}

// --- Splat time row ----------------------------------------------------------

TEST(SplatTimeRow, TimeTextInEachLanguageWithBadAndHugeTimes) {
    // Neither is a time that can be split into minutes and seconds; both must read as zero rather
    // than reach an integer conversion.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double t;
        const char* fr;
        const char* en;
    };
    // French puts a comma before the hundredths, English a dot. 75.5 s is one minute and 15.50 s.
    // 59.996 rounds to 60.00 first and so becomes one minute, while 59.994 stays at 59.99.
    // Negative and non-finite times read as zero, and minutes stop at 999999.
    const Case cases[] = {
        {0.0, "00:00,00", "00:00.00"},
        {75.5, "01:15,50", "01:15.50"},
        {3600.0, "60:00,00", "60:00.00"},  // minutes are not folded into hours
        {-3.0, "00:00,00", "00:00.00"},
        {nan, "00:00,00", "00:00.00"},
        {inf, "00:00,00", "00:00.00"},
        {-inf, "00:00,00", "00:00.00"},
        {59.996, "01:00,00", "01:00.00"},  // rounded before the split, never 00:60
        {59.994, "00:59,99", "00:59.99"},
        {0.005, "00:00,01", "00:00.01"},
        {6000.25, "100:00,25", "100:00.25"},
        {1e300, "999999:59,99", "999999:59.99"},  // capped, no integer overflow
    };
    // Each case needs both languages, so they are set by hand instead of through the scope guard.
    for (const Case& c : cases) {
        set_language(0);
        EXPECT_EQ(splat_time_text(c.t), c.fr) << c.t;
        set_language(1);
        EXPECT_EQ(splat_time_text(c.t), c.en) << c.t;
    }
    // EXPECT goes on after a failure, so this line is reached every time. An ASSERT in the loop
    // could return first and leave English to the tests that follow.
    set_language(0);
}

// The extent of the vertices painted in `colour`: the slider's frame here.
std::optional<std::pair<float, float>> painted_x_extent(const ImDrawData* d, ImU32 colour) {
    // Stays empty when no vertex has the colour, which callers must check. Alpha is compared too,
    // so the fully transparent outer vertices of an anti-aliased edge are not counted.
    std::optional<std::pair<float, float>> out;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.col == colour) {
                // The first match seeds both ends. Starting from 0 instead would stretch the
                // extent to the screen's left edge.
                if (!out) out.emplace(v.pos.x, v.pos.x);
                out->first = std::min(out->first, v.pos.x);
                out->second = std::max(out->second, v.pos.x);
            }
    return out;
}

TEST(SplatTimeRow, SliderTakesTheRowLessSixtyFourPixelsButAtLeastEighty) {
    // The width is the room less 64, never under 80: 300 gives 236, 144 gives exactly 80, and 100
    // would give 36 and is raised to 80. A negative room ends at the minimum too.
    EXPECT_EQ(splat_slider_width(300), 236);
    EXPECT_EQ(splat_slider_width(144), 80);
    EXPECT_EQ(splat_slider_width(100), 80);
    EXPECT_EQ(splat_slider_width(-20), 80);

    Language en(1);
    // Pushed as the frame background, this colour marks the slider's frame so that its width can
    // be measured from the vertices.
    const ImU32 frame_colour = IM_COL32(1, 2, 3, 255);
    // One width for each side of the rule. At 120 what is left beside the time is under 120, so
    // less 64 it falls below 80 and the minimum holds; 500 leaves room for the subtraction.
    for (const float row_width : {120.0f, 500.0f}) {
        // A new context for each width, so no window size or slider state carries over from the
        // last one.
        test::FrameworkImGui gui;
        double time = 75.5;
        float left = 0;
        ImDrawData* d = nullptr;
        for (int i = 0; i < 2; ++i)
            d = gui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                // The padding is added on both sides so that the content region is exactly
                // `row_width` wide.
                ImGui::SetNextWindowSize(ImVec2(row_width + 2 * ImGui::GetStyle().WindowPadding.x, 100));
                ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::PushStyleColor(ImGuiCol_FrameBg, frame_colour);
                // The time is drawn once by hand to measure the room beside it, which is what the
                // slider's expected width is worked out from.
                ImGui::TextUnformatted(splat_time_text(time).c_str());
                ImGui::SameLine();
                left = ImGui::GetContentRegionAvail().x;
                // Ends the line that SameLine() kept open, so that the row under test starts at
                // the left margin with the full width.
                ImGui::NewLine();
                splat_time_row_ui(time, 0.0, 3600.0);
                ImGui::PopStyleColor();
                ImGui::End();
            });
        const auto extent = painted_x_extent(d, frame_colour);
        ASSERT_TRUE(extent) << row_width;
        // The frame's anti-aliased edge fades over the outer half pixel each side.
        EXPECT_NEAR(extent->second - extent->first, std::max(left - 64, 80.0f), 1.5f) << row_width;
        EXPECT_TRUE(test::drew_text(d, "01:15.50"));
        // The end time is looked for in the wide row only: at 120 the time and an 80 pixel slider
        // leave little or no room for it.
        if (row_width > 200) {
            EXPECT_TRUE(test::drew_text(d, "60:00.00")) << "the end";
        }
        // Compared exactly, since a slider that wrote its value back after each frame could change
        // it by rounding.
        EXPECT_EQ(time, 75.5) << "untouched without a drag";
    }
}

TEST(SplatTimeRow, DraggingTheSliderEditsTheTimeAndBadBoundsDoNotReachIt) {
    Language en(1);
    test::FrameworkImGui gui;
    double time = 10.0, end = 100.0;
    const ImU32 frame_colour = IM_COL32(1, 2, 3, 255);
    float y = 0;
    // Draws one frame, returns its draw data and refreshes `y`, the middle of the slider's height,
    // for the pointer to aim at.
    auto frame = [&] {
        return gui.frame([&] {
            test::in_window([&] {
                ImGui::PushStyleColor(ImGuiCol_FrameBg, frame_colour);
                y = ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeight() / 2;
                splat_time_row_ui(time, 0.0, end);
                ImGui::PopStyleColor();
            });
        });
    };
    // The first frame lets the window settle; the slider is measured in the second.
    frame();
    const auto extent = painted_x_extent(frame(), frame_colour);
    ASSERT_TRUE(extent);
    // Two pixels inside the edge, to be sure to hit the frame. Pressing there already moves the
    // value, without a further drag.
    gui.mouse(extent->second - 2, y, true);  // the slider's right end
    frame();
    // Released and drawn once more, so that the slider is no longer held when the bounds change
    // below.
    gui.mouse(extent->second - 2, y, false);
    frame();
    // Not 100, as the pointer is a little short of the edge. Starting from 10, anything above 90
    // shows that the position was used.
    EXPECT_GT(time, 90.0);

    // A range not known yet: the row is still drawn and the time kept.
    end = std::numeric_limits<double>::quiet_NaN();
    time = std::numeric_limits<double>::infinity();
    // Out of the window, so that nothing but the bad values can affect the row.
    gui.mouse(-50, -50, false);
    EXPECT_TRUE(test::drew_text(frame(), "00:00.00"));
    EXPECT_TRUE(std::isinf(time));
}

// --- Folder-analysis header --------------------------------------------------

TEST(FolderAnalysisHeader, FourStrongTitlesInOrderRelabelledOnTheNextFrame) {
    Language fr(0);
    int last_column = -1;
    test::PanelScript s([&] {
        if (!ImGui::BeginTable("analyse_dossier_table", 4)) return;
        analysis_table_header_row();
        // Read before EndTable(), while the table is still the current one. Columns count from 0,
        // so 3 is the last of four.
        last_column = ImGui::TableGetColumnIndex();
        ImGui::EndTable();
    });
    const char* fr_titles[] = {"D\u00e9but (UTC)", "Enregistrement (QVR)", "Vid\u00e9o", "Renommer"};
    // Below any position on screen, so the first title passes; each later one must start to the
    // right of where the one before it ended.
    float x = -1;
    for (const char* t : fr_titles) {
        ASSERT_TRUE(s.drew_in(strong(), t)) << t;
        EXPECT_GT(s.find(t)->min.x, x) << t;
        x = s.find(t)->max.x;
    }
    EXPECT_EQ(last_column, 3) << "one cell per column, no more";

    set_language(1);
    s.frame();
    EXPECT_FALSE(s.find("Renommer"));
    s.frame();
    for (const char* t : {"Start (UTC)", "Recording (QVR)", "Video", "Rename"}) EXPECT_TRUE(s.drew_in(strong(), t)) << t;
}

// --- Merge button ------------------------------------------------------------

constexpr const char* kMergeHover = "Remplace le fichier courant par la fusion (\u00e0 enregistrer ensuite en QVR)";

TEST(MergeButton, GreyedAndSilentWithoutSourcesThenOneRequest) {
    Language fr(0);
    // Both are read and written through the body's references: the test flips `can_merge` between
    // frames and watches `requested`.
    bool can_merge = false, requested = false;
    test::PanelScript s([&] { merge_button_ui(can_merge, requested); });
    const ImVec2 at = test::PanelScript::centre(*s.find("Fusionner"));
    s.move_to(at);
    EXPECT_FALSE(s.find(kMergeHover));
    s.click(at);
    EXPECT_FALSE(requested);

    can_merge = true;  // a source was added
    // The pointer is already there, but two frames are needed with the button enabled before its
    // tooltip can be read.
    s.move_to(at);
    s.frame();
    EXPECT_TRUE(s.find(kMergeHover));
    s.click(at);
    EXPECT_TRUE(requested);
    s.click(at);
    EXPECT_TRUE(requested) << "further clicks leave the request as it is";

    // The pointer still rests on the button after the click, so both the label and the tooltip are
    // drawn in English in the next frame.
    set_language(1);
    s.frame();
    EXPECT_TRUE(s.find("Merge"));
    EXPECT_TRUE(s.find("Replaces the current file with the merge (save it as QVR afterwards)"));
}

TEST(MergeButton, IconTintedWithTheSecondaryTextColourFadedWhenGreyed) {
    // A negative index means there is no drawing for the icon. No vertex could then carry the
    // tint, and the first check would fail for that reason alone.
    if (ui::icon("merge", {}, 14).index < 0) GTEST_SKIP() << "this build has no icon drawings";
    bool can_merge = true, requested = false;
    // Matched with its alpha, so the faded tint of a greyed button counts as another colour and
    // the exact one disappears.
    const ImU32 tint = ui::to_imgui(ui::palette().slot(kMergeIconSlot));
    test::PanelScript s([&] { merge_button_ui(can_merge, requested); });
    EXPECT_TRUE(test::vertex_colours(s.frame()).count(tint));
    can_merge = false;
    EXPECT_FALSE(test::vertex_colours(s.frame()).count(tint));
}

} // namespace
} // namespace vorn
