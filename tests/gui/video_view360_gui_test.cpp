// The video window's 360 views on the graphics card (Mesa in software under
// Xvfb): what the window hands the GL pipeline, a proxy made by ffmpeg seen
// both ways, the two paths side by side, and many panes and studio elements
// drawn in one frame.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/video360/synthetic.h"
#include "framework/window.h"
#include "gpu/gl_api.h"
#include "gpu/gl_target.h"
#include "gpu/video360_gpu.h"
#include "support/eventually.h"
#include "support/video_clips.h"
#include "support/video_fakes.h"
#include "video_window/video_gpu.h"
#include "video_window/video_panel.h"
#include "video_window/video_tick.h"
#include "video_window/video_view360.h"

namespace vorn {
namespace {

using namespace vorn::video;

// Smooth ramps without a wrap, so a pixel's neighbours differ by a level or two.
std::vector<DecodedFrame> smooth_pair(std::uint32_t w, std::uint32_t h) {
    // With x below w and y below h, luma stays under 30 + 150 + 40 + 20 = 240, so the narrowing to
    // a byte does not wrap. The second frame is 20 levels brighter, which shows which of the two
    // was sampled.
    std::vector<DecodedFrame> frames;
    for (std::uint32_t t = 0; t < 2; ++t)
        frames.push_back(video360::testing::nv12(
            w, h, [&](std::uint32_t x, std::uint32_t y) { return std::uint8_t(30 + x * 150 / w + y * 40 / h + t * 20); },
            [&](std::uint32_t x, std::uint32_t y) {
                // The same bound holds for the chroma: below 250 for the first value and below 240
                // for the second.
                return std::array<std::uint8_t, 2>{std::uint8_t(90 + x * 160 / w), std::uint8_t(100 + y * 120 / h + t * 20)};
            }));
    return frames;
}

// The default path names no real file; tests that use it assign a player by hand and do not tick
// the window.
VideoWindow sphere(const std::string& file = "/nonexistent/GS010001.360") {
    return VideoWindow::create(VideoSource{std::nullopt, file, 0, true});
}

// A player of the 360 pair `frames` at `t`, on `layout` (none: a proxy).
std::unique_ptr<video::VideoPlayer> player_of(std::vector<DecodedFrame> frames, double t,
                                              std::optional<tesk::proj::EacLayout> layout) {
    // Exactly one of the two projections is set: a layout, or the proxy flag when there is none.
    auto p = test::hand_fed_player(60);
    p->layout = layout;
    p->lrv_360_proxy = !layout;
    p->current = TimedBatch{std::move(frames), t};
    return p;
}

// Opens a window for each test and remembers its GL context, which a test hands to the VideoWindow
// as gpu_context before asking for a GL frame. That VideoWindow is local to the test body, so it
// is gone before TearDown closes the context.
class VideoView360Gui : public ::testing::Test {
protected:
    void SetUp() override {
        ui::NativeOptions opts;
        opts.title = "video view 360";
        opts.inner_w = 1500;
        opts.inner_h = 900;
        auto win = ui::MainWindow::open(opts);
        ASSERT_TRUE(win.ok()) << win.error().en;
        window = std::move(win.value());
        // Read after the window is open, since opening it is what makes a context current.
        context = gpu::gl_current_context();
        ASSERT_TRUE(gpu::gl_api());
    }
    void TearDown() override { window.reset(); }

    // The window's view drawn by its GL state into a picture of w × h.
    std::vector<std::uint8_t> gpu_view(VideoWindow& v, const ViewAngles& a, int w, int h) {
        // Needs an earlier prepare_gpu_frame, which creates gpu_state; without that state, or
        // without a target, the result is empty.
        auto target = gpu::GlTarget::create(w, h);
        EXPECT_TRUE(target.ok());
        if (!target.ok() || !v.gpu_state) return {};
        gpu::Video360Callback view;
        view.correction = v.view_rotation();
        view.yaw = a.yaw;
        view.pitch = a.pitch;
        view.fov = a.fov;
        view.aspect = float(h) / float(w);
        target->bind();
        v.gpu_state->draw(view);
        gpu::GlTarget::unbind();
        return target->read_rgba();
    }

    std::unique_ptr<ui::MainWindow> window;
    void* context = nullptr;
};

// Averages red, green and blue and ignores alpha. An empty picture gives zeros, because the
// divisor is at least 1 and no 0 / 0 arises.
std::array<double, 3> mean_rgb(const std::vector<std::uint8_t>& px) {
    std::array<double, 3> m{};
    const std::size_t n = px.size() / 4;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) m[c] += px[i * 4 + c];
    for (double& v : m) v /= double(std::max<std::size_t>(n, 1));
    return m;
}

// One window goes through the cases in turn, and the upload count tells whether a call sent pixels
// or recognised the frame it already had.
TEST_F(VideoView360Gui, WhatTheWindowHandsTheGraphicsCard) {
    const tesk::proj::EacLayout layout = video360::testing::gopro_layout(64);
    VideoWindow w = sphere();
    w.gpu_context = context;
    EXPECT_FALSE(w.prepare_gpu_frame()) << "no player";
    w.player = player_of(video360::testing::textured_pair(layout), 1.0, layout);
    ASSERT_TRUE(w.prepare_gpu_frame());
    const gpu::Video360Geometry eac = w.gpu_state->geometry();
    EXPECT_EQ(eac.mode, gpu::Video360Mode::Eac);
    EXPECT_EQ(eac.face_size, 64u);
    EXPECT_EQ(w.gpu_state->uploads(), 1u);
    EXPECT_TRUE(w.prepare_gpu_frame());
    EXPECT_EQ(w.gpu_state->uploads(), 1u) << "the same frame twice";
    // Only the time changes, not the pixels: the frame time is what decides whether to upload
    // again.
    w.player->current->time = 1.04;
    EXPECT_TRUE(w.prepare_gpu_frame());
    EXPECT_EQ(w.gpu_state->uploads(), 2u);

    // Odd sides, or neither a layout nor a proxy: left to the processor.
    w.player->current = TimedBatch{smooth_pair(201, 100), 2.0};
    // The layout is still set here, so the odd width of 201 is the reason for the refusal.
    EXPECT_FALSE(w.prepare_gpu_frame()) << "odd width";
    // A picture of valid size goes back in first, so that the missing projection is the only thing
    // wrong.
    w.player->current = TimedBatch{video360::testing::textured_pair(layout), 2.0};
    w.player->layout.reset();
    EXPECT_FALSE(w.prepare_gpu_frame()) << "no layout, not a proxy";

    // A proxy takes its frame's size.
    w.player->lrv_360_proxy = true;
    w.player->current = TimedBatch{smooth_pair(256, 128), 3.0};
    ASSERT_TRUE(w.prepare_gpu_frame());
    const gpu::Video360Geometry proxy = w.gpu_state->geometry();
    EXPECT_EQ(proxy.mode, gpu::Video360Mode::Proxy);
    EXPECT_EQ(proxy.width, 256u);
    EXPECT_EQ(proxy.height, 128u);
    w.gpu_state.reset();  // GL objects go while their context is current
}

TEST_F(VideoView360Gui, AProxyMadeByFfmpegLooksIntoEachLensOnBothPaths) {
    test::ScratchDir dir("vorn_lrv_view");
    // Left half red (the front lens), right half blue (the rear one).
    const auto clip = test::make_clip(dir.path / "GL010001.LRV",
                                      {"color=red:size=128x128:rate=25", "color=blue:size=128x128:rate=25"},
                                      {"-filter_complex", "hstack", "-t", "1", "-c:v", "libx264", "-preset",
                                       "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4"});
    if (!clip) GTEST_SKIP() << "ffmpeg cannot make the clip";
    VideoWindow w = sphere(clip->string());
    w.linked = false;
    // Not linked, the window has a clock of its own; half a second lies in the middle of the
    // one-second clip.
    w.clock = 0.5;
    TickEnv env = default_tick_env();
    double cursor = 0.5;
    test::eventually([&] { return (w.player && w.player->current) || w.error; },
                     [&] {
                         env.now = std::chrono::steady_clock::now();
                         tick_video_window(w, TickRecording{}, cursor, env);
                     });
    ASSERT_FALSE(w.error) << w.error->en;
    ASSERT_TRUE(w.player && w.player->current);
    // Nothing here sets this flag by hand: it has to come from opening the file.
    ASSERT_TRUE(w.player->lrv_360_proxy);

    w.gpu_context = context;
    ASSERT_TRUE(w.prepare_gpu_frame());
    for (const float yaw : {0.0f, 180.0f}) {
        const ViewAngles a{yaw, 0, 100};
        const auto gpu = mean_rgb(gpu_view(w, a, 64, 36));
        // The processor path gets the same player, angles and size as the GL path, so the two
        // means can be compared directly.
        const auto image = render_view_picture(w.projection_cache, *w.player, true, w.view_correction(), a, 64, 36,
                                               w.seam_offsets);
        ASSERT_TRUE(image);
        const auto cpu = mean_rgb(image->pixels);
        // Channel indices: yaw 0 looks into the red half, so channel 0 is bright and 2 dark; yaw
        // 180 looks into the blue half and swaps them.
        const std::size_t bright = yaw == 0.0f ? 0 : 2, dark = yaw == 0.0f ? 2 : 0;
        for (const auto& m : {gpu, cpu}) {
            EXPECT_GT(m[bright], 200.0) << "yaw " << yaw;
            EXPECT_LT(m[dark], 60.0) << "yaw " << yaw;
        }
        // The bounds above allow for colour lost in encoding; the two paths read the same decoded
        // frame and must agree much more closely.
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(gpu[c], cpu[c], 2.0) << "yaw " << yaw;
    }
    w.gpu_state.reset();
}

TEST_F(VideoView360Gui, OnATexturedProxyTheTwoPathsAgree) {
    VideoWindow w = sphere();
    w.player = player_of(smooth_pair(256, 128), 1.0, std::nullopt);
    w.gpu_context = context;
    ASSERT_TRUE(w.prepare_gpu_frame());
    for (const ViewAngles a : {ViewAngles{0, 0, 90}, ViewAngles{150, 20, 70}, ViewAngles{260, -30, 110}}) {
        const auto gpu = gpu_view(w, a, 96, 54);
        const auto image = render_view_picture(w.projection_cache, *w.player, true, std::nullopt, a, 96, 54, {});
        ASSERT_TRUE(image);
        // Fatal, because the loop below indexes both pictures with one counter.
        ASSERT_EQ(gpu.size(), image->pixels.size());
        double diff = 0;
        for (std::size_t i = 0; i < gpu.size(); ++i)
            if (i % 4 != 3) diff += std::abs(int(gpu[i]) - int(image->pixels[i]));
        // The sum skips alpha, so it is divided by the colour bytes alone: 96 * 54 * 3 = 15552.
        EXPECT_LT(diff / double(gpu.size() / 4 * 3), 2.0) << "yaw " << a.yaw;
    }
    w.gpu_state.reset();
}

TEST_F(VideoView360Gui, SeventeenPanesAndTwoStudioElementsEachShowTheirOwnDirection) {
    const tesk::proj::EacLayout layout = video360::testing::gopro_layout(256);
    const std::vector<DecodedFrame> frames = smooth_pair(layout.strip_width, layout.strip_height);
    VideoWindow w = sphere();
    w.player = player_of(frames, 1.0, layout);
    while (w.views.size() < 17) w.add_view();
    // Entries 0 to 16 belong to the panes, 17 and 18 to the studio elements. Entry 7 has yaw 3 *
    // 90 - 12 = 258 and pitch 0. The casts to int matter: i / 4 - 2 would wrap in unsigned
    // arithmetic for i below 8.
    std::vector<ViewAngles> angles;
    // Each looks well inside a face (within 24° of its centre), so that the
    // pixel at its centre has smooth surroundings.
    for (std::size_t i = 0; i < 19; ++i)
        angles.push_back(ViewAngles{float(i % 4) * 90.0f + float(int(i / 4) - 2) * 12.0f,
                                    float(int(i % 3) - 1) * 20.0f, 80.0f});
    for (std::size_t i = 0; i < 17; ++i) {
        w.views[i].yaw = angles[i].yaw;
        w.views[i].pitch = angles[i].pitch;
        w.views[i].fov = angles[i].fov;
    }
    constexpr float kPaneW = 240, kPaneH = 200;
    // Six panes to a row, 244 by 204 pixels apart. The third row ends at y = 608, above the
    // elements at 640, so nothing covers a sampled centre.
    const auto pane_at = [](std::size_t i) { return ImVec2(float(i % 6) * (kPaneW + 4), float(i / 6) * (kPaneH + 4)); };
    const PanelEnv env{test::quiet_transport_env()};
    const TickRecording rec{std::nullopt, 100.0, 0.0, 100.0 - 1e-9};
    std::vector<PanelTrace> traces(17);
    std::array<ImVec2, 2> element_min{ImVec2(20, 640), ImVec2(260, 640)};
    const ImVec2 element_size(200, 120);
    window->set_capture(true);
    for (int frame = 0; frame < 3; ++frame) {
        window->begin_frame(false);
        w.gpu_context = gpu::gl_current_context();
        double cursor = 1.0;
        for (std::size_t i = 0; i < 17; ++i) {
            ImGui::SetNextWindowPos(pane_at(i));
            ImGui::SetNextWindowSize(ImVec2(kPaneW, kPaneH));
            // ImGui tells windows apart by name, so each pane needs its own; equal names would
            // merge into one window.
            ImGui::Begin(("pane " + std::to_string(i)).c_str(), nullptr, ImGuiWindowFlags_NoDecoration);
            // Cleared for each frame, so that the counts checked below describe the last frame and
            // not the sum of three.
            traces[i] = {};
            w.panel_ui(cursor, rec, w.views[i].id, env, &traces[i]);
            ImGui::End();
        }
        for (std::size_t e = 0; e < 2; ++e) {
            const ImVec2 lo = element_min[e], hi(lo.x + element_size.x, lo.y + element_size.y);
            // Drawn on the foreground list, outside the panes, but from the same VideoWindow and
            // so through the same GL state.
            EXPECT_TRUE(studio_video_element_ui(w, ImGui::GetForegroundDrawList(), lo, hi, angles[17 + e], e));
        }
        window->end_frame();
    }
    ASSERT_TRUE(w.gpu_ready);
    const ui::RgbaImage& shot = window->last_frame();
    const auto pixel = [&](ImVec2 at) {
        const std::size_t x = std::size_t(at.x), y = std::size_t(at.y);
        const std::uint8_t* p = &shot.pixels[(y * std::size_t(shot.width) + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The centre of a view looks along its axis, so the forward vector turned by yaw and pitch
    // gives the colour there, whatever the field of view.
    const auto expected = [&](const ViewAngles& a) {
        // Starts without a hint on each call, so no face found for one direction influences the
        // next.
        std::uint8_t hint = video360::kNoHint;
        const video360::Vec3 d =
            video360::quat_rotate(video360::video360_orientation(std::nullopt, a.yaw, a.pitch), {0, 0, 1});
        const auto c = video360::eac_sample_rgb(layout, frames, d, hint);
        return std::array<int, 3>{int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)),
                                  int(std::lround(c[2] * 255))};
    };
    // Filled in the order of angles, panes first and elements after, so one index serves both in
    // the final loop.
    std::vector<ImVec2> centres;
    for (std::size_t i = 0; i < 17; ++i) {
        // Exactly one picture came from the GL path; a pane that fell back to the processor would
        // fail here even if its colours were right.
        EXPECT_EQ(traces[i].gpu_pictures, 1u) << "pane " << i;
        ASSERT_TRUE(traces[i].picture) << "pane " << i;
        centres.push_back(traces[i].picture->centre());
    }
    for (std::size_t e = 0; e < 2; ++e)
        centres.push_back(ImVec2(element_min[e].x + element_size.x / 2, element_min[e].y + element_size.y / 2));
    // The sides are even, so a centre falls on a pixel's corner and the pixel read is half a step
    // off the axis; the tolerance of 6 levels leaves room for that.
    for (std::size_t i = 0; i < 19; ++i) {
        const auto want = expected(angles[i]);
        const auto got = pixel(centres[i]);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 6) << (i < 17 ? "pane " : "element ") << i;
    }
    w.gpu_state.reset();
}

} // namespace
} // namespace vorn
