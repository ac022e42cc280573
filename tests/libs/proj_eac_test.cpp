// Quaternions and the equi-angular cubemap mapping between viewing
// directions and pixels of the two EAC strips.
#include <gtest/gtest.h>

#include <cmath>

#include "tesk-proj/eac.h"
#include "tesk-video/probe.h"

using namespace tesk::proj;

namespace {

Vec3 rotate(const Quat& q, const Vec3& v) {
    // v' = v + 2w (u × v) + 2 u × (u × v), u the vector part.
    const Vec3 u{q[1], q[2], q[3]};
    const auto cross = [](const Vec3& a, const Vec3& b) {
        return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const Vec3 t = cross(u, v);
    const Vec3 t2 = cross(u, t);
    return {v[0] + 2 * q[0] * t[0] + 2 * t2[0], v[1] + 2 * q[0] * t[1] + 2 * t2[1], v[2] + 2 * q[0] * t[2] + 2 * t2[2]};
}

void expect_vec(const Vec3& a, const Vec3& b, float tol = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

// A GoPro MAX strip: 4096 × 1344 with three 1344-pixel faces from x = 32,
// optionally in a taller frame so the faces sit below a band.
EacLayout max_layout(std::uint32_t strip_height = 1344) {
    EacLayout l = tesk::video::gopro_eac_faces();
    l.strip_width = 4096;
    l.strip_height = strip_height;
    l.face_size = l.face_pitch = 1344;
    l.face_x0 = 32;
    return l;
}

} // namespace

TEST(ProjQuat, FromToAndEuler) {
    EXPECT_EQ(quat_from_to({1, 0, 0}, {1, 0, 0}), (Quat{1, 0, 0, 0}));
    // Opposite directions: half a turn about (0, 0, 1) × (1, 0, 0) = (0, 1, 0).
    EXPECT_EQ(quat_from_to({0, 0, 1}, {0, 0, -1}), (Quat{-4.371139e-8f, 0, 1, 0}));
    const Quat flip_x = quat_from_to({1, 0, 0}, {-1, 0, 0});  // |a.x| ≥ 0.9: axis from Y
    expect_vec(rotate(flip_x, {1, 0, 0}), {-1, 0, 0});
    // Unnormalised inputs: +Z onto +Y by 90°.
    const Quat q = quat_from_to({0, 0, 2}, {0, 3, 0});
    expect_vec(rotate(q, {0, 0, 1}), {0, 1, 0});
    EXPECT_NEAR(std::acos(q[0]) * 2, 1.5707964f, 1e-5f);

    EXPECT_EQ(quat_from_euler(0, 0, 0), (Quat{1, 0, 0, 0}));
    // Yaw then pitch then roll, composed qY · qX · qZ.
    const Quat e = quat_from_euler(0.3f, -0.2f, 0.5f);
    const Vec3 v{0.2f, 0.4f, 0.9f};
    const Vec3 composed = rotate(quat_from_euler(0.3f, 0, 0), rotate(quat_from_euler(0, -0.2f, 0), rotate(quat_from_euler(0, 0, 0.5f), v)));
    expect_vec(rotate(e, v), composed);
    expect_vec(rotate(quat_from_euler(float(M_PI / 2), 0, 0), {0, 0, 1}), {1, 0, 0});
}

TEST(ProjEac, FaceCentresAndEdges) {
    for (const std::uint32_t strip_height : {1344u, 1400u}) {
        const EacLayout l = max_layout(strip_height);
        const float top = float((strip_height - 1344) / 2);
        for (std::uint8_t n = 0; n < 6; ++n) {
            const Face& f = l.face(n);
            EXPECT_EQ(f.number, n);
            const FaceUv uv = l.direction_to_face_uv(f.forward);
            EXPECT_EQ(uv.number, n);
            EXPECT_EQ(uv.track, f.track);
            EXPECT_NEAR(uv.x, 32 + 1344 * float(f.column) + 672, 1e-2f);
            EXPECT_NEAR(uv.y, top + 672, 1e-2f);
            // Left edge: 45° off the centre, towards −right.
            const auto edge = l.pixel_to_direction(f.track, 32 + 1344 * float(f.column), top + 672);
            ASSERT_TRUE(edge);
            const float s = 1 / std::sqrt(2.0f);
            expect_vec(*edge, {s * (f.forward[0] - f.right[0]), s * (f.forward[1] - f.right[1]),
                               s * (f.forward[2] - f.right[2])});
        }
    }
}

TEST(ProjEac, PixelDirectionRoundTrip) {
    const EacLayout l = max_layout(1400);
    for (std::uint64_t track : {0u, 1u})
        for (float x : {40.5f, 700.f, 1376.f, 2000.25f, 3000.f, 4063.5f})
            for (float y : {28.5f, 400.f, 1000.f, 1371.f}) {
                const auto d = l.pixel_to_direction(track, x, y);
                ASSERT_TRUE(d) << x << "," << y;
                EXPECT_NEAR(std::hypot((*d)[0], (*d)[1], (*d)[2]), 1.0f, 1e-5f);
                const FaceUv uv = l.direction_to_face_uv(*d);
                // Pixels right on a seam may land on the neighbour face; elsewhere exact.
                if (x == 1376.f) continue;
                EXPECT_EQ(uv.track, track);
                EXPECT_NEAR(uv.x, x, 0.05f);
                EXPECT_NEAR(uv.y, y, 0.05f);
            }
}

TEST(ProjEac, NoFaceAndTies) {
    const EacLayout l = max_layout(1400);
    EXPECT_EQ(l.direction_to_face_uv({0, 0, 0}).number, 255);
    EXPECT_FALSE(l.pixel_to_direction(7, 100, 100));
    EXPECT_FALSE(l.pixel_to_direction(0, 100, 27.5f));   // above the faces
    EXPECT_FALSE(l.pixel_to_direction(0, 100, 1372.f));  // below
    EXPECT_FALSE(l.pixel_to_direction(0, 31.f, 100));    // left of column 0
    EXPECT_FALSE(l.pixel_to_direction(0, 4064.f, 100));  // right of column 2
    // Halfway between face 0 (−X) and face 1 (+Z): the later face wins.
    EXPECT_EQ(l.direction_to_face_uv({-1, 0, 1}).number, 1);
    EXPECT_EQ(l.direction_to_face_uv({0, 0, 1}).number, 1);
}
