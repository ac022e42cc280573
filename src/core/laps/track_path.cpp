#include "core/laps/track_path.h"

#include <algorithm>
#include <cmath>

#include "core/gps_pairs.h"
#include "core/interp.h"
#include "core/laps/lap_split.h"
#include "base/numbers.h"

namespace vorn {

namespace {
constexpr double kMetresPerDegree = 111320.0;
constexpr double kGridStepM = 2.0;
constexpr std::size_t kMinHalfSpan = 4;  // grid steps: 8 m either side
constexpr double kTurnHalfSpanS = 0.5;   // travel either side when the span grows with speed
constexpr double kMinChordShare = 0.5;   // the three points must lie at least this share of the arc apart
constexpr std::size_t kMaxPeakSteps = 10'000'000; // a corner 20 000 km long is bad input
} // namespace

std::optional<TrackPath> build_track_path(const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
                                          double t0, double t1) {
    const GpsFixes fixes = gps_fixes(ds, lat_name, lng_name, t0, t1);
    const auto& t = fixes.times;
    const std::size_t lo = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), t0) - t.begin());
    const std::size_t hi = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), t1) - t.begin());
    if (hi < lo || hi - lo < 9) return std::nullopt;

    const double lat0 = fixes.points[lo].first, lng0 = fixes.points[lo].second;
    const double mx = kMetresPerDegree * std::cos(lat0 * kDegToRad);
    TrackPath path;
    for (std::size_t k = lo; k < hi; ++k) {
        const double x = (fixes.points[k].second - lng0) * mx;
        const double y = (fixes.points[k].first - lat0) * kMetresPerDegree;
        double d = 0.0;
        if (!path.x.empty()) {
            const double step = std::hypot(x - path.x.back(), y - path.y.back());
            if (step < 0.001) continue; // at rest: keep the first of the repeated fixes
            d = path.dist.back() + step;
        }
        path.times.push_back(t[k]);
        path.dist.push_back(d);
        path.x.push_back(x);
        path.y.push_back(y);
    }
    if (path.dist.size() < 8 || !(path.dist.back() > 50.0)) return std::nullopt;
    return path;
}

namespace {

// The path every 2 m: x and y at s = 0, 2, 4, … up to its length.
struct Grid {
    std::vector<double> dist, x, y;
};

Grid path_grid(const TrackPath& path) {
    Grid g;
    const double length = path.dist.empty() ? 0.0 : path.dist.back();
    if (!std::isfinite(length) || length < 0) return g;
    const std::size_t n = static_cast<std::size_t>(std::floor(length / kGridStepM)) + 1;
    g.dist.resize(n);
    for (std::size_t i = 0; i < n; ++i) g.dist[i] = kGridStepM * static_cast<double>(i);
    g.x = interp_sorted_many(path.dist, path.x, g.dist);
    g.y = interp_sorted_many(path.dist, path.y, g.dist);
    return g;
}

// Signed curvature of the circle through (xa, ya), (xb, yb), (xc, yc), the
// points `arc` metres of path apart end to end. Where they lie much closer
// than the path between them says, the path is position noise folded on
// itself (a car at rest): no turn can be read there, and 0 keeps the
// collapsed stretch from becoming a hairpin.
double circle_curvature(double xa, double ya, double xb, double yb, double xc, double yc, double arc) {
    const double ca = std::hypot(xc - xa, yc - ya), ba = std::hypot(xb - xa, yb - ya), cb = std::hypot(xc - xb, yc - yb);
    if (!(ca > 1e-6 && ba > 1e-6 && cb > 1e-6) || !(ca >= kMinChordShare * arc)) return 0.0;
    return 2.0 * ((xb - xa) * (yc - yb) - (yb - ya) * (xc - xb)) / (ca * ba * cb);
}

// Raw curvature at grid sample i from the samples `h` steps either side.
double grid_curvature(const Grid& g, std::size_t i, std::size_t h) {
    return circle_curvature(g.x[i - h], g.y[i - h], g.x[i], g.y[i], g.x[i + h], g.y[i + h],
                            2.0 * kGridStepM * static_cast<double>(h));
}

// Centred mean over five samples, shorter at the ends.
std::vector<double> smooth5(const std::vector<double>& raw) {
    const std::size_t n = raw.size();
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t lo = j >= 2 ? j - 2 : 0, hi = std::min(j + 2, n - 1);
        double sum = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) sum += raw[k];
        out[j] = sum / static_cast<double>(hi - lo + 1);
    }
    return out;
}

std::vector<double> at_points(const TrackPath& path, const std::vector<double>& grid_dist,
                              const std::vector<double>& curvature) {
    if (grid_dist.empty()) return std::vector<double>(path.dist.size(), 0.0);
    return interp_sorted_many(grid_dist, curvature, path.dist);
}

} // namespace

CurvatureProfile curvature_profile(const TrackPath& path) {
    Grid g = path_grid(path);
    const std::size_t n = g.dist.size();
    // Circle through the points 8 m behind, here and 8 m ahead.
    std::vector<double> raw(n, 0.0);
    if (n > 2 * kMinHalfSpan)
        for (std::size_t i = kMinHalfSpan; i + kMinHalfSpan < n; ++i) raw[i] = grid_curvature(g, i, kMinHalfSpan);
    return {std::move(g.dist), smooth5(raw)};
}

std::vector<double> path_turn_curvature(const TrackPath& path, std::span<const double> speed_ms) {
    const Grid g = path_grid(path);
    const std::size_t n = g.dist.size();
    std::vector<double> raw(n, 0.0);
    if (n > 2 * kMinHalfSpan) {
        const std::size_t m = std::min(path.dist.size(), speed_ms.size());
        const std::vector<double> v =
            interp_sorted_many(std::span(path.dist).first(m), speed_ms.first(m), g.dist);
        for (std::size_t i = kMinHalfSpan; i + kMinHalfSpan < n; ++i) {
            // Half a second of travel either side, never less than the 8 m of
            // the profile; shortened near the ends to what the path holds.
            const double want = std::isfinite(v[i]) ? std::abs(v[i]) * kTurnHalfSpanS / kGridStepM : 0.0;
            const std::size_t room = std::min(i, n - 1 - i);
            const std::size_t h = want >= static_cast<double>(room)
                                      ? room
                                      : std::max(kMinHalfSpan, static_cast<std::size_t>(std::ceil(want)));
            raw[i] = grid_curvature(g, i, h);
        }
    }
    return at_points(path, g.dist, smooth5(raw));
}

double peak_turn_curvature(const TrackPath& path, double from, double to, double speed_ms) {
    const double want = std::isfinite(speed_ms) ? std::abs(speed_ms) * kTurnHalfSpanS : 0.0;
    const double half = std::max(static_cast<double>(kMinHalfSpan) * kGridStepM, want);
    const auto raw = [&](double s) {
        const auto at = [&](double d) {
            return std::pair{interp_sorted(path.dist, path.x, d), interp_sorted(path.dist, path.y, d)};
        };
        if (path.dist.empty() || s - half < 0 || s + half > path.dist.back()) return 0.0;
        const auto [xa, ya] = at(s - half);
        const auto [xb, yb] = at(s);
        const auto [xc, yc] = at(s + half);
        return circle_curvature(xa, ya, xb, yb, xc, yc, 2.0 * half);
    };
    double peak = 0.0;
    if (!std::isfinite(from) || !std::isfinite(to)) return peak;
    for (std::size_t j = 0; j < kMaxPeakSteps; ++j) {
        const double s = from + kGridStepM * static_cast<double>(j);
        if (!(s <= to)) break;
        double sum = 0.0;
        for (int q = -2; q <= 2; ++q) sum += raw(s + kGridStepM * q);
        peak = std::max(peak, std::abs(sum / 5.0));
    }
    return peak;
}

std::vector<double> path_curvature_at_points(const TrackPath& path) {
    const CurvatureProfile prof = curvature_profile(path);
    return at_points(path, prof.dist, prof.curvature);
}

std::optional<std::vector<double>> whole_track_path(const Dataset& ds) {
    if (ds.time.empty()) return std::nullopt;
    const auto [lat, lng] = gps_channel_names(ds);
    auto path = build_track_path(ds, lat, lng, ds.time.front(), ds.time.back());
    if (!path) return std::nullopt;
    return std::move(path->times);
}

} // namespace vorn
