// The video probe (tracks, rate, EAC layout of GoPro 360 files and its
// scaling) and bilinear NV12 sampling.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "libs/mp4_writer.h"
#include "support/testdata.h"
#include "tesk-video/nv12.h"
#include "tesk-video/probe.h"

using namespace tesk::video;
using namespace vorn::test;

namespace {

// Passing a timescale of 0 builds a track with no usable clock, which PlainVideoAndErrors needs.
// The default gives 30000 / 1001, about 29.97 frames per second.
TrackSpec video_track(std::uint32_t id, std::uint16_t w, std::uint16_t h, std::uint32_t timescale = 30000) {
    TrackSpec v;
    v.id = id;
    v.handler = "vide";
    v.handler_name = "GoPro H.265";
    v.codec = "hvc1";
    v.width = w;
    v.height = h;
    v.timescale = timescale;
    // Three samples per track, so callers hand make_mp4 three buffers for each track.
    v.durations = {1001, 1001, 1001};
    return v;
}

// A GoPro MAX-like file: two 4096 × 1344 tracks; camera metadata with or
// without the EAC projection modes m = 16 and s = 1376.
Buf max_file(bool with_projection) {
    Buf dev = klv_text("MINF", "GoPro Max");
    if (with_projection)
        dev = cat({dev, klv_text("PRJT", "EAC"), klv("PMOD", 'L', 4, 4, be32s({16, 1376, 0, 0}))});
    // The payload is filler rather than HEVC: these files can be probed, but not decoded.
    const std::vector<Buf> frames(3, Buf(8, 0x11));
    return make_mp4({video_track(1, 4096, 1344), video_track(2, 4096, 1344)}, {frames, frames}, klv_nest("DEVC", dev));
}

// w × h frame, luma from `luma(x, y)`, every chroma pair (u, v).
Nv12Frame frame(std::uint32_t w, std::uint32_t h, std::uint8_t (*luma)(std::uint32_t, std::uint32_t), std::uint8_t u,
                std::uint8_t v) {
    // Fills the planes in NV12 order without row padding: all luma rows first, then interleaved U
    // and V at half resolution. Keep w and h even, since the integer halving would drop the chroma
    // of an odd last column or row.
    Nv12Frame f{w, h, {}, 0};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) f.data.push_back(luma(x, y));
    for (std::uint32_t i = 0; i < (w / 2) * (h / 2); ++i) {
        f.data.push_back(u);
        f.data.push_back(v);
    }
    return f;
}

} // namespace

TEST(VideoProbe, EacLayoutAndScaling) {
    TempFile f(max_file(true), "eac");
    auto p = probe_video_file_path(f.path);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->tracks, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(p->codec, "hvc1");
    EXPECT_EQ(p->width, 4096u);
    EXPECT_EQ(p->out_width, 4096u);
    EXPECT_EQ(p->out_height, 1344u);
    ASSERT_TRUE(p->eac);
    // The strip adds up as 32 + 3 * 1344 + 32 = 4096: pitch equals face size, so the faces touch
    // and only the outer edges are padded.
    EXPECT_EQ(p->eac->face_size, 1344u);
    EXPECT_EQ(p->eac->face_pitch, 1344u);
    EXPECT_EQ(p->eac->face_x0, 32u);
    EXPECT_EQ(p->eac->strip_width, 4096u);
    // With three faces to a strip, face 4 is the middle one of the second track: 4 / 3 = 1 and 4 %
    // 3 = 1.
    EXPECT_EQ(p->eac->face(4).track, 1u);
    EXPECT_EQ(p->eac->face(4).column, 1u);

    // Halving both axes keeps every edge on a whole pixel: 1344 becomes 672 and the offset 32
    // becomes 16.
    auto half = probe_video_file_str(f.path.string(), std::pair<std::uint32_t, std::uint32_t>{2048, 672});
    ASSERT_TRUE(half) << half.error().text();
    EXPECT_EQ(half->out_width, 2048u);
    EXPECT_EQ(half->eac->face_size, 672u);
    EXPECT_EQ(half->eac->face_x0, 16u);
    EXPECT_EQ(half->eac->strip_height, 672u);

    // Each size breaks the layout differently. 3000 would put the 32-pixel offset at 23.4, 0x0
    // leaves no pixels, 1365x448 is a third with 4096 / 3 rounded down, and 4096x672 squashes one
    // axis, so the faces would no longer be square.
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3000, 1000}, {0, 0}, {1365, 448}, {4096, 672}}) {
        auto bad = probe_video_file_path(f.path, std::pair{w, h});
        ASSERT_FALSE(bad) << w << "x" << h;
        EXPECT_EQ(bad.error().kind, VideoError::Kind::Ffmpeg);
        EXPECT_EQ(bad.error().text(), "ffmpeg failed: cannot scale the 4096x1344 projection to " + std::to_string(w) +
                                          "x" + std::to_string(h) + " without splitting a pixel");
    }
}

TEST(VideoProbe, PlainVideoAndErrors) {
    TempFile plain(max_file(false), "plain");
    auto p = probe_video_file_path(plain.path, std::pair<std::uint32_t, std::uint32_t>{640, 210});
    ASSERT_TRUE(p) << p.error().text();
    // The file still holds two video tracks, but without projection metadata just the first is
    // used.
    EXPECT_EQ(p->tracks, std::vector<std::size_t>{0});
    EXPECT_FALSE(p->eac);
    EXPECT_EQ(p->out_width, 640u);  // any size is fine without a cubemap
    EXPECT_NEAR(p->duration_s, 3 * 1001 / 30000.0, 1e-9);
    EXPECT_NEAR(p->fps, 30000 / 1001.0, 1e-9);
    EXPECT_EQ(p->bit_depth, 8);

    // A zero timescale can't be divided by, so the probe must fall back to 30 fps and a duration
    // of 0 instead of failing.
    TempFile no_scale(make_mp4({video_track(1, 64, 48, 0)}, {{Buf(4), Buf(4), Buf(4)}}), "ts0");
    auto z = probe_video_file_path(no_scale.path);
    ASSERT_TRUE(z) << z.error().text();
    EXPECT_EQ(z->fps, 30.0);
    EXPECT_EQ(z->duration_s, 0.0);

    // A track of zero width doesn't count as video, hence the same error as for a file with no
    // video track.
    TempFile no_width(make_mp4({video_track(1, 0, 48)}, {{Buf(4), Buf(4), Buf(4)}}), "w0");
    auto w = probe_video_file_path(no_width.path);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), "no video track at index 0");

    auto missing = probe_video_file_path("/nonexistent/a08/clip.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, VideoError::Kind::Mp4);
    EXPECT_FALSE(missing.error().text().empty());
}

TEST(VideoProbe, RealClips) {
    const auto max = testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(max);
    auto m = probe_video_file_path(max);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_GT(m->width, 0u);
    EXPECT_EQ(m->tracks.size(), 1u);  // hero mode: a flat video
    EXPECT_FALSE(m->eac);
    EXPECT_GT(m->fps, 20);
    EXPECT_NEAR(m->duration_s, 10, 1.5);

    const auto karma = testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    auto k = probe_video_file_path(karma);
    ASSERT_TRUE(k) << k.error().text();
    EXPECT_GT(k->height, 0u);
    EXPECT_NEAR(k->duration_s, 13, 1.5);
}

TEST(Nv12, SamplingAndClamping) {
    // The steps differ per axis (40 and 7), so swapped coordinates would show. The largest value,
    // 10 + 120 + 21 = 151, still fits a byte. The lambda must stay captureless to convert to the
    // function pointer that frame() takes.
    const auto ramp = [](std::uint32_t x, std::uint32_t y) { return std::uint8_t(10 + 40 * x + 7 * y); };
    const Nv12Frame f = frame(4, 4, ramp, 100, 160);
    // A pixel centre gives that pixel exactly; far outside gives the edge pixel.
    const Rgb p00 = f.sample_rgb(0.5f, 0.5f);
    EXPECT_EQ(f.sample_rgb(-10, -10), p00);
    // Full-range BT.709: luma has no offset of 16, and chroma is centred on 128, giving -28 and 32
    // here. Blue comes to 10 - 51.96, below zero, so it also exercises the lower clamp.
    const float y0 = 10, up = 100 - 128, vp = 160 - 128;
    EXPECT_FLOAT_EQ(p00[0], std::clamp((y0 + 1.5748f * vp) / 255, 0.f, 1.f));
    EXPECT_FLOAT_EQ(p00[1], std::clamp((y0 - 0.1873f * up - 0.4681f * vp) / 255, 0.f, 1.f));
    EXPECT_FLOAT_EQ(p00[2], std::clamp((y0 + 1.8556f * up) / 255, 0.f, 1.f));
    // Halfway between two pixel centres: the mean luma.
    EXPECT_FLOAT_EQ(f.luma_at(1, 0), 50);
    // luma_at counts whole pixels and clamps each axis separately, so (9, -3) reads pixel (3, 0).
    // sample_rgb instead puts pixel centres at .5, which makes x = 1.0 below the border between
    // pixels 0 and 1: (10 + 50) / 2 = 30.
    EXPECT_FLOAT_EQ(f.luma_at(9, -3), f.luma_at(3, 0));
    const Rgb mid = f.sample_rgb(1.0f, 0.5f);
    EXPECT_NEAR(mid[0] * 255, 30 + 1.5748f * vp, 1e-3);
    // Chroma comes back as raw bytes, before 128 is subtracted, and is clamped to its plane too.
    EXPECT_EQ(f.chroma_at(5, 5), (std::array<float, 2>{100, 160}));

    // Chroma of 128 adds nothing, so all three channels equal 128 / 255 = 0.50196.
    const Nv12Frame grey = frame(2, 2, [](std::uint32_t, std::uint32_t) { return std::uint8_t(128); }, 128, 128);
    for (float c : grey.sample_rgb(1, 1)) EXPECT_NEAR(c, 0.50196f, 1e-5f);
    // Red would reach (255 + 1.5748 * 127) / 255, about 1.78, and must be clamped to 1.
    const Nv12Frame red = frame(2, 2, [](std::uint32_t, std::uint32_t) { return std::uint8_t(255); }, 128, 255);
    EXPECT_EQ(red.sample_rgb(1, 1)[0], 1.0f);

    const std::vector<Nv12Frame> two{grey, red};
    // A track index out of range falls back to the first frame, neither wrapping nor taking the
    // last; no frames at all gives black.
    EXPECT_EQ(sample_rgb(two, 5, 1, 1), grey.sample_rgb(1, 1));
    EXPECT_EQ(sample_rgb(two, 1, 1, 1), red.sample_rgb(1, 1));
    EXPECT_EQ(sample_rgb(std::span<const Nv12Frame>{}, 0, 1, 1), (Rgb{0, 0, 0}));
    // Non-finite coordinates stay inside the frame.
    (void)f.sample_rgb(NAN, INFINITY);
    (void)f.sample_rgb(1e30f, -1e30f);
}
