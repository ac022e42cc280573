// The histogram and numeric-table windows drawn headless through the pane
// body: the labels they paint and where, the cache kept across frames, the
// table's scrolling and clicks on 2,000,000 rows, and their right-click menus.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string_view>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/table_hist.h"
#include "plot_window/view_text.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// The pane covers this size from the corner (0, 0), so positions inside it can be worked out
// directly as mouse and label coordinates.
constexpr float kHistPaneW = 800, kHistPaneH = 600;

// Keeps one plot window alive over many frames, so caches, scroll and menus carry over as they
// would on screen. Tests change w, ds or cursor between frames and look at the result of the next
// one. The constructor sets English, so a test that wants French must switch after building the
// scene.
class HistScene {
public:
    HistScene(WindowKind kind, Dataset recording) : ds(std::move(recording)), w(PlotWindow::make(1, "v", {}, y_layout::Overlay{})) {
        set_language(1);
        w.kind = kind;
    }
    ~HistScene() { set_language(1); }

    // Draws one frame of the pane and keeps its draw data in last, which find reads; a change to
    // the window is therefore not visible to find until another frame has run. The cursor is
    // handed to the view, and a click on a table row changes it. NoMove keeps a press inside the
    // pane from dragging it.
    ImDrawData* frame() {
        last = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kHistPaneW, kHistPaneH));
            ImGui::Begin("pane", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
            plot_window_ui(w, ds, cursor, {});
            ImGui::End();
        });
        return last;
    }
    // Capture has to start before the frame, since it collects the strings while the view paints
    // them. It yields texts without positions; find gives those.
    std::vector<std::string> texts() {
        start_view_text_capture();
        frame();
        return take_view_text();
    }
    // The text drawn in the topmost window that shows it.
    std::optional<test::TextBox> find(std::string_view text) const {
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        for (int l = last->CmdListsCount - 1; l >= 0; --l)
            for (const ImFont* f : atlas.Fonts)
                if (auto box = test::find_text_with(*last->CmdLists[l], *f, text)) return box;
        return std::nullopt;
    }
    // One frame with the mouse in place lets the item under it become hovered, then one frame each
    // sees the button go down and come up. The last frame draws what the release caused, such as
    // an opened or closed menu. Button 0 is the left one and 1 the right.
    void press(ImVec2 at, int button) {
        gui.mouse(at.x, at.y);
        frame();
        ImGui::GetIO().MouseDown[button] = true;
        frame();
        ImGui::GetIO().MouseDown[button] = false;
        frame();
        frame();
    }
    // Aims 2 px inside the text's left edge at half its height, using the positions of the last
    // frame drawn. A failed ASSERT in here ends this helper but not the test that called it.
    void click(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        press(ImVec2(box->min.x + 2, (box->min.y + box->max.y) / 2), 0);
    }
    // Rests the mouse on the text without pressing. The frames that follow give a submenu time to
    // open, so its entries can be found and clicked afterwards.
    void hover(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        gui.mouse(box->min.x + 2, (box->min.y + box->max.y) / 2);
        for (int i = 0; i < 4; ++i) frame();
    }
    bool menu_open() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }

    test::FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    double cursor = 0.0;
    ImDrawData* last = nullptr;
};

// Compares whole strings, so looking for "0.0" is not satisfied by "10.0".
bool hist_has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Ten seconds at 1 Hz. At t = 5 s with 5 bins, the bars under the cursor and
// the peaks hold different shares, so every label is found once. The names
// are made of the same letters, so their glyph boxes line up.
Dataset ten_seconds() {
    // With five bins and the cursor at 5 s, ramp has 2, 2, 2, 2 and 3 samples per bin: the peak is
    // 3 of 11 (27.3 %) and the cursor's bin 2 of 11 (18.2 %). The constant pram has its 11 samples
    // in one bin. The value 1 comes up once in mpar and four times in rpam, which gives 9.1 % and
    // 36.4 % at the cursor.
    return test::make_dataset(test::ramp_time(11), {test::make_channel("ramp", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
                                                    test::make_channel("pram", std::vector<double>(11, 10.0)),
                                                    test::make_channel("step", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}),
                                                    test::make_channel("mpar", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}),
                                                    test::make_channel("rpam", {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0})});
}

TEST(HistogramView, EmptyWindowShowsTheDropHintAlone) {
    HistScene s(WindowKind::Histogram, ten_seconds());
    EXPECT_EQ(s.texts(), std::vector<std::string>{"Drop channels here (from the channel panel)."});
    HistScene t(WindowKind::Table, ten_seconds());
    // Set after the scene is built, because its constructor has just gone back to English.
    set_language(0);
    EXPECT_EQ(t.texts(), std::vector<std::string>{"Glissez des canaux ici (ou clic droit sur un canal du panneau)."});
}

TEST(HistogramView, StackedBandsPaintNamesPeaksEdgesAndTheCursorBin) {
    HistScene s(WindowKind::Histogram, ten_seconds());
    drop_channel(s.w, s.ds, 0);
    drop_channel(s.w, s.ds, 1);
    s.w.hist_bins = 5;
    s.cursor = 5.0;
    const auto t = s.texts();
    // The constant curve opens its range to 9.50 to 10.50, a width of 1 with two decimals, while
    // ramp's width of 10 gets one. In pram the peak and the cursor share the only filled bin, so
    // both read 100.0 %.
    for (const char* text : {"ramp", "peak 27.3 %", "0.0", "10.0", "18.2 %", "pram", "peak 100.0 %", "9.50", "10.50",
                             "100.0 %"})
        EXPECT_TRUE(hist_has(t, text)) << text;
    ASSERT_EQ(s.w.histogram_cells.size(), 2u);
    const auto ramp = s.find("ramp"), pram = s.find("pram");
    ASSERT_TRUE(ramp && pram);
    // The bands divide what is left between the pane's top and bottom padding. Both names sit at
    // the same place in their bands, so the distance between them is one band's height.
    const float area_h = kHistPaneH - 2 * ImGui::GetStyle().WindowPadding.y;
    EXPECT_NEAR(pram->min.y - ramp->min.y, area_h / 2, 0.5f) << "one band per curve, half the area each";
}

TEST(HistogramView, ThreeOverlaidCurvesSpaceTheirLabels) {
    HistScene s(WindowKind::Histogram, ten_seconds());
    // Channels 0, 3 and 4 are taken because their shares at the cursor differ; three equal
    // percentages could not be told apart when looking for their boxes.
    for (std::size_t i : {0, 3, 4}) drop_channel(s.w, s.ds, i);
    s.w.hist_overlay = true;
    s.w.hist_bins = 5;
    s.cursor = 5.0;
    const auto t = s.texts();
    EXPECT_TRUE(hist_has(t, "ramp   [0.0 \u2026 10.0]"));
    EXPECT_FALSE(hist_has(t, "0.0")) << "no edge labels when overlaid";
    const auto n0 = s.find("ramp"), n1 = s.find("mpar"), n2 = s.find("rpam");
    ASSERT_TRUE(n0 && n1 && n2);
    // The same steps as histogram_band gives, 15 px for names and 13 px for cursor shares, now
    // measured on the drawn glyphs at zoom 1.
    EXPECT_NEAR(n1->min.y - n0->min.y, 15.0f, 0.5f);
    EXPECT_NEAR(n2->min.y - n1->min.y, 15.0f, 0.5f);
    // The cursor's bins: 2, 1 and 4 samples of 11.
    const auto c0 = s.find("18.2 %"), c1 = s.find("9.1 %"), c2 = s.find("36.4 %");
    ASSERT_TRUE(c0 && c1 && c2);
    EXPECT_NEAR(c1->min.y - c0->min.y, 13.0f, 0.5f);
    EXPECT_NEAR(c2->min.y - c1->min.y, 13.0f, 0.5f);
}

// At 150 and 200 % the labels grow and so does the room kept for them: the
// cursor's share sits below the channel's name, stacked or overlaid.
TEST(HistogramView, CursorShareStaysClearOfTheNamesAtEveryZoom) {
    // Strictly below, by the boxes of the drawn glyphs: labels that touch or overlap count as a
    // failure.
    const auto apart = [](const test::TextBox& above, const test::TextBox& below) { return below.min.y > above.max.y; };
    for (const float zoom : {1.0f, 1.5f, 2.0f}) {
        HistScene stacked(WindowKind::Histogram, ten_seconds());
        ui::set_zoom(zoom);
        drop_channel(stacked.w, stacked.ds, 0);
        stacked.w.hist_bins = 5;
        stacked.cursor = 5.0;
        // The boxes are taken from the third frame after the zoom was set, not from the first one.
        for (int i = 0; i < 3; ++i) stacked.frame();
        const auto name = stacked.find("ramp"), share = stacked.find("18.2 %");
        ASSERT_TRUE(name && share) << zoom;
        EXPECT_TRUE(apart(*name, *share)) << zoom;

        HistScene overlaid(WindowKind::Histogram, ten_seconds());
        ui::set_zoom(zoom);
        for (std::size_t i : {0, 3, 4}) drop_channel(overlaid.w, overlaid.ds, i);
        overlaid.w.hist_overlay = true;
        overlaid.w.hist_bins = 5;
        overlaid.cursor = 5.0;
        for (int i = 0; i < 3; ++i) overlaid.frame();
        std::vector<test::TextBox> rows;
        // The order is the one expected from top to bottom, the three names and then the three
        // shares. The loop below compares neighbours, so rpam, the last name, is also checked
        // against 18.2 %, the first share.
        for (const char* text : {"ramp", "mpar", "rpam", "18.2 %", "9.1 %", "36.4 %"}) {
            const auto box = overlaid.find(text);
            ASSERT_TRUE(box) << text << " at " << zoom;
            rows.push_back(*box);
        }
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_TRUE(apart(rows[i - 1], rows[i])) << "rows " << i - 1 << " and " << i << " at " << zoom;
    }
}

// A header longer than the least column width widens its column: nothing of
// it is cut, at any zoom, and the values line up under it.
TEST(NumericTableView, LongHeadersWidenTheirColumns) {
    Dataset ds = ten_seconds();
    // The header is the name with its unit, much wider than the second column's short "pram", so
    // the second column's start shows whether the first one made room.
    ds.channels[0].name = "vitesse_roue_arriere";
    ds.channels[0].cal = ChannelCal{1.0, 0.0, "km/h"};
    for (const float zoom : {1.0f, 2.0f}) {
        HistScene s(WindowKind::Table, ds);
        ui::set_zoom(zoom);
        drop_channel(s.w, s.ds, 0);
        drop_channel(s.w, s.ds, 1);
        for (int i = 0; i < 3; ++i) s.frame();
        const auto first = s.find("vitesse_roue_arriere [km/h]"), second = s.find("pram");
        ASSERT_TRUE(first) << "drawn whole at " << zoom;
        ASSERT_TRUE(second) << zoom;
        EXPECT_LT(first->max.x, second->min.x) << zoom;
    }
}

// Columns wider than the pane at 200 % scroll sideways together with their
// headers: every value shows under its header, inside the pane, and the pane
// itself never scrolls (it would carry the rows' box away from them).
TEST(NumericTableView, ScrolledSidewaysTheValuesStayUnderTheirHeaders) {
    const char* names[] = {"vitesse_roue_avant_gauche", "vitesse_roue_avant_droite", "vitesse_roue_arriere_gauche",
                           "vitesse_roue_arriere_droite", "pression_frein_avant"};
    std::vector<Channel> channels;
    for (int c = 0; c < 5; ++c) {
        std::vector<double> v;
        // Hundreds name the column and units the row: column 3, row 2 is 400 + 2 + 0.25, shown as
        // 402.250. The quarter is exact in binary.
        for (int i = 0; i <= 10; ++i) v.push_back(100.0 * (c + 1) + i + 0.25);  // every text its own
        channels.push_back(test::make_channel(names[c], v));
    }
    HistScene s(WindowKind::Table, test::make_dataset(test::ramp_time(11), std::move(channels)));
    ui::set_zoom(2.0f);
    for (std::size_t i = 0; i < 5; ++i) drop_channel(s.w, s.ds, i);
    for (int i = 0; i < 3; ++i) s.frame();
    const ImGuiWindow* pane = ImGui::FindWindowByName("pane");
    ASSERT_NE(pane, nullptr);
    // Scrolled by the wheel turned sideways, then as far as it goes.
    s.gui.mouse(kHistPaneW / 2, kHistPaneH / 2);
    // One frame of sideways wheel, then back to zero so that the later frames add no scroll of
    // their own.
    ImGui::GetIO().MouseWheelH = -2.0f;
    s.frame();
    ImGui::GetIO().MouseWheelH = 0.0f;
    EXPECT_GT(s.w.table_scroll_x, 0.0f) << "the wheel turned sideways scrolls the columns";
    EXPECT_EQ(s.w.table_scroll, 0.0) << "and not the rows";
    // Far beyond the width of the columns; the view has to hold it to the furthest useful scroll
    // while drawing, which brings the last columns into the pane.
    s.w.table_scroll_x = 1e9f;
    for (int i = 0; i < 2; ++i) s.frame();
    // If the content were wider than the pane, ImGui would give the pane a scroll range of its own
    // next to the table's.
    EXPECT_EQ(pane->ScrollMax.x, 0.0f) << "the pane holds no more than its width";
    const struct {
        const char* header;
        const char* value;  // row 2
    } columns[] = {{"vitesse_roue_arriere_droite", "402.250"}, {"pression_frein_avant", "502.250"}};
    for (const auto& c : columns) {
        // Looks for text that shows, where a plain find could also report text laid out but
        // clipped away. The check that the first column is gone depends on this difference.
        const auto header = test::find_shown_text(s.last, c.header);
        const auto value = test::find_shown_text(s.last, c.value);
        ASSERT_TRUE(header) << c.header;
        ASSERT_TRUE(value) << c.value << " shows";
        EXPECT_NEAR(value->min.x, header->min.x, 1.0f) << c.value << " under " << c.header;
        EXPECT_GT(value->min.y, header->max.y) << c.value;
        EXPECT_LE(value->max.x, kHistPaneW) << c.value << " lies in the pane";
    }
    EXPECT_FALSE(test::find_shown_text(s.last, "vitesse_roue_avant_gauche")) << "the first column scrolled out";
    // Puts the zoom back for the tests that follow; the scene's destructor resets the language.
    ui::set_zoom(1.0f);
}

TEST(HistogramView, FrenchSecondsAndTheCacheAcrossFrames) {
    HistScene s(WindowKind::Histogram, ten_seconds());
    set_language(0);
    drop_channel(s.w, s.ds, 2);
    s.w.hist_percent = false;
    s.w.hist_bins = 5;
    s.cursor = 9.0;
    const auto t = s.texts();
    // Eight of the eleven samples are 0 and share the lowest bin: 8 / 11 * 10 s = 7.27 s. The
    // cursor at 9 s stands on a 1, and the three of those give 2.73 s.
    EXPECT_TRUE(hist_has(t, "pic 7,3 s")) << "8 of 11 samples over 10 s";
    EXPECT_TRUE(hist_has(t, "2,7 s"));
    // Copied before the changes, while no linked range was set and the whole series was counted.
    // The key must differ once a linked range is followed and come back equal when following
    // stops, which shows that the period is part of it.
    const std::optional<HistogramKey> key = s.w.histogram_cells[0].key;
    s.w.linked_view_range = Range{0.0, 5.0};
    s.frame();
    EXPECT_NE(s.w.histogram_cells[0].key, key) << "the linked zoom is followed";
    s.w.hist_follow = false;
    s.frame();
    EXPECT_EQ(s.w.histogram_cells[0].key, key) << "back to the whole series";
}

TEST(HistogramView, MenuSetsTheBinsAndRemovesACurveEmptyingTheCells) {
    HistScene s(WindowKind::Histogram, ten_seconds());
    set_language(0);
    for (std::size_t i = 0; i < 3; ++i) drop_channel(s.w, s.ds, i);
    s.frame();
    // A right click in the middle of the pane opens its menu. The two choices that follow are
    // clicked in the same menu, so it must still be open and drawn after the first.
    s.press(ImVec2(400, 300), 1);
    ASSERT_TRUE(s.menu_open());
    ASSERT_TRUE(s.find("Histogramme"));
    s.click("secondes");
    EXPECT_FALSE(s.w.hist_percent);
    s.click("Superpos\u00e9s");
    EXPECT_TRUE(s.w.hist_overlay);
    EXPECT_TRUE(s.menu_open()) << "choices leave the menu open";
    // The curve's entry opens a submenu on hover, and only then can its remove entry be found.
    // Removing, unlike the choices above, closes the menu.
    s.hover("\u25cf pram");
    s.click("Supprimer");
    EXPECT_FALSE(s.menu_open());
    ASSERT_EQ(s.w.curves.size(), 2u);
    // Channel 1 was taken out of the middle, so channel 2 moves up to index 1. A cell list left as
    // it was would pair that curve with the bars of the removed one.
    EXPECT_EQ(s.w.curves[1].channel_index, 2u);
    // The removal emptied the cells; the frames since rebuilt one per curve.
    ASSERT_EQ(s.w.histogram_cells.size(), 2u);
    EXPECT_EQ(s.w.histogram_cells[1].key->channel, 2u);
}

// Three hours of 8 Hz samples (a step exact in binary, so the rate reads 8
// Hz); at 10 kHz the table is cut to 2,000,000 rows.
Dataset three_hours() {
    // 86,400 steps of 0.125 s are 10,800 s. A sample's value is its own index, so a wrong lookup
    // shows as a wrong number.
    const std::size_t n = 86'401;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = double(i);
    return test::make_dataset(test::ramp_time(n, 0.125), {test::make_channel("n", std::move(v))});
}

TEST(NumericTableView, ANewWindowScrollsToTheCursorAtOnce) {
    HistScene s(WindowKind::Table, three_hours());
    drop_channel(s.w, s.ds, 0);
    s.w.table_hz = 10000;
    s.cursor = 100.0;  // row 1,000,000
    // A single frame has to be enough: the window was not drawn before, so there is no earlier
    // cursor row to compare with, and it scrolls straight to the cursor's row. 100 s at 10 kHz is
    // row 1,000,000.
    s.frame();
    EXPECT_EQ(s.w.table_last_cursor_row, 1'000'000u);
    // A float holds whole numbers without gaps only up to 2^24, 16,777,216. Scroll positions in a
    // table of 2,000,000 rows go beyond that, so they are kept in double and rows far down keep
    // their exact place.
    ASSERT_GT(s.w.table_scroll, 1e7) << "past what a float holds to the pixel";
    const auto row = s.find("100.0000");
    ASSERT_TRUE(row) << "the cursor row is laid out";
    // Following aims at 40 % of the view's height; the limits leave room for the header and the
    // padding above the rows.
    EXPECT_GT(row->min.y, 0.3f * kHistPaneH);
    EXPECT_LT(row->min.y, 0.6f * kHistPaneH);
    EXPECT_TRUE(s.find("99.9999") && s.find("100.0001")) << "its neighbours too";
}

TEST(NumericTableView, AClickAfterScrollingSetsTheCursorToThatRowsTimeExactly) {
    HistScene s(WindowKind::Table, three_hours());
    drop_channel(s.w, s.ds, 0);
    s.w.table_hz = 10000;
    s.cursor = 0.0;
    // This first frame uses up the scroll to the cursor that a new window makes. Following is
    // switched off only afterwards, so that the scroll set by hand stays.
    s.frame();
    s.w.table_follow_cursor = false;
    s.w.table_scroll = 33'000'000.0;
    s.frame();
    const TableGeometry g = numeric_table_geometry(s.ds, s.w.table_hz);
    // The row pitch as the view lays it out, worked out again here from the current style. A
    // change to the row height in the view must be made here too, or the wrong row is looked for.
    const double pitch = double(ImGui::GetFrameHeight()) + ImGui::GetStyle().ItemSpacing.y;
    const std::size_t first = std::size_t(std::floor(33'000'000.0 / pitch));
    // Three rows below the first, clear of the top row that may be partly hidden. Four decimals
    // are what the table shows at 10 kHz, enough to give neighbouring rows different texts.
    const std::string first_time = fmt::format("{:.4f}", g.t0 + g.dt * double(first + 3));
    const auto box = s.find(first_time);
    ASSERT_TRUE(box) << first_time;
    s.press(ImVec2(box->min.x + 2, (box->min.y + box->max.y) / 2), 0);
    // Equality to the last bit: the cursor must be computed from the row number as start plus step
    // times row, not read back from the rounded text or from pixels.
    EXPECT_EQ(s.cursor, g.t0 + g.dt * double(first + 3));
    EXPECT_EQ(s.w.table_scroll, 33'000'000.0) << "not following: the list stays";
}

TEST(NumericTableView, FollowingTracksTheCursorRowAndTheWheelScrolls) {
    HistScene s(WindowKind::Table, ten_seconds());
    drop_channel(s.w, s.ds, 0);
    s.w.table_hz = 100;
    s.cursor = 9.0;
    s.frame();
    // At 100 Hz the cursor at 9 s is row 900, well below the first screen, so following has to
    // scroll down to it.
    const double at_nine = s.w.table_scroll;
    EXPECT_GT(at_nine, 0.0);
    // The cursor's row is unchanged, so a second frame must not move the list. That is also what
    // lets the wheel work while following: a scroll is forced only when the cursor reaches another
    // row.
    s.frame();
    EXPECT_EQ(s.w.table_scroll, at_nine);
    s.gui.mouse(300, 300);
    ImGui::GetIO().MouseWheel = 1.0f;
    s.frame();
    ImGui::GetIO().MouseWheel = 0.0f;
    EXPECT_LT(s.w.table_scroll, at_nine) << "the wheel moves the list while the cursor stays";
    // Row 1 placed at 40 % of the view would need a negative scroll, which is held to 0.
    s.cursor = 0.01;
    s.frame();
    EXPECT_EQ(s.w.table_scroll, 0.0) << "a new cursor row scrolls again, never above the top";
}

TEST(NumericTableView, MenuCopiesAndSaysWhenTheCopyIsCut) {
    HistScene s(WindowKind::Table, three_hours());
    set_language(0);
    drop_channel(s.w, s.ds, 0);
    // The same curve twice also puts its name twice into the rate group, "n, n".
    s.w.curves.push_back(s.w.curves[0]);  // two columns: 100,000 rows at most
    s.w.table_hz = 100;
    s.frame();
    s.press(ImVec2(400, 300), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_TRUE(s.find("8 Hz  \u00b7  n, n")) << "the rate group of the channel";
    s.click("Copier (presse-papiers)");
    EXPECT_FALSE(s.menu_open());
    const TableGeometry g = numeric_table_geometry(s.ds, 100);
    // The clipboard must hold exactly the text numeric_table_copy builds from the same curves and
    // geometry, cut included.
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), numeric_table_copy(s.w.curves, s.ds, g).text);
    ASSERT_TRUE(s.w.status_request);
    // 10,800 s at 100 Hz is 1,080,001 rows. The view leaves the message in the window's
    // status_request and does not show it itself.
    EXPECT_EQ(s.w.status_request->text, "100000 lignes copi\u00e9es sur 1080001");

    // Copying closed the menu, so it is opened again to choose the group. The rate then goes from
    // 100 to the 8 Hz that the 0.125 s step stands for.
    s.press(ImVec2(400, 300), 1);
    s.click("8 Hz  \u00b7  n, n");
    EXPECT_EQ(s.w.table_hz, 8.0) << "a rate group sets the rate";
}

} // namespace
} // namespace vorn
