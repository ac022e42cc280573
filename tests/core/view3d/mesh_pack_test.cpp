// What the mesh renderer is given: the camera's perspective against the
// painter's own projection, the uniform block's layout, the smallest target
// and the draws kept inside the buffers.
#include "core/view3d/mesh_pack.h"

#include "core/view3d/splat_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace vorn {
namespace {

// Clip coordinates of scene point p.
std::array<double, 4> mesh_clip(const std::array<float, 16>& vp, const Vec3d& p) {
    std::array<double, 4> c{};
    // The matrix is column-major: entry 4 × c + r is column c, row r. The last column is added as
    // it stands, since a scene point has w = 1.
    for (int r = 0; r < 4; ++r)
        c[std::size_t(r)] = vp[std::size_t(r)] * p[0] + vp[std::size_t(4 + r)] * p[1] + vp[std::size_t(8 + r)] * p[2] +
                            vp[std::size_t(12 + r)];
    return c;
}

TEST(MeshPack, PerspectiveLandsWhereThePainterProjects) {
    // The window's own orbiting camera over a 300 × 200-point view at (40, 30).
    OrbitCamera orbit;
    orbit.target = {3, -5, 1};
    orbit.yaw = 0.6;
    orbit.pitch = 0.3;
    orbit.distance = 60;
    const SceneCamera cam = orbit_scene_camera(orbit, 40, 30, 300, 200);
    const auto vp = mesh_view_projection(cam, 300, 200);
    const Vec3d points[] = {{0, 0, 0}, {5, -20, 3}, {-8, -30, 0.5}, {20, 10, -4}};
    for (const Vec3d& p : points) {
        const auto screen = project_point(cam, p);
        ASSERT_TRUE(screen) << p[0];
        const auto c = mesh_clip(vp, p);
        // Behind the camera w would be negative and the division below would mirror the point, so
        // this has to hold first.
        ASSERT_GT(c[3], 0);
        // Clip coordinates run from −1 to 1, hence half the view's size, 150 and 100, as factors.
        // Clip y points up and screen y down, which is why y is subtracted from 1.
        const double sx = 40 + (c[0] / c[3] + 1) * 150, sy = 30 + (1 - c[1] / c[3]) * 100;
        EXPECT_NEAR(sx, screen->first[0], 1e-3);
        EXPECT_NEAR(sy, screen->first[1], 1e-3);
        EXPECT_NEAR(c[3], screen->second, 1e-3) << "w is the depth along the view";
    }
    // Depth: −1 at the near plane, 1 at the far one.
    const auto along = [&](double d) {
        // The point at depth d straight ahead of the eye.
        return Vec3d{cam.eye[0] + d * cam.forward[0], cam.eye[1] + d * cam.forward[1], cam.eye[2] + d * cam.forward[2]};
    };
    const auto near = mesh_clip(vp, along(kMeshNear)), far = mesh_clip(vp, along(kMeshFar));
    EXPECT_NEAR(near[2] / near[3], -1.0, 1e-4);
    EXPECT_NEAR(far[2] / far[3], 1.0, 1e-4);
}

TEST(MeshPack, UniformBlockLayout) {
    std::array<float, 16> vp{};
    // Sixteen different values, so a swapped or transposed entry cannot go unnoticed.
    for (int i = 0; i < 16; ++i) vp[std::size_t(i)] = float(i + 1);
    const MeshUniform u = mesh_uniform(vp, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {100.5, -200.25, 3}, {-0.35, -0.45, 0.82});
    // The offsets are fixed because the shader reads the block by position: 16 floats take 64
    // bytes, three padded columns of 16 bytes bring t to 112, and t itself brings light to 128.
    EXPECT_EQ(offsetof(MeshUniform, m0), 64u);
    EXPECT_EQ(offsetof(MeshUniform, t), 112u);
    EXPECT_EQ(offsetof(MeshUniform, light), 128u);
    EXPECT_EQ(u.vp, vp);
    EXPECT_EQ(u.m0, (std::array<float, 4>{1, 2, 3, 0})) << "columns, padded with 0";
    EXPECT_EQ(u.m1, (std::array<float, 4>{4, 5, 6, 0}));
    EXPECT_EQ(u.m2, (std::array<float, 4>{7, 8, 9, 0}));
    EXPECT_EQ(u.t, (std::array<float, 4>{100.5f, -200.25f, 3, 0}));
    EXPECT_EQ(u.light, (std::array<float, 4>{-0.35f, -0.45f, 0.82f, 0}));
}

TEST(MeshPack, TargetIsAtLeastSixteenPixelsASide) {
    struct Case {
        std::uint32_t w, h, tw, th;
    } cases[] = {{10, 8, 16, 16}, {0, 0, 16, 16}, {16, 300, 16, 300}, {17, 15, 17, 16}, {1920, 1080, 1920, 1080}};
    // Each side is raised on its own, so 17 × 15 becomes 17 × 16 and an empty view still gets a 16
    // × 16 target.
    for (const Case& c : cases)
        EXPECT_EQ(mesh_target_size(c.w, c.h), (std::array<std::uint32_t, 2>{c.tw, c.th})) << c.w << "x" << c.h;
}

TEST(MeshPack, DrawsOutsideTheBuffersAreDropped) {
    TexturedMesh m;
    m.vertices.resize(4);
    m.indices = {0, 1, 2, 0, 2, 3, 1, 2, 9};  // the last triangle names vertex 9 of 4
    m.textures.resize(1);
    const std::uint32_t huge = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* what;
        MeshDraw draw;
        bool kept;
    } cases[] = {
        {"both triangles", {0, 6, 0}, true},
        {"the second alone", {3, 3, 0}, true},
        {"up to the last index", {3, 6, 0}, false},
        {"one past the end", {4, 6, 0}, false},
        {"start past the end", {20, 3, 0}, false},
        {"a count that wraps 32 bits", {3, huge, 0}, false},
        {"a start that wraps 32 bits", {huge, 3, 0}, false},
        {"nothing to draw", {0, 0, 0}, false},
        {"an invalid material is the renderer's call", {0, 3, 7}, true},
    };
    // The draw {3, 6} ends exactly at index 9 but reaches the bad vertex, while {4, 6} would end
    // at 10. In 32 bits 3 + 4294967295 wraps to 2 and would look in range, so the sum needs a
    // wider type or a subtraction. Material 7 is kept although there is a single texture.
    for (const Case& c : cases) {
        m.draws = {c.draw};
        EXPECT_EQ(mesh_draws_in_range(m).size(), c.kept ? 1u : 0u) << c.what;
    }
    // The kept ones stay in file order.
    m.draws = {{3, 3, 0}, {6, 3, 0}, {0, 3, 0}};
    // The middle draw is the triangle naming vertex 9. The other two keep their places, with first
    // index 3 before 0, so nothing is sorted.
    const auto kept = mesh_draws_in_range(m);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first_index, 3u);
    EXPECT_EQ(kept[1].first_index, 0u);
}

} // namespace
} // namespace vorn
