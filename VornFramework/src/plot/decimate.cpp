// Min/max decimation: one pass over each column's y values, the column limits
// found by binary search in x, so only the y values of the visible range are
// read.
#include "plot/decimate.h"
#include "base/numbers.h"
#include "base/threads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::ui {
namespace {

// Below this many visible samples the threads cost more than they save.
constexpr std::size_t kParallelMin = std::size_t(1) << 18;
constexpr std::size_t kSamplesPerThread = std::size_t(1) << 18;

struct SplitSeries {
    const double* xs;
    const double* ys;
    double x(std::size_t i) const { return xs[i]; }
    double y(std::size_t i) const { return ys[i]; }
};

struct PointSeries {
    const PlotPoint* p;
    double x(std::size_t i) const { return p[i].x; }
    double y(std::size_t i) const { return p[i].y; }
};

// First index in [a, e) whose x is not below v (or, with `after`, above v).
template <class S>
std::size_t search(const S& s, std::size_t a, std::size_t e, double v, bool after) {
    while (a < e) {
        const std::size_t m = a + (e - a) / 2;
        const bool left = after ? !(v < s.x(m)) : s.x(m) < v;
        if (left) a = m + 1;
        else e = m;
    }
    return a;
}

// The same as search(s, a, e, v, false) for an answer near a: steps of 1,
// 2, 4, … from a, then a binary search in the last step. The column edges
// are found one after the other, each a column's width past the previous
// one: this reads a few cache lines there instead of halving the whole rest
// of the series from far away for every column.
template <class S>
std::size_t search_from(const S& s, std::size_t a, std::size_t e, double v) {
    std::size_t step = 1;
    while (a < e && s.x(a) < v) {
        const std::size_t next = std::min(a + step, e);
        if (next == e || !(s.x(next) < v)) return search(s, a + 1, next, v, false);
        a = next;
        step *= 2;
    }
    return a;
}

template <class S>
void push(const S& s, std::size_t i, std::vector<PlotPoint>& out) {
    const double y = s.y(i);
    if (std::isnan(y)) {
        // One break is enough between two runs.
        if (!out.empty() && std::isnan(out.back().y)) return;
        out.push_back({s.x(i), kNaN});
        return;
    }
    out.push_back({s.x(i), y});
}

// First, lowest, highest and last of a run [a, e) free of NaN, in x order.
template <class S>
void push_run(const S& s, std::size_t a, std::size_t e, std::size_t lo_i, std::size_t hi_i,
              std::vector<PlotPoint>& out) {
    std::size_t idx[4] = {a, std::min(lo_i, hi_i), std::max(lo_i, hi_i), e - 1};
    std::size_t prev = std::size_t(-1);
    for (std::size_t i : idx) {
        if (i == prev) continue;
        push(s, i, out);
        prev = i;
    }
}

// A column holding a NaN: each NaN-free run is reduced on its own.
template <class S>
void push_column_with_breaks(const S& s, std::size_t a, std::size_t e, std::vector<PlotPoint>& out) {
    std::size_t run = a, lo_i = a, hi_i = a;
    for (std::size_t i = a; i < e; ++i) {
        const double v = s.y(i);
        if (std::isnan(v)) {
            if (run < i) push_run(s, run, i, lo_i, hi_i, out);
            push(s, i, out);
            run = lo_i = hi_i = i + 1;
            continue;
        }
        if (v < s.y(lo_i)) lo_i = i;
        if (v > s.y(hi_i)) hi_i = i;
    }
    if (run < e) push_run(s, run, e, lo_i, hi_i, out);
}

// Lowest and highest y of [a, e), and whether a NaN is among them.
struct ColumnScan {
    double lo, hi;
    bool nan;
};

template <class S>
ColumnScan scan_column(const S& s, std::size_t a, std::size_t e) {
    // Four independent accumulators keep the comparisons in flight; a NaN
    // makes every comparison false, so it is caught by the self-inequality.
    double mn[4], mx[4];
    bool nan = false;
    for (int k = 0; k < 4; ++k) mn[k] = mx[k] = s.y(a + std::size_t(k));
    std::size_t i = a;
    for (; i + 4 <= e; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const double v = s.y(i + std::size_t(k));
            mn[k] = v < mn[k] ? v : mn[k];
            mx[k] = v > mx[k] ? v : mx[k];
            nan |= v != v;
        }
    }
    for (; i < e; ++i) {
        const double v = s.y(i);
        mn[0] = v < mn[0] ? v : mn[0];
        mx[0] = v > mx[0] ? v : mx[0];
        nan |= v != v;
    }
    for (int k = 0; k < 4; ++k) nan |= mn[k] != mn[k];
    return {std::min({mn[0], mn[1], mn[2], mn[3]}), std::max({mx[0], mx[1], mx[2], mx[3]}), nan};
}

#if defined(__SSE2__)
// Contiguous y values (the common case): two lanes per instruction.
ColumnScan scan_column(const SplitSeries& s, std::size_t a, std::size_t e) {
    const double* y = s.ys;
    __m128d mn0 = _mm_set1_pd(y[a]), mx0 = mn0, mn1 = mn0, mx1 = mn0;
    __m128d bad = _mm_setzero_pd();
    std::size_t i = a;
    for (; i + 4 <= e; i += 4) {
        const __m128d v0 = _mm_loadu_pd(y + i), v1 = _mm_loadu_pd(y + i + 2);
        mn0 = _mm_min_pd(mn0, v0);
        mx0 = _mm_max_pd(mx0, v0);
        mn1 = _mm_min_pd(mn1, v1);
        mx1 = _mm_max_pd(mx1, v1);
        bad = _mm_or_pd(bad, _mm_or_pd(_mm_cmpunord_pd(v0, v0), _mm_cmpunord_pd(v1, v1)));
    }
    double lo[2], hi[2];
    _mm_storeu_pd(lo, _mm_min_pd(mn0, mn1));
    _mm_storeu_pd(hi, _mm_max_pd(mx0, mx1));
    ColumnScan r{std::min(lo[0], lo[1]), std::max(hi[0], hi[1]), _mm_movemask_pd(bad) != 0};
    for (; i < e; ++i) {
        const double v = y[i];
        r.lo = v < r.lo ? v : r.lo;
        r.hi = v > r.hi ? v : r.hi;
        r.nan |= v != v;
    }
    r.nan |= r.lo != r.lo || r.hi != r.hi;  // y[a] itself
    return r;
}
#endif

// The first indices in [a, e) of the lowest and highest y (lo and hi, found
// by scan_column; no NaN among the values).
template <class S>
void extreme_indices(const S& s, std::size_t a, std::size_t e, double lo, double hi, std::size_t& lo_i,
                     std::size_t& hi_i) {
    lo_i = hi_i = e;
    for (std::size_t j = a; j < e && (lo_i == e || hi_i == e); ++j) {
        const double v = s.y(j);
        if (lo_i == e && v == lo) lo_i = j;
        if (hi_i == e && v == hi) hi_i = j;
    }
}

#if defined(__SSE2__)
// Contiguous y values: four compared with each extreme per step. This second
// look at the column used to cost more than the scan itself.
void extreme_indices(const SplitSeries& s, std::size_t a, std::size_t e, double lo, double hi, std::size_t& lo_i,
                     std::size_t& hi_i) {
    const double* y = s.ys;
    lo_i = hi_i = e;
    const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
    std::size_t j = a;
    for (; j + 4 <= e; j += 4) {
        const __m128d v0 = _mm_loadu_pd(y + j), v1 = _mm_loadu_pd(y + j + 2);
        const unsigned at_lo = unsigned(_mm_movemask_pd(_mm_cmpeq_pd(v0, vlo)) | (_mm_movemask_pd(_mm_cmpeq_pd(v1, vlo)) << 2));
        const unsigned at_hi = unsigned(_mm_movemask_pd(_mm_cmpeq_pd(v0, vhi)) | (_mm_movemask_pd(_mm_cmpeq_pd(v1, vhi)) << 2));
        if (lo_i == e && at_lo) lo_i = j + std::size_t(std::countr_zero(at_lo));
        if (hi_i == e && at_hi) hi_i = j + std::size_t(std::countr_zero(at_hi));
        if (lo_i != e && hi_i != e) return;
    }
    for (; j < e && (lo_i == e || hi_i == e); ++j) {
        const double v = y[j];
        if (lo_i == e && v == lo) lo_i = j;
        if (hi_i == e && v == hi) hi_i = j;
    }
}
#endif

template <class S>
void push_column(const S& s, std::size_t a, std::size_t e, std::vector<PlotPoint>& out) {
    if (e - a <= kSamplesPerColumn) {
        for (std::size_t i = a; i < e; ++i) push(s, i, out);
        return;
    }
    const ColumnScan c = scan_column(s, a, e);
    if (c.nan) {
        push_column_with_breaks(s, a, e, out);
        return;
    }
    std::size_t lo_i = e, hi_i = e;
    extreme_indices(s, a, e, c.lo, c.hi, lo_i, hi_i);
    push_run(s, a, e, lo_i, hi_i, out);
}

template <class S>
void decimate(const S& s, std::size_t n, double lo, double hi, int columns, std::vector<PlotPoint>& out) {
    out.clear();
    if (n == 0 || std::isnan(lo) || std::isnan(hi)) return;
    if (hi < lo) std::swap(lo, hi);
    columns = std::max(columns, 1);
    const std::size_t i0 = search(s, 0, n, lo, false);
    const std::size_t i1 = search(s, i0, n, hi, true);
    const std::size_t first = i0 > 0 ? i0 - 1 : 0;
    const std::size_t last = i1 < n ? i1 + 1 : n;
    const std::size_t cols = std::size_t(columns);
    if (i1 - i0 <= kSamplesPerColumn * cols) {
        out.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) push(s, i, out);
        return;
    }

    // Column c holds the samples from bound[c] to bound[c + 1].
    std::vector<std::size_t> bound(cols + 1);
    bound[0] = i0;
    bound[cols] = i1;
    for (std::size_t c = 1; c < cols; ++c) {
        const double edge = lo + (hi - lo) * double(c) / double(cols);
        bound[c] = search_from(s, bound[c - 1], i1, edge);
    }
    auto run_columns = [&](std::size_t c0, std::size_t c1, std::vector<PlotPoint>& dst) {
        dst.reserve((c1 - c0) * 4 + 2);
        for (std::size_t c = c0; c < c1; ++c)
            if (bound[c] < bound[c + 1]) push_column(s, bound[c], bound[c + 1], dst);
    };

    out.reserve(cols * 4 + 2);
    if (first < i0) push(s, first, out);
    const std::size_t visible = i1 - i0;
    const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = visible < kParallelMin ? 1 : std::min({hw, std::size_t(8), visible / kSamplesPerThread, cols});
    if (threads <= 1) {
        for (std::size_t c = 0; c < cols; ++c)
            if (bound[c] < bound[c + 1]) push_column(s, bound[c], bound[c + 1], out);
    } else {
        // Columns split by sample count, not by column count, so a burst
        // of dense columns does not land on one thread.
        std::vector<std::size_t> first_column(threads + 1, cols);
        first_column[0] = 0;
        for (std::size_t t = 1, c = 0; t < threads; ++t) {
            const std::size_t target = i0 + visible * t / threads;
            while (c < cols && bound[c] < target) ++c;
            first_column[t] = c;
        }
        std::vector<std::vector<PlotPoint>> parts(threads);
        on_threads(threads, [&](std::size_t t) { run_columns(first_column[t], first_column[t + 1], parts[t]); });
        for (const auto& p : parts) {
            for (const PlotPoint& q : p) {
                if (std::isnan(q.y) && !out.empty() && std::isnan(out.back().y)) continue;
                out.push_back(q);
            }
        }
    }
    if (i1 < n) push(s, i1, out);
}

} // namespace

void decimate_min_max(std::span<const double> xs, std::span<const double> ys, double x_lo, double x_hi, int columns,
                      std::vector<PlotPoint>& out) {
    const std::size_t n = std::min(xs.size(), ys.size());
    decimate(SplitSeries{xs.data(), ys.data()}, n, x_lo, x_hi, columns, out);
}

void decimate_min_max(std::span<const PlotPoint> points, double x_lo, double x_hi, int columns,
                      std::vector<PlotPoint>& out) {
    decimate(PointSeries{points.data()}, points.size(), x_lo, x_hi, columns, out);
}

std::vector<PlotPoint> decimate_min_max(std::span<const double> xs, std::span<const double> ys, double x_lo,
                                        double x_hi, int columns) {
    std::vector<PlotPoint> out;
    decimate_min_max(xs, ys, x_lo, x_hi, columns, out);
    return out;
}

std::vector<PlotPoint> decimate_min_max(std::span<const PlotPoint> points, double x_lo, double x_hi, int columns) {
    std::vector<PlotPoint> out;
    decimate_min_max(points, x_lo, x_hi, columns, out);
    return out;
}

} // namespace vorn::ui
