/*
 * Drives the tile map widget frame by frame in a headless ImGui context, with a local stub HTTP
 * server standing in for the tile source. The loading tests keep a TileLayer and a MapViewState
 * across frames and redraw until the layer reaches an expected state, then check what is resident,
 * requested or reported unavailable. The last test passes no layer at all and checks only how
 * mouse input changes the view.
 */
#include "framework/tile_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/eventually.h"
#include "support/imgui_headless.h"
#include "support/png_bytes.h"
#include "support/stub_server.h"

namespace vorn::ui {
namespace {

using test::HeadlessImGui;
using test::StubServer;

// The undecorated window and the cursor both sit at the origin, so widget pixels equal screen
// pixels. The drag test relies on that when it compares mouse positions with view coordinates. The
// layer may be null.
void map_frame(HeadlessImGui& gui, MapViewState& state, TileLayer* layer) {
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("map", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        tile_map("##tiles", state, layer, ImVec2(1000, 700));
        ImGui::End();
    });
}

TEST(TileMap, LoadsTheVisibleTilesAndWakesTheUi) {
    StubServer server;
    std::string png = test::png_tile(120);
    MapViewState state;
    state.follow = geo::LatLon{47.95, 0.21};
    state.view.zoom = 12.5;
    // Repeats the centre, zoom and size the widget will draw with, so the expected tiles are known
    // and served before the first frame asks for them.
    geo::MapView probe{geo::mercator_from_latlon(*state.follow), 12.5, 1000, 700};
    std::vector<geo::TileId> tiles = geo::visible_tiles(probe, 19);
    for (const geo::TileId& t : tiles)
        server.set("/" + std::to_string(t.z) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png",
                   {200, {}, png});
    // Atomic so the callback may run on another thread than the one reading it, and declared
    // before the layer so it outlives it.
    std::atomic<int> wakes{0};
    TileLayer layer(net::plan_tile_source(server.base_url()), net::TileFetchOptions{}, [&] { ++wakes; });

    HeadlessImGui gui(1000, 700);
    map_frame(gui, state, &layer);
    // Waiting for an idle loader as well as for the residents lets any surplus request finish and
    // show up in the exact counts below.
    test::eventually([&] { return layer.resident_count() >= tiles.size() && layer.loader().idle(); },
                     [&] { map_frame(gui, state, &layer); });
    EXPECT_EQ(layer.resident_count(), tiles.size());
    for (const geo::TileId& t : tiles) EXPECT_TRUE(layer.resident(t)) << t.z << "/" << t.x << "/" << t.y;
    EXPECT_EQ(wakes.load(), int(tiles.size()));
    EXPECT_EQ(server.requests().size(), tiles.size());  // each asked for once
    // Following: the position stays at the centre.
    geo::MercatorPoint c = geo::mercator_from_latlon(*state.follow);
    EXPECT_DOUBLE_EQ(state.view.center.x, c.x);
}

TEST(TileMap, PanningFarKeepsTheResidentTilesBoundedAndTheViewComplete) {
    StubServer server;
    server.set_fallback({200, {}, test::png_tile(120)});
    TileLayer layer(net::plan_tile_source(server.base_url()), net::TileFetchOptions{}, [] {});
    MapViewState state;
    state.view = {geo::mercator_from_latlon({47.95, 0.21}), 10, 1000, 700};
    HeadlessImGui gui(1000, 700);
    std::size_t seen = 0;
    for (int step = 0; step < 16; ++step) {
        // Dividing pixels by the scale gives map units, so each step moves exactly one view width
        // and brings in mostly new tiles.
        state.view.center.x += 1000 / state.view.scale();
        std::vector<geo::TileId> tiles = geo::visible_tiles(state.view, 19);
        seen += tiles.size();
        auto all_in = [&] {
            return std::all_of(tiles.begin(), tiles.end(), [&](const geo::TileId& t) { return layer.resident(t); });
        };
        map_frame(gui, state, &layer);
        ASSERT_TRUE(test::eventually(all_in, [&] { map_frame(gui, state, &layer); })) << "step " << step;
        EXPECT_LE(layer.resident_count(), TileLayer::kMaxResident);
    }
    // Were the total no larger than the cap, the bound checked in the loop could hold without a
    // single tile being dropped.
    EXPECT_GT(seen, TileLayer::kMaxResident);
}

TEST(TileMap, UnavailableAfterAFailureUntilATileArrives) {
    StubServer server;
    server.set_fallback({503, {}, "down"});
    TileLayer layer(net::plan_tile_source(server.base_url()), net::TileFetchOptions{}, [] {});
    MapViewState state;
    state.view = {geo::mercator_from_latlon({47.95, 0.21}), 12, 1000, 700};
    HeadlessImGui gui(1000, 700);
    auto frames_until = [&](const std::function<bool()>& done) {
        map_frame(gui, state, &layer);
        return test::eventually(done, [&] { map_frame(gui, state, &layer); });
    };
    EXPECT_FALSE(layer.unavailable()) << "nothing asked yet";
    ASSERT_TRUE(frames_until([&] { return layer.unavailable(); }));
    // The network is back: tiles not yet tried (the failed ones wait a minute) come in.
    server.set_fallback({200, {}, test::png_tile(120)});
    // Two widths: the old view ends 500 px right of its centre and the new one starts at 1500 px,
    // so the failed tiles are out of sight.
    state.view.center.x += 2000 / state.view.scale();
    ASSERT_TRUE(frames_until([&] { return !layer.unavailable(); }));
    EXPECT_GT(layer.resident_count(), 0u);
}

TEST(TileMap, DragPansAndTheWheelZoomsAboutThePointer) {
    MapViewState state;
    state.follow = geo::LatLon{47.95, 0.21};
    state.view.zoom = 14;
    HeadlessImGui gui(1000, 700);
    gui.mouse(400, 300);
    // ImGui resolves hovering against the previous frame's windows, so a frame with the button up
    // must come before the press.
    map_frame(gui, state, nullptr);
    gui.mouse(400, 300, true);
    map_frame(gui, state, nullptr);
    // Read only after frames have run, because following sets the centre while drawing.
    geo::MercatorPoint before = state.view.center;
    gui.mouse(450, 280, true);
    map_frame(gui, state, nullptr);
    // Dragging has to end following, or the next frame would pull the centre back to the followed
    // position.
    EXPECT_FALSE(state.follow.has_value());
    double s = state.view.scale();
    // The pointer went from (400, 300) to (450, 280). The map moves with it, so the centre shifts
    // the opposite way: 50 px left and 20 px down.
    EXPECT_NEAR(state.view.center.x, before.x - 50 / s, 1e-12);
    EXPECT_NEAR(state.view.center.y, before.y + 20 / s, 1e-12);
    // Released first, so that the jump to (700, 200) does not count as more dragging.
    gui.mouse(450, 280, false);
    map_frame(gui, state, nullptr);

    geo::MercatorPoint under = state.view.from_screen({700, 200});
    gui.mouse(700, 200);
    ImGui::GetIO().MouseWheel = 2;
    map_frame(gui, state, nullptr);
    ImGui::GetIO().MouseWheel = 0;
    // Two wheel notches take the zoom from 14 to 15, half a level each.
    EXPECT_DOUBLE_EQ(state.view.zoom, 15);
    geo::MercatorPoint after = state.view.to_screen(under);
    EXPECT_NEAR(after.x, 700, 1e-6);
    EXPECT_NEAR(after.y, 200, 1e-6);
}

} // namespace
} // namespace vorn::ui
