// The loaded video beside the data: the cursor through a spliced timeline,
// the compare mode's wrap while playing, the compared laps' lanes, and the
// view panes hosted by the application.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "app/video_hosting.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

TEST(VideoHosting, SplicedTimelineFollowsTheVideoAndStopsAtItsEnd) {
    // Laps [100, 190] and [300, 380] shown one after the other: 170 s long.
    const std::vector<SpliceSegment> segs{{100, 190, 0}, {300, 380, 90}};
    // u is a time in the recording and shown its place on the spliced timeline: the segment's
    // third number plus the time since its start, so 320 gives 90 + 20 = 110. In the gap, 250
    // sticks to the join at 90; past the last segment, 400 has no place.
    struct Case {
        double u;
        std::optional<double> shown;
    } cases[] = {{150, 50.0}, {320, 110.0}, {380, 170.0}, {250, 90.0}, {20, 0.0}, {400, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(source_to_spliced(segs, c.u), c.shown) << c.u;

    bool playing = true;
    double cursor = 60.0;
    // The two video times are in recording time and the cursor in spliced time: 160 maps to 60 and
    // 165 to 65, so the cursor moves on by 5.
    follow_video_time(cursor, 160.0, 165.0, &segs, 170.0, playing);
    EXPECT_DOUBLE_EQ(cursor, 65.0);
    // A move of 1e-10 would fail here, since EXPECT_DOUBLE_EQ allows only 4 units in the last
    // place, about 6e-14 at 65. The cursor has to be left alone.
    follow_video_time(cursor, 165.0, 165.0 + 1e-10, &segs, 170.0, playing);
    EXPECT_DOUBLE_EQ(cursor, 65.0) << "changes of 1e-9 s or less are ignored";

    // The first frame past the last segment stops playback at the end...
    cursor = 169.99;
    // 379.99 is still inside the second segment, but 380.02 has no place on the timeline, so the
    // cursor takes the total length passed in and playing is cleared through its reference.
    follow_video_time(cursor, 379.99, 380.02, &segs, 170.0, playing);
    EXPECT_EQ(cursor, 170.0);
    EXPECT_FALSE(playing);
    // ...and Play there starts over from 0.
    playing = true;
    // Relies on the cursor left at 170 by the call above: the overrun that stopped playback from
    // 169.99 now restarts it, because the cursor already stands at the end.
    follow_video_time(cursor, 380.0, 380.02, &segs, 170.0, playing);
    EXPECT_EQ(cursor, 0.0);
    EXPECT_TRUE(playing);

    // Without a spliced timeline the cursor moves as the video did.
    cursor = 10.0;
    follow_video_time(cursor, 12.0, 12.5, nullptr, 0.0, playing);
    EXPECT_DOUBLE_EQ(cursor, 10.5);
}

TEST(VideoHosting, CompareCursorWrapsOnTheLongestLapWhilePlaying) {
    // Only a cursor strictly past the longest lap wraps, so 90 of 90 stays. 95 keeps its overshoot
    // of 5, but 200 goes to 0, not to the 20 a modulo would give. A paused cursor, or a longest
    // lap of 0, changes nothing.
    struct Case {
        double cursor, longest;
        bool playing;
        double after;
    } cases[] = {
        {95, 90, true, 5},    {200, 90, true, 0},  {89, 90, true, 89},
        {95, 90, false, 95},  {95, 0, true, 95},   {90, 90, true, 90},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(wrap_compare_cursor(c.cursor, c.longest, c.playing), c.after) << c.cursor;

    CompareState compare;
    compare.mode = true;
    const std::vector<Lap> laps{{1, 0, 60}, {2, 60, 150}};
    CompareFile other;
    other.laps = {{1, 10, 200}};
    compare.files.push_back(other);
    // An entry holds its source, the index of its file, the index of its lap (not the lap's
    // number), a time offset and a colour. An empty lap index stands for the whole recording.
    compare.entries = {{EntrySource::Recording, 0, 0, 0.0, {}},
                       {EntrySource::Recording, 0, 1, 0.0, {}},
                       {EntrySource::Recording, 0, {}, 0.0, {}}};
    EXPECT_DOUBLE_EQ(longest_compared_lap(compare, laps), 90.0) << "a whole recording names no lap";
    compare.entries.push_back({EntrySource::File, 0, 0, 0.0, {}});
    EXPECT_DOUBLE_EQ(longest_compared_lap(compare, laps), 190.0);
    compare.entries.push_back({EntrySource::File, 0, 7, 0.0, {}});  // no such lap
    EXPECT_DOUBLE_EQ(longest_compared_lap(compare, laps), 190.0);
}

TEST(VideoHosting, CompareLanesOnePerEntryWithAVideo) {
    Dataset rec = test::seconds_of_data(1000.0, 300, "/data/run.csv");
    const std::vector<Lap> laps{{1, 0, 100}, {2, 100, 190}};
    // The recording starts at UTC 1000 and the video at 990 with an offset of 2 s, so video time
    // is recording time + 12.
    VideoWindow video = VideoWindow::create(VideoSource{990.0, "/videos/run.mp4", 2.0, false});
    CompareState compare;
    compare.mode = true;
    CompareFile without_video;
    without_video.recording = test::seconds_of_data(std::nullopt, 100, "/data/b.csv");
    without_video.name = "b.csv";
    without_video.laps = {{1, 0, 50}};
    CompareFile with_video = without_video;
    with_video.name = "c.csv";
    with_video.video = VideoPlacement{std::nullopt, "/videos/c.mp4", -1.0, false};
    compare.files = {without_video, with_video};
    // Four entries give three lanes in the same order, so the lane of file 1 moves up to specs[1]
    // while its key keeps the file's index.
    compare.entries = {{EntrySource::Recording, 0, 1, 3.0, ui::Rgba{255, 0, 0, 255}},
                       {EntrySource::File, 0, 0, 0.0, {}},
                       {EntrySource::File, 1, 0, 0.0, {}},
                       {EntrySource::Recording, 0, {}, 0.0, {}}};
    const std::vector<VideoLaneSpec> specs = compare_lane_specs(compare, &rec, laps, video, 10.0);
    ASSERT_EQ(specs.size(), 3u) << "the file without a video gets no lane";

    // Recording time t shows video time t + offset + (recording start − video start).
    EXPECT_EQ(specs[0].key, "rec:1");
    EXPECT_EQ(specs[0].label, "run.csv · " + lap_label(laps[1], laps.size()));
    // The cursor counts from the lap's start and the entry's offset of 3 s is taken off: 107 s in
    // the recording, then 12 s more gives 119 in the video.
    EXPECT_DOUBLE_EQ(specs[0].position, (10.0 + 100.0 - 3.0) + 2.0 + 10.0);
    ASSERT_TRUE(specs[0].lap_window);
    // The lap's [100, 190] moved by the same 12 s; the entry's own offset plays no part.
    EXPECT_DOUBLE_EQ(specs[0].lap_window->first, 112.0);
    EXPECT_DOUBLE_EQ(specs[0].lap_window->second, 202.0);
    EXPECT_EQ(specs[0].colour, 0xFF0000FFu);
    EXPECT_EQ(specs[0].path, "/videos/run.mp4");

    EXPECT_EQ(specs[1].key, "file1:0");
    EXPECT_EQ(specs[1].path, "/videos/c.mp4");
    EXPECT_DOUBLE_EQ(specs[1].position, 10.0 - 1.0) << "no clock on one side: no UTC term";
    EXPECT_EQ(specs[2].key, "rec:-");
    EXPECT_EQ(specs[2].label, "run.csv");
    EXPECT_FALSE(specs[2].lap_window);

    compare.mode = false;
    EXPECT_TRUE(compare_lane_specs(compare, &rec, laps, video, 10.0).empty());
}

// Laps [0, 100] and [100, 190] s of a recording filmed by one video (video
// time = recording time + 12 s). A lane shows its lap where that lap stands at
// the cursor, at the shared distance when one is carried, and nothing past
// its end or short of a distance it never reaches.
TEST(VideoHosting, CompareLanesShowEachLapWhereItStands) {
    Dataset rec = test::seconds_of_data(1000.0, 300, "/data/run.csv");
    const std::vector<Lap> laps{{1, 0, 100}, {2, 100, 190}};
    VideoWindow video = VideoWindow::create(VideoSource{990.0, "/videos/run.mp4", 2.0, false});
    CompareState compare;
    compare.mode = true;
    compare.entries = {{EntrySource::Recording, 0, 0, 0.0, {}}, {EntrySource::Recording, 0, 1, 0.0, {}}};
    // Both laps at 10 m/s: 1000 m and 900 m long.
    const auto lap1 = std::make_shared<const XMapping>(XMapping{{0, 100}, {0, 1000}});
    const auto lap2 = std::make_shared<const XMapping>(XMapping{{0, 90}, {0, 900}});
    // Builds one selection per lap, in the order of the entries. Without a distance the lanes go
    // by the cursor time; with one, each lap gets the same distance and its own series to turn it
    // into a time.
    const auto selections = [&](std::optional<double> distance) {
        std::vector<Selection> sels{Selection{&rec, 0, 100, 0, "1", {}, false, std::nullopt},
                                    Selection{&rec, 100, 190, 0, "2", {}, false, std::nullopt}};
        if (distance)
            for (std::size_t i = 0; i < sels.size(); ++i) {
                sels[i].cursor_distance = distance;
                sels[i].cursor_series = i == 0 ? lap1 : lap2;
            }
        return sels;
    };
    struct Case {
        const char* name;
        double cursor;
        std::optional<double> distance;
        std::array<double, 2> position;  // video time of each lane
        std::array<bool, 2> outside;
    };
    // At 95 s lap 1 shows 95 + 12 = 107, while lap 2, 90 s long, is held at its end, 190 + 12 =
    // 202, and marked outside. At 500 m the cursor's 80 s gives way to the 50 s both laps need for
    // that distance: 62 and 162.
    const Case cases[] = {
        {"both inside", 50.0, std::nullopt, {62.0, 162.0}, {false, false}},
        {"past the shorter lap's end", 95.0, std::nullopt, {107.0, 202.0}, {false, true}},
        {"at the shared distance", 80.0, 500.0, {62.0, 162.0}, {false, false}},
        {"a distance the shorter lap never reaches", 95.0, 950.0, {107.0, 202.0}, {false, true}},
    };
    for (const Case& c : cases) {
        const std::vector<VideoLaneSpec> specs =
            compare_lane_specs(compare, &rec, laps, video, c.cursor, selections(c.distance));
        ASSERT_EQ(specs.size(), 2u) << c.name;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_DOUBLE_EQ(specs[i].position, c.position[i]) << c.name << " lane " << i;
            EXPECT_EQ(specs[i].outside, c.outside[i]) << c.name << " lane " << i;
        }
    }
    // Without the views' selections the lanes still stop at their lap's end.
    EXPECT_TRUE(compare_lane_specs(compare, &rec, laps, video, 95.0)[1].outside);
}

TEST(VideoHosting, ClosingOneViewKeepsTheOthersIds) {
    VideoWindow video = VideoWindow::create(VideoSource{std::nullopt, "/videos/a.360", 0.0, true});
    video.add_view();
    video.add_view();
    std::vector<std::uint64_t> ids;
    for (const VideoView& v : video.views) ids.push_back(v.id);
    ASSERT_EQ(ids.size(), 3u);
    // One apply() both closes ids[1] and adds a view. The new view goes last with ids[2] + 1; the
    // closed id is not handed out again, so what is keyed by id stays with its own view.
    VideoPaneHost host{video, TickRecording{}, 0.0, PanelEnv{}, {ids[1]}, true, {}};
    host.apply();
    std::vector<std::uint64_t> after;
    for (const VideoView& v : video.views) after.push_back(v.id);
    EXPECT_EQ(after, (std::vector<std::uint64_t>{ids[0], ids[2], ids[2] + 1}));
    EXPECT_EQ(video_pane_title(video, ids[0]), "Vidéo · Avant");
}

class VideoPanesApp : public test::AppTest {
protected:
    ImDrawData* d = nullptr;
    // Each pass is one app.update() inside one ImGui frame, so a test asking for one frame sees
    // the effect of a single update.
    void frames(App& app, int n = 2) {
        for (int i = 0; i < n; ++i) d = gui.frame([&] { app.update(); });
    }
};

TEST_F(VideoPanesApp, EachViewIsATileAndFloatsIn640By420) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt, 60));
    // No such file: the opening fails and the pane shows why.
    app.video() = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/film.mp4", 0.0, false});
    frames(app, 3);
    const Tab& tab = app.workspace().tabs[app.workspace().active];
    const auto views = std::count_if(tab.tree_panes.begin(), tab.tree_panes.end(),
                                     [](const Pane& p) { return p.kind == PaneKind::VideoView; });
    EXPECT_EQ(views, 1);
    ASSERT_EQ(app.video_pane_traces().size(), 1u);
    EXPECT_TRUE(app.video_pane_traces().front().second.bar.find("play"));

    app.video()->add_view();
    app.set_layout_mode(LayoutMode::Floating);
    frames(app, 3);
    ASSERT_EQ(app.video_pane_traces().size(), 2u);
    for (const auto& [id, trace] : app.video_pane_traces()) {
        // ImGui takes a window's identity from the part after ###, so the id keeps two views apart
        // whatever their visible titles.
        const std::string title = fmt::format("{}###video_view{}", video_pane_title(*app.video(), id), id);
        ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
        ASSERT_TRUE(w) << title;
        EXPECT_EQ(w->Size.x, 640.0f);
        EXPECT_EQ(w->Size.y, 420.0f);
    }
}

TEST_F(VideoPanesApp, PlayingMovesTheCursorAndCompareOffClosesTheLanes) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(test::seconds_of_data(std::nullopt, 60));
    app.video() = VideoWindow::create(VideoSource{std::nullopt, "/nonexistent/film.mp4", 0.0, false});
    app.set_cursor_time(5.0);
    app.video()->playing = true;
    frames(app, 1);
    // Setting the last tick back by 500 ms makes the next update see half a second of playback
    // without the test sleeping. The cursor should reach about 5.5, and the limit of 5.2 leaves
    // room.
    app.video()->last_play_tick = std::chrono::steady_clock::now() - std::chrono::milliseconds(500);
    frames(app, 1);
    EXPECT_GT(app.cursor_time(), 5.2) << "playback drives the cursor";

    app.compare().mode = true;
    // An entry with no lap is enough for a lane. The update after the mode is switched off empties
    // the lanes again.
    app.compare().entries = {{EntrySource::Recording, 0, {}, 0.0, {}}};
    frames(app, 1);
    EXPECT_EQ(app.video()->lanes.size(), 1u);
    app.compare().mode = false;
    frames(app, 1);
    EXPECT_TRUE(app.video()->lanes.empty());
}

} // namespace
} // namespace vorn
