// Decoded frames: RGBA conversion, batch assembly, the choice of the decoded size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/video/decoded_frame.h"

using namespace vorn::video;

namespace {

DecodedFrame solid(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(std::size_t(w) * h, y);
    for (std::size_t i = 0; i < std::size_t(w) * h / 2; i += 2) {
        f.data.push_back(u);
        f.data.push_back(v);
    }
    return f;
}

} // namespace

TEST(DecodedFrame, ToRgbaPixels) {
    struct Case { std::uint8_t y, u, v, r, g, b; };
    const Case cases[] = {
        {0, 128, 128, 0, 0, 0},       {255, 128, 128, 255, 255, 255}, {100, 128, 128, 100, 100, 100},
        {128, 128, 255, 255, 69, 128}, {81, 90, 240, 255, 36, 10},
    };
    for (const auto& c : cases) {
        const auto rgba = solid(4, 2, c.y, c.u, c.v).to_rgba();
        ASSERT_EQ(rgba.size(), 4u * 2 * 4);
        const std::array<int, 4> got{rgba[0], rgba[1], rgba[2], rgba[3]};
        EXPECT_EQ(got, (std::array<int, 4>{c.r, c.g, c.b, 255})) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_TRUE(std::equal(rgba.begin(), rgba.begin() + 4, rgba.end() - 4));  // same colour everywhere
    }
}

TEST(DecodedFrame, ToRgbaShortOrOddIsSafe) {
    DecodedFrame f = solid(4, 2, 0, 128, 128);
    f.data.pop_back();  // one byte short of a whole frame: opaque white
    const auto white = f.to_rgba();
    EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](std::uint8_t b) { return b == 255; }));

    // An odd size whose chroma would run past the buffer reads nothing beyond it.
    DecodedFrame odd;
    odd.width = 3;
    odd.height = 3;
    odd.data.assign(3 * 3 + 9 / 2, 0);
    const auto rgba = odd.to_rgba();
    ASSERT_EQ(rgba.size(), 36u);
    EXPECT_EQ(rgba[32], 0);  // the last pixel's luma, with grey chroma
}

TEST(DecodedFrame, BatchPlaceholdersAndSlots) {
    FrameSlots slots(2);
    DecodedFrame f = solid(2, 2, 10, 128, 128);
    f.time_s = 1.5;
    f.index = 45;
    slots[0] = std::move(f);  // only the second stream's decoder runs, in slot 0
    auto taken = take_filled_slots(slots);
    EXPECT_FALSE(slots[0].has_value());
    ASSERT_EQ(taken.size(), 1u);

    const auto frames = assemble_batch_frames(std::move(taken), {1}, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].is_placeholder());
    EXPECT_EQ(frames[0].time_s, 1.5);
    EXPECT_EQ(frames[0].index, 45u);
    EXPECT_EQ(frames[1].width, 2u);
    EXPECT_EQ(frames[1].data.size(), 6u);

    // A position past the streams is dropped.
    const auto dropped = assemble_batch_frames({solid(2, 2, 0, 0, 0)}, {5}, 1);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(dropped[0].is_placeholder());
}

TEST(DecodedFrame, ScaleDivisors) {
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(exact_scale_divisors(3840, 2160, std::nullopt), (V{1, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(exact_scale_divisors(5312, 2988, std::nullopt), (V{1, 2}));
    EXPECT_EQ(exact_scale_divisors(4000, 3000, std::nullopt), (V{1, 2, 4, 5}));
    struct Case { std::uint32_t w, h, max_width, d; };
    for (const auto& c : {Case{3840, 2160, 2048, 2}, Case{5312, 2988, 1024, 2}, Case{4000, 3000, 1024, 4},
                          Case{1920, 1080, 4096, 1}, Case{7, 5, 2, 1}})
        EXPECT_EQ(choose_scale_divisor(c.w, c.h, c.max_width, std::nullopt), c.d) << c.w << "x" << c.h;
    // A 360 layout keeps its measures whole: 1344 and 64 rule out 5 and 3.
    const std::array<std::uint32_t, 3> layout{1344, 64, 64};
    EXPECT_EQ(exact_scale_divisors(5376, 2688, layout), (V{1, 2, 4, 8}));
}

// Every Y, U, V against the rule as written (divide, clamp, scale, round).
TEST(DecodedFrame, ToRgbaMatchesTheRuleEverywhere) {
    auto rule = [](float value) {
        const float unit = std::clamp(value / 255.0f, 0.0f, 1.0f);
        return std::uint8_t(std::min(std::round(unit * 255.0f), 255.0f));
    };
    // Per V: 512 × 128 pixels; pair p has U = p, block row b holds Y = 4b … 4b + 3.
    DecodedFrame f;
    f.width = 512;
    f.height = 128;
    std::vector<std::uint8_t> out;
    std::size_t mismatches = 0;
    for (int cv = 0; cv < 256; ++cv) {
        f.data.assign(512 * 128 * 3 / 2, 0);
        for (std::size_t row = 0; row < 128; ++row)
            for (std::size_t x = 0; x < 512; ++x) f.data[row * 512 + x] = std::uint8_t(4 * (row / 2) + 2 * (row % 2) + x % 2);
        for (std::size_t b = 0; b < 64; ++b)
            for (std::size_t p = 0; p < 256; ++p) {
                f.data[512 * 128 + b * 512 + 2 * p] = std::uint8_t(p);
                f.data[512 * 128 + b * 512 + 2 * p + 1] = std::uint8_t(cv);
            }
        f.to_rgba_into(out);
        for (std::size_t row = 0; row < 128; ++row)
            for (std::size_t x = 0; x < 512; ++x) {
                const float y = f.data[row * 512 + x], u = float(x / 2) - 128.0f, v = float(cv) - 128.0f;
                const std::uint8_t* px = &out[(row * 512 + x) * 4];
                mismatches += px[0] != rule(y + 1.5748f * v);
                mismatches += px[1] != rule(y - 0.1873f * u - 0.4681f * v);
                mismatches += px[2] != rule(y + 1.8556f * u);
                mismatches += px[3] != 255;
            }
    }
    EXPECT_EQ(mismatches, 0u);
}
