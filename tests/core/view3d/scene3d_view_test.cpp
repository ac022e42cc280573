// What the 3D scene works out before painting: the time range, the smoothed
// track and its invalid fixes, the car's position and its fall-backs (fused
// channels; VBOX-style recordings whose GPS keeps its own times), the chase
// camera, the ground patch and the status and error texts.
#include "core/view3d/scene3d_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/import/importer.h"
#include "support/language.h"
#include "support/testdata.h"

namespace vorn {
namespace {

constexpr double kScene3dViewNaN = std::numeric_limits<double>::quiet_NaN();

Channel scene3d_view_channel(std::string name, std::vector<double> values, std::optional<std::vector<double>> time = {}) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.time = std::move(time);
    return c;
}

// Ten samples at 10 Hz on the main axis, moving north 1e-5° a sample.
Dataset scene3d_view_track() {
    Dataset ds;
    std::vector<double> lat, lon;
    for (int i = 0; i < 10; ++i) {
        ds.time.push_back(0.1 * i);
        lat.push_back(45.0 + 1e-5 * i);
        lon.push_back(7.0);
    }
    ds.channels = {scene3d_view_channel("gps_lat", lat), scene3d_view_channel("gps_lng", lon)};
    return ds;
}

TEST(Scene3dTrack, TimeRange) {
    Dataset ds;
    EXPECT_EQ(scene3d_time_range(ds), (std::array<double, 2>{0, 1}));
    ds.time = {5, 5};
    EXPECT_EQ(scene3d_time_range(ds), (std::array<double, 2>{0, 1}));
    ds.time = {2, 3, 9};
    EXPECT_EQ(scene3d_time_range(ds), (std::array<double, 2>{2, 9}));
}

TEST(Scene3dTrack, SmoothingSkipsInvalidFixes) {
    Dataset ds = scene3d_view_track();
    ds.channels[0].values[3] = 0.0;  // a (0, 0) fix
    ds.channels[1].values[3] = 0.0;
    ds.channels[0].values[6] = kScene3dViewNaN;
    ds.channels.push_back(scene3d_view_channel("gps_valid", {1, 1, 1, 1, 1, 0, 1, 1, 1, 1}));
    const Scene3dGps gps = scene3d_gps_samples(ds);
    std::vector<double> lat, lon;
    // 0 ms: the valid raw fixes themselves.
    scene3d_smooth_track(gps, 0.0, lat, lon);
    ASSERT_EQ(lat.size(), 10u);
    for (int k : {0, 1, 2, 4, 7, 8, 9}) {
        EXPECT_EQ(lat[std::size_t(k)], ds.channels[0].values[std::size_t(k)]) << k;
        EXPECT_EQ(lon[std::size_t(k)], 7.0);
    }
    for (int k : {3, 5, 6}) EXPECT_TRUE(std::isnan(lat[std::size_t(k)]) && std::isnan(lon[std::size_t(k)])) << k;
    // 200 ms: ±0.1 s, the valid neighbours only.
    scene3d_smooth_track(gps, 200.0, lat, lon);
    EXPECT_NEAR(lat[1], 45.0 + 1e-5, 1e-12);               // (0 + 1 + 2) / 3
    EXPECT_NEAR(lat[2], 45.0 + 1.5e-5, 1e-12);             // (1 + 2) / 2: 3 is (0, 0)
    EXPECT_NEAR(lat[4], 45.0 + 4e-5, 1e-12);               // alone: 3 and 5 are out
    EXPECT_EQ(lat[4], ds.channels[0].values[4]);
    EXPECT_NEAR(lat[9], 45.0 + 8.5e-5, 1e-12);
    EXPECT_TRUE(std::isnan(lat[5]));
}

TEST(Scene3dTrack, FusedChannelsGiveACarAndNoTrack) {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels = {scene3d_view_channel("fused_lat", {45, 45.001, 45.002}), scene3d_view_channel("fused_lon", {7, 7, 7})};
    Scene3dState s;
    ASSERT_TRUE(scene3d_refresh_track(s, ds));
    EXPECT_EQ(s.smoothed_lat.size(), 3u);
    for (double v : s.smoothed_lat) EXPECT_TRUE(std::isnan(v));
    const auto pos = scene3d_car_position(s, ds, 1.2);
    ASSERT_TRUE(pos);
    EXPECT_EQ((*pos)[0], 45.001);
    EXPECT_EQ((*pos)[1], 7.0);
    const SceneCamera cam = scene3d_chase_camera({}, 2.0, 55.0, {300, 200}, 400);
    EXPECT_TRUE(scene3d_track_segments(cam, scene3d_relief(s, 45.001, 7.0), s, 45.001, 7.0).empty());
    // Without any position there is none.
    Dataset empty;
    empty.time = {0, 1};
    Scene3dState e;
    scene3d_refresh_track(e, empty);
    EXPECT_FALSE(scene3d_car_position(e, empty, 0.5));
}

TEST(Scene3dTrack, InvalidFixFallsBackToTheRawValue) {
    Dataset ds = scene3d_view_track();
    ds.channels.push_back(scene3d_view_channel("gps_valid", {1, 1, 1, 1, 0, 1, 1, 1, 1, 1}));
    Scene3dState s;
    s.smoothing_ms = 0;
    scene3d_refresh_track(s, ds);
    const auto pos = scene3d_car_position(s, ds, 0.41);
    ASSERT_TRUE(pos);
    EXPECT_EQ((*pos)[0], 45.0 + 4e-5);
    // A tie takes the earlier sample.
    EXPECT_EQ((*scene3d_car_position(s, ds, 0.25))[0], ds.channels[0].values[2]);
    // A raw (0, 0) is no position.
    ds.channels[0].values[4] = ds.channels[1].values[4] = 0.0;
    EXPECT_FALSE(scene3d_car_position(s, ds, 0.4));
}

TEST(Scene3dTrack, RebuiltWhenTheLatitudeOrTheSettingChanges) {
    Dataset ds = scene3d_view_track();
    Scene3dState s;
    EXPECT_TRUE(scene3d_refresh_track(s, ds));
    EXPECT_EQ(s.smooth_count, 10u);
    EXPECT_EQ(s.smooth_ms, 400.0);
    EXPECT_FALSE(scene3d_refresh_track(s, ds));
    s.smoothing_ms = 0;
    EXPECT_TRUE(scene3d_refresh_track(s, ds));
    // Another recording of as many samples over other times.
    for (double& t : ds.time) t += 100;
    EXPECT_TRUE(scene3d_refresh_track(s, ds));
    EXPECT_EQ(s.smoothed_time.front(), 100.0);
}

// A VBOX-like recording: a main axis of two samples, the GPS on times of its
// own (the longitude on other times than the latitude), as the reader makes it.
TEST(Scene3dTrack, GpsOnItsOwnTimes) {
    Dataset ds;
    ds.time = {0, 10};
    std::vector<double> t_lat, lat, t_lon, lon, t_valid, valid;
    for (int i = 0; i <= 100; ++i) {
        t_lat.push_back(0.1 * i);
        lat.push_back(45.0 + 1e-5 * i);
    }
    for (int i = 0; i <= 50; ++i) {
        t_lon.push_back(0.2 * i);
        lon.push_back(7.0 + 2e-5 * i);
    }
    t_valid = {0, 5, 10};
    valid = {1, 1, 1};
    ds.channels = {scene3d_view_channel("gps_lat", lat, t_lat), scene3d_view_channel("gps_lng", lon, t_lon),
                   scene3d_view_channel("gps_valid", valid, t_valid)};
    Scene3dState s;
    s.smoothing_ms = 0;
    scene3d_refresh_track(s, ds);
    EXPECT_EQ(s.smooth_count, 101u);
    EXPECT_EQ(s.smoothed_lat.size(), 101u);
    const auto mid = scene3d_car_position(s, ds, 5.0);
    ASSERT_TRUE(mid);
    EXPECT_NEAR((*mid)[0], 45.0005, 1e-9);
    EXPECT_NEAR((*mid)[1], 7.0005, 1e-9);
    const auto late = scene3d_car_position(s, ds, 7.3);
    ASSERT_TRUE(late);
    EXPECT_NEAR((*late)[0], 45.00073, 1e-9);
    EXPECT_NEAR((*late)[1], 7.00073, 1e-9);  // resampled between two longitude fixes
}

TEST(Scene3dTrack, VboxRecordingMovesTheCar) {
    const auto path = test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(path);
    auto loaded = load_file(path, ImportScope::RecordingsAndVideos);
    ASSERT_TRUE(loaded) << loaded.error().en;
    const Dataset& ds = loaded->dataset;
    Scene3dState s;
    scene3d_refresh_track(s, ds);
    const auto lat = ds.find_channel("gps_lat");
    ASSERT_TRUE(lat);
    EXPECT_EQ(s.smooth_count, ds.channels[*lat].time_base(ds.time).size());
    const auto [t0, t1] = scene3d_time_range(ds);
    std::vector<std::array<double, 2>> seen;
    for (double f : {0.2, 0.4, 0.6, 0.8}) {
        const auto p = scene3d_car_position(s, ds, t0 + f * (t1 - t0));
        ASSERT_TRUE(p);
        EXPECT_NEAR((*p)[0], 43.8, 0.02);
        EXPECT_NEAR((*p)[1], -88.0, 0.02);
        for (const auto& q : seen) EXPECT_GT(std::hypot((*p)[0] - q[0], (*p)[1] - q[1]), 1e-4);
        seen.push_back(*p);
    }
}

TEST(Scene3dCamera, ChaseCameraFollowsTheHeading) {
    // Yaw 90°: the car faces east, the camera 5 m west of it.
    Dataset ds;
    ds.time = {0, 1};
    ds.channels = {scene3d_view_channel("fused_yaw", {90, 90}), scene3d_view_channel("fused_pitch", {0, 0}),
                   scene3d_view_channel("gps_course", {0, 0})};
    const Scene3dAttitude a = scene3d_attitude_at(ds, 0.5);
    EXPECT_NEAR(a.yaw, M_PI / 2, 1e-12);
    const auto m = scene3d_attitude_matrix(a);
    EXPECT_NEAR(m[0], 1, 1e-12);  // body x → east
    EXPECT_NEAR(m[1], 0, 1e-12);
    EXPECT_NEAR(m[4], -1, 1e-12);  // body y (right) → south
    EXPECT_NEAR(m[8], -1, 1e-12);  // body z (down) → down
    const Scene3dHeading h = scene3d_heading(m);
    const SceneCamera cam = scene3d_chase_camera(h, 2.0, 55.0, {320, 240}, 480);
    EXPECT_NEAR(cam.eye[0], -5, 1e-12);
    EXPECT_NEAR(cam.eye[1], 0, 1e-12);
    EXPECT_EQ(cam.eye[2], 2.0);
    EXPECT_NEAR(cam.focal, 240 / std::tan(27.5 * M_PI / 180), 1e-9);
    // The target projects on the view's centre; north lies left of it.
    const auto target = project_point(cam, {0, 0, 0.8});
    ASSERT_TRUE(target);
    EXPECT_NEAR(target->first[0], 320, 1e-3);
    EXPECT_NEAR(target->first[1], 240, 1e-3);
    EXPECT_LT(project_point(cam, {0, 5, 0.8})->first[0], 320);
    // No attitude at all: a level car heading north; "gps_course" stands in for the yaw.
    Dataset course;
    course.time = {0, 1};
    course.channels = {scene3d_view_channel("gps_course", {180, 180})};
    EXPECT_NEAR(scene3d_attitude_at(course, 0).yaw, M_PI, 1e-12);
    const Scene3dHeading north = scene3d_heading(scene3d_attitude_matrix({}));
    EXPECT_NEAR(north.forward[1], 1, 1e-12);
    EXPECT_NEAR(north.right[0], 1, 1e-12);
    // Looking straight down, the forward fall-back is north.
    const Scene3dHeading down = scene3d_heading(scene3d_attitude_matrix({0, M_PI / 2, 0}));
    EXPECT_EQ(down.forward, (std::array<double, 2>{0, 1}));
}

TEST(Scene3dGround, PatchCellsAndTheirPictureCoordinates) {
    Scene3dState s;
    GroundTexture tex;
    tex.lat = 45.0;
    tex.lon = 7.0;
    tex.px_x = 384;
    tex.px_y = 384;
    tex.metres_per_pixel = 0.25;
    const SceneCamera cam = scene3d_chase_camera({}, 2.0, 55.0, {320, 240}, 480);
    const Scene3dRelief flat = scene3d_relief(s, 45.0, 7.0);
    auto pts = scene3d_ground_points(cam, flat, tex, 45.0, 7.0);
    ASSERT_EQ(pts.size(), 841u);
    // Corner (0, 0) is 70 m south-west: 280 pixels left of and below the point.
    EXPECT_NEAR(pts[0].uv[0], 104.0 / 768, 1e-9);
    EXPECT_NEAR(pts[0].uv[1], 664.0 / 768, 1e-9);
    // Points behind the camera (5 m behind the car and more) are not usable.
    EXPECT_FALSE(pts[0].usable);
    EXPECT_TRUE(pts[std::size_t(28 * 29 + 14)].usable);
    EXPECT_TRUE(scene3d_ground_cell_shown(pts, 20, 14));
    EXPECT_FALSE(scene3d_ground_cell_shown(pts, 0, 14));
    // Far from the picture's point the coordinates leave [0, 1]: no cell.
    auto far = scene3d_ground_points(cam, flat, tex, 45.0 + 0.002, 7.0);
    EXPECT_FALSE(scene3d_ground_cell_shown(far, 27, 14));
    EXPECT_FALSE(scene3d_ground_lines(cam, flat).empty());
    const auto shadow = scene3d_shadow(cam, {});
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->size(), 20u);
}

TEST(Scene3dGround, ReliefIsRelativeToTheCarAndHeld) {
    Scene3dState s;
    ElevationGrid g{{}, 45.0, 7.0, 220.0, 17};
    for (std::size_t row = 0; row < 17; ++row)
        for (std::size_t col = 0; col < 17; ++col) g.heights.push_back(row < 16 ? 100.0 + 10.0 * double(row) : 900.0);
    s.terrain = g;
    const Scene3dRelief r = scene3d_relief(s, 45.0, 7.0);
    EXPECT_NEAR(r.car_ground, 180.0, 1e-9);
    EXPECT_NEAR(r.at(0, 27.5), 10.0, 1e-6);     // one row north
    EXPECT_NEAR(r.at(0, 219.0), 120.0, 1e-9);   // held to +120 m
    EXPECT_EQ(r.at(0, 300.0), 0.0);             // beyond the grid
    s.relief = false;
    EXPECT_EQ(scene3d_relief(s, 45.0, 7.0).at(0, 27.5), 0.0);
}

TEST(Scene3dTexts, StatusAndErrorLines) {
    test::LangGuard fr(0);
    Scene3dState s;
    const Scene3dAttitude a{12.4 * M_PI / 180, 1.26 * M_PI / 180, -0.34 * M_PI / 180};
    EXPECT_EQ(scene3d_status_line(s, a), "yaw 12°  pitch 1,3°  roll \u22120,3°");
    s.terrain = ElevationGrid{std::vector<double>(289, 0.0), 45, 7, 220, 17};
    EXPECT_EQ(scene3d_status_line(s, {}), "yaw 0°  pitch 0,0°  roll 0,0°   Open-Meteo ~90 m");
    s.terrain = TerrainTiles{};
    EXPECT_EQ(scene3d_status_line(s, {}), "yaw 0°  pitch 0,0°  roll 0,0°   MapTiler Terrain-RGB");
    s.relief = false;
    EXPECT_EQ(scene3d_status_line(s, {}), "yaw 0°  pitch 0,0°  roll 0,0°");

    s.relief = true;
    s.terrain_error = same_text("t");
    s.buildings_error = Msg{"b fr", "b en"};
    s.ground_error = same_text("g");
    EXPECT_EQ(scene3d_error_lines(s), (std::vector<std::string>{"relief indisponible : t", "immeubles indisponible : b fr",
                                                                 "texture sol indisponible : g"}));
    {
        test::LangGuard en(1);
        EXPECT_EQ(scene3d_error_lines(s)[1], "buildings unavailable: b en");
    }
    s.buildings_on = false;
    s.relief = false;
    EXPECT_EQ(scene3d_error_lines(s), (std::vector<std::string>{"texture sol indisponible : g"}));

    // "texture sol indisponible : " is 27 characters; the text fills the rest.
    const std::string head = "texture sol indisponible : ";
    ASSERT_EQ(head.size(), 27u);
    s.ground_error = same_text("é" + std::string(62, 'x'));  // 90 characters, 91 bytes
    EXPECT_EQ(scene3d_error_lines(s)[0], head + "é" + std::string(62, 'x'));
    s.ground_error = same_text("é" + std::string(63, 'x'));  // 91 characters
    EXPECT_EQ(scene3d_error_lines(s)[0], head + "é" + std::string(61, 'x') + "\u2026");
}

} // namespace
} // namespace vorn
