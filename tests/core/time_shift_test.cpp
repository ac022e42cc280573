/*
 * Checks the search for the time shift that best lays one series over another. The tests use
 * signals with a known delay, inputs that offer nothing to measure, and a slow version of the same
 * search written out here. A reference is first sampled on a grid of 300 points; the cost then
 * reads the other series on that grid for a given shift, and the search keeps the cheapest shift.
 * The prepared reference and the cost must use the same grid, since values are paired by index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "core/interp.h"
#include "core/time_shift.h"

namespace vorn {
namespace {

// The two sines repeat together only after about 62.8 s, longer than the 60 s series, so a wrong
// shift cannot fit as well as the right one.
double smooth(double t) { return std::sin(0.5 * t) + 0.3 * std::sin(1.7 * t + 0.4); }

struct Series {
    std::vector<double> t, v;
};

Series sample(double t0, double t1, double rate, double delay, bool constant = false) {
    Series s;
    const auto n = static_cast<int>(std::lround((t1 - t0) * rate));
    for (int i = 0; i <= n; ++i) {
        const double t = i == n ? t1 : t0 + i / rate;
        // The last stamp is t1 itself, not a computed value that rounding could leave just short
        // of the end.
        s.t.push_back(t);
        s.v.push_back(constant ? 3.0 : smooth(t - delay));
    }
    return s;
}

TEST(TimeShift, FindsDelayWithinHalfAFineStep) {
    Series ref = sample(0, 60, 100, 0);
    Series other = sample(0, 60, 50, 0.25); // other(t) = ref(t − 0.25), another rate
    const TimeShiftPair pair{ref.t, ref.v, other.t, other.v};
    const double s = find_best_time_shift({&pair, 1}, 0, 60, 0, 30);
    // The coarse step is 2·30/400 = 0.15 s. The fine pass covers 0.15 s on each side in 40 steps
    // of 0.0075 s, so the error is at most half of that, 0.00375.
    EXPECT_NEAR(s, -0.25, 0.00375 + 1e-9);
}

TEST(TimeShift, NothingMeasurableGivesZero) {
    Series ref = sample(0, 60, 100, 0);
    Series other = sample(0, 60, 100, 0.25);
    const TimeShiftPair pair{ref.t, ref.v, other.t, other.v};
    // No pairs, then a span of zero, then a search range of zero.
    EXPECT_EQ(find_best_time_shift({}, 0, 60, 0, 30), 0);
    EXPECT_EQ(find_best_time_shift({&pair, 1}, 0, 0, 0, 30), 0);
    EXPECT_EQ(find_best_time_shift({&pair, 1}, 0, 60, 0, 0), 0);

    // The other series lies far away: fewer than 150 grid points overlap at any shift.
    Series far = sample(1000, 1060, 10, 0);
    const TimeShiftPair apart{ref.t, ref.v, far.t, far.v};
    EXPECT_EQ(find_best_time_shift({&apart, 1}, 0, 60, 0, 30), 0);
}

TEST(TimeShift, CostNormalisesByVarianceAndNeedsHalfTheGrid) {
    std::vector<double> grid(300);
    for (int k = 0; k < 300; ++k) grid[k] = k * 10.0 / 299;
    Series flat = sample(0, 10, 100, 0, true);
    const TimeShiftPair same{flat.t, flat.v, flat.t, flat.v};
    ReferenceSamples ref = reference_samples(same, grid, 0);
    // A flat series has no variance; this floor keeps the division in the cost finite.
    EXPECT_EQ(ref.variance, 1e-12);
    EXPECT_EQ(time_alignment_cost({&same, 1}, {&ref, 1}, grid, 0, 0), 0);

    Series raised = flat;
    for (double& v : raised.v) v += 1e-3;
    const TimeShiftPair off{flat.t, flat.v, raised.t, raised.v};
    // The mean square is 1e-6, divided by the floor of 1e-12.
    EXPECT_NEAR(time_alignment_cost({&off, 1}, {&ref, 1}, grid, 0, 0), 1e6, 1.0);

    // Overlap on exactly half the grid counts; one point less does not.
    EXPECT_TRUE(std::isfinite(time_alignment_cost({&same, 1}, {&ref, 1}, grid, 0, grid[150])));
    // The other series is read at grid[k] - s. With s = grid[150] the points 150 to 299 fall
    // inside it, 150 of 300; with grid[151] only 149 do.
    EXPECT_TRUE(std::isinf(time_alignment_cost({&same, 1}, {&ref, 1}, grid, 0, grid[151])));
    // No prepared reference for the pair: nothing counts.
    EXPECT_TRUE(std::isinf(time_alignment_cost({&same, 1}, {}, grid, 0, 0)));
}

// The cost read plainly, one binary search per point.
double plain_cost(std::span<const TimeShiftPair> pairs, std::span<const ReferenceSamples> refs,
                  std::span<const double> grid, double o0, double s) {
    double total = 0;
    int counted = 0;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        double sq = 0;
        int both = 0;
        for (std::size_t k = 0; k < grid.size(); ++k) {
            const double r = refs[p].values[k];
            const double o = interp_sorted_nan(pairs[p].other_times, pairs[p].other_values, o0 + grid[k] - s);
            // A point counts only when both series have a value there.
            if (!std::isfinite(r) || !std::isfinite(o)) continue;
            sq += (r - o) * (r - o);
            ++both;
        }
        if (2 * both < 300) continue;
        // Dividing by the reference's variance makes pairs in different units weigh alike.
        total += sq / both / refs[p].variance;
        ++counted;
    }
    // The mean over the counted pairs, so a shift gains nothing by losing a pair. Infinity means
    // that none counted.
    return counted ? total / counted : std::numeric_limits<double>::infinity();
}

// The search written plainly: what the fast search must return to the bit.
double plain_search(std::span<const TimeShiftPair> pairs, double r0, double span, double o0, double range) {
    std::vector<double> grid(300);
    for (int k = 0; k < 300; ++k) grid[k] = k * span / 299;
    std::vector<ReferenceSamples> refs;
    for (const TimeShiftPair& p : pairs) refs.push_back(reference_samples(p, grid, r0));
    double best = 0, best_cost = std::numeric_limits<double>::infinity();
    bool have = false;
    auto consider = [&](double s) {
        const double c = plain_cost(pairs, refs, grid, o0, s);
        // Strictly less, so the first shift tried wins a tie. The have flag accepts the first one
        // even at infinite cost.
        if (!have || c < best_cost) best = s, best_cost = c, have = true;
    };
    for (int l = 0; l <= 400; ++l) consider(2 * range * l / 400 - range);
    // Fixed before the fine loop, because consider moves best while the loop runs.
    const double lo = best - 2 * range / 400, hi = best + 2 * range / 400;
    for (int m = 0; m <= 40; ++m) consider(lo + (hi - lo) * m / 40);
    return std::isfinite(best_cost) ? best : 0.0;
}

TEST(TimeShift, SameAnswerAsThePlainSearchOnAwkwardTimeBases) {
    // Irregular steps, repeated stamps, a stretch without samples, a channel
    // shorter than its time base, and two pairs sharing one time base.
    Series ref = sample(0, 80, 40, 0);
    std::vector<double> t;
    double now = 3.0;
    for (int i = 0; i < 4000; ++i) {
        t.push_back(now);
        if (i % 97 == 0) t.push_back(now);           // the same stamp twice
        now += (i % 7 == 0 ? 0.031 : 0.013) + (i == 2000 ? 9.0 : 0.0);
    }
    std::vector<double> a, b;
    for (double x : t) {
        a.push_back(smooth(x - 1.7));
        b.push_back(std::cos(0.3 * (x - 1.7)));
    }
    // The last 500 stamps now have no value in this channel.
    b.resize(b.size() - 500);
    std::vector<double> ref_b;
    for (double x : ref.t) ref_b.push_back(std::cos(0.3 * x));
    const TimeShiftPair pairs[] = {{ref.t, ref.v, t, a}, {ref.t, ref_b, t, b}, {ref.t, ref.v, t, a}};
    for (std::size_t n : {1u, 2u, 3u}) {
        const std::span<const TimeShiftPair> some(pairs, n);
        // Compared exactly, not within a tolerance: a faster search must keep the same shifts,
        // sums and tie rule.
        EXPECT_EQ(find_best_time_shift(some, 5, 40, 3, 20), plain_search(some, 5, 40, 3, 20)) << n;
    }
    const double s = find_best_time_shift(pairs, 5, 40, 3, 20);
    // The 9 s gap is bridged by a straight line, which pulls the fit a little.
    EXPECT_NEAR(s, 3 - 5 - 1.7, 0.1) << "other(3 + g − s) = ref(5 + g) with other(x) = ref(x − 1.7)";
}

} // namespace
} // namespace vorn
