// The GL pipeline of 360-degree views in a real context (Mesa in software
// under Xvfb): the texture upload rules, the picture against the processor
// renderer's, and many views of one video painted in one ImGui frame.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>

#include "core/video360/picture_diff.h"
#include "core/video360/renderer.h"
#include "core/video360/synthetic.h"
#include "framework/window.h"
#include "gpu/gl_target.h"
#include "gpu/paint_callback.h"
#include "gpu/video360_gpu.h"

namespace vorn::gpu {
namespace {

using video360::EacLayout;
using video360::Nv12Frame;

// Opens a 480 by 240 window for each test and builds a pipeline in its GL context, so uploads,
// draws and read-backs run against that context. The tests feed NV12 pictures in through
// upload_frames, pick the projection with set_geometry, then read a luma layer back or draw a view
// and compare its bytes. Where angles matter, the processor renderer supplies the reference
// picture. The pipeline has to be released before the window, because its GL objects belong to the
// window's context.
class Video360GpuGui : public ::testing::Test {
protected:
    // A failed assertion leaves here at once and the test body is skipped, but TearDown still
    // runs; resetting the empty pointers is then harmless.
    void SetUp() override {
        ui::NativeOptions opts;
        opts.title = "video360";
        opts.inner_w = 480;
        opts.inner_h = 240;
        auto win = ui::MainWindow::open(opts);
        ASSERT_TRUE(win.ok()) << win.error().en;
        window = std::move(win.value());
        auto made = Video360Gpu::create(false);
        ASSERT_TRUE(made.ok()) << made.error().en;
        gpu = made.value();
    }
    void TearDown() override {
        gpu.reset();  // GL objects go while the context is still there
        window.reset();
    }

    // The view drawn into a fresh target cleared to a known colour.
    std::vector<std::uint8_t> draw(const Video360Callback& view, int w, int h, Video360Gpu* with = nullptr) {
        // ASSERT_TRUE returns void and cannot be used in a function with a result, hence the
        // expectation followed by an early return of an empty picture.
        auto target = GlTarget::create(w, h);
        EXPECT_TRUE(target.ok());
        if (!target.ok()) return {};
        target->bind();
        // The clear colour reads back as the bytes 51, 102 and 153 (0.2 * 255 = 51), which is how
        // a test recognises a pixel that no view has painted.
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        (with ? *with : *gpu).draw(view);
        GlTarget::unbind();
        return target->read_rgba();
    }

    std::unique_ptr<ui::MainWindow> window;
    // Declared after the window, so plain member destruction would also drop this pointer before
    // the window's.
    std::shared_ptr<Video360Gpu> gpu;
};

// Each frame has one constant luma and neutral chroma (128), so a single byte value tells which
// frame, and which upload, a layer holds.
std::vector<Nv12Frame> plain_pair(std::uint32_t w, std::uint32_t h, std::uint8_t luma0, std::uint8_t luma1) {
    const auto grey = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; };
    return {video360::testing::nv12(w, h, [&](std::uint32_t, std::uint32_t) { return luma0; }, grey),
            video360::testing::nv12(w, h, [&](std::uint32_t, std::uint32_t) { return luma1; }, grey)};
}

// NV12 stores width * height luma bytes first and the chroma after them; a 64 by 64 frame gives
// its first 4096 bytes. The cast widens the product before it is used as an iterator offset.
std::vector<std::uint8_t> luma_plane(const Nv12Frame& f) {
    return {f.data.begin(), f.data.begin() + std::ptrdiff_t(f.width) * f.height};
}

TEST_F(Video360GpuGui, SizesThatMakeNoTextures) {
    // The geometry is set first, so at the draw below only the textures are absent.
    gpu->set_geometry(video360_eac_geometry(video360::testing::gopro_layout(64)));
    // Each size has an odd side. NV12 keeps one chroma pair for a block of 2 by 2 pixels, so such
    // a side does not divide into whole blocks.
    for (const auto& size : {std::array<std::uint32_t, 2>{65, 64}, {64, 1}, {64, 63}, {1, 2}}) {
        gpu->upload_frames(plain_pair(size[0], size[1], 50, 60), 1.0);
        EXPECT_FALSE(gpu->has_textures()) << size[0] << "x" << size[1];
    }
    const auto px = draw({}, 8, 8);
    // Fatal, because the lines below index the pixels and an empty result would be read out of
    // bounds.
    ASSERT_EQ(px.size(), 8u * 8 * 4);
    EXPECT_EQ(px[0], 51) << "nothing drawn over the cleared target";
    EXPECT_EQ(px[2], 153);
}

// The steps share one pipeline and depend on their order: each one compares with the layers the
// previous one left behind.
TEST_F(Video360GpuGui, UploadRules) {
    const auto a = video360::testing::textured_pair(video360::testing::gopro_layout(64));
    gpu->upload_frames(a, 1.0);
    ASSERT_TRUE(gpu->has_textures());
    EXPECT_EQ(gpu->read_luma_layer(0), luma_plane(a[0]));
    EXPECT_EQ(gpu->read_luma_layer(1), luma_plane(a[1]));

    // A second track of another size: layer 1 keeps its picture.
    auto b = plain_pair(a[0].width, a[0].height, 10, 20);
    // Frame 0 keeps the 208 by 64 size of the first upload and so replaces layer 0, while the 64
    // by 64 frame does not fit layer 1.
    b[1] = plain_pair(64, 64, 30, 30)[0];
    gpu->upload_frames(b, 2.0);
    EXPECT_EQ(gpu->read_luma_layer(0), luma_plane(b[0]));
    EXPECT_EQ(gpu->read_luma_layer(1), luma_plane(a[1]));

    // The same frame time again uploads nothing.
    gpu->upload_frames(plain_pair(a[0].width, a[0].height, 99, 99), 2.0);
    EXPECT_EQ(gpu->read_luma_layer(0), luma_plane(b[0]));

    // A new size recreates the textures; a frame short of its bytes is skipped.
    auto c = plain_pair(32, 16, 70, 80);
    // A 32 by 16 frame needs 32 * 16 * 3 / 2 = 768 bytes and this one is left with 767. Layer 0 is
    // complete, so it still sets the new texture size.
    c[1].data.resize(c[1].data.size() - 1);
    gpu->upload_frames(c, 3.0);
    EXPECT_EQ(gpu->texture_size(), (std::array<std::uint32_t, 2>{32, 16}));
    EXPECT_EQ(gpu->read_luma_layer(0), luma_plane(c[0]));
}

struct Angles {
    float yaw, pitch, fov;
};
// Angles are in degrees. The yaw of 200 lies beyond half a turn, and the pitches look both up and
// down.
constexpr Angles kViews[] = {{0, 0, 90}, {130, 40, 100}, {-60, -70, 75}, {200, 10, 120}};

TEST_F(Video360GpuGui, MatchesTheProcessorAwayFromFaceBorders) {
    const EacLayout layout = video360::testing::gopro_layout(64);
    const auto frames = video360::testing::textured_pair(layout);
    gpu->upload_frames(frames, 0.5);
    gpu->set_geometry(video360_eac_geometry(layout));
    constexpr std::uint32_t w = 96, h = 72;
    for (const Angles& a : kViews) {
        Video360Callback view;
        view.yaw = a.yaw;
        view.pitch = a.pitch;
        view.fov = a.fov;
        // The pipeline takes height over width, here 72 / 96 = 0.75; the processor derives the
        // same shape from w and h.
        view.aspect = float(h) / float(w);
        const auto gl_px = draw(view, w, h);
        const auto basis =
            video360::view_ray_basis(video360::video360_orientation(std::nullopt, a.yaw, a.pitch), a.fov, w, h);
        const auto cpu = video360::render_video360_view_parallel(basis, w, h, layout, frames, nullptr, 1);
        // Pixels near face borders are left out of the comparison, so the limits below apply to
        // face interiors only.
        const auto d = video360::video360_interior_diff(cpu.pixels, gl_px, w, h, layout, basis);
        // More than 3456 of the 6912 pixels must take part; otherwise the mean and maximum could
        // pass on a handful of pixels.
        EXPECT_GT(d.pixels, std::size_t(w * h / 2)) << a.yaw;
        EXPECT_LE(d.mean, 1.0) << a.yaw;
        EXPECT_LE(d.max, 4) << a.yaw;
    }
}

TEST_F(Video360GpuGui, ProxyLooksIntoEachLens) {
    const auto grey = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; };
    const auto frame = video360::testing::nv12(
        128, 64, [](std::uint32_t x, std::uint32_t) { return std::uint8_t(x < 64 ? 220 : 30); }, grey);
    // A proxy holds both lenses side by side in one picture, so a single frame is enough.
    gpu->upload_frames(std::span(&frame, 1), 0.0);
    gpu->set_geometry(video360_proxy_geometry(128, 64));
    for (float yaw : {0.0f, 180.0f}) {
        Video360Callback view;
        view.yaw = yaw;
        view.fov = 60;
        const auto px = draw(view, 16, 16);
        // Byte (8 * 16 + 8) * 4 = 544 is the red of the pixel at column 8, row 8. With neutral
        // chroma, red equals the luma: 220 from the left half, 30 from the right.
        EXPECT_NEAR(px[(8 * 16 + 8) * 4], yaw == 0 ? 220 : 30, 1) << yaw;
    }
}

TEST_F(Video360GpuGui, AnSrgbTargetIsHandedLinearColours) {
    auto made = Video360Gpu::create(true);
    ASSERT_TRUE(made.ok()) << made.error().en;
    const std::shared_ptr<Video360Gpu> srgb = made.value();
    const auto grey = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; };
    const auto frame = video360::testing::nv12(
        128, 64, [](std::uint32_t, std::uint32_t) { return std::uint8_t(220); }, grey);
    // Both pipelines get the same frame and geometry, so the flag given to create is the only
    // difference between the two pictures.
    for (const auto& g : {gpu, srgb}) {
        g->upload_frames(std::span(&frame, 1), 0.0);
        g->set_geometry(video360_proxy_geometry(128, 64));
    }
    const auto plain = draw({}, 8, 8);
    const auto linear = draw({}, 8, 8, srgb.get());
    EXPECT_NEAR(plain[0], 220, 1);
    // The target re-encodes: 220 is written as its linear value, about 182.
    EXPECT_NEAR(linear[0], std::pow((220 / 255.0 + 0.055) / 1.055, 2.4) * 255, 1.5);
}

TEST_F(Video360GpuGui, ObjectsStayWithTheirOwnContext) {
    // A pipeline made in another window's context: no upload or draw here, and
    // dropping it here must not delete this context's objects of the same names.
    std::shared_ptr<Video360Gpu> foreign;
    // Window hints are global to GLFW and persist, so they are put back to their defaults right
    // after the window is created.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // The last argument is null, so the two contexts share no objects and the same name can exist
    // in both.
    GLFWwindow* other = glfwCreateWindow(16, 16, "other", nullptr, nullptr);
    glfwDefaultWindowHints();
    ASSERT_NE(other, nullptr);
    glfwMakeContextCurrent(other);
    auto made = Video360Gpu::create(false);
    ASSERT_TRUE(made.ok());
    foreign = made.value();
    glfwMakeContextCurrent(window->handle());
    const EacLayout layout = video360::testing::gopro_layout(64);
    const auto frames = video360::testing::textured_pair(layout);
    gpu->upload_frames(frames, 0.5);
    gpu->set_geometry(video360_eac_geometry(layout));
    foreign->upload_frames(frames, 0.5);
    EXPECT_FALSE(foreign->has_textures()) << "not its context";
    foreign.reset();
    glfwDestroyWindow(other);
    // Ensures that the read-back and the draw below run in the fixture's context, whatever the two
    // steps above left current.
    glfwMakeContextCurrent(window->handle());
    EXPECT_EQ(gpu->read_luma_layer(0).size(), std::size_t(208) * 64) << "this context's textures are intact";
    const auto px = draw({}, 8, 8);
    EXPECT_NE(px[0], 51) << "and it still draws";
}

TEST(Video360GeometryCopy, ChangedFieldsAndNaNFaces) {
    const Video360Geometry a = video360_eac_geometry(video360::testing::gopro_layout(64));
    EXPECT_TRUE(a.differs_from(Video360Geometry{})) << "nothing drawable was stored yet";
    EXPECT_FALSE(a.differs_from(a));
    Video360Geometry b = a;
    b.face_top = 1;
    EXPECT_TRUE(b.differs_from(a));
    Video360Geometry c = a;
    // One NaN in one face is enough to make a geometry differ even from itself, so it counts as
    // changed at every comparison.
    c.faces[3].down[1] = NAN;
    EXPECT_FALSE(eac_faces_equal(c.faces, c.faces)) << "a NaN never compares equal";
    EXPECT_TRUE(c.differs_from(c));
    // Width and height are equal here, so the difference has to come from the other fields.
    EXPECT_TRUE(video360_proxy_geometry(a.width, a.height).differs_from(a));
}

TEST_F(Video360GpuGui, EveryViewInOneFrameShowsItsOwnAngles) {
    const EacLayout layout = video360::testing::gopro_layout(64);
    const auto frames = video360::testing::textured_pair(layout);
    gpu->upload_frames(frames, 0.5);
    gpu->set_geometry(video360_eac_geometry(layout));
    window->set_capture(true);
    // Eighteen views, more than the sixteen uniform slots a fixed table would have.
    constexpr int kCols = 9, kRows = 2, kSide = 48;
    // Yaw runs from -170 to 170 in steps of 20 and pitch cycles from -30 to 30; view 7 gets yaw
    // -30 and pitch 0.
    const auto angles = [](int i) { return Angles{float(i) * 20 - 170, float(i % 5) * 15 - 30, 80}; };
    for (int frame = 0; frame < 2; ++frame) {
        window->begin_frame(false);
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        for (int i = 0; i < kCols * kRows; ++i) {
            const Angles a = angles(i);
            Video360Callback view;
            view.yaw = a.yaw;
            view.pitch = a.pitch;
            view.fov = a.fov;
            // Cells are 52 pixels apart, so the last column ends at 10 + 8 * 52 + 48 = 474, inside
            // the 480-pixel window.
            const ImVec2 min(float(10 + (i % kCols) * (kSide + 4)), float(10 + (i / kCols) * (kSide + 4)));
            // This only records the view; painting happens when the frame is rendered. Angles kept
            // in one shared place would by then be those of the last view.
            add_video360_view(list, min, ImVec2(min.x + kSide, min.y + kSide), gpu, view);
        }
        window->end_frame();
    }
    const ui::RgbaImage& shot = window->last_frame();
    ASSERT_EQ(shot.width, 480);
    for (int i = 0; i < kCols * kRows; ++i) {
        const Angles a = angles(i);
        const int x0 = 10 + (i % kCols) * (kSide + 4), y0 = 10 + (i / kCols) * (kSide + 4);
        std::vector<std::uint8_t> cut(std::size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            std::copy_n(&shot.pixels[(std::size_t(y0 + y) * std::size_t(shot.width) + std::size_t(x0)) * 4],
                        kSide * 4, &cut[std::size_t(y) * kSide * 4]);
        const auto basis =
            video360::view_ray_basis(video360::video360_orientation(std::nullopt, a.yaw, a.pitch), a.fov, kSide, kSide);
        const auto cpu = video360::render_video360_view_parallel(basis, kSide, kSide, layout, frames, nullptr, 1);
        const auto d = video360::video360_interior_diff(cpu.pixels, cut, kSide, kSide, layout, basis);
        // At least a third of the picture, 768 of 2304 pixels, must lie away from the borders.
        EXPECT_GT(d.pixels, std::size_t(kSide * kSide / 3)) << "view " << i;
        EXPECT_LE(d.mean, 1.0) << "view " << i;
        EXPECT_LE(d.max, 4) << "view " << i;
    }
}

} // namespace
} // namespace vorn::gpu
