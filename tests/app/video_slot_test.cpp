// The application's video slot holds the loaded video's window: linking the
// same file again keeps it, another file replaces it, closing the session
// drops it; the layout restores and writes it back; a QVR save keeps where
// the video sits so that reopening the file puts it back in the same place.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_fixture.h"
#include "app/layout_video.h"
#include "core/io/atomic_file.h"
#include "core/qvr/qvr_reader.h"
#include "support/testdata.h"
#include "video_window/video_tick.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::prefs_hiding_about;

constexpr double kStart = 1.7e9;

// A minute of data, on the UTC clock from `start` when given.
Dataset minute(std::optional<double> start, std::string source = "/data/essai.csv") {
    return test::seconds_of_data(start, 60, std::move(source));
}

// Where the window shows data time 0: what the layout and the QVR keep.
double sync_of(const App& app) {
    return video_time_of(*app.video(), tick_recording(*app.recording()), 0.0);
}

class VideoSlotApp : public test::AppTest {
protected:
    fs::path clip = dir / "clip.mp4";
    fs::path other = dir / "other.mp4";
    void SetUp() override {
        AppTest::SetUp();
        std::ofstream(clip) << "x";
        std::ofstream(other) << "y";
    }
    static VideoLookup found(const fs::path& path, std::optional<double> epoch, double offset, bool spherical = false) {
        return VideoLookup{VideoPlacement{epoch, path.string(), offset, spherical}, ""};
    }
};

TEST_F(VideoSlotApp, LinkingTheSameFileKeepsTheWindowAnotherFileReplacesIt) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(minute(kStart));
    app.attach_linked_video(found(clip, kStart, 0.0));
    ASSERT_TRUE(app.video());
    EXPECT_EQ(app.video()->path, clip);
    ASSERT_EQ(app.video()->views.size(), 1u) << "a new window shows one view";

    // What the user did with the window since it opened.
    VideoWindow& w = *app.video();
    w.add_view();
    w.clock = 12.5;
    w.player_generation = 3;
    const Instant created = w.created_at;

    app.attach_linked_video(found(dir / "." / "clip.mp4", kStart + 2, 1.5));
    ASSERT_TRUE(app.video());
    EXPECT_EQ(app.video()->created_at, created) << "the same file by another path: the same window";
    EXPECT_EQ(app.video()->views.size(), 2u);
    EXPECT_EQ(app.video()->clock, 12.5);
    EXPECT_EQ(app.video()->player_generation, 3u);
    EXPECT_EQ(app.video()->path, clip) << "it goes on decoding the path it opened";
    EXPECT_EQ(app.video()->epoch_utc, kStart + 2) << "where the video sits comes from the new link";
    EXPECT_EQ(app.video()->offset_s, 1.5);

    app.attach_linked_video(found(other, kStart, 0.0));
    EXPECT_EQ(app.video()->path, other);
    EXPECT_EQ(app.video()->views.size(), 1u) << "another file: a new window";
    EXPECT_EQ(app.video()->clock, 0.0);

    app.attach_linked_video(VideoLookup{std::nullopt, "gone.mp4"});
    EXPECT_EQ(app.video()->path, other) << "a video not found leaves the loaded one";

    app.close_session(false);
    EXPECT_FALSE(app.video());
    EXPECT_FALSE(app.has_video());
}

TEST_F(VideoSlotApp, ImportedTelemetryOpensAWindowOnItsVideo) {
    App app(prefs_hiding_about(), std::nullopt);
    Dataset ds = minute(kStart, "/videos/GX010001.MP4");
    app.add_video_telemetry(VideoTelemetry{std::move(ds), VideoPlacement{kStart + 4, clip.string(), 1.0, false}},
                            "GX010001.MP4");
    ASSERT_TRUE(app.video());
    EXPECT_EQ(app.video()->path, clip);
    EXPECT_EQ(app.video()->epoch_utc, kStart + 4);
    EXPECT_EQ(app.video()->offset_s, 1.0);
    EXPECT_FALSE(app.video()->playing) << "a window starts paused";
}

TEST_F(VideoSlotApp, LayoutRestoresTheVideoOrLeavesItOut) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(minute(kStart));
    ASSERT_TRUE(app.open_channel_window(0));
    LayoutConfig layout = app.build_layout_config();
    EXPECT_FALSE(layout.video) << "no video: the entry is null";

    VideoConfig saved;
    saved.path = clip.string();
    saved.offset_s = 2.0;
    saved.epoch_utc = kStart;
    saved.views = {{90.0f, 10.0f, 200.0f}, {0.0f, 0.0f, 80.0f}};
    saved.open = true;
    saved.linked = false;
    saved.quality = VideoQuality::Balanced;
    layout.video = saved;
    app.apply_layout(layout);
    ASSERT_TRUE(app.video());
    EXPECT_EQ(app.video()->path, clip);
    EXPECT_EQ(app.video()->offset_s, 2.0);
    EXPECT_FALSE(app.video()->linked);
    EXPECT_EQ(app.video()->decode_cap, 2048u);
    ASSERT_EQ(app.video()->views.size(), 2u);
    EXPECT_EQ(app.video()->views[0].fov, 140.0f) << "restored by the window's own rules";

    const LayoutConfig back = app.build_layout_config();
    ASSERT_TRUE(back.video) << "the capture writes the window back";
    EXPECT_EQ(back.video->path, clip.string());
    EXPECT_EQ(back.video->views.size(), 2u);
    EXPECT_EQ(back.video->quality, VideoQuality::Balanced);

    // A layout without a video entry leaves the loaded video alone.
    LayoutConfig no_entry = layout;
    no_entry.video.reset();
    app.apply_layout(no_entry);
    EXPECT_TRUE(app.video());

    // Its file gone: no window, and the rest of the layout loads.
    layout.video->path = (dir / "moved.mp4").string();
    app.apply_layout(layout);
    EXPECT_FALSE(app.video()) << "the loaded video is dropped too";
    EXPECT_EQ(app.workspace().windows.size(), 1u);
}

TEST(LayoutVideo, AVideoThatSharesNoInstantWithTheRecordingIsLeftOut) {
    const fs::path file = fs::temp_directory_path() / "vorn_layout_video_clip.mp4";
    std::ofstream(file) << "x";
    const Dataset rec = minute(kStart);  // spans kStart .. kStart + 60
    constexpr double kHour = 3600.0, kYear = 365 * 24 * kHour;
    struct Case {
        std::optional<double> rec_start;
        std::optional<double> epoch;
        std::optional<double> duration;
        bool restored;
        std::optional<double> hint = std::nullopt;  // the header's local date and time
    };
    const Case cases[] = {
        {kStart, kStart - 200, 100, false},        // ends before the recording starts
        {kStart, kStart - 100, 100, false},        // ends as it starts: no instant in common
        {kStart, kStart + 60, 30, false},          // starts as it ends
        {kStart, kStart - 50, 100, true},
        {kStart, kStart + 59, 30, true},
        {kStart, kStart - 200, std::nullopt, true},  // no duration: nothing to compare
        {kStart, std::nullopt, 100, true},
        {std::nullopt, kStart - 200, 100, true},
        // No UTC start: the header's local clock places the recording, give
        // or take the time zones (UTC−12 to UTC+14).
        {std::nullopt, kStart - kYear, 12, false, kStart},  // a clip of the year before
        {std::nullopt, kStart - 2 * 24 * kHour, 100, false, kStart},  // two days before
        {std::nullopt, kStart + 3 * kHour, 100, true, kStart - 200},  // a clock three hours off
        {std::nullopt, kStart - 13 * kHour, 100, true, kStart},        // UTC+13
        {std::nullopt, kStart + 11 * kHour, 100, true, kStart},        // UTC−11
        {std::nullopt, kStart - 15 * kHour, 100, false, kStart},
        {std::nullopt, kStart + 13 * kHour, 100, false, kStart},
        {kStart, kStart + 3 * kHour, 100, false, kStart + 3 * kHour},  // the UTC start rules
    };
    for (const Case& c : cases) {
        Dataset r = rec;
        r.start_utc = c.rec_start;
        r.utc_hint = c.hint;
        VideoConfig saved;
        saved.path = file.string();
        saved.epoch_utc = c.epoch;
        saved.duration_s = c.duration;
        saved.open = true;
        EXPECT_EQ(video_from_layout(saved, r).has_value(), c.restored)
            << c.epoch.value_or(-1) - kStart << " + " << c.duration.value_or(-1) << " hint "
            << c.hint.value_or(-1) - kStart;
    }
    Dataset empty_axis;
    empty_axis.start_utc = kStart;
    VideoConfig around;
    around.path = file.string();
    around.epoch_utc = kStart - 10;
    around.duration_s = 20;
    EXPECT_FALSE(video_from_layout(around, empty_axis)) << "an empty axis spans no time: nothing in common";
    fs::remove(file);
}

// A clip whose window knows no UTC start (its GPS gave no time) is placed by
// its movie header's creation time, the camera's clock: a 2017 clip is not
// the video of a log whose header says 2005, nor of one two days later; it
// stays with a log of its own day, whatever the time zones.
TEST(LayoutVideo, AClipWithoutUtcStartIsPlacedByItsMovieHeader) {
    const fs::path karma = test::testdata("gopro/karma.mp4");
    VORN_REQUIRE_TESTDATA(karma);
    constexpr double kCreation = 1492457277.0, kHour = 3600.0;  // karma.mp4's movie header
    VideoConfig saved;
    saved.path = karma.string();
    saved.duration_s = 12.0;
    saved.open = true;
    const struct {
        std::optional<double> start_utc, hint;
        bool restored;
    } cases[] = {
        {std::nullopt, 1132739580.0, false},           // the header of a 2005 log
        {std::nullopt, kCreation + 48 * kHour, false},  // two days later
        {std::nullopt, kCreation - 5 * kHour, true},
        {kCreation + 9 * kHour, std::nullopt, true},     // a UTC start, the camera on local time
        {kCreation + 2 * 24 * kHour, std::nullopt, false},
        {std::nullopt, std::nullopt, true},             // nothing to compare
    };
    for (const auto& c : cases) {
        Dataset r = minute(c.start_utc);
        r.utc_hint = c.hint;
        EXPECT_EQ(video_from_layout(saved, r).has_value(), c.restored)
            << c.start_utc.value_or(-1) - kCreation << " / " << c.hint.value_or(-1) - kCreation;
    }
}

TEST_F(VideoSlotApp, TheAutosaveKeepsTheVideoForTheNextRecording) {
    {
        App app(prefs_hiding_about(), std::nullopt);
        app.install_recording(minute(kStart));
        app.attach_linked_video(found(clip, kStart - 10, 3.0));
        app.video()->add_view();
        app.video()->duration_s = 30.0;  // as its player said once it opened
        for (int i = 0; i < 2; ++i) gui.frame([&] { app.update(); });
        const auto text = read_file_text(default_layout_path());
        ASSERT_TRUE(text);
        auto parsed = layout_from_text(*text);
        ASSERT_TRUE(parsed) << *text;
        ASSERT_TRUE(parsed.value().video);
        EXPECT_EQ(parsed.value().video->path, clip.string());
        EXPECT_EQ(parsed.value().video->views.size(), 2u);
    }
    {
        // The next start: the recording opened brings the video back with it.
        App app(prefs_hiding_about(), std::nullopt);
        app.install_recording(minute(kStart));
        ASSERT_TRUE(app.video());
        EXPECT_EQ(app.video()->path, clip);
        EXPECT_EQ(app.video()->views.size(), 2u);
        EXPECT_DOUBLE_EQ(sync_of(app), 3.0 + 10.0);
    }
    {
        // A recording of another day: the video is not its own.
        App app(prefs_hiding_about(), std::nullopt);
        app.install_recording(minute(kStart + 86400));
        EXPECT_FALSE(app.video());
    }
}

TEST_F(VideoSlotApp, AQvrSavedWithItsVideoReopensItInTheSamePlace) {
    struct Case {
        std::optional<double> rec_start;
        std::optional<double> epoch;
        double offset;
        bool spherical;
    };
    const Case cases[] = {
        {kStart, kStart + 4, 1.0, false},
        {kStart, std::nullopt, -2.5, false},
        {std::nullopt, std::nullopt, 7.0, true},
        {std::nullopt, kStart, 7.0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path qvr = dir / ("run" + std::to_string(n++) + ".qvr");
        const fs::path video = c.spherical ? dir / "pano.360" : clip;
        std::ofstream(video) << "x";
        double before = 0;
        {
            App app(prefs_hiding_about(), std::nullopt);
            app.install_recording(minute(c.rec_start));
            app.attach_linked_video(found(video, c.epoch, c.offset, c.spherical));
            before = sync_of(app);
            app.save_qvr_to(qvr);
            app.finish_qvr_save();
            ASSERT_FALSE(app.status().error) << *app.status().error;
        }
        fs::remove(default_layout_path());  // only the file itself brings the video back
        App app(prefs_hiding_about(), std::nullopt);
        app.open_file(qvr);
        ASSERT_TRUE(app.recording()) << app.status().error.value_or("");
        ASSERT_TRUE(app.video()) << app.status().message.value_or("");
        EXPECT_EQ(app.video()->path, video);
        EXPECT_EQ(app.video()->spherical, c.spherical);
        EXPECT_DOUBLE_EQ(sync_of(app), before) << n;
    }
}

} // namespace
} // namespace vorn
