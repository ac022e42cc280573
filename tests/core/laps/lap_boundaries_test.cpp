/*
 * Checks how the points that cut a lap into segments are found, as labelled distances from split
 * distances, corner exits or a fixed step, and as bare distances from GPS crossings of split
 * lines. The crossing tests share OutAndBack, whose fixes and path run on the same clock, so that
 * the time of a crossing in the fixes has a matching distance in the path.
 */
#include "core/laps/lap_boundaries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/i18n.h"
#include "core/analysis/track_fixture.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using B = SegmentBoundary;

// Numbering counts only what is kept: with {-5, 800, 1900, 3000} on 3000 m, both ends fall away
// and 800 becomes S1, not S2.
TEST(LapBoundaries, SplitsKeepOnlyDistancesInsideTheLapAndNumberTheKeptOnes) {
    struct Case {
        std::vector<double> distances;
        double length;
        std::vector<B> expected;
    };
    const Case cases[] = {
        {{0, 120.5, 300}, 300, {{120.5, "S1"}}},
        {{-5, 800, 1900, 3000}, 3000, {{800, "S1"}, {1900, "S2"}}},
        {{kNaN, 50}, 100, {{50, "S1"}}},
        {{}, 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_boundaries(c.distances, c.length), c.expected);
}

// Exits at 0 and at 400, the lap's length, are dropped, yet the others keep the corner's number:
// the first boundary is T2, not T1. A left corner reads G, a right one D.
TEST(LapBoundaries, CornersEndAtTheirExitWithTheirOwnNumberAndSide) {
    auto corner = [](std::uint64_t n, double exit, bool left) {
        Corner c;
        c.number = n;
        c.entry_s = exit - 20;
        c.apex_s = exit - 10;
        c.exit_s = exit;
        c.left = left;
        return c;
    };
    const std::vector<Corner> corners{corner(1, 0, true), corner(2, 140, false), corner(3, 260, true),
                                      corner(4, 400, false)};
    EXPECT_EQ(corner_boundaries(corners, 400), (std::vector<B>{{140, "T2 D"}, {260, "T3 G"}}));
}

// A boundary needs only to lie below the length, however little is left: 1000 m stays on a lap of
// 1000.5 m. A zero or NaN step, or an infinite length, gives an empty list.
TEST(LapBoundaries, StepsStopBelowTheLapLengthAndReadInTheInterfaceLanguage) {
    struct Case {
        double step, length;
        std::vector<B> expected;
    };
    const Case cases[] = {
        {10, 25, {{10, "10 m"}, {20, "20 m"}}},
        {10, 30, {{10, "10 m"}, {20, "20 m"}}},  // 30 is the lap's end, not a boundary
        {200, 1000.5, {{200, "200 m"}, {400, "400 m"}, {600, "600 m"}, {800, "800 m"}, {1000, "1000 m"}}},
        {10, 5, {}},
        {0, 100, {}},
        {kNaN, 100, {}},
        {10, std::numeric_limits<double>::infinity(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(step_boundaries(c.step, c.length), c.expected) << c.step << " on " << c.length;
}

// A straight 200 m lap east at 10 m/s, driven out and back: the line at
// 50 m is crossed at 5 s and again at 35 s.
struct OutAndBack {
    GpsFixes fixes;
    TrackPath path;
    // East rises to 200 m at 20 s and returns to 0 at 40 s, while the path's distance keeps
    // growing to 400 m. A crossing at time t therefore lies 10 * t metres into the lap.
    OutAndBack() {
        const double mx = test::kMetresPerDegree * std::cos(test::kLat0 * M_PI / 180);
        for (int i = 0; i <= 40; ++i) {
            const double t = i;
            const double east = i <= 20 ? 10.0 * i : 10.0 * (40 - i);
            fixes.times.push_back(t);
            fixes.points.emplace_back(test::kLat0, test::kLng0 + east / mx);
            path.times.push_back(t);
            path.dist.push_back(10.0 * i);
        }
    }
    // A north-south line reaching 10 m to each side of the track, which runs due east.
    static GateConfig line_at(double east) {
        const double mx = test::kMetresPerDegree * std::cos(test::kLat0 * M_PI / 180);
        const double lng = test::kLng0 + east / mx, dlat = 10 / test::kMetresPerDegree;
        return GateConfig{{test::kLat0 - dlat, lng}, {test::kLat0 + dlat, lng}};
    }
};

TEST(LapBoundaries, ASplitLineCountsAtItsFirstCrossingInsideTheLap) {
    const OutAndBack lap;
    const std::vector<GateConfig> lines{OutAndBack::line_at(150), OutAndBack::line_at(50), OutAndBack::line_at(900)};
    const std::vector<double> d = split_line_distances(lines, lap.fixes, 0, 40, lap.path.times, lap.path.dist);
    ASSERT_EQ(d.size(), 2u) << "the line never crossed gives nothing";
    EXPECT_NEAR(d[0], 150, 1e-6);  // in line order, not sorted
    EXPECT_NEAR(d[1], 50, 1e-6);

    // A lap starting after the first pass takes the way back's crossing.
    const std::vector<double> late = split_line_distances(lines, lap.fixes, 20, 40, lap.path.times, lap.path.dist);
    // From 20 s on, the car meets 150 m at 25 s and 50 m at 35 s, hence 250 and 350 m.
    ASSERT_EQ(late.size(), 2u);
    EXPECT_NEAR(late[0], 250, 1e-6);
    EXPECT_NEAR(late[1], 350, 1e-6);
}

TEST(LapBoundaries, ACrossingAtTheLapEdgesOrWithoutDistanceGivesNothing) {
    const OutAndBack lap;
    const std::vector<GateConfig> line{OutAndBack::line_at(50)};
    // Crossings at 5 s and 35 s; the window's edges are excluded.
    EXPECT_TRUE(split_line_distances(line, lap.fixes, 5, 35, lap.path.times, lap.path.dist).empty());
    // The first crossing inside is the one used even when its distance is unusable.
    std::vector<double> dist = lap.path.dist;
    // The crossing at 5 s now has distance 0, while the one at 35 s still has 350 m. An empty
    // result shows that the search does not move on to the later one.
    std::fill(dist.begin(), dist.begin() + 10, 0.0);
    EXPECT_TRUE(split_line_distances(line, lap.fixes, 0, 40, lap.path.times, dist).empty());
    EXPECT_TRUE(split_line_distances(line, lap.fixes, 0, 40, {}, {}).empty());
}

} // namespace
} // namespace vorn
