#include "core/time_shift.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/interp.h"

namespace vorn {

namespace {
constexpr int kGridPoints = 300;
constexpr int kCoarseSteps = 400;
constexpr int kFineSteps = 40;
constexpr double kMinVariance = 1e-12;
} // namespace

ReferenceSamples reference_samples(const TimeShiftPair& pair, std::span<const double> grid, double r0) {
    ReferenceSamples ref;
    ref.values.reserve(grid.size());
    double sum = 0.0;
    std::size_t finite = 0;
    for (double g : grid) {
        const double v = interp_sorted_nan(pair.ref_times, pair.ref_values, r0 + g);
        ref.values.push_back(v);
        if (std::isfinite(v)) {
            sum += v;
            ++finite;
        }
    }
    if (finite >= 2) {
        const double mean = sum / static_cast<double>(finite);
        double sq = 0.0;
        for (double v : ref.values)
            if (std::isfinite(v)) sq += (v - mean) * (v - mean);
        ref.variance = std::max(sq / static_cast<double>(finite), kMinVariance);
    }
    return ref;
}

double time_alignment_cost(std::span<const TimeShiftPair> pairs, std::span<const ReferenceSamples> refs,
                           std::span<const double> grid, double o0, double s) {
    double total = 0.0;
    std::size_t counted = 0;
    const std::size_t np = std::min(pairs.size(), refs.size());
    for (std::size_t p = 0; p < np; ++p) {
        const TimeShiftPair& pair = pairs[p];
        const ReferenceSamples& ref = refs[p];
        const std::size_t ng = std::min(grid.size(), ref.values.size());
        double sq = 0.0;
        std::size_t both = 0;
        for (std::size_t k = 0; k < ng; ++k) {
            const double r = ref.values[k];
            if (!std::isfinite(r)) continue;
            const double o = interp_sorted_nan(pair.other_times, pair.other_values, o0 + grid[k] - s);
            if (!std::isfinite(o)) continue;
            sq += (r - o) * (r - o);
            ++both;
        }
        if (2 * both < static_cast<std::size_t>(kGridPoints)) continue;
        total += sq / static_cast<double>(both) / ref.variance;
        ++counted;
    }
    if (counted == 0) return std::numeric_limits<double>::infinity();
    return total / static_cast<double>(counted);
}

double find_best_time_shift(std::span<const TimeShiftPair> pairs, double r0, double span, double o0,
                            double range) {
    if (pairs.empty() || !(span > 0) || !(range > 0)) return 0.0;
    std::vector<double> grid(kGridPoints);
    for (int k = 0; k < kGridPoints; ++k) grid[k] = k * span / (kGridPoints - 1);
    std::vector<ReferenceSamples> refs;
    refs.reserve(pairs.size());
    for (const TimeShiftPair& p : pairs) refs.push_back(reference_samples(p, grid, r0));

    const auto cost = [&](double s) { return time_alignment_cost(pairs, refs, grid, o0, s); };
    double best = 0.0, best_cost = std::numeric_limits<double>::infinity();
    bool have = false;
    const auto consider = [&](double s) {
        const double c = cost(s);
        if (!have || c < best_cost) {
            best = s;
            best_cost = c;
            have = true;
        }
    };
    for (int l = 0; l <= kCoarseSteps; ++l) consider(2 * range * l / kCoarseSteps - range);
    const double step = 2 * range / kCoarseSteps;
    const double lo = best - step, hi = best + step;
    for (int m = 0; m <= kFineSteps; ++m) consider(lo + (hi - lo) * m / kFineSteps);
    return std::isfinite(best_cost) ? best : 0.0;
}

} // namespace vorn
