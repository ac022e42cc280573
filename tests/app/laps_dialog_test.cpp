// The laps dialog, the split confirmation and the menu bar's lap strip: their
// edits on plain lap state, their texts in both languages, and the bodies
// drawn and clicked inside the application.
#include "app/laps_dialog.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app_fixture.h"
#include "app/lap_strip.h"
#include "framework/item_script.h"
#include "framework/palette.h"
#include "map/map_state.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

using test::chan;
using test::prefs_hiding_about;

// `seconds` + 1 samples at 1 Hz of a channel "v" = t.
Dataset ramp(int seconds) { return test::seconds_of_data(std::nullopt, seconds); }

// The number is read from `out.size()` before the push, so numbering starts at 1 and follows the
// order given: `{{0, 5}, {5, 35}}` gives laps 1 and 2. The last field stays false, because none of
// these laps is a measured lap 0. Ranges are taken as written and are not checked for gaps or
// overlaps.
std::vector<Lap> laps_of(std::initializer_list<std::pair<double, double>> ranges) {
    std::vector<Lap> out;
    for (auto [s, e] : ranges) out.push_back(Lap{out.size() + 1, s, e, false});
    return out;
}

// --- Edits on plain state -------------------------------------------------

TEST(LapsDialogEdits, ManualCutsStaySortedAndKeepTwinCuts) {
    LapConfig cfg;
    // The times arrive unsorted and 10 s arrives twice. The expected list has four entries, not
    // three: insertion keeps the order but must not merge equal cuts, since the dialog gives each
    // stored cut its own button.
    for (double t : {30.0, 10.0, 20.0, 10.0}) add_manual_cut(cfg, t);
    EXPECT_EQ(cfg.manual, (std::vector<double>{10.0, 10.0, 20.0, 30.0}));
}

// Ticking the box builds a fresh trigger instead of reviving an earlier one. With channels "rpm"
// and "v" it takes "rpm", the first; with no channels the name is the empty string and the trigger
// still exists. Unticking empties the optional.
TEST(LapsDialogEdits, TriggerTickedTakesTheFirstChannelThresholdOneRising) {
    Dataset with_rpm;
    with_rpm.channels = {chan("rpm", {}), chan("v", {})};
    const Dataset without_channels;
    struct Case {
        const char* what;
        const Dataset* recording;
        std::string channel;
    };
    for (const Case& c : {Case{"first channel", &with_rpm, "rpm"}, Case{"no channel", &without_channels, ""}}) {
        LapConfig cfg;
        // An existing trigger that differs from the expected one in channel, threshold and edge.
        // If the call merely kept a trigger already present, the comparison below would fail on
        // every field.
        cfg.trigger = TriggerConfig{"old", 7.0, TriggerEdge::Both};
        set_trigger_enabled(cfg, *c.recording, true);
        EXPECT_EQ(cfg.trigger, (TriggerConfig{c.channel, 1.0, TriggerEdge::Rising})) << c.what;
        set_trigger_enabled(cfg, *c.recording, false);
        EXPECT_FALSE(cfg.trigger) << c.what;
    }
}

TEST(LapsDialogEdits, Lap0ToggleResetsBothSpeeds) {
    LapConfig cfg;
    // Both speeds differ from the 2.0 and 10.0 a fresh setting gets, so a value that survives the
    // untick and tick would be noticed.
    cfg.lap0 = Lap0Config{5.0, 50.0};
    set_lap0_enabled(cfg, false);
    EXPECT_FALSE(cfg.lap0);
    set_lap0_enabled(cfg, true);
    EXPECT_EQ(cfg.lap0, (Lap0Config{2.0, 10.0}));
    cfg.lap0 = Lap0Config{5.0, 50.0};
    set_lap0_enabled(cfg, true);  // ticked again without unticking: still reset
    EXPECT_EQ(cfg.lap0, (Lap0Config{2.0, 10.0}));
}

// The result is a row index counted from 0, not a lap number. The first and last laps are left out
// before durations are compared, so it takes at least three laps to have a best one.
TEST(LapsDialogEdits, BestRowAmongCompleteLapsOnlyEarlierOnTies) {
    struct Case {
        const char* what;
        std::vector<Lap> laps;
        std::optional<std::size_t> best;
    };
    // In the first case the durations are 5, 30, 25, 30 and 2 s. Without the first and last laps,
    // 25 s at row 2 wins, although 2 s is shorter. In the second, rows 1 and 2 both last 30 s and
    // row 1 is kept.
    const Case cases[] = {
        {"short OUT and IN laps do not count", laps_of({{0, 5}, {5, 35}, {35, 60}, {60, 90}, {90, 92}}), 2},
        {"equal durations: the earlier", laps_of({{0, 50}, {50, 80}, {80, 110}, {110, 200}}), 1},
        {"only OUT and IN laps: none", laps_of({{0, 30}, {30, 40}}), std::nullopt},
        {"one lap", laps_of({{0, 10}}), std::nullopt},
        {"no lap", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(best_lap_row(c.laps), c.best) << c.what;
}

// Five laps of 10 s with a marker, sector times and a top speed each.
LapState five_laps() {
    // The per-lap lists run parallel to `laps` and hold a different value at every position. After
    // an edit, the values left over therefore show which entry was removed and whether the others
    // still stand beside their own lap. Marker 255 means no marker.
    LapState s;
    s.laps = laps_of({{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 50}});
    s.tags = {1, 255, 3, 2, 0};
    s.sector_lists = {{1}, {2}, {3}, {4}, {5}};
    s.max_speed = {100, 110, 120, 130, 140};
    return s;
}

// Removing lap index 2 shifts every index above it down by one and leaves the lower ones alone:
// selection {1, 3} becomes {1, 2}, reference 3 becomes 2 and current lap 4 becomes 3. The parallel
// lists lose their entry at index 2.
TEST(LapsDialogEdits, EraseKeepsMarkersSelectionAndIndexesOnTheirLaps) {
    LapState s = five_laps();
    s.selected = {1, 3};
    s.reference_lap = 3;
    s.current_lap = 4;
    CompareState compare;
    // Two entries on the recording, one on the lap about to go and one on the lap after it. The
    // file entry added next has the same lap index 2, so it shows that the source is checked
    // before an entry is dropped or shifted.
    for (std::size_t lap : {2u, 3u}) compare.entries.push_back(CompareEntry{EntrySource::Recording, 0, lap, 0, {}});
    compare.entries.push_back(CompareEntry{EntrySource::File, 0, 2, 0, {}});
    // The reference is the entry for recording lap 3. Once the entry before it is removed, its
    // position drops from 1 to 0 and its lap from 3 to 2. Both have to move, or the reference
    // would point at the file's entry.
    compare.reference_entry = 1;

    ASSERT_TRUE(erase_lap(s, compare, 2));  // the third lap
    EXPECT_EQ(s.laps, laps_of({{0, 10}, {10, 20}, {30, 40}, {40, 50}})) << "numbered 1 to 4 again";
    EXPECT_EQ(s.selected, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(s.tags, (std::vector<std::uint8_t>{1, 255, 2, 0}));
    EXPECT_EQ(s.sector_lists, (std::vector<std::vector<double>>{{1}, {2}, {4}, {5}}));
    EXPECT_EQ(s.max_speed, (std::vector<double>{100, 110, 130, 140}));
    EXPECT_EQ(s.reference_lap, std::optional<std::size_t>(2));
    EXPECT_EQ(s.current_lap, 3u);
    EXPECT_TRUE(s.laps_edited);
    // The erased lap's compared entry goes; the next lap's follows it; a file's lap is another file's.
    ASSERT_EQ(compare.entries.size(), 2u);
    EXPECT_EQ(compare.entries[0].lap, std::optional<std::size_t>(2));
    EXPECT_EQ(compare.entries[1].source, EntrySource::File);
    EXPECT_EQ(compare.entries[1].lap, std::optional<std::size_t>(2));
    EXPECT_EQ(compare.reference_entry, std::optional<std::size_t>(0));

    // Erasing the reference lap clears it.
    ASSERT_TRUE(erase_lap(s, compare, 2));
    EXPECT_FALSE(s.reference_lap);
}

// Merging index 3 with index 4 extends 30–40 s to 50 s and removes the later row. The merged lap
// keeps the marker of the earlier one, here 2, and its top speed is 140, the larger of 130 and
// 140.
TEST(LapsDialogEdits, MergeTakesTheNextLapsEnd) {
    LapState s = five_laps();
    // The selection is deliberately out of order and contains both merged laps. Index 4 is removed
    // rather than turned into a second 3, and the order of the remaining entries is kept, giving
    // {3, 0}.
    s.selected = {4, 3, 0};
    s.reference_lap = 4;
    CompareState compare;
    ASSERT_TRUE(merge_lap_with_next(s, compare, 3));  // last-but-one with the last
    EXPECT_EQ(s.laps, laps_of({{0, 10}, {10, 20}, {20, 30}, {30, 50}}));
    EXPECT_EQ(s.tags, (std::vector<std::uint8_t>{1, 255, 3, 2}));
    EXPECT_EQ(s.selected, (std::vector<std::size_t>{3, 0})) << "the merged-away lap leaves the selection";
    EXPECT_EQ(s.reference_lap, std::optional<std::size_t>(3)) << "the reference stays on the merged lap";
    EXPECT_EQ(s.max_speed, (std::vector<double>{100, 110, 120, 140}));
    EXPECT_TRUE(s.sector_lists[3].empty()) << "sector times of two laps do not describe their union";
    EXPECT_TRUE(s.laps_edited);
}

// Both edits return false for an index they cannot serve and must then leave the state alone,
// including `laps_edited`. With five laps the valid indexes are 0 to 4. Merging index 4 fails too,
// because no lap follows it.
TEST(LapsDialogEdits, IndexesWithoutALapChangeNothing) {
    struct Case {
        const char* what;
        // Both edit functions share this signature, so one table can drive them through a plain
        // function pointer.
        bool (*edit)(LapState&, CompareState&, std::size_t);
        std::size_t index;
    };
    for (const Case& c : {Case{"merge of the last lap", merge_lap_with_next, 4},
                          Case{"merge past the end", merge_lap_with_next, 9}, Case{"erase past the end", erase_lap, 5}}) {
        LapState s = five_laps();
        CompareState compare;
        EXPECT_FALSE(c.edit(s, compare, c.index)) << c.what;
        EXPECT_EQ(s.laps.size(), 5u) << c.what;
        EXPECT_FALSE(s.laps_edited) << c.what;
    }
    LapState s = five_laps();
    // The parallel lists may be shorter than the lap list. Erasing lap 3 with a single marker
    // stored has to succeed and leave that marker in place, so the removal must check each list's
    // own length and not the number of laps.
    s.tags = {2};  // markers shorter than the laps: nothing to remove past them
    CompareState compare;
    ASSERT_TRUE(erase_lap(s, compare, 3));
    EXPECT_EQ(s.tags, (std::vector<std::uint8_t>{2}));
}

TEST(LapsDialogEdits, GateButtonMakesAMapOnlyWhenTheTabHasNone) {
    Dataset ds = ramp(10);
    Workspace ws;
    ws.reset();
    // The window counter hands out the next free id. Starting it at 7 makes the handover visible:
    // the new map takes 7 as its instance and the counter moves on to 8.
    ws.window_counter = 7;
    start_gate_placement(ws, ds);
    const auto map = ws.tabs[ws.active].map;
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->placing_gate);
    EXPECT_EQ(map->instance, 7u);
    EXPECT_EQ(ws.window_counter, 8u);

    map->placing_gate = false;
    // The second call finds a map in the tab. It must put the same object back into placing mode
    // without using up another id, so the counter stays at 8, and without changing `open`.
    map->open = false;  // a hidden map is not shown again from here
    start_gate_placement(ws, ds);
    EXPECT_EQ(ws.tabs[ws.active].map, map);
    EXPECT_TRUE(map->placing_gate);
    EXPECT_FALSE(map->open);
    EXPECT_EQ(ws.window_counter, 8u);
}

// --- Texts ---------------------------------------------------------------

TEST(LapsDialogTexts, NumbersFollowTheLanguage) {
    const GateConfig gate{{45.123456, 5.0}, {45.5, -0.25}};
    // Out parameter of `lap0_result_text`: the function returns the sentence and reports here
    // whether a lap 0 was found. It starts false, so the first check for true needs the call to
    // have written it.
    bool measured = false;
    const std::vector<Lap> lap0 = {Lap{1, 12.5, 80.25, true}, Lap{2, 80.25, 150, false}};
    const std::vector<Lap> no_lap0 = laps_of({{0, 10}});
    struct Case {
        std::uint8_t lang;
        std::string gate, row, lap0, confirm, mark;
    };
    // Each row holds the texts for one language value, 0 for French and 1 for English. French uses
    // a decimal comma, " ; " between coordinates and the U+2212 minus sign; English uses a point,
    // a comma and an ASCII hyphen. The lap length is 80.25 − 12.5 = 67.75 s.
    const Case cases[] = {
        {0, "(45,123456 ; 5,000000) \u2014 (45,500000 ; \u22120,250000)", "OUT    12,500\u2192  80,250 (67,750s)",
         "Tour 0 mesur\u00e9 : 67,750 s, d\u00e9part \u00e0 12,500 s.", "Appliquer 3 coupe(s) au fichier ?",
         "\u2022 12,500 s"},
        {1, "(45.123456, 5.000000) \u2014 (45.500000, -0.250000)", "OUT    12.500\u2192  80.250 (67.750s)",
         "Lap 0 measured: 67.750 s, start at 12.500 s.", "Apply 3 cut(s) to the file?", "\u2022 12.500 s"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(gate_text(gate), c.gate);
        EXPECT_EQ(lap_row_text(Lap{1, 12.5, 80.25, false}, 3), c.row);
        EXPECT_EQ(lap0_result_text(lap0, measured), c.lap0);
        EXPECT_TRUE(measured);
        EXPECT_EQ(split_confirm_question(3), c.confirm);
        EXPECT_EQ(split_mark_text(12.5), c.mark);
    }
    // The language is a global setting. It goes back to French here both for the sentence checked
    // next and for the tests that run afterwards and expect French texts.
    set_language(0);
    EXPECT_EQ(lap0_result_text(no_lap0, measured),
              "Aucun d\u00e9part arr\u00eat\u00e9 trouv\u00e9 avant la premi\u00e8re ligne \u2014 le premier tour reste "
              "\u00ab OUT \u00bb.");
    EXPECT_FALSE(measured);
    // An empty lap list must be accepted as well. Its text is not looked at here, just the flag,
    // which has to say that nothing was measured.
    lap0_result_text({}, measured);
    EXPECT_FALSE(measured);
}

// A marker is appended after a middle dot unless it repeats the lap's label. The first lap with
// marker 1 reads "OUT" once and the last with marker 0 reads "IN" once, while lap 4 with that same
// marker 0 reads "4·IN".
TEST(LapStripTexts, LabelThenMarkerUnlessTheyReadAlike) {
    // Labels: OUT 1 2 3 4 IN.
    const std::vector<Lap> laps = laps_of({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
    const std::vector<std::uint8_t> tags = {1, 255, 2, 3, 0, 0};
    const char* expected[] = {"OUT", "1", "2\u00b7LAP", "3\u00b7BEST", "4\u00b7IN", "IN"};
    for (std::size_t i = 0; i < laps.size(); ++i) EXPECT_EQ(lap_strip_text(laps, i, tags), expected[i]) << i;
    // Two entries for six laps, the second out of range. Index 1 finds 9, which names no marker;
    // index 4 lies past the end of the list and must be treated as having no marker instead of
    // being read.
    const std::vector<std::uint8_t> short_tags = {1, 9};
    EXPECT_EQ(lap_strip_text(laps, 1, short_tags), "1") << "a byte above 3 is no marker";
    EXPECT_EQ(lap_strip_text(laps, 4, short_tags), "4") << "no entry, no marker";
}

// --- Number fields --------------------------------------------------------

TEST(LapsDialogFields, DraggedAndTypedValuesStayWithinTheirBounds) {
    set_language(0);
    struct Case {
        const char* what;
        ui::DragSpec spec;
        double lo, hi;
    };
    const Case cases[] = {{"minimum lap", kMinLapDrag, 0.5, 3600.0},
                          {"stop speed", kStopSpeedDrag, 0.1, 20.0},
                          {"go speed", kGoSpeedDrag, 1.0, 200.0}};
    for (const Case& c : cases) {
        // Starts inside all three ranges. The first typed value, 2.5, also lies within all three,
        // so it tests the reading of a decimal comma without any clamping.
        double value = 10;
        test::LastItemScript field{[&] { ui::drag_value("f", value, c.spec); }};
        field.type("2,5");
        EXPECT_DOUBLE_EQ(value, 2.5) << c.what << ": a decimal comma";
        field.type("99999");
        EXPECT_DOUBLE_EQ(value, c.hi) << c.what;
        // The three bytes are U+2212, the minus sign the French texts use. The literal is split
        // before the 3 because a hex escape takes every hex digit that follows it, and "3" would
        // otherwise become part of the last byte. The value −3 is below all the lower bounds and
        // clamps to them.
        field.type("\xE2\x88\x92" "3");
        EXPECT_DOUBLE_EQ(value, c.lo) << c.what;
        // Dragging starts from the middle of the range, for instance 100.5 for bounds of 1 and
        // 200, so the drag has half the range to cover before it reaches the upper bound.
        value = c.lo + 0.5 * (c.hi - c.lo);
        field.drag(4000);
        EXPECT_DOUBLE_EQ(value, c.hi) << c.what << ": dragged right";
        // Two drags to the left, because the value now stands at the upper bound and must cross
        // the whole range, twice the way the single drag to the right had to cover.
        field.drag(-4000);
        field.drag(-4000);
        EXPECT_DOUBLE_EQ(value, c.lo) << c.what << ": dragged left";
    }
}

// --- Bodies inside the application ----------------------------------------

class LapsDialogApp : public test::AppTest {
protected:
    // The size is set before every update, since ImGui ignores the call while no window of that
    // name exists. Text after "###" alone makes the window's identity, so both titles name the
    // same window and either call works whichever language is in use.
    ImDrawData* frame(App& app) {
        return gui.frame([&] {
            // Tall enough to show the whole body without scrolling.
            ImGui::SetWindowSize("Laps (d\u00e9coupe)###laps_dialog", ImVec2(430, 900));
            ImGui::SetWindowSize("Laps (split)###laps_dialog", ImVec2(430, 900));
            app.update();
        });
    }
    // Runs several frames and returns the draw data of the last one. ImGui keeps that data valid
    // until the next frame begins, so a caller must finish searching it, or fetch it again, before
    // running or clicking anything else.
    ImDrawData* frames(App& app, int n = 3) {
        ImDrawData* d = nullptr;
        for (int i = 0; i < n; ++i) d = frame(app);
        return d;
    }
    // A click takes three frames: the pointer arrives, the button goes down, the button comes up.
    // ImGui needs to see these states in separate frames to register a press and a release on the
    // same item. The pointer is then parked off screen, so that later frames show no hover effects
    // or tooltips.
    void click_at(App& app, ImVec2 at, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(app);
        io.MouseDown[button] = true;
        frame(app);
        io.MouseDown[button] = false;
        frame(app);
        io.MousePos = ImVec2(-100, -100);
    }
    static ImVec2 centre(const test::TextBox& b) { return ImVec2((b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2); }
    // Clicks the middle of `text` as the last frame drew it; false when it was not drawn.
    // Two frames first: a dialog opened just now is held within the screen
    // from its second frame (the height set above is larger than the screen).
    bool click_text(App& app, const char* text, int button = 0) {
        const std::optional<test::TextBox> box = test::find_text_topmost(frames(app, 2), text);
        if (!box) return false;
        click_at(app, centre(*box), button);
        return true;
    }
    // The right end of the laps window's rows, where the erase buttons stand.
    float rows_right_edge() {
        const ImGuiWindow* w = ImGui::FindWindowByName("Laps (d\u00e9coupe)###laps_dialog");
        return w ? w->WorkRect.Max.x : 0.0f;
    }
    // Installing the recording comes first because it resets the lap settings; cuts stored before
    // it would be lost. The split is then computed from the new cuts, and the dialog is opened
    // last. `seconds` is the length of the recording, so n cuts inside it give n + 1 laps.
    App& with_laps(App& app, int seconds, std::vector<double> cuts) {
        app.install_recording(ramp(seconds));
        app.lap_state().settings.manual = std::move(cuts);
        app.recompute_laps();
        app.menu_state().laps_dialog_open = true;
        return app;
    }
};

TEST_F(LapsDialogApp, WithoutARecordingOnlyTheHint) {
    App app(prefs_hiding_about(), std::nullopt);
    app.menu_state().laps_dialog_open = true;
    const ImDrawData* d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "Ouvrez d'abord un fichier."));
    EXPECT_FALSE(test::drew_text(d, "Coupes manuelles"));
    EXPECT_FALSE(test::drew_text(d, "Laps : 0"));
}

// Two manual cuts closer than the minimum lap time: no lap, and the dialog
// and the status line say which cuts went and why.
TEST_F(LapsDialogApp, DroppedCutsAreExplained) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(ramp(300));  // the installation resets the lap settings
    // Neither cut survives: 20 s is less than 60 s after the start. As 20 s is dropped, 40 s is
    // measured from the start as well and falls short too. With no cut left there is no lap at
    // all, not one lap over the whole recording.
    app.lap_state().settings.min_lap_s = 60;
    app.lap_state().settings.manual = {20, 40};
    app.recompute_laps();
    app.menu_state().laps_dialog_open = true;
    EXPECT_TRUE(app.laps().empty());
    const std::string why = "2 coupes ignor\u00e9es (\u00e0 20,0 s ; 40,0 s) : moins de 60,0 s (temps de tour minimum) "
                            "apr\u00e8s le d\u00e9but ou la coupe pr\u00e9c\u00e9dente.";
    ASSERT_TRUE(app.status().message);
    EXPECT_NE(app.status().message->find(why), std::string::npos) << *app.status().message;
    const ImDrawData* d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "Laps : 0"));
    // The hint to add a cut belongs to the case where none is set. Here two cuts are stored, and
    // they were dropped, so the explanation takes its place.
    EXPECT_FALSE(test::drew_text(d, "Aucune coupe : ajoutez une coupe manuelle, un trigger ou une porte GPS."));

    struct Case {
        std::uint8_t lang;
        std::vector<double> dropped;
        std::string text;
    };
    // The text function is called directly for wordings the recording above does not produce: the
    // singular, a list longer than five, which stops after 5.0 s with an ellipsis, and an empty
    // list, which gives an empty text rather than a sentence about zero cuts.
    const Case cases[] = {
        {1, {130}, "1 cut dropped (at 130.0 s): less than 60.0 s (the minimum lap time) after the start or the "
                   "previous cut."},
        {1, {1, 2, 3, 4, 5, 6}, "6 cuts dropped (at 1.0 s; 2.0 s; 3.0 s; 4.0 s; 5.0 s \u2026): less than 60.0 s (the "
                                "minimum lap time) after the start or the previous cut."},
        {0, {}, ""},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(dropped_cuts_text(c.dropped, 60), c.text);
    }
    set_language(0);
}

// The joined view of laps 2 and 4: file 100–160 s shown at 0–60 s and file
// 300–350 s at 60–110 s.
void join_two_laps(App& app) {
    // The whole list is replaced, which also discards a cut added by an earlier round. On a 400 s
    // recording the four cuts give five laps, and indexes 1 and 3 are 100–160 s and 300–350 s. The
    // view has to be rebuilt after the selection changes.
    app.lap_state().settings.manual = {100, 160, 300, 350};
    app.recompute_laps();
    app.lap_state().selected = {1, 3};
    app.rebuild_lap_view();
}

TEST_F(LapsDialogApp, DisplayedTimesOfJoinedLapsGoBackToTheRecording) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(ramp(400));
    join_two_laps(app);
    ASSERT_TRUE(app.lap_state().splice_segments);
    // Inside a segment the offset is carried over: 70 s is 10 s into the second segment, hence
    // 310. The joint at 60 s belongs to the end of the first segment, 160, not to the start of the
    // second. Times outside the view clamp to its ends, 100 and 350.
    const std::pair<double, double> cases[] = {
        {10, 110}, {0, 100}, {60, 160}, {70, 310}, {110, 350}, {200, 350}, {-5, 100},
    };
    for (auto [shown, source] : cases) EXPECT_DOUBLE_EQ(app.displayed_to_source(shown), source) << shown;
    app.lap_state().selected.clear();
    app.rebuild_lap_view();
    EXPECT_DOUBLE_EQ(app.displayed_to_source(200), 200) << "without a joined view the time is the recording's";
}

TEST_F(LapsDialogApp, CutAtCursorStoresTheRecordingTimeAndTwinCutsStay) {
    App app(prefs_hiding_about(), std::nullopt);
    with_laps(app, 400, {});
    struct Case {
        double cursor;
        double stored;
    };
    // The first cursor time lies inside the joined view. The other two lie beyond its ends and
    // land on 350 and 100, which are already cuts, so these rounds also show that the button
    // stores a second cut at the same time.
    for (const Case& c : {Case{10, 110}, Case{200, 350}, Case{-5, 100}}) {
        join_two_laps(app);
        app.set_cursor_time(c.cursor);
        ASSERT_TRUE(click_text(app, "Couper au curseur")) << c.cursor;
        // The expected list is sorted after the new cut is appended, because the setting itself is
        // kept in ascending order. Equal times make the position of the new cut irrelevant.
        std::vector<double> expected = {100, 160, 300, 350, c.stored};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(app.lap_state().settings.manual, expected) << c.cursor;
    }
    // Two cuts at 350 s: two buttons; a click on one removes that one only.
    const ImDrawData* d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "350,00 s"));
    app.lap_state().settings.manual = {100, 350, 350};
    app.recompute_laps();
    ASSERT_TRUE(click_text(app, "350,00 s"));
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{100, 350}));
    ASSERT_TRUE(click_text(app, "Tout effacer"));
    EXPECT_TRUE(app.lap_state().settings.manual.empty());
    EXPECT_FALSE(test::drew_text(frames(app), "Tout effacer")) << "shown only while cuts stand";
}

TEST_F(LapsDialogApp, EraseAndMergeEditTheSplitResetSplitsAgain) {
    App app(prefs_hiding_about(), std::nullopt);
    with_laps(app, 60, {10, 20, 30, 40});  // five laps
    app.lap_state().selected = {1, 3};
    app.rebuild_lap_view();
    const ImDrawData* d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "Laps : 5"));
    EXPECT_FALSE(test::drew_text(d, "(\u00e9dit\u00e9)"));
    // Rows are found by label and start time. The first lap is labelled "OUT", so the third row
    // carries the label 2 and starts at 20 s.
    const std::optional<test::TextBox> third = test::find_text(d, "2  20,000");
    ASSERT_TRUE(third);

    // The erase button ends the third row.
    click_at(app, ImVec2(rows_right_edge() - ui::pt(10), centre(*third).y));
    // A reference to the live state, so the checks after each later click read the current values
    // without fetching it again.
    const LapState& s = app.lap_state();
    ASSERT_EQ(s.laps.size(), 4u) << "erasing does not ask for a new split";
    EXPECT_TRUE(s.laps_edited);
    // The lap from 20 to 30 s is gone and the one after it moved up: it starts at 30 s, is
    // numbered 3, and its selection index changed from 3 to 2. A recomputed split would have
    // brought five laps back, as the cuts are untouched.
    EXPECT_EQ(s.laps[2].start, 30.0);
    EXPECT_EQ(s.laps[2].number, 3u);
    EXPECT_EQ(s.selected, (std::vector<std::size_t>{1, 2}));
    ASSERT_TRUE(s.splice_segments) << "the lap view follows";
    EXPECT_EQ(s.splice_segments->back().start, 30.0);
    d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "Laps : 4"));
    EXPECT_TRUE(test::drew_text(d, "(\u00e9dit\u00e9)"));

    // The merge button stands left of the erase button: the first row takes the second's end.
    const std::optional<test::TextBox> first = test::find_text(d, "OUT  0,000");
    ASSERT_TRUE(first);
    // Walks left from the right edge: 20 points for the erase button, the spacing between items,
    // then 10 points into the merge button. The sum has to follow the layout of the row if button
    // widths change.
    const float merge_x = rows_right_edge() - ui::pt(20) - ImGui::GetStyle().ItemSpacing.x - ui::pt(10);
    click_at(app, ImVec2(merge_x, centre(*first).y));
    ASSERT_EQ(s.laps.size(), 3u);
    EXPECT_EQ(s.laps[0].end, 20.0);
    EXPECT_TRUE(s.laps_edited);

    ASSERT_TRUE(click_text(app, "R\u00e9initialiser"));
    // The reset computes the laps from the stored cuts, which erasing and merging left alone. All
    // five return and the edited mark goes.
    EXPECT_EQ(s.laps.size(), 5u) << "the erased lap is back";
    EXPECT_FALSE(s.laps_edited);
    EXPECT_FALSE(test::drew_text(frames(app), "(\u00e9dit\u00e9)"));
}

TEST_F(LapsDialogApp, RowsShowTheBestLapAndZoomWhenClicked) {
    App app(prefs_hiding_about(), std::nullopt);
    // The complete laps last 15, 8 and 12 s, so the row starting at 25 s is the best one. The open
    // plot window gives the later click something to zoom.
    with_laps(app, 60, {10, 25, 33, 45});  // OUT 10 s, 15 s, 8 s, 12 s, IN 15 s
    PlotWindow* w = app.open_channel_window(0);
    ASSERT_NE(w, nullptr);
    const ImDrawData* d = frames(app);
    const ImU32 best = ui::to_imgui(ui::palette().slot(42));
    const ImU32 plain = ui::to_imgui(ui::palette().slot(40));
    // Guards the colour checks: if the palette gave both roles the same colour, they would pass
    // without showing anything.
    ASSERT_NE(best, plain);
    const struct {
        const char* start;
        ImU32 colour;
    } rows[] = {{"1  10,000", plain}, {"2  25,000", best}, {"3  33,000", plain}};
    for (const auto& r : rows) {
        const std::optional<test::TextBox> box = test::find_text(d, r.start);
        ASSERT_TRUE(box) << r.start;
        EXPECT_EQ(box->col, r.colour) << r.start;
    }

    ASSERT_TRUE(click_text(app, "2  25,000"));
    EXPECT_EQ(app.cursor_time(), 25.0);
    ASSERT_TRUE(app.workspace().windows[0].requested_x_range);
    // Clicking a row moves the cursor to the lap's start and asks the plot for exactly the lap's
    // range, 25 to 33 s. It is navigation, not an edit, so the edited mark must stay off.
    EXPECT_EQ(*app.workspace().windows[0].requested_x_range, (Range{25.0, 33.0}));
    EXPECT_FALSE(app.lap_state().laps_edited);

    // One lap only (the others erased): drawn plain.
    while (app.laps().size() > 1) erase_lap(app.lap_state(), app.compare(), 1);
    const std::optional<test::TextBox> only = test::find_text(frames(app), "OUT  0,000");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->col, plain);
}

TEST_F(LapsDialogApp, SettingsEditsAskForANewSplit) {
    App app(prefs_hiding_about(), std::nullopt);
    with_laps(app, 60, {10, 20, 30, 40});
    LapState& s = app.lap_state();
    // An erase leaves the split edited by hand: a new split clears that.
    const auto edited = [&] {
        s.laps_edited = true;
        return true;
    };

    ASSERT_TRUE(edited() && click_text(app, "Trigger : couper au franchissement d'un seuil"));
    EXPECT_EQ(s.settings.trigger, (TriggerConfig{"v", 1.0, TriggerEdge::Rising}));
    EXPECT_FALSE(s.laps_edited);
    const ImDrawData* d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "canal : v"));
    EXPECT_TRUE(test::drew_text(d, "Les deux"));

    // Choosing the edge that is already selected changes no value, yet it still computes a new
    // split and so discards edits made by hand.
    ASSERT_TRUE(edited() && click_text(app, "Front montant")) << "the edge already selected";
    EXPECT_FALSE(s.laps_edited);
    ASSERT_TRUE(edited() && click_text(app, "Les deux"));
    EXPECT_EQ(s.settings.trigger->edge, TriggerEdge::Both);
    EXPECT_FALSE(s.laps_edited);

    // Speeds unlike the fresh ones, so that unticking and ticking again can be seen to bring back
    // 2 and 10 instead of these.
    s.settings.lap0 = Lap0Config{5.0, 50.0};
    ASSERT_TRUE(edited() && click_text(app, "Mesurer le tour 0"));
    EXPECT_FALSE(s.settings.lap0);
    EXPECT_FALSE(s.laps_edited);
    ASSERT_TRUE(click_text(app, "Mesurer le tour 0"));
    EXPECT_EQ(s.settings.lap0, (Lap0Config{2.0, 10.0}));
    d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "l'arr\u00eat sous"));
    const std::optional<test::TextBox> note = test::find_text(d, "Aucun d\u00e9part arr\u00eat\u00e9 trouv\u00e9");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->col, ui::to_imgui(ui::palette().slot(40)));

    // The gate is set directly in the settings, without a new split. The dialog reads it on the
    // next frame and offers the button that removes it.
    s.settings.gate = GateConfig{{45.123456, 5.0}, {45.2, 5.1}};
    d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "(45,123456 ; 5,000000)"));
    ASSERT_TRUE(edited() && click_text(app, "Supprimer la porte"));
    EXPECT_FALSE(s.settings.gate);
    EXPECT_FALSE(s.laps_edited);
}

TEST_F(LapsDialogApp, MeasuredLap0IsReportedInTheHighlight) {
    // Stopped for 20 s, then away: the first lap starts when the car leaves.
    Dataset ds;
    ds.source = "/data/depart.csv";
    Channel speed = chan("gps_speed_kmh", {});
    // Samples at 0 to 19 s read zero and those from 20 s on read 60, which is below the 2 and then
    // above the 10 given to lap 0 further down. The first cut at 60 s comes well after the
    // departure.
    for (int i = 0; i <= 120; ++i) {
        ds.time.push_back(i);
        speed.values.push_back(i < 20 ? 0.0 : 60.0);
    }
    ds.channels.push_back(std::move(speed));
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(std::move(ds));
    app.lap_state().settings.manual = {60, 100};
    app.lap_state().settings.lap0 = Lap0Config{2.0, 10.0};
    app.recompute_laps();
    ASSERT_FALSE(app.laps().empty());
    ASSERT_TRUE(app.laps().front().is_lap_zero);
    app.menu_state().laps_dialog_open = true;
    const Lap& l0 = app.laps().front();
    // The expected text is built from the lap itself, so the test does not fix the exact moment of
    // departure. It has to go through `localize_number_text`, because the dialog writes decimal
    // commas in French.
    const std::string line = localize_number_text(fmt::format("{:.3f} s, d\u00e9part \u00e0 {:.3f} s.", l0.end - l0.start, l0.start));
    const std::optional<test::TextBox> box = test::find_text(frames(app), line);
    ASSERT_TRUE(box) << line;
    EXPECT_EQ(box->col, ui::to_imgui(ui::palette().slot(42)));
}

TEST_F(LapsDialogApp, GateButtonStartsThePlacementThenWaits) {
    App app(prefs_hiding_about(), std::nullopt);
    // The tile host is set to the local machine before a map can exist, so that opening one does
    // not ask a public tile server.
    app.set_map_tile_host("http://127.0.0.1:1");
    with_laps(app, 60, {});
    const std::uint64_t next = app.workspace().window_counter;
    ASSERT_TRUE(click_text(app, "Tracer la porte sur la carte"));
    const auto map = app.workspace().tabs[app.workspace().active].map;
    ASSERT_TRUE(map);
    map->background = MapBackground::Aucun;
    EXPECT_TRUE(map->placing_gate);
    EXPECT_EQ(app.workspace().window_counter, next + 1);

    // While placing: the drawing text, and the button takes no click.
    const ImDrawData* d = frames(app);
    EXPECT_FALSE(test::drew_text(d, "Tracer la porte sur la carte"));
    // While a gate is being placed, the button shows this text instead. The click is aimed at it
    // on purpose: the map object and the window counter must both be the same afterwards, so no
    // second map was made.
    ASSERT_TRUE(click_text(app, "(2 clics sur la carte)"));
    EXPECT_EQ(app.workspace().tabs[app.workspace().active].map, map);
    EXPECT_EQ(app.workspace().window_counter, next + 1);
}

TEST_F(LapsDialogApp, EnglishBodyTexts) {
    App app(prefs_hiding_about(), std::nullopt);
    with_laps(app, 60, {12.5});
    app.lap_state().settings.gate = GateConfig{{45.123456, 5.0}, {45.2, 5.1}};
    // The language is changed through the preferences here, not by `set_language`, so the English
    // texts also show that the application takes the choice over while it updates.
    app.prefs().lang = Lang::En;
    app.set_cursor_time(2.25);
    const ImDrawData* d = frames(app);
    for (const char* text : {"Cut at cursor (t = 2.250 s)", "12.50 s", "Clear all", "Draw the gate on the map",
                             "(45.123456, 5.000000)", "Minimum lap time", "Laps : 2",
                             "Erase excludes the lap from the .qvr (data removed); merge combines it with the next."})
        EXPECT_TRUE(test::drew_text(d, text)) << text;
}

// --- Split confirmation ---------------------------------------------------

TEST_F(LapsDialogApp, ConfirmationListsTheMarksAndItsButtonsAnswer) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(ramp(60));
    MenuState& m = app.menu_state();
    m.split_mode = true;
    m.split_marks = {12.5, 30, 45};
    m.split_confirm_open = true;
    const ImDrawData* d = frames(app);
    for (const char* text : {"Appliquer 3 coupe(s) au fichier ?", "12,500 s", "30,000 s", "45,000 s"})
        EXPECT_TRUE(test::drew_text(d, text)) << text;

    // Cancelling closes the question and nothing more: split mode stays on and the three marks
    // remain, so the user can go on adjusting them.
    ASSERT_TRUE(click_text(app, "Annuler"));
    EXPECT_FALSE(m.split_confirm_open);
    EXPECT_TRUE(m.split_mode);
    EXPECT_EQ(m.split_marks.size(), 3u);

    // "Valider" also starts the window's title: its button stands left of "Annuler".
    m.split_confirm_open = true;
    const std::optional<test::TextBox> cancel = test::find_text(frames(app), "Annuler");
    ASSERT_TRUE(cancel);
    // Starts from the left edge of the word "Annuler", steps over the button's inner padding and
    // the gap between the buttons, and goes 10 pixels further to land inside the button on its
    // left.
    click_at(app, ImVec2(cancel->min.x - ImGui::GetStyle().FramePadding.x - ImGui::GetStyle().ItemSpacing.x - 10,
                         centre(*cancel).y));
    EXPECT_FALSE(m.split_confirm_open || m.split_mode);
    // Confirming turns the marks into manual cuts and ends split mode together with the dialog.
    EXPECT_EQ(app.lap_state().settings.manual, (std::vector<double>{12.5, 30, 45}));
}

// --- Lap strip ------------------------------------------------------------

TEST_F(LapsDialogApp, StripButtonsMarkersSelectionAndAll) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(ramp(60));
    app.lap_state().settings.manual = {10, 20, 30, 40, 50};  // OUT 1 2 3 4 IN
    app.recompute_laps();
    // Markers that repeat the label (first and last lap), that add to it (indexes 3 and 4) and
    // that are absent (255). The strip must show "OUT" and "IN" once each.
    app.lap_state().tags = {1, 255, 255, 3, 0, 0};
    const ImDrawData* d = frames(app);
    for (const char* text : {"OUT", "3\u00b7BEST", "4\u00b7IN"}) EXPECT_TRUE(test::drew_text(d, text)) << text;
    EXPECT_FALSE(test::drew_text(d, "IN\u00b7IN"));
    EXPECT_FALSE(test::drew_text(d, "OUT\u00b7OUT"));
    EXPECT_FALSE(test::drew_text(d, "Tout")) << "nothing selected";

    // A click selects the lap: its button is drawn selected, and "Tout" comes.
    ASSERT_TRUE(click_text(app, "4\u00b7IN"));
    EXPECT_EQ(app.lap_state().selected, std::vector<std::size_t>{4});
    d = frames(app);
    const std::optional<test::TextBox> four = test::find_text(d, "4\u00b7IN");
    ASSERT_TRUE(four);
    const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
    // Looks for the top left corner of a rectangle in the header colour: a vertex no lower than
    // the top of the text and between 12 pixels left and 4 pixels right of its start. It reads `d`
    // by reference, so it examines whichever frame `d` holds at the time of the call.
    const auto filled_under = [&](const test::TextBox& box) {
        for (int l = 0; l < d->CmdListsCount; ++l)
            for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
                if (v.col == header && v.pos.y <= box.min.y && v.pos.x <= box.min.x + 4 && v.pos.x >= box.min.x - 12)
                    return true;
        return false;
    };
    EXPECT_TRUE(filled_under(*four));
    const std::optional<test::TextBox> three = test::find_text(d, "3\u00b7BEST");
    ASSERT_TRUE(three);
    EXPECT_FALSE(filled_under(*three));
    const std::optional<test::TextBox> all = test::find_text(d, "Tout");
    ASSERT_TRUE(all);
    // The pointer is placed by hand rather than with a click, because a click parks it off screen
    // and the tooltip needs it to stay over the button.
    ImGui::GetIO().MousePos = centre(*all);
    EXPECT_TRUE(test::drew_text(frames(app, 2), "Afficher tout le fichier (d\u00e9s\u00e9lectionner)"));
    ASSERT_TRUE(click_text(app, "Tout"));
    EXPECT_TRUE(app.lap_state().selected.empty());

    // The marker menu: "Aucun" removes the marker.
    ASSERT_TRUE(click_text(app, "3\u00b7BEST", 1));
    ASSERT_TRUE(test::drew_text(frames(app, 1), "Marqueur"));
    ASSERT_TRUE(click_text(app, "Aucun"));
    EXPECT_EQ(app.lap_state().tags[3], 255);
    d = frames(app);
    EXPECT_FALSE(test::drew_text(d, "3\u00b7BEST"));
    EXPECT_FALSE(test::drew_text(d, "Marqueur")) << "a choice closes the menu";
}

} // namespace
} // namespace vorn
