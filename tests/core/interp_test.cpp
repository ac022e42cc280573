/*
 * Checks the table lookups and resamplers on tables small enough to work out by hand.
 * interp_sorted holds the end values outside the table, while interp_sorted_nan and
 * resample_linear answer NaN there, and the cases pin that difference along with duplicate stamps,
 * short columns and empty tables. The batch and reused-buffer variants are compared with the plain
 * functions, so those must be right first. NaN never equals itself, so expected NaN results take a
 * separate isnan branch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {
namespace {

TEST(InterpSorted, HoldsEndsAndInterpolatesInside) {
    const std::vector<double> xs{0, 1, 2}, ys{10, 20, 40};
    // Queries left of 0 or right of 2 take the nearest end value, so -1 gives 10 and 9 gives 40.
    // Halfway queries give the mean of their neighbours: 0.5 gives 15 and 1.5 gives 30.
    const std::pair<double, double> cases[] = {{-1, 10}, {0, 10}, {0.5, 15}, {1, 20},
                                               {1.5, 30}, {2, 40}, {9, 40}};
    for (auto [x, want] : cases) EXPECT_DOUBLE_EQ(interp_sorted(xs, ys, x), want) << x;
}

TEST(InterpSorted, EqualNeighboursBracketToTheRight) {
    const std::vector<double> xs{0, 1, 1, 2}, ys{0, 5, 7, 9};
    EXPECT_DOUBLE_EQ(interp_sorted(xs, ys, 1), 7);
    // Starts from the right-hand row at 1, so halfway from 7 to 9 is 8; starting from the 5 would
    // give 7.
    EXPECT_DOUBLE_EQ(interp_sorted(xs, ys, 1.5), 8);
}

TEST(InterpSorted, EmptySingleRowAndMismatchedTables) {
    // With no rows the query itself comes back.
    EXPECT_EQ(interp_sorted({}, {}, 7.5), 7.5);
    const std::vector<double> one_x{3}, one_y{42};
    for (double x : {-10.0, 3.0, 10.0, kNaN}) EXPECT_EQ(interp_sorted(one_x, one_y, x), 42);
    // Only the first min(len) rows are read.
    const std::vector<double> xs{0, 1, 2, 3}, ys{0, 10};
    // Rows (0, 0) and (1, 10) are the usable ones, so 2.5 is already past the end and holds 10,
    // although xs goes on to 3.
    EXPECT_EQ(interp_sorted(xs, ys, 2.5), 10);
    EXPECT_DOUBLE_EQ(interp_sorted(xs, ys, 0.5), 5);
    EXPECT_EQ(interp_sorted(std::vector<double>{0}, ys, 5), 0);
    // With several rows a NaN query gives NaN, unlike the single-row table above, which answers 42
    // even then.
    EXPECT_TRUE(std::isnan(interp_sorted(xs, std::vector<double>{0, 1, 2}, kNaN)));
}

TEST(InterpSortedNan, NaNOutsideAndEndsInside) {
    const std::vector<double> xs{0, 1, 2}, ys{1, 3, 7};
    EXPECT_TRUE(std::isnan(interp_sorted_nan(xs, ys, -0.001)));
    EXPECT_TRUE(std::isnan(interp_sorted_nan(xs, ys, 2.001)));
    EXPECT_TRUE(std::isnan(interp_sorted_nan(xs, ys, kNaN)));
    EXPECT_EQ(interp_sorted_nan(xs, ys, 0), 1);
    EXPECT_EQ(interp_sorted_nan(xs, ys, 2), 7);
    // A quarter of the way from 3 to 7: 3 + 0.25 * 4 = 4.
    EXPECT_DOUBLE_EQ(interp_sorted_nan(xs, ys, 1.25), 4);
    const std::vector<double> one_x{3}, one_y{42};
    EXPECT_EQ(interp_sorted_nan(one_x, one_y, 3), 42);
    // A single row has no width, so only its exact stamp gets a value.
    EXPECT_TRUE(std::isnan(interp_sorted_nan(one_x, one_y, 3.1)));
    EXPECT_TRUE(std::isnan(interp_sorted_nan({}, {}, 0)));
    // A NaN value spoils its interval only.
    const std::vector<double> gap{0, kNaN, 2, 3};
    const std::vector<double> t4{0, 1, 2, 3};
    EXPECT_TRUE(std::isnan(interp_sorted_nan(t4, gap, 0.5)));
    EXPECT_DOUBLE_EQ(interp_sorted_nan(t4, gap, 2.5), 2.5);
}

TEST(DecimatePoints, KeepsFirstAndLastAndExactCount) {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 10; ++i) pts.emplace_back(i, -i);
    // Ten points cut to four leave a step of (10 - 1) / (4 - 1) = 3, hence indices 0, 3, 6 and 9.
    auto out = decimate_points(pts, 4);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].first, 0);
    EXPECT_EQ(out[1].first, 3);
    EXPECT_EQ(out[2].first, 6);
    EXPECT_EQ(out[3].first, 9);
    // Limits 0 and 1 cannot hold both ends, and 10 and 20 need no cut; in all four cases the
    // points come back unchanged.
    for (std::size_t n : {0u, 1u, 10u, 20u}) EXPECT_EQ(decimate_points(pts, n), pts) << n;
}

TEST(ResampleLinear, NaNOutsideAndBesideNonFiniteValues) {
    const std::vector<double> t{0, 1, 2, 3, 4}, v{0, 10, kNaN, 30, 40};
    const std::vector<double> q{-0.5, 0, 0.5, 1, 1.5, 2.5, 3, 3.5, 4, 4.5};
    auto out = resample_linear(t, v, q);
    ASSERT_EQ(out.size(), q.size());
    const double want[] = {kNaN, 0, 5, kNaN, kNaN, kNaN, 30, 35, 40, kNaN};
    // At t = 1 the interval (1, 2) is used and holds the NaN.
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(out[i])) << q[i];
        else
            EXPECT_DOUBLE_EQ(out[i], want[i]) << q[i];
    }
}

TEST(ResampleLinear, MismatchedAndDegenerateSources) {
    const std::vector<double> q{0, 0.5, 1, 2};
    auto empty = resample_linear({}, {}, q);
    ASSERT_EQ(empty.size(), 4u);
    for (double x : empty) EXPECT_TRUE(std::isnan(x));

    // Values shorter than times: only the first two rows exist.
    auto short_v = resample_linear(std::vector<double>{0, 1, 2}, std::vector<double>{1, 3}, q);
    // Query 0.5 lies halfway between 1 and 3, query 1 hits the last usable row, and query 2 is
    // outside even though the times reach it.
    EXPECT_DOUBLE_EQ(short_v[1], 2);
    EXPECT_EQ(short_v[2], 3);
    EXPECT_TRUE(std::isnan(short_v[3]));

    // On equal stamps the cursor moves to the last of them.
    auto dup = resample_linear(std::vector<double>{0, 1, 1, 2}, std::vector<double>{0, 5, 7, 9}, q);
    EXPECT_EQ(dup[2], 7);
    EXPECT_EQ(dup[3], 9);
    // The last stamp gives the last value whatever it is, without a neighbour.
    auto last = resample_linear(std::vector<double>{0, 1, 2}, std::vector<double>{0, kNaN, 4}, q);
    // Query 2 is the last stamp and gives 4 despite the NaN before it, while query 0.5 lies in the
    // interval that ends in that NaN.
    EXPECT_EQ(last[3], 4);
    EXPECT_TRUE(std::isnan(last[1]));
    EXPECT_TRUE(resample_linear(std::vector<double>{0}, std::vector<double>{1}, {}).empty());
}

TEST(ResampleLinear, IntoAReusedBufferOfAnySize) {
    // What the buffer held before never shows: longer, shorter, same size.
    const std::vector<double> t{0, 1, 2, 3}, v{0, 10, kNaN, 30};
    const std::vector<double> q{-1, 0, 0.5, 1.5, 2.5, 3, 4};
    const std::vector<double> want = resample_linear(t, v, q);
    for (const std::size_t before : {0u, 3u, 7u, 20u}) {
        // 99.0 is not among the expected results, so an element left over from the old contents
        // would show up.
        std::vector<double> out(before, 99.0);
        resample_linear_into(t, v, q, out);
        ASSERT_EQ(out.size(), q.size()) << before;
        for (std::size_t i = 0; i < q.size(); ++i) {
            if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(out[i])) << before << " " << q[i];
            else EXPECT_EQ(out[i], want[i]) << before << " " << q[i];
        }
    }
    std::vector<double> out(5, 99.0);
    resample_linear_into({}, {}, q, out);
    for (double x : out) EXPECT_TRUE(std::isnan(x));
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

TEST(InterpSortedMany, SameAsOneSearchPerQuery) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> xs = {0, 1, 1, 2, 4, 5}, ys = {0, 10, 12, nan, 40, 50};
    const std::vector<std::vector<double>> query_lists = {
        {-1, 0, 0.5, 1, 1.5, 2, 3, 4.5, 5, 6},   // ascending, through duplicates and a NaN row
        {4.5, 0.5, 3, 3, nan, 1.2, 6, -2, 0.1},  // any order, with a NaN query
        {},
    };
    for (const auto& q : query_lists) {
        const std::vector<double> got = interp_sorted_many(xs, ys, q);
        ASSERT_EQ(got.size(), q.size());
        for (std::size_t i = 0; i < q.size(); ++i) {
            // The single search is the reference. The second list goes backwards and repeats a
            // query, so an answer that relied on ascending order would differ here.
            const double want = interp_sorted(xs, ys, q[i]);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got[i])) << q[i];
            else
                EXPECT_EQ(got[i], want) << q[i];
        }
    }
    EXPECT_EQ(interp_sorted_many({}, {}, std::vector<double>{3.0}), std::vector<double>{3.0});
}

} // namespace
} // namespace vorn
