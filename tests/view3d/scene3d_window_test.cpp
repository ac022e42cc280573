// The "Vue 3D" window run headless against the stub server: the message
// without a position, playback to the end and back to the start, a view too
// small to draw, the jobs' answers shown as ground cells, buildings and
// status texts, the orange error lines, and the key button's request.
#include "view3d/scene3d_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/imgui_headless.h"
#include "support/language.h"
#include "support/png_bytes.h"
#include "support/stub_server.h"

namespace vorn {
namespace {

// Takes both arguments by value and moves them, so a caller can pass a vector it goes on using, as
// scene3d_test_run does with its locals.
Channel scene3d_test_channel(std::string name, std::vector<double> values) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    return c;
}

// Ten seconds at 10 Hz heading north from 45° N, 7° E.
Dataset scene3d_test_run(bool with_gps = true) {
    Dataset ds;
    std::vector<double> lat, lon, yaw;
    // The bound is included, which gives 101 samples, the last at 0.1 × 100 = 10.0 s. Playback is
    // expected to stop on exactly that time.
    for (int i = 0; i <= 100; ++i) {
        ds.time.push_back(0.1 * i);
        // Each sample moves about 0.22 m north. Sample 5, at 0.5 s, is at 45.0 + 5 × 2e-6 =
        // 45.00001°, the latitude JobsFillTheScene builds its Overpass query from.
        lat.push_back(45.0 + 2e-6 * i);
        lon.push_back(7.0);
        yaw.push_back(0.0);
    }
    // Without the GPS channels the recording still has its time axis and a yaw, but nothing to
    // take a position from.
    if (with_gps) ds.channels = {scene3d_test_channel("gps_lat", lat), scene3d_test_channel("gps_lng", lon)};
    ds.channels.push_back(scene3d_test_channel("fused_yaw", yaw));
    return ds;
}

// One building outline of about 11 m by 16 m, some 22 m north of the start of the run. The ring
// lists four corners and does not repeat the first to close itself.
const char* kScene3dOverpass =
    R"({"elements":[{"type":"way","geometry":[{"lat":45.0002,"lon":6.9999},{"lat":45.0002,"lon":7.0001},{"lat":45.0003,"lon":7.0001},{"lat":45.0003,"lon":6.9999}],"tags":{"height":"20"}}]})";

// Holds what a test needs to draw the window again and again. Members are destroyed in reverse
// order, so the window goes before the server its services point at and before the ImGui harness
// it draws in.
struct Scene3dRig {
    test::HeadlessImGui ui{1000, 800};
    test::StubServer server;
    Scene3dWindow w;
    Dataset recording = scene3d_test_run();
    double cursor = 5.0;
    ImDrawData* last = nullptr;

    Scene3dRig() {
        // Any request a test has not set an answer for gets a valid PNG tile, so the ground
        // picture loads without a URL being listed for each tile.
        server.set_fallback({200, {}, test::png_tile(90)});
        w.services = Scene3dServices::at(server.base_url());
        // Waits asked of the services return at once, so no job holds a test up by sleeping.
        w.services.sleep = [](double, const std::atomic<bool>*) {};
        w.open = true;
        w.smoothing_ms = 0;
    }
    int frames = 0;

    // The window at (0, 0), 900 × 700 from the second frame on.
    void frame() {
        last = ui.frame([&] {
            // ImGui ignores a position or size set by name while no such window exists, and the
            // window is first created by show() in frame 0. The part after ### is the whole
            // identity, so the name holds whatever the title's language.
            if (frames++ > 0) {
                ImGui::SetWindowPos("###scene3d_window", ImVec2(0, 0));
                ImGui::SetWindowSize("###scene3d_window", ImVec2(900, 700));
            }
            // show() may change the cursor: playback writes the new time back into it, and the
            // tests read it from the rig.
            w.show(recording, cursor, ImVec2(0, 0), ImVec2(1000, 800));
        });
    }
    // Draws a frame between checks, because the window does its work inside show(). The result is
    // false if the condition never held, so callers assert on it.
    bool frames_until(const std::function<bool()>& done) {
        return test::eventually(done, [&] { frame(); });
    }
};

TEST(Scene3dWindowView, ClosedDoesNothing) {
    Scene3dRig rig;
    rig.w.open = false;
    rig.frame();
    EXPECT_FALSE(rig.w.view_drawn);
    EXPECT_FALSE(scene3d_jobs_running(rig.w));
    EXPECT_FALSE(test::drew_text(rig.last, "Vue 3D"));
}

TEST(Scene3dWindowView, NoPositionShowsTheMessageOnly) {
    test::LangGuard fr(0);
    Scene3dRig rig;
    rig.recording = scene3d_test_run(false);
    // The fixed size applies from the second frame, and the centre expected below, 450, is half of
    // that 900-point width.
    rig.frame();
    rig.frame();
    EXPECT_TRUE(rig.w.view_drawn);
    EXPECT_FALSE(rig.w.shown_position);
    const auto box = test::find_text(rig.last, "Pas de position GPS / fusion à cet instant.");
    ASSERT_TRUE(box);
    // Centred in the view below the controls.
    EXPECT_NEAR((box->min.x + box->max.x) / 2, 450, 30);
    EXPECT_FALSE(scene3d_jobs_running(rig.w));
    // Without a position there is no place to ask about, so not even a ground tile may be
    // requested.
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST(Scene3dWindowView, PlaybackStopsAtTheEndAndRestartsFromTheStart) {
    test::LangGuard fr(0);
    Scene3dRig rig;
    rig.w.buildings_on = false;
    rig.w.relief = false;
    rig.cursor = 9.99;
    rig.w.playing = true;
    rig.w.speed = 2.0;
    rig.frame();  // 1/60 s at twice the speed passes the end
    // 9.99 + 2 × 1/60 is about 10.023, past the last sample, so the cursor is held at exactly 10.0
    // and playing is cleared in the same frame.
    EXPECT_EQ(rig.cursor, 10.0);
    EXPECT_FALSE(rig.w.playing);
    // Draws once more with playback already stopped, so the button is looked up in a picture that
    // shows the stopped state.
    rig.frame();
    const auto play = test::find_text(rig.last, "Lecture");
    ASSERT_TRUE(play);
    rig.ui.click(play->centre().x, play->centre().y, [&] { rig.frame(); });
    EXPECT_TRUE(rig.w.playing);
    // Each frame adds 2 × 1/60 ≈ 0.033 s, so the limit leaves room for five frames during the
    // click, while a cursor left at the end would fail.
    EXPECT_LT(rig.cursor, 0.2);  // back to t0, then a frame or two of playback
    EXPECT_GT(rig.cursor, 0.0);
    rig.frame();
    EXPECT_TRUE(test::drew_text(rig.last, "Pause"));
}

TEST(Scene3dWindowView, TooSmallAViewDrawsNothingAndStartsNoJob) {
    Scene3dRig rig;
    rig.last = rig.ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("host");
        ImGui::BeginChild("small", ImVec2(880, 40));
        // Calls update() directly, without show(), so the view is laid out in the current window.
        // Here that is a child 40 points high, which stands in for a window shrunk too far.
        rig.w.update(rig.recording, rig.cursor);
        ImGui::EndChild();
        ImGui::End();
    });
    EXPECT_FALSE(rig.w.view_drawn);
    EXPECT_FALSE(rig.w.shown_position);
    EXPECT_FALSE(scene3d_jobs_running(rig.w));
}

TEST(Scene3dWindowView, JobsFillTheScene) {
    test::LangGuard fr(0);
    Scene3dRig rig;
    // The car at 0.5 s; the buildings around it and 50 m everywhere.
    rig.server.set("/api/interpreter?data=" + percent_encode(overpass_query(45.00001, 7.0)), {200, {}, kScene3dOverpass});
    // Wraps the real getter: elevation requests are answered here, because the length of the
    // answer depends on the URL, and the rest goes on to the stub server.
    rig.w.services.get = [inner = rig.w.services.get](const std::string& url, const net::HttpOptions& o) {
        if (url.find("/v1/elevation") != std::string::npos) {
            // The URL carries n latitudes and n longitudes, each list with n − 1 commas. Three
            // points give 4 commas, and 4 / 2 + 1 = 3 heights.
            const std::size_t n = std::size_t(std::count(url.begin(), url.end(), ',')) / 2 + 1;
            std::string body = "{\"elevation\":[";
            for (std::size_t i = 0; i < n; ++i) body += i ? ",50" : "50";
            net::HttpResponse r;
            r.status = 200;
            r.body = body + "]}";
            return Result<net::HttpResponse>(r);
        }
        return inner(url, o);
    };
    rig.cursor = 0.5;
    // A single frame has to find the position and start all three jobs; the checks below run
    // before any further frame.
    rig.frame();
    ASSERT_TRUE(rig.w.shown_position);
    EXPECT_NEAR((*rig.w.shown_position)[0], 45.00001, 1e-9);
    EXPECT_TRUE(rig.w.ground_job && rig.w.terrain_job && rig.w.buildings_job);
    EXPECT_TRUE(test::drew_text(rig.last, "relief en cours…"));
    ASSERT_TRUE(rig.frames_until([&] { return !scene3d_jobs_running(rig.w); }));
    // The wait ends once no job is running; one more frame draws the scene and the status line
    // from the complete answers.
    rig.frame();
    EXPECT_TRUE(rig.w.ground);
    EXPECT_GT(rig.w.ground_cells, 100);
    ASSERT_TRUE(rig.w.terrain);
    // No MapTiler key is set here, so the heights come as the Open-Meteo grid, the source the
    // status line names below.
    EXPECT_TRUE(std::holds_alternative<ElevationGrid>(*rig.w.terrain));
    ASSERT_TRUE(rig.w.buildings);
    EXPECT_EQ(rig.w.buildings->buildings.size(), 1u);
    EXPECT_GT(rig.w.solid_faces, 5u);  // the building's walls and roof with the car
    EXPECT_TRUE(test::drew_text(rig.last, "yaw 0°  pitch 0,0°  roll 0,0°   Open-Meteo ~90 m"));
    EXPECT_FALSE(rig.w.ground_error || rig.w.terrain_error || rig.w.buildings_error);
    // Switching buildings off hides them and keeps the answer.
    rig.w.buildings_on = false;
    rig.frame();
    EXPECT_TRUE(rig.w.buildings);
    EXPECT_LT(rig.w.solid_faces, 200u);
}

TEST(Scene3dWindowView, ErrorLinesInOrange) {
    test::LangGuard fr(0);
    Scene3dRig rig;
    rig.server.set_fallback({500, {}, "down"});
    // Overpass fails with 504 while the server refuses the rest with 500, so each message can be
    // traced to its own request.
    rig.w.services.get = [inner = rig.w.services.get](const std::string& url, const net::HttpOptions& o) {
        if (url.find("/api/interpreter") != std::string::npos) {
            net::HttpResponse r;
            r.status = 504;
            return Result<net::HttpResponse>(r);
        }
        return inner(url, o);
    };
    rig.w.maptiler_key = "k";  // terrain tiles, refused with 500
    rig.frame();
    ASSERT_TRUE(rig.frames_until([&] { return !scene3d_jobs_running(rig.w); }));
    rig.frame();
    const auto terrain = test::find_text(rig.last, "relief indisponible : Terrain-RGB : HTTP 500");
    const auto buildings = test::find_text(rig.last, "immeubles indisponible : Overpass : HTTP 504");
    const auto ground = test::find_text(rig.last, "texture sol indisponible : tuile : HTTP 500");
    ASSERT_TRUE(terrain && buildings && ground);
    // The lines stand in a fixed order from top to bottom: relief, buildings, ground.
    EXPECT_LT(terrain->min.y, buildings->min.y);
    EXPECT_LT(buildings->min.y, ground->min.y);
    EXPECT_EQ(terrain->col, IM_COL32(245, 166, 35, 255));
}

TEST(Scene3dWindowView, ControlsResetAndAsk) {
    test::LangGuard fr(0);
    Scene3dRig rig;
    // With relief and buildings off, the ground picture is the one job left to wait for.
    rig.w.relief = false;
    rig.w.buildings_on = false;
    rig.frame();
    ASSERT_TRUE(rig.frames_until([&] { return !scene3d_jobs_running(rig.w); }));
    ASSERT_TRUE(rig.w.ground);
    EXPECT_EQ(rig.w.ground->imagery, GroundImagery::Satellite);
    // Another imagery drops the picture and asks at once.
    const auto plan = test::find_text(rig.last, "Plan");
    ASSERT_TRUE(plan);
    rig.ui.click(plan->centre().x, plan->centre().y, [&] { rig.frame(); });
    EXPECT_EQ(rig.w.imagery, GroundImagery::Plan);
    // The picture is tested for presence first, since it is empty between the click and the new
    // answer.
    ASSERT_TRUE(rig.frames_until([&] { return rig.w.ground && rig.w.ground->imagery == GroundImagery::Plan; }));
    // The relief button clears the terrain state it switches on.
    rig.w.terrain_error = same_text("old");
    // Plants the state of an earlier attempt that had failed. Left in place, it would keep a stale
    // message on show after the switch.
    rig.w.terrain_requested = true;
    const auto relief = test::find_text(rig.last, "Relief");
    ASSERT_TRUE(relief);
    rig.ui.click(relief->centre().x, relief->centre().y, [&] { rig.frame(); });
    EXPECT_TRUE(rig.w.relief);
    // Compares with the planted text and does not ask for no error at all: the stub answers
    // elevation requests with a tile image, so the new job may report an error of its own.
    EXPECT_NE(rig.w.terrain_error, same_text("old"));
    // The Vecteur credit shows with that imagery.
    rig.w.imagery = GroundImagery::Vecteur;
    rig.frame();
    EXPECT_TRUE(test::drew_text(rig.last, "© MapTiler © OpenStreetMap contributors"));
    EXPECT_FALSE(rig.w.key_dialog_request);
}

} // namespace
} // namespace vorn
