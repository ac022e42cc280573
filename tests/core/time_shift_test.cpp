#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/time_shift.h"

namespace vorn {
namespace {

double smooth(double t) { return std::sin(0.5 * t) + 0.3 * std::sin(1.7 * t + 0.4); }

struct Series {
    std::vector<double> t, v;
};

Series sample(double t0, double t1, double rate, double delay, bool constant = false) {
    Series s;
    const auto n = static_cast<int>(std::lround((t1 - t0) * rate));
    for (int i = 0; i <= n; ++i) {
        const double t = i == n ? t1 : t0 + i / rate;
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
    EXPECT_NEAR(s, -0.25, 0.00375 + 1e-9);
}

TEST(TimeShift, NothingMeasurableGivesZero) {
    Series ref = sample(0, 60, 100, 0);
    Series other = sample(0, 60, 100, 0.25);
    const TimeShiftPair pair{ref.t, ref.v, other.t, other.v};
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
    EXPECT_EQ(ref.variance, 1e-12);
    EXPECT_EQ(time_alignment_cost({&same, 1}, {&ref, 1}, grid, 0, 0), 0);

    Series raised = flat;
    for (double& v : raised.v) v += 1e-3;
    const TimeShiftPair off{flat.t, flat.v, raised.t, raised.v};
    EXPECT_NEAR(time_alignment_cost({&off, 1}, {&ref, 1}, grid, 0, 0), 1e6, 1.0);

    // Overlap on exactly half the grid counts; one point less does not.
    EXPECT_TRUE(std::isfinite(time_alignment_cost({&same, 1}, {&ref, 1}, grid, 0, grid[150])));
    EXPECT_TRUE(std::isinf(time_alignment_cost({&same, 1}, {&ref, 1}, grid, 0, grid[151])));
    // No prepared reference for the pair: nothing counts.
    EXPECT_TRUE(std::isinf(time_alignment_cost({&same, 1}, {}, grid, 0, 0)));
}

} // namespace
} // namespace vorn
