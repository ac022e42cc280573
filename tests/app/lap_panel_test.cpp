// The lap panel: the values it is drawn from, what its cards show and in
// which colours, and what its clicks and keys do to the application.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/lap_panel.h"
#include "core/interp.h"
#include "core/text_format.h"
#include "framework/framework_harness.h"
#include "framework/key_layouts.h"
#include "framework/key_script.h"
#include "framework/keys.h"
#include "plot_window/curves.h"
#include "plot_window/new_windows.h"
#include "plot_window/view_text.h"
#include "support/drawn_text.h"
#include "base/numbers.h"

namespace vorn {
namespace {

Lap panel_lap(std::uint64_t number, double start, double duration, bool zero = false) {
    return {number, start, start + duration, zero};
}

// OUT 60 s; laps 1..4 of 70, 70, 69.996 and 70.3 s; IN 50 s. Lap 1 is the
// reference of most cases below; lap 2 matches it exactly.
std::vector<Lap> panel_session() {
    return {panel_lap(1, 0, 60),     panel_lap(2, 60, 70),           panel_lap(3, 130, 70),
            panel_lap(4, 200, 69.996), panel_lap(5, 269.996, 70.3), panel_lap(6, 340.296, 50)};
}
// Best sectors 24.5 (lap 4), 20.7 (lap 3), 23.8 (lap 4): none on laps 1 and 2.
std::vector<std::vector<double>> sectors() {
    return {{20, 20, 20}, {25, 21, 24}, {25, 21, 24}, {24.8, 20.7, 24.496}, {24.5, 22, 23.8}, {20, 30}};
}

TEST(LapPanel, PreparedValues) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::vector<std::vector<double>> sectors;
        std::optional<std::size_t> chosen;
        std::size_t reference;
        std::optional<double> theoretical;
        bool any_sectors;
    };
    const Case cases[] = {
        {"fastest complete lap; sum of the best sectors", panel_session(), sectors(), std::nullopt, 3, 24.5 + 20.7 + 23.8, true},
        {"chosen reference", panel_session(), sectors(), 5, 5, 24.5 + 20.7 + 23.8, true},
        {"an all-NaN position makes it +inf",
         panel_session(), {{}, {25, nan, 24}, {24, nan, 25}, {1, 2}, {}, {}}, std::nullopt, 3, kInf, true},
        {"only OUT and IN: the faster is the reference, no theoretical best",
         {panel_lap(1, 0, 50), panel_lap(2, 50, 40)}, {{20, 30}, {20, 20}}, std::nullopt, 1, std::nullopt, true},
        {"one sector per lap: no table anywhere", panel_session(), {{60}, {70}, {70.3}, {}, {}, {}}, std::nullopt, 3,
         std::nullopt, false},
    };
    for (const Case& k : cases) {
        const LapPanelValues v = prepare_lap_panel(k.laps, k.sectors, k.chosen, 0);
        EXPECT_EQ(v.reference_index, k.reference) << k.name;
        EXPECT_EQ(v.theoretical_best, k.theoretical) << k.name;
        EXPECT_EQ(v.any_lap_has_sectors, k.any_sectors) << k.name;
    }
    EXPECT_EQ(lap_time_text(0, kInf), "—") << "what the header shows for +inf";

    // With only OUT and IN no card carries the best-lap star.
    const std::vector<Lap> partial = {panel_lap(1, 0, 50), panel_lap(2, 50, 40)};
    const LapPanelValues v = prepare_lap_panel(partial, {}, std::nullopt, 0);
    for (const LapCard& c : lap_panel_cards(v, partial, {}, {}, 0, 1)) EXPECT_FALSE(c.best) << c.label;
}

TEST(LapPanel, CardOrderIsStable) {
    // Durations 60, 70, 70, 69.996, 70.3, 50: laps 1 and 2 tie at 70 s.
    const std::vector<Lap> laps = panel_session();
    struct Case {
        std::uint8_t order;
        std::vector<std::size_t> want;
    };
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 5}},
        {1, {5, 0, 3, 1, 2, 4}},
        {2, {4, 1, 2, 3, 0, 5}},
    };
    for (const Case& k : cases) EXPECT_EQ(lap_card_order(laps, k.order), k.want) << int(k.order);
}

TEST(LapPanel, MarkerColour) {
    const ui::Palette& p = ui::kPalettes[0];
    const Lap l = panel_lap(2, 100, 50);
    const ui::Rgba red{200, 0, 0, 255};
    const std::vector<CompareEntry> entries = {
        {EntrySource::File, 0, 1, 0.0, ui::Rgba{0, 0, 200, 255}},  // lap 1 of another file
        {EntrySource::Recording, 0, 1, 0.0, red},
    };
    EXPECT_EQ(lap_marker_colour(1, l, 120, true, entries, p), red);
    EXPECT_EQ(lap_marker_colour(2, l, 120, true, entries, p), std::nullopt) << "not compared";
    EXPECT_EQ(lap_marker_colour(1, l, 120, false, entries, p), p.highlight) << "the cursor is inside";
    EXPECT_EQ(lap_marker_colour(1, l, 150, false, entries, p), p.highlight) << "the lap's end counts";
    EXPECT_EQ(lap_marker_colour(1, l, 151, false, entries, p), std::nullopt);
}

// One card drawn alone in a window without a background, with the fonts and
// palette of the program.
class LapCardBody : public ::testing::Test {
protected:
    test::FrameworkImGui gui;
    const ui::Palette& p = ui::palette();
    void TearDown() override { set_language(0); }

    ImDrawData* draw(const LapCard& card, bool current = false) {
        ImDrawData* d = nullptr;
        for (int i = 0; i < 2; ++i)  // the second frame has every font size baked
            d = gui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(600, 300));
                ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
                lap_card(7, card, current, std::nullopt, true);
                ImGui::End();
            });
        return d;
    }
    static bool has_colour(const ImDrawData* d, ui::Rgba colour) {
        const ImU32 c = ui::to_imgui(colour);
        for (int l = 0; l < d->CmdListsCount; ++l)
            for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
                if (v.col == c) return true;
        return false;
    }
};

LapCard card_of(std::vector<Lap> laps, std::size_t index, std::size_t reference, std::uint8_t lang,
                std::uint8_t mode = 0) {
    const auto s = sectors();
    return lap_times_summary(index, laps, s, {190.4, std::nan("")}, reference, best_over_full_laps(laps, s), mode == 1,
                             lang);
}

TEST_F(LapCardBody, TextsAndColours) {
    auto standing = panel_session();
    standing[0].is_lap_zero = true;
    struct Text {
        std::string text;
        ui::Rgba colour;
    };
    struct Case {
        const char* name;
        std::vector<Lap> laps;
        std::size_t index, reference;
        std::uint8_t lang, mode;
        std::vector<Text> shown;
        std::vector<std::string> absent;
    };
    const std::string minus = "\u2212";
    const Case cases[] = {
        {"reference: badge, note, neutral sectors", panel_session(), 1, 1, 1, 0,
         {{"LAP 1", p.text_secondary}, {"REF", p.accent}, {"reference", p.text_weak}, {"1:10.000", p.text},
          {"25.00", p.text}, {"21.00", p.text}, {"24.00", p.text}},
         {"+0.00"}},
        {"French reference", panel_session(), 1, 1, 0, 0, {{"TOUR 1", p.text_secondary}, {"RÉF", p.accent},
                                                      {"référence", p.text_weak}}, {}},
        {"0.004 s faster: zero with no minus sign, in green; best sector in blue", panel_session(), 3, 1, 1, 0,
         {{"+0.00", p.ok}, {"1:09.996", p.accent}, {"24.80", p.ok}, {"20.70", p.accent}, {"24.50", p.alert}},
         {"REF", minus + "0.00"}},
        {"running totals, coloured by their own sector", panel_session(), 3, 1, 1, 1,
         {{"24.80", p.ok}, {"45.50", p.accent}, {"70.00", p.alert}}, {"20.70"}},
        {"equal to the reference", panel_session(), 2, 1, 1, 0, {{"+0.00", p.text}, {"25.00", p.text}}, {}},
        {"equal to the reference, French", panel_session(), 2, 1, 0, 0, {{"+0,00", p.text}}, {}},
        {"out lap: chip, note, no sector colours", panel_session(), 0, 1, 1, 0,
         {{"OUT", p.text_secondary}, {"out lap", p.text_weak}, {"1:00.000", p.text_secondary},
          {"20.00", p.text}, {"190 km/h", p.text_weak}},
         {"LAP 0"}},
        {"standing start", standing, 0, 1, 1, 0,
         {{"LAP 0", p.text_secondary}, {"standing start", p.text_weak}, {"1:00.000", p.text_secondary}}, {"OUT"}},
        {"a partial reference leaves the sectors uncoloured", panel_session(), 3, 0, 1, 0,
         {{"+10.00", p.alert}, {"24.80", p.text}, {"20.70", p.accent}, {"24.50", p.text}}, {}},
    };
    for (const Case& k : cases) {
        set_language(k.lang);
        const ImDrawData* d = draw(card_of(k.laps, k.index, k.reference, k.lang, k.mode));
        for (const Text& t : k.shown) {
            const auto box = test::find_text(d, t.text);
            ASSERT_TRUE(box) << k.name << ": " << t.text;
            EXPECT_EQ(box->col, ui::to_imgui(t.colour)) << k.name << ": " << t.text;
        }
        for (const std::string& t : k.absent) EXPECT_FALSE(test::drew_text(d, t)) << k.name << ": " << t;
    }
}

TEST_F(LapCardBody, FillsAndTopSpeed) {
    set_language(1);
    const ImDrawData* out = draw(card_of(panel_session(), 0, 1, 1));
    EXPECT_TRUE(has_colour(out, p.field_fill)) << "a partial lap's card";
    EXPECT_FALSE(has_colour(out, p.window_fill));
    const ImDrawData* timed = draw(card_of(panel_session(), 2, 1, 1));
    EXPECT_TRUE(has_colour(timed, p.window_fill)) << "a complete lap's card";
    EXPECT_FALSE(test::drew_text(timed, "km/h")) << "a NaN top speed shows nothing";
    const ImDrawData* current = draw(card_of(panel_session(), 2, 1, 1), true);
    EXPECT_TRUE(has_colour(current, p.accent_bg));
    EXPECT_FALSE(has_colour(current, p.window_fill));
}

TEST_F(LapCardBody, OneSectorLapKeepsTheTableRoom) {
    auto s = sectors();
    s[2] = {70};  // one sector: no table
    const auto laps = panel_session();
    const LapCard one = lap_times_summary(2, laps, s, {}, 1, {}, false, 1);
    const LapCard table = lap_times_summary(1, laps, s, {}, 1, {}, false, 1);
    ASSERT_TRUE(one.sectors.empty());
    EXPECT_FLOAT_EQ(lap_card_size(one, true).height, lap_card_size(table, true).height);
    EXPECT_LT(lap_card_size(one, false).height, lap_card_size(one, true).height);
    // The rule is drawn in the separator colour.
    EXPECT_TRUE(has_colour(draw(one), p.separator));
}

// The panel inside the application: a 400 s recording cut at 100, 200 and
// 300 s (OUT, 1, 2, IN) with one time window.
class LapPanelApp : public test::AppTest {
protected:
    ImDrawData* d = nullptr;
    std::unique_ptr<App> app;

    void SetUp() override {
        AppTest::SetUp();
        PrefsLoad prefs = test::prefs_hiding_about();
        prefs.prefs.lang = Lang::En;
        app = std::make_unique<App>(prefs, std::nullopt);
        Dataset ds;
        ds.source = "laps.csv";
        std::vector<double> speed;
        for (int i = 0; i <= 4000; ++i) {
            ds.time.push_back(i * 0.1);
            speed.push_back(100 + i % 1000 * 0.1);
        }
        ds.channels = {test::chan("gps_speed_kmh", speed)};
        app->install_recording(std::move(ds));
        app->lap_state().settings.manual = {100, 210, 300};
        app->recompute_laps();
        // Laps of 100, 110, 90 and 100 s; two sectors on the complete laps.
        app->lap_state().sector_lists = {{}, {50, 60}, {40, 50}, {}};
        app->open_channel_window(0);
        test::map_glfw_keys();
        frames();
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) d = gui.frame([&] { app->update(); });
    }
    PlotWindow& window() { return app->workspace().windows.at(0); }
    std::optional<ImVec2> where(std::string_view text) {
        frames();
        const auto box = test::find_text(d, text);
        if (!box) return std::nullopt;
        return box->centre();
    }
    // A press and release of `button` on `text`, with Shift held or not.
    bool click(std::string_view text, int button = 0, bool shift = false) {
        const auto at = where(text);
        if (!at) return false;
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        gui.mouse(at->x, at->y);
        frames(1);
        io.MouseDown[button] = true;
        frames(1);
        io.MouseDown[button] = false;
        frames(1);
        io.KeyShift = false;
        gui.mouse(-10, -10);
        return true;
    }
    void key(int k) {
        test::press({k});
        frames(1);
        test::release_all();
    }
};

TEST_F(LapPanelApp, RequestsApplyInOrder) {
    struct Case {
        const char* name;
        LapPanelRequests requests;
        std::optional<Range> range;
        double cursor;
        std::size_t current;
        std::optional<std::size_t> reference;
        bool compare;
    };
    const Case cases[] = {
        {"sector zoom", {{{150, 210}}, {}, {}, {}}, Range{150, 210}, 150, 0, std::nullopt, false},
        {"an empty sector zooms nothing but moves the cursor", {{{150, 150}}, {}, {}, {}}, std::nullopt, 150, 0,
         std::nullopt, false},
        {"the cursor request comes after the zoom", {{{150, 210}}, 2, {}, {}}, Range{150, 210}, 210, 2, std::nullopt,
         false},
        {"reference", {{}, {}, {}, 3}, std::nullopt, 0, 0, 3, false},
        {"overlay: comparison mode on", {{}, {}, 1, {}}, std::nullopt, 0, 0, std::nullopt, true},
        {"all at once", {{{20, 40}}, 1, 2, 2}, Range{20, 40}, 100, 1, 2, true},
        {"indices past the laps do nothing", {{}, 9, 9, 9}, std::nullopt, 0, 0, std::nullopt, false},
    };
    for (const Case& k : cases) {
        SetUp();
        app->apply_lap_panel_requests(k.requests);
        EXPECT_EQ(window().requested_x_range, k.range) << k.name;
        EXPECT_EQ(window().zoom_history.size(), k.range ? 1u : 0u) << k.name;
        EXPECT_DOUBLE_EQ(app->cursor_time(), k.cursor) << k.name;
        EXPECT_EQ(app->lap_state().current_lap, k.current) << k.name;
        EXPECT_EQ(app->lap_state().reference_lap, k.reference) << k.name;
        EXPECT_EQ(app->compare().mode, k.compare) << k.name;
        TearDown();
    }
}

TEST_F(LapPanelApp, SectorZoomKeepsAtMostFiftyRanges) {
    for (int i = 0; i < 50; ++i) window().zoom_history.push_back(Range{double(i), double(i + 1)});
    const Range shown = window().shown_x_range;
    app->apply_lap_panel_requests({{{150, 210}}, {}, {}, {}});
    ASSERT_EQ(window().zoom_history.size(), 50u);
    EXPECT_EQ(window().zoom_history.back(), shown);
    EXPECT_EQ(window().zoom_history.front(), (Range{1, 2}));
}

TEST_F(LapPanelApp, ClicksOnTheCards) {
    ASSERT_TRUE(click("LAP 2"));
    EXPECT_EQ(app->lap_state().current_lap, 2u);
    EXPECT_DOUBLE_EQ(app->cursor_time(), 210);

    ASSERT_TRUE(click("LAP 1", 0, true));
    ASSERT_TRUE(app->compare().mode);
    ASSERT_EQ(app->compare().entries.size(), 1u);
    EXPECT_EQ(app->compare().entries[0].lap, std::optional<std::size_t>(1));
    EXPECT_EQ(app->lap_state().current_lap, 2u) << "Shift+click does not move the cursor";
    ASSERT_TRUE(click("LAP 1", 0, true));
    EXPECT_TRUE(app->compare().entries.empty());
    EXPECT_TRUE(app->compare().mode) << "comparison mode stays on";
    app->compare().mode = false;

    ASSERT_TRUE(click("in lap", 1));
    EXPECT_EQ(app->lap_state().reference_lap, std::optional<std::size_t>(3));
    // The partial reference: the complete laps' deltas stay, their sectors lose their colours.
    const std::vector<LapCard> cards = app->lap_panel_cards();
    EXPECT_EQ(lap_note_text(cards[1]), "+10.00");
    for (const SectorCell& c : cards[1].sectors) EXPECT_EQ(c.pace, Pace::Equal);

    // "60.00" is lap 1's second sector, from 150 to 210 s.
    ASSERT_TRUE(click("60.00"));
    // The window took the range in the same frame.
    EXPECT_EQ(window().shown_x_range, (Range{150, 210}));
    EXPECT_EQ(window().zoom_history.size(), 1u);
    EXPECT_DOUBLE_EQ(app->cursor_time(), 150);
    EXPECT_EQ(app->lap_state().current_lap, 2u) << "a sector click is not a card click";
}

TEST_F(LapPanelApp, OrderChoiceReordersTheCards) {
    const auto labels = [&] {
        std::vector<std::string> out;
        for (const LapCard& c : app->lap_panel_cards()) out.push_back(c.label);
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"OUT", "1", "2", "IN"}));
    ASSERT_TRUE(click("slowest first"));
    EXPECT_EQ(app->lap_panel_settings().lap_order, 2);
    EXPECT_EQ(labels(), (std::vector<std::string>{"1", "OUT", "IN", "2"}));
    ASSERT_TRUE(click("start to split"));
    EXPECT_EQ(app->lap_panel_settings().sectors_mode, 1);
    EXPECT_EQ(app->lap_panel_cards()[0].sectors[1].text, "110.00");
}

TEST_F(LapPanelApp, ArrowsAndR) {
    struct Case {
        const char* name;
        std::size_t from;
        int key;
        std::size_t current;
        double cursor;
        std::optional<std::size_t> reference;
    };
    const Case cases[] = {
        {"down", 1, GLFW_KEY_DOWN, 2, 210, std::nullopt},
        {"up", 2, GLFW_KEY_UP, 1, 100, std::nullopt},
        {"up on the first lap: the cursor still moves", 0, GLFW_KEY_UP, 0, 0, std::nullopt},
        {"down on the last lap: the cursor still moves", 3, GLFW_KEY_DOWN, 3, 300, std::nullopt},
        {"R makes the current lap the reference", 2, GLFW_KEY_R, 2, 55, 2},
    };
    for (const Case& k : cases) {
        app->lap_state().current_lap = k.from;
        app->lap_state().reference_lap.reset();
        app->set_cursor_time(55);
        key(k.key);
        EXPECT_EQ(app->lap_state().current_lap, k.current) << k.name;
        EXPECT_DOUBLE_EQ(app->cursor_time(), k.cursor) << k.name;
        EXPECT_EQ(app->lap_state().reference_lap, k.reference) << k.name;
    }
}

// Laps 1 (100 … 210 s) and 2 (210 … 300 s) ticked: the windows show them
// joined on 0 … 200 s, and every action of the panel lands on that axis.
TEST_F(LapPanelApp, JoinedLapsTakeEveryActionOnTheirAxis) {
    app->lap_state().selected = {1, 2};
    app->rebuild_lap_view();
    frames();
    ASSERT_TRUE(app->lap_state().view);

    ASSERT_TRUE(click("LAP 2"));
    EXPECT_EQ(app->lap_state().current_lap, 2u);
    EXPECT_DOUBLE_EQ(app->cursor_time(), 110) << "lap 2 starts 110 s into the joined view";
    // The card under the cursor is found on the recording's axis.
    const LapPanelInputs in = app->lap_panel_inputs();
    EXPECT_DOUBLE_EQ(in.cursor_time, 210);
    const std::vector<Lap>& laps = app->lap_state().laps;
    EXPECT_TRUE(lap_marker_colour(2, laps[2], in.cursor_time, false, {}, ui::palette()));
    EXPECT_FALSE(lap_marker_colour(0, laps[0], in.cursor_time, false, {}, ui::palette()));

    // Lap 1's second sector, 150 … 210 s of the recording.
    ASSERT_TRUE(click("60.00"));
    EXPECT_EQ(window().shown_x_range, (Range{50, 110}));
    EXPECT_DOUBLE_EQ(app->cursor_time(), 50);

    struct Case {
        const char* name;
        std::size_t from;
        int key;
        double cursor;
    };
    const Case cases[] = {
        {"down to lap 2", 1, GLFW_KEY_DOWN, 110},
        {"up to lap 1", 2, GLFW_KEY_UP, 0},
        {"up to the out lap, not joined: the joined view's start", 1, GLFW_KEY_UP, 0},
        {"down to the in lap, after the joined laps: their end", 2, GLFW_KEY_DOWN, 200},
    };
    for (const Case& k : cases) {
        app->lap_state().current_lap = k.from;
        app->set_cursor_time(55);
        key(k.key);
        EXPECT_DOUBLE_EQ(app->cursor_time(), k.cursor) << k.name;
    }

    // Zoom requests of the panel itself, as the recording's times.
    app->apply_lap_panel_requests({{{230, 260}}, {}, {}, {}});
    EXPECT_EQ(window().requested_x_range, (Range{130, 160}));
    window().requested_x_range.reset();
    app->apply_lap_panel_requests({{{20, 60}}, {}, {}, {}});
    EXPECT_FALSE(window().requested_x_range) << "a sector outside the joined laps zooms nothing";
    EXPECT_DOUBLE_EQ(app->cursor_time(), 0);
    // The palette's lap rows move the cursor the same way.
    app->carry_out(PaletteAction(palette_action::MoveCursor{210}));
    EXPECT_DOUBLE_EQ(app->cursor_time(), 110);
    // The laps dialog's table zooms the same way.
    app->apply_laps_dialog(app->lap_state().settings.lap0, LapsDialogResult{false, false, Range{210, 300}});
    EXPECT_EQ(window().requested_x_range, (Range{110, 200}));
}

// Laps overlaid from the panel: every view's selections carry the distance
// of the first open window that holds one, and none without such a window.
TEST_F(LapPanelApp, ComparedLapsShareTheFirstDistanceCursor) {
    app->apply_lap_panel_requests({{}, {}, 1, {}});
    app->apply_lap_panel_requests({{}, {}, 2, {}});
    ASSERT_EQ(app->view_selections().size(), 2u);
    for (const Selection& s : app->view_selections()) EXPECT_FALSE(s.cursor_distance);
    app->set_cursor_time(30);
    window().distance_cursor = DistanceCursor{{{0, 100}, {0, 1000}}, ImGui::GetFrameCount(), {}};
    for (const Selection& s : app->view_selections()) EXPECT_EQ(s.cursor_distance, 300.0);
    window().open = false;
    for (const Selection& s : app->view_selections()) EXPECT_FALSE(s.cursor_distance) << "a closed window gives none";
}

// A trace on a distance axis shares the distance at the frame's own cursor
// while it is drawn; hidden by a layout key it shares none, so the other
// views follow the cursor instead of staying where the trace last drew.
TEST_F(LapPanelApp, SharedDistanceComesFromADrawnTrace) {
    app->apply_lap_panel_requests({{}, {}, 1, {}});
    app->apply_lap_panel_requests({{}, {}, 2, {}});
    // A second window, on a distance axis; the first stays on time.
    ASSERT_NE(app->open_channel_window(0), nullptr);
    app->workspace().windows.at(1).x_dist = true;
    app->set_cursor_time(30);
    frames();
    const Dataset& rec = *app->recording();
    const auto dist = rec.find_channel("distance");
    ASSERT_TRUE(dist);
    const Channel& d = rec.channels[*dist];
    const auto at = [&](double t) { return interp_sorted(d.time_base(rec.time), d.values, t); };
    const auto shared = [&]() -> std::optional<double> {
        const std::vector<Selection> sels = app->view_selections();
        return sels.empty() ? std::nullopt : sels.front().cursor_distance;
    };
    // Lap 1 starts at 100 s: 30 s in, it has run the distance from 100 to 130 s.
    ASSERT_TRUE(shared());
    EXPECT_NEAR(*shared(), at(130) - at(100), 0.5);
    app->set_cursor_time(40);  // as playback moves it, before the panes draw
    ASSERT_TRUE(shared());
    EXPECT_NEAR(*shared(), at(140) - at(100), 0.5) << "at this frame's cursor";

    key(GLFW_KEY_F9);  // the first plot window maximised: the distance trace is not drawn
    frames();
    EXPECT_FALSE(shared()) << "a hidden trace shares no stale distance";
    key(GLFW_KEY_F4);
    frames();
    EXPECT_TRUE(shared()) << "drawn again";
}

// Laps cut on samples and compared on a distance axis: the value display
// reads every lap where the distance trace does, each at the distance from
// its own start, and a lap the trace cannot reach there reads nothing.
TEST_F(LapPanelApp, ValueDisplayReadsEachLapWhereTheDistanceTraceDoes) {
    app->apply_lap_panel_requests({{}, {}, 1, {}});  // 100 to 210 s
    app->apply_lap_panel_requests({{}, {}, 2, {}});  // 210 to 300 s
    window().x_dist = true;
    Workspace& ws = app->workspace();
    PlotWindow* value = add_plot_window(ws.windows, ws.window_counter, &*app->recording(), WindowKind::Value, "v");
    ASSERT_NE(value, nullptr);
    drop_channel(*value, *app->recording(), 0);
    // The number after `key` in the first text holding it; none without.
    const auto number_after = [](const std::vector<std::string>& texts, const std::string& key) -> std::optional<double> {
        for (const std::string& t : texts)
            if (const std::size_t at = t.find(key); at != std::string::npos) {
                char* end = nullptr;
                const double v = std::strtod(t.c_str() + at + key.size(), &end);
                if (end != t.c_str() + at + key.size()) return v;
            }
        return std::nullopt;
    };
    // Both laps ramp from about 100 to 200 km/h: 100 s into lap 1 it has run
    // about 4170 m, more than the whole 90 s lap 2 (about 3880 m).
    const struct {
        double cursor;
        bool second_lap_there;
    } cases[] = {{30.0, true}, {100.0, false}};
    for (const auto& c : cases) {
        app->set_cursor_time(c.cursor);
        frames();
        start_view_text_capture();
        frames(1);
        const std::vector<std::string> texts = take_view_text();
        const std::string first = "laps.csv \u00b7 1", second = "laps.csv \u00b7 2";
        const std::optional<double> traced = number_after(texts, first + " = ");
        ASSERT_TRUE(traced) << c.cursor;
        EXPECT_EQ(number_after(texts, first + " : "), traced) << c.cursor;
        if (c.second_lap_there) {
            const std::optional<double> traced2 = number_after(texts, second + " = ");
            ASSERT_TRUE(traced2) << c.cursor;
            EXPECT_EQ(number_after(texts, second + " : "), traced2) << c.cursor;
        } else {
            EXPECT_FALSE(number_after(texts, second + " = ")) << c.cursor;
            EXPECT_FALSE(number_after(texts, second + " : ")) << c.cursor;
        }
    }
}

// An open menu, the menu bar's or a graph's, keeps its keys: the arrows move
// its highlight and R goes to it; once it closes, the lap bar has them again.
TEST_F(LapPanelApp, AnOpenMenuKeepsTheArrowsAndR) {
    test::enable_keyboard_navigation();
    const struct {
        const char* what;
        const char* label;
        int button;
    } cases[] = {
        {"the Display menu", "Display", 0},
        {"a time graph's context menu", "right-click: cursor", 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(click(c.label, c.button)) << c.what;
        frames();
        ASSERT_GT(GImGui->OpenPopupStack.Size, 0) << c.what << ": the menu opened";
        app->lap_state().current_lap = 1;
        app->lap_state().reference_lap.reset();
        app->set_cursor_time(55);
        const ImGuiID highlight = GImGui->NavId;
        for (int k : {GLFW_KEY_DOWN, GLFW_KEY_DOWN, GLFW_KEY_R}) {
            key(k);
            frames(1);
        }
        frames();
        EXPECT_EQ(app->lap_state().current_lap, 1u) << c.what;
        EXPECT_DOUBLE_EQ(app->cursor_time(), 55) << c.what;
        EXPECT_FALSE(app->lap_state().reference_lap) << c.what;
        EXPECT_NE(GImGui->NavId, highlight) << c.what << ": the arrows moved the menu's highlight";
        ASSERT_GT(GImGui->OpenPopupStack.Size, 0) << c.what << ": the menu is still open";
        key(GLFW_KEY_ESCAPE);
        frames();
        ASSERT_EQ(GImGui->OpenPopupStack.Size, 0) << c.what << ": Escape closed it";
        // The focus frame Escape left on the bar goes when the pointer is used.
        click("Laps");
        key(GLFW_KEY_DOWN);
        EXPECT_EQ(app->lap_state().current_lap, 2u) << c.what << ": the menu closed, the lap bar has its keys";
        EXPECT_DOUBLE_EQ(app->cursor_time(), 210) << c.what;
    }
}

// A tab renamed on a German keyboard with the pointer on the time graph:
// AltGr with the dead cedilla, then c, types "ç" and the edit goes on; the
// graph gets none of the letters (c, the minus key, d would set its datum
// and zoom it out).
TEST_F(LapPanelApp, ATabRenamedWithAltGrAndADeadKeyKeepsEveryLetter) {
    test::KeyLayout layout(test::qwertz_key_name);
    test::enable_keyboard_navigation();
    ui::install_keyboard_rules();
    const auto graph = where("right-click: cursor");
    ASSERT_TRUE(graph);
    gui.mouse(graph->x, graph->y);
    Workspace& ws = app->workspace();
    ws.renaming = 0;
    ws.rename_text.clear();
    ws.rename_focus = true;
    frames();
    test::Keyboard keys;
    const auto frame = [&] { frames(1); };
    const auto type = [&](std::u32string_view s) {
        for (char32_t c : s) {
            const int code = c >= U'a' && c <= U'z' ? GLFW_KEY_A + int(c - U'a') : c == U'-' ? GLFW_KEY_SLASH : int(c);
            keys.tap(code, std::u32string(1, c), frame);
        }
    };
    type(U"Fran");
    keys.next_frame();
    keys.down(GLFW_KEY_RIGHT_ALT);
    frame();
    keys.tap(GLFW_KEY_EQUAL, U"", frame);  // the dead cedilla: types nothing
    keys.next_frame();
    keys.up(GLFW_KEY_RIGHT_ALT);
    frame();
    keys.tap(GLFW_KEY_C, U"\u00e7", frame);
    type(U"ois-d");
    EXPECT_TRUE(ws.renaming) << "still being edited";
    keys.tap(GLFW_KEY_ENTER, U"", frame);
    frames();
    EXPECT_FALSE(ws.renaming);
    EXPECT_EQ(ws.tabs.at(0).name, "Fran\u00e7ois-d");
    EXPECT_FALSE(window().datum) << "the graph took D";
    EXPECT_TRUE(window().zoom_history.empty()) << "the graph took the minus key";
}

// A field being edited keeps the arrows: ↑ or ↓ in the channel search (with
// rows below it to move to) leave the edit going, and the letters typed after
// them go on into the field, not to the lap bar (R: reference lap, ↓: next
// lap) nor to the graph under the pointer.
TEST_F(LapPanelApp, ArrowsInTheChannelSearchNeverEndTheEdit) {
    test::enable_keyboard_navigation();
    ui::install_keyboard_rules();
    test::Keyboard keys;
    const auto frame = [&] { frames(1); };
    const auto letter = [&](char32_t c) { keys.tap(GLFW_KEY_A + int(c - U'a'), std::u32string(1, c), frame); };
    for (int arrow : {GLFW_KEY_DOWN, GLFW_KEY_UP, GLFW_KEY_PAGE_DOWN}) {
        app->channel_panel().channel_search.clear();
        app->lap_state().current_lap = 1;
        app->lap_state().reference_lap.reset();
        app->set_cursor_time(55);
        ASSERT_TRUE(click("Search\u2026")) << arrow;
        frames();
        // The pointer rests on the graph, which reads arrows and R when it may.
        const auto graph = where("right-click: cursor");
        ASSERT_TRUE(graph);
        gui.mouse(graph->x, graph->y);
        letter(U's');
        letter(U'p');
        keys.tap(arrow, U"", frame);
        frames();
        letter(U'r');
        frames();
        EXPECT_EQ(app->channel_panel().channel_search, "spr") << arrow;
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << arrow << ": still being edited";
        EXPECT_FALSE(app->lap_state().reference_lap) << arrow << ": R went to the lap bar";
        EXPECT_EQ(app->lap_state().current_lap, 1u) << arrow << ": the arrow went to the lap bar";
        keys.tap(GLFW_KEY_ENTER, U"", frame);
        frames();
        gui.mouse(-10, -10);
    }
    // The edit ended by Enter: the lap bar has its keys again.
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    keys.tap(GLFW_KEY_R, U"r", frame);
    EXPECT_EQ(app->lap_state().reference_lap, std::optional<std::size_t>(1));
}

// An open menu keeps the keys it uses: → and ← move from "Display" to the
// next menu (or back) and the time graph under the pointer does not also move
// its cursor, in that frame or the next.
TEST_F(LapPanelApp, AnOpenMenuKeepsItsArrowsFromTheGraphUnderThePointer) {
    test::enable_keyboard_navigation();
    ui::install_keyboard_rules();
    test::Keyboard keys;
    const auto frame = [&] { frames(1); };
    const auto graph = where("right-click: cursor");
    ASSERT_TRUE(graph);
    for (int arrow : {GLFW_KEY_RIGHT, GLFW_KEY_LEFT}) {
        ASSERT_TRUE(click("Display")) << arrow;
        frames();
        ASSERT_GT(GImGui->OpenPopupStack.Size, 0) << arrow << ": the menu opened";
        const ImGuiID menu = GImGui->OpenPopupStack.back().PopupId;
        gui.mouse(graph->x, graph->y);
        frames();
        ASSERT_GT(GImGui->OpenPopupStack.Size, 0) << arrow << ": still open with the pointer on the graph";
        app->set_cursor_time(55);
        keys.tap(arrow, U"", frame);
        frames();
        EXPECT_DOUBLE_EQ(app->cursor_time(), 55) << arrow << ": the graph stepped its cursor";
        if (GImGui->OpenPopupStack.Size > 0) {
            EXPECT_NE(GImGui->OpenPopupStack.back().PopupId, menu) << arrow << ": the arrow moved to another menu";
        }
        for (int n = 0; n < 3 && GImGui->OpenPopupStack.Size > 0; ++n) {
            keys.tap(GLFW_KEY_ESCAPE, U"", frame);
            frames();
        }
        ASSERT_EQ(GImGui->OpenPopupStack.Size, 0) << arrow;
        click("Laps");
        gui.mouse(-10, -10);
    }
}

// Escape closes the laps and vehicle-profile dialogs as it closes the about
// box, the pointer over the time graph or not (the graph drawn before the laps
// dialog would take it); a field being edited takes the first Escape.
TEST_F(LapPanelApp, EscapeClosesTheLapsAndVehicleDialogs) {
    test::enable_keyboard_navigation();
    ui::install_keyboard_rules();
    test::Keyboard keys;
    const auto frame = [&] { frames(1); };
    const auto graph = where("right-click: cursor");
    ASSERT_TRUE(graph);
    MenuState& m = app->menu_state();
    const struct {
        const char* what;
        bool MenuState::*open;
    } dialogs[] = {{"laps", &MenuState::laps_dialog_open}, {"vehicle profile", &MenuState::vehicle_dialog_open}};
    for (const auto& d : dialogs)
        for (bool over_graph : {false, true}) {
            const std::string what = std::string(d.what) + (over_graph ? ", pointer on the graph" : "");
            window().selected_curve = 0;
            m.*d.open = true;
            frames(3);
            gui.mouse(over_graph ? graph->x : -10, over_graph ? graph->y : -10);
            frames();
            ASSERT_TRUE(GImGui->NavWindow) << what;
            if (over_graph) {
                ASSERT_TRUE(GImGui->HoveredWindow && GImGui->HoveredWindow->RootWindow != GImGui->NavWindow->RootWindow)
                    << what << ": the pointer is on the dialog, not on the graph";
            }
            keys.tap(GLFW_KEY_ESCAPE, U"", frame);
            frames();
            EXPECT_FALSE(m.*d.open) << what;
            EXPECT_EQ(window().selected_curve, std::optional<std::size_t>(0)) << what << ": the graph took Escape";
        }

    // The vehicle's name being edited: Escape ends the edit, the next one closes.
    app->vehicle().name = "Kart";
    m.vehicle_dialog_open = true;
    frames(3);
    ASSERT_TRUE(click("Kart"));
    frames();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    keys.tap(GLFW_KEY_ESCAPE, U"", frame);
    frames();
    EXPECT_TRUE(m.vehicle_dialog_open) << "the first Escape is the field's";
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    keys.tap(GLFW_KEY_ESCAPE, U"", frame);
    frames();
    EXPECT_FALSE(m.vehicle_dialog_open);
    EXPECT_EQ(app->vehicle().name, "Kart");

    // Escape pressed in the very frame a dialog opens, then letters while it
    // closes: nothing breaks, and the lap bar reads the keys once it is gone.
    app->lap_state().reference_lap.reset();
    keys.next_frame();
    keys.down(GLFW_KEY_ESCAPE);
    m.laps_dialog_open = true;
    frame();
    keys.next_frame();
    keys.up(GLFW_KEY_ESCAPE);
    keys.down(GLFW_KEY_R, U"r");
    frame();
    keys.next_frame();
    keys.up(GLFW_KEY_R);
    frames();
    EXPECT_FALSE(m.laps_dialog_open) << "Escape in its first frame closes it";
    EXPECT_TRUE(app->lap_state().reference_lap) << "R pressed as it closed reached the lap bar";
}

TEST_F(LapPanelApp, NoKeyWhileATextFieldHasFocus) {
    char text[16] = "";
    const auto with_field = [&](int n) {
        for (int i = 0; i < n; ++i)
            gui.frame([&] {
                app->update();
                ImGui::Begin("field");
                if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
                ImGui::InputText("##t", text, sizeof text);
                ImGui::End();
            });
    };
    with_field(3);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    app->lap_state().current_lap = 1;
    app->set_cursor_time(55);
    for (int k : {GLFW_KEY_DOWN, GLFW_KEY_UP, GLFW_KEY_R}) {
        test::press({k});
        with_field(1);
        test::release_all();
    }
    EXPECT_EQ(app->lap_state().current_lap, 1u);
    EXPECT_DOUBLE_EQ(app->cursor_time(), 55);
    EXPECT_FALSE(app->lap_state().reference_lap);
}

} // namespace
} // namespace vorn
