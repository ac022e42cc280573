/*
 * Turns a number into a premultiplied colour by finding the two stops around it and interpolating
 * between them.
 */
#include "plot_window/heat_color.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vorn {

namespace {

struct Stop {
    double at;
    double r, g, b;
};
constexpr Stop kStops[] = {{0.0, 24, 42, 74}, {0.4, 47, 182, 214}, {0.7, 245, 166, 35}, {1.0, 224, 58, 58}};
constexpr double kAlpha = 190.0;

std::uint8_t premultiplied(double channel) {
    return static_cast<std::uint8_t>(std::lround(channel * kAlpha / 255.0));
}

} // namespace

ui::Rgba heat_color(double x) {
    const double v = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    // Starting at 1 keeps kStops[s - 1] valid. For 0.2, s stays 1 and f is 0.5: red 35.5 truncates
    // to 35, then premultiplies to 26.
    std::size_t s = 1;
    while (s + 1 < std::size(kStops) && v > kStops[s].at) ++s;
    const Stop& lo = kStops[s - 1];
    const Stop& hi = kStops[s];
    const double f = (v - lo.at) / std::max(hi.at - lo.at, 0.000001);
    auto channel = [f](double a, double b) { return std::min(std::trunc(a + (b - a) * f), 255.0); };
    return ui::Rgba{premultiplied(channel(lo.r, hi.r)), premultiplied(channel(lo.g, hi.g)),
                    premultiplied(channel(lo.b, hi.b)), static_cast<std::uint8_t>(kAlpha)};
}

} // namespace vorn
