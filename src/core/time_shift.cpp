#include "core/time_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

std::vector<ReferenceSamples> score_candidates_by_residuals(std::span<const TimeShiftPair> entries,
                                                            std::span<const double> grid, double offset) {
    std::vector<ReferenceSamples> out;
    out.reserve(entries.size());
    for (const TimeShiftPair& e : entries) out.push_back(reference_samples(e, grid, offset));
    return out;
}

namespace {

// Where interp_sorted_nan reads a sorted time base, found without a full
// binary search per query: the span is cut into equal buckets, each holding
// the first sample at or after its start, so a query looks only inside its
// bucket. The fit asks for hundreds of thousands of points on time bases of
// millions of samples, and pairs that share a time base share the answers.
class TimeBaseIndex {
public:
    static constexpr std::size_t kOutside = static_cast<std::size_t>(-1);
    static constexpr std::size_t kSamplesPerBucket = 16;

    TimeBaseIndex(const double* xs, std::size_t n) : xs_(xs), n_(n) {
        if (n_ < 2 * kSamplesPerBucket || n_ > std::numeric_limits<std::uint32_t>::max()) return;
        const double t0 = xs_[0], t1 = xs_[n_ - 1];
        if (!std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0)) return;
        t0_ = t0;
        buckets_ = n_ / kSamplesPerBucket;
        scale_ = static_cast<double>(buckets_) / (t1 - t0);
        // Each boundary by galloping on from the previous one, then bisecting:
        // a few reads per bucket, near each other, on an even time base.
        first_.assign(buckets_ + 1, static_cast<std::uint32_t>(n_));
        std::size_t from = 0;
        for (std::size_t b = 0; b < buckets_; ++b) {
            const auto before = [&](double t) { return bucket(t) < b; };
            std::size_t hi = from, step = 1;
            while (hi < n_ && before(xs_[hi])) {
                from = hi + 1;
                hi = from + step;
                step *= 2;
            }
            hi = std::min(hi, n_);
            from = static_cast<std::size_t>(std::partition_point(xs_ + from, xs_ + hi, before) - xs_);
            first_[b] = static_cast<std::uint32_t>(from);
        }
    }

    // The interval's left sample: the last of the first n − 1 at or before x
    // (0 with a single sample); kOutside off the span or for NaN.
    std::size_t locate(double x) const {
        if (n_ == 0 || std::isnan(x) || x < xs_[0] || x > xs_[n_ - 1]) return kOutside;
        if (n_ == 1) return 0;
        std::size_t lo = 0, hi = n_ - 1;
        if (!first_.empty()) {
            // The bucket is monotonic in time: every sample before first_[b] is
            // in an earlier bucket, so earlier than x; every one from
            // first_[b + 1] on is in a later one, so later.
            const std::size_t b = bucket(x);
            lo = std::min<std::size_t>(first_[b], n_ - 1);
            hi = std::max(lo, std::min<std::size_t>(first_[b + 1], n_ - 1));
        }
        const std::size_t u = static_cast<std::size_t>(std::upper_bound(xs_ + lo, xs_ + hi, x) - xs_);
        return u == 0 ? 0 : u - 1;
    }

private:
    std::size_t bucket(double t) const {
        const double f = (t - t0_) * scale_;
        if (!(f > 0)) return 0;  // NaN too
        return f >= static_cast<double>(buckets_) ? buckets_ - 1 : static_cast<std::size_t>(f);
    }

    const double* xs_;
    std::size_t n_;
    double t0_ = 0, scale_ = 0;
    std::size_t buckets_ = 0;
    std::vector<std::uint32_t> first_;
};

// interp_sorted_nan with the interval already found.
double interp_at(const double* xs, const double* ys, std::size_t n, std::size_t lo, double x) {
    if (lo == TimeBaseIndex::kOutside) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t hi = n == 1 ? 0 : lo + 1;
    if (xs[hi] > xs[lo]) return ys[lo] + ((x - xs[lo]) / (xs[hi] - xs[lo])) * (ys[hi] - ys[lo]);
    return ys[lo];
}

// The alignment cost for many shifts of the same pairs: one index per
// distinct time base of the other selection, each grid point located once
// per time base and shift.
class ShiftCost {
public:
    ShiftCost(std::span<const TimeShiftPair> pairs, std::span<const ReferenceSamples> refs,
              std::span<const double> grid, double o0)
        : pairs_(pairs), refs_(refs), grid_(grid), o0_(o0) {
        for (const TimeShiftPair& p : pairs_) {
            const std::size_t n = std::min(p.other_times.size(), p.other_values.size());
            std::size_t b = 0;
            while (b < bases_.size() && !(bases_[b].xs == p.other_times.data() && bases_[b].n == n)) ++b;
            if (b == bases_.size()) bases_.push_back({p.other_times.data(), n, TimeBaseIndex(p.other_times.data(), n), {}});
            base_of_.push_back(b);
        }
    }

    double operator()(double s) {
        for (Base& b : bases_) {
            b.at.resize(grid_.size());
            for (std::size_t k = 0; k < grid_.size(); ++k) b.at[k] = b.index.locate(o0_ + grid_[k] - s);
        }
        double total = 0.0;
        std::size_t counted = 0;
        const std::size_t np = std::min(pairs_.size(), refs_.size());
        for (std::size_t p = 0; p < np; ++p) {
            const Base& base = bases_[base_of_[p]];
            const double* ys = pairs_[p].other_values.data();
            const ReferenceSamples& ref = refs_[p];
            const std::size_t ng = std::min(grid_.size(), ref.values.size());
            double sq = 0.0;
            std::size_t both = 0;
            for (std::size_t k = 0; k < ng; ++k) {
                const double r = ref.values[k];
                if (!std::isfinite(r)) continue;
                const double o = interp_at(base.xs, ys, base.n, base.at[k], o0_ + grid_[k] - s);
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

private:
    struct Base {
        const double* xs;
        std::size_t n;
        TimeBaseIndex index;
        std::vector<std::size_t> at;  // per grid point, for the shift being costed
    };
    std::span<const TimeShiftPair> pairs_;
    std::span<const ReferenceSamples> refs_;
    std::span<const double> grid_;
    double o0_;
    std::vector<Base> bases_;
    std::vector<std::size_t> base_of_;
};

} // namespace

double time_alignment_cost(std::span<const TimeShiftPair> pairs, std::span<const ReferenceSamples> refs,
                           std::span<const double> grid, double o0, double s) {
    return ShiftCost(pairs, refs, grid, o0)(s);
}

double find_best_time_shift(std::span<const TimeShiftPair> pairs, double r0, double span, double o0,
                            double range) {
    if (pairs.empty() || !(span > 0) || !(range > 0)) return 0.0;
    std::vector<double> grid(kGridPoints);
    for (int k = 0; k < kGridPoints; ++k) grid[k] = k * span / (kGridPoints - 1);
    const std::vector<ReferenceSamples> refs = score_candidates_by_residuals(pairs, grid, r0);

    ShiftCost cost(pairs, refs, grid, o0);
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
