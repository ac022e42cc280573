/*
 * Collects the positive gaps between neighbouring timestamps in a central window, sorts them and
 * inverts the middle one.
 */
#include "core/native_rate.h"

#include <algorithm>
#include <array>

namespace vorn {

double estimate_sample_period(const Dataset& ds, const Channel& ch) {
    constexpr std::size_t kMaxSteps = 129;
    const std::vector<double>& t = ch.time_base(ds.time);
    const std::size_t n = t.size();
    if (n < 2) return 0.0;
    const std::size_t k = std::min(n - 1, kMaxSteps);
    // Centres the window: with n = 1001, k is 129 and a is 435, so steps 435 to 563 are read.
    const std::size_t a = (n - 1 - k) / 2;
    std::array<double, kMaxSteps> steps;
    std::size_t count = 0;
    for (std::size_t i = a; i < a + k; ++i) {
        const double d = t[i + 1] - t[i];
        if (d > 0) steps[count++] = d;
    }
    if (count == 0) return 0.0;
    std::sort(steps.begin(), steps.begin() + count);
    const double m = steps[count / 2];
    return m > 0 ? 1.0 / m : 0.0;
}

} // namespace vorn
