#include "plot/ticks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/i18n.h"

namespace vorn::ui {
namespace {

// Adding 0 turns −0 into 0, so a tick at zero never reads "−0".
std::string fixed_text(double value, int decimals) {
    return localize_number_text(fmt::format("{:.{}f}", value + 0.0, decimals));
}

// A tick this close beyond the end of its axis cannot be told from the end:
// it is kept (a 0..99.9 % throttle still shows 100 at its top).
constexpr double kEdgeTolerancePx = 2.0;

double edge_tolerance(double span, double length_px) {
    return length_px > 0 && std::isfinite(length_px) ? span * kEdgeTolerancePx / length_px : 0.0;
}

} // namespace

std::string plot_tick_label(double value, double step) {
    // As many decimals as the step has: −log10 rounded up. Rounded to nearest,
    // a step of 0.5 would get none and label 3 and 3.5 both "4"; 0.25 and 5
    // still get 1 and 0. The margin keeps a step of 0.1 computed as
    // 0.09999999999999999 at one decimal.
    const double d = std::ceil(-std::log10(step) - 1e-9);
    int decimals = 0;
    if (d > 0) decimals = d >= 16 ? 16 : int(d);  // a NaN (step ≤ 0) fails both tests: 0
    return fixed_text(value, decimals);
}

float label_start_inside(float centre, float size, float lo, float hi) {
    return std::max(std::min(centre - size * 0.5f, hi - size), lo);
}

AxisTicks axis_ticks(double lo, double hi, float length_px, float min_spacing_px) {
    AxisTicks t;
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span) || !(length_px > 0) || !(min_spacing_px > 0)) return t;
    const double raw = span * double(min_spacing_px) / double(length_px);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / mag;
    const double step = mag * (r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10);
    if (!(step > 0) || !std::isfinite(step)) return t;
    const double tol = edge_tolerance(span, double(length_px));
    const double k0 = std::ceil((lo - tol) / step), k1 = std::floor((hi + tol) / step);
    if (!(k1 >= k0)) return t;
    t.first = k0 * step + 0.0;
    t.step = step;
    t.count = int(std::min(k1 - k0 + 1, 200.0));
    return t;
}

std::vector<ValueTick> value_scale_ticks(double lo, double hi, double band_px) {
    std::vector<ValueTick> ticks;
    if (!(hi > lo)) return ticks;
    // std::clamp passes a NaN through; a band of no known height gets 2 ticks.
    const double n = std::clamp(std::trunc(band_px / 40.0), 2.0, 12.0);
    const double wanted = std::isnan(n) ? 2.0 : n;
    const double raw = std::max(hi - lo, 1e-12) / wanted;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / mag;
    const double step = mag * (r < 1.5 ? 1 : r < 3.5 ? 2 : r < 7.5 ? 5 : 10);
    if (!std::isfinite(step) || !(step > 0)) return ticks;
    const double tol = edge_tolerance(hi - lo, band_px);
    const double first = step * std::ceil((lo - tol) / step);
    const double last = hi + std::max(step * 1e-6, tol);
    if (!(first <= last)) return ticks;
    const int decimals = step < 1 ? int(std::min(-std::floor(std::log10(step)), 6.0)) : 0;
    for (int k = 0; k < 64; ++k) {
        const double v = first + step * double(k);
        if (!(v <= last)) break;
        ticks.push_back({v + 0.0, fixed_text(v, decimals)});
    }
    return ticks;
}

} // namespace vorn::ui
