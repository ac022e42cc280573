// The tab's GPS map inside the application: opened from the palette, fed
// and drawn each frame in both arrangements, and its placed gate taken into
// the lap settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app_fixture.h"
#include "map/map_state.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// Three laps round a small circle, 10 Hz, 30 s a lap.
Dataset circling() {
    // Samples 0 to 900 cover 0 to 90 s with both ends, 901 in all, and the angle is back at zero
    // at 0, 30, 60 and 90 s. The longitude radius is larger because a degree of longitude is
    // shorter at 45° north: 0.0014 × cos 45° is about 0.001, the latitude radius.
    Dataset ds;
    ds.source = "circle.csv";
    std::vector<double> lat, lng;
    for (int i = 0; i <= 900; ++i) {
        const double t = i * 0.1;
        const double a = 2 * std::numbers::pi * t / 30.0;
        ds.time.push_back(t);
        lat.push_back(45.0 + 0.001 * std::sin(a));
        lng.push_back(7.0 + 0.0014 * std::cos(a));
    }
    ds.channels = {test::chan("gps_lat", lat), test::chan("gps_lng", lng)};
    return ds;
}

// Fixture for a map living in the active tab. Tests set request flags or the map's state, then
// draw frames, since App::update is where both are taken up.
class MapApp : public test::AppTest {
protected:
    void frame(App& app, int n = 1) {
        for (int i = 0; i < n; ++i) gui.frame([&] { app.update(); });
    }
    // Null when the active tab has no map. The returned copy keeps the state alive even after the
    // tab lets go of it, so a test for a dropped map must ask the tab again.
    std::shared_ptr<map::MapState> tab_map(App& app) { return app.workspace().tabs[app.workspace().active].map; }
    // The recording and its map, drawn without tiles.
    std::shared_ptr<map::MapState> open_map(App& app) {
        // The recording comes first, because a map request without one opens nothing. The tile
        // host is set before the map exists and points at the local machine, so that even the
        // first frame asks no real server for tiles.
        app.install_recording(circling());
        app.set_map_tile_host("http://127.0.0.1:1");
        app.menu_state().gps_map_request = true;
        frame(app);
        const auto m = tab_map(app);
        // The background can be switched off only once the frame has made the map. A failed
        // opening returns null, for the caller to assert on.
        if (m) m->background = MapBackground::Aucun;
        return m;
    }
};

TEST_F(MapApp, PaletteOpensOneMapPerTabOnlyWithARecording) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.menu_state().gps_map_request = true;
    frame(app);
    EXPECT_FALSE(tab_map(app)) << "nothing without a recording";

    app.install_recording(circling());
    app.set_map_tile_host("http://127.0.0.1:1");
    // Read before the request: the map takes this value as its instance and moves the counter on
    // by one.
    const std::uint64_t next = app.workspace().window_counter;
    app.menu_state().gps_map_request = true;
    frame(app);
    const auto m = tab_map(app);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->instance, next);
    EXPECT_EQ(m->lat, "gps_lat");
    EXPECT_EQ(app.workspace().window_counter, next + 1);
    app.menu_state().gps_map_request = true;
    frame(app);
    // Compares the pointers, so a new map with equal contents would fail as well.
    EXPECT_EQ(tab_map(app), m) << "a second request keeps the open map";
}

TEST_F(MapApp, PlacedGateBecomesTheLapGateAndSplitsTheLaps) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const auto m = open_map(app);
    ASSERT_TRUE(m);
    EXPECT_TRUE(app.laps().empty());

    // Across the circle's eastern point, where each lap starts.
    m->placing_gate = true;
    // The first click gives end `a` of the gate, the second completes it; the next frame then
    // moves it from the map into the lap settings and recomputes the laps.
    m->take_click({44.9995, 7.0014});
    m->take_click({45.0005, 7.0014});
    frame(app);
    ASSERT_TRUE(app.lap_state().settings.gate);
    EXPECT_EQ(app.lap_state().settings.gate->a, (std::pair{44.9995, 7.0014}));
    EXPECT_FALSE(m->new_gate) << "taken";
    EXPECT_GE(app.laps().size(), 2u);
    // The map's own `gate` is filled from the lap settings, which received it only during the
    // previous frame, hence one more.
    frame(app);
    EXPECT_TRUE(m->gate) << "the map shows the lap gate from the next frame";

    m->placing_split = true;
    // This line crosses the top of the circle. The track reaches longitude 6.9999 where cos a =
    // -0.0001 / 0.0014, so a is about 94° and the split falls about 7.8 s into each lap.
    m->take_click({45.0005, 6.9999});
    m->take_click({45.0015, 6.9999});
    frame(app);
    ASSERT_EQ(app.lap_state().split_lines.size(), 1u);
    frame(app);
    EXPECT_EQ(m->splits.size(), 1u);
}

TEST_F(MapApp, CompareModeGivesOneCarAndOnePathPerTickedLap) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const auto m = open_map(app);
    ASSERT_TRUE(m);
    m->placing_gate = true;
    m->take_click({44.9995, 7.0014});
    m->take_click({45.0005, 7.0014});
    frame(app);
    // Laps 1 and 2 are ticked below, so index 2 must exist.
    ASSERT_GE(app.laps().size(), 3u);

    CompareState& c = app.compare();
    c.mode = true;
    for (std::size_t lap : {1u, 2u}) {
        CompareEntry e;
        e.lap = lap;
        // The green value depends on the lap, 50 and 100, so the two entries differ in colour.
        e.colour = {200, static_cast<std::uint8_t>(lap * 50), 0, 255};
        c.entries.push_back(e);
    }
    frame(app, 2);
    EXPECT_EQ(m->cars.size(), 2u);
    EXPECT_EQ(m->lap_paths.size(), 2u);
    EXPECT_EQ(app.compare_markers(m->lat, m->lng, std::nullopt, true).size(), 2u);
    // Switched on only now, with compare mode running, so the corners are worked out from the
    // ticked laps.
    m->corners = true;
    frame(app);
    EXPECT_FALSE(m->corner_cache.empty()) << "corners computed for the ticked laps";
    // The entries stay ticked: the mode alone decides whether cars and lap paths are given to the
    // map.
    c.mode = false;
    frame(app);
    EXPECT_TRUE(m->cars.empty());
    EXPECT_TRUE(m->lap_paths.empty()) << "outside compare mode the track shows again";
}

// The stretch the map highlights is the time windows' range read on the
// recording: in seconds of the recording, not in seconds of a compared lap,
// and cut to that lap.
TEST_F(MapApp, HighlightedStretchIsTheZoomReadOnTheRecording) {
    App app(test::prefs_hiding_about(), std::nullopt);
    const auto m = open_map(app);
    ASSERT_TRUE(m);
    app.lap_state().settings.manual = {30, 60};  // OUT 0–30, 1: 30–60, IN 60–90
    app.recompute_laps();
    // The highlighted stretch comes from a time window's zoom, so one must be open. The reference
    // below is taken after the opening, which may move the elements of the window list.
    ASSERT_NE(app.open_channel_window(0), nullptr);
    PlotWindow& w = app.workspace().windows.front();
    w.requested_x_range = Range{5, 10};
    // Several frames, so that the requested range can reach the plot and then the map.
    frame(app, 3);
    ASSERT_TRUE(m->time_window);
    EXPECT_NEAR(m->time_window->first, 5.0, 1e-9);
    EXPECT_NEAR(m->time_window->second, 10.0, 1e-9);

    CompareState& c = app.compare();
    c.mode = true;
    CompareEntry e;
    e.lap = 1;
    e.colour = {200, 0, 0, 255};
    c.entries.push_back(e);
    // Asked for again because the axis now counts seconds of the lap. Lap 1 starts at 30 s, so
    // 5–10 on the axis is 35–40 of the recording.
    w.requested_x_range = Range{5, 10};
    frame(app, 3);
    ASSERT_TRUE(m->time_window) << "seconds 5–10 of lap 1";
    EXPECT_NEAR(m->time_window->first, 35.0, 1e-9);
    EXPECT_NEAR(m->time_window->second, 40.0, 1e-9);
    // A wider zoom (the plot may widen it further) is cut to the lap.
    w.requested_x_range = Range{-20, 50};
    frame(app, 3);
    ASSERT_TRUE(m->time_window);
    // Expected values come from the range really shown, since the plot may widen the request. If
    // it shows -20 to 50, the start is 30 + max(-20, 0) = 30 and the end 30 + min(50, 30) = 60,
    // exactly lap 1.
    EXPECT_NEAR(m->time_window->first, 30.0 + std::max(w.shown_x_range.first, 0.0), 1e-9);
    EXPECT_NEAR(m->time_window->second, 30.0 + std::min(w.shown_x_range.second, 30.0), 1e-9)
        << "never into the IN lap";
}

TEST_F(MapApp, ClosedMapIsDroppedInBothArrangements) {
    for (const LayoutMode mode : {LayoutMode::Tiles, LayoutMode::Floating}) {
        App app(test::prefs_hiding_about(), std::nullopt);
        app.install_recording(circling());
        app.set_map_tile_host("http://127.0.0.1:1");
        // Captures the current layout and changes only its mode, so the two passes differ in
        // nothing else. open_map() is not used, because the mode has to be applied between the
        // recording and the map request.
        LayoutConfig layout = app.build_layout_config();
        layout.mode = mode;
        app.apply_layout(layout);
        app.menu_state().gps_map_request = true;
        frame(app, 2);
        ASSERT_TRUE(tab_map(app));
        tab_map(app)->background = MapBackground::Aucun;
        frame(app, 2);
        if (mode == LayoutMode::Floating) {
            ASSERT_TRUE(tab_map(app)->window_rect) << "fractions of the central area";
            EXPECT_GT((*tab_map(app)->window_rect)[2], 0.0f);
            EXPECT_LE((*tab_map(app)->window_rect)[2], 1.0f);
        }
        EXPECT_TRUE(app.build_layout_config().tabs[0].map_open);
        // Clearing `open` only marks the map; the next frame takes it out of the tab, and the
        // captured layout then no longer lists it.
        tab_map(app)->open = false;
        frame(app);
        EXPECT_FALSE(tab_map(app));
        EXPECT_FALSE(app.build_layout_config().tabs[0].map_open);
    }
}

TEST_F(MapApp, ThumbnailTakesTheMapsChannelsElseTheFirstPair) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.minimap().open = true;
    frame(app, 2);
    EXPECT_FALSE(app.minimap().outline_key) << "no recording: nothing to outline";

    Dataset ds = circling();
    // A second latitude beside the pair: the outline must still be built from `gps_lat`.
    ds.channels.push_back(test::chan("lat2", ds.channels[0].values));
    app.install_recording(std::move(ds));
    // Set again after each recording is installed, so the checks do not depend on whether that
    // step left the thumbnail open.
    app.minimap().open = true;
    frame(app);
    ASSERT_TRUE(app.minimap().outline_key);
    EXPECT_EQ(app.minimap().outline_key->lat, "gps_lat") << "no map: the first GPS pair";
    // One outline point for each sample of the recording, 0 to 900.
    EXPECT_EQ(app.minimap().outline.size(), 901u);

    const auto m = open_map(app);
    ASSERT_TRUE(m);
    m->lat = "lat2";
    // Turns the automatic choice off, so that it does not replace the latitude set by hand.
    m->gps_auto = false;
    app.minimap().open = true;
    frame(app);
    EXPECT_EQ(app.minimap().outline_key->lat, "lat2") << "the map's channels";
    ASSERT_TRUE(app.minimap().rect);
    EXPECT_FLOAT_EQ((*app.minimap().rect)[2], ImGui::GetIO().DisplaySize.x - 12);
}

TEST_F(MapApp, WindowsMenuEntryShowsAndHidesTheThumbnail) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(circling());
    app.force_menu_open(3);
    ImDrawData* d = nullptr;
    // The draw data of the last frame is kept for the text search below, which must come before
    // the next frame makes it stale.
    for (int i = 0; i < 3; ++i) d = gui.frame([&] { app.update(); });
    const MenuTrace& t = app.menu_trace();
    EXPECT_NE(std::find(t.items.begin(), t.items.end(), std::pair<std::string, bool>{"Miniature circuit", true}),
              t.items.end());
    const auto box = test::find_text_topmost(d, "Miniature circuit");
    ASSERT_TRUE(box);
    const ImVec2 at((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2);
    // Press and release go in separate frames, since ImGui sees a click only when the button is
    // down in one frame and up in a later one.
    gui.mouse(at.x, at.y, true);
    frame(app);
    gui.mouse(at.x, at.y, false);
    frame(app);
    EXPECT_TRUE(app.minimap().open);
}

} // namespace
} // namespace vorn
