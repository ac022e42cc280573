// The splats drawn by the graphics card in a real context (Mesa in software
// under Xvfb): the footprint rules on real draws, the placement's direction,
// the upload rules, a splat view inside an ImGui frame with widgets after it,
// and the "3D Render" window drawing through GL like its processor path.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "framework/window.h"
#include "gl_pipeline_suite.h"
#include "gpu/gl_target.h"
#include "view3d/splat_gpu.h"
#include "view3d/splat_window.h"
#include "support/eventually.h"

namespace vorn {
namespace {

constexpr int kSplatSide = 64;

struct SplatSpec {
    std::array<float, 3> centre;
    std::array<float, 6> cov;
    std::uint32_t colour;
};

std::array<float, 6> splat_iso(float var) { return {var, 0, 0, var, 0, var}; }

std::shared_ptr<const std::vector<std::uint32_t>> splat_packed(const std::vector<SplatSpec>& specs) {
    SplatScene s;
    for (const SplatSpec& p : specs) {
        s.centres.push_back(p.centre);
        s.covariances.push_back(p.cov);
        s.colours.push_back(p.colour);
    }
    return std::make_shared<const std::vector<std::uint32_t>>(pack_splat_data(s));
}

// Looking north from the origin, z up, 64 × 64 points.
SceneCamera splat_north_camera() {
    SceneCamera c;
    c.eye = {0, 0, 0};
    c.right = {1, 0, 0};
    c.up = {0, 0, 1};
    c.forward = {0, 1, 0};
    c.focal = 32;
    c.centre = {32, 32};
    return c;
}

constexpr std::array<double, 9> kSplatIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

class SplatGpuGui : public GlPipelineSuite<SplatGpu> {
protected:
    SplatCallback frame(std::vector<SplatSpec> specs, std::array<double, 9> a = kSplatIdentity,
                        std::array<double, 3> t = {0, 0, 0}) {
        SplatCallback f;
        f.gpu = gpu;
        f.data = splat_packed(specs);
        f.data_generation = ++generation;
        std::vector<std::uint32_t> order(specs.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
        f.count = order.size();
        f.order = std::make_shared<const std::vector<std::uint32_t>>(std::move(order));
        f.order_generation = generation;
        f.uniform = splat_uniform(a, t, splat_north_camera(), kSplatSide, kSplatSide, 1.0f);
        return f;
    }

    // Prepared and painted into a fresh target cleared to transparent black.
    std::vector<std::uint8_t> draw(const SplatCallback& f) { return draw_into(f, kSplatSide, kSplatSide, {0, 0, 0, 0}); }

    std::uint64_t generation = 0;  // every frame() is a new scene and order
};

int splat_max_red(const std::vector<std::uint8_t>& px) {
    int m = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) m = std::max(m, int(px[i]));
    return m;
}

// Pixels with any red along one row (horizontal) or one column.
int splat_run(const std::vector<std::uint8_t>& px, int line, bool horizontal) {
    int n = 0;
    for (int k = 0; k < kSplatSide; ++k) {
        const int x = horizontal ? k : line, y = horizontal ? line : k;
        n += px[(std::size_t(y) * kSplatSide + std::size_t(x)) * 4] > 0;
    }
    return n;
}

TEST_F(SplatGpuGui, NearLimitIsATenthOfAMetre) {
    // Isotropic, 3 mm: a few points wide at 0.1 m.
    const auto at = [&](float y) { return draw(frame({{{0, y, 0}, splat_iso(1e-5f), 0xFFFFFFFFu}})); };
    EXPECT_GT(splat_max_red(at(0.1f)), 100) << "0.1 m in front is drawn";
    EXPECT_EQ(splat_max_red(at(0.0999f)), 0) << "0.0999 m in front is not";
    EXPECT_EQ(splat_max_red(at(-1.0f)), 0) << "behind the camera";
}

TEST_F(SplatGpuGui, IsotropicSplatIsARoundDisc) {
    // 10 m ahead: 3.2 points a metre; σ² chosen for radii of about 12 points.
    const float var = 1.5f;
    const float k = 32.0f / 10.0f, a = var * k * k + 0.15f;
    const SplatEllipse e = splat_gpu_ellipse(a, 0, a);
    const auto px = draw(frame({{{0, 10, 0}, splat_iso(var), 0xFFFFFFFFu}}));
    const int wide = splat_run(px, 32, true), tall = splat_run(px, 32, false);
    EXPECT_NEAR(wide, 2 * e.e1, 2.0) << "the whole disc, not a line";
    EXPECT_NEAR(tall, 2 * e.e2, 2.0);
    EXPECT_NEAR(wide, tall, 1);
}

TEST_F(SplatGpuGui, ColourWordIsReadAsBytes) {
    // R 0xC0, G 0x80, B 0x30, A 255: seen premultiplied on black, near the centre.
    const auto px = draw(frame({{{0, 10, 0}, splat_iso(1.5f), 0xFF3080C0u}}));
    const std::size_t c = (std::size_t(32) * kSplatSide + 32) * 4;
    EXPECT_NEAR(px[c], 0xC0, 6);
    EXPECT_NEAR(px[c + 1], 0x80, 6);
    EXPECT_NEAR(px[c + 2], 0x30, 6);
    // Alpha byte 1 is never drawn; 3 is, faintly.
    EXPECT_EQ(splat_max_red(draw(frame({{{0, 10, 0}, splat_iso(1.5f), 0x01FFFFFFu}}))), 0);
    EXPECT_GT(splat_max_red(draw(frame({{{0, 10, 0}, splat_iso(1.5f), 0x03FFFFFFu}}))), 0);
}

TEST_F(SplatGpuGui, PlacementTurnsCentreAndCovariance) {
    // A quarter turn about z: model x goes north, model y goes west.
    const std::array<double, 9> turn{0, 1, 0, -1, 0, 0, 0, 0, 1};
    // Long along model y (west-east on screen), thin across.
    const SplatSpec long_y{{10, 0, 0}, {0.05f, 0, 0, 2.0f, 0, 0.05f}, 0xFFFFFFFFu};
    const auto px = draw(frame({long_y}, turn));
    EXPECT_GT(splat_run(px, 32, true), splat_run(px, 32, false) + 10) << "wide, not tall";
    // The translation carries it from behind the camera to the front.
    const SplatSpec behind{{0, -10, 0}, splat_iso(1.5f), 0xFFFFFFFFu};
    EXPECT_EQ(splat_max_red(draw(frame({behind}))), 0);
    EXPECT_GT(splat_max_red(draw(frame({behind}, kSplatIdentity, {0, 20, 0}))), 100);
}

TEST_F(SplatGpuGui, UploadRules) {
    // Three splats side by side, left to right.
    const std::vector<SplatSpec> three{{{-5, 10, 0}, splat_iso(0.3f), 0xFF0000FFu},
                                       {{0, 10, 0}, splat_iso(0.3f), 0xFF0000FFu},
                                       {{5, 10, 0}, splat_iso(0.3f), 0xFF0000FFu}};
    SplatCallback f = frame(three);
    auto px = draw(f);
    EXPECT_EQ(gpu->uploads().data, 1u);
    EXPECT_EQ(gpu->uploads().order_made, 1u);
    EXPECT_EQ(gpu->uploads().last_bytes, 3u * 48 + 3 * 4 + 144);
    EXPECT_EQ(splat_run(px, 32, true) > 0, true);
    const auto lit = [&](const std::vector<std::uint8_t>& p, int x) {
        return p[(std::size_t(32) * kSplatSide + std::size_t(x)) * 4] > 0;
    };
    // Screen x of the three centres: 32 ± 16.
    EXPECT_TRUE(lit(px, 16) && lit(px, 32) && lit(px, 48));

    // Same generations: only the uniform block.
    px = draw(f);
    EXPECT_EQ(gpu->uploads().last_bytes, 144u);
    EXPECT_EQ(gpu->uploads().data, 1u);

    // A shorter order is written in place and only its count is drawn.
    f.order = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{2});
    f.order_generation = 2;
    f.count = 1;
    px = draw(f);
    EXPECT_EQ(gpu->uploads().order_made, 1u);
    EXPECT_EQ(gpu->uploads().order_written, 1u);
    EXPECT_EQ(gpu->order_capacity(), 3u);
    EXPECT_EQ(gpu->order_count(), 1u);
    EXPECT_EQ(gpu->uploads().last_bytes, 4u + 144);
    EXPECT_TRUE(!lit(px, 16) && !lit(px, 32) && lit(px, 48));
    // Even when the frame asks for more than the order holds.
    f.count = 3;
    px = draw(f);
    EXPECT_TRUE(!lit(px, 16) && !lit(px, 32) && lit(px, 48));

    // A longer order makes the buffer anew.
    f.order = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 1, 2, 1, 0});
    f.order_generation = 3;
    f.count = 5;
    draw(f);
    EXPECT_EQ(gpu->uploads().order_made, 2u);
    EXPECT_EQ(gpu->order_capacity(), 5u);

    // An empty order or an empty scene keeps the buffers and draws nothing new.
    f.order = std::make_shared<const std::vector<std::uint32_t>>();
    f.order_generation = 4;
    f.count = 0;
    f.data = std::make_shared<const std::vector<std::uint32_t>>();
    f.data_generation = 2;
    px = draw(f);
    EXPECT_EQ(splat_max_red(px), 0);
    EXPECT_EQ(gpu->uploads().last_bytes, 144u);
    EXPECT_EQ(gpu->uploads().data, 1u);
    EXPECT_EQ(gpu->order_capacity(), 5u);
    EXPECT_EQ(gpu->order_count(), 5u);

    // A new scene is uploaded once.
    f.data = splat_packed({three[1]});
    f.data_generation = 3;
    f.order = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0});
    f.order_generation = 5;
    f.count = 1;
    px = draw(f);
    EXPECT_EQ(gpu->uploads().data, 2u);
    EXPECT_TRUE(!lit(px, 16) && lit(px, 32) && !lit(px, 48));
}

TEST_F(SplatGpuGui, OrderIndexPastTheSceneDrawsNothingForIt) {
    SplatCallback f = frame({{{0, 10, 0}, splat_iso(1.5f), 0xFFFFFFFFu}});
    f.order = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{7, 0xFFFFFFFFu});
    f.count = 2;
    EXPECT_EQ(splat_max_red(draw(f)), 0);
}

TEST_F(SplatGpuGui, SceneOverTheTexelLimitLeavesTheCard) {
    // Two splats are six texels.
    gpu->limit_texels(5);
    SplatCallback f = frame({{{0, 10, 0}, splat_iso(1.5f), 0xFFFFFFFFu}, {{1, 10, 0}, splat_iso(1.5f), 0xFFFFFFFFu}});
    EXPECT_EQ(splat_max_red(draw(f)), 0);
    EXPECT_TRUE(gpu->unusable());
    EXPECT_EQ(gpu->uploads().data, 0u);

    // The window notices on its next frame and paints on the processor for good.
    window->set_capture(false);
    SplatScene scene;
    scene.path = "/nonexistent/splat_gpu_gui/scene.ply";
    for (int i = 0; i < 4; ++i) {
        scene.centres.push_back({float(i), 0, 0});
        scene.covariances.push_back(splat_covariance({1, 0, 0, 0}, {0.2f, 0.2f, 0.2f}));
        scene.colours.push_back(0xFFFFFFFFu);
    }
    SplatWindow w;
    w.open = true;
    w.install_scene(scene);
    auto limited = SplatGpu::create();
    ASSERT_TRUE(limited.ok());
    limited.value()->limit_texels(5);
    w.splat_gpu = limited.value();
    Dataset recording;
    double cursor = 0;
    run_frames(3, [&] { w.show(recording, 0, cursor, ImVec2(0, 0), ImVec2(640, 480)); });
    EXPECT_TRUE(w.no_gpu);
    EXPECT_FALSE(w.splat_gpu);
    EXPECT_FALSE(w.splats_drawn_by_gpu);
}

TEST_F(SplatGpuGui, WidgetsDrawnAfterTheSplatView) {
    window->set_capture(true);
    SplatCallback f = frame({{{0, 10, 0}, splat_iso(1.5f), 0xFF0000FFu}});
    for (int n = 0; n < 2; ++n) {
        window->begin_frame(false);
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(240, 160), IM_COL32(0, 0, 0, 255));
        add_splat_view(list, ImVec2(10, 10), ImVec2(10 + kSplatSide, 10 + kSplatSide), f);
        // Drawn after the view by ImGui's own renderer: straight alpha again.
        list->AddRectFilled(ImVec2(100, 10), ImVec2(140, 50), IM_COL32(0, 255, 0, 128));
        list->AddRectFilled(ImVec2(20, 100), ImVec2(60, 140), IM_COL32(255, 255, 255, 255));
        window->end_frame();
    }
    const ui::RgbaImage& shot = window->last_frame();
    ASSERT_EQ(shot.width, 640);
    const auto at = [&](int x, int y) { return &shot.pixels[(std::size_t(y) * std::size_t(shot.width) + std::size_t(x)) * 4]; };
    EXPECT_GT(at(42, 42)[0], 200) << "the splat, red, at the view's centre";
    EXPECT_LT(at(42, 42)[1], 40);
    EXPECT_NEAR(at(120, 30)[1], 128, 3) << "half-transparent green over black";
    EXPECT_LT(at(120, 30)[0], 3);
    EXPECT_EQ(at(40, 120)[0], 255);
    EXPECT_EQ(at(40, 120)[2], 255);
    EXPECT_EQ(at(5, 5)[0], 0) << "nothing outside the view";
}

TEST_F(SplatGpuGui, WindowDrawsLikeTheProcessorPath) {
    // A wavy sheet of coloured splats, seen from 30 m.
    SplatScene scene;
    scene.path = "/nonexistent/splat_gpu_gui/scene.ply";
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            scene.centres.push_back({float(i - 20) * 0.5f, -2.0f * std::sin(float(i) * 0.2f) * std::cos(float(j) * 0.15f),
                                     float(j - 20) * 0.5f});
            scene.covariances.push_back(splat_covariance({1, 0, 0, 0}, {0.25f, 0.15f, 0.25f}));
            const auto r = std::uint32_t(128 + 120 * std::sin(float(i) * 0.1f)), g = std::uint32_t(128 + 120 * std::cos(float(j) * 0.12f));
            scene.colours.push_back(r | g << 8 | 200u << 16 | 230u << 24);
        }
    scene.total_in_file = scene.centres.size();
    window->set_capture(true);
    Dataset recording;
    const auto view_of = [&](bool cpu, ImVec4& view) {
        SplatWindow w;
        w.open = true;
        w.no_gpu = cpu;
        w.install_scene(scene);
        w.camera.distance = 30;
        double cursor = 0;
        const auto frame = [&] {
            window->begin_frame(false);
            w.show(recording, 0, cursor, ImVec2(0, 0), ImVec2(640, 480));
            window->end_frame();
        };
        frame();
        const bool ordered = test::eventually(
            [&] {
                return !w.sort_load && w.order_by_index && w.subset &&
                       w.order_by_index->size() == w.subset->indices->size();
            },
            frame);
        if (ordered) frame();  // the frame drawn in that order
        EXPECT_TRUE(ordered);
        EXPECT_EQ(w.splats_drawn_by_gpu, !cpu);
        view = w.last_view.value_or(ImVec4());
        return window->last_frame();
    };
    ImVec4 gv, cv;
    const ui::RgbaImage gl = view_of(false, gv);
    const ui::RgbaImage proc = view_of(true, cv);
    ASSERT_EQ(gv.x, cv.x);
    ASSERT_EQ(gv.w, cv.w);
    ASSERT_GT(gv.z - gv.x, 100.0f);
    double sum = 0;
    std::size_t n = 0, covered = 0;
    for (int y = int(gv.y) + 1; y < int(gv.w) - 1; ++y)
        for (int x = int(gv.x) + 1; x < int(gv.z) - 1; ++x) {
            const std::size_t o = (std::size_t(y) * std::size_t(gl.width) + std::size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) sum += std::abs(int(gl.pixels[o + c]) - int(proc.pixels[o + c]));
            covered += std::abs(int(gl.pixels[o]) - 16) + std::abs(int(gl.pixels[o + 1]) - 18) > 30;
            ++n;
        }
    EXPECT_GT(covered, n / 4) << "the sheet fills much of the view";
    EXPECT_LT(sum / double(n * 3), 3.0) << "mean difference per channel";
}

} // namespace
} // namespace vorn
