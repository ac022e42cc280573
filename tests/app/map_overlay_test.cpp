#include "map/map_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/i18n.h"

namespace vorn::map {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MapOverlayColours, LevelsAndGradientStops) {
    EXPECT_EQ(color_level(10, 10, 20), 0);
    EXPECT_EQ(color_level(20, 10, 20), 31);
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
    d = gate_dashes({3, 3}, {3, 3});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].white);
    EXPECT_FLOAT_EQ(d[0].b.x, 3);
    d = gate_dashes({0, 0}, {20, 0});
    ASSERT_EQ(d.size(), 3u);
    EXPECT_FALSE(d[1].white);
    EXPECT_FLOAT_EQ(d[2].a.x, 16);
    EXPECT_FLOAT_EQ(d[2].b.x, 20);
}

TEST(MapOverlayCar, PolygonPointsAlongTheHeading) {
    // Heading north: forward is up on screen (negative y).
    auto p = car_polygon({100, 100}, 0);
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
    EXPECT_EQ(legend_number(123.6), "124");
    set_language(true);
    EXPECT_EQ(legend_number(-99.5), "-99.50");
    set_language(was_english);
}

} // namespace
} // namespace vorn::map
