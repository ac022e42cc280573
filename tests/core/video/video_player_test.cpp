// The video player: which batch it shows and when it restarts decoding (with
// an injected clock and batches fed by hand), gravity from GoPro telemetry,
// opening errors, and real clips through the whole chain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/video/ffmpeg_decoder.h"
#include "core/video/video_gst.h"
#include "core/video/video_player.h"
#include "support/eventually.h"
#include "support/testdata.h"
#include "support/video_clips.h"
#include "tesk-gpmf/klv.h"

using namespace vorn;
using namespace vorn::video;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A player fed by hand: the test holds the decoder thread's ends.
struct Fed {
    BoundedSender<FrameBatch> tx;
    Receiver<DecodeCommand> commands;
    std::unique_ptr<VideoPlayer> player;
    // The origin of the test's clock, also given to the player. Times made with `at` are exact
    // offsets from it, so the tests on delays don't depend on how fast they run.
    Instant t0;

    // Making a channel yields both of its ends at once, so this constructor hands the pairs to the
    // private one, which keeps one end of each and gives the other to the player.
    explicit Fed(double duration = 60, double start = 10, std::size_t streams = 1)
        : Fed(make_bounded_channel<FrameBatch>(8), vorn::make_channel<DecodeCommand>(), duration, start, streams) {}

    // `generation` has to match the player's current one, 0 until its first restart, for the batch
    // to be shown. The picture's bytes don't matter here, its time does.
    void feed(double time, std::uint64_t generation = 0) {
        DecodedFrame f;
        f.width = f.height = 2;
        f.data.assign(6, 0);
        f.time_s = time;
        ASSERT_TRUE(tx.send(FrameBatch{{std::move(f)}, generation}));
    }
    // Empties the channel, so a call returns the restarts sent since the previous call. Tests that
    // need both the count and the content keep the result in a variable, because a second call
    // would find nothing.
    std::vector<DecodeRestart> sent() {
        std::vector<DecodeRestart> out;
        while (auto c = commands.try_recv())
            if (auto* r = std::get_if<DecodeRestart>(&*c)) out.push_back(*r);
        return out;
    }
    Instant at(double seconds) const {
        return t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }

private:
    Fed(std::pair<BoundedSender<FrameBatch>, BoundedReceiver<FrameBatch>> f,
        std::pair<Sender<DecodeCommand>, Receiver<DecodeCommand>> c, double duration, double start, std::size_t streams)
        : tx(std::move(f.first)), commands(std::move(c.second)), t0(std::chrono::steady_clock::now()) {
        // Built in the body rather than in the initialiser list: `player` is declared before `t0`,
        // so in the list it would be initialised before the clock origin it needs.
        player = std::make_unique<VideoPlayer>(std::move(f.second), std::move(c.first),
                                               std::make_shared<SharedDecodeStatus>(), duration, 30, streams, start, t0);
    }
};

TEST(VideoPlayerUpdate, RestartsOnlyPastWhatIsBuffered) {
    Fed f;
    f.feed(10.0);
    f.feed(10.5);
    f.feed(11.0);
    f.player->update(10.0, f.at(0.0));
    ASSERT_TRUE(f.player->current);
    EXPECT_DOUBLE_EQ(f.player->current->time, 10.0);
    EXPECT_FALSE(f.player->waiting_first_frame);
    f.player->update(12.0, f.at(1.0));  // 12.0 ≤ 11.0 + 2.5
    EXPECT_TRUE(f.sent().empty());
    EXPECT_DOUBLE_EQ(f.player->current->time, 11.0);
    EXPECT_EQ(f.player->skipped, 1u);  // 10.5 was passed over on the way to 11.0
    // 13.6 is past 11.0 + 2.5 = 13.5, the furthest time for which the player still waits for
    // decoding to catch up.
    f.player->update(13.6, f.at(2.0));
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0].start, 13.6);
    // The number goes up with a restart, so that batches decoded before it can be told from those
    // decoded after it.
    EXPECT_EQ(sent[0].generation, 1u);
    EXPECT_TRUE(f.player->waiting_first_frame);
}

TEST(VideoPlayerUpdate, HowFarBackDependsOnTheSpeed) {
    struct Case {
        double speed, t;
        bool restarts;
    };
    // Backward limits around the shown 10.0: at speeds 0 and 0.2, 0.06 s back restarts, while 0.04
    // s back at speed 0 does not. At speed 1 the picture is kept 4 s back and given up at 5.1 s.
    for (const Case c : {Case{0.0, 9.94, true}, Case{0.0, 9.96, false}, Case{0.2, 9.94, true}, Case{1.0, 6.0, false},
                         Case{1.0, 4.9, true}}) {
        Fed f;
        f.feed(10.0);
        f.feed(10.5);
        f.player->update(10.0, f.at(0.0));
        // Set by hand after the first update, because the limit for going back is chosen from this
        // value in the next one.
        f.player->speed = c.speed;
        f.player->update(c.t, f.at(1.0));  // a second later: the speed is not re-estimated
        EXPECT_EQ(!f.sent().empty(), c.restarts) << "speed " << c.speed << " t " << c.t;
    }
}

TEST(VideoPlayerUpdate, RestartsAreSpacedAndCarryTheLatestTime) {
    Fed f;
    f.feed(10.0);
    f.player->update(10.0, f.at(0.0));
    f.player->update(30.0, f.at(1.0));
    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0].start, 30.0);
    // Too close to the restart sent at 1.0 s, so this request and the next are only noted. When
    // the wait ends one restart leaves with the latest time, 52, and 50 is never decoded.
    f.player->update(50.0, f.at(1.05));
    f.player->update(52.0, f.at(1.10));
    EXPECT_TRUE(f.sent().empty());
    EXPECT_TRUE(f.player->restart_pending);
    // The wait runs from the last restart sent: 1.0 + 0.14 = 1.14 s. If it ran from the last
    // request, at 1.10 s, a cursor that keeps moving would put the restart off again and again.
    f.player->update(52.0, f.at(1.139));
    EXPECT_TRUE(f.sent().empty());
    f.player->update(52.0, f.at(1.141));
    sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0].start, 52.0);
    // Generation 2, not 3: the number counts restarts sent, not requests merged into one.
    EXPECT_EQ(sent[0].generation, 2u);
}

TEST(VideoPlayerUpdate, StaleBatchesAreDropped) {
    Fed f;
    f.feed(10.0);
    f.player->update(10.0, f.at(0.0));
    f.player->update(40.0, f.at(1.0));
    ASSERT_EQ(f.sent().size(), 1u);
    f.feed(10.1, 0);  // decoded before the restart reached the thread
    f.player->update(40.0, f.at(1.02));
    EXPECT_TRUE(f.player->waiting_first_frame);
    EXPECT_TRUE(f.player->queue.empty());
    // The old picture stays on screen while the new position is being decoded.
    EXPECT_DOUBLE_EQ(f.player->current->time, 10.0);
    f.feed(40.0, 1);
    f.player->update(40.0, f.at(1.5));
    EXPECT_FALSE(f.player->waiting_first_frame);
    EXPECT_DOUBLE_EQ(f.player->current->time, 40.0);
    // The opening's picture came at once (0.5 × 0 + 0.5 × 1.0), this one half a second after its restart.
    EXPECT_DOUBLE_EQ(f.player->latency, 0.5 * 0.5 + 0.5 * 0.5);
}

TEST(VideoPlayerUpdate, LeadStartsDecodingWherePlaybackWillBe) {
    struct Case {
        double latency, duration, expected;
    };
    // At speed 1 a latency of 2 s gives a lead of 2.4 s, 1.2 times as much. A latency of 5 s would
    // give 6 s but the lead stops at 4, hence 34. In the last case 32.4 lies past the end of a 31
    // s video, so decoding starts at 31.
    for (const Case c : {Case{2.0, 60, 32.4}, Case{5.0, 60, 34.0}, Case{2.0, 31, 31.0}}) {
        Fed f(c.duration);
        f.feed(10.0);
        f.player->update(10.0, f.at(0.0));
        f.player->speed = 1.0;
        f.player->latency = c.latency;
        f.player->update(30.0, f.at(1.0));
        const auto sent = f.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NEAR(sent[0].start, c.expected, 1e-9) << "latency " << c.latency;
    }
}

TEST(VideoPlayerUpdate, BadTimesAndTheWaitAfterOpening) {
    // Nothing is fed in this test, so the player is still waiting for a first picture through all
    // the updates.
    Fed f(60, 10);
    // Waiting for the opening's first picture: a cursor near the start waits.
    f.player->update(11.0, f.at(0.5));
    EXPECT_TRUE(f.sent().empty());
    f.player->update(std::nan(""), f.at(1.0));  // counts as 0, far from 10
    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0].start, 0.0);
    // A full second after the previous restart, so the minimum spacing doesn't hold this one back.
    f.player->update(1e9, f.at(2.0));  // clamped to the duration
    sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0].start, 60.0);
}

TEST(VideoPlayerUpdate, LensSelection) {
    Fed f(60, 0, 2);
    f.feed(5.0);
    f.player->update(5.0, f.at(0.0));
    f.player->set_stream_selection(false, true, f.at(0.01));
    EXPECT_EQ(f.player->stream_flags, (std::vector<std::uint8_t>{0, 1}));
    f.player->update(5.0, f.at(0.02));  // sent at once: no 140 ms wait for a lens change
    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].stream_flags, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_DOUBLE_EQ(sent[0].start, 5.0);
    // Turning both lenses off selects both, so the decoder is not left without a stream.
    f.player->set_stream_selection(false, false, f.at(0.5));
    EXPECT_EQ(f.player->stream_flags, (std::vector<std::uint8_t>{1, 1}));
    f.player->update(5.0, f.at(0.55));
    ASSERT_EQ(f.sent().size(), 1u);
    f.player->set_stream_selection(true, true, f.at(0.6));  // the same flags: nothing to do
    EXPECT_FALSE(f.player->restart_pending);
}

TEST(VideoPlayer, LrvProxyTest) {
    // Three conditions hold together: an `.lrv` extension in either case, a single video stream,
    // and a picture about twice as wide as high. The start of the name doesn't count, as `x.lrv`
    // shows.
    EXPECT_TRUE(is_lrv_360_proxy("a/GS010001.LRV", 1, 1920, 960));
    EXPECT_FALSE(is_lrv_360_proxy("a/GS010001.LRV", 1, 1920, 1080));
    EXPECT_FALSE(is_lrv_360_proxy("a/GS010001.mp4", 1, 1920, 960));
    EXPECT_FALSE(is_lrv_360_proxy("a/GS010001.lrv", 2, 1920, 960));
    // 1924 / 960 is about 2.004: the ratio has a tolerance.
    EXPECT_TRUE(is_lrv_360_proxy("a/x.lrv", 1, 1924, 960));
    // An unknown size must be refused without dividing by the zero height.
    EXPECT_FALSE(is_lrv_360_proxy("a/x.lrv", 1, 0, 0));
}

tesk::gpmf::GpmfTelemetry grav_telemetry(std::vector<std::array<double, 3>> samples, std::uint64_t stride = 3) {
    tesk::gpmf::GpmfSeries s;
    s.fourcc = tesk::gpmf::key("GRAV");
    s.stride = stride;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        s.times.push_back(double(i) * 0.1);
        // With a stride of 2 only the first two values of a sample are stored, which gives a
        // series that holds data but no complete vector.
        s.values.insert(s.values.end(), samples[i].begin(), samples[i].begin() + std::min<std::uint64_t>(stride, 3));
    }
    tesk::gpmf::GpmfTelemetry t;
    tesk::gpmf::GpmfSeries other;
    other.fourcc = tesk::gpmf::key("ACCL");
    other.stride = 3;
    // The other series comes first, so code that took the first series instead of looking for
    // `GRAV` would find no samples.
    t.series = {other, s};
    return t;
}

TEST(GravityFromGpmf, MeanOfAgreeingUnitVectors) {
    const double nan = std::nan("");
    // Two downward vectors of different lengths, a short one left out of the
    // mean, a sample that is not finite skipped.
    auto g = gravity_from_gpmf(grav_telemetry({{0, 0, 2}, {0, 0, 0.5}, {0, 0.2, 0.1}, {nan, 0, 1}}));
    EXPECT_EQ(g.vectors.size(), 3u);
    // The skipped sample loses its time too, 0.3, so `times` and `vectors` stay matched index by
    // index.
    EXPECT_EQ(g.times, (std::vector<double>{0.0, 0.1, 0.2}));
    ASSERT_TRUE(g.mean);
    // Exactly 1 only because the short vector, about 0.22 long, is left out: averaged in as a unit
    // vector it would bring this down to about 0.94.
    EXPECT_FLOAT_EQ((*g.mean)[2], 1.0f);

    // Opposite vectors cancel: no mean.
    EXPECT_FALSE(gravity_from_gpmf(grav_telemetry({{0, 0, 1}, {0, 0, -1}})).mean);
    // Only short vectors: no mean, vectors kept.
    auto short_only = gravity_from_gpmf(grav_telemetry({{0, 0, 0.3}}));
    EXPECT_EQ(short_only.vectors.size(), 1u);
    EXPECT_FALSE(short_only.mean);
    // Fewer than three values per sample, or no GRAV stream: empty.
    EXPECT_TRUE(gravity_from_gpmf(grav_telemetry({{0, 0, 1}}, 2)).vectors.empty());
    EXPECT_TRUE(gravity_from_gpmf(tesk::gpmf::GpmfTelemetry{}).vectors.empty());
}

TEST(VideoPlayer, OutputSizeOfAFlatStream) {
    struct Case {
        std::uint32_t w, h, max_width;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> scaled;
    };
    // Sizes are divided by the smallest whole number that fits the limit: 3840 / 2 = 1920 under
    // 2048, and 4000 / 4 = 1000 under 1024, since a third is still 1333. 854 stays unscaled
    // although the limit is 400: its half, 427, is too wide and its third is not whole.
    for (const Case& c : {Case{3840, 2160, 2048, std::pair{1920u, 1080u}}, Case{1920, 1080, 4096, std::nullopt},
                          Case{4000, 3000, 1024, std::pair{1000u, 750u}}, Case{854, 480, 400, std::nullopt}}) {
        const OutputChoice out = choose_output("unused.mp4", c.w, c.h, c.max_width, std::nullopt);
        EXPECT_EQ(out.scaled, c.scaled) << c.w << "x" << c.h;
        EXPECT_FALSE(out.layout);
        EXPECT_EQ(out.layout_scale, 1.0f);
    }
}

// ---- opening ----------------------------------------------------------------------

OpenEnv no_decoding_env() {
    OpenEnv env;
    env.ffmpeg = fs::path("/usr/bin/ffmpeg");
    env.decoder = default_decoder_env();
    // An empty list of attempts: opening still reads the file and builds the player, but no
    // decoder is started. Tests of the opening alone thus don't depend on the machine's hardware.
    env.decoder.order = [](const DecodeJob&) { return std::vector<DecodeAttempt>{}; };
    return env;
}

TEST(VideoPlayerOpen, Failures) {
    test::ScratchDir dir("vorn_open_fail");
    OpenEnv env = no_decoding_env();
    env.ffmpeg.reset();
    // Asking for GStreamer doesn't lift the need for ffmpeg, and the missing program is reported
    // ahead of the missing file.
    env.engine = VideoEngine::GStreamer;
    auto none = open_video_player(dir.path / "missing.mp4", 1920, {}, std::nullopt, 0, env);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().en.rfind("ffmpeg was not found: video playback needs it.", 0), 0u);
    EXPECT_NE(none.error().fr.find("installez le paquet ffmpeg de la distribution, ou pointez la variable VORN_FFMPEG"),
              std::string::npos);

    const fs::path text = dir.path / "x.mp4";
    std::ofstream(text) << "not a video\n";
    auto bad = open_video_player(text, 1920, {}, std::nullopt, 0, no_decoding_env());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().fr.rfind("Vidéo illisible « " + text.string() + " » : ", 0), 0u);
    EXPECT_EQ(bad.error().en.rfind("Unreadable video “" + text.string() + "”: ", 0), 0u);
    // Longer than its fixed part, so the message goes on to give a reason.
    EXPECT_GT(bad.error().en.size(), ("Unreadable video “" + text.string() + "”: ").size());
}

// The default of 4 seconds is relied on by tests that expect a duration of 4.0. Without an ffmpeg
// able to make the clip the result is empty and the caller skips its test.
std::optional<fs::path> small_clip(const fs::path& dir, int w = 320, int h = 240, int seconds = 4) {
    return test::make_h264_clip(dir / "clip.mp4", w, h, seconds);
}

TEST(VideoPlayerOpen, StartClampedToTheVideo) {
    test::ScratchDir dir("vorn_open_clamp");
    const auto clip = small_clip(dir.path);
    if (!clip) GTEST_SKIP() << "no ffmpeg with libx264";
    struct Case {
        double start, expected;
    };
    for (const Case c : {Case{1e9, 4.0}, Case{-5, 0.0}, Case{std::nan(""), 0.0}, Case{1.5, 1.5}}) {
        auto p = open_video_player(*clip, 1920, {}, VideoEngine::Ffmpeg, c.start, no_decoding_env());
        ASSERT_TRUE(p) << p.error().en;
        // `seek_target` is set by the opening itself, so it can be read without a decoded picture.
        // The tolerance leaves room for a clip whose duration is not exactly 4 s.
        EXPECT_NEAR((*p)->seek_target, c.expected, 0.05) << c.start;
        EXPECT_FALSE((*p)->lrv_360_proxy);
        EXPECT_FALSE((*p)->layout);
    }
}

// Polls, because the threads end on their own some time after the player is dropped. The counts
// must all be zero, so a player still alive anywhere in the process makes this fail.
bool threads_gone() {
    return test::eventually([] {
        return video_player_threads_running() == 0 && ffmpeg_decoder_threads_running() == 0 &&
               gst_puller_threads_running() == 0;
    });
}

// No child of this process left unreaped.
bool no_zombie_children() {
    const std::string me = std::to_string(::getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // Skips the entries of /proc that are not processes, and processes that ended since the
        // listing.
        if (!std::getline(stat, line)) continue;
        // The last parenthesis, because a process name may contain some. Two characters further on
        // stand the state and then the parent's id.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        std::string ppid;
        std::istringstream rest(line.substr(close + 2));
        rest >> state >> ppid;
        if (ppid == me && state == 'Z') return false;
    }
    return true;
}

// A thread of this process has that name (Linux keeps 15 bytes of it).
bool thread_named(const std::string& name) {
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// Plays from `start` until a picture shows; the player's status when none does.
std::optional<TimedBatch> first_picture(VideoPlayer& p, double start) {
    // The result is ignored on purpose: a picture, a decoding error and a timeout all end the
    // wait, and an empty return tells the caller that no picture came. Calling `update` on each
    // try is what takes batches from the channel.
    test::eventually([&] {
        p.update(start);
        return p.current || p.decode_status().error;
    });
    return p.current;
}

// The real decoders with a memory of their own, kept for the whole process
// like the program's (a decoder thread may outlive the test).
OpenEnv real_env(std::optional<fs::path> file) {
    // A deque, because adding at its end leaves earlier elements where they are. Decoder threads
    // keep pointers to them, and a vector would move its elements when it grows.
    static auto* memories = new std::deque<AccelMemory>;
    OpenEnv env = default_open_env();
    env.decoder.memory = &memories->emplace_back(std::move(file));
    return env;
}

TEST(VideoPlayerOpen, GeneratedClipThroughBothEngines) {
    test::ScratchDir dir("vorn_open_clip");
    const auto clip = small_clip(dir.path, 1920, 1080, 4);
    if (!clip) GTEST_SKIP() << "no ffmpeg with libx264";
    OpenEnv env = real_env(dir.path / "acceleration.txt");
    if (!env.ffmpeg) GTEST_SKIP() << "no ffmpeg";
    AccelMemory& memory = *env.decoder.memory;
    for (const VideoEngine engine : {VideoEngine::Ffmpeg, VideoEngine::GStreamer}) {
        auto p = open_video_player(*clip, 960, {}, engine, 2.0, env);
        ASSERT_TRUE(p) << p.error().en;
        const auto shown = first_picture(**p, 2.0);
        ASSERT_TRUE(shown) << (*p)->decode_status().error.value_or(Msg{}).en;
        EXPECT_NEAR(shown->time, 2.0, 0.05);
        EXPECT_EQ(shown->frames.at(0).width, 960u);  // scaled by 2 to fit 960
        EXPECT_EQ(shown->frames.at(0).height, 540u);
        const DecodeStatus s = (*p)->decode_status();
        ASSERT_TRUE(s.label);
        EXPECT_TRUE(s.working);
        // Taken from the attempt that worked, not from the engine asked for: GStreamer may fall
        // back to ffmpeg, and the result is then remembered on the ffmpeg side. The reverse is
        // refused two lines below.
        const bool gst = attempt_from_label(*s.label) && is_gstreamer_attempt(*attempt_from_label(*s.label));
        EXPECT_EQ(memory.lookup(gst, "avc1 1920x1080/1 8b"), s.label);
        EXPECT_TRUE(engine == VideoEngine::GStreamer || !gst);
    }
    // The two remembered lines, one per engine at most.
    std::ifstream in(dir.path / "acceleration.txt");
    std::string line;
    // Only the first line is certain: the ffmpeg engine runs first and writes it, while a
    // GStreamer line depends on what the machine can do.
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("ffmpeg | avc1 1920x1080/1 8b=", 0), 0u);
    // Each player was dropped at the end of its pass through the loop, so nothing should keep a
    // thread alive here.
    EXPECT_TRUE(threads_gone());
    EXPECT_TRUE(no_zombie_children());
}

TEST(VideoPlayerOpen, KarmaClipIsRememberedUnderItsKey) {
    const fs::path karma = test::testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    test::ScratchDir dir("vorn_open_karma");
    OpenEnv env = real_env(dir.path / "acceleration.txt");
    if (!env.ffmpeg) GTEST_SKIP() << "no ffmpeg";
    // The limit of 4096 is wider than the clip, so the pictures keep their own size, 854 × 480.
    auto p = open_video_player(karma, 4096, {}, VideoEngine::Ffmpeg, 1.0, env);
    ASSERT_TRUE(p) << p.error().en;
    const auto shown = first_picture(**p, 1.0);
    ASSERT_TRUE(shown) << (*p)->decode_status().error.value_or(Msg{}).en;
    EXPECT_EQ(shown->frames.at(0).width, 854u);
    EXPECT_EQ(shown->frames.at(0).height, 480u);
    const auto label = (*p)->decode_status().label;
    ASSERT_TRUE(label);
    EXPECT_EQ(env.decoder.memory->lookup(false, "avc1 854x480/1 8b"), label);
    p.value().reset();  // dropped while streaming
    EXPECT_TRUE(threads_gone());
    EXPECT_TRUE(no_zombie_children());
}

TEST(VideoPlayerOpen, DroppedWhileAttemptsRunOrWithAFullChannel) {
    test::ScratchDir dir("vorn_open_drop");
    const auto clip = small_clip(dir.path);
    if (!clip) GTEST_SKIP() << "no ffmpeg with libx264";
    // No file behind this memory, so nothing learnt in another test decides which attempts run.
    OpenEnv env = real_env(std::nullopt);
    if (!env.ffmpeg) GTEST_SKIP() << "no ffmpeg";
    {
        // Dropped at once: the attempts go on and the thread ends after them.
        auto p = open_video_player(*clip, 1920, {}, VideoEngine::Ffmpeg, 0, env);
        ASSERT_TRUE(p);
    }
    EXPECT_TRUE(threads_gone());
    {
        // Never updated: the channel fills and the decoder thread holds a batch.
        auto p = open_video_player(*clip, 1920, {}, VideoEngine::Ffmpeg, 0, env);
        ASSERT_TRUE(p);
        // Waits until an attempt has succeeded, so that the player is dropped while its thread is
        // sending pictures and not while it is still trying decoders.
        EXPECT_TRUE(test::eventually([&] { return (*p)->decode_status().working; }));
        // Checked inside the block, while the player still keeps its thread alive.
        EXPECT_TRUE(thread_named("vv-video"));
    }
    EXPECT_TRUE(threads_gone());
    EXPECT_TRUE(no_zombie_children());
}

TEST(VideoPlayerOpen, OpeningThreadSendsOnePlayerAndRepaints) {
    test::ScratchDir dir("vorn_open_thread");
    const auto clip = small_clip(dir.path);
    if (!clip) GTEST_SKIP() << "no ffmpeg with libx264";
    // The program's own memory of working attempts: kept out of the user's folder.
    ::setenv("LOCALAPPDATA", dir.path.c_str(), 1);
    // Shared with the callback, which the opening thread may still call after this test has given
    // up and returned. Atomic because that thread increments it while this one reads.
    auto repaints = std::make_shared<std::atomic<int>>(0);
    auto rx = start_video_opening(*clip, 1920, [repaints] { ++*repaints; }, 0.5);
    ASSERT_TRUE(rx);
    std::optional<OpenedPlayer> got;
    ASSERT_TRUE(test::eventually([&] { return (got = rx->try_recv()).has_value(); }));
    // Two levels: the outer optional says that something arrived, the inner result whether the
    // opening succeeded.
    ASSERT_TRUE(*got) << got->error().en;
    EXPECT_NEAR((**got)->duration, 4.0, 0.05);
    // The thread asks for a repaint just after it sends: the player may arrive first.
    EXPECT_TRUE(test::eventually([&] { return repaints->load() >= 1; }));
    // The player has to go before the check, since its threads run as long as it lives.
    got.reset();
    EXPECT_TRUE(threads_gone());
}

} // namespace
