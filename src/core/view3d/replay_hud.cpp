/*
 * Works out the replay display's numbers for one instant: recorded channels are tried first, and
 * motion derived from the track fills in when they are missing. Speed and the g-g point both fall
 * back on the same finite-difference routine, and the trail simply evaluates the g-g point at
 * earlier instants. Nothing is kept between calls.
 */
#include "core/view3d/replay_hud.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/view3d/channel_lookup.h"

namespace vorn {

namespace {

constexpr double kHudStep = 0.3;  // s between the three positions
constexpr double kHudG = 9.81;

} // namespace

std::optional<TrackMotion> track_accelerations(const TrackCache& track, double t) {
    // A single fix has no motion: the dials stay at rest.
    if (std::min(track.smoothed.size(), track.times.size()) < 2) return std::nullopt;
    const auto p1 = track_position_at(track, t - kHudStep);
    const auto p2 = track_position_at(track, t);
    const auto p3 = track_position_at(track, t + kHudStep);
    // Losing any one of the three positions leaves no acceleration to compute.
    if (!p1 || !p2 || !p3) return std::nullopt;
    const double vax = ((*p2)[0] - (*p1)[0]) / kHudStep, vay = ((*p2)[1] - (*p1)[1]) / kHudStep;
    const double vbx = ((*p3)[0] - (*p2)[0]) / kHudStep, vby = ((*p3)[1] - (*p2)[1]) / kHudStep;
    TrackMotion m;
    m.speed = (std::hypot(vax, vay) + std::hypot(vbx, vby)) / 2;
    // The sum of the two leg velocities points along the mean direction of travel; its length
    // doesn't matter once normalised.
    const double sx = vax + vbx, sy = vay + vby;
    const double s = std::hypot(sx, sy);
    // Nearly at rest there is no usable heading, so only the speed is returned and both g values
    // stay 0.
    if (s < 0.001) return m;
    const double ux = sx / s, uy = sy / s;
    const double ax = (vbx - vax) / kHudStep, ay = (vby - vay) / kHudStep;
    m.longitudinal = (ax * ux + ay * uy) / kHudG;
    // Projects on (uy, -ux), the right-hand side of travel: heading north (0, 1), an eastward 9.81
    // m/s² gives +1 g.
    m.lateral = (ax * uy - ay * ux) / kHudG;
    return m;
}

double hud_speed_kmh(const Dataset& ds, const TrackCache& track, double t) {
    std::optional<double> v = channel_value_nearest(ds, "gps_speed_kmh", t);
    if (!v) v = channel_value_nearest(ds, "fus_speed_kmh", t);
    if (!v)
        if (auto ms = channel_value_nearest(ds, "GPS_Speed", t)) v = *ms * 3.6;
    if (!v)
        if (auto m = track_accelerations(track, t)) v = m->speed * 3.6;
    // The comparison also turns NaN into 0.
    return v && *v > 0 ? *v : 0.0;
}

double hud_arc_angle(int k, double speed_kmh) {
    // At 120 km/h, point 40 gives 0.5, hence 270°.
    const double f = std::clamp((double(k) / 40.0) * speed_kmh / 240.0, 0.0, 1.0);
    return 135.0 + 270.0 * (std::isfinite(f) ? f : 0.0);
}

double hud_tick_angle(double kmh) { return 135.0 + 270.0 * kmh / 240.0; }

std::optional<std::array<double, 2>> hud_gg_offset(const Dataset& ds, const TrackCache& track, double tau) {
    double lat = 0, lon = 0;
    const auto glat = channel_value_nearest(ds, "fus_glat", tau);
    const auto glon = channel_value_nearest(ds, "fus_glon", tau);
    if (glat && glon) {
        lat = *glat;
        lon = *glon;
    } else if (auto m = track_accelerations(track, tau)) {
        lat = m->lateral;
        lon = m->longitudinal;
    } else {
        return std::nullopt;
    }
    double x = kHudPointsPerG * lat, y = -kHudPointsPerG * lon;
    const double len = std::hypot(x, y);
    if (!std::isfinite(len)) return std::nullopt;
    // Shortens the offset but keeps its direction: 2 g sideways is 72 points, drawn at 55.8.
    if (len > kHudGgLimit) {
        x *= kHudGgLimit / len;
        y *= kHudGgLimit / len;
    }
    return std::array<double, 2>{x, y};
}

std::vector<HudTrailPoint> hud_gg_trail(const Dataset& ds, const TrackCache& track, double t) {
    std::vector<HudTrailPoint> out;
    for (int q = 15; q >= 1; --q)
        if (auto p = hud_gg_offset(ds, track, t - 0.1 * q))
            out.push_back({*p, std::uint8_t(std::floor(90.0 * (1.0 - q / 16.0)))});
    return out;
}

std::string hud_frame_rate_text(float estimate) {
    // Bounds the value before llround, which has no defined result for NaN or huge input.
    const double r = std::isfinite(estimate) ? std::clamp(double(estimate), 0.0, 1e6) : 0.0;
    return fmt::format("{} img/s", std::llround(r));
}

} // namespace vorn
