// The video sound: the rule that keeps it in step with the picture, and the
// pipeline on generated clips with a fake audio sink.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/video/video_son.h"
#include "support/eventually.h"
#include "support/gst_probe.h"
#include "support/video_clips.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

// Each row feeds one situation to plan_sound_sync and checks all three answers, so a row without a
// seek also proves that none is asked for.
TEST(SoundSync, RuleTable) {
    using S = SoundState;
    struct Case {
        const char* name;
        S state;
        // A pending change holds back every request: its row is 2 s out of step and still expects
        // no seek.
        bool changing;
        std::optional<double> position;
        bool playing;
        double video_time;
        // Nanoseconds, while the two times are in seconds: a video time of 2.5 gives
        // 2'500'000'000. 1.25 and 1.0 are exact in binary, so the row with a drift of 0.25 s sits
        // right on the limit.
        std::optional<std::int64_t> seek;
        bool play, pause;
    } cases[] = {
        {"prerolling", S::Other, false, std::nullopt, true, 3.0, std::nullopt, false, false},
        {"state change pending", S::Paused, true, 1.0, true, 3.0, std::nullopt, false, false},
        {"drift 0.25 s keeps playing", S::Playing, false, 1.25, true, 1.0, std::nullopt, false, false},
        {"drift 0.26 s seeks", S::Playing, false, 1.26, true, 1.0, 1'000'000'000, false, false},
        {"drift behind seeks too", S::Playing, false, 0.5, true, 1.0, 1'000'000'000, false, false},
        {"unknown position seeks", S::Paused, false, std::nullopt, true, 2.5, 2'500'000'000, true, false},
        {"negative time seeks to 0", S::Paused, false, 3.0, true, -4.0, 0, true, false},
        {"time not a number seeks to 0", S::Paused, false, 3.0, true, std::nan(""), 0, true, false},
        {"resume in step", S::Paused, false, 2.1, true, 2.0, std::nullopt, true, false},
        {"pause while playing", S::Playing, false, 2.0, false, 2.0, std::nullopt, false, true},
        // Another speed than 1 reaches here as not playing: the sound stays paused.
        {"other speed stays paused", S::Paused, false, 2.0, false, 9.0, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        const auto step = plan_sound_sync(c.state, c.changing, c.position, c.playing, c.video_time);
        EXPECT_EQ(step.seek_ns, c.seek) << c.name;
        EXPECT_EQ(step.play, c.play) << c.name;
        EXPECT_EQ(step.pause, c.pause) << c.name;
    }
}

// Clock-bound, so that the position moves as it would on a sound card.
constexpr const char* kTestSink = "fakesink sync=true";

// The zero timeout returns the current state at once, even while a change is under way, so callers
// poll instead of blocking.
GstState state_of(GstElement* p) {
    GstState s = GST_STATE_VOID_PENDING;
    gst_element_get_state(p, &s, nullptr, 0);
    return s;
}

struct SoundClips : ::testing::Test {
    static inline std::unique_ptr<test::ScratchDir> dir;
    static inline std::optional<fs::path> with_sound, two_tracks, silent;
    static void SetUpTestSuite() {
        dir = std::make_unique<test::ScratchDir>("vorn_son");
        // The generated sources have no end of their own, so -t 3 bounds the file and still leaves
        // sound after the 1.5 s where the play test starts.
        const std::vector<std::string> codecs{"-t",        "3",          "-c:v", "libx264", "-preset", "ultrafast",
                                              "-pix_fmt", "yuv420p",    "-c:a", "aac"};
        with_sound = test::make_clip(dir->path / "sound.mp4",
                                     {"testsrc2=size=160x120:rate=25", "sine=frequency=440:sample_rate=44100"}, codecs);
        auto two = codecs;
        // Without explicit maps ffmpeg picks a single audio stream, and the second tone would be
        // missing from the file.
        two.insert(two.begin(), {"-map", "0", "-map", "1", "-map", "2"});
        two_tracks = test::make_clip(dir->path / "two.mp4",
                                     {"testsrc2=size=160x120:rate=25", "sine=frequency=440:sample_rate=44100",
                                      "sine=frequency=880:sample_rate=44100"},
                                     two);
        silent = test::make_h264_clip(dir->path / "silent.mp4", 160, 120, 2);
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        if (!with_sound || !two_tracks || !silent) GTEST_SKIP() << "ffmpeg cannot make the clips";
    }

    // Calls sync, as the frames do, until `done`.
    template <class F>
    static bool sync_until(VideoSound& s, bool playing, double t, F done) {
        // sync runs before the check, so done sees the effect of the same round. t stays fixed
        // while the sound moves on, so a long wait in play would drift past 0.25 s and seek back.
        return test::eventually([&] {
            s.sync(playing, t);
            return done();
        });
    }
};

TEST_F(SoundClips, PlaysFromTheVideoTimeAndPauses) {
    auto s = VideoSound::start(*with_sound, kTestSink);
    ASSERT_TRUE(s) << s.error().fr;
    // The first rounds may meet a pipeline still prerolling, where sync asks for nothing. Once it
    // is paused near 0, the drift of 1.5 s brings both the seek and the play request.
    ASSERT_TRUE(sync_until(*s, true, 1.5, [&] { return state_of(s->pipeline()) == GST_STATE_PLAYING; }))
        << (s->error ? s->error->fr : "no error");
    gint64 pos = -1;
    ASSERT_TRUE(gst_element_query_position(s->pipeline(), GST_FORMAT_TIME, &pos));
    // Without the seek the position would be near 0. The margin is a little over the 0.25 s that
    // the rule tolerates.
    EXPECT_NEAR(double(pos) / 1e9, 1.5, 0.3);
    ASSERT_TRUE(sync_until(*s, false, 1.6, [&] { return state_of(s->pipeline()) == GST_STATE_PAUSED; }));
    EXPECT_FALSE(s->error);
}

TEST_F(SoundClips, OnlyTheFirstSoundTrackIsLinked) {
    auto s = VideoSound::start(*two_tracks, kTestSink);
    ASSERT_TRUE(s) << s.error().fr;
    // The demuxer adds its pads only after reading the stream headers, so the test waits for the
    // paused state before it looks at them.
    ASSERT_TRUE(sync_until(*s, false, 0, [&] { return state_of(s->pipeline()) == GST_STATE_PAUSED; }));
    EXPECT_EQ(test::demux_pad_linked(s->pipeline(), "audio_0"), std::optional(true));
    EXPECT_EQ(test::demux_pad_linked(s->pipeline(), "audio_1"), std::optional(false));
}

TEST_F(SoundClips, BusErrorIsKeptAndStopsEverything) {
    auto s = VideoSound::start(*silent, kTestSink);
    ASSERT_TRUE(s) << s.error().fr;
    ASSERT_TRUE(sync_until(*s, true, 0, [&] { return s->error.has_value(); }));
    // A copy, because the sync calls below could overwrite s->error and a reference would then be
    // compared with itself.
    const Msg kept = *s->error;
    EXPECT_FALSE(kept.fr.empty());
    EXPECT_EQ(state_of(s->pipeline()), GST_STATE_NULL);
    for (int i = 0; i < 5; ++i) s->sync(true, 1.0);
    EXPECT_EQ(state_of(s->pipeline()), GST_STATE_NULL);
    EXPECT_EQ(s->error, kept);
}

// An unknown element is reported by start itself, not later through s->error, and the message must
// name it.
TEST_F(SoundClips, MissingSinkElementFailsTheStart) {
    auto s = VideoSound::start(*with_sound, "nosuchsink");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().fr.find("nosuchsink"), std::string::npos) << s.error().fr;
}

} // namespace
