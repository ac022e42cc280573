#pragma once
// Fixed vertical ranges fitted again to what the curves now show, after the
// values behind them changed (a formula edited, a channel recomputed).
#include "core/dataset.h"
#include "plot_window/plot_window.h"

namespace vorn {

// A shared fixed range becomes the span of all Y curves' display values, a
// curve's fixed range the span of its own; (0, 1) where no finite span exists,
// and a flat curve gets max(5 % of |v|, 0.5) either side.
void refit_fixed_y_ranges(PlotWindow& w);
// The shared fixed range alone, after a curve joined the window: the span of
// every Y curve, so a newcomer is neither squashed flat nor drawn off-scale.
void refit_shared_y_range(PlotWindow& w);

// True when one of the window's curves (Y or X) draws a channel with a formula.
bool shows_formula_channel(const PlotWindow& w, const Dataset& ds);

} // namespace vorn
