#pragma once
// Values of one series at times given by another: point lookups in a sorted
// table and whole-series resampling. Channels keep their native rates, so
// this is where channels of different rates meet.
#include <span>
#include <utility>
#include <vector>

namespace vorn {

// Linear interpolation in (xs, ys), xs ascending, holding the end values
// outside. Reads the first min(len xs, len ys) rows; empty tables return x.
double interp_sorted(std::span<const double> xs, std::span<const double> ys, double x);

// interp_sorted at every query; ascending queries cost O(1) each (a cursor
// instead of a search), others fall back to the search. Same results.
std::vector<double> interp_sorted_many(std::span<const double> xs, std::span<const double> ys,
                                       std::span<const double> queries);

// As interp_sorted but NaN outside [xs.front(), xs.back()] and for a NaN x.
double interp_sorted_nan(std::span<const double> xs, std::span<const double> ys, double x);

// The finite values of a series, in order (NaN and infinities dropped).
std::vector<double> collect_finite(std::span<const double> values);

// Thins a track outline to n points, keeping the first and last.
std::vector<std::pair<double, double>> decimate_points(std::vector<std::pair<double, double>> points,
                                                       std::size_t n);

// Puts (times, values) onto ascending `queries`: one value per query, NaN
// outside the source's span and on any interval touching a non-finite value.
// A cursor carries from one query to the next, so sorted queries cost O(1) each.
std::vector<double> resample_linear(std::span<const double> times, std::span<const double> values,
                                    std::span<const double> queries);
// The same into `out` (resized to the queries), so that repeated work reuses one buffer.
void resample_linear_into(std::span<const double> times, std::span<const double> values,
                          std::span<const double> queries, std::vector<double>& out);

// True when two time axes are one: the same storage, or equal sample for
// sample. Channels on one axis pair by index; others must meet by time.
bool same_time_base(std::span<const double> a, std::span<const double> b);

} // namespace vorn
