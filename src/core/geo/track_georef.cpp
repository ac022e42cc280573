/*
 * Converts a track in flat local coordinates to latitude and longitude and offers the result as
 * two computed channels. local_track_to_latlng centres, scales and turns the points, then divides
 * the metre offsets by the ellipsoid's radii at the anchor latitude. georef_gps_channels feeds it
 * the calibrated position channels and picks the time axis for the result.
 */
#include "core/geo/track_georef.h"
#include "base/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vorn {
namespace {

constexpr double kSemiMajor = 6378137.0;              // WGS84, m
constexpr double kEccSquared = 0.0066943799901413165;  // first eccentricity squared

} // namespace

TrackLatLng local_track_to_latlng(std::span<const double> x, std::span<const double> y, const GeoTransform& g) {
    const std::size_t n = std::min(x.size(), y.size());
    TrackLatLng out;
    if (n == 0) return out;
    double sx = 0, sy = 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        sx += x[i];
        sy += y[i];
        ++used;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a single finite sample the centroid is NaN, but the second loop then skips every
    // sample, so it is never used.
    const double mx = used ? sx / double(used) : nan, my = used ? sy / double(used) : nan;

    const double phi0 = g.lat0 / kRadToDeg, theta = g.rot_deg / kRadToDeg;
    const double sin_phi = std::sin(phi0);
    const double w = 1.0 - kEccSquared * sin_phi * sin_phi;
    // North offsets use the radius of curvature along the meridian, east offsets the radius of the
    // parallel circle. At latitude 0, 1000 m north is about 0.00904° and 1000 m east about
    // 0.00898°.
    const double meridian = kSemiMajor * (1.0 - kEccSquared) / std::pow(w, 1.5);
    const double parallel = std::max(std::cos(phi0), 1e-9) * kSemiMajor / std::sqrt(w);
    const double c = std::cos(theta), s = std::sin(theta);

    out.lat.resize(n);
    out.lng.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            out.lat[i] = out.lng[i] = nan;
            continue;
        }
        const double u = g.scale * (x[i] - mx), v = g.scale * (y[i] - my);
        // Counter-clockwise turn: at 90° the point u = 1, v = 0 ends up at east 0, north 1.
        const double east = u * c - v * s, north = u * s + v * c;
        // Both radii are taken once, at lat0, so the mapping is linear and loses accuracy as the
        // track gets larger.
        out.lat[i] = g.lat0 + north / meridian * kRadToDeg;
        out.lng[i] = g.lon0 + east / parallel * kRadToDeg;
    }
    return out;
}

bool has_local_track(const Dataset& ds) { return ds.find_channel("pos_x") && ds.find_channel("pos_y"); }

std::optional<std::vector<DerivedChannel>> georef_gps_channels(const Dataset& ds, const GeoTransform& g) {
    const auto ix = ds.find_channel("pos_x"), iy = ds.find_channel("pos_y");
    if (!ix || !iy) return std::nullopt;
    const Channel& px = ds.channels[*ix];
    const std::vector<double>& base = px.time_base(ds.time);
    // The time base bounds the length too: a channel longer than its times
    // would give channels the store refuses.
    const std::size_t n = std::min({px.values.size(), ds.channels[*iy].values.size(), base.size()});
    if (n == 0) return std::nullopt;
    const std::vector<double> x = calibrated_values(px), y = calibrated_values(ds.channels[*iy]);
    TrackLatLng placed = local_track_to_latlng(std::span(x).first(n), std::span(y).first(n), g);
    // On the recording's axis while it fits it whole; else that axis's first n times.
    std::optional<std::vector<double>> time;
    // With 1000 recording times but 990 samples, the channels carry their own 990 times; leaving
    // `time` empty would tie them to an axis of another length.
    if (px.time || n != ds.time.size()) time.emplace(base.begin(), base.begin() + std::ptrdiff_t(n));
    std::vector<DerivedChannel> out;
    // The first channel copies `time` and the second moves it, so this order matters.
    out.push_back({"gps_lat", "\u00b0", std::move(placed.lat), time});
    out.push_back({"gps_lng", "\u00b0", std::move(placed.lng), std::move(time)});
    return out;
}

} // namespace vorn
