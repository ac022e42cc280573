// The GStreamer decoding pipeline: the decoding branch it writes, the frame
// copy and timing from samples, and decoding of generated clips (sizes,
// seeking, stream choice, codecs it refuses, missing elements, stopping).
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/video/video_gst.h"
#include "support/eventually.h"
#include "support/gst_probe.h"
#include "support/video_clips.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

// Stops at the count asked for or at the first result without a frame. End of clip, error and the
// 20 s limit look alike here, so callers check the size, and ended() or first_error() where the
// reason matters.
std::vector<DecodedFrame> read_frames(GstDecoder& d, std::size_t most) {
    std::vector<DecodedFrame> frames;
    while (frames.size() < most) {
        auto r = d.read_frame(std::chrono::seconds(20));
        if (!r.frame) break;
        frames.push_back(std::move(*r.frame));
    }
    return frames;
}

// The count covers the whole process, not one decoder, and threads end a little after they are
// told to, so it is polled.
bool wait_pullers_gone() {
    return test::eventually([] { return gst_puller_threads_running() == 0; });
}

// The text is compared and no pipeline is built from it. A size adds width and height to the last
// caps; the processor kind takes the software decoder and converter, the others the VA ones.
TEST(GstBranch, DescriptionByCodecKindAndSize) {
    const OutputSize hd = std::pair{1280u, 720u};
    struct Case {
        const char* caps;
        GstKind kind;
        OutputSize size;
        const char* expected;
    } cases[] = {
        {"video/x-h264", kGstProcesseur, std::nullopt,
         "queue ! h264parse ! avdec_h264 ! videoconvertscale ! capsfilter caps=\"video/x-raw,format=NV12\""},
        {"video/x-h265", kGstProcesseur, hd,
         "queue ! h265parse ! avdec_h265 ! videoconvertscale ! "
         "capsfilter caps=\"video/x-raw,format=NV12,width=1280,height=720\""},
        {"video/x-h264", kGstD3d12, std::nullopt,
         "queue ! h264parse ! vah264dec ! vapostproc ! capsfilter caps=\"video/x-raw,format=NV12\""},
        {"video/x-h265", kGstD3d11, hd,
         "queue ! h265parse ! vah265dec ! vapostproc ! capsfilter caps=\"video/x-raw,format=NV12,width=1280,height=720\""},
        // Any other kind counts as the first.
        {"video/x-h264", 9, std::nullopt,
         "queue ! h264parse ! vah264dec ! vapostproc ! capsfilter caps=\"video/x-raw,format=NV12\""},
    };
    for (const auto& c : cases) {
        auto d = gst_branch_description(c.caps, c.kind, c.size);
        ASSERT_TRUE(d) << c.caps;
        EXPECT_EQ(*d, c.expected);
    }
    auto vp9 = gst_branch_description("video/x-vp9", kGstProcesseur, std::nullopt);
    ASSERT_FALSE(vp9);
    // The refusal names the codec in both languages, and the pipeline test below expects the very
    // same message.
    EXPECT_EQ(vp9.error(), fail("codec non pris en charge : video/x-vp9", "unsupported codec: video/x-vp9"));
}

// Half a nanosecond goes to 1 and minus half to -1, where rounding to even would give 0 for both.
// NaN needs its own answer because converting it to an integer is undefined in C++.
TEST(GstBranch, SecondsToNanosecondsRoundsHalvesAway) {
    EXPECT_EQ(seconds_to_ns(12.5), 12'500'000'000);
    EXPECT_EQ(seconds_to_ns(0.5e-9), 1);
    EXPECT_EQ(seconds_to_ns(-0.5e-9), -1);
    EXPECT_EQ(seconds_to_ns(std::nan("")), 0);
}

// Each row has 2048 - 1920 = 128 bytes of padding. The filler 0xEE is 238, while luma stays below
// 200 and chroma below 230, so a single padding byte in the result is noticed.
TEST(GstFrames, StrideCopyDropsRowPadding) {
    const std::uint32_t w = 1920, h = 1080;
    const std::size_t stride = 2048;
    std::vector<std::uint8_t> luma(stride * h, 0xEE), chroma(stride * h / 2, 0xEE);
    for (std::size_t r = 0; r < h; ++r) std::memset(&luma[r * stride], int(r % 200), w);
    // NV12 has half as many chroma rows, but U and V alternate in them, so a row is as many bytes
    // wide as a luma row.
    for (std::size_t r = 0; r < h / 2; ++r) std::memset(&chroma[r * stride], int(200 + r % 30), w);
    const auto out = copy_nv12_rows(luma.data(), stride, chroma.data(), stride, w, h);
    // 1920 × 1080 luma bytes and half as many of chroma.
    ASSERT_EQ(out.size(), 3'110'400u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 0) << "padding bytes copied";
    EXPECT_EQ(out[1079 * 1920], 1079 % 200);
    // The very last byte: row 539 of the chroma, with 539 % 30 = 29, hence 229. An error in any
    // row step before it would move it.
    EXPECT_EQ(out[1920 * 1080 + 539 * 1920 + 1919], 200 + 539 % 30);
}

// A sample as the application sink hands it over.
GstSample* make_sample(const char* caps_text, std::size_t bytes, std::optional<std::uint64_t> pts_ns,
                       std::optional<std::uint64_t> segment_start_ns) {
    // The sample is built from the buffer, the caps and a segment. The caller owns what is
    // returned and must unref it.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_memset(buffer, 0, 0x10, bytes);
    // Left alone, the buffer keeps GStreamer's "no time" value, which is the case tested without a
    // presentation time.
    if (pts_ns) GST_BUFFER_PTS(buffer) = *pts_ns;
    GstCaps* caps = caps_text ? gst_caps_from_string(caps_text) : nullptr;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    if (segment_start_ns) {
        // Start and stream time are set alike, so a buffer's presentation time is also its
        // position in the stream.
        segment.start = *segment_start_ns;
        segment.time = *segment_start_ns;
    }
    GstSample* s = gst_sample_new(buffer, caps, &segment, nullptr);
    // The sample has taken its own references to the buffer and the caps, so the local ones are
    // given back here.
    gst_buffer_unref(buffer);
    if (caps) gst_caps_unref(caps);
    return s;
}

// A case with a time must give a frame, one without must fail. A null error text among the
// failures accepts any message that is not empty, since that one is not fixed.
TEST(GstFrames, SampleTimesSizesAndFaults) {
    ASSERT_TRUE(ensure_gstreamer_started());
    const char* qvga = "video/x-raw,format=NV12,width=320,height=240,framerate=25/1";
    struct Case {
        const char* name;
        const char* caps;
        std::size_t bytes;
        std::optional<std::uint64_t> pts;
        std::optional<double> time;    // expected time, or
        const char* error;             // the expected error text (French)
    } cases[] = {
        {"timed", qvga, 320 * 240 * 3 / 2, 2'040'000'000, 2.04, nullptr},
        {"no presentation time takes the start", qvga, 320 * 240 * 3 / 2, std::nullopt, 7.5, nullptr},
        {"no caps", nullptr, 100, 0, std::nullopt, "image sans caps"},
        {"empty picture", "video/x-raw,format=NV12,width=0,height=240,framerate=25/1", 0, 0, std::nullopt, nullptr},
        {"buffer short of its caps", qvga, 1000, 0, std::nullopt, "image illisible"},
    };
    for (const auto& c : cases) {
        GstSample* s = make_sample(c.caps, c.bytes, c.pts, 0);
        // 7.5 is the start time used when the buffer has none of its own, and 3 the index the
        // frame must carry.
        auto f = frame_from_gst_sample(s, 7.5, 3);
        // Released before the frame is looked at, so the frame must own its bytes and not point
        // into the sample.
        gst_sample_unref(s);
        if (c.time) {
            ASSERT_TRUE(f) << c.name << ": " << f.error().fr;
            EXPECT_DOUBLE_EQ(f->time_s, *c.time) << c.name;
            EXPECT_EQ(f->index, 3u);
            EXPECT_EQ(f->data.size(), 320u * 240 * 3 / 2);
        } else {
            ASSERT_FALSE(f) << c.name;
            if (c.error)
                EXPECT_EQ(f.error().fr, c.error) << c.name;
            else
                EXPECT_FALSE(f.error().fr.empty()) << c.name;
        }
    }
    GstSample* no_buffer = gst_sample_new(nullptr, nullptr, nullptr, nullptr);
    auto f = frame_from_gst_sample(no_buffer, 0, 0);
    gst_sample_unref(no_buffer);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().fr, "image sans tampon");
}

// One set of clips serves the suite. They come as optionals, and SetUp skips the test if even one
// could not be made, so the tests can dereference them freely.
struct GstClips : ::testing::Test {
    static inline std::unique_ptr<test::ScratchDir> dir;
    static inline std::optional<fs::path> h264, h265_10bit, vp9, two_streams, long_h264;
    static void SetUpTestSuite() {
        dir = std::make_unique<test::ScratchDir>("vorn_gst");
        h264 = test::make_h264_clip(dir->path / "h264.mp4", 320, 240, 2);
        // Ten bits a component, so the branch has to bring it down to 8-bit NV12; the frame size
        // checked later would be larger otherwise.
        h265_10bit = test::make_clip(dir->path / "h265.mp4", {"testsrc2=size=320x240:rate=25"},
                                     {"-t", "2", "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                                      "-x265-params", "log-level=error"});
        vp9 = test::make_clip(dir->path / "vp9.mp4", {"testsrc2=size=320x240:rate=25"},
                              {"-t", "1", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
        // The maps fix the stream order: the 320 × 240 picture first, the 160 × 120 one second,
        // then the sound. The sizes differ so that a frame shows which stream it came from.
        two_streams = test::make_clip(
            dir->path / "two.mp4",
            {"testsrc2=size=320x240:rate=25", "testsrc=size=160x120:rate=25", "sine=frequency=440:sample_rate=44100"},
            {"-map", "0", "-map", "1", "-map", "2", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p", "-c:a", "aac"});
        // Long enough for a start at 12.5 s, and to keep a puller busy when nobody reads.
        long_h264 = test::make_h264_clip(dir->path / "long.mp4", 320, 240, 14);
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        if (!h264 || !h265_10bit || !vp9 || !two_streams || !long_h264) GTEST_SKIP() << "ffmpeg cannot make the clips";
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(ensure_gstreamer_started());
    }
};

// Each codec is decoded as it is and scaled to 1280 × 720, which must change the size of the
// frames but not their times.
TEST_F(GstClips, ProcessorKindDecodesAtSourceSizeAndScaled) {
    const OutputSize hd = std::pair{1280u, 720u};
    struct Case {
        const fs::path* clip;
        OutputSize size;
        std::uint32_t w, h;
    } cases[] = {{&*h264, std::nullopt, 320, 240}, {&*h264, hd, 1280, 720},
                 {&*h265_10bit, std::nullopt, 320, 240}, {&*h265_10bit, hd, 1280, 720}};
    for (const auto& c : cases) {
        auto d = build_gst_pipeline(*c.clip, 0, kGstProcesseur, c.size, 8, 0);
        ASSERT_TRUE(d) << c.clip->filename() << ": " << d.error().fr;
        const auto frames = read_frames(*d, 3);
        ASSERT_EQ(frames.size(), 3u) << c.clip->filename();
        EXPECT_EQ(frames[0].width, c.w);
        EXPECT_EQ(frames[0].height, c.h);
        // One luma byte a pixel and half of that for chroma, without padding, for the 10-bit
        // source too.
        EXPECT_EQ(frames[0].data.size(), std::size_t(c.w) * c.h * 3 / 2);
        EXPECT_NEAR(frames[0].time_s, 0.0, 1e-6);
        // The clips run at 25 frames a second, so the second frame is at 1 / 25 = 0.04 s.
        EXPECT_NEAR(frames[1].time_s, 0.04, 1e-6);
        EXPECT_EQ(frames[2].index, 2u);
    }
}

TEST_F(GstClips, WholeClipEndsWithoutError) {
    auto d = build_gst_pipeline(*h264, 0, kGstProcesseur, std::nullopt, 8, 0);
    ASSERT_TRUE(d) << d.error().fr;
    // Far more than the clip holds, so the reading stops at its end: 2 s at 25 a second give 50
    // frames, the last with index 49.
    const auto frames = read_frames(*d, 1000);
    EXPECT_EQ(frames.size(), 50u);
    // Together these two tell a real end from an error or a reading that ran out of time.
    EXPECT_TRUE(d->ended());
    EXPECT_FALSE(d->first_error());
    EXPECT_EQ(frames.back().index, 49u);
}

// The path reaches GStreamer as the file source's location only: a name
// written like a pipeline description is still just a file name.
TEST_F(GstClips, PathWithPipelineSyntaxIsJustAName) {
    const fs::path odd = dir->path / "a ! fakesink name=\"x\" , b.mp4";
    // Overwriting lets the test run again in the same folder.
    fs::copy_file(*h264, odd, fs::copy_options::overwrite_existing);
    auto d = build_gst_pipeline(odd, 0, kGstProcesseur, std::nullopt, 8, 0);
    ASSERT_TRUE(d) << d.error().fr;
    // The complete clip comes out, so nothing in the name was taken for an element or a property.
    EXPECT_EQ(read_frames(*d, 1000).size(), 50u);
}

TEST_F(GstClips, StartTimeSeeksAccurately) {
    auto d = build_gst_pipeline(*long_h264, 0, kGstProcesseur, std::nullopt, 8, 12.5);
    ASSERT_TRUE(d) << d.error().fr;
    const auto frames = read_frames(*d, 1);
    ASSERT_EQ(frames.size(), 1u);
    // Frames lie 0.04 s apart, at 12.48 and 12.52 around the start asked for. The tolerance admits
    // either neighbour, but not a jump back to an earlier key frame.
    EXPECT_NEAR(frames[0].time_s, 12.5, 0.021);
    // Frames are numbered from the start asked for, not from the beginning of the file.
    EXPECT_EQ(frames[0].index, 0u);
}

// The index counts video streams, and the width of 160 shows that the second one was decoded. The
// pads not chosen must exist and stay unlinked; an empty answer would differ from the expected
// false.
TEST_F(GstClips, StreamIndexOneLinksOnlyThatStream) {
    auto d = build_gst_pipeline(*two_streams, 1, kGstProcesseur, std::nullopt, 8, 0);
    ASSERT_TRUE(d) << d.error().fr;
    const auto frames = read_frames(*d, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].width, 160u);
    EXPECT_EQ(test::demux_pad_linked(d->pipeline(), "video_1"), std::optional(true));
    EXPECT_EQ(test::demux_pad_linked(d->pipeline(), "video_0"), std::optional(false));
    EXPECT_EQ(test::demux_pad_linked(d->pipeline(), "audio_0"), std::optional(false));
}

TEST_F(GstClips, Vp9IsRefusedInTheCurrentLanguage) {
    auto d = build_gst_pipeline(*vp9, 0, kGstProcesseur, std::nullopt, 8, 0);
    // The refusal comes while the pipeline is built, so the caller gets no decoder that would fail
    // at its first read.
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), fail("codec non pris en charge : video/x-vp9", "unsupported codec: video/x-vp9"));
}

TEST_F(GstClips, MissingHardwareDecoderFailsAtTheNextCheck) {
    // The failure wanted here can be had only where the element is absent.
    if (missing_gst_elements({"vah264dec"}).empty()) GTEST_SKIP() << "this machine has VA decoding";
    // Prerolls allowed to outlast any suite: only the check that meets the
    // missing element can end them.
    const std::chrono::milliseconds never = std::chrono::hours(1);
    for (const GstKind kind : {kGstD3d12, kGstD3d11}) {
        auto d = build_gst_pipeline(*h264, 0, kind, std::nullopt, 8, 1.0, never);
        ASSERT_FALSE(d);
        // The message has to name the missing element, not just say that the start failed.
        EXPECT_NE(d.error().fr.find("vah264dec"), std::string::npos) << d.error().fr;
    }
}

TEST_F(GstClips, DroppingTheDecoderEndsABlockedPuller) {
    // The count is shared by the process, so a puller left from an earlier test must be gone
    // before this one expects exactly one.
    ASSERT_TRUE(wait_pullers_gone());
    GstElement* pipeline = nullptr;
    {
        // Room for a single frame, so the puller is stuck almost at once with most of the 14 s
        // still to come.
        auto d = build_gst_pipeline(*long_h264, 0, kGstProcesseur, std::nullopt, 1, 0);
        ASSERT_TRUE(d) << d.error().fr;
        // Nobody reads: the puller fills the channel and waits on it.
        test::eventually([] { return gst_puller_threads_running() != 0; });
        EXPECT_EQ(gst_puller_threads_running(), 1);
        // An extra reference keeps the pipeline alive after its decoder is gone, otherwise there
        // would be nothing left to ask for its state.
        pipeline = GST_ELEMENT(gst_object_ref(d->pipeline()));
    }
    EXPECT_TRUE(wait_pullers_gone());
    GstState state = GST_STATE_VOID_PENDING;
    // A timeout of zero does not wait for a change under way: the pipeline must already be stopped
    // by the time the decoder's destruction is over.
    gst_element_get_state(pipeline, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    // Gives back the reference taken above, which allows the pipeline to be freed.
    gst_object_unref(pipeline);
}

TEST_F(GstClips, MissingFileFailsWithGStreamersText) {
    // The folder exists and the file does not, so the error comes from opening the file.
    auto d = build_gst_pipeline(dir->path / "nope.mp4", 0, kGstProcesseur, std::nullopt, 8, 0);
    ASSERT_FALSE(d);
    // GStreamer's own explanation, read before the pipeline flushes it.
    EXPECT_NE(d.error().fr, "le pipeline ne démarre pas");
    EXPECT_FALSE(d.error().fr.empty());
}

} // namespace
