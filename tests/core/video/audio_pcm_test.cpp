// Sound-track extraction: the sample windows the analyses read, and whole
// tracks of generated clips through GStreamer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "core/video/audio_pcm.h"
#include "support/eventually.h"
#include "support/video_clips.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

TEST(PcmSamples, FirstSamplePerFrameLittleEndian) {
    // The 7 already there must survive: samples are appended, not written over.
    std::vector<std::int16_t> out{7};
    // Low byte first, so 00 80 is -32768. The seventh byte is half a sample and is dropped.
    const std::vector<std::uint8_t> bytes{0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12, 0x01};
    pcm_first_sample_per_frame(out, bytes, 2);
    EXPECT_EQ(out, (std::vector<std::int16_t>{7, -32768, 32767, 0x1234}));
    out.clear();
    pcm_first_sample_per_frame(out, bytes, 4);  // stereo frames: the left sample of each whole one
    EXPECT_EQ(out, (std::vector<std::int16_t>{-32768}));
}

// Each sample equals its index, so a window's first value tells where it begins. The index must
// fit in 16 bits, which limits n to 32768.
PcmAudio ramp(std::size_t n, double start) {
    PcmAudio pcm;
    pcm.start = start;
    for (std::size_t i = 0; i < n; ++i) pcm.samples.push_back(std::int16_t(i));
    return pcm;
}

TEST(PcmSamples, WindowsAroundATime) {
    const PcmAudio pcm = ramp(10000, 0.5);
    struct Case {
        const char* name;
        std::size_t n;
        double t;
        std::optional<std::int16_t> first;  // none: no window
    } cases[] = {
        {"odd n: two before the centre", 5, 0.5 + 100.0 / 22050, 98},
        {"even n: n/2 before", 4, 0.5 + 100.0 / 22050, 98},
        {"at the start time: centred on sample 0", 1, 0.5, 0},
        {"nearest sample, halves away", 1, 0.5 + 10.5 / 22050, 11},
        {"too close to the start", 4096, 0.5 + 2047.0 / 22050, std::nullopt},
        {"just far enough from the start", 4096, 0.5 + 2048.0 / 22050, 0},
        {"too close to the end", 4096, 0.5 + (10000 - 2047.0) / 22050, std::nullopt},
        {"before the track", 1, 0.0, std::nullopt},
        {"time not a number", 1, std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto w = pcm_s16_to_f64(pcm, c.n, c.t);
        ASSERT_EQ(w.has_value(), c.first.has_value()) << c.name;
        if (!w) continue;
        ASSERT_EQ(w->size(), c.n) << c.name;
        EXPECT_DOUBLE_EQ(w->front(), *c.first / 32768.0) << c.name;
        EXPECT_DOUBLE_EQ(w->back(), (*c.first + double(c.n) - 1) / 32768.0) << c.name;
    }
}

TEST(PcmSamples, ExtremesScaleIntoMinusOneToOne) {
    PcmAudio pcm;
    pcm.samples = {-32768, 32767};
    // The centre is sample 1 and the window starts one before it, so it holds both samples.
    const auto w = pcm_s16_to_f64(pcm, 2, 1.0 / 22050);
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[0], -1.0);
    EXPECT_EQ((*w)[1], 0.999969482421875);
}

// The frequency in 100 … 2000 Hz (10 Hz steps) with the most energy.
double loudest_frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n) {
    // Each frequency is compared with a cosine and a sine, so the phase of the tone does not
    // matter. The caller must keep from + n within s. Silence gives 0.
    double best = 0, best_f = 0;
    for (double f = 100; f <= 2000; f += 10) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * f * double(i) / kPcmRate;
            re += s[from + i] * std::cos(a);
            im += s[from + i] * std::sin(a);
        }
        if (re * re + im * im > best) best = re * re + im * im, best_f = f;
    }
    return best_f;
}

// The clips are made once for the whole suite, because encoding is slow next to the tests. An
// empty path means that ffmpeg could not make one, and SetUp then skips.
struct PcmClips : ::testing::Test {
    static inline std::unique_ptr<test::ScratchDir> dir;
    static inline std::optional<fs::path> tone, silent;
    static void SetUpTestSuite() {
        dir = std::make_unique<test::ScratchDir>("vorn_pcm");
        tone = test::make_clip(dir->path / "tone.mp4", {"sine=frequency=440:sample_rate=44100:duration=3"},
                               {"-c:a", "aac"});
        silent = test::make_h264_clip(dir->path / "silent.mp4", 160, 120, 2);
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        if (!tone || !silent) GTEST_SKIP() << "ffmpeg cannot make the clips";
    }

    // Every message until the channel closes.
    static std::vector<PcmMessage> drain(Receiver<PcmMessage>& rx) {
        std::vector<PcmMessage> all;
        test::eventually([&] {
            while (auto m = rx.try_recv()) all.push_back(std::move(*m));
            // A message can arrive between the last empty read and this check, so the queue is
            // read once more after the channel has closed.
            return rx.disconnected();
        });
        while (auto m = rx.try_recv()) all.push_back(std::move(*m));
        return all;
    }
};

TEST_F(PcmClips, ToneTrackReportsProgressThenTheSamples) {
    auto rx = spawn_audio_pcm_thread(*tone);
    const auto all = drain(rx);
    ASSERT_FALSE(all.empty());
    float last = 0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const auto* p = std::get_if<PcmProgress>(&all[i]);
        ASSERT_TRUE(p) << "message " << i << " is not progress";
        // Steps of at least 0.02 hold the track to about fifty progress messages. The small
        // allowance is for float rounding.
        EXPECT_GE(p->fraction - last, 0.02f - 1e-6f);
        EXPECT_LE(p->fraction, 1.0f);
        last = p->fraction;
    }
    EXPECT_GE(all.size(), 10u) << "progress steps";
    const auto* done = std::get_if<PcmAudio>(&all.back());
    // The error is read only when the message is a failure, since std::get throws on another
    // alternative.
    ASSERT_TRUE(done) << (std::holds_alternative<PcmFailed>(all.back()) ? std::get<PcmFailed>(all.back()).error.fr : "");
    EXPECT_EQ(done->path, *tone);
    EXPECT_EQ(done->rate, 22050u);
    // 3 s at 22050 Hz make 66150 samples. The margin of 1200, about 54 ms, leaves room for the
    // codec, which works in whole blocks.
    EXPECT_NEAR(double(done->samples.size()), 66150.0, 1200.0);
    EXPECT_NEAR(done->start, 0.0, 0.05);
    // The window runs from 10000 to 18192, well inside the track. 440 is one of the 10 Hz steps,
    // so it can be compared exactly.
    EXPECT_EQ(loudest_frequency(done->samples, 10000, 8192), 440.0);
}

TEST_F(PcmClips, VideoWithoutSoundSaysSo) {
    // Only the sender is kept; the receiver goes at the end of the statement. The error must come
    // back as the return value with nobody listening.
    Sender<PcmMessage> tx = vorn::make_channel<PcmMessage>().first;
    auto r = extract_audio_pcm(*silent, tx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fail("pas de son dans cette vidéo", "no sound in this video"));
}

TEST_F(PcmClips, MissingFileFails) {
    auto rx = spawn_audio_pcm_thread(dir->path / "nope.mp4");
    const auto all = drain(rx);
    // A file that cannot be opened gives one failure with no progress before it, and then the
    // channel closes.
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<PcmFailed>(all[0]));
    EXPECT_FALSE(std::get<PcmFailed>(all[0]).error.fr.empty());
}

} // namespace
