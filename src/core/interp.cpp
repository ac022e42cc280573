/*
 * Interpolates linearly in tables whose first column must ascend; that order is not checked here.
 * When the two columns differ in length, the extra rows of the longer one are ignored. Single
 * lookups find the rows around x by bisection, while the batch versions carry a cursor that only
 * moves forward. Outside the table interp_sorted and interp_sorted_many hold the end values,
 * whereas interp_sorted_nan and the resampling functions give NaN.
 */
#include "core/interp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"

namespace vorn {

namespace {

// The interpolation once `rows` (the rows with xs <= x) is known; x lies
// strictly inside the table.
double interp_between(std::span<const double> xs, std::span<const double> ys, std::size_t rows, double x) {
    const std::size_t n = std::min(xs.size(), ys.size());
    // Needs n of at least 2, which both callers ensure before coming here. The clamp then keeps i
    // - 1 and i inside the table.
    const std::size_t i = std::clamp<std::size_t>(rows, 1, n - 1);
    const double x0 = xs[i - 1], x1 = xs[i], y0 = ys[i - 1], y1 = ys[i];
    if (x1 > x0) return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
    return y0;
}

} // namespace

double interp_sorted(std::span<const double> xs, std::span<const double> ys, double x) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return x;
    if (x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    if (n == 1) return ys[0]; // a NaN query on a single row
    // Upper bound: i = number of rows with xs[i] <= x.
    std::size_t base = 0, size = n;
    // With xs 0, 10, 20, 30 and x = 12, base stays at 0, then moves to 1. As 10 <= 12, that makes
    // 2 rows, and x is interpolated between 10 and 20.
    while (size > 1) {
        const std::size_t half = size / 2;
        const std::size_t mid = base + half;
        if (!(xs[mid] > x)) base = mid;
        size -= half;
    }
    return interp_between(xs, ys, base + (xs[base] <= x ? 1 : 0), x);
}

std::vector<double> interp_sorted_many(std::span<const double> xs, std::span<const double> ys,
                                       std::span<const double> queries) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::vector<double> out(queries.size());
    std::size_t rows = 0;  // rows with xs <= the previous ascending query
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < queries.size(); ++k) {
        const double x = queries[k];
        // The cursor cannot go back, so a query below the previous one, a NaN, or one at or beyond
        // an end goes to interp_sorted. For queries 5, 15, 8, 20 inside the table, 8 is searched
        // while rows and previous stay as 15 left them, and 20 resumes from there.
        if (n < 2 || !(x >= previous) || !(x > xs[0]) || !(x < xs[n - 1])) {
            out[k] = interp_sorted(xs, ys, x);
            if (x >= previous) previous = x;
            continue;
        }
        previous = x;
        while (rows < n && xs[rows] <= x) ++rows;
        out[k] = interp_between(xs, ys, rows, x);
    }
    return out;
}

double interp_sorted_nan(std::span<const double> xs, std::span<const double> ys, double x) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0 || std::isnan(x) || x < xs[0] || x > xs[n - 1]) return kNaN;
    std::size_t lo = 0, hi = n - 1;
    if (n >= 3) {
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (xs[mid] <= x)
                lo = mid;
            else
                hi = mid;
        }
    }
    // A one-row table has lo equal to hi and takes the return below, as do two rows at the same x,
    // which would otherwise divide by zero.
    if (xs[hi] > xs[lo]) return ys[lo] + ((x - xs[lo]) / (xs[hi] - xs[lo])) * (ys[hi] - ys[lo]);
    return ys[lo];
}

std::vector<std::pair<double, double>> decimate_points(std::vector<std::pair<double, double>> points,
                                                       std::size_t n) {
    const std::size_t len = points.size();
    if (n <= 1 || n >= len) return points;
    // The last slot is kept for the final point, so the other n - 1 are spread over the whole
    // length. Thinning 10 points to 4 gives a step of 3.33 and picks indices 0, 3 and 6, then 9.
    const double step = static_cast<double>(len) / static_cast<double>(n - 1);
    std::vector<std::pair<double, double>> out;
    out.reserve(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto k = static_cast<std::size_t>(std::floor(step * static_cast<double>(i)));
        out.push_back(points[std::min(k, len - 1)]);
    }
    out.push_back(points.back());
    return out;
}

std::vector<double> resample_linear(std::span<const double> times, std::span<const double> values,
                                    std::span<const double> queries) {
    std::vector<double> out;
    resample_linear_into(times, values, queries, out);
    return out;
}

// `out` must not own the storage behind any of the three spans, because the resize can move it and
// the loop overwrites it.
void resample_linear_into(std::span<const double> times, std::span<const double> values,
                          std::span<const double> queries, std::vector<double>& out) {
    // No fill pass: the loop sets every query's value, so a reused buffer
    // of the right size costs nothing to prepare.
    out.resize(queries.size());
    double* const o = out.data();
    const std::size_t m = std::min(times.size(), values.size());
    if (m == 0) {
        std::fill(out.begin(), out.end(), kNaN);
        return;
    }
    const double first = times[0], last = times[m - 1];
    // k is the last row at or before x, or 0 when x precedes the table. It never moves back, hence
    // the need for ascending queries.
    std::size_t k = 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const double x = queries[q];
        while (k + 1 < m && times[k + 1] <= x) ++k;
        o[q] = kNaN;
        if (x < first || x > last) continue;
        // Past the span test, this row is reached when x equals the last time, and there is no
        // right neighbour to read.
        if (k == m - 1) {
            o[q] = values[m - 1];
            continue;
        }
        const double left = values[k], right = values[k + 1];
        // Even a query exactly on a finite sample stays NaN when the next sample is not finite.
        if (!std::isfinite(left) || !std::isfinite(right)) continue;
        const double t0 = times[k], t1 = times[k + 1];
        o[q] = t1 <= t0 ? left : left + (x - t0) * (right - left) / (t1 - t0);
    }
}

bool same_time_base(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return false;
    // Shared storage skips the comparison. It also counts as equal when it holds NaN, which the
    // element test below would reject.
    if (a.data() == b.data()) return true;
    return std::equal(a.begin(), a.end(), b.begin());
}

std::vector<double> collect_finite(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) out.push_back(v);
    return out;
}

} // namespace vorn
