/*
 * Finds the corners of a GPS path from its curvature, measures how each one is driven and builds
 * markers that compare several selections. Curvature samples are grouped into runs, runs that turn
 * enough become corners, and metrics are then read for a corner on a given path. Distance along
 * the path links the steps: it is converted to path time, and that time to a speed. The marker
 * pass detects corners on the first selection only and measures the others at those same
 * distances.
 */
#include "core/analysis/corners.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/gps_pairs.h"
#include "core/interp.h"
#include "core/laps/lap_split.h"
#include "base/numbers.h"

namespace vorn {

namespace {

// Integrating the heading multiplies by this, while corner_runs divides its merge gap by a literal
// 2 for the same spacing; the two must change together.
constexpr double kStepM = 2.0;                 // the profile's spacing, and the speed walk's
constexpr std::size_t kMaxWalkSteps = 10'000'000; // a corner 20 000 km long is bad input

int sign_of(double v) { return (v > 0) - (v < 0); }

// False when either value is zero or NaN, so a sum without a direction never joins two runs.
bool same_sign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

bool usable(const SpeedSeries* speed) {
    return speed && std::min(speed->first.size(), speed->second.size()) > 0;
}

// Path time (s) at path length d, held at the ends.
double time_at(const TrackPath& path, double d) { return interp_sorted(path.dist, path.times, d); }

double speed_at(const SpeedSeries& speed, double t) { return interp_sorted(speed.first, speed.second, t); }

// Calls fn(d) for d = lo, lo + 2, … while d ≤ hi.
template <class Fn>
void walk(double lo, double hi, Fn&& fn) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    // Each d is computed from j rather than added up, so rounding does not build up. The upper end
    // is visited only when it falls on a step: 10 to 15 gives 10, 12, 14.
    for (std::size_t j = 0; j < kMaxWalkSteps; ++j) {
        const double d = lo + kStepM * static_cast<double>(j);
        if (!(d <= hi)) break;
        fn(d);
    }
}

} // namespace

// Returns half-open index ranges [first, last) in rising order. Two thresholds work together: a
// run extends while the curvature stays above the lower one, but counts only if its peak reaches
// the higher one. With r_enter = 100, the peak must reach 0.01 (radius 100 m) and the run lasts
// down to 0.004 (radius 250 m).
std::vector<CornerRun> corner_runs(std::span<const double> k, const CornerConfig& config) {
    std::vector<CornerRun> merged;
    const std::size_t n = k.size();
    if (n < 5) return merged;
    const double k_enter = 1.0 / std::max(5.0, config.r_enter);
    const double k_exit = 0.4 * k_enter;

    std::vector<CornerRun> runs;
    for (std::size_t i = 0; i < n;) {
        // Negated so that a NaN sample, which fails every comparison, is skipped like a straight
        // one.
        if (!(std::abs(k[i]) >= k_exit)) {
            ++i;
            continue;
        }
        const int sign = sign_of(k[i]);
        double peak = std::abs(k[i]);
        // A change of sign ends the run even at high curvature, so the two halves of an S-bend
        // become separate runs.
        std::size_t j = i + 1;
        while (j < n && std::abs(k[j]) >= k_exit && sign_of(k[j]) == sign) peak = std::max(peak, std::abs(k[j++]));
        if (peak >= k_enter) runs.push_back({i, j});
        i = j;
    }

    const double gap_m = std::max(1.0, config.merge_gap_m / 2);
    // Metres become whole samples: a 15 m gap is 7.5, floored to 7. Capping at n before the cast
    // keeps a huge setting from overflowing the conversion.
    const std::size_t gap = gap_m >= static_cast<double>(n) ? n : static_cast<std::size_t>(std::floor(gap_m));
    const auto sum = [&](std::size_t a, std::size_t b) {
        double s = 0;
        for (std::size_t i = a; i < b; ++i) s += k[i];
        return s;
    };
    double merged_sum = 0;
    for (const CornerRun& run : runs) {
        const double run_sum = sum(run.first, run.last);
        if (!merged.empty() && run.first - merged.back().last <= gap && same_sign(merged_sum, run_sum)) {
            // The samples between the runs are added too, so merged_sum covers the whole merged
            // range and the next run is compared with its net direction.
            merged_sum += sum(merged.back().last, run.first) + run_sum;
            merged.back().last = run.last;
        } else {
            merged.push_back(run);
            merged_sum = run_sum;
        }
    }
    return merged;
}

std::vector<Corner> detect_corners_on_profile(const TrackPath& path, const CurvatureProfile& profile,
                                              const SpeedSeries* speed, const CornerConfig& config) {
    std::vector<Corner> corners;
    const std::size_t n = std::min(profile.dist.size(), profile.curvature.size());
    if (n < 5 || path.dist.empty()) return corners;
    const std::span<const double> k(profile.curvature.data(), n), s(profile.dist.data(), n);
    if (!usable(speed)) speed = nullptr;

    for (const CornerRun& run : corner_runs(k, config)) {
        double sum = 0;
        std::size_t apex = run.first;
        for (std::size_t i = run.first; i < run.last; ++i) {
            sum += k[i];
            if (std::abs(k[i]) > std::abs(k[apex])) apex = i;
        }
        // Curvature is radians per metre, so the sum times the spacing is the heading change: 20
        // samples at 0.02 give 0.8 rad, about 46°. Samples bending the other way inside a merged
        // run reduce it.
        const double heading = kStepM * sum; // radians
        Corner c;
        c.angle_deg = std::abs(heading) * kRadToDeg;
        if (c.angle_deg < config.min_angle_deg) continue;
        c.entry_s = s[run.first];
        // The range is half-open, so the exit is the sample before last.
        c.exit_s = s[std::min(run.last - 1, n - 1)];
        c.apex_s = s[apex];
        const double peak = std::abs(k[apex]);
        // Taken from the point of greatest curvature, even when the speed walk below moves the
        // apex elsewhere.
        c.radius_m = peak > 1e-9 ? 1.0 / peak : std::numeric_limits<double>::infinity();
        if (speed && c.entry_s <= c.exit_s) {
            // The driver's apex: where the car is slowest, not where the line bends most.
            std::optional<double> slowest;
            double slowest_d = c.apex_s;
            walk(c.entry_s, c.exit_s, [&](double d) {
                const double v = speed_at(*speed, time_at(path, d));
                // The strict comparison keeps the first of several equally slow points; if no
                // speed is finite, the geometric apex stays.
                if (std::isfinite(v) && (!slowest || v < *slowest)) {
                    slowest = v;
                    slowest_d = d;
                }
            });
            c.apex_s = slowest_d;
        }
        c.left = heading > 0;
        // Counts kept corners only, so runs dropped for too small an angle leave no hole in the
        // numbering.
        c.number = corners.size() + 1;
        corners.push_back(c);
    }
    return corners;
}

std::vector<Corner> detect_corners(const TrackPath& path, const SpeedSeries* speed, const CornerConfig& config) {
    return detect_corners_on_profile(path, curvature_profile(path), speed, config);
}

// The corner may come from another path: only its distances and radius are used, and times and
// speeds are read on the path given. Without a usable speed, only the times and duration are
// filled in.
CornerMetrics corner_metrics(const TrackPath& path, const SpeedSeries* speed, const Corner& corner) {
    CornerMetrics m;
    m.t_entry = time_at(path, corner.entry_s);
    m.t_exit = time_at(path, corner.exit_s);
    m.duration_s = std::max(m.t_exit - m.t_entry, 0.0);
    if (!usable(speed) || path.dist.empty()) return m;

    const auto v_at = [&](double d) { return speed_at(*speed, time_at(path, d)); };
    m.v_entry = speed_at(*speed, m.t_entry);
    m.v_exit = speed_at(*speed, m.t_exit);
    std::optional<double> v_min;
    walk(corner.entry_s, corner.exit_s, [&](double d) {
        const double v = v_at(d);
        if (std::isfinite(v) && (!v_min || v < *v_min)) v_min = v;
    });
    m.v_min = v_min ? *v_min : v_at(corner.apex_s);

    // Braking point: the last place before the apex still near the approach's top speed.
    const double from = std::max(corner.apex_s - 400.0, 0.0);
    std::optional<double> v_max;
    walk(from, corner.apex_s, [&](double d) {
        const double v = v_at(d);
        if (std::isfinite(v) && (!v_max || v > *v_max)) v_max = v;
    });
    // A drop under 3 km/h is not treated as braking. From 200 down to 80 km/h the threshold is 200
    // − 2.4 = 197.6; for small drops the margin is at least 0.5.
    if (v_max && *v_max - m.v_min >= 3.0) {
        const double threshold = *v_max - std::max(0.02 * (*v_max - m.v_min), 0.5);
        double brake = from;
        walk(from, corner.apex_s, [&](double d) {
            if (v_at(d) >= threshold) brake = d;
        });
        // Negative when braking starts after the entry: entry at 500 m and braking at 520 m give
        // −20.
        m.brake_before_entry_m = corner.entry_s - brake;
        m.brake_to_apex_m = std::max(corner.apex_s - brake, 0.0);
    }
    if (std::isfinite(corner.radius_m) && corner.radius_m > 1.0) {
        // The tightest radius read over the span the car covers in half a
        // second either side at its slowest: over 8 m, a GPS kink in a fast
        // corner passes for a tighter line than the car could hold.
        const double v = m.v_min / 3.6;
        const double peak = peak_turn_curvature(path, corner.entry_s, corner.exit_s, v);
        // The larger radius wins, so this second reading can only lower the result. At 90 km/h (25
        // m/s) and 50 m, it is 625 / 50 / 9.80665, about 1.27 g.
        const double radius = std::max(corner.radius_m, peak > 1e-9 ? 1.0 / peak : corner.radius_m);
        m.lat_g = v * v / radius / kG;
    }
    return m;
}

std::vector<CornerMarker> update_corner_markers(std::span<const CompareSelection> selections,
                                                std::string_view lat_name, std::string_view lng_name,
                                                const CornerConfig& config) {
    std::vector<CornerMarker> markers;
    if (selections.empty() || !selections[0].dataset) return markers;
    const CompareSelection& first = selections[0];
    auto first_path = build_track_path(*first.dataset, lat_name, lng_name, first.start, first.end);
    if (!first_path) return markers;

    std::vector<std::optional<SpeedSeries>> speeds;
    speeds.reserve(selections.size());
    for (const CompareSelection& sel : selections)
        speeds.push_back(sel.dataset ? speed_kmh_series(*sel.dataset) : std::nullopt);
    // Points into `speeds`, which is complete by now; growing it later could leave these pointers
    // dangling.
    const auto speed_of = [&](std::size_t i) { return speeds[i] ? &*speeds[i] : nullptr; };

    const std::vector<Corner> corners = detect_corners(*first_path, speed_of(0), config);
    if (corners.empty()) return markers;

    std::vector<std::optional<TrackPath>> paths;
    paths.reserve(selections.size());
    // The path is moved out here, so from now on it must be reached through paths[0]. The entries
    // of `paths` keep the order of the selections, with nullopt where no path could be built.
    paths.push_back(std::move(first_path));
    for (std::size_t i = 1; i < selections.size(); ++i) {
        const CompareSelection& sel = selections[i];
        paths.push_back(sel.dataset ? build_track_path(*sel.dataset, lat_name, lng_name, sel.start, sel.end)
                                    : std::nullopt);
    }
    const TrackPath& path = *paths[0];

    const GpsFixes fixes = gps_fixes(*first.dataset, lat_name, lng_name);
    const std::size_t nf = std::min(fixes.times.size(), fixes.points.size());
    std::vector<double> fix_lat(nf), fix_lng(nf);
    for (std::size_t i = 0; i < nf; ++i) {
        fix_lat[i] = fixes.points[i].first;
        fix_lng[i] = fixes.points[i].second;
    }
    // A view into `fixes`, which must outlive every use of position_at.
    const std::span<const double> fix_t(fixes.times.data(), nf);
    const auto position_at = [&](double t) {
        return std::pair{interp_sorted(fix_t, fix_lat, t), interp_sorted(fix_t, fix_lng, t)};
    };

    markers.reserve(corners.size());
    for (const Corner& c : corners) {
        CornerMarker mk;
        mk.corner = c;
        const double t_entry = time_at(path, c.entry_s), t_apex = time_at(path, c.apex_s),
                     t_exit = time_at(path, c.exit_s);
        if (nf > 0) {
            // The outline starts and ends at interpolated positions, with the recorded fixes
            // between them. Entry at 12.3 s and exit at 15.1 s with one fix per second give five
            // points: the two ends and the fixes at 13, 14 and 15.
            mk.outline.push_back(position_at(t_entry));
            const auto lo = std::lower_bound(fix_t.begin(), fix_t.end(), t_entry);
            for (auto it = lo; it != fix_t.end() && *it <= t_exit; ++it)
                mk.outline.push_back(fixes.points[static_cast<std::size_t>(it - fix_t.begin())]);
            mk.outline.push_back(position_at(t_exit));
            const auto apex = position_at(t_apex);
            mk.apex_lat = apex.first;
            mk.apex_lng = apex.second;
        } else {
            mk.apex_lat = mk.apex_lng = kNaN;
        }
        mk.per_selection.reserve(selections.size());
        for (std::size_t i = 0; i < selections.size(); ++i) {
            // A selection without a path still gets an entry, with NaN figures, so per_selection
            // lines up with `selections` by index.
            CornerSelectionFigures fig{selections[i].label, kNaN, kNaN};
            if (paths[i]) {
                const CornerMetrics m = corner_metrics(*paths[i], speed_of(i), c);
                fig.v_min = m.v_min;
                fig.duration_s = m.duration_s;
            }
            mk.per_selection.push_back(std::move(fig));
        }
        markers.push_back(std::move(mk));
    }
    return markers;
}

} // namespace vorn
