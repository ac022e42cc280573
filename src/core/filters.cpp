/*
 * Smooths a channel's values against its time stamps, choosing a recursive low-pass or a centred
 * moving average by the filter's kind. Both return as many values as v holds and leave NaN where
 * no stamp exists. A cutoff or window that is NaN or not above zero gives back a plain copy.
 */
#include "core/filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"

namespace vorn {

namespace {
constexpr double kTwoPi = 6.283185307179586;
} // namespace

std::vector<double> apply_channel_filter(const Filter& filter, std::span<const double> t,
                                         std::span<const double> v) {
    switch (filter.kind) {
    case FilterKind::LowPass: return low_pass_filter(t, v, filter.cutoff_hz());
    case FilterKind::MovingAverage: return moving_average_filter(t, v, filter.window_ms());
    case FilterKind::None: break;
    }
    return {v.begin(), v.end()};
}

std::vector<double> low_pass_filter(std::span<const double> t, std::span<const double> v, double cutoff_hz) {
    if (v.empty()) return {};
    if (!(cutoff_hz > 0)) return {v.begin(), v.end()};
    // Time constant in seconds: 1 Hz gives about 0.159, so a 0.01 s step moves y about 6 % of the
    // way to the new sample.
    const double rc = 1.0 / (cutoff_hz * kTwoPi);
    std::vector<double> out(v.size(), kNaN);
    const std::size_t n = std::min(t.size(), v.size());
    double y_prev = kNaN;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        if (!std::isfinite(x)) continue;
        double y;
        // y_prev turns finite only after an earlier sample was written, so t[i - 1] below never
        // reads before the start.
        if (!std::isfinite(y_prev)) {
            y = x;
        } else {
            // The step is always to the previous stamp, even across skipped NaN
            // samples; NaN or backwards steps count as 0 and make the output jump.
            double dt = t[i] - t[i - 1];
            if (!(dt > 0)) dt = 0;
            const double alpha = dt > 0 ? dt / (rc + dt) : 1.0;
            y = y_prev + (x - y_prev) * alpha;
        }
        out[i] = y;
        y_prev = y;
    }
    return out;
}

std::vector<double> moving_average_filter(std::span<const double> t, std::span<const double> v,
                                          double window_ms) {
    if (v.empty()) return {};
    if (!(window_ms > 0)) return {v.begin(), v.end()};
    const double half = (window_ms / 1000.0) * 0.5;
    std::vector<double> out(v.size(), kNaN);
    const std::size_t n = std::min(t.size(), v.size());
    std::size_t lo = 0, hi = 0, count = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ti = t[i];
        // Both ends only move forward, so the pass is linear but relies on t never decreasing.
        // Advancing hi first means that lo drops only samples already added.
        while (hi < n && t[hi] <= ti + half) {
            if (std::isfinite(v[hi])) {
                sum += v[hi];
                ++count;
            }
            ++hi;
        }
        while (lo < hi && t[lo] < ti - half) {
            if (std::isfinite(v[lo])) {
                sum -= v[lo];
                --count;
            }
            ++lo;
        }
        // An empty window drops the rounding left over by the running sum.
        if (count == 0) sum = 0.0;
        // Unlike in the low-pass, a NaN sample with finite neighbours in its window gets their
        // mean.
        out[i] = count > 0 ? sum / static_cast<double>(count) : kNaN;
    }
    return out;
}

} // namespace vorn
