#include "core/laps/lap_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/analysis/track_fixture.h"
#include "core/gps_pairs.h"
#include "core/laps/circuit_fixture.h"
#include "core/laps/lap_split.h"
#include "base/numbers.h"
#include "support/language.h"

namespace vorn {
namespace {

using S = LapSegment;

Corner corner_at(std::uint64_t n, double exit, bool left) {
    Corner c;
    c.number = n;
    c.entry_s = exit - 30;
    c.apex_s = exit - 15;
    c.exit_s = exit;
    c.left = left;
    return c;
}

TEST(LapSegments, CutByMode) {
    struct Case {
        const char* what;
        SegMode mode;
        std::vector<double> splits;
        std::vector<Corner> corners;
        double length, step;
        std::vector<S> expected;
    };
    const Case cases[] = {
        {"no split line: one sector", SegMode::Sectors, {}, {}, 3000, 200, {{"S1", 0, 3000}}},
        {"two split lines", SegMode::Sectors, {800, 1900}, {}, 3000, 200,
         {{"S1", 0, 800}, {"S2", 800, 1900}, {"S3", 1900, 3000}}},
        {"splits at 0 and at the length dropped", SegMode::Sectors, {0, 800, 3000}, {}, 3000, 200,
         {{"S1", 0, 800}, {"S2", 800, 3000}}},
        {"a remainder of 1 m is not a sector", SegMode::Sectors, {800, 2999}, {}, 3000, 200,
         {{"S1", 0, 800}, {"S2", 800, 2999}}},
        {"a remainder just over 1 m is", SegMode::Sectors, {800, 2998.9}, {}, 3000, 200,
         {{"S1", 0, 800}, {"S2", 800, 2998.9}, {"S3", 2998.9, 3000}}},
        {"step 200 on 1050 m", SegMode::Step, {}, {}, 1050, 200,
         {{"200 m", 0, 200}, {"400 m", 200, 400}, {"600 m", 400, 600}, {"800 m", 600, 800}, {"1000 m", 800, 1000},
          {"fin", 1000, 1050}}},
        {"step 200 on 1000.5 m: no fin", SegMode::Step, {}, {}, 1000.5, 200,
         {{"200 m", 0, 200}, {"400 m", 200, 400}, {"600 m", 400, 600}, {"800 m", 600, 800}, {"1000 m", 800, 1000}}},
        {"a step of 3 m counts as 10", SegMode::Step, {}, {}, 25, 3, {{"10 m", 0, 10}, {"20 m", 10, 20}, {"fin", 20, 25}}},
        {"a step that is no number counts as 10", SegMode::Step, {}, {}, 25, kNaN,
         {{"10 m", 0, 10}, {"20 m", 10, 20}, {"fin", 20, 25}}},
        {"corners end at their exits; two at one distance make one", SegMode::Corners, {},
         {corner_at(1, 120, true), corner_at(2, 120, false), corner_at(3, 400, false)}, 500, 200,
         {{"T1 G", 0, 120}, {"T3 D", 120, 400}, {"fin", 400, 500}}},
        {"the mode picks its own boundaries", SegMode::Corners, {800}, {}, 900, 200, {{"fin", 0, 900}}},
        {"a reference of 1 m is too short", SegMode::Sectors, {}, {}, 1.0, 200, {}},
        {"nor one that is no number", SegMode::Step, {}, {}, kNaN, 200, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build_lap_segments(c.corners, c.splits, c.mode, c.length, c.step), c.expected) << c.what;
    // The segment names are the same in English: "fin", "T1 G", "T3 D".
    test::English en;
    for (const Case& c : cases)
        EXPECT_EQ(build_lap_segments(c.corners, c.splits, c.mode, c.length, c.step), c.expected) << c.what << " (en)";
}

// The windowed fixes are the whole recording's fixes that fall in the window,
// whether the pair shares the dataset axis, or the latitude and longitude
// have their own (different) bases, with a validity flag.
TEST(GpsFixesWindow, SameAsTheWholeRecordingsFixesInTheWindow) {
    Dataset same = test::track_dataset(test::circle(80, 200, 1.5), 0.1);
    same.channels.push_back(test::make_channel("gps_valid", std::vector<double>(300, 1.0)));
    same.channels.back().values[120] = 0;  // one rejected fix inside the window

    Dataset own = test::track_dataset(test::circle(80, 200, 1.5), 0.1);
    own.channels[0].time = own.time;
    std::vector<double> lng_time(own.time.size());
    for (std::size_t i = 0; i < lng_time.size(); ++i) lng_time[i] = own.time[i] + 0.03;  // another receiver's stamps
    own.channels[1].time = lng_time;
    own.time.assign(own.time.size(), 0.0);  // the dataset axis says nothing here

    for (const Dataset* ds : {&same, &own}) {
        const GpsFixes whole = gps_fixes(*ds, "gps_lat", "gps_lng");
        for (const auto& [t0, t1] : {std::pair{10.0, 15.55}, std::pair{-1.0, 1.0}, std::pair{29.0, 99.0}}) {
            const GpsFixes part = gps_fixes(*ds, "gps_lat", "gps_lng", t0, t1);
            GpsFixes expected;
            for (std::size_t k = 0; k < whole.times.size(); ++k)
                if (whole.times[k] >= t0 && whole.times[k] <= t1) {
                    expected.times.push_back(whole.times[k]);
                    expected.points.push_back(whole.points[k]);
                }
            EXPECT_EQ(part.times, expected.times) << t0;
            EXPECT_EQ(part.points, expected.points) << t0;
            EXPECT_FALSE(part.times.empty()) << t0;
        }
        EXPECT_TRUE(gps_fixes(*ds, "gps_lat", "gps_lng", 5.0, 4.0).times.empty()) << "an empty window";
        EXPECT_TRUE(gps_fixes(*ds, "lat", "gps_lng", 0.0, 9.0).times.empty()) << "a missing channel";
    }
}

TEST(LapSplitDistances, SortedFirstCrossingsInsideTheLap) {
    const Dataset ds = test::oval_session({1.0, 1.0});
    const double lap_s = test::oval_lap_s(1.0);
    const auto path = build_track_path(ds, "gps_lat", "gps_lng", 0.0, lap_s);
    ASSERT_TRUE(path);
    const auto lines = test::oval_split_lines();
    const auto d = lap_split_distances(ds, *path, lines, "gps_lat", "gps_lng", 0.0, lap_s);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0], 100.0, 0.1);
    EXPECT_NEAR(d[1], test::kStraightM + test::kBendM + 150.0, 0.1);

    // One line across both straights: crossed twice in the lap, counted at the first.
    const GateConfig across = test::oval_line({200, -10}, {200, 110});
    const auto twice = lap_split_distances(ds, *path, std::vector{across}, "gps_lat", "gps_lng", 0.0, lap_s);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_NEAR(twice[0], 200.0, 0.1);

    EXPECT_TRUE(lap_split_distances(ds, *path, {}, "gps_lat", "gps_lng", 0.0, lap_s).empty());
}

TEST(SegmentBoundaryTimes, ElapsedTimesAtTheEndsAndNothingBeyondTheTrack) {
    const std::vector<S> segments{{"a", 0, 100}, {"b", 100, 250}, {"c", 250, 400}};
    std::vector<std::optional<TrackPath>> paths;
    paths.push_back(test::straight_path(400, 20));    // 400 m at 20 m/s
    paths.push_back(std::nullopt);                    // no GPS track
    paths.push_back(test::straight_path(399, 10));    // short by 1 m: still reaches the end
    paths.push_back(test::straight_path(398, 10));    // short by 2 m: does not
    for (double& t : paths[0]->times) t += 50;        // its own clock: elapsed from distance 0
    const auto times = segment_boundary_times(paths, segments);
    ASSERT_EQ(times.size(), 4u);
    ASSERT_TRUE(times[0]);
    const std::vector<double> want0{0, 5, 12.5, 20};
    for (std::size_t i = 0; i < want0.size(); ++i) EXPECT_NEAR((*times[0])[i], want0[i], 1e-9);
    EXPECT_FALSE(times[1]);
    EXPECT_NEAR((*times[2])[3], 39.9, 1e-9) << "held at the path's end";
    ASSERT_EQ(times[3]->size(), 4u);
    EXPECT_NEAR((*times[3])[2], 25.0, 1e-9);
    EXPECT_TRUE(std::isnan((*times[3])[3]));

    // Given the laps' ends, the last segment ends there, reached or not.
    using L = std::pair<double, double>;
    const std::vector<L> ends{{50, 50 + 20.5}, {0, 0}, {0, 40.2}, {0, 41.0}};
    const auto to_end = segment_boundary_times(paths, segments, ends);
    EXPECT_NEAR((*to_end[0])[3], 20.5, 1e-9);
    EXPECT_NEAR((*to_end[0])[2], 12.5, 1e-9) << "the other boundaries by distance";
    EXPECT_NEAR((*to_end[3])[3], 41.0, 1e-9) << "short of the reference's length";
    const std::vector<L> bad{{50, NAN}, {0, 0}, {0, 1.0}, {0, 0}};
    const auto kept = segment_boundary_times(paths, segments, bad);
    EXPECT_NEAR((*kept[0])[3], 20.0, 1e-9) << "NaN end: by distance";
    EXPECT_NEAR((*kept[2])[3], 39.9, 1e-9) << "an end before the previous boundary is ignored";
}

// The boundaries count from the lap's own start, which lies before its first
// fix, so that they add up to the lap time; a lap's end stands for the last
// boundary for every lap that covers the reference, a longer one too.
TEST(SegmentBoundaryTimes, OnTheLapsOwnClock) {
    const std::vector<S> segments{{"a", 0, 100}, {"b", 100, 250}, {"c", 250, 400}};
    std::vector<std::optional<TrackPath>> paths;
    paths.push_back(test::straight_path(400, 20));
    paths.push_back(test::straight_path(400, 20));
    paths.push_back(test::straight_path(120, 10));  // a lap cut short after the first boundary
    paths.push_back(test::straight_path(430, 10));  // a longer stretch than the reference
    for (double& t : paths[0]->times) t += 50;
    const std::vector<std::pair<double, double>> laps{{49.96, 70.5}, {0.5, 20.5}, {0, 12.5}, {0, 43.0}};
    const auto times = segment_boundary_times(paths, segments, laps);
    ASSERT_EQ(times.size(), 4u);
    const std::vector<double> want0{0, 5.04, 12.54, 20.54};
    for (std::size_t i = 0; i < want0.size(); ++i) EXPECT_NEAR((*times[0])[i], want0[i], 1e-9) << i;
    EXPECT_NEAR((*times[1])[1], 5.0, 1e-9) << "a start after the first fix is not the lap's: from distance 0";
    EXPECT_NEAR((*times[2])[1], 10.0, 1e-9);
    EXPECT_TRUE(std::isnan((*times[2])[2]));
    EXPECT_TRUE(std::isnan((*times[2])[3])) << "nothing past the end of a lap that does not cover the reference";
    EXPECT_NEAR((*times[3])[2], 25.0, 1e-9) << "the other boundaries by distance";
    EXPECT_NEAR((*times[3])[3], 43.0, 1e-9) << "where the longer lap ends, not at 400 m: its lap time";
    EXPECT_DOUBLE_EQ(lap_clock_origin(*paths[0], 49.96), 49.96);
    EXPECT_DOUBLE_EQ(lap_clock_origin(*paths[0], NAN), 50.0);
    EXPECT_DOUBLE_EQ(lap_clock_origin(*paths[0], 50.5), 50.0);
}

// A lap whose track ends a few metres short of the reference's (2 % at most)
// reaches the ends beyond it between its last fix and its end, in proportion
// to the reference's distance: every segment has its time and they add up to
// the lap time. A lap further short has nothing past its track.
TEST(SegmentBoundaryTimes, ALapAFewMetresShortReachesEveryEnd) {
    const std::vector<S> segments{{"a", 0, 380}, {"b", 380, 390}, {"c", 390, 395}, {"d", 395, 400}};
    std::vector<std::optional<TrackPath>> paths;
    paths.push_back(test::straight_path(400, 20));
    paths.push_back(test::straight_path(392, 10)); // 2 % short; last fix at 39.2 s
    paths.push_back(test::straight_path(391, 10)); // more than 2 % short
    const std::vector<std::pair<double, double>> laps{{0, 20}, {0, 40}, {0, 40}};
    const auto times = segment_boundary_times(paths, segments, laps);
    ASSERT_EQ(times.size(), 3u);
    const std::vector<double> want{0, 38, 39, 39.2 + 0.8 * 3 / 8, 40};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR((*times[1])[i], want[i], 1e-9) << i;
    EXPECT_NEAR((*times[2])[2], 39, 1e-9);
    EXPECT_TRUE(std::isnan((*times[2])[3]) && std::isnan((*times[2])[4]));
    // Without its end, or with an end before its last fix, nothing is made up.
    for (const auto& bad : {std::vector<std::pair<double, double>>{}, {{0, 20}, {0, 39}}}) {
        const auto kept = segment_boundary_times(paths, segments, bad);
        EXPECT_TRUE(std::isnan((*kept[1])[3])) << bad.size();
    }
}

} // namespace
} // namespace vorn
