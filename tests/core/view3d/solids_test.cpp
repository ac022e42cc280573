#include "core/view3d/solids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vorn {
namespace {

// Looking north from 10 m south of the origin, 1 m up; 100-point focal.
SceneCamera north_camera() {
    SceneCamera c;
    c.eye = {0, -10, 1};
    c.right = {1, 0, 0};
    c.up = {0, 0, 1};
    c.forward = {0, 1, 0};
    c.focal = 100;
    c.centre = {400, 300};
    return c;
}

// A square in the plane y = `y`, facing the camera (towards −y) when `facing`.
ShadedFace wall(double y, std::uint32_t colour, bool facing = true, bool lit = true) {
    std::vector<Vec3d> v{{-1, y, 0}, {1, y, 0}, {1, y, 2}, {-1, y, 2}};
    if (!facing) std::reverse(v.begin(), v.end());
    return ShadedFace{v, colour, 0.0f, lit, false};
}

Vec3d face_normal(const ShadedFace& f) {
    const Vec3d& a = f.vertices[0];
    const Vec3d& b = f.vertices[1];
    const Vec3d& c = f.vertices[2];
    const Vec3d u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

Vec3d face_mean(const ShadedFace& f) {
    Vec3d m{0, 0, 0};
    for (const Vec3d& p : f.vertices)
        for (int k = 0; k < 3; ++k) m[k] += p[k] / double(f.vertices.size());
    return m;
}

double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(Solids, ProjectionStopsAtTheNearLimit) {
    const SceneCamera c = north_camera();
    const auto p = project_point(c, {2, 0, 3}); // 10 m ahead, 2 right, 2 up
    ASSERT_TRUE(p.has_value());
    EXPECT_FLOAT_EQ(p->first[0], 420.0f);
    EXPECT_FLOAT_EQ(p->first[1], 280.0f);
    EXPECT_DOUBLE_EQ(p->second, 10.0);
    SceneCamera at_origin = c;
    at_origin.eye = {0, 0, 0};
    EXPECT_FALSE(project_point(at_origin, {3, kNearLimit, 1}).has_value());
    EXPECT_TRUE(project_point(at_origin, {3, 0.0501, 1}).has_value());
    EXPECT_FALSE(project_point(c, {0, -20, 1}).has_value());

    EXPECT_TRUE(project_points_to_screen(c, {})->empty());
    EXPECT_FALSE(project_points_to_screen(c, {{0, 0, 0}, {0, -10.04, 0}, {1, 0, 0}}).has_value());
}

TEST(Solids, OrientAndBoxFacesLookOutward) {
    const ShadedFace flipped = orient_face_outward({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, 1}, 5, 0.25f);
    EXPECT_LT(face_normal(flipped)[2], 0); // turned away from the centre above
    EXPECT_TRUE(flipped.lit);
    EXPECT_FALSE(flipped.outline);
    EXPECT_EQ(flipped.colour, 5u);

    const std::vector<ShadedFace> box = box_faces({1, 2, 3}, {0, 0, 0}, 0.4f);
    ASSERT_EQ(box.size(), 6u);
    for (const ShadedFace& f : box) {
        EXPECT_EQ(f.colour, rgba_word(29, 32, 38));
        EXPECT_EQ(f.specular, 0.4f);
        const Vec3d m = face_mean(f);
        EXPECT_GT(dot(face_normal(f), {m[0] - 0.5, m[1] - 1, m[2] - 1.5}), 0);
    }
}

TEST(Solids, CarBodyIsFourMetresByOnePointNineWithoutABottom) {
    const std::vector<ShadedFace> car = build_car_body({1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(car.size(), 123u);
    double body_x = 0, body_y = 0;
    // The first 27 faces are the body shell.
    for (std::size_t i = 0; i < 27; ++i)
        for (const Vec3d& p : car[i].vertices) body_x = std::max(body_x, std::abs(p[0])), body_y = std::max(body_y, std::abs(p[1]));
    EXPECT_NEAR(2 * body_x, 4.0, 1e-12);
    EXPECT_NEAR(2 * body_y, 1.9, 1e-12);
    for (const ShadedFace& f : car) {
        EXPECT_TRUE(f.lit);
        EXPECT_FALSE(f.outline);
        // No face lies flat under the body at the sill.
        const bool on_floor = std::all_of(f.vertices.begin(), f.vertices.end(),
                                          [](const Vec3d& p) { return std::abs(p[2] + 0.16) < 1e-9; });
        EXPECT_FALSE(on_floor);
    }
    // The wheels touch the ground (body z down: nothing below z = 0).
    double lowest = -1;
    for (const ShadedFace& f : car)
        for (const Vec3d& p : f.vertices) lowest = std::max(lowest, p[2]);
    EXPECT_NEAR(lowest, 0.0, 1e-12);

    // The attitude maps body axes into the scene: x forward → north, y right
    // → east, z down → down.
    const std::vector<ShadedFace> turned = build_car_body({0, 1, 0, 1, 0, 0, 0, 0, -1});
    ASSERT_EQ(turned.size(), car.size());
    for (std::size_t i = 0; i < car.size(); ++i)
        for (std::size_t k = 0; k < car[i].vertices.size(); ++k) {
            const Vec3d& a = car[i].vertices[k];
            const Vec3d& b = turned[i].vertices[k];
            ASSERT_EQ(b, (Vec3d{a[1], a[0], -a[2]}));
        }
}

TEST(Solids, ShadingCullingAndOrder) {
    const SceneCamera c = north_camera();
    const std::uint32_t red = rgba_word(200, 100, 50, 255);

    // A lit face with its normal straight up, seen from above, no highlight:
    // d = 0.821… × 0.58 + 0.42, each channel truncated.
    SceneCamera above = c;
    above.eye = {0, 0, 10};
    above.forward = {0, 0, -1};
    above.up = {0, 1, 0};
    const ShadedFace ground{{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, rgba_word(200, 100, 50, 10), 0.0f, true,
                           true};
    const std::vector<PaintedFace> top = shade_faces(above, {ground});
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].colour, rgba_word(179, 89, 44, 255)); // opaque whatever the face's alpha
    EXPECT_TRUE(top[0].outline);
    EXPECT_EQ(top[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(top[0].depth, 10.0);

    struct Case {
        const char* what;
        std::vector<ShadedFace> faces;
        std::vector<std::uint32_t> painted; // colours' red bytes in paint order
    };
    const std::vector<Case> cases = {
        {"collinear", {ShadedFace{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, red, 0, false, false}}, {}},
        {"two vertices", {ShadedFace{{{0, 0, 0}, {1, 0, 0}}, red, 0, false, false}}, {}},
        {"a vertex at the near limit",
         {ShadedFace{{{0, 5, 0}, {1, 5, 0}, {0, -9.97, 2}}, red, 0, false, false}},
         {}},
        // Lit walls facing the camera: d = 0.6813…, so red 100, 150, 200 → 68, 102, 136.
        {"far to near", {wall(0, 100), wall(5, 150), wall(-5, 200)}, {102, 68, 136}},
        {"equal depths keep list order", {wall(0, 100), wall(0, 150), wall(0, 200)}, {68, 102, 136}},
        {"lit back face culled", {wall(0, 100, false)}, {}},
    };
    for (const Case& k : cases) {
        std::vector<std::uint32_t> reds;
        for (const PaintedFace& f : shade_faces(c, k.faces)) reds.push_back(f.colour & 0xFF);
        EXPECT_EQ(reds, k.painted) << k.what;
    }

    // Unlit faces are drawn from both sides with one brightness and no highlight.
    const std::vector<PaintedFace> front = shade_faces(c, {wall(0, red, true, false)});
    const std::vector<PaintedFace> back = shade_faces(c, {wall(0, red, false, false)});
    ASSERT_EQ(front.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(front[0].colour, back[0].colour);
    // |n · L| = 0.4506…: f = 0.4506 × 0.45 + 0.55.
    EXPECT_EQ(front[0].colour, rgba_word(150, 75, 37, 255));
}

TEST(Solids, FlatPainterListMatchesTheFaces) {
    // One buffer of points for every face: a face dropped at the near limit
    // after some of its points were projected leaves none behind, and a list
    // reused from a bigger frame holds only the new one.
    const SceneCamera c = north_camera();
    const ShadedFace pentagon{{{-1, 3, 0}, {1, 3, 0}, {1.5, 3, 1}, {0, 3, 2}, {-1.5, 3, 1}}, rgba_word(10, 20, 30), 0.0f,
                              false, true};
    const ShadedFace crossing{{{0, 5, 0}, {1, 5, 0}, {1, 5, 1}, {0, -9.97, 2}}, rgba_word(200, 0, 0), 0.0f, false, false};
    const std::vector<ShadedFace> faces{wall(0, 100), crossing, pentagon, wall(5, 150), wall(0, 200)};

    PaintedFaceList list;
    std::vector<ShadedFace> bigger(40, wall(1, 50));
    shade_faces_into(c, bigger, list);
    shade_faces_into(c, faces, list);
    const std::vector<PaintedFace> want = shade_faces(c, faces);
    ASSERT_EQ(list.faces.size(), 4u);
    ASSERT_EQ(want.size(), 4u);
    EXPECT_EQ(list.points.size(), 4u + 5u + 4u + 4u);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const PaintedFaceList::Face& f = list.faces[i];
        ASSERT_LE(f.first + f.count, list.points.size());
        const std::vector<ScreenPos> pts(list.points.begin() + std::ptrdiff_t(f.first),
                                         list.points.begin() + std::ptrdiff_t(f.first + f.count));
        EXPECT_EQ(pts, want[i].points) << i;
        EXPECT_EQ(f.colour, want[i].colour) << i;
        EXPECT_EQ(f.outline, want[i].outline) << i;
        EXPECT_EQ(f.depth, want[i].depth) << i;
    }
    // Far to near (15, 13, 10, 10 m); the two walls at 10 m in list order.
    EXPECT_EQ(list.faces[0].colour & 0xFF, 102u);
    EXPECT_EQ(list.faces[1].count, 5u);
    EXPECT_EQ(list.faces[2].colour & 0xFF, 68u);
    EXPECT_EQ(list.faces[3].colour & 0xFF, 136u);
}

TEST(Solids, HighlightBrightensTowardsWhite) {
    // The light's own direction seen from along it: a full highlight.
    SceneCamera c;
    c.eye = {kLightDirection[0] * 10, kLightDirection[1] * 10, kLightDirection[2] * 10};
    c.forward = {-kLightDirection[0], -kLightDirection[1], -kLightDirection[2]};
    c.right = {kLightDirection[1], -kLightDirection[0], 0};
    const double r = std::hypot(c.right[0], c.right[1]);
    c.right = {c.right[0] / r, c.right[1] / r, 0};
    c.up = {c.forward[1] * c.right[2] - c.forward[2] * c.right[1], c.forward[2] * c.right[0] - c.forward[0] * c.right[2],
            c.forward[0] * c.right[1] - c.forward[1] * c.right[0]};
    c.focal = 100;
    // A small square centred on the origin with its normal along the light.
    const Vec3d u = c.right, v = c.up;
    const auto corner = [&](double a, double b) {
        return Vec3d{a * u[0] + b * v[0], a * u[1] + b * v[1], a * u[2] + b * v[2]};
    };
    ShadedFace f{{corner(-1, -1), corner(-1, 1), corner(1, 1), corner(1, -1)}, rgba_word(100, 0, 0), 1.0f, true, false};
    const std::vector<PaintedFace> out = shade_faces(c, {f});
    ASSERT_EQ(out.size(), 1u);
    // d = 1; S = 0.8: 100 + 0.8 × 155 = 224; 0 + 0.8 × 255 = 204 (give or
    // take the last bit of the normal).
    const auto byte = [&](int k) { return int(out[0].colour >> (8 * k) & 0xFF); };
    EXPECT_NEAR(byte(0), 224, 1);
    EXPECT_NEAR(byte(1), 204, 1);
    EXPECT_EQ(byte(1), byte(2));
    EXPECT_EQ(byte(3), 255);
}

} // namespace
} // namespace vorn
