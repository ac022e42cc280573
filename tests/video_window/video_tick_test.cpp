// The video window's per-frame driver, with an injected clock, fake players
// fed by hand and fake opening threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "base/i18n.h"
#include "support/eventually.h"
#include "support/video_clips.h"
#include "tesk-video/probe.h"
#include "video_window/video_tick.h"
#include "support/language.h"

using namespace vorn;
using namespace vorn::video;

namespace {

using vorn::test::LangGuard;

// The origin of every simulated instant. Tests pass times to the code instead of sleeping, so a
// six-second wait costs nothing.
const Instant kT0 = std::chrono::steady_clock::now();
// The cast truncates to the clock's own tick, so elapsed times can be off by a fraction of a tick
// and many checks use a tolerance. Equal arguments still give identical instants.
Instant at(double s) {
    return kT0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// A player whose decoder thread is the test.
struct FakePlayer {
    // The test keeps the sending end of the frames and the receiving end of the commands; the
    // player owns the two opposite ends.
    BoundedSender<FrameBatch> tx;
    Receiver<DecodeCommand> commands;
    // Tests move this into a window or a lane, which leaves it null here while the channel ends
    // above stay alive.
    std::unique_ptr<VideoPlayer> player;

    // Each channel is made as a pair whose halves go to different owners, so this constructor
    // hands whole pairs to the private one, which splits them.
    explicit FakePlayer(double duration, double frame_rate = 30, std::size_t streams = 1)
        : FakePlayer(make_bounded_channel<FrameBatch>(8), make_channel<DecodeCommand>(), duration, frame_rate,
                     streams) {}

private:
    FakePlayer(std::pair<BoundedSender<FrameBatch>, BoundedReceiver<FrameBatch>> f,
               std::pair<Sender<DecodeCommand>, Receiver<DecodeCommand>> c, double duration, double frame_rate,
               std::size_t streams)
        : tx(std::move(f.first)), commands(std::move(c.second)) {
        // The initialisers moved only the first half of f and the second half of c, so the halves
        // used here are still intact.
        player = std::make_unique<VideoPlayer>(std::move(f.second), std::move(c.first),
                                               std::make_shared<SharedDecodeStatus>(), duration, frame_rate,
                                               streams, 0, kT0);
    }
};

VideoWindow tick_flat_window() {
    // The file does not exist: these tests need the window's state only, and players are put in by
    // hand.
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.mp4", 0, false});
    // The frame-rate measure has to start on the simulated clock, or its first period would begin
    // at an instant unrelated to at().
    w.fps_since = kT0;
    return w;
}

// Fake opening threads: each call is recorded; the test answers through
// the kept senders.
struct Openings {
    struct Call {
        std::filesystem::path file;
        std::uint32_t cap;
        double start;
    };
    // A refused call is recorded here but adds no sender, so the two lists share indexes only
    // while nothing is refused.
    std::vector<Call> calls;
    // Keeping a sender alive keeps its opening pending. Sending through it delivers a player, and
    // destroying it looks like a thread that ended without an answer.
    std::vector<Sender<OpenedPlayer>> senders;
    std::optional<Msg> refuse;

    // The callbacks capture this object by pointer, so it must outlive the returned TickEnv and
    // must not be moved.
    TickEnv env() {
        TickEnv e;
        e.now = kT0;
        e.repaint = [this] { ++repaints; };
        e.repaint_after = [this](double) { ++repaints_after; };
        e.start_opening = [this](const std::filesystem::path& p, std::uint32_t cap, RepaintFn,
                                 double start) -> Result<Receiver<OpenedPlayer>> {
            // Recorded before the refusal is checked, so tests can count failed attempts too.
            calls.push_back({p, cap, start});
            if (refuse) return *refuse;
            auto [tx, rx] = make_channel<OpenedPlayer>();
            senders.push_back(std::move(tx));
            // A structured binding is not moved by a plain return, hence the explicit move.
            return std::move(rx);
        };
        // The path is ignored and the write succeeds, leaving the angles in the order they were
        // written.
        e.write_sidecar = [this](const std::filesystem::path&, const Angles& a) -> Result<void> {
            written.push_back(a);
            return {};
        };
        return e;
    }
    int repaints = 0;
    int repaints_after = 0;
    std::vector<Angles> written;
};

TEST(VideoTickTime, MappingUsesBothStartsOnlyWhenKnown) {
    VideoWindow w = tick_flat_window();
    w.offset_s = 2.0;
    struct Case {
        std::optional<double> rec_start, epoch;
        double t, v;
    } cases[] = {
        {std::nullopt, std::nullopt, 10.0, 12.0},
        {1000.0, std::nullopt, 10.0, 12.0},
        {std::nullopt, 990.0, 10.0, 12.0},
        {1000.0, 990.0, 10.0, 22.0},  // the video started 10 s before the recording
    };
    // Both directions are checked. With both starts known, 10 + 2 of offset + (1000 - 990) gives
    // 22, and 22 maps back to 10; with one start missing, only the offset counts.
    for (const Case& c : cases) {
        w.epoch_utc = c.epoch;
        const TickRecording rec{c.rec_start, 100.0};
        EXPECT_DOUBLE_EQ(video_time_of(w, rec, c.t), c.v);
        EXPECT_DOUBLE_EQ(data_time_of(w, rec, c.v), c.t);
    }
    // Nothing, or two equal values, gives an end of 1.0, so playback still has a length to run
    // over.
    EXPECT_DOUBLE_EQ(data_end_of({}), 1.0);
    EXPECT_DOUBLE_EQ(data_end_of({3.0, 3.0}), 1.0);
    EXPECT_DOUBLE_EQ(data_end_of({0.0, 4.5}), 4.5);
}

TEST(VideoTickPlay, LinkedAdvancesAndStopsExactlyAtTheDataEnd) {
    VideoWindow w = tick_flat_window();
    w.offset_s = 1.0;
    w.playing = true;
    w.speed = 2.0;
    const TickRecording rec{std::nullopt, 1.0};  // an empty recording
    double cursor = 0.0;
    // The cursor is compared with this value to detect a drag, so both start equal.
    w.last_cursor = 0.0;
    w.clock = 1.0;
    advance_playback(w, rec, cursor, at(0.0));  // first tick: no elapsed time yet
    EXPECT_DOUBLE_EQ(cursor, 0.0);
    // 0.1 s at speed 2 moves the cursor by 0.2, and the clock follows one offset ahead, at 1.2.
    advance_playback(w, rec, cursor, at(0.1));
    EXPECT_NEAR(cursor, 0.2, 1e-9);
    EXPECT_NEAR(w.clock, 1.2, 1e-9);
    // Another 0.9 s at speed 2 would reach 2.0, past the end at 1.0. The cursor lands on the end
    // itself, the clock on 1.0 + 1.0, and playback stops.
    advance_playback(w, rec, cursor, at(1.0));
    EXPECT_EQ(cursor, 1.0);
    EXPECT_DOUBLE_EQ(w.clock, 2.0);
    EXPECT_FALSE(w.playing);
    // A tick while paused forgets the last play time, so that the pause is not counted as elapsed
    // time when playback resumes.
    advance_playback(w, rec, cursor, at(2.0));
    EXPECT_FALSE(w.last_play_tick);
}

TEST(VideoTickPlay, LinkedDragGoesOnFromTheDraggedPlace) {
    VideoWindow w = tick_flat_window();
    w.playing = true;
    const TickRecording rec{std::nullopt, 100.0};
    double cursor = 5.0;
    w.last_cursor = 5.0;
    w.clock = 5.0;
    advance_playback(w, rec, cursor, at(0.0));
    cursor = 40.0;  // a plot moved it
    // The cursor no longer matches last_cursor, so the clock first jumps to 40 and then adds the
    // 0.5 s elapsed, instead of carrying on from 5.
    advance_playback(w, rec, cursor, at(0.5));
    EXPECT_NEAR(w.clock, 40.5, 1e-9);
    EXPECT_NEAR(cursor, 40.5, 1e-9);
    advance_playback(w, rec, cursor, at(1.0));
    EXPECT_NEAR(cursor, 41.0, 1e-9);
}

TEST(VideoTickPlay, UnlinkedOverwritesDragsAndStopsAtTheVideoEnd) {
    VideoWindow w = tick_flat_window();
    // Unlinked playback ends with the video, so a player is needed here to give the length, 3 s.
    FakePlayer fake(3.0);
    w.player = std::move(fake.player);
    w.linked = false;
    w.playing = true;
    w.offset_s = 1.0;
    const TickRecording rec{std::nullopt, 100.0};
    double cursor = 0.0;
    w.clock = 1.0;
    advance_playback(w, rec, cursor, at(0.0));
    cursor = 50.0;
    // Unlinked, the clock leads: 1 + 1 gives 2, and the cursor is rewritten as 2 - 1 of offset,
    // which discards the 50.
    advance_playback(w, rec, cursor, at(1.0));
    EXPECT_NEAR(cursor, 1.0, 1e-9);
    // Four more seconds would take the clock to 6; it is held at 3, which puts the cursor at 2.
    advance_playback(w, rec, cursor, at(5.0));
    EXPECT_DOUBLE_EQ(w.clock, 3.0);
    EXPECT_NEAR(cursor, 2.0, 1e-9);
    EXPECT_FALSE(w.playing);
}

TEST(VideoTickPlay, LanesAtTheirLapEndsLoopToTheirLapStarts) {
    VideoWindow w = tick_flat_window();
    w.playing = true;
    w.lanes.resize(2);
    w.lanes[0].lap_window = std::pair{10.0, 20.0};
    w.lanes[1].lap_window = std::pair{30.0, 45.0};
    // A gap of 0.04 s to the lap end already counts as finished, as does the 0.05 s of the other
    // lane further down; a gap of 1 s does not.
    w.lanes[0].position = 19.96;
    w.lanes[1].position = 44.0;  // not yet
    const TickRecording rec{std::nullopt, 100.0};
    double cursor = 7.0;
    w.last_cursor = 7.0;
    w.clock = 7.0;
    advance_playback(w, rec, cursor, at(0.0));
    // One finished lane is not enough: the cursor stays until the other lane is done too.
    EXPECT_DOUBLE_EQ(cursor, 7.0);
    w.lanes[1].position = 44.95;
    advance_playback(w, rec, cursor, at(0.1));
    // With both lanes done, the shared cursor goes back to 0 and each lane to the start of its own
    // lap, without leaving playback.
    EXPECT_EQ(cursor, 0.0);
    EXPECT_TRUE(w.playing);
    EXPECT_DOUBLE_EQ(w.lanes[0].position, 10.0);
    EXPECT_DOUBLE_EQ(w.lanes[1].position, 30.0);

    VideoLane opening;  // still opening: never finished
    // The sender is destroyed at once, yet the lane is unfinished for as long as it holds an
    // opening.
    opening.opening.emplace(VideoOpening{make_channel<OpenedPlayer>().second, false});
    EXPECT_FALSE(lane_finished(opening));
    VideoLane failed;
    // A lane in error counts as finished, otherwise it would keep the others from looping.
    failed.error = opening_interrupted_msg();
    EXPECT_TRUE(lane_finished(failed));
}

TEST(VideoTickWarning, HalfASecondOfSlackAndTheClockZoneHint) {
    EXPECT_FALSE(outside_video_by(-0.4, 10.0));
    // The slack only decides whether to warn: the distance returned is the full 0.6, not the 0.1
    // beyond the slack.
    EXPECT_DOUBLE_EQ(*outside_video_by(-0.6, 10.0), 0.6);
    EXPECT_DOUBLE_EQ(*outside_video_by(11.0, 10.0), 1.0);
    // With a duration of 0 there is no range to be outside of, so no distance is given.
    EXPECT_FALSE(outside_video_by(-5.0, 0.0));
    {
        // Index 0 selects French and 1 English. The inner block ends this guard before the English
        // one is made.
        LangGuard fr(0);
        // The distance is rounded to whole seconds in the text, so 0.6 appears as 1 s.
        const auto lines = cursor_outside_warning_lines(0.6);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Le curseur tombe hors de la vidéo, de 1 s — l'image ne peut pas suivre.");
        // A gap of hours adds a second line giving it in hours, with a decimal comma in French and
        // a point in English.
        const auto far = cursor_outside_warning_lines(3 * 3600.0);
        ASSERT_EQ(far.size(), 2u);
        EXPECT_NE(far[1].find("Écart d'environ 3,00 h"), std::string::npos) << far[1];
    }
    LangGuard en(1);
    const auto far = cursor_outside_warning_lines(3 * 3600.0);
    ASSERT_EQ(far.size(), 2u);
    EXPECT_NE(far[1].find("About 3.00 h apart"), std::string::npos) << far[1];
}

TEST(VideoTickMeasures, HalfRateAndShownFrameRate) {
    // At half rate only every second frame is a target. 0.1 s is frame 3 of 30 per second, which
    // falls back to frame 2, at 2/30 s.
    EXPECT_NEAR(player_target_time(0.1, 30, true), 2.0 / 30, 1e-12);
    EXPECT_DOUBLE_EQ(player_target_time(0.1, 30, false), 0.1);
    // Without a known frame rate there is no grid to align to, so the time passes through
    // unchanged.
    EXPECT_DOUBLE_EQ(player_target_time(0.1, 0, true), 0.1);
    EXPECT_TRUE(std::isnan(player_target_time(NAN, 30, true)));

    VideoWindow w = tick_flat_window();
    FakePlayer fake(10.0);
    w.player = std::move(fake.player);
    w.player->current = TimedBatch{{}, 0.0};
    // Twelve calls 1/12 s apart, with a new picture time on the even ones: 0, 2, 4, 6, 8 and 10.
    // The first counts as new because nothing came before it.
    for (int i = 0; i < 12; ++i) {
        if (i % 2 == 0) w.player->current->time = i / 30.0;  // a new picture every other frame
        update_measures(w, at(i / 12.0));
    }
    // 6 new times, then the second passed on the 13th frame.
    update_measures(w, at(1.0));
    EXPECT_NEAR(w.shown_fps, 6.0, 1e-3);
    EXPECT_NEAR(w.ui_frame_ms, 1000.0 / 12, 1e-2);
}

// Playing with a picture, the clock running at speed; `fps` shown.
struct Easing {
    VideoWindow w = tick_flat_window();
    // Holds the channel ends of every fake, including those whose player has since been dropped.
    std::vector<FakePlayer> fakes;
    double now = 0;

    Easing() {
        w.playing = true;
        install();
    }
    // Gives the window a 30 fps player that already has a picture, so that easing has a rate to
    // compare with.
    void install() {
        fakes.emplace_back(600.0, 30.0);
        w.player = std::move(fakes.back().player);
        w.player->current = TimedBatch{{}, 0.0};
    }
    // Advances 3 s at `fps`, then evaluates.
    void run(float fps) {
        // The first call marks the start of the period, and the second, 3 s later, judges it.
        ease_detail(w, at(now));
        now += 3.0;
        // The playback clock advances as much as real time, so only the shown frame rate can
        // trigger a step.
        w.clock += 3.0;
        w.shown_fps = fps;
        ease_detail(w, at(now));
        if (!w.player) install();  // a new limit dropped the player: it reopens
    }
};

TEST(VideoTickEasing, AutoStepsDownOnceEverySixSecondsAndLocksWithoutGain) {
    Easing e;
    // Halving the rate is the first step and leaves the decode limit alone. From here the target
    // is 15 fps, so later ratios are taken over 15.
    e.run(15.0f);  // 0.5 of 30
    EXPECT_TRUE(e.w.half_rate);
    EXPECT_EQ(e.w.decode_cap, 4096u);
    e.run(10.0f);  // target now 15: 0.67, a gain over 0.5: kept, no new step
    EXPECT_TRUE(e.w.half_rate);
    EXPECT_EQ(e.w.decode_cap, 4096u);
    EXPECT_FALSE(e.w.pending_step);
    // Six seconds after the previous step, 0.67 is still too low, so the next step halves the
    // decode limit.
    e.run(10.0f);
    EXPECT_EQ(e.w.decode_cap, 2048u);
    e.run(13.0f);  // 0.87 ≥ 0.67 + 0.05
    // Again six seconds on, 12 of 15 is 0.8: another step, with 0.8 as the ratio to beat.
    e.run(12.0f);
    EXPECT_EQ(e.w.decode_cap, 1024u);
    e.run(12.0f);  // 0.8, no gain: undone, and easing stops
    EXPECT_EQ(e.w.decode_cap, 2048u);
    EXPECT_TRUE(e.w.easing_locked);
    // At 5 of 15 the ratio is far lower than those that caused steps before, but the lock holds
    // the limit where it is.
    e.run(5.0f);
    e.run(5.0f);
    EXPECT_EQ(e.w.decode_cap, 2048u);
}

TEST(VideoTickEasing, MaxNeverEasesAndAFullRateRaisesDetail) {
    Easing max;
    max.w.quality = VideoQuality::Max;
    // 3 of 30 is a ratio of 0.1, which would cause a step in automatic quality.
    for (int i = 0; i < 4; ++i) max.run(3.0f);
    EXPECT_FALSE(max.w.half_rate);
    EXPECT_EQ(max.w.decode_cap, 4096u);

    Easing e;
    e.run(15.0f);
    EXPECT_TRUE(e.w.half_rate);
    e.run(15.0f);  // ratio 1.0 at half rate: a gain
    e.run(15.0f);  // no lag, full ratio, one step taken: detail comes back
    EXPECT_FALSE(e.w.half_rate);
}

TEST(VideoTickSidecar, WrittenOnceAfterTheViewsSettle) {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.360", 0, true});
    // Marks the present views as already written, so only later changes can start a wait.
    w.sidecar_saved = w.sidecar_state();
    Openings o;
    TickEnv env = o.env();
    EXPECT_FALSE(settle_sidecar(w, at(0.0), env.write_sidecar));
    w.views[0].yaw = 30.0f;
    // The result tells whether a write is still waiting; this change starts the wait at 0.1 s.
    EXPECT_TRUE(settle_sidecar(w, at(0.1), env.write_sidecar));
    EXPECT_TRUE(settle_sidecar(w, at(1.0), env.write_sidecar));
    w.views[0].yaw = 40.0f;  // changed again within 1.5 s: the wait starts over
    EXPECT_TRUE(settle_sidecar(w, at(1.2), env.write_sidecar));
    // 1.4 s after the change at 1.2, so still waiting, although 2.5 s have passed since the first
    // change.
    EXPECT_TRUE(settle_sidecar(w, at(2.6), env.write_sidecar));
    EXPECT_TRUE(o.written.empty());
    // 1.6 s after the last change: the views are written once, with the final yaw of 40, and
    // nothing is left waiting.
    EXPECT_FALSE(settle_sidecar(w, at(2.8), env.write_sidecar));
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_FLOAT_EQ(o.written[0].vues[0].lacet, 40.0f);
    EXPECT_FALSE(settle_sidecar(w, at(5.0), env.write_sidecar));
    EXPECT_EQ(o.written.size(), 1u);
}

TEST(VideoTickSidecar, TheFrameAsksARepaintWhileAWriteWaits) {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.360", 0, true});
    Openings o;
    // Refusing the opening keeps players out of the picture, so the delayed repaints counted below
    // come from the sidecar.
    o.refuse = fail("non", "no");
    TickEnv env = o.env();
    double cursor = 0.0;
    tick_video_window(w, TickRecording{}, cursor, env);
    EXPECT_EQ(o.repaints_after, 0);
    w.views[0].yaw = 30.0f;
    env.now = at(0.1);
    tick_video_window(w, TickRecording{}, cursor, env);
    EXPECT_EQ(o.repaints_after, 1) << "nobody else may draw a frame in 1.5 s";
    // 1.6 s after the change: the write happens in this tick, and no further delayed repaint is
    // asked for.
    env.now = at(1.7);
    tick_video_window(w, TickRecording{}, cursor, env);
    EXPECT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.repaints_after, 1);
}

TEST(VideoTickOpening, InterruptedErrorBlocksUntilTheEngineChanges) {
    VideoWindow w = tick_flat_window();
    Openings o;
    TickEnv env = o.env();
    const TickRecording rec{std::nullopt, 100.0};
    double cursor = 4.0;
    tick_video_window(w, rec, cursor, env);
    ASSERT_EQ(o.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(o.calls[0].start, 4.0);
    // Destroying the sender closes the channel, which the next tick reads as an interrupted
    // opening.
    o.senders.clear();  // the thread ends without answering
    tick_video_window(w, rec, cursor, env);
    ASSERT_TRUE(w.error);
    EXPECT_EQ(*w.error, opening_interrupted_msg());
    // The error blocks a new attempt, or a file that cannot be opened would start a thread on
    // every frame.
    tick_video_window(w, rec, cursor, env);
    EXPECT_EQ(o.calls.size(), 1u);
    env.accel = 2;  // a new preference clears the error and reopens
    tick_video_window(w, rec, cursor, env);
    EXPECT_EQ(o.calls.size(), 2u);
    EXPECT_FALSE(w.error);
}

TEST(VideoTickOpening, PlayerInstalledThenReopenedAtTheClockOnAnEngineChange) {
    VideoWindow w = tick_flat_window();
    Openings o;
    TickEnv env = o.env();
    const TickRecording rec{std::nullopt, 100.0};
    double cursor = 2.0;
    tick_video_window(w, rec, cursor, env);
    FakePlayer fake(60.0);
    // The player travels through the same channel a real opening thread would use, and the next
    // tick picks it up.
    ASSERT_TRUE(o.senders[0].send(OpenedPlayer{std::move(fake.player)}));
    tick_video_window(w, rec, cursor, env);
    ASSERT_TRUE(w.player);
    EXPECT_EQ(w.player_generation, 1u);
    EXPECT_EQ(w.duration_s, 60.0);
    EXPECT_FALSE(w.opening);

    w.playing = true;
    env.now = at(1.0);
    // The first tick while playing only notes the time, so the second since kT0 adds nothing to
    // the clock.
    tick_video_window(w, rec, cursor, env);
    env.now = at(2.5);
    env.engine = VideoEngine::GStreamer;
    tick_video_window(w, rec, cursor, env);
    ASSERT_EQ(o.calls.size(), 2u);
    // 2.0 plus the 1.5 s played between the two ticks: the clock advances before the new opening
    // takes its start time.
    EXPECT_NEAR(o.calls[1].start, 3.5, 1e-9);
    EXPECT_GT(o.repaints, 0);

    // No view left: the player and the opening go.
    w.views.clear();
    // Clearing the views has to release both the installed player and the reopening that is still
    // unanswered.
    tick_video_window(w, rec, cursor, env);
    EXPECT_FALSE(w.player);
    EXPECT_FALSE(w.opening);
}

TEST(VideoTickOpening, RefusedOpeningIsKeptAsTheError) {
    VideoWindow w = tick_flat_window();
    Openings o;
    o.refuse = fail("non", "no");
    TickEnv env = o.env();
    double cursor = 0.0;
    tick_video_window(w, TickRecording{}, cursor, env);
    // The second tick finds the error in place and does not ask again, so one call is recorded.
    tick_video_window(w, TickRecording{}, cursor, env);
    EXPECT_EQ(o.calls.size(), 1u);
    EXPECT_EQ(w.error, fail("non", "no"));
}

TEST(VideoTickOpening, LightDetailDecodesTheProxyAndAChangeOfFileReopens) {
    test::ScratchDir dir("vorn_tick_proxy");
    const auto video = dir.path / "GS010001.360";
    const auto proxy = dir.path / "GS010001.LRV";
    std::ofstream(video) << "x";
    std::ofstream(proxy) << "x";
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, video.string(), 0, true});
    Openings o;
    TickEnv env = o.env();
    double cursor = 0.0;
    tick_video_window(w, TickRecording{}, cursor, env);
    ASSERT_EQ(o.calls.size(), 1u);
    EXPECT_EQ(o.calls[0].file, video);
    w.lane_detail = LaneDetail::Light;
    // The first opening was never answered, yet the change of file replaces it within the same
    // tick.
    tick_video_window(w, TickRecording{}, cursor, env);
    ASSERT_EQ(o.calls.size(), 2u);
    EXPECT_EQ(o.calls[1].file, proxy);
    EXPECT_EQ(w.opened_source, proxy);
}

TEST(VideoTickSound, OnlyWithViewsAndNoLanesAndItsFailureLeavesPlaybackGoing) {
    test::ScratchDir dir("vorn_tick_sound");
    // A real file is needed because the sound pipeline opens it itself, unlike the faked picture.
    const auto silent = test::make_h264_clip(dir.path / "silent.mp4", 160, 120, 2);
    if (!silent) GTEST_SKIP() << "ffmpeg cannot make the clip";
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, silent->string(), 0, false});
    Openings o;
    o.refuse = fail("non", "no");  // the picture plays no part here
    TickEnv env = o.env();
    // This GStreamer sink discards the sound but keeps its timing, so the test needs no audio
    // device.
    env.sound_sink = "fakesink sync=true";
    const TickRecording rec{std::nullopt, 100.0};
    double cursor = 0.0;
    tick_video_window(w, rec, cursor, env);
    EXPECT_FALSE(w.sound) << "sound off";
    w.sound_on = true;
    w.lanes.resize(1);
    tick_video_window(w, rec, cursor, env);
    EXPECT_FALSE(w.sound) << "lanes have no sound";
    w.lanes.clear();
    w.playing = true;
    // A file without sound: the pipeline fails on its bus; the error is kept
    // and the clock goes on.
    int ticks = 0;  // 2 ms apart, as the waits between them
    // The pipeline reports its failure in real time, on its own schedule, so the test keeps
    // ticking until the error shows up.
    ASSERT_TRUE(test::eventually([&] { return w.sound_error.has_value(); },
                                 [&] {
                                     env.now = at(ticks++ * 0.002);
                                     tick_video_window(w, rec, cursor, env);
                                 }));
    EXPECT_FALSE(w.sound);
    EXPECT_TRUE(w.playing);
    const double before = cursor;
    env.now += std::chrono::milliseconds(500);
    tick_video_window(w, rec, cursor, env);
    // The half second added to the simulated time reaches the cursor in full, so the clock does
    // not depend on the failed sound.
    EXPECT_NEAR(cursor - before, 0.5, 1e-6);
    EXPECT_FALSE(w.sound) << "no retry while the error stands";
}

TEST(VideoTickLanes, WatchLightensA360WhoseFramesFallBehind) {
    struct Case {
        double frame_after;
        bool lightened;
    } cases[] = {{13.5, false}, {11.0, true}, {9.0, false}};  // in step; behind; gone back (a restart)
    for (const Case& c : cases) {
        VideoWindow w = tick_flat_window();
        w.playing = true;
        w.lanes.resize(1);
        VideoLane& lane = w.lanes[0];
        lane.key = "a";
        lane.spherical = true;
        FakePlayer fake(600.0);
        lane.player = std::move(fake.player);
        lane.player->current = TimedBatch{{}, 10.0};
        lane.position = 10.0;
        // The first call records the starting position and picture time that later calls measure
        // from.
        watch_lanes(w, at(0.0));
        lane.position = 13.5;
        lane.player->current->time = c.frame_after;
        watch_lanes(w, at(2.0));  // too young: nothing judged
        EXPECT_FALSE(w.angle_locked);
        // The lane moved 3.5 s. A picture that moved 3.5 s kept up, and one that moved 1 s fell
        // behind. One that went back by 1 s has restarted and is not judged as slow.
        watch_lanes(w, at(3.5));
        EXPECT_EQ(w.angle_locked, c.lightened) << c.frame_after;
        ASSERT_TRUE(w.lane_watch);
        // Once a period has been judged, a new one starts at that instant, whatever the verdict.
        EXPECT_EQ(w.lane_watch->first, at(3.5));
    }
}

// A GoPro-like cubemap: track 0 holds left, front and right, track 1 the rest.
tesk::proj::EacLayout gopro_layout() {
    tesk::proj::EacLayout l = tesk::video::gopro_eac_faces();
    // A pitch equal to the face size means the faces touch without a gap, so a strip is three
    // faces wide and one high, 1536 by 512.
    l.face_size = l.face_pitch = 512;
    l.strip_width = 3 * 512;
    l.strip_height = 512;
    return l;
}

TEST(VideoTickStreams, ANewStreamComesAtOnceAndOneGoesAfterTwoSteadySeconds) {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.360", 0, true});
    FakePlayer fake(600.0, 30, 2);
    w.player = std::move(fake.player);
    w.player->layout = gopro_layout();
    w.level = false;
    w.lanes.resize(1);
    // The lane has a player of its own to show that the window's choice of streams is passed on to
    // lanes as well.
    FakePlayer lane_fake(600.0, 30, 2);
    w.lanes[0].player = std::move(lane_fake.player);
    const auto flags = [](const VideoPlayer& p) { return p.stream_flags; };
    const std::vector<std::uint8_t> both{1, 1}, front{1, 0};

    // Looking ahead needs only the front strip; dropping the rear one waits
    // until the need has held for 2 s.
    EXPECT_EQ(streams_needed(w, *w.player->layout), (std::array<bool, 2>{true, false}));
    // Both streams start enabled. This call only notes that the rear one is no longer needed, and
    // the 2 s run from here.
    select_360_streams(w, at(0.0));
    select_360_streams(w, at(1.9));
    EXPECT_EQ(flags(*w.player), both);
    select_360_streams(w, at(2.0));
    EXPECT_EQ(w.track_flags, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(flags(*w.player), front);
    EXPECT_EQ(flags(*w.lanes[0].player), front);

    // A second view looking back adds the rear strip in the same frame.
    w.add_view();
    w.views.back().yaw = 180.0f;
    // Only 0.1 s after the last change: adding cannot wait, since the new view would have no
    // picture for its direction.
    select_360_streams(w, at(2.1));
    EXPECT_EQ(w.track_flags, (std::array<bool, 2>{true, true}));
    EXPECT_EQ(flags(*w.player), both);

    // Closing it again: the rear strip stays until the need has settled; a
    // flip back within that time starts the wait over.
    w.views.pop_back();
    select_360_streams(w, at(3.0));
    w.add_view();
    w.views.back().yaw = 180.0f;
    // The need for both streams returns after 1 s, which cancels the wait begun at 3.0.
    select_360_streams(w, at(4.0));
    w.views.pop_back();
    select_360_streams(w, at(4.5));
    // 1.5 s into the wait begun at 4.5. Had the one from 3.0 gone on, the rear strip would already
    // be gone.
    select_360_streams(w, at(6.0));
    EXPECT_EQ(flags(*w.player), both);
    select_360_streams(w, at(6.5));
    EXPECT_EQ(flags(*w.player), front);

    // The studio's directions count as views.
    w.set_extra_views(std::vector<ViewAngles>{{180.0f, 0.0f, 100.0f}});
    // No view of the window looks back here; the extra direction at 180 degrees is enough to bring
    // the rear strip back at once.
    select_360_streams(w, at(6.6));
    EXPECT_EQ(flags(*w.player), both);
}

TEST(VideoTickStreams, TheMountAngleTurnsWhatAViewNeedsAndAFlatPlayerIsLeftAlone) {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/clip.360", 0, true});
    // The layout is passed directly, so the need can be worked out without a player.
    const tesk::proj::EacLayout l = gopro_layout();
    w.views[0].pitch = 80.0f;  // a narrow look almost straight up: the top face, on the rear strip
    w.views[0].fov = 30.0f;
    EXPECT_EQ(streams_needed(w, l), (std::array<bool, 2>{false, true}));
    w.mount_deg = 90.0f;  // the camera on its side: that look now falls on a side face
    EXPECT_EQ(streams_needed(w, l), (std::array<bool, 2>{true, false}));

    FakePlayer fake(60.0, 30, 2);
    w.player = std::move(fake.player);  // no cubemap layout: both streams stay
    // Without a layout there is no telling which stream holds which face, so even 5 s later
    // nothing is dropped or left pending.
    select_360_streams(w, at(0.0));
    select_360_streams(w, at(5.0));
    EXPECT_EQ(w.player->stream_flags, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_FALSE(w.pending_track_flags);
}

TEST(VideoTickRepaint, TheThreadsCallbackHoldsTheGuiAndWakesItFromAnyThread) {
    // Atomic because the callback also runs on another thread.
    std::atomic<int> wakes{0};
    auto gui = std::make_shared<const RepaintTarget>(RepaintTarget{[&] { ++wakes; }});
    RepaintFn cb = request_repaint_callback(gui);
    // One reference belongs to the test and one to the callback, which therefore keeps the target
    // alive for as long as a thread holds a copy.
    EXPECT_EQ(gui.use_count(), 2);
    std::thread([cb] { cb(); }).join();
    cb();
    EXPECT_EQ(wakes.load(), 2);
    cb = nullptr;
    EXPECT_EQ(gui.use_count(), 1) << "the handle goes with the last copy";
    // A null target still gives a callable function, so callers need no check before waking.
    request_repaint_callback(nullptr)();  // no GUI: nothing to wake
}

} // namespace
