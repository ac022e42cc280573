// The splat scene as the graphics card receives it, and the footprint rules
// its vertex stage applies.
#include "core/view3d/splat_pack.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace vorn {
namespace {

TEST(SplatPack, TwelveWordsPerSplatInSceneOrder) {
    SplatScene s;
    s.centres = {{1.5f, -2.0f, 3.25f}, {0.0f, 0.0f, 1e-7f}};
    s.covariances = {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {1, 0, 0, 1, 0, 1}};
    // A colour word whose bits read as a float NaN must still arrive unchanged.
    s.colours = {0xFFC00001u, 0x7F800001u};
    const auto w = pack_splat_data(s);
    ASSERT_EQ(w.size(), 24u);
    const auto f = [&](std::size_t i) { return std::bit_cast<float>(w[i]); };
    EXPECT_EQ(f(0), 1.5f);
    EXPECT_EQ(f(1), -2.0f);
    EXPECT_EQ(f(2), 3.25f);
    EXPECT_EQ(w[3], 0xFFC00001u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f(4 + k), s.covariances[0][k]);
    EXPECT_EQ(f(8), 0.5f);
    EXPECT_EQ(f(9), 0.6f);
    EXPECT_EQ(w[10], 0u);
    EXPECT_EQ(w[11], 0u);
    EXPECT_EQ(f(14), 1e-7f);
    EXPECT_EQ(w[15], 0x7F800001u);
}

TEST(SplatPack, EmptyOrRaggedSceneKeepsWholeSplatsOnly) {
    SplatScene s;
    EXPECT_TRUE(pack_splat_data(s).empty());
    s.centres = {{1, 2, 3}, {4, 5, 6}};
    s.covariances = {{1, 0, 0, 1, 0, 1}};
    s.colours = {1u, 2u};
    EXPECT_EQ(pack_splat_data(s).size(), kSplatPackedWords);
}

TEST(SplatPack, UniformIsNineVec4InBlockOrder) {
    SceneCamera cam;
    cam.eye = {10, 20, 30};
    cam.right = {1, 0, 0};
    cam.up = {0, 0, 1};
    cam.forward = {0, 1, 0};
    cam.focal = 250;
    const std::array<double, 9> a{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const SplatUniform u = splat_uniform(a, {100, 200, -5}, cam, 640, 480, 2.0f);
    float raw[36];
    std::memcpy(raw, &u, sizeof raw);
    const float expected[36] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 100, 200, -5, 0, 1, 0, 0, 0,
                                0, 0, 1, 0, 0, 1, 0, 0, 10, 20, 30, 0, 250, 640, 480, 4};
    for (int i = 0; i < 36; ++i) EXPECT_EQ(raw[i], expected[i]) << "float " << i;
}

TEST(SplatPack, EllipseAxisAndRadii) {
    // Isotropic: no major axis of its own, (1, 0) and equal radii.
    const SplatEllipse iso = splat_gpu_ellipse(4.0f, 0.0f, 4.0f);
    EXPECT_EQ(iso.axis[0], 1.0f);
    EXPECT_EQ(iso.axis[1], 0.0f);
    EXPECT_FLOAT_EQ(iso.e1, 6.0f);
    EXPECT_FLOAT_EQ(iso.e2, 6.0f);
    // Wider than tall: the axis lies along x; taller: along y.
    const SplatEllipse wide = splat_gpu_ellipse(9.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(wide.e1, 9.0f);
    EXPECT_FLOAT_EQ(wide.e2, 3.0f);
    const SplatEllipse tall = splat_gpu_ellipse(1.0f, 0.0f, 9.0f);
    EXPECT_NEAR(std::abs(tall.axis[1]), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(tall.e1, 9.0f);
    // Tilted at 45°: the major axis is the diagonal.
    const SplatEllipse tilted = splat_gpu_ellipse(5.0f, 4.0f, 5.0f);
    EXPECT_NEAR(tilted.axis[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(tilted.axis[1], std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(tilted.e1, 9.0f);
    EXPECT_FLOAT_EQ(tilted.e2, 3.0f);
}

TEST(SplatPack, FootprintRules) {
    struct Case {
        float e1, e2, alpha;
        bool drawn;
        float out_e1, out_e2, out_alpha;
    };
    const float faint = 1.0f / 255;
    const Case cases[] = {
        {0.3f, 0.3f, 1.0f, true, 0.9f, 0.9f, 1.0f / 9},  // sub-pixel: widened, alpha spread
        {5, 5, 0.5f, true, 5, 5, 0.5f},
        {5, 0.3f, 1.0f, true, 5, 0.9f, 1.0f / 3},
        {15, 0.3f, 1.0f, true, 15, 0.9f, 1.0f / 3},   // thin but not a needle (15 < 60 · 0.3)
        {30, 0.4f, 1.0f, false, 30, 0.4f, 1.0f},      // needle: e2 < 0.5, e1 > 60 e2
        {600, 600, 1.0f, true, 600, 600, 1.0f},
        {600.5f, 10, 1.0f, false, 0, 0, 0},            // too large
        {0.8f, 0.9f, 1.0f, true, 0.9f, 0.9f, 0.8f / 0.9f},
    };
    for (const Case& c : cases) {
        const SplatGpuFootprint fp = splat_gpu_footprint(c.e1, c.e2, c.alpha);
        EXPECT_EQ(fp.drawn, c.drawn) << c.e1 << " " << c.e2;
        if (!fp.drawn || !c.drawn) continue;
        EXPECT_NEAR(fp.e1, c.out_e1, 1e-5f) << c.e1 << " " << c.e2;
        EXPECT_NEAR(fp.e2, c.out_e2, 1e-5f) << c.e1 << " " << c.e2;
        EXPECT_NEAR(fp.alpha, c.out_alpha, 1e-6f) << c.e1 << " " << c.e2;
    }
    // Alpha byte 1 is never drawn, whatever the size.
    for (float e : {0.2f, 0.9f, 3.0f, 50.0f, 400.0f})
        EXPECT_FALSE(splat_gpu_footprint(e, e, faint).drawn) << e;
    // Byte 3 is drawn at full size but not once spread over a sub-pixel footprint.
    EXPECT_TRUE(splat_gpu_footprint(3, 3, 3.0f / 255).drawn);
    EXPECT_FALSE(splat_gpu_footprint(0.5f, 0.5f, 3.0f / 255).drawn);
}

} // namespace
} // namespace vorn
