#pragma once
// Best Fit of an X/Y window: a least-squares polynomial of Y against X kept
// on each Y curve, the points of its line over the visible X range, its text,
// the coefficients window and the editor row of the curve menu. The rules
// need no frame; the two *_ui functions and show_best_fit_window draw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/palette.h"
#include "plot/decimate.h"
#include "plot_window/plot_window.h"

namespace vorn {

inline constexpr std::size_t kBestFitMaxPairs = 20000;
inline constexpr std::uint64_t kBestFitMaxDegree = 6;
inline constexpr std::size_t kBestFitLinePoints = 201;

// The degree actually fitted for a saved one: 0 fits a line, above 6 fits 6.
std::size_t best_fit_effective_degree(std::uint64_t saved);
// Every s-th pair is used, s = n / 20000 (at least 1).
std::size_t best_fit_stride(std::size_t n);

// The fit of y against x, paired by index over the shorter length: every
// stride-th pair, non-finite ones skipped; none with no more pairs than the
// degree or a failed solve.
std::optional<std::vector<double>> best_fit_coefficients(std::span<const double> x, std::span<const double> y,
                                                         std::uint64_t saved_degree);

// Keeps the curve's fit in step with its setting: dropped without best_fit,
// computed against `x` (the X curve) when missing or made for another
// degree or against other X data, kept otherwise. A curve that gets no fit
// is tried again next time.
void refresh_best_fit(PlotCurve& y, const PlotCurve* x, const Dataset& ds);

// The fit's line: 201 points evenly over visible_x, in plot units (Y is the
// frame fraction of the value, as for the curve itself).
std::vector<ui::PlotPoint> best_fit_curve_points(Range visible_x, std::span<const double> coefficients, Range range,
                                                 Range frame);
// The line's colour: every byte, alpha included, × 0.75, rounded.
ui::Rgba best_fit_line_colour(Rgba curve_colour);

// "y = +1.234560e0·x^2 −3.000000e-1·x +5.000000e0": terms from the highest
// power down, zero ones left out, each with its sign, a six-decimal mantissa
// and a plain exponent (the number typography of the language applied to the
// mantissa); "y = 0" when every coefficient is zero.
std::string fit_equation_text(std::span<const double> coefficients);

// "label\tdegree\tequation\n" for every curve holding a fit, in curve order.
std::string best_fit_copy_text(const std::vector<PlotCurve>& curves, const Dataset& ds);

// The coefficients window's body: each fitted curve's "label — degré d" in
// its colour and its equation, then "Copier", which stores the copy text in
// `copy`; without a fit only the notice.
void best_fit_window_ui(const std::vector<PlotCurve>& curves, const Dataset& ds, std::optional<std::string>& copy);
// The floating window "Best Fit — coefficients" while fit_window_open; its
// close button clears the flag and "Copier" fills the clipboard.
void show_best_fit_window(PlotWindow& w, const Dataset& ds);

// A new Best Fit setting of the curve (none: off); the fit is dropped so the
// next frame fits again.
void set_best_fit(PlotCurve& c, std::optional<std::uint64_t> degree);
// The curve menu's row: "Best Fit" and its degree field (1 … 6, 2 while
// off). True when the setting changed.
bool best_fit_editor(PlotCurve& c);

} // namespace vorn
