/*
 * Checks the pure helpers that turn numbers into map drawing: colour levels and runs, gate dashes,
 * the car's outline, legend text, the fitted view and the highlighted range. The tests call free
 * functions on literal inputs, so none needs an ImGui context or a recording. The one state they
 * share is the language setting, which the legend test puts back.
 */
#include "map/map_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/i18n.h"
#include "base/numbers.h"

namespace vorn::map {
namespace {

TEST(MapOverlayColours, LevelsAndGradientStops) {
    EXPECT_EQ(color_level(10, 10, 20), 0);
    EXPECT_EQ(color_level(20, 10, 20), 31);
    // Values outside the range are clamped to the end levels 0 and 31, so -5 and 99 stay within
    // the 32 levels.
    EXPECT_EQ(color_level(-5, 10, 20), 0);
    EXPECT_EQ(color_level(99, 10, 20), 31);
    EXPECT_EQ(gradient_color(0), IM_COL32(36, 98, 224, 255));
    EXPECT_EQ(gradient_color(0.5), IM_COL32(46, 196, 94, 255));
    EXPECT_EQ(gradient_color(1), IM_COL32(232, 51, 37, 255));
}

TEST(MapOverlayColours, RunsSplitOnLevelAndGaps) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<std::pair<std::size_t, std::size_t>> runs; // [first, end)
    };
    // Ends are exclusive. At a level change the next run starts on the last run's final point: {0,
    // 3} and {2, 4} both hold point 2, so the drawn line has no hole there.
    const Case cases[] = {
        {"one level", {0, 0, 0}, {{0, 3}}},
        {"level change shares the point", {0, 0, 1, 1}, {{0, 3}, {2, 4}}},
        {"all NaN draws nothing", {kNaN, kNaN, kNaN}, {}},
        {"gap cuts the run", {0, 0, kNaN, 0, 0}, {{0, 2}, {3, 5}}},
        {"lone points are not runs", {0, kNaN, 0}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const ColorRun& r : color_runs(c.values, 0, 1)) got.emplace_back(r.first, r.end);
        EXPECT_EQ(got, c.runs) << c.what;
    }
}

TEST(MapOverlayGate, DashesAlternateFromWhite) {
    auto d = gate_dashes({0, 0}, {5, 0});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].white);
    EXPECT_FLOAT_EQ(d[0].b.x, 5);
    // Two equal points still give one dash, of zero length.
    d = gate_dashes({3, 3}, {3, 3});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].white);
    EXPECT_FLOAT_EQ(d[0].b.x, 3);
    // The third dash starts at 16 and stops at the end point 20 instead of running past it.
    d = gate_dashes({0, 0}, {20, 0});
    ASSERT_EQ(d.size(), 3u);
    EXPECT_FALSE(d[1].white);
    EXPECT_FLOAT_EQ(d[2].a.x, 16);
    EXPECT_FLOAT_EQ(d[2].b.x, 20);
}

TEST(MapOverlayCar, PolygonPointsAlongTheHeading) {
    // Heading north: forward is up on screen (negative y).
    auto p = car_polygon({100, 100}, 0);
    // The first corner lies 12 forward and 6 to the left: (100 - 6, 100 - 12). Turned east, the
    // same corner is at (112, 94).
    EXPECT_FLOAT_EQ(p[0].x, 94);
    EXPECT_FLOAT_EQ(p[0].y, 88);
    // Heading east: forward is +x.
    p = car_polygon({100, 100}, std::numbers::pi / 2);
    EXPECT_NEAR(p[0].x, 112, 1e-4);
    EXPECT_NEAR(p[0].y, 94, 1e-4);
}

TEST(MapOverlayLegend, NumbersLocalised) {
    const bool was_english = is_english();
    set_language(false);
    EXPECT_EQ(legend_number(3.14159), "3,14");
    // At 123.6 the decimals are dropped and the value is rounded; at -99.5 two are kept.
    EXPECT_EQ(legend_number(123.6), "124");
    set_language(true);
    EXPECT_EQ(legend_number(-99.5), "-99.50");
    set_language(was_english);
}

} // namespace
} // namespace vorn::map

#include "map/map_state.h"

namespace vorn::map {
namespace {

TEST(MapFit, WaitsForAnAreaAndClampsTheZoom) {
    MapTrack one;
    one.points = {{7.0, 45.0}};
    one.lat_min = one.lat_max = 45.0;
    one.lng_min = one.lng_max = 7.0;
    // An area 1 wide or 0.5 high is too small to fit, so no view comes back and the caller can try
    // again later.
    EXPECT_FALSE(fit_view(one, 1, 400));
    EXPECT_FALSE(fit_view(one, 400, 0.5));
    const auto v = fit_view(one, 400, 300);
    ASSERT_TRUE(v);
    // A single point has no extent to limit the zoom, so the upper clamp decides.
    EXPECT_EQ(v->zoom, 18.0);
    EXPECT_FALSE(fit_view(MapTrack{}, 400, 300));

    MapTrack world = one;
    world.lng_min = -180;
    world.lng_max = 180;
    world.lat_min = -80;
    world.lat_max = 80;
    EXPECT_EQ(fit_view(world, 400, 300)->zoom, 2.0);
}

TEST(MapVisibleRange, WholeTrackWithinHalfAPercentHighlightsNothing) {
    std::vector<double> t;
    for (int i = 0; i <= 1000; ++i) t.push_back(i);
    // Each end is cut by 4 s out of 1000, under the 5 s that make half a percent.
    EXPECT_FALSE(visible_track_range(t, {4, 996}));
    // The first sample at or after 10.5 is 11; sample 20 is included, so the exclusive end is 21.
    // The next range holds sample 11 alone, too few to draw a line.
    EXPECT_EQ(visible_track_range(t, {10.5, 20}), (std::pair<std::size_t, std::size_t>{11, 21}));
    EXPECT_FALSE(visible_track_range(t, {10.5, 11.5}));
    EXPECT_FALSE(visible_track_range({}, {0, 1}));
}

} // namespace
} // namespace vorn::map
