// The display subset, the far-to-near order and the processor drawing path.
#include "core/view3d/splat_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

namespace vorn {
namespace {

// Looks along +y from the origin with x to the right and z up. A point's depth is therefore its y
// less the eye's, and it lands at 400 + 500·x/depth, 300 − 500·z/depth on the screen.
SceneCamera splat_test_camera() {
    SceneCamera c;
    c.eye = {0, 0, 0};
    c.forward = {0, 1, 0};
    c.right = {1, 0, 0};
    c.up = {0, 0, 1};
    c.focal = 500;
    c.centre = {400, 300};
    return c;
}

const SplatViewRect kSplatTestView{0, 0, 800, 600};

TEST(SplatOrder, SubsetFollowsTheBudget) {
    struct Case {
        std::size_t count;
        std::uint64_t budget;
        std::size_t size, step;
    };
    // The step is the count over the budget, rounded up, and a budget of 0 means no limit. A
    // million splats at 300,000 give step 4 and 250,000 kept; 10 at 3 also give step 4 and keep 0,
    // 4 and 8.
    const Case cases[] = {{1'000'000, 300'000, 250'000, 4}, {10, 0, 10, 1}, {10, 50, 10, 1}, {10, 3, 3, 4}, {0, 5, 0, 1}};
    for (const Case& c : cases) {
        const auto s = splat_subset(c.count, c.budget);
        ASSERT_EQ(s.size(), c.size) << c.count << "/" << c.budget;
        if (s.size() > 1) {
            EXPECT_EQ(s[1] - s[0], c.step);
        }
    }
}

TEST(SplatOrder, FarToNearAndStable) {
    // Depth along +y: splat 2 is farthest, 0 and 3 share a depth.
    std::vector<std::array<float, 3>> centres{{0, 1, 0}, {0, 5, 0}, {0, 9, 0}, {0, 1, 0}, {0, 3, 0}};
    const std::vector<std::uint32_t> subset{0, 1, 2, 3, 4};
    EXPECT_EQ(splat_depth_order(centres, subset, {0, 1, 0}), (std::vector<std::uint32_t>{2, 1, 4, 0, 3}));
    // All at one depth: subset order.
    EXPECT_EQ(splat_depth_order(centres, subset, {1, 0, 0}), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    // Two splats closer than a bucket keep their subset order whichever is deeper.
    std::vector<std::array<float, 3>> close{{0, 0, 0}, {0, 4096, 0}, {0, 100.0001f, 0}, {0, 100.0002f, 0}};
    // The result holds positions in the subset, not splat numbers. That is why this call and the
    // next expect the same list although splats 2 and 3 have changed places in the subset.
    EXPECT_EQ(splat_depth_order(close, {0, 1, 2, 3}, {0, 1, 0}), (std::vector<std::uint32_t>{1, 2, 3, 0}));
    EXPECT_EQ(splat_depth_order(close, {0, 1, 3, 2}, {0, 1, 0}), (std::vector<std::uint32_t>{1, 2, 3, 0}));
    // NaN depths land in the nearest bucket and do not spoil the range.
    std::vector<std::array<float, 3>> nan{{0, 1, 0}, {0, std::nanf(""), 0}, {0, 2, 0}};
    // Splat 0 is the nearest real depth, so it shares the last bucket with the NaN splat 1 and
    // comes first by subset order.
    EXPECT_EQ(splat_depth_order(nan, {0, 1, 2}, {0, 1, 0}), (std::vector<std::uint32_t>{2, 0, 1}));
    EXPECT_TRUE(splat_depth_order(nan, {}, {0, 1, 0}).empty());
}

// The subset leaves out splat 1, so positions and splat numbers differ. Its depths are 1, 2 and 0:
// far to near that is positions 1, 0, 2, which by_index turns into splats 2, 0, 3.
TEST(SplatOrder, WorkerAnswersOnItsChannel) {
    auto scene = std::make_shared<SplatScene>();
    scene->centres = {{0, 1, 0}, {0, 3, 0}, {0, 2, 0}, {0, 0, 0}};
    auto subset = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 2, 3});
    auto [tx, rx] = make_channel<SplatOrder>();
    SplatSortRequest req{scene, subset, {0, 1, 0}, {0, 1, 0}, {1, 2, 3}, 7, 3, tx};
    std::thread t(splat_sort_worker, std::move(req));
    // Joining first means the answer is already in the channel, so try_recv needs no waiting.
    t.join();
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->by_position, (std::vector<std::uint32_t>{1, 0, 2}));
    EXPECT_EQ(*got->by_index, (std::vector<std::uint32_t>{2, 0, 3}));
    EXPECT_EQ(got->placement_generation, 7u);
    EXPECT_EQ(got->eye, (Vec3d{1, 2, 3}));
    // Nobody listening: the answer is dropped without harm.
    auto [tx2, rx2] = make_channel<SplatOrder>();
    { auto gone = std::move(rx2); }
    // Runs on the test's own thread, after the block above has destroyed the receiver.
    splat_sort_worker(SplatSortRequest{scene, subset, {0, 1, 0}, {}, {}, 0, 3, tx2});
}

TEST(SplatOrder, NearLimitAndTinySplats) {
    SceneCamera cam = splat_test_camera();
    // A variance of 1e-6 is a spread of 1 mm, which at 0.1 m and focal 500 is 5 pixels. The splat
    // is thus big enough to draw, and only the near limit decides the first two calls.
    const std::array<float, 6> tiny{1e-6f, 0, 0, 1e-6f, 0, 1e-6f};
    SplatMesh m;
    cam.eye = {0, -0.1, 0};
    project_splat(cam, kSplatTestView, 1, {0, 0, 0}, tiny, 0xFF00FF00u, m);
    EXPECT_TRUE(m.vertices.empty());
    cam.eye = {0, -0.1000001, 0};
    project_splat(cam, kSplatTestView, 1, {0, 0, 0}, tiny, 0xFF00FF00u, m);
    EXPECT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // Far off the view: culled.
    SplatMesh off;
    // Depth is about 10.1, so the centre lands near x = 400 + 500·100/10.1 ≈ 5350, far right of
    // the 800-pixel view.
    project_splat(cam, kSplatTestView, 1, {100, 10, 0}, tiny, 0xFF00FF00u, off);
    EXPECT_TRUE(off.vertices.empty());

    // Radii under a pixel are widened to 0.9 and the alpha byte falls by the same area ratio: 90 ·
    // (0.3/0.9)² = 10.
    const SplatFootprint fp = splat_footprint(0.3, 0.3, 90);
    EXPECT_TRUE(fp.drawn);
    EXPECT_NEAR(fp.e1, 0.9, 1e-12);
    EXPECT_NEAR(fp.e2, 0.9, 1e-12);
    EXPECT_NEAR(fp.alpha, 10, 1e-9);
    EXPECT_FALSE(splat_footprint(0.3, 0.3, 17).drawn);  // 17 / 9 < 2
    EXPECT_FALSE(splat_footprint(501, 400, 255).drawn);
    EXPECT_FALSE(splat_footprint(31, 0.4, 255).drawn);  // needle
}

TEST(SplatOrder, QuadColourAndOrientation) {
    const SceneCamera cam = splat_test_camera();
    // Elongated along world right + up, 10 m ahead.
    const double s = 0.05;
    // The six values are xx, xy, xz, yy, yz, zz. With xz at 0.99 of xx and zz, the variance is
    // 0.0995 along the diagonal and 0.0005 across it, or about 15.8 by 1.1 pixels at 10 m, so the
    // long axis is unmistakable.
    const std::array<float, 6> diag{float(s), 0, float(s * 0.99), 1e-8f, 0, float(s)};
    SplatMesh m;
    project_splat(cam, kSplatTestView, 1, {0, 10, 0}, diag, 0x80204060u, m);
    ASSERT_EQ(m.vertices.size(), 4u);
    // The long axis runs towards the top right of the screen (y down).
    const float ax = m.vertices[1].x - m.vertices[0].x, ay = m.vertices[1].y - m.vertices[0].y;
    EXPECT_GT(ax, 0);
    EXPECT_LT(ay, 0);
    // Premultiplied: alpha 128 scales each channel.
    const std::uint32_t c = m.vertices[0].colour;
    EXPECT_EQ(c >> 24, 128u);
    // The lowest byte is 0x60 = 96, and 96 · 128 / 255 rounds to 48.
    EXPECT_EQ(c & 0xFF, std::uint32_t(std::lround(0x60 * 128 / 255.0)));
    EXPECT_FLOAT_EQ(m.vertices[2].u, 1);
    EXPECT_FLOAT_EQ(m.vertices[3].v, 1);
}

// Drawing must not depend on how the work is split. Both caches are filled from the same scene,
// one with 1 thread and one with 8, and the two meshes share one depth order, so a difference can
// only come from the chunking.
TEST(SplatOrder, ChunkedPathGivesTheSameVerticesOnAnyThreadCount) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-20, 20), sc(0.01f, 0.3f);
    SplatScene scene;
    for (int i = 0; i < 3000; ++i) {
        scene.centres.push_back({pos(rng), pos(rng) + 40, pos(rng)});
        scene.covariances.push_back(splat_covariance({1, 0.1f, 0.2f, 0.3f}, {sc(rng), sc(rng), sc(rng)}));
        scene.colours.push_back(0xC0000000u | std::uint32_t(i));
    }
    // 3000 splats at a budget of 2000 give step 2 and a subset of 1500.
    const auto subset = splat_subset(scene.centres.size(), 2000);
    const Mat3d a{1, 0, 0, 0, 0, -1, 0, 1, 0};
    SplatTransformCache one, eight;
    ASSERT_TRUE(refresh_splat_transforms(one, scene, subset, a, {1, 2, 3}, 5, 1));
    ASSERT_TRUE(refresh_splat_transforms(eight, scene, subset, a, {1, 2, 3}, 5, 8));
    EXPECT_EQ(one.positions, eight.positions);
    // The return value tells whether the cache was rebuilt. Generation 5 and the subset length
    // both match what it holds, so nothing is recomputed; a changed placement needs a new
    // generation to be seen.
    EXPECT_FALSE(refresh_splat_transforms(eight, scene, subset, a, {1, 2, 3}, 5, 8));  // same generation and length
    SceneCamera cam = splat_test_camera();
    cam.eye = {0, -10, 0};
    const auto order = splat_depth_order(scene.centres, subset, {0, 0, 1});
    const SplatMesh m1 = build_splat_mesh(cam, kSplatTestView, 1, one, order, subset, scene.colours, 1);
    const SplatMesh m8 = build_splat_mesh(cam, kSplatTestView, 1, eight, order, subset, scene.colours, 8);
    ASSERT_FALSE(m1.vertices.empty());
    // Equal sizes must be asserted before memcmp, which reads m1's byte count from both buffers.
    ASSERT_EQ(m1.vertices.size(), m8.vertices.size());
    EXPECT_EQ(std::memcmp(m1.vertices.data(), m8.vertices.data(), m1.vertices.size() * sizeof(SplatVertex)), 0);
    EXPECT_EQ(m1.indices, m8.indices);
    EXPECT_TRUE(build_splat_mesh(cam, kSplatTestView, 1, one, {}, subset, scene.colours, 8).vertices.empty());
}

// An exception that escapes a std::thread ends the process, so the chunk runner has to carry it
// back. The chunk starting at 0 succeeds here and a later one throws.
TEST(SplatOrder, ChunkFaultReachesTheCaller) {
    EXPECT_THROW(run_splat_chunks(10, 4,
                                  [](std::size_t first, std::size_t, std::size_t) {
                                      if (first > 0) throw std::runtime_error("chunk");
                                  }),
                 std::runtime_error);
}

TEST(SplatOrder, MeshKeyAndSipHash) {
    const std::uint8_t bytes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // The single byte is zero, so this differs only if the length enters the hash. The next line
    // checks that a ninth byte, one past a whole 8-byte word, counts too.
    EXPECT_NE(siphash13(bytes, 1), siphash13(nullptr, 0));
    EXPECT_NE(siphash13(bytes, 9), siphash13(bytes, 8));
    const Vec3d eye{1, 2, 3}, fwd{0, 1, 0};
    const auto k = splat_mesh_key(eye, fwd, 640, 480, 1.0f, 3, 100);
    EXPECT_EQ(k, splat_mesh_key({1.009, 2, 3}, fwd, 640.7f, 480, 1.0f, 3, 100));  // below the rounding steps
    EXPECT_NE(k, splat_mesh_key({1.02, 2, 3}, fwd, 640, 480, 1.0f, 3, 100));
    EXPECT_NE(k, splat_mesh_key(eye, fwd, 640, 480, 1.02f, 3, 100));
    EXPECT_NE(k, splat_mesh_key(eye, fwd, 640, 480, 1.0f, 4, 100));
    // The view direction is keyed more finely than the eye: 0.0001 here changes the key, while
    // 0.009 m of eye movement does not.
    EXPECT_NE(k, splat_mesh_key(eye, {0, 1, 0.0001}, 640, 480, 1.0f, 3, 100));
}

TEST(SplatOrder, Sprite) {
    const auto px = splat_sprite_pixels();
    ASSERT_EQ(px.size(), 64u * 64 * 4);
    // Reads the first channel of column i, row j in a 64-wide image of four bytes per pixel.
    const auto at = [&](int i, int j) { return px[(std::size_t(j) * 64 + i) * 4]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_GT(at(31, 31), 250);
    EXPECT_EQ(px[(31 * 64 + 31) * 4 + 3], at(31, 31));  // premultiplied white
}

} // namespace
} // namespace vorn
