// The lanes of compared laps rebuilt from the application's request: which
// players survive a rebuild, with real players opened on a small made clip.
#include <gtest/gtest.h>

#include "support/video_clips.h"
#include "video_window/video_lanes.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// Players on a tiny clip whose decoder thread has no way to try: opening is
// cheap and nothing is decoded.
struct Clips {
    test::ScratchDir dir{"vorn_lanes"};
    // Both stay empty when no clip can be made, and b is tried only after a succeeds, so a test
    // that checks b has checked both.
    std::optional<fs::path> a, b;
    Clips() {
        a = test::make_h264_clip(dir.path / "a.mp4", 64, 48, 1);
        if (a) b = test::make_h264_clip(dir.path / "b.mp4", 64, 48, 1);
    }
    // Opens a real player on the clip but hands its decoder an empty list of attempts, so no frame
    // ever arrives. Returns null when the opening fails, which is why a test that relies on the
    // address checks the first one against null.
    static std::unique_ptr<video::VideoPlayer> player(const fs::path& clip) {
        video::OpenEnv env;
        env.ffmpeg = fs::path("/usr/bin/ffmpeg");
        env.decoder = video::default_decoder_env();
        env.decoder.order = [](const video::DecodeJob&) { return std::vector<video::DecodeAttempt>{}; };
        auto p = video::open_video_player(clip, 1024, {}, VideoEngine::Ffmpeg, 0, env);
        return p ? std::move(p.value()) : nullptr;
    }
};

// The label is built from the key, so key "2" gives "lap 2"; the tests read it back to see that a
// rebuilt lane carries its request.
VideoLaneSpec spec(const fs::path& path, std::string key, double position = 0,
                   std::optional<std::pair<double, double>> lap = std::nullopt) {
    VideoLaneSpec s;
    s.path = path;
    s.key = key;
    s.label = "lap " + key;
    s.position = position;
    s.lap_window = lap;
    s.colour = 0xff0000ffu;
    return s;
}

// Gives every lane of the window a player of its own; their addresses.
std::vector<const video::VideoPlayer*> open_all(VideoWindow& w) {
    // Bare addresses that own nothing. They serve for comparing identity after a rebuild and must
    // not be followed, since the lane may have dropped its player by then.
    std::vector<const video::VideoPlayer*> out;
    for (VideoLane& l : w.lanes) {
        l.player = Clips::player(l.path);
        // The source is recorded with the player, as the lane must say which file its decoder was
        // opened on for a later rebuild to match it by path.
        l.opened_source = l.path;
        out.push_back(l.player.get());
    }
    return out;
}

std::vector<std::string> keys(const VideoWindow& w) {
    std::vector<std::string> out;
    for (const VideoLane& l : w.lanes) out.push_back(l.key);
    return out;
}

VideoWindow window() { return VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/main.mp4", 0, false}); }

TEST(VideoLanes, ReorderedKeepsEveryPlayerAndEmptyClosesAll) {
    Clips clips;
    if (!clips.b) GTEST_SKIP() << "no ffmpeg with libx264";
    VideoWindow w = window();
    reconcile_video_windows(w, {spec(*clips.a, "1"), spec(*clips.b, "2")});
    const auto players = open_all(w);
    ASSERT_NE(players[0], nullptr);
    // The same two keys swapped, with a new position for "2". The players must follow their keys
    // and not their places in the list, while the position comes from the new request.
    reconcile_video_windows(w, {spec(*clips.b, "2", 0.5), spec(*clips.a, "1")});
    EXPECT_EQ(keys(w), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(w.lanes[0].player.get(), players[1]);
    EXPECT_EQ(w.lanes[1].player.get(), players[0]);
    EXPECT_EQ(w.lanes[0].position, 0.5);
    EXPECT_EQ(w.lanes[0].label, "lap 2");
    reconcile_video_windows(w, {});
    EXPECT_TRUE(w.lanes.empty());
}

TEST(VideoLanes, EqualKeysTakeOldLanesInOrder) {
    Clips clips;
    if (!clips.b) GTEST_SKIP() << "no ffmpeg with libx264";
    VideoWindow w = window();
    reconcile_video_windows(w, {spec(*clips.a, "k"), spec(*clips.b, "k")});
    const auto players = open_all(w);
    // Three requests share one key but two old lanes carry it. They are handed out front to back,
    // and the third request, whose file no player has open, gets a lane without one.
    reconcile_video_windows(w, {spec(*clips.a, "k"), spec(*clips.b, "k"), spec("/nonexistent/c.mp4", "k")});
    ASSERT_EQ(w.lanes.size(), 3u);
    EXPECT_EQ(w.lanes[0].player.get(), players[0]);
    EXPECT_EQ(w.lanes[1].player.get(), players[1]);
    EXPECT_EQ(w.lanes[2].player, nullptr);
    EXPECT_EQ(w.lanes[2].path, fs::path("/nonexistent/c.mp4"));
}

TEST(VideoLanes, NewKeyOnAFileAlreadyDecodedTakesItsPlayer) {
    Clips clips;
    if (!clips.b) GTEST_SKIP() << "no ffmpeg with libx264";
    VideoWindow w = window();
    reconcile_video_windows(w, {spec(*clips.a, "old")});
    const auto players = open_all(w);
    // Marks left on the old lane, so that the checks below can tell state that moved with the
    // player from state made afresh.
    w.lanes[0].seam_offsets[2] = 7;
    w.lanes[0].lrv_proxy.searched = true;
    // The same file spelt with a redundant separator is the same path.
    const fs::path same = clips.a->parent_path().string() + "//" + clips.a->filename().string();
    // The key matches no old lane, so the path is the one thing left that can link this request to
    // the open player.
    VideoLaneSpec s = spec(same, "new", 0.25);
    s.offset_s = 12.0;
    reconcile_video_windows(w, {s});
    ASSERT_EQ(w.lanes.size(), 1u);
    const VideoLane& l = w.lanes[0];
    EXPECT_EQ(l.key, "new");
    EXPECT_EQ(l.offset_s, 12.0);  // the new lane's identity, the old lane's decoder
    EXPECT_EQ(l.player.get(), players[0]);
    // Paths compare element by element, so the doubled separator makes no difference to this check
    // or to the later one on the lane's path.
    EXPECT_EQ(l.opened_source, clips.a);
    EXPECT_TRUE(l.lrv_proxy.searched);
    EXPECT_EQ(l.seam_offsets[2], 7u);
    EXPECT_EQ(l.position, 0.25);

    // A matched key keeps its own identity even when the lane's request changes.
    VideoLaneSpec moved = spec(*clips.b, "new");
    reconcile_video_windows(w, {moved});
    EXPECT_EQ(w.lanes[0].path, same);
    EXPECT_EQ(w.lanes[0].player.get(), players[0]);
}

TEST(VideoLanes, DecodeCapDropsEveryPlayer) {
    Clips clips;
    if (!clips.b) GTEST_SKIP() << "no ffmpeg with libx264";
    VideoWindow w = window();
    reconcile_video_windows(w, {spec(*clips.a, "1"), spec(*clips.b, "2")});
    open_all(w);
    w.player = Clips::player(*clips.a);
    // Nothing is ever sent here. The channel exists to give the second lane an opening in
    // progress, which the new cap must drop along with the players.
    auto ch = vorn::make_channel<video::OpenedPlayer>();
    w.lanes[1].opening = VideoOpening{std::move(ch.second)};
    w.set_decode_cap(1024);
    EXPECT_EQ(w.decode_cap, 1024u);
    EXPECT_EQ(w.player, nullptr);
    for (const VideoLane& l : w.lanes) {
        EXPECT_EQ(l.player, nullptr);
        EXPECT_FALSE(l.opening);
    }
}

TEST(VideoLanes, PositionClampedToAProperLapWindow) {
    struct Case {
        double position;
        std::optional<std::pair<double, double>> lap;
        double expected;
    };
    // A window counts when its start lies before its end: 5 in 10–20 becomes 10 and 25 becomes 20.
    // An empty window (10–10), a reversed one (20–10) or none leaves the position as asked, even
    // at −3.
    const Case cases[] = {
        {5, std::pair{10.0, 20.0}, 10}, {25, std::pair{10.0, 20.0}, 20}, {15, std::pair{10.0, 20.0}, 15},
        {5, std::pair{10.0, 10.0}, 5},  {25, std::pair{20.0, 10.0}, 25}, {-3, std::nullopt, -3},
    };
    VideoWindow w = window();
    for (const Case& c : cases) {
        // The window and the key stay the same from case to case, so after the first pass each
        // request meets an existing lane, whose position and lap must still be replaced.
        reconcile_video_windows(w, {spec("/nonexistent/a.mp4", "a", c.position, c.lap)});
        ASSERT_EQ(w.lanes.size(), 1u);
        EXPECT_EQ(w.lanes[0].position, c.expected) << c.position;
        EXPECT_EQ(w.lanes[0].lap_window, c.lap);
    }
}

TEST(VideoLanes, SlotsTakeTheFirstOldLaneOfEachKey) {
    std::vector<VideoLane> old(3);
    old[0].key = "x";
    old[0].label = "first";
    old[1].key = "y";
    old[2].key = "x";
    old[2].label = "second";
    // Slots follow the order of the requests, and each match is taken out of the old list. The two
    // "x" requests get "first" then "second", "z" gets an empty slot, and "y", asked by nobody,
    // stays behind in the list.
    const auto slots = fill_video_slots(old, {spec("a", "x"), spec("b", "z"), spec("c", "x")});
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0]->label, "first");
    EXPECT_FALSE(slots[1]);
    EXPECT_EQ(slots[2]->label, "second");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].key, "y");
}

} // namespace
