// What the map refuses or cannot do, and says: a gate or split line that is a
// double click or lies far from the track, and a background whose tiles do
// not come.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "base/i18n.h"
#include "map/map_state.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/imgui_headless.h"

namespace vorn {
namespace {

// Northward from (45, 7) along a meridian, about 11 m a sample.
Dataset northward(std::size_t n) {
    // Sample i is at i seconds and 45 + 0.0001 i degrees north, so 20 samples cover about 210 m.
    // The channel names are the ones make_auto is expected to pick by itself.
    Dataset ds;
    ds.source = "run.csv";
    Channel lat, lng;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    for (std::size_t i = 0; i < n; ++i) {
        ds.time.push_back(static_cast<double>(i));
        lat.values.push_back(45.0 + 0.0001 * static_cast<double>(i));
        lng.values.push_back(7.0);
    }
    ds.channels = {lat, lng};
    return ds;
}

TEST(MapLineRefusal, TooShortOrFarFromTheTrack) {
    const map::MapState m = map::MapState::make_auto(northward(20), 0);  // 45.0 … 45.0019 N, 7 E
    // 1 m of latitude ≈ 9e-6°; 1 km ≈ 0.009° north, ≈ 0.0127° east at 45°.
    struct Case {
        const char* what;
        map::LatLng a, b;
        std::optional<map::LineRefusal> want;
    };
    // The limits are 2 m between the points and 1 km from the track. By the scale above, 0.0102°
    // east is about 800 m and 0.019° about 1.5 km. In the last case the second point lies on the
    // track's start, so one far point is enough to refuse the line.
    const Case cases[] = {
        {"the same point twice", {45.001, 7.0}, {45.001, 7.0}, map::LineRefusal::TooShort},
        {"1 m apart", {45.001, 7.0}, {45.001009, 7.0}, map::LineRefusal::TooShort},
        {"3 m apart, across the track", {45.001, 6.99998}, {45.001, 7.00002}, std::nullopt},
        {"a point 800 m east", {45.001, 7.0}, {45.001, 7.0102}, std::nullopt},
        {"a point 1.5 km east", {45.001, 7.0}, {45.001, 7.019}, map::LineRefusal::FarFromTrack},
        {"a point 3 km south", {44.973, 7.0}, {45.0, 7.0}, map::LineRefusal::FarFromTrack},
    };
    for (const Case& c : cases) EXPECT_EQ(map::line_refusal(c.a, c.b, m.track), c.want) << c.what;
}

TEST(MapLineRefusal, ARefusedLineIsSaidAndThePlacementWaitsForItsFirstPointAgain) {
    test::HeadlessImGui gui;
    const Dataset ds = northward(20);
    map::MapState m = map::MapState::make_auto(ds, 0);
    // Without a background no tile layer is needed, so drawing depends on no network.
    m.background = MapBackground::Aucun;
    m.placing_gate = true;
    m.take_click({45.001, 7.0});
    m.take_click({45.001, 7.0});  // a double click
    // The refusal leaves the placement on but drops the first point, so the next click starts a
    // new line instead of ending the refused one.
    EXPECT_FALSE(m.new_gate);
    EXPECT_TRUE(m.placing_gate);
    EXPECT_FALSE(m.gate_first);
    EXPECT_EQ(m.refused_line, map::LineRefusal::TooShort);
    // Draws one frame and returns its draw data, in which the tests look for the message.
    auto drawn = [&] {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 400));
            ImGui::Begin("map_host", nullptr, ImGuiWindowFlags_NoDecoration);
            m.map_ui(ds, 1.0);
            ImGui::End();
        });
    };
    set_language(1);
    EXPECT_TRUE(test::drew_text(drawn(), "Line refused: its two points are less than 2 m apart (a double click?)."));
    // The second message is looked up in French, and the language is shared by the whole process.
    set_language(0);

    m.take_click({45.001, 7.0});
    EXPECT_FALSE(m.refused_line) << "the next click puts the message away";
    // The click before this one became the new first point; this one is 0.05° east, almost 4 km
    // from the track.
    m.take_click({45.001, 7.05});
    EXPECT_EQ(m.refused_line, map::LineRefusal::FarFromTrack);
    EXPECT_TRUE(test::drew_text(drawn(), "Ligne refusée : un point est à plus de 1 km de la trace."));
    // These two points are about 16 m apart and straddle the track, so the line is accepted
    // without switching the placement on again.
    m.take_click({45.001, 6.9999});
    m.take_click({45.001, 7.0001});
    ASSERT_TRUE(m.new_gate);
    EXPECT_FALSE(m.placing_gate);
}

TEST(MapTiles, AFailedFetchIsSaidInTheCornerUntilATileComes) {
    test::HeadlessImGui gui;
    const Dataset ds = northward(20);
    map::MapState m = map::MapState::make_auto(ds, 0);
    m.tile_base = "http://127.0.0.1:1";  // nothing listens there: every fetch fails
    // The French wording is searched for, so French must be the current language here.
    const char* notice = "fond de carte indisponible (réseau)";
    ImDrawData* last = nullptr;
    const auto frame = [&] {
        last = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("map_host", nullptr, ImGuiWindowFlags_NoDecoration);
            m.map_ui(ds, 1.0);
            ImGui::End();
        });
    };
    // One frame is drawn before any search because last is still null; it also lets the map create
    // its tile layer.
    frame();
    // A fetch can take several frames to fail, so frames are drawn until the notice appears rather
    // than checking a single one.
    EXPECT_TRUE(test::eventually([&] { return test::drew_text(last, notice); }, frame));
    ASSERT_NE(m.plan_layer, nullptr);
    EXPECT_TRUE(m.plan_layer->unavailable());
}

} // namespace
} // namespace vorn
