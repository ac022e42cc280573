// The model's ground grid: binning, the robust height of a cell, hole
// filling, the height query and when the grid is made again.
#include "core/view3d/ground_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/view3d/obj_mesh.h"
#include "core/view3d/splat_scene.h"

namespace vorn {
namespace {

constexpr double kGroundTestNaN = std::numeric_limits<double>::quiet_NaN();

// A 2 m grid whose south-west corner is (0, 0): the extent [60, x] × [60, y].
GroundGridBuild ground_at_origin(double x_size, double y_size) {
    return start_ground_grid(60, x_size - 60, 60, y_size - 60);
}

TEST(GroundGrid, CellHeightIsTheSecondHighestOfTheEightLowest) {
    struct Case {
        int points;  // heights 1, 2, … m
        double want;
    };
    for (const Case c : {Case{3, kGroundTestNaN}, Case{4, 3}, Case{10, 7}, Case{8, 7}}) {
        GroundGridBuild b = ground_at_origin(200, 200);
        for (int k = c.points; k >= 1; --k) insert_ground_sample(b, {101, 101, double(k)});
        const GroundGrid g = finish_ground_grid(std::move(b));
        const float h = g.heights[50 + 50 * g.nx];
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(h)) << c.points;
        else EXPECT_EQ(h, c.want) << c.points;
    }
}

// Points kept in a cell (up to eight): its finite slots.
std::size_t ground_points(const GroundGridBuild& b, std::size_t cell) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < 8; ++k) n += std::isfinite(b.slots[cell * 8 + k]) ? 1 : 0;
    return n;
}

TEST(GroundGrid, EdgesOfTheExtent) {
    GroundGridBuild b = ground_at_origin(200, 100);
    ASSERT_EQ(b.grid.nx, 100u);
    ASSERT_EQ(b.grid.ny, 50u);
    for (int k = 0; k < 4; ++k) {
        insert_ground_sample(b, {0, 0, 1.0});      // on x0 and y0: the first cell
        insert_ground_sample(b, {200, 10, 2.0});   // on x1: outside
        insert_ground_sample(b, {10, 100, 2.0});   // on y1: outside
        insert_ground_sample(b, {199.9, 99.9, 5.0});
        insert_ground_sample(b, {50, 50, kGroundTestNaN});   // no ground
    }
    EXPECT_EQ(ground_points(b, 0), 4u);
    EXPECT_EQ(ground_points(b, 99 + 49 * 100), 4u);
    EXPECT_EQ(ground_points(b, 25 + 25 * 100), 0u);
    std::size_t counted = 0;
    for (std::size_t c = 0; c < b.slots.size() / 8; ++c) counted += ground_points(b, c);
    EXPECT_EQ(counted, 8u);
}

TEST(GroundGrid, HolesFillOneCellDeeperEachPass) {
    // One row: 1, NaN×7, 9, with NaN rows above and below.
    GroundGrid g;
    g.nx = 9;
    g.ny = 3;
    g.heights.assign(27, float(kGroundTestNaN));
    g.heights[9] = 1;
    g.heights[17] = 9;
    ground_fill_pass(g);
    EXPECT_EQ(g.heights[10], 1);
    EXPECT_EQ(g.heights[16], 9);
    EXPECT_TRUE(std::isnan(g.heights[11]));
    ground_fill_pass(g);
    ground_fill_pass(g);
    EXPECT_EQ(g.heights[12], 1);
    EXPECT_EQ(g.heights[14], 9);
    EXPECT_TRUE(std::isnan(g.heights[13]));  // the middle of the run

    // An isolated hole: the mean of its four neighbours in the first pass.
    GroundGrid h;
    h.nx = h.ny = 3;
    h.heights = {0, 2, 0, 4, float(kGroundTestNaN), 6, 0, 8, 0};
    ground_fill_pass(h);
    EXPECT_EQ(h.heights[4], 5);
}

TEST(GroundGrid, HeightQuery) {
    GroundGrid g;
    g.nx = g.ny = 3;
    g.cell = 2;
    g.heights = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_DOUBLE_EQ(ground_height_at(&g, 3, 3, -1), 5);           // centre of cell (1, 1)
    EXPECT_DOUBLE_EQ(ground_height_at(&g, 4, 3, -1), 5.5);         // half-way east
    EXPECT_DOUBLE_EQ(ground_height_at(&g, 50, 50, -1), -1);        // outside
    EXPECT_DOUBLE_EQ(ground_height_at(nullptr, 3, 3, -1), -1);     // ground off or no grid
    EXPECT_DOUBLE_EQ(ground_height_at(&g, 5.5, 5.5, -1), 9);       // the corner cell: its own value
    g.heights[5] = float(kGroundTestNaN);
    EXPECT_DOUBLE_EQ(ground_height_at(&g, 3, 3, -1), (5.0 + 8.0 + 9.0) / 3);  // the known ones' mean
    EXPECT_DOUBLE_EQ(ground_height_at(&g, kGroundTestNaN, 3, -1), -1);
}

TEST(GroundGrid, CellSizeKeepsTheGridUnder400000Cells) {
    // A 10 km square track: cells of 2 × 1.5^k m, the smallest that fits.
    const GroundGridBuild b = start_ground_grid(0, 10000, 0, 10000);
    const double w = 10120;
    double want = 2;
    while ((w / want) * (w / want) > 400000) want *= 1.5;
    EXPECT_DOUBLE_EQ(b.grid.cell, want);
    EXPECT_GT((w / (want / 1.5)) * (w / (want / 1.5)), 400000);
    EXPECT_EQ(b.grid.nx, std::size_t(std::ceil(w / want)));
    EXPECT_LE(b.slots.size(), 8 * 400000u);
    EXPECT_EQ(start_ground_grid(0, 10, 0, 10).grid.cell, 2.0);

    // An extent that cannot be gridded: one unknown cell.
    const GroundGridBuild bad = start_ground_grid(0, std::numeric_limits<double>::infinity(), 0, 1);
    EXPECT_EQ(bad.slots.size(), 8u);
    // A strip far longer than wide stays small too.
    EXPECT_LE(start_ground_grid(0, 1e11, 0, 0).slots.size(), 8 * 800000u);
}

SplatScene ground_scene(float x, float y, std::uint32_t alpha, int n) {
    SplatScene s;
    for (int k = 0; k < n; ++k) {
        s.centres.push_back({x, y, float(k)});
        s.colours.push_back(0x00808080u | alpha << 24);
    }
    return s;
}

TEST(GroundGrid, ModelSamples) {
    const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<Vec3d> track{{0, 0, 0}, {100, 100, 0}};
    // Alpha 99 is no ground, alpha 100 is.
    for (const std::uint32_t alpha : {99u, 100u}) {
        const SplatScene s = ground_scene(50, 50, alpha, 6);
        const GroundGrid g = build_model_ground(track, {}, identity, {0, 0, 10}, &s, nullptr);
        const double h = ground_height_at(&g, 51, 51, -7);
        if (alpha == 99) EXPECT_EQ(h, -7);
        else EXPECT_NE(h, -7);
    }
    // The placement's transform applies: a model 1 km away is outside, GPS heights everywhere.
    const SplatScene far = ground_scene(50, 50, 255, 6);
    const GroundGrid g = build_model_ground(track, {}, identity, {1000, 0, 0}, &far, nullptr);
    for (const double x : {0.0, 50.0, 150.0}) EXPECT_EQ(ground_height_at(&g, x, 50, 3.5), 3.5);
    // NaN centres are no ground.
    SplatScene nan_scene = ground_scene(float(kGroundTestNaN), 50, 255, 6);
    nan_scene.centres.push_back({50, float(kGroundTestNaN), 1});
    const GroundGrid n = build_model_ground(track, {}, identity, {}, &nan_scene, nullptr);
    EXPECT_EQ(ground_height_at(&n, 50, 50, 2), 2);

    // A mesh: every vertex counts. Without a track the grid spans ±150 m
    // (plus the margin) around the target.
    TexturedMesh m;
    for (int k = 0; k < 5; ++k) m.vertices.push_back(MeshVertex{{300, 300, float(k)}, {}, {}});
    const GroundGrid around = build_model_ground({}, {200, 200, 0}, identity, {}, nullptr, &m);
    EXPECT_DOUBLE_EQ(around.x0, -10);
    EXPECT_DOUBLE_EQ(ground_height_at(&around, 301, 301, -1), 3);
}

TEST(GroundGrid, ModelPointsCountAsOneByOneInsertion) {
    // The model's points are taken in batches: the grid must be the one
    // inserting them one by one gives, across batch edges, with points
    // outside, below alpha 100, non-finite or crowding one cell.
    const std::array<double, 9> a{0, 1, 0, -1, 0, 0, 0, 0, 1};  // a quarter turn
    const std::array<double, 3> t{5, -3, 1};
    SplatScene s;
    std::uint32_t seed = 7;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int k = 0; k < 3001; ++k) {
        float x = -40 + 120 * next(), y = -40 + 120 * next(), z = -2 + 6 * next();
        if (k % 97 == 5) x = float(kGroundTestNaN);
        if (k % 89 == 6) z = std::numeric_limits<float>::infinity();
        if (k % 5 == 0) x = y = 20.5f;  // one crowded cell
        s.centres.push_back({x, y, z});
        s.colours.push_back(0x00808080u | (k % 11 == 0 ? 99u : 100u + std::uint32_t(k % 150)) << 24);
    }
    TexturedMesh m;
    for (int k = 0; k < 45; ++k) m.vertices.push_back(MeshVertex{{float(k), 10, -float(k % 9)}, {}, {}});
    const std::vector<Vec3d> track{{-20, -20, 0}, {60, 50, 0}};

    GroundGridBuild one = start_ground_grid(-20, 60, -20, 50);
    const auto to_scene = [&](const std::array<float, 3>& p) {
        return Vec3d{a[0] * p[0] + a[3] * p[1] + a[6] * p[2] + t[0], a[1] * p[0] + a[4] * p[1] + a[7] * p[2] + t[1],
                     a[2] * p[0] + a[5] * p[1] + a[8] * p[2] + t[2]};
    };
    for (const MeshVertex& v : m.vertices) insert_ground_sample(one, to_scene(v.position));
    for (std::size_t k = 0; k < s.centres.size(); ++k)
        if ((s.colours[k] >> 24) >= 100) insert_ground_sample(one, to_scene(s.centres[k]));
    const GroundGrid want = finish_ground_grid(std::move(one));

    const GroundGrid got = build_model_ground(track, {}, a, t, &s, &m);
    ASSERT_EQ(got.nx, want.nx);
    ASSERT_EQ(got.ny, want.ny);
    ASSERT_EQ(got.heights.size(), want.heights.size());
    std::size_t known = 0;
    for (std::size_t c = 0; c < want.heights.size(); ++c) {
        if (std::isnan(want.heights[c])) {
            EXPECT_TRUE(std::isnan(got.heights[c])) << c;
            continue;
        }
        ++known;
        EXPECT_EQ(got.heights[c], want.heights[c]) << c;
    }
    EXPECT_GT(known, 100u);
}

TEST(GroundGrid, RebuiltOnceThePlacementHasBeenStill) {
    using namespace std::chrono_literals;
    const std::chrono::steady_clock::time_point t0{};
    const std::uint64_t none = ~std::uint64_t(0);
    EXPECT_TRUE(ground_rebuild_due(true, true, none, 1, std::nullopt, t0));
    EXPECT_FALSE(ground_rebuild_due(true, true, 1, 1, std::nullopt, t0));
    EXPECT_FALSE(ground_rebuild_due(false, true, none, 1, std::nullopt, t0));
    EXPECT_FALSE(ground_rebuild_due(true, false, none, 1, std::nullopt, t0));
    // Dragged: not while it moves, once it has been still for 0.4 s.
    EXPECT_FALSE(ground_rebuild_due(true, true, 1, 2, t0, t0 + 100ms));
    EXPECT_FALSE(ground_rebuild_due(true, true, 1, 2, t0, t0 + 399ms));
    EXPECT_TRUE(ground_rebuild_due(true, true, 1, 2, t0, t0 + 400ms));
}

} // namespace
} // namespace vorn
