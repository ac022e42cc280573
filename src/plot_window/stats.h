#pragma once
// Statistics of curves that several views share: the readout value, the
// Max & Min rows (cached per window), per-lap statistics (cached per window)
// and the vertical bands of stacked plot areas.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// Index of the sample nearest to t on a sorted time base (equal distances:
// the earlier; before the first: 0; after the last: the last). None when empty.
std::optional<std::size_t> nearest_sample_index(std::span<const double> times, double t);

// The sample read at `t`: the nearest one, or, when that one holds no value,
// the other of the two samples `t` lies between if it holds one. A cursor at a
// lap's finish whose nearest sample lies just past the reference's end (where
// the delta has no value) still reads the delta of the sample before it.
std::optional<std::size_t> nearest_value_index(std::span<const double> times, std::span<const double> values,
                                               double t);

// Current: the value at `cursor` (`nearest_value_index`; NaN without samples or past the values).
// Otherwise over the finite values with lo ≤ time ≤ hi; NaN when there are none.
double readout_statistic(double lo, double hi, double cursor, ReadoutStat stat, std::span<const double> times,
                         std::span<const double> values);

// One (bottom, top) per plot area, fractions of the plot height from the
// bottom; area 0 at the top. Heights below 0.05 count as 0.05.
std::vector<Range> area_bands(std::span<const float> heights);

// Over every sample when `whole`, else over lo ≤ time + shift_x ≤ hi.
std::optional<MinMaxRow> curve_min_max_row(double lo, double hi, const Dataset& ds, const PlotCurve& c, bool whole);
std::vector<MinMaxRow> visible_curve_ranges(const std::vector<PlotCurve>& curves, const Dataset& ds, Range range,
                                            bool whole);

// A 64-bit key of what the curves' statistics depend on: channel, data
// version, shift and hidden flag of each curve, in order.
std::uint64_t curves_data_key(const std::vector<PlotCurve>& curves);

// The window's Max & Min rows for (lo, hi, all), rebuilt only when the range,
// the choice or the curves' data changed.
const std::vector<MinMaxRow>& max_min_rows(PlotWindow& w, const Dataset& ds, double lo, double hi, bool all);

// Per curve, per lap: LapStat over the laps' [start, end]; cached in the
// window under a hash of the laps and the curves' data.
std::vector<std::vector<LapStat>> lap_stats_cached(PlotWindow& w, const Dataset& ds, std::span<const Lap> laps);

} // namespace vorn
