// The geometry and colour rules of a 360-degree view, on synthetic NV12
// tracks laid out on the GoPro face table with faces of 64 pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "core/video360/projection.h"
#include "synthetic.h"

namespace vorn::video360 {
namespace {

using testing::gopro_layout;
using testing::nv12;
using testing::plain_faces;
using testing::textured_pair;

TEST(Video360Aim, FaceChoiceTiesAndHints) {
    const EacLayout l = gopro_layout(64);
    struct Case {
        Vec3 d;
        std::uint8_t hint_in;
        int face;
        std::uint8_t hint_out;
        float px, py;
    };
    const Case cases[] = {
        {{0, 0, 1}, kNoHint, 1, 1, 8 + 64 + 32, 32},       // straight ahead: the front face's centre
        {{1, 0, 1}, kNoHint, 2, 2, 8 + 128, 32},           // equal scores: the higher id
        {{0.5f, 0, 1}, 1, 1, 1, NAN, NAN},                 // a valid hint is kept
        {{0, 0, 1}, 0, 1, 1, 8 + 64 + 32, 32},             // a hint facing away searches again
        {{0, 0, 0}, kNoHint, -1, kNoHint, NAN, NAN},       // no direction: no face, hint left
    };
    for (const Case& c : cases) {
        std::uint8_t hint = c.hint_in;
        const Aim a = eac_direction_to_pixel(l, c.d, hint);
        EXPECT_EQ(a.face, c.face) << c.d[0] << "," << c.d[1] << "," << c.d[2];
        EXPECT_EQ(hint, c.hint_out);
        if (!std::isnan(c.px)) {
            EXPECT_NEAR(a.px, c.px, 1e-3);
            EXPECT_NEAR(a.py, c.py, 1e-3);
        }
    }
    std::uint8_t hint = kNoHint;
    const auto frames = textured_pair(l);
    EXPECT_EQ(eac_direction_to_pixel(EacLayout{}, {0, 0, 1}, hint).face, -1) << "a layout without placed faces";
    EXPECT_EQ(eac_sample_rgb(EacLayout{}, frames, {0, 0, 1}, hint), (Rgb{0, 0, 0}));
}

TEST(Video360Sample, MissingTracksShortFramesAndBorders) {
    const EacLayout l = gopro_layout(64);
    const auto frames = textured_pair(l);
    EXPECT_EQ(nv12_sample_rgb({}, 0, 10, 10), (Rgb{0, 0, 0})) << "an empty list";
    EXPECT_EQ(nv12_sample_rgb(frames, 5, 20.3f, 11.7f), nv12_sample_rgb(frames, 0, 20.3f, 11.7f))
        << "a missing track reads the first frame";
    auto short_frame = frames[0];
    short_frame.data.resize(short_frame.data.size() - 1);
    EXPECT_EQ(nv12_sample_rgb(std::span(&short_frame, 1), 0, 10, 10), (Rgb{0, 0, 0})) << "a buffer short of its size";
    // One pixel wide: no chroma plane to read, so black rather than a read past the buffer.
    const Nv12Frame thin = nv12(1, 8, [](std::uint32_t, std::uint32_t) { return std::uint8_t(200); },
                                [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; });
    EXPECT_EQ(nv12_sample_rgb(std::span(&thin, 1), 0, 0.5f, 3), (Rgb{0, 0, 0}));
    // Inside, the fast path and the clamped sampler agree; at the borders the
    // clamped one answers (and the sanitizer checks that nothing is read past the frame).
    const float w = float(frames[0].width), h = float(frames[0].height);
    const float points[][2] = {{20.3f, 11.7f}, {0, 0}, {w, h}, {w - 0.2f, 3}, {-5, h + 9}};
    for (const auto& p : points) {
        const Rgb a = nv12_sample_rgb(frames, 1, p[0], p[1]);
        const Rgb b = frames[1].sample_rgb(p[0], p[1]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-5) << p[0] << "," << p[1];
    }
}

Vec3 on_face(const EacLayout& l, int face, float eu, float ev) {
    const auto& f = l.faces[std::size_t(face)];
    const float u = std::tan(eu * 0.7853982f), v = std::tan(ev * 0.7853982f);
    return {f.forward[0] + u * f.right[0] + v * f.down[0], f.forward[1] + u * f.right[1] + v * f.down[1],
            f.forward[2] + u * f.right[2] + v * f.down[2]};
}

TEST(Video360Sample, TapsCrossTheBorderOntoTheNeighbourFace) {
    const EacLayout l = gopro_layout(64);
    // Front 200, top 40: above the front face's top edge lies the strip's margin, not the top face.
    const auto frames = plain_faces(l, {90, 200, 90, 90, 90, 40});
    std::uint8_t hint = kNoHint;
    const Rgb edge = eac_sample_rgb(l, frames, on_face(l, 1, 0, -0.999f), hint);
    EXPECT_LT(edge[0], 150 / 255.0f);
    EXPECT_GT(edge[0], 39 / 255.0f);
    hint = kNoHint;
    EXPECT_FLOAT_EQ(eac_sample_rgb(l, frames, on_face(l, 1, 0, -0.95f), hint)[0], 200 / 255.0f)
        << "3 % from the border: neither taps nor matching";
}

TEST(Video360Sample, EdgeColourMatching) {
    const EacLayout l = gopro_layout(64);
    // At eu 0.975 the pixel is in the edge band yet its four texels are inside the face.
    const Vec3 d = on_face(l, 1, 0.975f, 0);
    std::uint8_t hint = 1;
    const float eu = eac_direction_to_pixel(l, d, hint).eu;
    const float w = (1 - (1 - eu) / 0.03f) * 0.5f;

    // Two plain faces: the front is pulled towards its right neighbour by w of the step.
    auto frames = plain_faces(l, {90, 200, 100, 90, 90, 90});
    hint = 1;
    EXPECT_NEAR(eac_sample_rgb(l, frames, d, hint)[0], (200 + w * (100 - 200)) / 255.0f, 1e-4);

    // A neighbour more than about 26° out of line is not matched.
    EacLayout skew = l;
    const float n = std::sqrt(1 + 0.36f);
    skew.faces[2].forward = {1 / n, 0, -0.6f / n};
    hint = 1;
    EXPECT_FLOAT_EQ(eac_sample_rgb(skew, frames, d, hint)[0], 200 / 255.0f);

    // A step smaller than the local gradient is left alone: the front rises by
    // 4 a pixel to 252 at its last column (edge value 254), the neighbour is 255.
    const auto ramp = [&](std::uint8_t right_face) {
        return std::vector{nv12(
                               l.strip_width, l.strip_height,
                               [&](std::uint32_t x, std::uint32_t) -> std::uint8_t {
                                   if (x >= 8 + 128) return right_face;
                                   return x >= 8 + 64 ? std::uint8_t(4 * (x - 72)) : 90;
                               },
                               [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; }),
                           frames[1]};
    };
    const auto gentle = ramp(255);
    hint = 1;
    const Aim a = eac_direction_to_pixel(l, d, hint);
    const float plain = nv12_sample_rgb(gentle, 0, a.px, a.py)[0];
    hint = 1;
    EXPECT_FLOAT_EQ(eac_sample_rgb(l, gentle, d, hint)[0], plain);
    const auto steep = ramp(0);
    hint = 1;
    EXPECT_LT(eac_sample_rgb(l, steep, d, hint)[0], plain - 0.05f);
}

TEST(Video360Geometry, ViewRotation) {
    const auto r = video360_view_rotation(std::nullopt, 0);
    EXPECT_FALSE(r) << "nothing to correct";
    const auto mount = video360_view_rotation(std::nullopt, 90);
    ASSERT_TRUE(mount);
    EXPECT_NEAR((*mount)[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR((*mount)[3], std::sqrt(0.5f), 1e-6);
    EXPECT_FALSE(video360_view_rotation(Vec3{0.1f, -1, 0}, 0)) << "an up vector pointing down is ignored";
    EXPECT_FALSE(video360_view_rotation(Vec3{0, 0, 0}, 0)) << "a zero up vector is ignored";
    // A camera leaning 10° to its right: the correction turns the view's up onto the measured up.
    const Vec3 up{std::sin(0.17453292f), std::cos(0.17453292f), 0};
    const auto level = video360_view_rotation(up, 0);
    ASSERT_TRUE(level);
    const Vec3 turned = quat_rotate(*level, {0, 1, 0});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(turned[i], up[i], 1e-5);
}

TEST(Video360Geometry, OutputSizeRule) {
    const std::uint32_t cases[][4] = {
        {0, 0, 16, 16}, {3840, 2160, 1280, 720}, {1000, 1000, 720, 720}, {640, 360, 640, 360}, {5000, 10, 1280, 16},
    };
    for (const auto& c : cases) {
        const OutputSize s = video360_output_size(c[0], c[1]);
        EXPECT_EQ(s.width, c[2]) << c[0] << "x" << c[1];
        EXPECT_EQ(s.height, c[3]) << c[0] << "x" << c[1];
    }
}

TEST(Video360Geometry, RayBasisMatchesThePixelCentres) {
    const Quat q = video360_orientation(std::nullopt, 30, -10);
    const ViewRayBasis b = view_ray_basis(q, 90, 40, 20);
    const float t = 1;  // tan(45°)
    const Vec3 expected = quat_rotate(q, {(2 * (7 + 0.5f) / 40 - 1) * t, (1 - 2 * (13 + 0.5f) / 20) * t * 0.5f, 1});
    const Vec3 ray = b.ray(7, 13);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ray[i], expected[i], 1e-5);
}

TEST(Video360Geometry, ProxyLenses) {
    const float w = 400, h = 200, r45 = 0.314f * h * 0.7853982f;
    const struct {
        Vec3 d;
        float x, y;
    } cases[] = {
        {{0, 0, 1}, 100, 100},        // the left lens's centre
        {{0, 0, -1}, 300, 100},       // behind: the right lens
        {{1, 0, 1}, 100 + r45, 100},  // 45° right
        {{1, 0, -1}, 300 - r45, 100}, // behind and right: mirrored on the rear lens
        {{0, 1, 1}, 100, 100 - r45},  // 45° up
    };
    for (const auto& c : cases) {
        const auto p = lrv_pixel(c.d, w, h);
        EXPECT_NEAR(p[0], c.x, 1e-3) << c.d[0] << "," << c.d[1] << "," << c.d[2];
        EXPECT_NEAR(p[1], c.y, 1e-3) << c.d[0] << "," << c.d[1] << "," << c.d[2];
    }
}

TEST(Video360Geometry, TracksNeeded) {
    const EacLayout l = gopro_layout(64);
    using Need = std::array<bool, 2>;
    EXPECT_EQ(video360_tracks_needed(l, 1280, 720, std::nullopt, 0, 0, 60), (Need{true, false}));
    EXPECT_EQ(video360_tracks_needed(l, 1280, 720, std::nullopt, 180, 0, 60), (Need{false, true}));
    EXPECT_EQ(video360_tracks_needed(l, 1280, 720, std::nullopt, 0, 90, 60), (Need{false, true}));
    EXPECT_EQ(video360_tracks_needed(l, 1280, 720, std::nullopt, 45, 30, 120), (Need{true, true}));
    EXPECT_EQ(video360_tracks_needed(EacLayout{}, 1280, 720, std::nullopt, 0, 0, 60), (Need{true, true}))
        << "no placed face: both";
}

TEST(Video360Stitch, TheSeamZoneShiftsBySeamWidth) {
    const EacLayout l = gopro_layout(64);
    const auto frames = textured_pair(l);
    const Vec3 d{-1, 0, 0};  // the left face's centre, where its seam is put
    const auto at = l.direction_to_face_uv(d);
    ASSERT_EQ(at.number, 0);
    StitchParams s;
    s.seam_x[0] = 32;
    EXPECT_EQ(stitched_sample_rgb(l, frames, d, s), tesk::video::sample_rgb(frames, 0, at.x, at.y))
        << "without widths the zone is there but the shift is zero";
    // A width of 10: the doubled band starts half a width before the seam value.
    s.widths = {10};
    s.seam_x[0] = 37;
    EXPECT_EQ(stitched_sample_rgb(l, frames, d, s), tesk::video::sample_rgb(frames, 0, at.x + 10, at.y))
        << "where the band starts the sample moves right by the whole width";
    s.seam_x[0] = 32;  // 5 pixels into the 13.33-pixel zone
    EXPECT_EQ(stitched_sample_rgb(l, frames, d, s),
              tesk::video::sample_rgb(frames, 0, at.x + 10 * (1 - 5 / (64 * 18.75f / 90)), at.y));
    s.seam_x[0] = 40;  // 3 pixels before the band: blended towards the shifted sample
    const Rgb a = tesk::video::sample_rgb(frames, 0, at.x, at.y), b = tesk::video::sample_rgb(frames, 0, at.x + 10, at.y);
    const Rgb blended = stitched_sample_rgb(l, frames, d, s);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(blended[c], a[c] + 0.4f * (b[c] - a[c]), 1e-6);
    std::uint8_t hint = kNoHint;
    s.seam_x[0].reset();
    EXPECT_EQ(stitched_sample_rgb(l, frames, d, s), eac_sample_rgb(l, frames, d, hint)) << "no seam on that face";
}

} // namespace
} // namespace vorn::video360
