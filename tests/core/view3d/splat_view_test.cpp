// The splat window's camera, sort trigger, ruler ray, recorded frames and row texts.
#include "core/view3d/splat_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/i18n.h"

namespace vorn {
namespace {

// Positive wheel steps move closer and negative ones move away. The huge steps run into the limits
// of 2 and 5000, as the long drags do at a pitch of ±1.45.
TEST(SplatView, PanLeavesTheAnglesAndLimitsHold) {
    OrbitCamera cam;
    orbit_drag(cam, 30, -20, true);
    EXPECT_EQ(cam.yaw, 0.6);
    EXPECT_EQ(cam.pitch, 0.5);
    EXPECT_NE(cam.target[0], 0);
    // A pan slides the target horizontally, so its height stays at 0.
    EXPECT_EQ(cam.target[2], 0);
    orbit_drag(cam, 10, 1000, false);
    EXPECT_EQ(cam.pitch, 1.45);
    orbit_drag(cam, 0, -5000, false);
    EXPECT_EQ(cam.pitch, -1.45);
    // Only the 10 px turn counts: 0.6 + 10 × 0.008 = 0.68. The pan and the purely vertical drag
    // add nothing to the yaw.
    EXPECT_NEAR(cam.yaw, 0.68, 1e-12);
    orbit_wheel(cam, 1e6);
    EXPECT_EQ(cam.distance, 2);
    orbit_wheel(cam, -1e6);
    EXPECT_EQ(cam.distance, 5000);
}

TEST(SplatView, CameraLooksAtTheTarget) {
    OrbitCamera o;
    o.target = {5, 6, 7};
    o.yaw = 0;
    o.pitch = 0;
    o.distance = 10;
    const SceneCamera c = orbit_scene_camera(o, 100, 50, 400, 300);
    EXPECT_NEAR(c.eye[1], 16, 1e-12);  // north of the target, looking south
    EXPECT_NEAR(c.forward[1], -1, 1e-12);
    EXPECT_NEAR(c.up[2], 1, 1e-12);
    // Half the 400 px width over the tangent of half a 55° field of view, about 384 px.
    EXPECT_NEAR(c.focal, 200 / std::tan(27.5 * M_PI / 180), 1e-9);
    // The viewport's offset is included: 100 + 400 / 2 and 50 + 300 / 2.
    EXPECT_EQ(c.centre, (ScreenPos{300, 200}));
    // The centre ray meets the target's plane at the target.
    const auto hit = ruler_pick(orbit_scene_camera({{5, 6, 7}, 0.3, 0.7, 50}, 0, 0, 400, 300), 200, 150, 7);
    ASSERT_TRUE(hit);
    EXPECT_NEAR((*hit)[0], 5, 1e-9);
    EXPECT_NEAR((*hit)[1], 6, 1e-9);
    // Looking level: no hit.
    EXPECT_FALSE(ruler_pick(c, 300, 200, 0));
}

TEST(SplatView, SortIsDueOnlyWhenTheViewMovedEnough) {
    OrbitCamera o;
    const SceneCamera c = orbit_scene_camera(o, 0, 0, 640, 480);
    // Taken from the camera itself, so each check below differs from the sorted state by what it
    // changes.
    const SortedView sorted{c.forward, c.eye, 3, 100};
    EXPECT_FALSE(splat_sort_due(100, 100, sorted, 3, c, o.distance));
    EXPECT_TRUE(splat_sort_due(100, 0, sorted, 3, c, o.distance));
    EXPECT_TRUE(splat_sort_due(100, 100, std::nullopt, 3, c, o.distance));
    EXPECT_TRUE(splat_sort_due(100, 100, sorted, 4, c, o.distance));
    // Nothing moved, but the order was made for 100 splats and there are now 90.
    EXPECT_TRUE(splat_sort_due(90, 90, sorted, 3, c, o.distance));
    OrbitCamera turned = o;
    turned.yaw += 0.03;  // about 1.7°: dot above 0.999, eye within 30 m
    EXPECT_FALSE(splat_sort_due(100, 100, sorted, 3, orbit_scene_camera(turned, 0, 0, 640, 480), o.distance));
    // The turn is now 0.07 in all. At this pitch the dot falls to about 0.998, under the 0.999
    // limit.
    turned.yaw += 0.04;
    EXPECT_TRUE(splat_sort_due(100, 100, sorted, 3, orbit_scene_camera(turned, 0, 0, 640, 480), o.distance));
    OrbitCamera moved = o;
    // Raising the target lifts the eye by as much without turning it, so only the distance limit
    // is tested, just under and just over 30 m.
    moved.target = {0, 0, 29};
    EXPECT_FALSE(splat_sort_due(100, 100, sorted, 3, orbit_scene_camera(moved, 0, 0, 640, 480), o.distance));
    moved.target = {0, 0, 31};
    EXPECT_TRUE(splat_sort_due(100, 100, sorted, 3, orbit_scene_camera(moved, 0, 0, 640, 480), o.distance));
    // A close orbit still waits for 5 m.
    OrbitCamera near = o;
    near.distance = 4;
    const SceneCamera nc = orbit_scene_camera(near, 0, 0, 640, 480);
    near.target = {0, 4.5, 0};
    EXPECT_FALSE(splat_sort_due(1, 1, SortedView{nc.forward, nc.eye, 0, 1}, 0,
                                orbit_scene_camera(near, 0, 0, 640, 480), near.distance));
}

TEST(SplatView, RecordedFrameCrop) {
    const int w = 200, h = 100;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
            // Red and green hold the pixel's own column and row, so a cropped pixel tells where it
            // came from.
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
    const auto f = crop_recorder_frame(rgba, w, h, 10, 20, 111, 77, 1.0f);
    ASSERT_TRUE(f);
    // The corners span 101 by 57 px, and both sizes are cut down to even numbers.
    EXPECT_EQ(f->width, 100u);
    EXPECT_EQ(f->height, 56u);
    // Three bytes a pixel: the alpha is dropped.
    ASSERT_EQ(f->rgb.size(), 100u * 56 * 3);
    EXPECT_EQ(f->rgb[0], 10);
    EXPECT_EQ(f->rgb[1], 20);
    EXPECT_EQ(f->rgb[2], 7);
    // Green of the last pixel: row 55 of the crop is row 20 + 55 = 75 of the image.
    EXPECT_EQ(f->rgb[(55 * 100 + 99) * 3 + 1], 75);
    EXPECT_FALSE(crop_recorder_frame(rgba, w, h, 10, 20, 25, 77, 1.0f));  // 15 px wide
    // Two pixels a point, clamped to the image.
    const auto big = crop_recorder_frame(rgba, w, h, 50, 0, 500, 500, 2.0f);
    ASSERT_TRUE(big);
    // The left edge is at 50 × 2 = 100 px and the right one is clamped to 200, leaving 100.
    EXPECT_EQ(big->width, 100u);
    EXPECT_EQ(big->height, 100u);
}

TEST(SplatView, RowTexts) {
    EXPECT_EQ(rec_mark_text(65.9), "REC 01:05");
    // Minutes run on past the hour: 3725 = 62 × 60 + 5.
    EXPECT_EQ(rec_mark_text(3725), "REC 62:05");
    EXPECT_TRUE(is_obj_model_path("/x/MODEL.OBJ"));
    EXPECT_FALSE(is_obj_model_path("/x/model.obj.ply"));
    EXPECT_FALSE(is_obj_model_path("/x/model"));
    EXPECT_FALSE(is_obj_model_path("/x/model.objx"));
    EXPECT_STREQ(splat_budget_label(0), "tout");
    EXPECT_STREQ(splat_budget_label(1'000'000), "1 M");
    // A budget that is not one of the choices reads as 300 k.
    EXPECT_STREQ(splat_budget_label(123), "300 k");
    EXPECT_EQ(splat_stats_text(300'000, 1'000'000, 2'000'000), "300 k / 2000 k");
    // A budget of 0 sets no limit, so the second count shows whole. Otherwise the smaller of the
    // two is shown.
    EXPECT_EQ(splat_stats_text(0, 1'000'000, 2'000'000), "1000 k / 2000 k");
    EXPECT_EQ(splat_stats_text(5'000'000, 1'000'000, 1'000'000), "1000 k / 1000 k");
    // 2997 indices make 999 triangles, which truncates to 0 k.
    EXPECT_EQ(mesh_stats_text(2997, 1), "0 k tris \u2014 1 tex");
    set_language(0);
    EXPECT_EQ(recorded_frames_text(412), "412 images enregistrées");
    set_language(1);
    EXPECT_EQ(recorded_frames_text(412), "412 frames recorded");
    // The language outlives the test, so it is put back to 0.
    set_language(0);
    double cursor = 10;
    // At the end of the range the cursor returns to its start. Midway, as below, it is left alone.
    EXPECT_TRUE(splat_play_rewinds(cursor, 2, 10));
    EXPECT_EQ(cursor, 2);
    cursor = 5;
    EXPECT_FALSE(splat_play_rewinds(cursor, 2, 10));
    EXPECT_EQ(cursor, 5);
}

} // namespace
} // namespace vorn
