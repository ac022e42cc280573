// Finding the lens seam's doubled band on GoPro-sized faces of 1344 pixels:
// a random texture where, on each seam face, a band of columns is copied
// one seam width to the right and ends at a chosen position.
#include <gtest/gtest.h>

#include <map>

#include "core/video360/seam.h"
#include "synthetic.h"

namespace vorn::video360 {
namespace {

constexpr std::uint32_t kSize = 1344;
constexpr std::uint32_t kWidth = 50;  // the seam width every angle reports

// `ends`: face id → x inside the face where its copied band ends; faces not
// listed are textured without a band, `plain` faces are flat grey.
std::vector<Nv12Frame> seam_frames(const EacLayout& l, const std::map<int, std::uint32_t>& ends,
                                   const std::vector<int>& plain = {}) {
    std::vector<Nv12Frame> frames;
    std::uint32_t state = 12345;
    for (std::uint64_t t = 0; t < 2; ++t) {
        Nv12Frame f = testing::nv12(
            l.strip_width, l.strip_height,
            [&](std::uint32_t, std::uint32_t) {
                state = state * 1664525u + 1013904223u;
                return std::uint8_t(state >> 24);
            },
            [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; });
        for (const auto& face : l.faces) {
            if (face.track != t) continue;
            const std::uint32_t left = l.face_x0 + l.face_pitch * face.column;
            const bool flat = std::find(plain.begin(), plain.end(), face.number) != plain.end();
            const auto end = ends.find(face.number);
            for (std::uint32_t y = 0; y < f.height; ++y) {
                std::uint8_t* row = f.data.data() + std::size_t(y) * f.width;
                if (flat) std::fill(row + left, row + left + kSize, std::uint8_t(128));
                if (end == ends.end()) continue;
                for (std::uint32_t x = left + end->second - 80; x < left + end->second; ++x) row[x + kWidth] = row[x];
            }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

const std::vector<std::uint8_t> kWidths{kWidth};

TEST(Video360Seam, NothingToFind) {
    const EacLayout l = testing::gopro_layout(kSize, 32);
    const auto frames = seam_frames(l, {{0, 672}, {2, 672}, {3, 672}, {5, 672}});
    for (const auto& v : estimate_seam_offset(l, frames, {}, 1)) EXPECT_FALSE(v) << "empty widths";
    const auto plain = seam_frames(l, {}, {0, 2, 3, 5});
    for (const auto& v : estimate_seam_offset(l, plain, kWidths, 1)) EXPECT_FALSE(v) << "plain faces";
    for (const auto& v : estimate_seam_offset(l, std::span(frames).first(0), kWidths, 1)) EXPECT_FALSE(v) << "no frames";
}

TEST(Video360Seam, OneUsableFaceKeepsItsOwnPosition) {
    const EacLayout l = testing::gopro_layout(kSize, 32);
    const auto frames = seam_frames(l, {{2, 700}}, {0, 3, 5});
    const SeamPositions p = estimate_seam_offset(l, frames, kWidths, 1);
    ASSERT_TRUE(p[2]);
    // Every candidate whose window lies in the band correlates fully: the
    // largest of them wins, the one whose last sample is the band's last column.
    EXPECT_GE(*p[2], 700.0f);
    EXPECT_LT(*p[2], 702.0f);
    for (int id : {0, 1, 3, 4, 5}) EXPECT_FALSE(p[std::size_t(id)]) << id;
}

TEST(Video360Seam, TheMedianGoesToAllFourSeamFaces) {
    const EacLayout l = testing::gopro_layout(kSize, 32);
    const float alone = *estimate_seam_offset(l, seam_frames(l, {{2, 672}}, {0, 3, 5}), kWidths, 1)[2];
    // Offsets -2, 0 and +28 around the middle; the bottom face is flat.
    const auto frames = seam_frames(l, {{0, 670}, {2, 672}, {5, 700}}, {3});
    const SeamPositions p = estimate_seam_offset(l, frames, kWidths, 1);
    for (int id : {0, 2, 3, 5}) {
        ASSERT_TRUE(p[std::size_t(id)]) << id;
        EXPECT_FLOAT_EQ(*p[std::size_t(id)], alone) << id;
    }
    EXPECT_FALSE(p[1]);
    EXPECT_FALSE(p[4]);
}

} // namespace
} // namespace vorn::video360
