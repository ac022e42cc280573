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

CurvatureProfile curvature_profile(const TrackPath& path) {
    CurvatureProfile out;
    const double length = path.dist.empty() ? 0.0 : path.dist.back();
    if (!std::isfinite(length) || length < 0) return out;
    const std::size_t n = static_cast<std::size_t>(std::floor(length / 2.0)) + 1;
    std::vector<double> xs(n), ys(n);
    out.dist.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 2.0 * static_cast<double>(i);
        out.dist[i] = s;
        xs[i] = interp_sorted(path.dist, path.x, s);
        ys[i] = interp_sorted(path.dist, path.y, s);
    }
    // Circle through the points 8 m behind, here and 8 m ahead.
    std::vector<double> raw(n, 0.0);
    if (n > 8) {
        for (std::size_t i = 4; i + 4 < n; ++i) {
            const double ax = xs[i - 4], ay = ys[i - 4], bx = xs[i], by = ys[i], cx = xs[i + 4], cy = ys[i + 4];
            const double ca = std::hypot(cx - ax, cy - ay), ba = std::hypot(bx - ax, by - ay),
                         cb = std::hypot(cx - bx, cy - by);
            if (ca > 1e-6 && ba > 1e-6 && cb > 1e-6)
                raw[i] = 2.0 * ((bx - ax) * (cy - by) - (by - ay) * (cx - bx)) / (ca * ba * cb);
        }
    }
    out.curvature.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t lo = j >= 2 ? j - 2 : 0, hi = std::min(j + 2, n - 1);
        double sum = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) sum += raw[k];
        out.curvature[j] = sum / static_cast<double>(hi - lo + 1);
    }
    return out;
}

std::vector<double> path_curvature_at_points(const TrackPath& path) {
    const CurvatureProfile prof = curvature_profile(path);
    std::vector<double> out;
    out.reserve(path.dist.size());
    for (double d : path.dist) out.push_back(prof.dist.empty() ? 0.0 : interp_sorted(prof.dist, prof.curvature, d));
    return out;
}

std::optional<std::vector<double>> whole_track_path(const Dataset& ds) {
    if (ds.time.empty()) return std::nullopt;
    const auto [lat, lng] = gps_channel_names(ds);
    auto path = build_track_path(ds, lat, lng, ds.time.front(), ds.time.back());
    if (!path) return std::nullopt;
    return std::move(path->times);
}

} // namespace vorn
