/*
 * Builds labelled cut points along a lap from split lines, corners or a fixed step, and finds
 * where split lines fall on a lap. split_line_distances turns GPS crossing times into distances,
 * which split_boundaries can label once the caller has sorted them.
 */
#include "core/laps/lap_boundaries.h"

#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/interp.h"

namespace vorn {
namespace {

bool inside(double d, double length) { return d > 0 && d < length; }

} // namespace

std::vector<SegmentBoundary> split_boundaries(std::span<const double> distances, double length) {
    std::vector<SegmentBoundary> out;
    // The number comes from the entries already kept, so a rejected distance leaves no gap: 0,
    // 300, 1200, 700 on a 1000 m lap give S1 at 300 and S2 at 700.
    for (double d : distances)
        if (inside(d, length)) out.push_back({d, fmt::format("S{}", out.size() + 1)});
    return out;
}

std::vector<SegmentBoundary> corner_boundaries(std::span<const Corner> corners, double length) {
    std::vector<SegmentBoundary> out;
    for (const Corner& c : corners)
        if (inside(c.exit_s, length)) out.push_back({c.exit_s, fmt::format("T{} {}", c.number, c.left ? 'G' : 'D')});
    return out;
}

std::vector<SegmentBoundary> step_boundaries(double step, double length) {
    std::vector<SegmentBoundary> out;
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(length)) return out;
    const double count = std::floor(length / step);
    for (double i = 1; i <= count; ++i) {
        // Multiplying instead of adding up keeps rounding errors from growing. For 1000 m and a
        // step of 250 m, count is 4, and the test below drops the fourth boundary because it
        // equals the length.
        const double d = step * i;
        if (d < length) out.push_back({d, localize_number_text(fmt::format("{:.0f} m", d))});
    }
    return out;
}

std::vector<double> split_line_distances(std::span<const GateConfig> lines, const GpsFixes& fixes, double start,
                                         double end, std::span<const double> path_times,
                                         std::span<const double> path_dist) {
    std::vector<double> out;
    // interp_sorted hands back its query on an empty table: a time is no distance.
    if (path_times.empty() || path_dist.empty()) return out;
    for (const GateConfig& line : lines) {
        for (double t : find_gate_crossings(fixes.times, fixes.points, line)) {
            // Crossings from other laps are passed over until one lies inside this lap; a NaN time
            // is passed over too.
            if (!(t > start && t < end)) continue;
            // Only the first crossing inside the lap counts, usable or not.
            const double d = interp_sorted(path_times, path_dist, t);
            if (std::isfinite(d) && d > 0) out.push_back(d);
            break;
        }
    }
    return out;
}

} // namespace vorn
