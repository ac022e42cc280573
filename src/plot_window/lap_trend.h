#pragma once
// The lap trend (window kind Trend): one statistic of each curve per lap,
// plotted lap after lap, each curve on its own scale. Hovering reads a lap,
// a click zooms the time plots onto it, the context menu picks the statistic.
#include <imgui.h>

#include <cstddef>
#include <span>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

// "max", "min", "moy" / "avg", "étendue" / "range".
const char* trend_stat_label(TrendStat stat);
// The value plotted for one lap (Range: max − min; NaN stays NaN).
double trend_value(const LapStat& s, TrendStat stat);
std::vector<double> trend_values(std::span<const LapStat> per_lap, TrendStat stat);
// The smallest and largest finite values; [0, 1] with none; a flat series
// gets ± max(|lo| × 0.05, 0.5).
Range trend_scale(std::span<const double> values);
// Every how many laps a label is written: max(1, n / 12).
std::size_t trend_label_step(std::size_t laps);
// The lap slot under the pointer x (halves away from zero), held in 0 … n − 1.
std::size_t trend_hover_index(float x, float plot_left, float plot_right, std::size_t laps);
// One point per finite value, lap i at the centre of its slot.
std::vector<ImVec2> trend_points_to_screen(std::span<const double> values, double lo, double hi, ImVec2 plot_min,
                                           ImVec2 plot_max, std::size_t laps);

void show_lap_trend(PlotWindow& w, const Dataset& ds);

} // namespace vorn
