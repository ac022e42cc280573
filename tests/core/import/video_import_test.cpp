// The video import's decisions: which files it takes, when two UTC clocks
// share no instant and the quarter-hour shift proposed then, the clock shift
// of a telemetry, its message, and the link a QVR save keeps to the video.
#include <gtest/gtest.h>

#include <cmath>

#include "base/i18n.h"
#include "core/import/video_import.h"

using namespace vorn;

namespace {

// The UTC start that the other times here are offset from. It is a whole number of seconds, well
// within what a double holds exactly, so sums and differences with it keep exact values.
constexpr double kT0 = 1'700'000'000;

// A recording whose axis runs 0..duration_s from the UTC start `start`.
Dataset clocked(std::optional<double> start, double duration_s, std::string source = "run.csv") {
    Dataset ds;
    ds.start_utc = start;
    ds.time = {0.0, duration_s / 2, duration_s};
    ds.source = std::move(source);
    Channel c;
    c.name = "gps_unix";
    // Small numbers unrelated to `start`: a clock shift shows up as 3.0 becoming 3.0 - 19800, and
    // the channel needs no time axis of its own.
    c.values = {1.0, 2.0, 3.0};
    ds.channels.push_back(std::move(c));
    return ds;
}

// The same start goes into the dataset and the placement, so a shift that moved only one of them
// would leave the two disagreeing.
VideoTelemetry telemetry(std::optional<double> start, double duration_s) {
    return VideoTelemetry{clocked(start, duration_s, "/v/GX010001.MP4"), VideoPlacement{start, "/v/GX010001.MP4", 0, false}};
}

} // namespace

TEST(VideoImport, TakesTheVideoAndVboxExtensionsInAnyCase) {
    // Only the last extension counts, and it needs its dot: "a.mp4.bak" and a bare "mp4" are both
    // refused.
    const std::pair<const char*, bool> cases[] = {
        {"a.mp4", true}, {"a.MP4", true}, {"a.360", true}, {"a.mov", true}, {"a.LRV", true},
        {"a.vbo", true}, {"a.avi", true}, {"a.csv", false}, {"a.mp4.bak", false}, {"mp4", false}, {"a.", false},
    };
    for (auto [path, want] : cases) EXPECT_EQ(is_video_import_path(path), want) << path;
    EXPECT_TRUE(is_vbo_path("x/Run.VBO"));
    EXPECT_FALSE(is_vbo_path("x/run.mp4"));
}

TEST(VideoImport, DisjointSpansParkWithAQuarterHourShift) {
    struct Case {
        const char* what;
        double video_after_s, video_len_s;
        std::optional<double> shift_h, gap_s;  // none: imported directly
    };
    // The recording spans 1200 s, so the gap is the video's start minus 1200 when it comes after,
    // or its lead minus its own length when it comes before: 3600 - 600 = 3000. The shift is the
    // start-to-start difference brought to a quarter hour with its sign reversed: 11220 s is 3.12
    // h, giving -3.0. Spans that merely touch are still parked, with a gap of 0, while one second
    // of overlap imports directly. A difference too large for a time zone parks with a shift of 0.
    const Case cases[] = {
        {"3 h 07 after a 20-minute recording", 3 * 3600 + 7 * 60, 600, -3.0, 11220 - 1200},
        {"2 h 07 after", 2 * 3600 + 7 * 60, 600, -2.0, 7620 - 1200},
        {"1 h 52 after", 3600 + 52 * 60, 600, -1.75, 6720 - 1200},
        {"touching the end", 1200, 600, -0.25, 0.0},
        {"an hour before", -3600, 600, 1.0, 3000},
        {"14 h after: the farthest zone", 14 * 3600 + 60, 60, -14.0, 14 * 3600 + 60 - 1200},
        {"19 years after: no proposal", 166587.0 * 3600, 60, 0.0, 166587.0 * 3600 - 1200},
        {"two days before: no proposal", -48 * 3600, 600, 0.0, 48 * 3600 - 600},
        {"overlapping by a second", 1199, 600, std::nullopt, std::nullopt},
        {"inside", 60, 60, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Dataset rec = clocked(kT0, 1200);
        // Built anew for each case, because a parked result carries the telemetry with it.
        VideoTelemetry tel = telemetry(kT0 + c.video_after_s, c.video_len_s);
        const auto parked = park_if_disjoint(&rec, tel, "GX010001.MP4", false);
        ASSERT_EQ(parked.has_value(), c.shift_h.has_value()) << c.what;
        if (!parked) {
            // Without parking, the caller goes on to import this same object, so its single
            // channel must still be there.
            EXPECT_EQ(tel.dataset.channels.size(), 1u) << c.what << ": the telemetry stays the caller's";
            continue;
        }
        EXPECT_DOUBLE_EQ(parked->shift, *c.shift_h) << c.what;
        EXPECT_DOUBLE_EQ(parked->gap, *c.gap_s) << c.what;
        EXPECT_EQ(parked->recording_name, "run.csv");
        EXPECT_EQ(parked->video_name, "GX010001.MP4");
        EXPECT_EQ(parked->telemetry.dataset.source, "/v/GX010001.MP4");
        // The span is in absolute UTC seconds, not relative to the recording's start.
        EXPECT_DOUBLE_EQ(parked->video_span->first, kT0 + c.video_after_s);
        EXPECT_FALSE(parked->is_vbox);
        EXPECT_FALSE(parked->remember_offset);
    }
}

TEST(VideoImport, ASideWithoutClockOrAxisIsImportedDirectly) {
    const Dataset rec = clocked(kT0, 1200), unclocked = clocked(std::nullopt, 1200);
    Dataset no_axis = clocked(kT0, 1200);
    no_axis.time.clear();
    Dataset reversed = clocked(kT0, 1200);
    reversed.time = {10, 5};
    const Dataset infinite = clocked(INFINITY, 1200);
    // In order: no recording, no start, an empty axis, an axis that ends before it begins, and a
    // start that is not finite.
    const Dataset* const sides[] = {nullptr, &unclocked, &no_axis, &reversed, &infinite};
    for (const Dataset* r : sides) {
        // A day after the recording, this would be parked on clocks alone, so each refusal comes
        // from the unusable side. The same placement against `rec` below does park.
        VideoTelemetry tel = telemetry(kT0 + 86400, 60);
        EXPECT_FALSE(park_if_disjoint(r, tel, "v.mp4", false));
    }
    VideoTelemetry tel = telemetry(std::nullopt, 60);
    EXPECT_FALSE(park_if_disjoint(&rec, tel, "v.mp4", false));
    VideoTelemetry vbo = telemetry(kT0 + 86400, 60);
    const auto parked = park_if_disjoint(&rec, vbo, "run.vbo", true);
    ASSERT_TRUE(parked);
    EXPECT_TRUE(parked->is_vbox);
    EXPECT_TRUE(parked->remember_offset) << "ticked at first for a VBOX log";
}

TEST(VideoImport, ClockShiftMovesStartHintGpsUnixAndTheVideoStart) {
    VideoTelemetry tel = telemetry(kT0, 60);
    tel.dataset.utc_hint = kT0 + 1;
    Channel second;
    second.name = "gps_unix";
    second.values = {5.0};
    tel.dataset.channels.push_back(second);
    // Hours become seconds: -5.5 × 3600 = -19800. The hint starts one second off the start, so
    // copying one over the other would be noticed.
    shift_telemetry_clock(tel, -5.5);
    EXPECT_DOUBLE_EQ(*tel.dataset.start_utc, kT0 - 19800);
    EXPECT_DOUBLE_EQ(*tel.dataset.utc_hint, kT0 + 1 - 19800);
    EXPECT_DOUBLE_EQ(tel.dataset.channels[0].values[2], 3.0 - 19800);
    EXPECT_DOUBLE_EQ(tel.dataset.channels[1].values[0], 5.0) << "only the first gps_unix";
    EXPECT_DOUBLE_EQ(*tel.video->utc_start, kT0 - 19800);
    // A zero or non-finite shift must change nothing; adding NaN or infinity would destroy the
    // start for good.
    for (double h : {0.0, double(NAN), double(INFINITY)}) {
        VideoTelemetry same = telemetry(kT0, 60);
        shift_telemetry_clock(same, h);
        EXPECT_DOUBLE_EQ(*same.dataset.start_utc, kT0);
        EXPECT_DOUBLE_EQ(*same.video->utc_start, kT0);
    }
}

TEST(VideoImport, MessageSaysClockAndVideo) {
    // The language is global state that the message reads, 0 for French and 1 for English. The
    // test sets it back to 0 before it ends, so English does not carry over into later tests.
    set_language(0);
    VideoPlacement flat{kT0, "run.mp4", 0, false}, sphere{kT0, "run.360", 0, true};
    EXPECT_EQ(video_import_message("run.mp4", 12, true, flat),
              "« run.mp4 » : 12 canaux importés — alignement automatique sur l'heure GPS · vidéo détectée.");
    EXPECT_EQ(video_import_message("run.360", 3, false, sphere),
              "« run.360 » : 3 canaux importés — pas d'heure GPS absolue : décalage manuel à régler · vidéo 360 détectée.");
    set_language(1);
    // With no placement, the part about a detected video is dropped and the sentence ends after
    // the alignment.
    EXPECT_EQ(video_import_message("a.vbo", 2, true, std::nullopt),
              "\u201ca.vbo\u201d: 2 channels imported — automatic alignment on GPS time.");
    set_language(0);
    EXPECT_EQ(video_file_name("/v/"), "video");
    Dataset named;
    // The folder and extension go, and the colon becomes an underscore.
    named.source = "/v/GX01:0001.MP4";
    EXPECT_EQ(video_source_name(named), "GX01_0001");
    EXPECT_EQ(video_source_name(Dataset{}), "video");
}

TEST(VideoImport, QvrLinkPlacesTheVideoOnTheRecording) {
    const VideoPlacement placed{kT0 + 30, "/videos/GX010001.MP4", 2.5, true};
    auto link = video_link_for_qvr(placed, kT0);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->source, "vornviewer");
    EXPECT_EQ(link->file, "GX010001.MP4");
    EXPECT_TRUE(link->camera.empty() && link->folder.empty() && link->model.empty() && link->firmware.empty());
    // The video starts 30 s after the recording, less its own 2.5 s offset: 27.5 s on the
    // recording's axis.
    EXPECT_DOUBLE_EQ(*link->rec_time_s, 30 - 2.5);
    EXPECT_FALSE(link->start_utc);
    EXPECT_EQ(link->spherical, true);

    // If either clock is missing, the start difference drops out and only the offset remains,
    // giving -2.5.
    const VideoPlacement no_clock{std::nullopt, "GX010001.MP4", 2.5, false};
    EXPECT_DOUBLE_EQ(*video_link_for_qvr(no_clock, kT0)->rec_time_s, -2.5) << "whatever the recording's start";
    EXPECT_DOUBLE_EQ(*video_link_for_qvr(placed, std::nullopt)->rec_time_s, -2.5);
    // A link needs a file name: a path ending in a slash, or an empty one, yields none.
    EXPECT_FALSE(video_link_for_qvr(VideoPlacement{kT0, "/videos/", 0, false}, kT0));
    EXPECT_FALSE(video_link_for_qvr(VideoPlacement{kT0, "", 0, false}, kT0));
}
