// The studio's off-screen renderer under Xvfb (Mesa in software): the flat
// video texture's life, the 360 pipeline fed once per frame, the packed
// read-back, and a frame drawn on a thread of its own (no ImGui context at
// all) matching the same layout painted by the window.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>

#include <array>
#include <optional>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/studio/export_plan.h"
#include "core/video360/synthetic.h"
#include "framework/fonts.h"
#include "framework/hidden_gl_context.h"
#include "framework/window.h"
#include "gpu/gl_api.h"
#include "gpu/video360_gpu.h"
#include "studio/studio_paint.h"
#include "studio/studio_renderer.h"
#include "support/channels.h"
#include "support/imgui_allocator_watch.h"

namespace vorn {
namespace {

using namespace vorn::studio;

using Pixel = std::array<int, 4>;

Pixel pixel_at(const std::vector<std::uint8_t>& px, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t(y) * width + x) * 4;
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

// `top` over the upper half of the rows, `bottom` over the rest.
StudioFlatPicture two_tone(std::uint32_t w, std::uint32_t h, Pixel top, Pixel bottom) {
    StudioFlatPicture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                p.rgba[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t((y < h / 2 ? top : bottom)[c]);
    return p;
}

StudioFlatPicture every_pixel_its_own_colour(std::uint32_t w, std::uint32_t h) {
    StudioFlatPicture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* q = p.rgba.data() + (std::size_t(y) * w + x) * 4;
            q[0] = std::uint8_t(x * 3);
            q[1] = std::uint8_t(40 + y * 50);
            q[2] = std::uint8_t((x * 7 + y * 11) % 256);
            q[3] = 255;
        }
    return p;
}

Element video_element(Frame cadre, float champ = 90) { return Element{cadre, Video{0, 0, champ}}; }

Element digits_element(Frame cadre, std::string channel) {
    Compteur c;
    c.canal = std::move(channel);
    c.style = StyleCompteur::Numerique;
    return Element{cadre, c};
}

constexpr Pixel kOpaqueBlack{0, 0, 0, 255};
const Pixel kRed{220, 30, 20, 255}, kBlue{20, 40, 230, 255}, kGreen{30, 200, 60, 255};

class StudioRendererGui : public ::testing::Test {
protected:
    static constexpr std::uint32_t kW = 320, kH = 180;

    static void SetUpTestSuite() {
        ui::NativeOptions opts;
        opts.title = "studio renderer";
        opts.inner_w = float(kW);
        opts.inner_h = float(kH);
        opts.resizable = false;
        auto win = ui::MainWindow::open(opts);
        if (win.ok()) window = std::move(win.value());
        ui::install_fonts();
        faces = ui::text_face_bytes(ui::FontFamily::Proportional);
    }
    static void TearDownTestSuite() {
        // Mesa's rasteriser threads still busy at exit trip up LeakSanitizer's
        // scan of the threads: let them finish before the window goes.
        glFinish();
        window.reset();
    }
    void SetUp() override { ASSERT_TRUE(window && gpu::gl_api()); }

    static std::unique_ptr<StudioRenderer> renderer(std::uint32_t w, std::uint32_t h) {
        auto made = StudioRenderer::create(w, h, faces);
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().en);
        return made.ok() ? std::move(made.value()) : nullptr;
    }

    static inline std::unique_ptr<ui::MainWindow> window;
    static inline ui::FaceBytes faces;
};

TEST_F(StudioRendererGui, FlatPictureShowsThroughItsTextureMadeOnceThenReplaced) {
    constexpr std::uint32_t w = 64, h = 36;
    auto r = renderer(w, h);
    ASSERT_TRUE(r);
    // The video over the left half (same aspect as the picture), nothing on the right.
    const MiseEnPage layout{"l", {video_element({0, 0, 0.5f, 1})}};
    const StudioOverlayInputs none;

    auto out = r->render_frame(layout, two_tone(16, 18, kRed, kBlue), 0, nullptr, none);
    ASSERT_EQ(out.size(), std::size_t(w) * h * 4);
    EXPECT_EQ(pixel_at(out, w, 16, 3), kRed) << "rows come out top first";
    EXPECT_EQ(pixel_at(out, w, 16, 32), kBlue);
    EXPECT_EQ(pixel_at(out, w, 48, 18), kOpaqueBlack) << "outside the video";
    EXPECT_EQ(pixel_at(out, w, 63, 0), kOpaqueBlack);
    EXPECT_EQ(r->video_texture_creations(), 1u);
    EXPECT_EQ(r->video_texture_updates(), 0u);

    out = r->render_frame(layout, two_tone(16, 18, kGreen, kGreen), 0.04, nullptr, none);
    EXPECT_EQ(pixel_at(out, w, 16, 3), kGreen) << "the new picture, not the first one";
    EXPECT_EQ(r->video_texture_creations(), 1u);
    EXPECT_EQ(r->video_texture_updates(), 1u);

    out = r->render_frame(layout, two_tone(8, 9, kBlue, kRed), 0.08, nullptr, none);
    EXPECT_EQ(pixel_at(out, w, 16, 3), kBlue);
    EXPECT_EQ(pixel_at(out, w, 16, 32), kRed);
    EXPECT_EQ(r->video_texture_creations(), 2u) << "a new size makes a new texture";

    // Bytes short of the picture's size: nothing shown, nothing read past the end.
    StudioFlatPicture broken = two_tone(8, 9, kGreen, kGreen);
    broken.rgba.resize(10);
    out = r->render_frame(layout, broken, 0.12, nullptr, none);
    EXPECT_EQ(pixel_at(out, w, 16, 3), kOpaqueBlack);
    EXPECT_EQ(r->video_texture_creations(), 2u);
}

TEST_F(StudioRendererGui, ReadBackOfOddWidthsIsPackedRowByRow) {
    for (const std::uint32_t w : {65u, 1u, 64u}) {
        SCOPED_TRACE(w);
        constexpr std::uint32_t h = 5;
        auto r = renderer(w, h);
        ASSERT_TRUE(r);
        // A picture the size of the output, one pixel per pixel.
        const StudioFlatPicture p = every_pixel_its_own_colour(w, h);
        const auto out = r->render_frame(MiseEnPage{"l", {video_element({0, 0, 1, 1})}}, p, 0, nullptr, {});
        EXPECT_EQ(out, p.rgba);
    }
}

// The encoder's frame converted on the card: the same picture as the RGBA
// one through `rgba_to_yuv420p_into`, each plane in its place, rows top first.
TEST_F(StudioRendererGui, Yuv420pFrameIsTheRgbaFrameConverted) {
    constexpr std::uint32_t w = 64, h = 36;
    auto r = renderer(w, h);
    ASSERT_TRUE(r);
    // One picture pixel per output pixel, and a smaller copy of the video
    // over it.
    const StudioFlatPicture p = every_pixel_its_own_colour(w, h);
    const MiseEnPage layout{"l", {video_element({0, 0, 1, 1}), video_element({0.5f, 0.5f, 0.25f, 0.25f})}};
    const std::vector<std::uint8_t> rgba = r->render_frame(layout, p, 0, nullptr, {});
    std::vector<std::uint8_t> expected;
    rgba_to_yuv420p_into(rgba, w, h, expected);
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<std::uint8_t>* yuv = r->render_frame_yuv420p(layout, p, 0, nullptr, {});
        ASSERT_TRUE(yuv);
        ASSERT_EQ(yuv->size(), expected.size());
        std::size_t off = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (std::abs(int((*yuv)[i]) - int(expected[i])) > 1) ++off;
        EXPECT_EQ(off, 0u) << "pass " << pass << ": bytes off by more than rounding";
        EXPECT_EQ((*yuv)[0], expected[0]);
        EXPECT_EQ(yuv->back(), expected.back());
    }

    // Sizes the card cannot pack leave the conversion to the export.
    for (const auto& [ow, oh] : {std::pair{65u, 36u}, std::pair{64u, 6u}}) {
        auto odd = renderer(ow, oh);
        ASSERT_TRUE(odd);
        EXPECT_EQ(odd->render_frame_yuv420p(layout, p, 0, nullptr, {}), nullptr) << ow << "x" << oh;
    }
}

// A decoded frame as the export hands it over: a luma ramp, and chroma pairs
// that jump from one pair to the next (kept inside the colour cube).
tesk::video::Nv12Frame decoded_frame(std::uint32_t w, std::uint32_t h) {
    tesk::video::Nv12Frame f;
    f.width = w;
    f.height = h;
    f.data.resize(std::size_t(w) * h + std::size_t(w & ~1u) * (h / 2));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) f.data[std::size_t(y) * w + x] = std::uint8_t(70 + (x * 5 + y * 3) % 110);
    std::uint8_t* chroma = f.data.data() + std::size_t(w) * h;
    for (std::uint32_t cy = 0; cy < h / 2; ++cy)
        for (std::uint32_t cx = 0; cx < w / 2; ++cx) {
            chroma[(std::size_t(cy) * (w / 2) + cx) * 2] = std::uint8_t(cx % 2 ? 150 : 105);
            chroma[(std::size_t(cy) * (w / 2) + cx) * 2 + 1] = std::uint8_t((cx + cy) % 3 ? 110 : 152);
        }
    return f;
}

// The decoded frame handed over as it came looks as the same frame converted
// by the processor first: at one texel a pixel, magnified, minified, and at
// odd sizes (converted by the processor then, bytes for bytes).
TEST_F(StudioRendererGui, DecodedFrameLooksAsTheFrameConvertedFirst) {
    constexpr std::uint32_t w = 64, h = 36;
    const MiseEnPage layout{"l", {video_element({0, 0, 1, 1}), video_element({0.1f, 0.5f, 0.3f, 0.4f})}};
    const struct {
        std::uint32_t fw, fh;
        int tolerance;
    } cases[] = {{64, 36, 2}, {40, 22, 2}, {128, 72, 2}, {63, 35, 0}, {2, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh);
        auto converted = renderer(w, h), planes = renderer(w, h);
        ASSERT_TRUE(converted && planes);
        const tesk::video::Nv12Frame frame = decoded_frame(c.fw, c.fh);
        const StudioFlatPicture rgba{c.fw, c.fh, frame.to_rgba(), {}};
        StudioFlatPicture decoded{c.fw, c.fh, {}, frame};
        const std::vector<std::uint8_t> expected = converted->render_frame(layout, rgba, 0, nullptr, {});
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<std::uint8_t>& got = planes->render_frame(layout, decoded, 0, nullptr, {});
            ASSERT_EQ(got.size(), expected.size());
            int worst = 0;
            for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
            EXPECT_LE(worst, c.tolerance) << "pass " << pass;
        }
        EXPECT_EQ(planes->video_texture_creations(), 1u);
        EXPECT_EQ(planes->video_texture_updates(), 1u);
    }

    // A converted picture after a decoded one of the same size needs storage of its own.
    auto r = renderer(w, h);
    ASSERT_TRUE(r);
    StudioFlatPicture decoded{w, h, {}, decoded_frame(w, h)};
    r->render_frame(layout, decoded, 0, nullptr, {});
    const auto out = r->render_frame(layout, two_tone(w, h, kGreen, kGreen), 0, nullptr, {});
    EXPECT_EQ(pixel_at(out, w, 60, 2), kGreen);
    EXPECT_EQ(r->video_texture_creations(), 2u);
}

TEST_F(StudioRendererGui, SphericalGeometryIsCopiedOnceAndTheSameTimeUploadsNothing) {
    constexpr std::uint32_t w = 96, h = 54;
    auto r = renderer(w, h);
    ASSERT_TRUE(r);
    const tesk::proj::EacLayout eac = video360::testing::gopro_layout(16);
    const MiseEnPage layout{"l", {video_element({0, 0, 1, 1})}};
    const auto frame_at = [&](double t) {
        StudioSphericalPicture s;
        s.geometry = gpu::video360_eac_geometry(eac);  // a fresh copy each frame, as the export sends it
        s.frames = video360::testing::textured_pair(eac);
        s.time = t;
        return s;
    };

    auto out = r->render_frame(layout, frame_at(1.0), 0, nullptr, {});
    EXPECT_EQ(r->geometry_copies(), 1u);
    EXPECT_EQ(r->video360().uploads(), 1u);
    EXPECT_NE(pixel_at(out, w, w / 2, h / 2), kOpaqueBlack) << "the view is drawn";
    const auto first = out;

    out = r->render_frame(layout, frame_at(1.0), 0.5, nullptr, {});
    EXPECT_EQ(r->geometry_copies(), 1u);
    EXPECT_EQ(r->video360().uploads(), 1u) << "the same frame time";
    EXPECT_EQ(out, first);

    out = r->render_frame(layout, frame_at(1.04), 1, nullptr, {});
    EXPECT_EQ(r->geometry_copies(), 1u);
    EXPECT_EQ(r->video360().uploads(), 2u);

    // Another face placement is copied in.
    StudioSphericalPicture moved = frame_at(1.08);
    moved.geometry.face_x0 += 2;
    r->render_frame(layout, moved, 1, nullptr, {});
    EXPECT_EQ(r->geometry_copies(), 2u);
}

TEST_F(StudioRendererGui, OddSphericalFramesLeaveTheVideoBlackUnderTheOverlays) {
    constexpr std::uint32_t w = 96, h = 54;
    auto r = renderer(w, h);
    ASSERT_TRUE(r);
    // A digit box of a missing channel shows "—" in white over its panel.
    const MiseEnPage layout{"l", {video_element({0, 0, 1, 1}), digits_element({0.5f, 0.5f, 0.5f, 0.5f}, "absent")}};
    StudioSphericalPicture s;
    s.geometry = gpu::video360_proxy_geometry(63, 31);
    const auto grey = [](std::uint32_t, std::uint32_t) { return std::uint8_t(180); };
    const auto neutral = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; };
    s.frames = {video360::testing::nv12(63, 31, grey, neutral), video360::testing::nv12(63, 31, grey, neutral)};
    s.time = 0;

    const auto out = r->render_frame(layout, s, 0, nullptr, {});
    EXPECT_FALSE(r->video360().has_textures());
    EXPECT_EQ(pixel_at(out, w, 10, 10), kOpaqueBlack);
    EXPECT_EQ(pixel_at(out, w, 40, 20), kOpaqueBlack);
    int brightest = 0;
    for (std::uint32_t y = h / 2; y < h; ++y)
        for (std::uint32_t x = w / 2; x < w; ++x) brightest = std::max(brightest, pixel_at(out, w, x, y)[0]);
    EXPECT_GT(brightest, 150) << "the digit box's text is drawn";
}

// A recording with the channels every overlay kind reads, and its track.
Dataset overlay_recording(StudioOverlayInputs& overlay) {
    Dataset ds;
    std::vector<double> speed, rpm, glat, glon, lat, lon;
    for (int i = 0; i <= 100; ++i) {
        const double t = i * 0.1, a = t * 0.6;
        ds.time.push_back(t);
        speed.push_back(60 + 8 * t);
        rpm.push_back(3000 + 400 * t);
        glat.push_back(0.9 * std::sin(a));
        glon.push_back(0.6 * std::cos(a));
        lat.push_back(45.0 + 0.002 * std::sin(a));
        lon.push_back(5.0 + 0.003 * std::cos(a));
        overlay.track_points.emplace_back(lat.back(), lon.back());
    }
    ds.channels = {test::channel("speed", speed), test::channel("rpm", rpm), test::channel("glat", glat),
                   test::channel("glon", glon), test::channel("lat", lat), test::channel("lon", lon)};
    ds.channels[0].cal = ChannelCal{1, 0, "km/h"};
    overlay.track_channels = std::pair<std::string, std::string>("lat", "lon");
    overlay.auto_ranges = {{"speed", {0, 200}}, {"rpm", {0, 8000}}};
    return ds;
}

MiseEnPage overlay_layout() {
    Compteur dial;
    dial.canal = "speed";
    dial.libelle = "Vitesse";
    Compteur counter;
    counter.canal = "rpm";
    counter.style = StyleCompteur::Numerique;
    counter.decimales = 1;
    Gg gg{"glat", "glon", 1.5};
    return MiseEnPage{"l",
                      {video_element({0, 0, 1, 1}), Element{{0.02f, 0.05f, 0.3f, 0.5f}, dial},
                       Element{{0.4f, 0.05f, 0.28f, 0.22f}, counter}, Element{{0.7f, 0.05f, 0.28f, 0.5f}, gg},
                       Element{{0.35f, 0.55f, 0.35f, 0.43f}, Plan{}}}};
}

// Smooth colours, so the picture's filtering shows too.
StudioFlatPicture gradient_picture() {
    StudioFlatPicture p{64, 36, std::vector<std::uint8_t>(64 * 36 * 4), {}};
    for (std::uint32_t y = 0; y < 36; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* q = p.rgba.data() + (std::size_t(y) * 64 + x) * 4;
            q[0] = std::uint8_t(40 + x * 3);
            q[1] = std::uint8_t(60 + y * 4);
            q[2] = std::uint8_t(200 - x * 2);
            q[3] = 255;
        }
    return p;
}

// The export's thread and hidden context, in a process of its own (each suite
// runs in one): after the suite above, LeakSanitizer's exit scan of Mesa's
// threads crashes now and then.
class StudioRendererThreadGui : public StudioRendererGui {};

TEST_F(StudioRendererThreadGui, AFrameOnItsOwnThreadMatchesTheWindowsPainting) {
    StudioOverlayInputs overlay;
    const Dataset ds = overlay_recording(overlay);
    const MiseEnPage layout = overlay_layout();
    const StudioFlatPicture picture = gradient_picture();
    constexpr double kTime = 4.2;

    // The export's way: a hidden context made here, used on a thread of its
    // own; ImGui's context is taken away meanwhile, so any use of it there fails.
    auto hidden = ui::HiddenGlContext::create();
    ASSERT_TRUE(hidden.ok()) << hidden.error().en;
    std::vector<std::uint8_t> exported, spherical;
    std::uint64_t creations = 0;
    StudioSphericalPicture sphere;
    const tesk::proj::EacLayout eac = video360::testing::gopro_layout(16);
    sphere.geometry = gpu::video360_eac_geometry(eac);
    sphere.frames = video360::testing::textured_pair(eac);
    ImGuiContext* ui_context = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    std::optional<test::ImGuiAllocatorWatch> watch(std::in_place);
    std::thread worker([&] {
        hidden->make_current();
        {
            auto made = StudioRenderer::create(kW, kH, faces);
            if (made.ok()) {
                made.value()->render_frame(layout, picture, kTime - 0.04, &ds, overlay);
                exported = made.value()->render_frame(layout, picture, kTime, &ds, overlay);
                creations = made.value()->video_texture_creations();
                // The 360 views go through paint callbacks inside the list.
                spherical = made.value()->render_frame(layout, sphere, kTime, &ds, overlay);
            }
        }
        hidden->release();
    });
    worker.join();
    const int imgui_calls = watch->off_thread();
    watch.reset();
    EXPECT_EQ(imgui_calls, 0) << "the export thread allocated through ImGui";
    ImGui::SetCurrentContext(ui_context);
    hidden = ui::HiddenGlContext::create();  // the first one goes; the window's GLFW stays
    ASSERT_EQ(exported.size(), std::size_t(kW) * kH * 4);
    EXPECT_EQ(creations, 1u);
    ASSERT_EQ(spherical.size(), exported.size());
    EXPECT_NE(pixel_at(spherical, kW, 300, 170), kOpaqueBlack) << "the 360 view under the overlays";
    EXPECT_NE(pixel_at(spherical, kW, 300, 170), pixel_at(exported, kW, 300, 170));

    // The window's way: the same painters into the frame's background list.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 36, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    window->set_capture(true);
    // The font's size is baked between the first two frames.
    for (int frame = 0; frame < 3; ++frame) {
        window->begin_frame(false);
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        const studio::ScreenRect all{ImVec2(0, 0), ImVec2(float(kW), float(kH))};
        dl->AddRectFilled(all.min, all.max, IM_COL32(0, 0, 0, 255));
        const StudioDrawContext ctx = studio_draw_context(overlay.track_points, overlay.track_channels,
                                                          overlay.auto_ranges, &ds, kTime);
        ImGuiStudioPainter painter(dl, ui::font(ui::FontId{14.0f}));
        StudioVideoPictures pictures;
        pictures.flat = reinterpret_cast<ImTextureID>(std::intptr_t(texture));
        pictures.flat_width = 64;
        pictures.flat_height = 36;
        paint_studio_layout(painter, all, layout, ctx, pictures);
        window->end_frame();
    }
    window->set_capture(false);
    glDeleteTextures(1, &texture);
    const ui::RgbaImage& shown = window->last_frame();
    ASSERT_EQ(shown.width, int(kW));
    ASSERT_EQ(shown.height, int(kH));

    // Same shapes in the same places: the export's own tessellation and its
    // type, rasterised at each text's size where the window stretches its
    // 14-pixel atlas, differ only along edges and inside the glyphs.
    std::size_t differing = 0, lit = 0;
    long total = 0;
    for (std::size_t i = 0; i < exported.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(exported[i + c]) - int(shown.pixels[i + c])));
        differing += d > 2;
        total += d;
        lit += exported[i] > 240 && exported[i + 1] > 240 && exported[i + 2] > 240;
        EXPECT_EQ(exported[i + 3], 255) << "opaque at " << i / 4;
        if (exported[i + 3] != 255) break;
    }
    const std::size_t pixels = exported.size() / 4;
    EXPECT_LT(differing, pixels / 20) << "pixels off by more than rounding";
    EXPECT_LT(double(total) / double(pixels), 3.0) << "mean difference, levels";
    EXPECT_GT(lit, 30u) << "white needles, texts and track drawn";
}

} // namespace
} // namespace vorn
