/*
 * Checks the sampling rate estimated from time stamps. The result is in samples per second: steps
 * of 0.01 s give 100. It is the inverse of the median positive step, read from a window in the
 * middle of the stamps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/native_rate.h"

namespace vorn {
namespace {

std::vector<double> steps_from_zero(std::vector<double> steps) {
    std::vector<double> t{0};
    for (double s : steps) t.push_back(t.back() + s);
    return t;
}

TEST(NativeRate, MedianOfPositiveSteps) {
    struct Case {
        std::vector<double> time;
        double want;
    };
    std::vector<double> hundred(200);
    for (std::size_t i = 0; i < hundred.size(); ++i) hundred[i] = i * 0.01;
    std::vector<double> dropped = hundred;
    dropped.erase(dropped.begin() + 100); // one step of 0.02 s in the window
    // Without a positive step the answer is 0. The last case sorts to 0.01, 0.01, 0.02, 0.02; the
    // upper middle is 0.02, hence 50.
    const Case cases[] = {
        {{}, 0},
        {{5}, 0},
        {{1, 1, 1}, 0},
        {{2, 1, 0}, 0},
        {hundred, 100},
        {dropped, 100},
        {steps_from_zero({0.01, 0.02, 0.02, 0.01}), 50}, // upper middle of an even count
    };
    for (const Case& c : cases) {
        Dataset ds;
        ds.time = c.time;
        Channel ch;
        EXPECT_NEAR(estimate_sample_period(ds, ch), c.want, 1e-9) << c.time.size();
    }
}

TEST(NativeRate, OnlyTheMiddleWindowIsExamined) {
    // 1000 stamps: steps 435 … 563 are read. Make them 0.5 s and all others 0.001 s.
    std::vector<double> steps(999, 0.001);
    // These 129 long steps are a minority of the 999, so a median over all of them would give 1000
    // instead of 2.
    for (std::size_t i = 435; i <= 563; ++i) steps[i] = 0.5;
    Dataset ds;
    ds.time = steps_from_zero(steps);
    EXPECT_NEAR(estimate_sample_period(ds, Channel{}), 2.0, 1e-9);
    steps[434] = steps[564] = 0.5;
    // 127 of the 129 steps read remain 0.5 s, so the median holds.
    steps[435] = steps[563] = 0.001;
    ds.time = steps_from_zero(steps);
    EXPECT_NEAR(estimate_sample_period(ds, Channel{}), 2.0, 1e-9);
}

TEST(NativeRate, OwnTimeBaseWinsOverDatasetAxis) {
    Dataset ds;
    ds.time = steps_from_zero(std::vector<double>(500, 0.01));
    Channel own;
    own.time = std::vector<double>{0, 0.1, 0.2, 0.3};
    EXPECT_NEAR(estimate_sample_period(ds, own), 10, 1e-9);
    EXPECT_NEAR(estimate_sample_period(ds, Channel{}), 100, 1e-9);
}

} // namespace
} // namespace vorn
