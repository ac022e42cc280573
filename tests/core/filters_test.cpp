/*
 * Checks the low-pass and moving-average filters on series short enough to work out by hand, both
 * through apply_channel_filter and by direct calls. Stamps are in seconds, the low-pass parameter
 * is a cut-off frequency and the moving-average one a full window width in milliseconds. The
 * expected series use NaN to mark places without a result, and expect_series compares those as
 * well as the numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/filters.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// With RC = 1 s, a step of 1 s has the gain dt / (RC + dt) = 1/2. Each output then lies halfway
// between the previous output and the new sample.
constexpr double kUnitRc = 1.0 / 6.283185307179586; // cut-off giving RC = 1 s

void expect_series(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // NaN never compares as near to anything, itself included, so an expected NaN needs its
        // own check.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
        else
            EXPECT_NEAR(got[i], want[i], 1e-12) << "at " << i;
    }
}

// The NaN in the middle shows that the input is really copied: an active moving average would fill
// that place from its neighbours.
TEST(ChannelFilter, NoneAndNonPositiveParametersCopyInput) {
    const std::vector<double> t{0, 1, 2}, v{1, kNaN, 3};
    expect_series(apply_channel_filter(Filter::none(), t, v), v);
    expect_series(apply_channel_filter(Filter::low_pass(0), t, v), v);
    expect_series(apply_channel_filter(Filter::low_pass(-1), t, v), v);
    expect_series(apply_channel_filter(Filter::moving_average(0), t, v), v);
    for (Filter f : {Filter::none(), Filter::low_pass(1), Filter::moving_average(100)})
        EXPECT_TRUE(apply_channel_filter(f, {}, {}).empty());
}

TEST(LowPassFilter, FirstFiniteSamplePassesAndNaNKeepsItsPlace) {
    const std::vector<double> t{0, 1, 2};
    // The leading NaN stays, 2 passes unchanged as the first finite sample, and 4 gives 2 + (4 -
    // 2) / 2 = 3.
    expect_series(low_pass_filter(t, std::vector<double>{kNaN, 2, 4}, kUnitRc), {kNaN, 2, 3});
    // The step after a NaN is still measured to the previous stamp (1 s, not 2 s).
    expect_series(low_pass_filter(t, std::vector<double>{1, kNaN, 3}, kUnitRc), {1, kNaN, 2});
    // Infinite samples are skipped like NaN.
    expect_series(low_pass_filter(t, std::vector<double>{1, INFINITY, 3}, kUnitRc), {1, kNaN, 2});
}

// A step that is zero, negative or NaN gives no usable gain, so the sample replaces the filter's
// state. Smoothing resumes from there: 5, then halfway to 7 gives 6.
TEST(LowPassFilter, EqualOrBackwardStampsJumpToTheSample) {
    expect_series(low_pass_filter(std::vector<double>{0, 0, 1}, std::vector<double>{1, 5, 7}, kUnitRc),
                  {1, 5, 6});
    expect_series(low_pass_filter(std::vector<double>{0, -1}, std::vector<double>{1, 5}, kUnitRc), {1, 5});
    expect_series(low_pass_filter(std::vector<double>{0, kNaN}, std::vector<double>{1, 5}, kUnitRc), {1, 5});
}

// The output is as long as the values, not the stamps.
TEST(LowPassFilter, SamplesWithoutStampComeOutNaN) {
    expect_series(low_pass_filter(std::vector<double>{0, 1}, std::vector<double>{2, 4, 6}, kUnitRc),
                  {2, 3, kNaN});
}

TEST(MovingAverageFilter, ClosedCentredWindowSkipsNaN) {
    // A width of 2000 ms reaches 1 s to each side, ends included. At t = 2 the sample itself is
    // NaN, yet its neighbours give (2 + 4) / 2 = 3.
    const std::vector<double> t{0, 1, 2, 3};
    expect_series(moving_average_filter(t, std::vector<double>{1, 2, kNaN, 4}, 2000), {1.5, 1.5, 3, 4});
    // Only NaN within half a window: NaN there.
    expect_series(moving_average_filter(t, std::vector<double>{1, kNaN, kNaN, kNaN}, 1000),
                  {1, kNaN, kNaN, kNaN});
    // Samples beyond the stamps come out NaN and are never read.
    expect_series(moving_average_filter(std::vector<double>{0, 1}, std::vector<double>{1, 3, 100}, 4000),
                  {2, 2, kNaN});
}

// 300 ms reaches 0.15 s to each side. The sample at 0.2 averages 2 and 3, and the one at 5
// averages 10 and 20, untouched by the samples almost five seconds earlier.
TEST(MovingAverageFilter, IrregularStepsUseTimeNotCount) {
    const std::vector<double> t{0, 0.1, 0.2, 5, 5.05};
    const std::vector<double> v{1, 2, 3, 10, 20};
    expect_series(moving_average_filter(t, v, 300), {1.5, 2, 2.5, 15, 15});
}

} // namespace
} // namespace vorn
