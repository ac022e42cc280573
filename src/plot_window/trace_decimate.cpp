#include "plot_window/trace_decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "plot_window/pixel.h"

namespace vorn {

namespace {

constexpr double kTraceEps = 2.220446049250313e-16;
constexpr std::size_t kTraceNone = std::size_t(-1);

// The first lowest and first highest finite value of a run of samples read
// in order, and whether a value that is not finite was among them. A value
// replaces the kept one only when strictly beyond it, so of equal values
// (zeros of both signs among them) the first stays.
struct TraceExtremes {
    double lo = kInf, hi = -kInf;
    std::size_t lo_i = kTraceNone, hi_i = kTraceNone;
    bool gap = false;

    void samples(const double* v, std::size_t a, std::size_t e) {
        for (std::size_t i = a; i < e; ++i) {
            const double x = v[i];
            if (!std::isfinite(x)) {
                gap = true;
                continue;
            }
            if (x < lo) lo = x, lo_i = i;
            if (x > hi) hi = x, hi_i = i;
        }
    }

    // Whole blocks [b0, b1) of the summary.
    void blocks(const TraceSummary& s, std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            gap |= s.not_finite[b] != 0;
            if (s.lo[b] < lo) lo = s.lo[b], lo_i = b * kTraceBlock + s.lo_at[b];
            if (s.hi[b] > hi) hi = s.hi[b], hi_i = b * kTraceBlock + s.hi_at[b];
        }
    }

    // Samples [a, e): through the blocks lying inside when there is a summary.
    void range(const double* v, const TraceSummary* s, std::size_t a, std::size_t e) {
        if (!s || e - a < 2 * kTraceBlock) {
            samples(v, a, e);
            return;
        }
        const std::size_t b0 = (a + kTraceBlock - 1) / kTraceBlock, b1 = e / kTraceBlock;
        samples(v, a, b0 * kTraceBlock);
        blocks(*s, b0, b1);
        samples(v, b1 * kTraceBlock, e);
    }
};

// The first index in [lo, hi) whose time is past `limit`, else hi; times
// ascending. `hint` is a guess of the answer (right or nearly so for evenly
// spaced times, the usual case): it is checked, then the search widens from
// it by steps of 1, 2, 4 … and ends with a binary search inside the last
// step, so a good guess costs one or two cache lines instead of a search
// over the whole column.
std::size_t trace_first_after(const double* t, std::size_t lo, std::size_t hi, double limit, std::size_t hint) {
    hint = std::clamp(hint, lo, hi);
    if (hint < hi && t[hint] <= limit) {
        std::size_t a = hint;  // the answer lies past a
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t q = hi - a > step ? a + step : hi;
            if (q == hi || t[q] > limit) return std::size_t(std::upper_bound(t + a + 1, t + q, limit) - t);
            a = q;
        }
    }
    std::size_t b = hint;  // the answer is at most b
    for (std::size_t step = 1;; step *= 2) {
        if (b == lo) return lo;
        const std::size_t p = b - lo > step ? b - step : lo;
        if (t[p] <= limit) return std::size_t(std::upper_bound(t + p + 1, t + b, limit) - t);
        b = p;
    }
}

// One column of the summarised pass, kept until its points are emitted.
struct TraceColumn {
    std::size_t s = 0, imin = 0, imax = 0, last = 0;
    bool gap = false;
};

// The columns of [first, end) through the summary: the same columns, in
// the same order, as the sample-by-sample pass. A column reads a few
// scattered cache lines (the times and values at its end, the samples of
// its extremes) instead of a stream, so they are asked for ahead: the end
// of the column kAhead columns on (guessed from the average sample rate),
// and the extremes of a column found kLag columns before its points are
// emitted. The memory round trips then overlap instead of following one
// another.
//
// The lowest and highest finite value of the whole span are gathered from
// the columns' into `all` (the columns cover the span in order, and a value
// replaces the kept one only when strictly beyond it, as in one pass), so
// the summary is read once a frame, not twice.
template <class Emit>
void trace_columns_from_summary(const double* t, const double* v, const TraceSummary& sum, std::size_t first,
                                std::size_t end, std::size_t buckets, double t0, double span, TraceExtremes& all,
                                Emit emit) {
    constexpr std::size_t kAhead = 16, kLag = 16;
    const double b = static_cast<double>(buckets);
    const double t_last = t[end - 1];
    const double per_second = t_last > t0 ? double(end - 1 - first) / (t_last - t0) : 0.0;
    auto guess = [&](double time) {
        const double g = (time - t0) * per_second;
        return first + (g > 0.0 ? std::size_t(std::min(g, double(end - first))) : std::size_t(0));
    };
    auto prefetch_column_end = [&](double time) {
        const std::size_t g = std::min(guess(time), end - 1);
        __builtin_prefetch(t + g);
        const std::size_t block = g / kTraceBlock;
        for (std::size_t i = 0; i < kTraceBlock; i += 64 / sizeof(double)) __builtin_prefetch(v + block * kTraceBlock + i);
        __builtin_prefetch(sum.lo.data() + block);
        __builtin_prefetch(sum.hi.data() + block);
    };
    TraceColumn ring[kLag];
    std::size_t made = 0, emitted = 0;
    std::size_t s = first;
    while (s < end) {
        const std::size_t k = to_index_clamped((t[s] - t0) / span * b, 0, buckets - 1);
        const double bucket_end = t0 + span * static_cast<double>(k + 1) / b;
        prefetch_column_end(t0 + span * static_cast<double>(k + 1 + kAhead) / b);
        // The column runs on while the times stay within its end.
        TraceColumn& c = ring[made % kLag];
        c.s = s;
        c.last = trace_first_after(t, s + 1, end, bucket_end, guess(bucket_end) + 1) - 1;
        TraceExtremes x;
        x.range(v, &sum, s, c.last + 1);
        c.imin = x.lo_i != kTraceNone ? x.lo_i : s;
        c.imax = x.hi_i != kTraceNone ? x.hi_i : s;
        c.gap = x.gap;
        if (x.lo < all.lo) all.lo = x.lo, all.lo_i = x.lo_i;
        if (x.hi > all.hi) all.hi = x.hi, all.hi_i = x.hi_i;
        __builtin_prefetch(t + c.imin);
        __builtin_prefetch(t + c.imax);
        __builtin_prefetch(v + c.imin);
        __builtin_prefetch(v + c.imax);
        ++made;
        if (made - emitted == kLag) emit(ring[emitted++ % kLag]);
        s = c.last + 1;
    }
    while (emitted < made) emit(ring[emitted++ % kLag]);
}

} // namespace

TraceSummary summarise_trace(std::span<const double> t, std::span<const double> v, std::uint64_t data_version) {
    static_assert(kTraceBlock <= 256, "offsets in a block are bytes");
    TraceSummary s;
    const std::size_t n = std::min(t.size(), v.size());
    s.times = t.data();
    s.values = v.data();
    s.samples = n;
    s.data_version = data_version;
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) sorted &= !std::isnan(t[i]) && (i == 0 || !(t[i] < t[i - 1]));
    s.times_sorted = sorted;
    const std::size_t blocks = (n + kTraceBlock - 1) / kTraceBlock;
    s.lo.resize(blocks);
    s.hi.resize(blocks);
    s.lo_at.resize(blocks);
    s.hi_at.resize(blocks);
    s.not_finite.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t a = b * kTraceBlock;
        TraceExtremes x;
        x.samples(v.data(), a, std::min(a + kTraceBlock, n));
        s.lo[b] = x.lo;
        s.hi[b] = x.hi;
        s.lo_at[b] = x.lo_i == kTraceNone ? 0 : std::uint8_t(x.lo_i - a);
        s.hi_at[b] = x.hi_i == kTraceNone ? 0 : std::uint8_t(x.hi_i - a);
        s.not_finite[b] = x.gap;
    }
    return s;
}

bool trace_summary_fits(const TraceSummary& s, std::span<const double> t, std::span<const double> v,
                        std::uint64_t data_version) {
    return s.times == t.data() && s.values == v.data() && s.samples == std::min(t.size(), v.size()) &&
           s.data_version == data_version;
}

void decimate_trace(std::span<const double> t, std::span<const double> v, double shift_x, double x_min,
                    double x_max, std::uint64_t width_px, const TraceSummary* summary, DecimationCache& out) {
    const std::size_t n = std::min(t.size(), v.size());
    out.points.clear();
    out.min = kInf;
    out.max = -kInf;
    if (n == 0) return;
    // A summary of other arrays, or of times a search cannot go through, is
    // of no use: every sample is walked.
    const TraceSummary* sum = summary && summary->times_sorted && summary->times == t.data() &&
                                      summary->values == v.data() && summary->samples == n
                                  ? summary
                                  : nullptr;

    const auto tb = t.begin(), te = t.begin() + static_cast<std::ptrdiff_t>(n);
    const auto below = static_cast<std::size_t>(std::lower_bound(tb, te, x_min - shift_x) - tb);
    const auto at_most = static_cast<std::size_t>(std::upper_bound(tb, te, x_max - shift_x) - tb);
    const std::size_t first = below > 0 ? below - 1 : 0;
    const std::size_t end = std::min(std::max(at_most + 1, first + 1), n);
    const std::size_t buckets = std::clamp<std::uint64_t>(width_px, 16, 8192);

    // The lowest and highest finite value of the span; std::min and std::max
    // keep the first of equal values, as the pass does.
    auto set_extremes = [&](const TraceExtremes& all) {
        if (all.lo_i != kTraceNone) out.min = all.lo, out.max = all.hi;
    };
    auto emit = [&](std::size_t i) { out.points.push_back({shift_x + t[i], v[i]}); };
    const bool by_columns = end - first > 4 * buckets;
    if (!(sum && by_columns)) {
        TraceExtremes all;
        all.range(v.data(), sum, first, end);
        set_extremes(all);
    }

    if (!by_columns) {
        out.points.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) emit(i);
        return;
    }
    out.points.reserve(5 * buckets);
    const double t0 = t[first];
    const double span = std::max(t[end - 1] - t0, kTraceEps);
    auto emit_column = [&](const TraceColumn& c) {
        std::size_t idx[4] = {c.s, c.imin, c.imax, c.last};
        std::sort(idx, idx + 4);
        for (int j = 0; j < 4; ++j)
            if (j == 0 || idx[j] != idx[j - 1]) emit(idx[j]);
        if (c.gap) out.points.push_back({shift_x + t[c.last], std::numeric_limits<double>::quiet_NaN()});
    };
    if (sum) {
        TraceExtremes all;
        trace_columns_from_summary(t.data(), v.data(), *sum, first, end, buckets, t0, span, all, emit_column);
        set_extremes(all);
        return;
    }
    const double b = static_cast<double>(buckets);
    std::size_t s = first;
    while (s < end) {
        const std::size_t k = to_index_clamped((t[s] - t0) / span * b, 0, buckets - 1);
        const double bucket_end = t0 + span * static_cast<double>(k + 1) / b;
        TraceColumn c{s, s, s, s, !std::isfinite(v[s])};
        for (std::size_t i = s + 1; i < end && t[i] <= bucket_end; ++i) {
            c.last = i;
            if (!std::isfinite(v[i])) {
                c.gap = true;
                continue;
            }
            if (!std::isfinite(v[c.imin]) || v[i] < v[c.imin]) c.imin = i;
            if (!std::isfinite(v[c.imax]) || v[i] > v[c.imax]) c.imax = i;
        }
        emit_column(c);
        s = c.last + 1;
    }
}

} // namespace vorn
