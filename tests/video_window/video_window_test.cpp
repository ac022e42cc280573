// The video window as data: restoring it from a layout and saving it back,
// its views and their labels, mouse steering, and the decoding-detail rules.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "base/i18n.h"
#include "core/docs/layout_doc.h"
#include "core/json/json_schema.h"
#include "support/video_clips.h"
#include "video_window/video_sidecar.h"
#include "video_window/video_window.h"
#include "support/language.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// Fields of view that no clamp alone would repair: comparisons with NaN are false, so a plain
// range check could let it through.
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

using vorn::test::LangGuard;

// Restoring a window checks that the file exists, not what it holds, so plain text will do as a
// clip.
void touch(const fs::path& p) { std::ofstream(p) << "not a real video"; }

// Reads the angles through the state a sidecar would store, which leaves out ids and textures and
// can be compared in one go.
std::vector<ViewAngles> angles_of(const VideoWindow& w) { return w.sidecar_state().views; }

TEST(VideoWindowRestore, MissingFileGivesNoWindow) {
    VideoConfig c;
    c.path = "/nonexistent/clip.mp4";
    // Set so that the path alone can be the reason for getting no window.
    c.open = true;
    EXPECT_FALSE(VideoWindow::from_config(c));
    test::ScratchDir dir("vorn_vw_missing");
    c.path = dir.path.string();  // a folder is no video
    EXPECT_FALSE(VideoWindow::from_config(c));
}

TEST(VideoWindowRestore, ViewsAndDefaults) {
    test::ScratchDir dir("vorn_vw_restore");
    const fs::path clip = dir.path / "clip.mp4";
    touch(clip);
    VideoConfig c;
    c.path = clip.string();
    c.offset_s = -1.5;
    c.epoch_utc = 1.7e9;
    c.duration_s = 42.0;
    c.linked = false;
    c.angle_locked = true;
    c.open = true;
    // The fields of view cover each repair: 0, -1, infinity and NaN become the default 100, 200 is
    // cut to the upper limit of 140, and 75 stays. Yaw and pitch pass through unchanged.
    c.views = {{10, 120, 0}, {20, 0, -1}, {30, 0, kInfF}, {40, 0, kNaNF}, {50, 0, 200}, {60, -5, 75}};
    auto w = VideoWindow::from_config(c);
    ASSERT_TRUE(w);
    const std::vector<ViewAngles> expected{{10, 120, 100}, {20, 0, 100}, {30, 0, 100},
                                           {40, 0, 100},   {50, 0, 140}, {60, -5, 75}};
    EXPECT_EQ(angles_of(*w), expected);  // a pitch of 120 is kept as saved
    // Ids are given out again from 0 in list order, and next_view_id follows the last one, so a
    // view added later can't share an id.
    for (std::size_t i = 0; i < w->views.size(); ++i) EXPECT_EQ(w->views[i].id, i);
    EXPECT_EQ(w->next_view_id, 6u);
    EXPECT_EQ(w->epoch_utc, 1.7e9);
    EXPECT_EQ(w->offset_s, -1.5);
    EXPECT_EQ(w->duration_s, 42.0);
    EXPECT_FALSE(w->linked);
    EXPECT_TRUE(w->angle_locked);
    // Missing settings: levelling on, Auto quality at full detail, no turn.
    EXPECT_TRUE(w->level);
    EXPECT_EQ(w->quality, VideoQuality::Auto);
    EXPECT_EQ(w->decode_cap, 4096u);
    EXPECT_EQ(w->lane_detail, LaneDetail::Auto);
    EXPECT_EQ(w->mount_deg, 0.0f);
    // Never saved: a restored window starts paused, silent, at speed 1.
    EXPECT_FALSE(w->playing);
    EXPECT_FALSE(w->sound_on);
    EXPECT_EQ(w->speed, 1.0);
    EXPECT_FALSE(w->sidecar_saved);  // a flat video keeps no sidecar

    c.quality = VideoQuality::Balanced;
    c.level = false;
    c.mount_deg = 90.0f;
    // The decode limit is not saved on its own. It is worked out again from the quality, so
    // Balanced brings back 2048.
    EXPECT_EQ(VideoWindow::from_config(c)->decode_cap, 2048u);
    EXPECT_FALSE(VideoWindow::from_config(c)->level);
    EXPECT_EQ(VideoWindow::from_config(c)->mount_deg, 90.0f);
}

TEST(VideoWindowRestore, OpenFlagWithoutViews) {
    test::ScratchDir dir("vorn_vw_open");
    const fs::path clip = dir.path / "clip.360";
    touch(clip);
    // A sidecar that must not be read for a closed window.
    ASSERT_TRUE(write_video_sidecar(clip, Angles{{Regard{45, 0, 90}}, 0}));
    VideoConfig c;
    c.path = clip.string();
    c.spherical = true;
    c.open = false;
    auto closed = VideoWindow::from_config(c);
    ASSERT_TRUE(closed);
    // The sidecar above holds a view at 45. A window saved as closed must not pick it up, or it
    // would open by itself.
    EXPECT_TRUE(closed->views.empty());
    EXPECT_FALSE(closed->sidecar_saved);
    EXPECT_FALSE(closed->to_config().open);

    // Without this the reopened window could take the sidecar's view at 45 instead of the default
    // one checked below.
    fs::remove(video_sidecar_path(clip));
    c.open = true;
    auto open = VideoWindow::from_config(c);
    ASSERT_TRUE(open);
    EXPECT_EQ(angles_of(*open), (std::vector<ViewAngles>{{0, 0, 100}}));
    ASSERT_TRUE(open->sidecar_saved);  // a 360 window remembers what the (absent) sidecar holds
    EXPECT_EQ(open->sidecar_saved->views, angles_of(*open));
}

TEST(VideoWindowRestore, AtMostSixtyFourViews) {
    test::ScratchDir dir("vorn_vw_many");
    const fs::path clip = dir.path / "clip.mp4";
    touch(clip);
    VideoConfig c;
    c.path = clip.string();
    c.open = true;
    // The yaw carries the index, so the last kept view shows which ones survived: yaw 63 means the
    // first 64 in order, with the rest dropped.
    for (int i = 0; i < 5000; ++i) c.views.push_back({float(i), 0, 100});
    auto w = VideoWindow::from_config(c);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->views.size(), kMaxVideoViews);
    EXPECT_EQ(w->views.back().yaw, 63.0f);
}

TEST(VideoWindowSave, KeysInOrderAndRoundTrip) {
    test::ScratchDir dir("vorn_vw_save");
    const fs::path clip = dir.path / "clip.mp4";
    touch(clip);
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, clip.string(), 0.25, false});
    // The second view takes its preset, yaw 90, which the expected text below shows next to the
    // edited pitch.
    w.add_view();
    w.views[1].pitch = -10.5f;
    w.quality = VideoQuality::Smooth;
    const VideoConfig saved = w.to_config();
    const std::string text = json::to_compact(saved);
    // The exact text pins the key order and the way values are written: unset times as null, whole
    // numbers with ".0", enums by name. Renaming or moving a key fails here before it can break
    // saved layouts.
    EXPECT_EQ(text, "{\"path\":\"" + clip.string() +
                        "\",\"spherical\":false,\"offset_s\":0.25,\"epoch_utc\":null,\"open\":true,\"views\":["
                        "{\"yaw\":0.0,\"pitch\":0.0,\"fov\":100.0},{\"yaw\":90.0,\"pitch\":-10.5,\"fov\":100.0}],"
                        "\"duration_s\":null,\"linked\":true,\"quality\":\"Smooth\",\"level\":true,"
                        "\"mount_deg\":0.0,\"lane_detail\":\"Auto\",\"angle_locked\":false}");
    // Through the layout's writer and reader, and back through a window.
    LayoutConfig layout;
    layout.video = saved;
    auto read = layout_from_text(layout_to_pretty(layout));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read.value().video);
    auto again = VideoWindow::from_config(*read.value().video);
    ASSERT_TRUE(again);
    // Comparing the whole text catches any setting lost on the way through the layout file or the
    // window.
    EXPECT_EQ(json::to_compact(again->to_config()), text);

    // A closed window saves "open": false and no views.
    w.views.clear();
    // The open flag is derived from the views: a window without views is a closed one.
    EXPECT_FALSE(w.to_config().open);
    EXPECT_TRUE(w.to_config().views.empty());
}

TEST(VideoWindowSave, PathThatIsNotTextIsReplaced) {
    // A file name can hold bytes that are not valid UTF-8, while JSON text must be. The lone 0xFF
    // becomes U+FFFD, written as the three bytes EF BF BD, and the rest of the path is kept.
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, std::string("/v/clip\xff.mp4"), 0, false});
    EXPECT_EQ(w.to_config().path, "/v/clip\xEF\xBF\xBD.mp4");
}

TEST(VideoWindowViews, AddedInPresetOrder) {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.mp4", 0, false});
    ASSERT_EQ(w.views.size(), 1u);
    EXPECT_EQ(w.views[0].id, 0u);
    EXPECT_EQ(w.next_view_id, 1u);
    // add_view returns the new view's id, which continues from next_view_id: 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.add_view(), std::uint64_t(i + 1));
    std::vector<float> yaws;
    for (const VideoView& v : w.views) {
        yaws.push_back(v.yaw);
        EXPECT_EQ(v.render_width, 1280u);
        EXPECT_EQ(v.render_height, 720u);
        // NaN means that no picture has been made yet, so any wanted time counts as different.
        EXPECT_TRUE(std::isnan(v.texture_time));
        EXPECT_TRUE(std::isnan(v.shown_yaw));
    }
    // The presets run front, right, left, rear. Once they are used up, each further view also
    // looks to the rear.
    EXPECT_EQ(yaws, (std::vector<float>{0, 90, -90, 180, 180}));
}

TEST(VideoWindowViews, DirectionLabels) {
    struct Case {
        float yaw;
        const char* fr;
        const char* en;
    };
    // A name covers the angles near its direction, as with -14.9 for the front and 104.9 for the
    // right. 270 and -90 both read as left, but 350 is printed as a number. Other angles are
    // rounded to a whole degree, so 45.6 gives 46. French writes the true minus sign U+2212,
    // English the plain hyphen.
    for (const Case& c : {Case{0, "Avant", "Front"}, Case{-14.9f, "Avant", "Front"}, Case{80, "Droite", "Right"},
                          Case{104.9f, "Droite", "Right"}, Case{270, "Gauche", "Left"}, Case{-90, "Gauche", "Left"},
                          Case{190, "Arrière", "Rear"}, Case{350, "350°", "350°"}, Case{123, "123°", "123°"},
                          Case{-45, "\u221245°", "-45°"}, Case{45.6f, "46°", "46°"}}) {
        {
            // The inner braces end this guard before the English one is made.
            LangGuard fr(0);
            EXPECT_EQ(view_direction_label(c.yaw), c.fr) << c.yaw;
        }
        LangGuard en(1);
        EXPECT_EQ(view_direction_label(c.yaw), c.en) << c.yaw;
    }
}

TEST(VideoWindowViews, ExtraViewsDropTheirPictureWhenGone) {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.mp4", 0, false});
    w.set_extra_views(std::vector<ViewAngles>{{10, 0, 90}});
    ASSERT_TRUE(w.extra_views);
    // Stands in for a drawn picture. Changing the extra views keeps it, and only removing them
    // drops it.
    w.extra_texture.emplace(ui::Texture(ui::RgbaImage{}), 1.0);
    w.set_extra_views(std::vector<ViewAngles>{{20, 0, 90}});
    EXPECT_TRUE(w.extra_texture);
    w.set_extra_views(std::nullopt);
    EXPECT_FALSE(w.extra_views);
    EXPECT_FALSE(w.extra_texture);
    const auto q = w.view_rotation();
    // With no player there is no gravity to level by, so the rotation is the identity.
    EXPECT_EQ(q, (tesk::proj::Quat{1, 0, 0, 0}));
}

// ---- steering -----------------------------------------------------------------------

SteerInput drag(float dx, float dy, float width = 100, float zoom = 1) {
    // With the default width of 100 and a field of view of 100, one point of drag is one degree,
    // which keeps the expected angles easy to read.
    SteerInput in;
    in.drag = std::array<float, 2>{dx, dy};
    in.width = width;
    in.zoom = zoom;
    return in;
}

// Yaw moves by -dx * fov / (width * zoom) and is then wrapped into 0 to 360. For example, -100
// points at 50° across 200 points turns by 25. Pitch adds the vertical motion and stops at ±89.
TEST(VideoWindowSteer, DragTurnsByTheFieldPerWidth) {
    struct Case {
        ViewAngles from;
        SteerInput in;
        ViewAngles to;
    };
    SteerInput dbl;
    dbl.double_clicked = true;
    SteerInput wheel;
    wheel.hovered = true;
    // Scrolling by 200 narrows the field from 100 to 90. Scrolling by -2000 would widen it to 200,
    // so it stops at the limit of 140.
    wheel.scroll_y = 200;
    SteerInput wheel_out = wheel;
    wheel_out.scroll_y = -2000;
    SteerInput not_hovered = wheel;
    not_hovered.hovered = false;
    const Case cases[] = {
        {{0.5f, 0, 100}, drag(1.5f, 0), {359, 0, 100}},     // turning left across 0 wraps to 359
        {{359, 0, 100}, drag(-2, 0), {1, 0, 100}},          // and right across 360 back to 1
        {{0, 0, 50}, drag(-100, 0, 200), {25, 0, 50}},       // 50° across 200 points
        {{0, 80, 100}, drag(0, 20), {0, 89, 100}},           // pitch stops at ±89
        {{0, -80, 100}, drag(0, -20), {0, -89, 100}},
        {{0, 0, 100}, drag(-20, 0, 100, 2), {10, 0, 100}},   // motion on a zoomed layer counts half
        {{10, 0, 100}, drag(-5, 0, 0), {510 - 360, 0, 100}}, // a zero width counts as one point
        {{33, 12, 60}, dbl, {180, 0, 100}},                  // view 3: the rear preset
        {{0, 0, 100}, wheel, {0, 0, 90}},
        {{0, 0, 100}, wheel_out, {0, 0, 140}},
        {{0, 0, 100}, not_hovered, {0, 0, 100}},
    };
    for (const Case& c : cases) {
        // The index 3 matters only for the double click, which returns to that view's preset and
        // also resets pitch to 0 and the field to 100.
        const ViewAngles got = steer_angles(c.from, 3, c.in);
        EXPECT_NEAR(got.yaw, c.to.yaw, 1e-3) << c.from.yaw;
        EXPECT_NEAR(got.pitch, c.to.pitch, 1e-3) << c.from.pitch;
        EXPECT_NEAR(got.fov, c.to.fov, 1e-3);
    }
    // A tiny turn below 0 never rounds to 360.
    const float yaw = steer_angles({0, 0, 100}, 0, drag(1e-6f, 0)).yaw;
    // Floats just under 360 are about 0.00003 apart, so adding 360 to -0.000001 gives exactly 360.
    // That result has to be brought back into the half-open range.
    EXPECT_GE(yaw, 0.0f);
    EXPECT_LT(yaw, 360.0f);
}

TEST(VideoWindowSteer, WindowAppliesUnlessLocked) {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.360", 0, true});
    w.add_view();
    // Ten points to the right turn the view ten degrees to the left, from its preset 90 to 80.
    w.steer_view(1, drag(10, 0));
    EXPECT_EQ(w.views[1].yaw, 80.0f);
    SteerInput dbl;
    dbl.double_clicked = true;
    w.steer_view(1, dbl);
    EXPECT_EQ(w.views[1].yaw, 90.0f);  // its own preset
    w.steer_view(5, drag(10, 0));      // no such view: nothing
    w.angle_locked = true;
    // Both axes are dragged, so the lock is shown to hold yaw and pitch alike.
    w.steer_view(0, drag(10, 10));
    EXPECT_EQ(w.views[0].angles(), (ViewAngles{0, 0, 100}));
}

// ---- decoding detail ----------------------------------------------------------------

TEST(VideoWindowDetail, QualityLimitsAndSteps) {
    EXPECT_EQ(quality_decode_limit(VideoQuality::Auto), 4096u);
    EXPECT_EQ(quality_decode_limit(VideoQuality::Max), 4096u);
    EXPECT_EQ(quality_decode_limit(VideoQuality::Balanced), 2048u);
    EXPECT_EQ(quality_decode_limit(VideoQuality::Smooth), 1024u);
    // Each step doubles the limit up to what the quality allows: Auto goes 1024, 2048, 4096, while
    // Balanced ends at 2048. Smooth has no step at all, even from 512.
    EXPECT_EQ(next_detail_step(VideoQuality::Auto, 1024), 2048u);
    EXPECT_EQ(next_detail_step(VideoQuality::Auto, 2048), 4096u);
    EXPECT_EQ(next_detail_step(VideoQuality::Max, 4096), std::nullopt);
    EXPECT_EQ(next_detail_step(VideoQuality::Balanced, 1024), 2048u);
    EXPECT_EQ(next_detail_step(VideoQuality::Balanced, 2048), std::nullopt);
    EXPECT_EQ(next_detail_step(VideoQuality::Smooth, 512), std::nullopt);
}

VideoWindow detail_flat_window() { return VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.mp4", 0, false}); }

TEST(VideoWindowDetail, RaiseDetail) {
    // Balanced at its ceiling: only the half rate goes.
    VideoWindow w = detail_flat_window();
    w.quality = VideoQuality::Balanced;
    w.decode_cap = 2048;
    w.half_rate = true;
    w.eased = true;
    // The resolution is raised first and the half rate is lifted only when no step is left. At
    // Balanced 2048 is already the top, so this call restores the full rate and nothing remains
    // eased.
    w.raise_detail();
    EXPECT_FALSE(w.half_rate);
    EXPECT_EQ(w.decode_cap, 2048u);
    EXPECT_FALSE(w.eased);

    // Auto at 1024: one step up, the half rate left as it was.
    for (const bool half : {false, true}) {
        VideoWindow a = detail_flat_window();
        a.decode_cap = 1024;
        a.half_rate = half;
        a.raise_detail();
        EXPECT_EQ(a.decode_cap, 2048u);
        EXPECT_EQ(a.half_rate, half);
        // eased tells whether something is still lowered. At 2048 Auto is one step short of its
        // 4096, so it is true even when the rate is full.
        EXPECT_TRUE(a.eased);
    }
    // Smooth has nothing above.
    VideoWindow s = detail_flat_window();
    s.quality = VideoQuality::Smooth;
    s.decode_cap = 1024;
    s.half_rate = true;
    s.raise_detail();
    EXPECT_EQ(s.decode_cap, 1024u);
    EXPECT_FALSE(s.half_rate);
    EXPECT_FALSE(s.eased);
}

// Each undo reverses the one step it is given and lowers the count. eased stays true after the
// first because the half rate is still on, and clears once the limit and the rate are both back.
TEST(VideoWindowDetail, UndoEasing) {
    VideoWindow w = detail_flat_window();
    w.decode_cap = 2048;
    w.half_rate = true;
    w.ease_count = 2;
    w.undo_easing(EaseStep{EaseStep::Limit, 2048});
    EXPECT_EQ(w.decode_cap, 4096u);
    EXPECT_TRUE(w.half_rate);
    EXPECT_TRUE(w.eased);
    EXPECT_EQ(w.ease_count, 1u);
    w.undo_easing(EaseStep{EaseStep::HalfRate, 0});
    EXPECT_FALSE(w.half_rate);
    EXPECT_FALSE(w.eased);
    EXPECT_EQ(w.ease_count, 0u);
    w.undo_easing(EaseStep{EaseStep::HalfRate, 0});
    EXPECT_EQ(w.ease_count, 0u);  // never below 0
}

// Lanes decide when there are any: one spherical lane is enough, and a spherical window whose
// lanes are all flat is left alone. Without lanes the window's own flag counts. A levelling kept
// by the user overrides both.
TEST(VideoWindowDetail, Lighten360) {
    struct Case {
        bool spherical;
        std::vector<bool> lanes_360;
        bool level, locked, kept;
        bool locked_after, level_after;
    };
    const Case cases[] = {
        {true, {}, true, false, false, true, false},
        {true, {}, false, false, false, true, false},
        {false, {}, true, false, false, false, true},           // a flat video without lanes
        {false, {false, true}, true, false, false, true, false}, // a 360 lane
        {true, {false}, true, false, false, false, true},        // lanes, none 360
        {true, {}, true, false, true, false, true},              // levelling kept by the user
    };
    for (const Case& c : cases) {
        VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.360", 0, c.spherical});
        // Builds one lane for each listed flag, so an empty list leaves the decision to the
        // window.
        for (const bool s : c.lanes_360) w.lanes.emplace_back().spherical = s;
        w.level = c.level;
        w.angle_locked = c.locked;
        w.level_kept = c.kept;
        w.views[0].texture_time = 3.0;
        // An entry with no texture is enough, since only its removal is checked.
        w.views[0].lane_textures.emplace_back(std::nullopt, 3.0);
        w.lighten_360();
        EXPECT_EQ(w.angle_locked, c.locked_after);
        EXPECT_EQ(w.level, c.level_after);
        // Views turned by levelling are rendered again.
        const bool again = c.level && !c.level_after;
        // Locking alone keeps the picture. In the second case levelling was already off, so the
        // angles lock but nothing is drawn again.
        EXPECT_EQ(std::isnan(w.views[0].texture_time), again);
        EXPECT_EQ(w.views[0].lane_textures.empty(), again);
    }
}

TEST(VideoWindowDetail, SeamRegion) {
    // One nonzero value at any place makes a region count, so a 7 in the last listed place is
    // enough, while an all-zero one means there is none.
    EXPECT_FALSE(has_nonzero_region({}));
    EXPECT_TRUE(has_nonzero_region({0, 0, 0, 0, 0, 7}));
}

} // namespace
