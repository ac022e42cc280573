#pragma once
// Fixed vertical ranges fitted again to what the curves now show, after the
// values behind them changed (a formula edited, a channel recomputed).
#include <optional>
#include <span>

#include "core/dataset.h"
#include "plot_window/plot_window.h"

namespace vorn {

// A shared fixed range becomes the span of all Y curves' display values, a
// curve's fixed range the span of its own; (0, 1) where no finite span exists,
// and a flat curve gets max(5 % of |v|, 0.5) either side. In compare mode
// (selections given) the shared range spans the compared laps and files as
// refit_shared_y_range fits it.
void refit_fixed_y_ranges(PlotWindow& w, const Dataset* ds = nullptr, std::span<const Selection> selections = {});
// The shared fixed range alone, after a curve joined the window: the span of
// every Y curve, so a newcomer is neither squashed flat nor drawn off-scale.
// In compare mode (selections given) each curve spans its values over every
// compared lap or file too: another file's higher peak is not cut.
void refit_shared_y_range(PlotWindow& w, const Dataset* ds = nullptr, std::span<const Selection> selections = {});
// The span a shared fixed range is fitted to, as refit_shared_y_range fits it;
// none when no curve has a finite span. Every place that fits a shared fixed
// range gathers the curves' ranges here, so none forgets the compared files.
std::optional<Range> shared_y_span(const PlotWindow& w, const Dataset* ds, std::span<const Selection> selections);
// The shared fixed layout fitted to that span; (0, 1) when there is none.
y_layout::SharedFixed shared_fixed_fit(const PlotWindow& w, const Dataset* ds, std::span<const Selection> selections);
// When the compared laps or files change: a shared fixed range grows to the
// values they add (it never shrinks, so a range the user set stays where the
// data fit in it).
void widen_shared_y_range(PlotWindow& w, const Dataset& ds, std::span<const Selection> selections);

// True when one of the window's curves (Y or X) draws a channel with a formula.
bool shows_formula_channel(const PlotWindow& w, const Dataset& ds);

} // namespace vorn
