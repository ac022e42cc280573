// The map window's behaviour without a display: the car at the cursor, the
// two-click placements, the background layers, corner labels, what the
// application feeds the map and takes back, and the floating placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/map_inputs.h"
#include "base/i18n.h"
#include "core/analysis/track_fixture.h"
#include "framework/palette.h"
#include "framework/key_script.h"
#include "map/map_state.h"
#include "support/imgui_headless.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// Builds a recording with one sample a second from two lists of equal length. The times are filled
// first, because their count comes from lat, which is moved into its channel afterwards.
Dataset gps_run(std::vector<double> lat, std::vector<double> lng) {
    Dataset ds;
    ds.source = "run.csv";
    for (std::size_t i = 0; i < lat.size(); ++i) ds.time.push_back(static_cast<double>(i));
    Channel a, b;
    a.name = "gps_lat";
    a.values = std::move(lat);
    b.name = "gps_lng";
    b.values = std::move(lng);
    ds.channels = {a, b};
    return ds;
}

// Northward along a meridian, one sample a second.
Dataset map_northward(std::size_t n) {
    std::vector<double> lat, lng;
    for (std::size_t i = 0; i < n; ++i) {
        lat.push_back(45.0 + 0.0001 * static_cast<double>(i));
        lng.push_back(7.0);
    }
    return gps_run(lat, lng);
}

TEST(MapStateTest, DefaultsAndRebuildForAnotherRecording) {
    Dataset first = gps_run({45, 45.1}, {7, 7.1});
    map::MapState m = map::MapState::make_auto(first, 4);
    EXPECT_EQ(m.lat, "gps_lat");
    EXPECT_EQ(m.instance, 4u);
    EXPECT_FALSE(m.slip);
    EXPECT_EQ(m.slip_sign, 1.0);
    EXPECT_EQ(m.track.points.size(), 2u);
    // The centre is stored as longitude then latitude, the reverse of the order in LatLng, and is
    // the middle of the track's extent.
    EXPECT_NEAR(m.centre.first, 7.05, 1e-12);
    EXPECT_NEAR(m.centre.second, 45.05, 1e-12);
    EXPECT_TRUE(m.open && m.gps_auto && m.car && m.color_auto);
    EXPECT_EQ(m.background, MapBackground::Plan);
    // Set by hand as a marker: a rebuild clears it, so finding it still true shows that refresh
    // did nothing.
    m.fitted = true;
    m.refresh(first);
    EXPECT_TRUE(m.fitted); // same recording: nothing rebuilt

    // The source name and the sample count both differ from the first recording, so refresh has to
    // rebuild the track and ask for a new fit.
    Dataset second = gps_run({46, 46.1, 46.2}, {8, 8.1, 8.2});
    second.source = "other.csv";
    second.channels.push_back(Channel{});
    second.channels.back().name = "fused_beta";
    EXPECT_EQ(map::MapState::make_auto(second, 0).slip, "fused_beta");
    EXPECT_EQ(map::MapState::make_auto(second, 0).slip_sign, 1.0);
    second.channels.push_back(Channel{});
    // Added after fused_beta, yet chosen over it, so the choice goes by name and not by channel
    // order. The sign goes with the channel: 1 for fused_beta, -1 for fus_slip.
    second.channels.back().name = "fus_slip";
    m.refresh(second);
    EXPECT_EQ(m.track.points.size(), 3u);
    EXPECT_FALSE(m.fitted);
    EXPECT_EQ(map::MapState::make_auto(second, 0).slip, "fus_slip");
    EXPECT_EQ(map::MapState::make_auto(second, 0).slip_sign, -1.0);
}

TEST(MapStateTest, AHandPickedPairTheNextRecordingLacksGivesWayToTheAutomaticOne) {
    Dataset picked = gps_run({45, 45.1}, {7, 7.1});
    picked.channels[0].name = "my_lat";
    picked.channels[1].name = "my_lng";
    map::MapState m = map::MapState::make(picked, 1, "my_lat", "my_lng");
    // Marks the pair as picked by hand; with the automatic choice on, refresh would be free to
    // change the names.
    m.gps_auto = false;

    Dataset same_names = picked;  // another recording that has the pair keeps it
    same_names.source = "again.csv";
    // One more sample makes the rebuild visible: the track must grow to 3 points while the names
    // stay.
    same_names.time.push_back(2.0);
    same_names.channels[0].values.push_back(45.2);
    same_names.channels[1].values.push_back(7.2);
    m.refresh(same_names);
    EXPECT_EQ(m.lat, "my_lat");
    EXPECT_FALSE(m.gps_auto);
    EXPECT_EQ(m.track.points.size(), 3u);

    // This recording has neither my_lat nor my_lng. Keeping the picked names would leave the map
    // without a track, so refresh goes back to the automatic pair and turns gps_auto on again.
    Dataset other = gps_run({46, 46.1, 46.2}, {8, 8.1, 8.2});
    other.source = "other.csv";
    m.refresh(other);
    EXPECT_EQ(m.lat, "gps_lat");
    EXPECT_EQ(m.lng, "gps_lng");
    EXPECT_TRUE(m.gps_auto) << "the automatic choice, as the settings menu shows";
    EXPECT_EQ(m.track.points.size(), 3u) << "a track, not \"No usable track\"";
}

TEST(MapCar, NearestSampleAndHeading) {
    const MapTrack t = extract_gps_track(map_northward(10), "gps_lat", "gps_lng");
    struct Case {
        const char* what;
        double cursor, slip;
        std::size_t index;
        std::optional<double> heading;
    };
    // Samples are one second apart, so the index equals the time. A cursor at 2.5 is as near to 2
    // as to 3 and takes 2; cursors outside the recording take its first or last sample. Headings
    // are radians clockwise from north while slip is in degrees, so on this northward track a slip
    // of 90 gives pi / 2.
    const Case cases[] = {
        {"halfway takes the earlier sample", 2.5, 0, 2, 0.0},
        {"before the start", -4, 0, 0, 0.0},
        {"after the end", 40, 0, 9, 0.0},
        {"slip turns the car", 5, 90, 5, std::numbers::pi / 2},
        {"non-finite slip counts as nothing", 5, kNaN, 5, 0.0},
    };
    for (const Case& c : cases) {
        const auto car = map::car_at_cursor(t, c.cursor, true, c.slip);
        ASSERT_TRUE(car) << c.what;
        EXPECT_EQ(car->position, t.points[c.index]) << c.what;
        ASSERT_EQ(car->heading.has_value(), c.heading.has_value()) << c.what;
        if (c.heading) {
            EXPECT_NEAR(*car->heading, *c.heading, 1e-9) << c.what;
        }
    }
    // The car keeps its position but loses its heading, which is how a dot is told from an arrow.
    // An empty track gives no car at all.
    EXPECT_FALSE(map::car_at_cursor(t, 5, false, 0)->heading) << "dot car: no heading";
    EXPECT_FALSE(map::car_at_cursor(MapTrack{}, 0, true, 0));

    // A direction needs movement between samples. Seven equal fixes have none, and a single sample
    // has no neighbour to compare with; in the second case the position is still returned.
    const MapTrack still = extract_gps_track(gps_run({45, 45, 45, 45, 45, 45, 45}, {7, 7, 7, 7, 7, 7, 7}), "gps_lat", "gps_lng");
    EXPECT_FALSE(map::car_at_cursor(still, 3, true, 0)->heading) << "stationary";
    const MapTrack one = extract_gps_track(gps_run({45}, {7}), "gps_lat", "gps_lng");
    const auto lone = map::car_at_cursor(one, 3, true, 0);
    ASSERT_TRUE(lone);
    EXPECT_FALSE(lone->heading);
}

TEST(MapPlacement, TwoClicksMakeAGateAndTheGateTakesClicksFirst) {
    map::MapState m = map::MapState::make_auto(map_northward(3), 0);
    // The points are more than 2 m apart and within 1 km of the track, so neither line is refused.
    const map::LatLng p{45, 7}, q{45.001, 7.001}, r{45.002, 7};
    m.take_click(p);
    EXPECT_FALSE(m.gate_first) << "no placement: a click changes nothing";

    // With both placements on, the first two clicks make the gate and end its placement; only then
    // do the next two reach the split. No click is shared: q is sent again to start the split.
    m.placing_gate = m.placing_split = true;
    m.take_click(p);
    m.take_click(q);
    EXPECT_EQ(m.new_gate, (map::Gate{p, q}));
    EXPECT_FALSE(m.placing_gate);
    EXPECT_FALSE(m.split_first) << "the split waited while the gate took the clicks";
    m.take_click(q);
    m.take_click(r);
    EXPECT_EQ(m.new_split, (map::Gate{q, r}));
    EXPECT_FALSE(m.placing_split);
}

// A map drawn in a window of its own, with no tiles.
void draw(test::HeadlessImGui& gui, map::MapState& m, const Dataset& ds, ImVec2 size = {600, 400}) {
    // Position and size are fixed on each call, so a second draw with another size really changes
    // the map's area. The cursor is at 1 s in each frame.
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("map_host", nullptr, ImGuiWindowFlags_NoDecoration);
        m.map_ui(ds, 1.0);
        ImGui::End();
    });
}

TEST(MapPlacement, EscapeWhileWaitingForTheSecondPointChangesNothingElse) {
    test::HeadlessImGui gui;
    test::map_glfw_keys();
    const Dataset ds = map_northward(5);
    map::MapState m = map::MapState::make_auto(ds, 0);
    m.background = MapBackground::Aucun;
    const GateConfig lap_gate{{45, 6.99}, {45, 7.01}};
    std::optional<GateConfig> settings_gate = lap_gate;
    const std::vector<GateConfig> splits;
    // Feeding puts the lap gate into the map first, so the test can tell whether cancelling a
    // placement disturbs the gate already shown.
    feed_map(m, MapFeed{settings_gate, splits, std::nullopt, {}, {}, nullptr, {}});
    m.placing_gate = true;
    m.take_click({45.0001, 7});
    ASSERT_TRUE(m.gate_first);
    // The map reads keys while it draws, so the key has to be down during the frame. It is
    // released afterwards so that no later frame sees it held.
    test::press({GLFW_KEY_ESCAPE});
    draw(gui, m, ds);
    test::release_all();
    EXPECT_FALSE(m.placing_gate);
    EXPECT_FALSE(m.gate_first);
    EXPECT_FALSE(m.new_gate);
    EXPECT_EQ(m.gate, (map::Gate{lap_gate.a, lap_gate.b}));
    // The handback carries only newly placed lines. The gate that was fed is not one of them, so
    // cancelling must not send it back as if the user had drawn it.
    const MapHandback back = take_map_handback(m);
    EXPECT_FALSE(back.gate || back.split) << "the lap settings have nothing to take";
}

TEST(MapBackgroundLayers, AucunToPlanCreatesTheLayerOnce) {
    map::MapState m = map::MapState::make_auto(map_northward(3), 0);
    // Nothing is expected to answer at this address, so the test does not depend on tiles
    // arriving.
    m.tile_base = "http://127.0.0.1:1";
    m.background = MapBackground::Aucun;
    EXPECT_EQ(map::background_layer(m), nullptr);
    EXPECT_FALSE(m.plan_layer);
    m.background = MapBackground::Plan;
    ui::TileLayer* plan = map::background_layer(m);
    ASSERT_NE(plan, nullptr);
    m.background = MapBackground::Aucun;
    EXPECT_EQ(map::background_layer(m), nullptr);
    m.background = MapBackground::Plan;
    // The same pointer shows that the layer outlived the switch to no background. Building it
    // again would lose whatever it had loaded.
    EXPECT_EQ(map::background_layer(m), plan);
    EXPECT_FALSE(m.aerial_layer) << "the other layer waits for its first use";
}

TEST(MapArea, FitWaitsForAnAreaAndAnEmptyTrackIsFittedAtOnce) {
    test::HeadlessImGui gui;
    const Dataset ds = map_northward(20);
    map::MapState m = map::MapState::make_auto(ds, 0);
    m.background = MapBackground::Aucun;
    draw(gui, m, ds, {600, 32}); // the header leaves no map area
    // Fitting in an area without height would give a meaningless view, so the request stays open
    // until a later frame has room. The next draw, at 600 by 400, completes it.
    EXPECT_FALSE(m.fitted);
    draw(gui, m, ds);
    EXPECT_TRUE(m.fitted);
    EXPECT_GE(m.memory.view.zoom, 2.0);
    EXPECT_LE(m.memory.view.zoom, 18.0);

    // Fixes at 0, 0 count as no position, so the track has no points. There is nothing to wait
    // for, and the map counts as fitted even without an area.
    const Dataset none = gps_run({0, 0}, {0, 0});
    map::MapState e = map::MapState::make_auto(none, 1);
    e.background = MapBackground::Aucun;
    draw(gui, e, none, {600, 32});
    EXPECT_TRUE(e.fitted);
    EXPECT_TRUE(e.track.points.empty());
}

TEST(MapArea, FollowCarCentresOnTheFirstComparedCar) {
    test::HeadlessImGui gui;
    const Dataset ds = map_northward(20);
    map::MapState m = map::MapState::make_auto(ds, 0);
    m.background = MapBackground::Aucun;
    m.follow_car = true;
    draw(gui, m, ds);
    ASSERT_TRUE(m.memory.follow);
    // The cursor at 1 s falls on sample 1, 0.0001° north of the start. The followed position is
    // left in memory.view's neighbour, memory.follow, where the test reads it.
    EXPECT_NEAR(m.memory.follow->lat, 45.0001, 1e-9) << "the car at cursor 1 s";
    // Compared cars take over from the recording's own car, and the first in the list is followed,
    // not the last or their mean.
    m.cars = {{std::nullopt, {46, 8}, 0xFFFFFFFF}, {std::nullopt, {47, 9}, 0xFFFFFFFF}};
    draw(gui, m, ds);
    EXPECT_NEAR(m.memory.follow->lat, 46, 1e-9);
    EXPECT_NEAR(m.memory.follow->lon, 8, 1e-9);
}

TEST(MapSettings, ChangesRebuildOnlyWhatTheyMust) {
    Dataset ds = map_northward(10);
    Channel speed;
    speed.name = "speed";
    for (int i = 0; i < 10; ++i) speed.values.push_back(100 + i);
    ds.channels.push_back(speed);
    map::MapState m = map::MapState::make_auto(ds, 0);

    // A marker again: it must survive a colour change and be cleared by a change of position
    // channels.
    m.fitted = true;
    m.color = "speed";
    map::apply_settings_changes(m, ds, {false, false, true});
    EXPECT_TRUE(m.fitted) << "a new colour keeps the view";
    EXPECT_EQ(m.track.color_values.size(), 10u);
    // The colour range comes from the channel's own values, 100 to 109 over the ten samples.
    EXPECT_EQ(m.color_lo, 100);
    EXPECT_EQ(m.color_hi, 109);
    EXPECT_TRUE(m.gps_auto);

    // The first two flags together stand for new position channels picked by hand: the track
    // moves, so the view must be fitted again, and gps_auto goes off so that the choice is not
    // replaced.
    map::apply_settings_changes(m, ds, {true, true, false});
    EXPECT_FALSE(m.fitted) << "new positions refit";
    EXPECT_FALSE(m.gps_auto) << "a hand pick stops the automatic choice";
}

TEST(MapCornerLabels, PillsThatOverlapOrTouchAnEarlierOneAreSkipped) {
    const map::PillRect a{{0, 0}, {10, 16}};
    // It shares the edge x = 10 with the first pill, which already counts as an overlap; a gap of
    // half a pixel, as in the next pill, is enough to be kept.
    const map::PillRect touching{{10, 0}, {20, 16}};
    const map::PillRect apart{{10.5f, 0}, {20, 16}};
    const map::PillRect over{{5, 5}, {15, 21}};
    EXPECT_EQ(map::kept_label_pills(std::vector{a, touching}), (std::vector<bool>{true, false}));
    EXPECT_EQ(map::kept_label_pills(std::vector{a, apart, over}), (std::vector<bool>{true, true, false}));
    // A skipped pill does not block the ones after it.
    const map::PillRect below{{0, 17}, {9, 33}};
    EXPECT_EQ(map::kept_label_pills(std::vector{a, over, below}), (std::vector<bool>{true, false, true}));
}

TEST(MapCornerLabels, RunsAndPlace) {
    test::HeadlessImGui gui;
    set_language(false);
    map::CornerMark mark;
    mark.name = "T3";
    mark.colour = 0xFF0000FF;
    // A speed that is not a number is left out together with its separator. That leaves four runs:
    // the name, the first finite speed after two spaces, the second after a slash, and the unit.
    // 87.456 is rounded to 87,46 with the French comma.
    mark.speeds = {{kNaN, 1}, {87.456, 2}, {91, 3}};
    gui.frame([&] {
        const auto runs = map::corner_label_runs(mark);
        ASSERT_EQ(runs.size(), 4u);
        EXPECT_EQ(runs[1].text, "  87,46");
        EXPECT_EQ(runs[2].text, " / 91,00");
        EXPECT_EQ(runs[3].text, " km/h");
        // With no finite speed the unit goes too, so the label never shows a lone km/h.
        mark.speeds = {{kNaN, 1}};
        EXPECT_EQ(map::corner_label_runs(mark).size(), 1u) << "no finite speed: the name alone";
        const map::PillRect r = map::label_pill_rect({100, 100}, {});
        // With no runs the pill is only its fixed part, 10 wide and 16 high.
        EXPECT_FLOAT_EQ(r.max.x - r.min.x, 10);
        EXPECT_FLOAT_EQ(r.max.y - r.min.y, 16);
    });
    // The mean of the path is (10, 0). From there the anchor (10, 10) lies straight down the
    // screen, so the label goes 26 further that way, to y = 36. An anchor exactly on the mean
    // gives no direction, and the label goes up to -26 instead of dividing by a zero length.
    const std::vector<ImVec2> path{{0, 0}, {20, 0}};
    const ImVec2 c = map::corner_label_centre({10, 10}, path);
    EXPECT_FLOAT_EQ(c.x, 10);
    EXPECT_FLOAT_EQ(c.y, 36) << "26 points out, away from the path";
    const ImVec2 up = map::corner_label_centre({10, 0}, path);
    EXPECT_FLOAT_EQ(up.y, -26) << "anchor on the mean: straight up";
}

TEST(MapCompareMarkers, OneCarPerSelectionWithAPosition) {
    const Dataset a = map_northward(20);
    // Fixes at 0, 0 are no positions, so a selection on this recording has no place for a car.
    const Dataset b = gps_run({0, 0, 0}, {0, 0, 0});
    Selection first;
    first.dataset = &a;
    first.start = 5;
    first.end = 15;
    first.offset_s = 0;
    first.color = {10, 20, 30, 255};
    Selection second = first;
    second.start = 10;
    Selection nowhere = first;
    nowhere.dataset = &b;
    // The selection without a position sits in the middle, to show that it is skipped without
    // ending the list or shifting the order of the others.
    const std::vector<Selection> sels{first, nowhere, second};

    // Either of the first two flags being off is enough to give no car, even with valid
    // selections.
    EXPECT_TRUE(compare_markers(false, true, sels, std::nullopt, 1, "gps_lat", "gps_lng", std::nullopt, true).empty());
    EXPECT_TRUE(compare_markers(true, false, sels, std::nullopt, 1, "gps_lat", "gps_lng", std::nullopt, true).empty());
    const auto cars = compare_markers(true, true, sels, std::nullopt, 1, "gps_lat", "gps_lng", std::nullopt, true);
    ASSERT_EQ(cars.size(), 2u) << "a selection without a fix gives no car";
    // The cursor counts from each selection's own start: 5 + 1 gives sample 6 at 45.0006, and 10 +
    // 1 gives sample 11 at 45.0011. That puts the cars at the same elapsed time in their laps.
    EXPECT_NEAR(cars[0].lat, 45.0006, 1e-9) << "cursor 1 s after the start of 5 s";
    EXPECT_NEAR(cars[1].lat, 45.0011, 1e-9);
    EXPECT_TRUE(cars[0].heading_shown);
    EXPECT_EQ(cars[0].colour, first.color);
    // The last flag only chooses between arrow and dot; the cars are still returned.
    const auto dots = compare_markers(true, true, sels, std::nullopt, 1, "gps_lat", "gps_lng", std::nullopt, false);
    EXPECT_FALSE(dots[0].heading_shown);
}

TEST(MapFeed, CopiesInputsAndRebuildsPathsOnAKeyChange) {
    const Dataset a = map_northward(20);
    map::MapState m = map::MapState::make_auto(a, 0);
    const std::optional<GateConfig> gate = GateConfig{{45, 6.9}, {45, 7.1}};
    const std::vector<GateConfig> splits{{{45.001, 6.9}, {45.001, 7.1}}};
    Selection s;
    s.dataset = &a;
    s.start = 2;
    s.end = 6;
    s.color = {255, 0, 0, 255};
    std::vector<Selection> sels{s};
    const std::vector<CompareMarker> markers{{45.0003, 7, 0.5, true, {0, 255, 0, 255}}};
    feed_map(m, MapFeed{gate, splits, std::pair{1.0, 3.0}, markers, sels, &a, {0, 19}});
    EXPECT_EQ(m.gate, (map::Gate{gate->a, gate->b}));
    EXPECT_EQ(m.splits, splits);
    EXPECT_EQ(m.time_window, (std::pair{1.0, 3.0}));
    ASSERT_EQ(m.cars.size(), 1u);
    EXPECT_EQ(m.cars[0].heading, 0.5);
    ASSERT_EQ(m.lap_paths.size(), 1u);
    // Both ends of the selection are included: 2, 3, 4, 5 and 6 make five points.
    EXPECT_EQ(m.lap_paths[0].points.size(), 5u) << "samples 2 to 6";

    // Emptying the path by hand shows whether the next feed builds it again. That feed also drops
    // the time window, so the window is not part of what triggers a rebuild.
    m.lap_paths[0].points.clear(); // the same key keeps what was built
    feed_map(m, MapFeed{gate, splits, std::nullopt, markers, sels, &a, {0, 19}});
    EXPECT_TRUE(m.lap_paths[0].points.empty());
    // Moving the end of the selection changes the key, so the path is built again from samples 2
    // to 8, seven points.
    sels[0].end = 8;
    feed_map(m, MapFeed{gate, splits, std::nullopt, markers, sels, &a, {0, 19}});
    EXPECT_EQ(m.lap_paths[0].points.size(), 7u);

    m.new_gate = map::Gate{{1, 2}, {3, 4}};
    m.new_split = map::Gate{{5, 6}, {7, 8}};
    // Taking the handback empties both new lines in the map. Left in place, they would be handed
    // to the lap settings again on the next call.
    const MapHandback back = take_map_handback(m);
    EXPECT_EQ(back.gate, (GateConfig{{1, 2}, {3, 4}}));
    EXPECT_EQ(back.split, (GateConfig{{5, 6}, {7, 8}}));
    EXPECT_FALSE(m.new_gate || m.new_split) << "taken once";
}

TEST(MapFeed, CornerMarksOfTheShownRecordingFollowATheme) {
    // A straight lead-in, then a 60 m left-hander: one corner.
    test::Points pts = test::straight(50, 2.0);
    // The arc is shifted by 98 along the first axis so that it follows the lead-in instead of
    // starting back at the origin.
    for (const auto& p : test::circle(60, 188, 1.0)) pts.emplace_back(p.first + 98, p.second);
    const Dataset ds = test::track_dataset(pts, 0.1);
    map::MapState m = map::MapState::make_auto(ds, 0);
    m.corners = true;
    const std::optional<GateConfig> no_gate;
    const std::vector<GateConfig> no_splits;
    // The inputs are the same on each call, so between feeds only the palette changes. Marks that
    // kept their first colours would fail from the second palette on.
    const auto feed = [&] { feed_map(m, MapFeed{no_gate, no_splits, std::nullopt, {}, {}, &ds, {0, ds.time.back()}}); };
    const auto speed_colour = [&] {
        // An ASSERT cannot be used in a lambda that returns a value, so the check is an EXPECT and
        // the return below guards against an empty list.
        EXPECT_FALSE(m.corner_marks.empty());
        return m.corner_marks.empty() || m.corner_marks[0].speeds.empty() ? ImU32(0)
                                                                        : m.corner_marks[0].speeds[0].second;
    };
    for (const int p : {0, 1, 2}) {  // Paper, then Night, then Oscilloscope
        ui::current_palette_index = std::uint8_t(p);
        feed();
        EXPECT_EQ(speed_colour(), ui::to_imgui(ui::kPalettes[p].highlight)) << "palette " << p;
        EXPECT_EQ(m.corner_marks.front().colour, ui::to_imgui(ui::kPalettes[p].series[0])) << "palette " << p;
    }
    // The palette index is global; it goes back to 0 so that later tests do not inherit the last
    // theme.
    ui::current_palette_index = 0;
}

TEST(MapFloating, RectangleFollowsTheAreaAsFractions) {
    map::MapState m = map::MapState::make_auto(map_northward(3), 0);
    const FrameMargins margins{8, 8, 8, 8};
    const ScreenRect area{0, 20, 1000, 820};
    // Fractions of the area, which is 1000 wide and 800 high from y = 20: x is 0.5 * 1000 = 500
    // and y is 20 + 0.25 * 800 = 220. The width of 500 loses the 8 pixel margins on both sides.
    m.restore_rect = Rect4{0.5f, 0.25f, 0.5f, 0.5f};
    place_floating_map(m, area, false, margins);
    EXPECT_FALSE(m.restore_rect) << "a layout's rectangle is placed once";
    EXPECT_EQ(m.placement.mode, map::MapPlacement::Mode::PositionAndSize);
    EXPECT_FLOAT_EQ(m.placement.pos.x, 500);
    EXPECT_FLOAT_EQ(m.placement.pos.y, 220);
    EXPECT_FLOAT_EQ(m.placement.size.x, 500 - 16);

    // Cleared by hand, so that any new placement made by the next call would show.
    m.placement.mode = map::MapPlacement::Mode::None;
    m.window_rect = to_fractions(ScreenRect{500, 220, 1000, 620}, area);
    place_floating_map(m, area, false, margins);
    EXPECT_EQ(m.placement.mode, map::MapPlacement::Mode::None) << "nothing moved";
    // The window keeps its fractions in the larger area: x is 0.5 * 2000 = 1000, y is 20 + 0.25 *
    // 1000 = 270, and the size is 1000 by 500 less the margins.
    const ScreenRect wider{0, 20, 2000, 1020};
    place_floating_map(m, wider, true, margins);
    EXPECT_FLOAT_EQ(m.placement.pos.x, 1000);
    EXPECT_FLOAT_EQ(m.placement.pos.y, 270);
    EXPECT_FLOAT_EQ(m.placement.size.x, 1000 - 16);
    EXPECT_FLOAT_EQ(m.placement.size.y, 500 - 16);
}

TEST(MapFloating, WindowShowsAtItsDefaultSizeAndTakesAPlacement) {
    test::HeadlessImGui gui(1200, 800);
    const Dataset ds = map_northward(10);
    map::MapState m = map::MapState::make_auto(ds, 7);
    m.background = MapBackground::Aucun;
    std::optional<std::pair<ImVec2, ImVec2>> r;
    // The result holds two opposite corners, not a position and a size, so the width and height
    // below are differences.
    gui.frame([&] { r = m.show_window(ds, {0, 30}, {1200, 800}, 0); });
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->second.x - r->first.x, 520);
    EXPECT_FLOAT_EQ(r->second.y - r->first.y, 420);
    // The request is used up by the frame that shows it. The window then starts at the area's top,
    // y = 30, and takes its full width of 1200.
    m.maximize_request = true;
    gui.frame([&] { r = m.show_window(ds, {0, 30}, {1200, 800}, 0); });
    EXPECT_FALSE(m.maximize_request);
    EXPECT_FLOAT_EQ(r->first.y, 30);
    EXPECT_FLOAT_EQ(r->second.x - r->first.x, 1200);
    m.open = false;
    // A closed map reports no rectangle, so a caller has to check the result before using it.
    gui.frame([&] { r = m.show_window(ds, {0, 30}, {1200, 800}, 0); });
    EXPECT_FALSE(r);
}

} // namespace
} // namespace vorn
