// The replay inside the "3D Render" window run headless: the track from the
// recording, the car, the HUD, the real-time replay on a test clock, the
// model's ground and the rebuild when the recording's channels change.
#include "view3d/splat_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/channels.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/imgui_headless.h"
#include "support/language.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::channel;
using namespace std::chrono_literals;

// Northwards from (45°, 6°) at about 11 m/s for 300 s, one fix a second.
Dataset replay_recording(double lat0 = 45.0) {
    Dataset ds;
    std::vector<double> lat, lon;
    for (int i = 0; i <= 300; ++i) {
        ds.time.push_back(i);
        lat.push_back(lat0 + 0.0001 * i);
        lon.push_back(6.0);
    }
    ds.channels.push_back(channel("gps_lat", lat));
    ds.channels.push_back(channel("gps_lng", lon));
    return ds;
}

// A flat, dense model 5 m above the track's start, in Z-up metres.
SplatScene replay_ground_scene(const std::string& path) {
    SplatScene s;
    s.path = path;
    for (int i = -10; i <= 10; ++i)
        for (int j = -20; j <= 60; ++j)
            for (int k = 0; k < 2; ++k) {
                s.centres.push_back({float(i) + 0.25f * k, float(j) * 0.5f, 5.0f});
                s.covariances.push_back(splat_covariance({1, 0, 0, 0}, {0.2f, 0.2f, 0.2f}));
                s.colours.push_back(0xFF808080u);
            }
    s.total_in_file = s.centres.size();
    return s;
}

struct ReplayRig {
    test::HeadlessImGui ui{1000, 800};
    SplatWindow w;
    Dataset recording = replay_recording();
    std::uint64_t revision = 1;
    double cursor = 187.254;
    ReplayClock::time_point clock{};
    fs::path dir;
    ImDrawData* last = nullptr;

    ReplayRig() {
        dir = fs::temp_directory_path() /
              ("vorn_splat_replay_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        w.open = true;
        w.now = [this] { return clock; };
    }
    ~ReplayRig() { fs::remove_all(dir); }

    void frame() {
        last = ui.frame([&] { w.show(recording, revision, cursor, ImVec2(0, 0), ImVec2(1000, 800)); });
    }
};

// The text drawn last in the frame lies inside the 3D view (the time row
// above the view shows the same time).
bool drawn_in_view(const ReplayRig& rig, std::string_view text) {
    const auto box = test::find_last_text_topmost(rig.last, text);
    return box && rig.w.last_view && box->min.y > rig.w.last_view->y;
}

TEST(SplatReplay, TrackCarAndHudOverTheRecording) {
    test::LangGuard french(0);
    ReplayRig rig;
    rig.frame();
    EXPECT_EQ(rig.w.track_points, 301u);
    EXPECT_EQ(rig.w.track_start, 0.0);
    EXPECT_EQ(rig.w.track_end, 300.0);
    ASSERT_TRUE(rig.w.track_origin);
    EXPECT_EQ((*rig.w.track_origin)[0], 45.0);
    EXPECT_EQ(rig.w.height_origin, 0.0);
    EXPECT_TRUE(rig.w.car_shown);
    ASSERT_TRUE(rig.w.car_position);
    EXPECT_NEAR((*rig.w.car_position)[1], 187.254 * 0.0001 * 111132, 30);
    EXPECT_NEAR(*rig.w.car_heading, 0.0, 1e-9);  // northwards
    EXPECT_TRUE(drawn_in_view(rig, "03:07,25"));
    EXPECT_TRUE(test::drew_text(rig.last, "km/h"));
    EXPECT_TRUE(test::drew_text(rig.last, "1g"));
    // Followed: the orbit target moves towards the car.
    EXPECT_GT(rig.w.camera.target[1], 1.0);

    rig.w.hud = false;
    rig.frame();
    EXPECT_FALSE(drawn_in_view(rig, "03:07,25"));
    EXPECT_FALSE(test::drew_text(rig.last, "km/h"));

    // Before the start: the car on the first point; the HUD reads 00:00.00.
    test::English english;
    rig.w.hud = true;
    rig.cursor = -1;
    rig.frame();
    EXPECT_TRUE(drawn_in_view(rig, "00:00.00"));
    rig.frame();
    rig.frame();
    EXPECT_LT(std::abs((*rig.w.car_position)[1]), 1.0);
}

TEST(SplatReplay, RecordingWithoutGpsHasNoTrackCarOrHud) {
    ReplayRig rig;
    rig.recording = Dataset{};
    rig.recording.time = {0, 1, 2};
    rig.recording.channels.push_back(channel("speed", {1, 2, 3}));
    rig.frame();
    EXPECT_EQ(rig.w.track_points, 0u);
    EXPECT_EQ(rig.w.track_start, 0.0);
    EXPECT_EQ(rig.w.track_end, 1.0);
    EXPECT_FALSE(rig.w.car_shown);
    EXPECT_FALSE(test::drew_text(rig.last, "km/h"));
}

TEST(SplatReplay, PlaysOnItsClockAndStopsAtTheEnd) {
    ReplayRig rig;
    rig.cursor = 298.0;
    rig.frame();
    rig.w.playing = true;
    rig.w.replay_speed = 2.0;
    rig.frame();  // starts the clock
    rig.clock += 250ms;
    rig.frame();
    EXPECT_DOUBLE_EQ(rig.cursor, 298.5);
    rig.clock += 2s;
    rig.frame();
    EXPECT_EQ(rig.cursor, 300.0);
    EXPECT_FALSE(rig.w.playing);
    EXPECT_FALSE(rig.w.replay_clock);
}

TEST(SplatReplay, PoseLooksAheadWhilePlayingAndTheDialReadsTheSpeedChannel) {
    ReplayRig rig;
    rig.recording.channels.push_back(channel("gps_speed_kmh", std::vector<double>(301, 300.0)));
    rig.cursor = 100;
    rig.w.playing = true;
    rig.w.replay_speed = 2;
    rig.frame();  // the first step only starts the clock: the cursor stays
    EXPECT_EQ(rig.cursor, 100.0);
    const auto ahead = track_position_at(rig.w.track, 100.24);
    ASSERT_TRUE(ahead && rig.w.car_position);
    EXPECT_NEAR((*rig.w.car_position)[1], (*ahead)[1], 1e-6);
    EXPECT_TRUE(test::drew_text(rig.last, "300"));
}

TEST(SplatReplay, AnotherRecordingOfTheSameLengthIsReplayedAnew) {
    ReplayRig rig;
    rig.frame();
    const std::uint64_t generation = rig.w.placement_generation;
    // Same channel names, same length: only the channel revision tells.
    rig.recording = replay_recording(46.0);
    rig.frame();
    EXPECT_EQ((*rig.w.track_origin)[0], 45.0);  // the key alone cannot see it
    ++rig.revision;
    rig.frame();
    EXPECT_EQ((*rig.w.track_origin)[0], 46.0);
    EXPECT_GT(rig.w.placement_generation, generation);  // the model moves with the origin
}

TEST(SplatReplay, CarRestsOnTheModelsGroundOnceThePlacementIsStill) {
    ReplayRig rig;
    rig.cursor = 1.0;
    rig.w.follow = false;
    ImGui::GetIO().DeltaTime = 0.1f;  // the car settles within a few frames
    rig.frame();  // the track first, so the model is placed on its origin
    rig.w.install_scene(replay_ground_scene((rig.dir / "ground.ply").string()));
    rig.w.placement.axes = 2;  // Z up
    rig.w.placement.z_up = true;
    rig.frame();
    rig.clock += 1s;
    rig.frame();
    ASSERT_TRUE(rig.w.ground_grid);
    EXPECT_EQ(rig.w.ground_generation, rig.w.placement_generation);
    for (int k = 0; k < 20; ++k) rig.frame();
    EXPECT_NEAR((*rig.w.car_position)[2], 5.0, 0.01);

    // Raised by 3 m while dragged: the grid waits until 0.4 s of stillness.
    rig.w.placement.alt = 3;
    rig.w.note_placement_change(false);
    rig.frame();
    rig.clock += 100ms;
    rig.frame();
    EXPECT_NE(rig.w.ground_generation, rig.w.placement_generation);
    rig.clock += 400ms;
    rig.frame();
    EXPECT_EQ(rig.w.ground_generation, rig.w.placement_generation);
    for (int k = 0; k < 20; ++k) rig.frame();
    EXPECT_NEAR((*rig.w.car_position)[2], 8.0, 0.01);

    // 3D ground off: the GPS altitude again.
    rig.w.ground_3d = false;
    for (int k = 0; k < 20; ++k) rig.frame();
    EXPECT_NEAR((*rig.w.car_position)[2], 0.0, 0.01);
}

// A model that took the default placement before any track origin was known
// goes onto the origin as soon as one exists, the camera back on it; a model
// with its own placement, or placed by hand, stays.
TEST(SplatReplay, ModelPlacedBeforeTheTrackMovesOntoItsOrigin) {
    enum class Placed { Default, DefaultMesh, Sidecar, Metadata, ByHand };
    for (const Placed how : {Placed::Default, Placed::DefaultMesh, Placed::Sidecar, Placed::Metadata, Placed::ByHand}) {
        ReplayRig rig;
        rig.w.follow = false;
        rig.recording = Dataset{};  // no GPS yet: no origin
        rig.frame();
        ASSERT_FALSE(rig.w.track_origin);
        const fs::path model = rig.dir / "m" / "scene.ply";
        fs::create_directories(model.parent_path());
        GeoRef own;
        own.lat = 44.9, own.lon = 6.1;
        if (how == Placed::Sidecar) {
            ASSERT_TRUE(save_georef(own, model));
        }
        if (how == Placed::Metadata) std::ofstream(rig.dir / "metadata.xml") << "<SRS>ENU:44.9,6.1</SRS>";
        if (how == Placed::DefaultMesh) {
            TexturedMesh m;
            m.path = model.string();
            m.centre = {3, 1, -2};
            rig.w.install_mesh(std::move(m));
        } else {
            rig.w.install_scene(replay_ground_scene(model.string()));
        }
        const bool own_place = how == Placed::Sidecar || how == Placed::Metadata;
        EXPECT_EQ(rig.w.placement.lat, own_place ? 44.9 : 0.0);
        rig.frame();
        if (how == Placed::ByHand) {
            rig.w.placement.alt = 2;
            rig.w.note_placement_change(false);
        }
        rig.w.camera.target = {500, 500, 0};  // panned away meanwhile

        rig.recording = replay_recording();
        ++rig.revision;
        rig.frame();
        ASSERT_TRUE(rig.w.track_origin);
        const bool moves = how == Placed::Default || how == Placed::DefaultMesh;
        EXPECT_EQ(rig.w.placement.lat, moves ? 45.0 : own_place ? 44.9 : 0.0) << int(how);
        EXPECT_EQ(rig.w.placement.lon, moves ? 6.0 : own_place ? 6.1 : 0.0) << int(how);
        EXPECT_FALSE(rig.w.placement_awaits_origin);
        if (how != Placed::Sidecar && how != Placed::ByHand) {
            EXPECT_FALSE(fs::exists(georef_sidecar_path(model))) << "a move of its own is not saved";
        }
        if (moves) {
            const auto t = rig.w.model_translation();
            EXPECT_NEAR(std::hypot(t[0], t[1]), 0.0, 1e-6);
            const Vec3d target = rig.w.camera.target;
            rig.w.recentre_on_model();
            EXPECT_EQ(rig.w.camera.target, target) << "re-centred on the moved model";
        } else {
            EXPECT_EQ(rig.w.camera.target, (Vec3d{500, 500, 0})) << int(how);
        }
        // Another origin later moves nothing: the model has its place now.
        const GeoRef placed = rig.w.placement;
        rig.recording = replay_recording(46.0);
        ++rig.revision;
        rig.frame();
        EXPECT_EQ(rig.w.placement.lat, placed.lat);
    }
}

// A text file renamed .splat is refused by name: the model, the camera, the
// track and the car stay as they were.
TEST(SplatReplay, RefusedModelFileLeavesTheSceneAsItWas) {
    test::English english;
    ReplayRig rig;
    rig.w.follow = false;  // the camera moves only if the scene does
    rig.w.install_scene(replay_ground_scene((rig.dir / "scene.ply").string()));
    rig.frame();
    rig.frame();
    const auto scene = rig.w.splat_scene;
    const Vec3d target = rig.w.camera.target;
    const GeoRef placed = rig.w.placement;
    ASSERT_TRUE(rig.w.car_shown);
    std::string text;
    for (int i = 0; i < 8; ++i) text += "The quick brown fox jumps over.\n";
    std::ofstream(rig.dir / "notes.splat", std::ios::binary) << text;
    rig.w.import_model(rig.dir / "notes.splat");
    test::eventually([&] { return !rig.w.load_pending(); }, [&] { rig.frame(); });
    rig.frame();
    ASSERT_TRUE(rig.w.error_message);
    EXPECT_EQ(rig.w.error_message->rfind("Model refused: notes.splat, splat 0: ", 0), 0u) << *rig.w.error_message;
    EXPECT_EQ(rig.w.splat_scene, scene);
    EXPECT_EQ(rig.w.placement.lat, placed.lat);
    EXPECT_EQ(rig.w.camera.target, target);
    EXPECT_TRUE(rig.w.car_shown);
    EXPECT_EQ(rig.w.track_points, 301u);
}

// Stopping a recording hands its file to the recorder's thread: the window
// goes on drawing, shows that the video is being finished, then the result.
TEST(SplatReplay, StoppedRecordingIsFinishedWithoutWaiting) {
    test::English english;
    ReplayRig rig;
    rig.frame();
    rig.w.start_recording(rig.dir / "view.mp4");
    ASSERT_TRUE(rig.w.recorder);
    rig.clock += 1500ms;
    rig.frame();
    EXPECT_TRUE(drawn_in_view(rig, "REC 00:01"));
    rig.w.toggle_recording();
    EXPECT_FALSE(rig.w.recorder);
    if (rig.w.finishing_recorder) {
        rig.w.toggle_recording();  // no new recording while one is finishing
        EXPECT_FALSE(rig.w.dialog_request);
        rig.frame();
        EXPECT_TRUE(!rig.w.finishing_recorder || test::drew_text(rig.last, "Finishing the video…"));
    }
    test::eventually([&] { return !rig.w.finishing_recorder; }, [&] { rig.frame(); });
    EXPECT_FALSE(rig.w.finishing_recorder);
    // No display here, so no picture was ever delivered.
    EXPECT_EQ(rig.w.error_message, "No frame recorded.");
    EXPECT_FALSE(fs::exists(rig.dir / "view.mp4"));
}

} // namespace
} // namespace vorn
