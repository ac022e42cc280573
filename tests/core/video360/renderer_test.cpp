// The processor renderer: the cache's second-request rule, its bounds and
// equality, the chunked threads, and the pictures from maps and from rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/video360/renderer.h"
#include "synthetic.h"

namespace vorn::video360 {
namespace {

// The order of the members matters: frames is built from layout, so layout has to be initialised
// first.
struct Fixture {
    EacLayout layout = testing::gopro_layout(64);
    std::vector<Nv12Frame> frames = testing::textured_pair(layout);
};

// Only yaw, field of view and correction vary; size and pitch stay fixed, so two calls with equal
// arguments are the same request to the cache.
RgbaFrame view(Video360Cache& cache, const Fixture& f, float yaw, float fov = 90,
               const std::optional<Quat>& correction = std::nullopt) {
    return video360_process_frame(cache, f.layout, f.frames, 64, 48, std::nullopt, correction, yaw, 10, fov);
}

TEST(Video360Cache, SecondRequestBuildsTheMapThirdOnlySamples) {
    Fixture f;
    Video360Cache cache;
    const RgbaFrame by_rays = view(cache, f, 20);
    EXPECT_TRUE(cache.maps.empty());
    // The first request is drawn by rays and only noted as pending; the second finds that note,
    // builds the map and removes it.
    ASSERT_EQ(cache.pending.size(), 1u);
    const RgbaFrame built = view(cache, f, 20);
    ASSERT_EQ(cache.maps.size(), 1u);
    EXPECT_TRUE(cache.pending.empty());
    const Video360Map* map = &cache.maps.front();
    const RgbaFrame sampled = view(cache, f, 20);
    EXPECT_EQ(&cache.maps.front(), map) << "the same map, not rebuilt";
    EXPECT_EQ(cache.maps.size(), 1u);
    EXPECT_TRUE(cache.pending.empty());
    // A map entry reads exactly where the ray would: the three pictures are one.
    EXPECT_EQ(by_rays.width, 64u);
    EXPECT_EQ(by_rays.height, 48u);
    EXPECT_EQ(by_rays.pixels, built.pixels);
    EXPECT_EQ(by_rays.pixels, sampled.pixels);
}

TEST(Video360Cache, AtMostFourMapsLeastRecentlyUsedDropped) {
    Fixture f;
    Video360Cache cache;
    // Each yaw is asked for twice because one request alone builds nothing. After yaws 0 to 40 the
    // maps run from the newest at the front: 40, 30, 20, 10.
    for (int yaw = 0; yaw < 5; ++yaw) {
        view(cache, f, float(yaw * 10));
        view(cache, f, float(yaw * 10));
    }
    ASSERT_EQ(cache.maps.size(), 4u);
    EXPECT_EQ(cache.maps.front().params.yaw, 40.0f);
    EXPECT_EQ(cache.maps.back().params.yaw, 10.0f) << "yaw 0 was the least recently used";
    // Twelve views asked for once each build no map; they only fill the pending list, which must
    // stop at its bound.
    for (int i = 0; i < 12; ++i) view(cache, f, 100.0f + float(i));
    EXPECT_EQ(cache.pending.size(), Video360Cache::kMaxPending);
}

TEST(Video360Cache, NaNAndOneBitNeverMatch) {
    Fixture f;
    Video360Cache cache;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal even to itself, so no request finds an earlier one and each adds a
    // pending entry of its own.
    for (int i = 0; i < 3; ++i) view(cache, f, 0, nan);
    EXPECT_TRUE(cache.maps.empty()) << "a NaN field of view is never equal";
    EXPECT_EQ(cache.pending.size(), 3u);

    Video360Cache c2;
    const Quat q{0.9f, 0.1f, 0.3f, 0.2f};
    Quat q2 = q;
    // Flips the lowest bit of the float, giving the neighbouring value: the match has to be exact,
    // with no tolerance.
    q2[2] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(q2[2]) ^ 1u);
    view(c2, f, 0, 90, q);
    view(c2, f, 0, 90, q2);
    EXPECT_TRUE(c2.maps.empty());
    view(c2, f, 0, 90, std::nullopt);
    EXPECT_TRUE(c2.maps.empty()) << "a correction and none differ";
    // The first request for q is still pending although two others came between, so this one
    // counts as its second and builds the map.
    view(c2, f, 0, 90, q);
    EXPECT_EQ(c2.maps.size(), 1u);
}

TEST(Video360Render, ThreadsChunksAndStitch) {
    Fixture f;
    const auto basis = view_ray_basis(video360_orientation(std::nullopt, 35, -20), 100, 37, 23);
    const RgbaFrame one = render_video360_view_parallel(basis, 37, 23, f.layout, f.frames, nullptr, 1);
    const RgbaFrame eight = render_video360_view_parallel(basis, 37, 23, f.layout, f.frames, nullptr, 8);
    EXPECT_EQ(one.pixels, eight.pixels);
    // Both counts fit four rows to a chunk, rounded up: 16 / 4 = 4, and 23 / 4 = 5.75 becomes 6.
    // The 23-row picture therefore ends in a short chunk.
    EXPECT_EQ(video360_chunk_count(16), 4u);
    EXPECT_EQ(video360_chunk_count(23), 6u);

    StitchParams s;
    s.seam_x = {30.0f, std::nullopt, 31.0f, 29.0f, std::nullopt, 33.0f};
    s.widths = {6, 7, 8};
    Video360Params p;
    p.yaw = 35;
    p.pitch = -20;
    p.fov = 100;
    p.out_width = 37;
    p.out_height = 23;
    // The map's parameters carry the same seam positions as s, so both ways of drawing below work
    // from one seam.
    p.seam = s.seam_x;
    const Video360Map map = build_eac_map(f.layout, p, &s);
    const RgbaFrame stitched_map = video360_parallel_rows(map, &f.layout, f.frames, &s, 8);
    // Taking the basis from the map gives both pictures identical rays; a difference could then
    // come only from the map, the stitching or the thread count (8 against 1).
    const RgbaFrame stitched_rays =
        render_video360_view_parallel(map.basis, 37, 23, f.layout, f.frames, &s, 1);
    EXPECT_EQ(stitched_map.pixels, stitched_rays.pixels) << "seam zones are left to the rays";
}

// The renderer reads several pixels at once, keeps the edge band's reads in
// its maps and reads each row of rays as a map row; whatever the way, every
// pixel must be the per-pixel sampler's colour, byte for byte: across face
// edges and corners, at the frames' borders (faces touch the strip's top and
// bottom here), where faces meet with a step the colour matching evens out,
// where a checkerboard drives that matching past black and white, and with
// the second track missing. Each vector width this processor runs (16, 8
// and 4 lanes) reads the picture in turn, the narrower ones then reading what
// the wider would.
TEST(Video360Render, EveryWayGivesThePerPixelSamplersBytes) {
    // The lane limit outlives the calls that set it, so the destructor resets it to 0 on every way
    // out of the test; otherwise later tests would run with the last width tried here.
    struct LaneLimit {
        ~LaneLimit() { video360_limit_lanes(0); }
    } restore;
    const std::vector<unsigned> choices = video360_lane_choices();
#if defined(__x86_64__)
    EXPECT_EQ(choices.back(), 4u) << "SSE2 is part of every x86-64 processor";
#endif
    const EacLayout layout = testing::gopro_layout(96);
    const auto textured = testing::textured_pair(layout);
    const auto stepped = testing::plain_faces(layout, {60, 200, 120, 90, 170, 30});
    // Luma jumps between 0 and 255 at every pixel, and t swaps the two values on the second track,
    // so reading the wrong track or a texel one column off changes the colour strongly.
    const auto checkered = [&] {
        std::vector<Nv12Frame> out;
        for (std::uint32_t t = 0; t < 2; ++t)
            out.push_back(testing::nv12(
                layout.strip_width, layout.strip_height,
                [&](std::uint32_t x, std::uint32_t y) { return std::uint8_t((x + y + t) % 2 ? 255 : 0); },
                [](std::uint32_t x, std::uint32_t y) {
                    return std::array<std::uint8_t, 2>{std::uint8_t(x % 2 ? 16 : 240), std::uint8_t(y % 2 ? 240 : 16)};
                }));
        return out;
    }();
    struct View {
        float yaw, pitch, fov;
    };
    for (const auto* frames : {&textured, &stepped, &checkered})
        for (const std::size_t tracks : {std::size_t(2), std::size_t(1)})
            for (const View v : {View{30, 10, 100}, View{45, 44, 120}, View{-135, -60, 150}, View{170, 85, 70}}) {
                // With one track the span hides the second frame, and faces on that track are then
                // read from the first.
                const std::span<const Nv12Frame> in(frames->data(), tracks);
                // 77 is no multiple of any lane count: it leaves 13 pixels over at 16 lanes, 5 at
                // 8 and 1 at 4, so the end of a row is tested at each width.
                const std::uint32_t w = 77, h = 41;
                Video360Params p;
                p.yaw = v.yaw;
                p.pitch = v.pitch;
                p.fov = v.fov;
                p.out_width = w;
                p.out_height = h;
                const Video360Map map = build_eac_map(layout, p, nullptr);
                std::vector<std::uint8_t> expected;
                for (std::uint32_t row = 0; row < h; ++row) {
                    // The hint passes the last face on from column to column and can keep a face
                    // that a fresh search would not choose. Starting each row without one makes
                    // rows independent of how they are shared among threads.
                    std::uint8_t hint = kNoHint;
                    for (std::uint32_t col = 0; col < w; ++col) {
                        const Rgb c = eac_sample_rgb(layout, in, map.basis.ray(col, row), hint);
                        // Colour matching can leave the range 0 to 1, so the clamp comes before
                        // the conversion. Adding 0.5 before truncating rounds to nearest: 0.5
                        // gives 127.5 + 0.5 = 128.
                        for (const float channel : c)
                            expected.push_back(std::uint8_t(int(std::clamp(channel, 0.0f, 1.0f) * 255 + 0.5f)));
                        expected.push_back(255);
                    }
                }
                for (const unsigned lanes : choices) {
                    video360_limit_lanes(lanes);
                    const std::string where = std::to_string(lanes) + " lanes, yaw " + std::to_string(v.yaw) +
                                              ", tracks " + std::to_string(tracks);
                    EXPECT_EQ(video360_parallel_rows(map, &layout, in, nullptr, 3).pixels, expected) << where;
                    EXPECT_EQ(render_video360_view_parallel(map.basis, w, h, layout, in, nullptr, 2).pixels, expected)
                        << where;
                    // Starts as a 5 x 3 picture of 60 bytes, so the call below has to grow it to
                    // 77 x 41 x 4 = 12628 bytes and overwrite all of the old content.
                    RgbaFrame kept = render_video360_view_parallel(map.basis, 5, 3, layout, in, nullptr, 1);
                    video360_parallel_rows_into(map, &layout, in, nullptr, 1, kept);
                    EXPECT_EQ(kept.width, w);
                    EXPECT_EQ(kept.pixels, expected) << where << ": a kept picture of another size";
                }
            }
}

TEST(Video360Render, WithoutFrames) {
    Fixture f;
    Video360Cache cache;
    // A requested size of 0 x 0 is raised to 16 x 16, and without frames the picture is opaque
    // black: every fourth byte, the alpha, is 255.
    const RgbaFrame black =
        video360_process_frame(cache, f.layout, {}, 0, 0, std::nullopt, std::nullopt, 0, 0, 90);
    ASSERT_EQ(black.width, 16u);
    ASSERT_EQ(black.pixels.size(), 16u * 16 * 4);
    for (std::size_t i = 0; i < black.pixels.size(); ++i) EXPECT_EQ(black.pixels[i], i % 4 == 3 ? 255 : 0);
    // Unlike the full view, the proxy view gives no picture at all when there is no frame or the
    // frame has no width.
    EXPECT_FALSE(video360_render_proxy_view(cache, {}, 0, 0, 90, 64, 64, std::nullopt));
    Nv12Frame empty;
    empty.width = 0;
    EXPECT_FALSE(video360_render_proxy_view(cache, std::span(&empty, 1), 0, 0, 90, 64, 64, std::nullopt));
}

TEST(Video360Render, ProxyLooksIntoTheLeftLens) {
    // A 2:1 proxy frame whose left lens is bright and right lens dark.
    const auto frame = testing::nv12(
        128, 64, [](std::uint32_t x, std::uint32_t) { return std::uint8_t(x < 64 ? 220 : 30); },
        [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; });
    Video360Cache cache;
    // The three equal requests go through rays, map building and map sampling in turn, and each
    // must show the left lens. Yaw 180 comes once, so it stays pending and a single map remains.
    for (float yaw : {0.0f, 0.0f, 0.0f, 180.0f}) {
        const auto out = video360_render_proxy_view(cache, std::span(&frame, 1), yaw, 0, 60, 32, 32, std::nullopt);
        ASSERT_TRUE(out);
        // Byte offset of the red channel at row 16, column 16: 528 pixels of 4 bytes, so 2112.
        // With neutral chroma of 128, red equals the luma.
        const std::size_t centre = (16 * 32 + 16) * 4;
        EXPECT_EQ(out->pixels[centre], yaw == 0 ? 220 : 30) << yaw;
    }
    EXPECT_EQ(cache.maps.size(), 1u);
}

} // namespace
} // namespace vorn::video360
