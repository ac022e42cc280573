/*
 * Turns the log and the scene's state into screen geometry and text for one frame. The smoothed
 * GPS track is kept in Scene3dState and rebuilt only when its inputs change; the car's position
 * comes from it or from the log's channels, its attitude from the channels. Heading, chase camera
 * and relief follow from these and feed the ground, track and building functions. The world is
 * local: metres east, north and up, with the car's ground at the origin. scene3d_refresh_track has
 * to run before scene3d_car_position and scene3d_track_segments for them to see the current track.
 */
#include "core/view3d/scene3d_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/interp.h"
#include "core/view3d/channel_lookup.h"

namespace vorn {
namespace {

constexpr double kScene3dNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kScene3dRad = std::numbers::pi / 180.0;
constexpr double kScene3dPatch = 70.0;        // m from the car to the ground patch's edge
constexpr double kScene3dTrackReach = 105.0;  // m east or north of the car
constexpr double kScene3dHeightLimit = 120.0;
constexpr std::size_t kScene3dLineLimit = 90;  // characters of an error line

// `values` on `times` as one value per sample of `on`: by index when the two
// share their times, else resampled (NaN outside `times`).
std::vector<double> scene3d_on_times(const std::vector<double>& times, const std::vector<double>& values,
                                     const std::vector<double>& on) {
    if (same_time_base(times, on)) {
        std::vector<double> out(values.begin(), values.begin() + std::ptrdiff_t(std::min(values.size(), on.size())));
        out.resize(on.size(), kScene3dNaN);
        return out;
    }
    const std::size_t n = std::min(times.size(), values.size());
    return resample_linear(std::span(times.data(), n), std::span(values.data(), n), on);
}

Vec3d scene3d_sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d scene3d_cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3d scene3d_unit(const Vec3d& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return l > 0 ? Vec3d{v[0] / l, v[1] / l, v[2] / l} : v;
}

std::array<double, 2> scene3d_unit2(double x, double y, std::array<double, 2> fallback) {
    const double l = std::hypot(x, y);
    if (!(l >= 1e-6)) return fallback;
    return {x / l, y / l};
}

// The index of `times` nearest t (a tie takes the earlier one); 0 with fewer
// than two samples.
std::size_t scene3d_nearest(const std::vector<double>& times, double t) {
    if (times.size() < 2) return 0;
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    std::size_t i = std::size_t(it - times.begin());
    if (i == times.size()) return times.size() - 1;
    // lower_bound gives the first time not below t, and the earlier neighbour wins if it is as
    // near: with times 0, 1, 2 and t = 1.5 it gives index 2 and this steps back to 1.
    if (i > 0 && t - times[i - 1] <= times[i] - t) --i;
    return i;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "é", two bytes, counts
// once.
std::size_t scene3d_char_count(const std::string& s) {
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace

// An empty log, a single sample or times that do not advance give 0 to 1, so the range has a width
// above zero.
std::array<double, 2> scene3d_time_range(const Dataset& ds) {
    if (ds.time.empty() || !(ds.time.back() > ds.time.front())) return {0.0, 1.0};
    return {ds.time.front(), ds.time.back()};
}

Scene3dGps scene3d_gps_samples(const Dataset& ds) {
    Scene3dGps g;
    const auto lat = ds.find_channel("gps_lat");
    const auto lon = ds.find_channel("gps_lng");
    if (!lat || !lon) {
        g.time = ds.time;
        return g;
    }
    const Channel& la = ds.channels[*lat];
    const Channel& lo = ds.channels[*lon];
    g.has_pair = true;
    g.time = la.time_base(ds.time);
    g.lat = la.values;
    g.lat.resize(g.time.size(), kScene3dNaN);
    g.lon = scene3d_on_times(lo.time_base(ds.time), lo.values, g.time);
    if (const auto valid = ds.find_channel("gps_valid")) {
        const Channel& v = ds.channels[*valid];
        g.valid = scene3d_on_times(v.time_base(ds.time), v.values, g.time);
    }
    return g;
}

void scene3d_smooth_track(const Scene3dGps& gps, double smoothing_ms, std::vector<double>& lat_out,
                          std::vector<double>& lon_out) {
    const std::size_t n = gps.time.size();
    lat_out.assign(n, kScene3dNaN);
    lon_out.assign(n, kScene3dNaN);
    if (!gps.has_pair) return;
    auto valid = [&](std::size_t k) {
        if (k >= gps.lat.size() || k >= gps.lon.size()) return false;
        // Only an exact 0 rejects a fix here; an empty `valid` (no such channel) leaves the
        // decision to the coordinates.
        if (!gps.valid.empty() && gps.valid[k] == 0.0) return false;
        const double a = gps.lat[k], b = gps.lon[k];
        return std::isfinite(a) && std::isfinite(b) && !(a == 0.0 && b == 0.0);
    };
    // Sums of the valid fixes up to each sample, taken from the first fix so
    // that they stay small and exact enough.
    std::optional<std::array<double, 2>> ref;
    // Entry k + 1 covers samples 0 to k, so a window lo to hi is entry hi + 1 minus entry lo and
    // costs the same at any width.
    std::vector<double> sum_lat(n + 1, 0.0), sum_lon(n + 1, 0.0);
    std::vector<std::size_t> count(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const bool ok = valid(k);
        if (ok && !ref) ref = std::array<double, 2>{gps.lat[k], gps.lon[k]};
        sum_lat[k + 1] = sum_lat[k] + (ok ? gps.lat[k] - (*ref)[0] : 0.0);
        sum_lon[k + 1] = sum_lon[k] + (ok ? gps.lon[k] - (*ref)[1] : 0.0);
        count[k + 1] = count[k] + (ok ? 1 : 0);
    }
    if (!ref) return;
    // Half the window on each side: 400 ms gives 0.2 s, so fixes 0.15 s apart are averaged three
    // at a time, the track's ends aside.
    const double h = smoothing_ms / 1000.0 * 0.5;
    // The window of sample k runs back while the time is >= t_k - h and
    // forward while it is <= t_k + h; times go forward, so both ends only move on.
    std::size_t lo = 0, hi = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!valid(k)) continue;
        const double t = gps.time[k];
        while (lo < k && !(gps.time[lo] >= t - h)) ++lo;
        // Together with lo <= k this keeps sample k in its own window, so the count is at least 1
        // and the division below never sees 0.
        hi = std::max(hi, k);
        while (hi + 1 < n && gps.time[hi + 1] <= t + h) ++hi;
        const std::size_t c = count[hi + 1] - count[lo];
        if (c <= 1) {
            lat_out[k] = gps.lat[k];
            lon_out[k] = gps.lon[k];
        } else {
            lat_out[k] = (*ref)[0] + (sum_lat[hi + 1] - sum_lat[lo]) / double(c);
            lon_out[k] = (*ref)[1] + (sum_lon[hi + 1] - sum_lon[lo]) / double(c);
        }
    }
}

bool scene3d_refresh_track(Scene3dState& s, const Dataset& ds) {
    const auto lat = ds.find_channel("gps_lat");
    const std::vector<double>& times = lat ? ds.channels[*lat].time_base(ds.time) : ds.time;
    const std::array<double, 2> span = times.empty() ? std::array<double, 2>{0, 0}
                                                      : std::array<double, 2>{times.front(), times.back()};
    if (s.smooth_count == times.size() && s.smooth_ms == s.smoothing_ms && !s.smoothed_lat.empty() &&
        s.smooth_span == span)
        return false;
    const Scene3dGps gps = scene3d_gps_samples(ds);
    scene3d_smooth_track(gps, s.smoothing_ms, s.smoothed_lat, s.smoothed_lon);
    s.smoothed_time = gps.time;
    // Taken from `times`, as the check above reads it: without a longitude channel gps.time is the
    // log's own time base and may have another length.
    s.smooth_count = times.size();
    s.smooth_ms = s.smoothing_ms;
    s.smooth_span = span;
    return true;
}

// The nearest smoothed sample is used without interpolation. Where it is NaN, latitude and
// longitude each fall back on their own to the raw GPS channel and then to the fused one.
std::optional<std::array<double, 2>> scene3d_car_position(const Scene3dState& s, const Dataset& ds, double t) {
    const std::size_t i = scene3d_nearest(s.smoothed_time, t);
    if (i < s.smoothed_lat.size() && i < s.smoothed_lon.size() && std::isfinite(s.smoothed_lat[i]) &&
        std::isfinite(s.smoothed_lon[i]))
        return std::array<double, 2>{s.smoothed_lat[i], s.smoothed_lon[i]};
    auto lat = channel_value_nearest(ds, "gps_lat", t);
    if (!lat) lat = channel_value_nearest(ds, "fused_lat", t);
    auto lon = channel_value_nearest(ds, "gps_lng", t);
    if (!lon) lon = channel_value_nearest(ds, "fused_lon", t);
    // A logger writes 0, 0 before its first fix: that is no position.
    if (!lat || !lon || (*lat == 0.0 && *lon == 0.0)) return std::nullopt;
    return std::array<double, 2>{*lat, *lon};
}

// Channels are read as degrees, the result is in radians. Without a fused yaw the GPS course
// stands in; an angle with no value is 0, so a log with none of them gives a level car facing
// north.
Scene3dAttitude scene3d_attitude_at(const Dataset& ds, double t) {
    auto yaw = channel_value_nearest(ds, "fused_yaw", t);
    if (!yaw) yaw = channel_value_nearest(ds, "gps_course", t);
    const auto pitch = channel_value_nearest(ds, "fused_pitch", t);
    const auto roll = channel_value_nearest(ds, "fused_roll", t);
    return {yaw.value_or(0.0) * kScene3dRad, pitch.value_or(0.0) * kScene3dRad, roll.value_or(0.0) * kScene3dRad};
}

// The result is stored column by column: m[0..2] is where the nose points, m[3..5] the right side,
// m[6..8] the underside, each as east, north, up. With yaw 90° and no pitch or roll, w = z =
// 0.707, so the first column is (1, 0, 0): due east.
std::array<double, 9> scene3d_attitude_matrix(const Scene3dAttitude& a) {
    // The aerospace Z-Y-X quaternion, then its rotation body → north-east-down.
    const double cy = std::cos(a.yaw / 2), sy = std::sin(a.yaw / 2);
    const double cp = std::cos(a.pitch / 2), sp = std::sin(a.pitch / 2);
    const double cr = std::cos(a.roll / 2), sr = std::sin(a.roll / 2);
    const double w = cr * cp * cy + sr * sp * sy;
    const double x = sr * cp * cy - cr * sp * sy;
    const double y = cr * sp * cy + sr * cp * sy;
    const double z = cr * cp * sy - sr * sp * cy;
    const double ned[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                              {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                              {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    // Column j is the image of body axis j; north-east-down becomes
    // east-north-up: (east, north, up) = (NED y, NED x, -NED z).
    std::array<double, 9> m{};
    for (int j = 0; j < 3; ++j) {
        m[std::size_t(3 * j + 0)] = ned[1][j];
        m[std::size_t(3 * j + 1)] = ned[0][j];
        m[std::size_t(3 * j + 2)] = -ned[2][j];
    }
    return m;
}

// Forward and right are flattened onto the ground and scaled separately, so with both pitch and
// roll they need not be exactly perpendicular. A nose pointing straight up or down leaves no flat
// direction and gives north.
Scene3dHeading scene3d_heading(const std::array<double, 9>& m) {
    Scene3dHeading h;
    h.forward = scene3d_unit2(m[0], m[1], {0, 1});
    h.right = scene3d_unit2(m[3], m[4], {1, 0});
    return h;
}

// The eye sits 5 m behind the car and looks at a point 0.8 m above its ground; from a height of 2
// m that is a drop of 1.2 m over 5 m, about 13.5° down.
SceneCamera scene3d_chase_camera(const Scene3dHeading& heading, double camera_height, double fov_deg,
                                 ScreenPos centre, double view_height) {
    SceneCamera cam;
    cam.eye = {-5 * heading.forward[0], -5 * heading.forward[1], camera_height};
    const Vec3d target{0, 0, 0.8};
    cam.forward = scene3d_unit(scene3d_sub(target, cam.eye));
    // The 5 m set-back keeps the view from being vertical, where this cross product would be zero.
    cam.right = scene3d_unit(scene3d_cross(cam.forward, {0, 0, 1}));
    cam.up = scene3d_cross(cam.right, cam.forward);
    // fov_deg spans the view's height: 600 pixels at 55° give 300 / tan 27.5°, about 576 pixels.
    cam.focal = (view_height / 2) / std::tan(fov_deg * kScene3dRad / 2);
    cam.centre = centre;
    return cam;
}

double Scene3dRelief::at(double east, double north) const {
    if (!terrain) return 0.0;
    const auto ll = scene_local_inverse(car_lat, car_lon, east, north);
    return at_latlon(ll[0], ll[1]);
}

// Height relative to the car's ground. No terrain, or no height at the point, counts as level with
// the car, and the difference is held within ±120 m: a point at 340 m with the car at 200 m gives
// 120, not 140.
double Scene3dRelief::at_latlon(double lat, double lon) const {
    if (!terrain) return 0.0;
    const auto h = terrain_height_at(*terrain, lat, lon);
    if (!h) return 0.0;
    return std::clamp(*h - car_ground, -kScene3dHeightLimit, kScene3dHeightLimit);
}

// The result points into s.terrain and holds the car's ground height, so it is to be made anew
// each frame; a terrain that arrives later leaves car_ground out of date.
Scene3dRelief scene3d_relief(const Scene3dState& s, double car_lat, double car_lon) {
    Scene3dRelief r;
    r.car_lat = car_lat;
    r.car_lon = car_lon;
    if (!s.relief || !s.terrain) return r;
    r.terrain = &*s.terrain;
    r.car_ground = terrain_height_at(*s.terrain, car_lat, car_lon).value_or(0.0);
    return r;
}

std::vector<Scene3dGroundPoint> scene3d_ground_points(const SceneCamera& camera, const Scene3dRelief& relief,
                                                      const GroundTexture& ground, double car_lat, double car_lon) {
    const double mpp = ground.metres_per_pixel;
    const auto car = scene_local_metres(ground.lat, ground.lon, car_lat, car_lon);
    std::vector<Scene3dGroundPoint> pts(std::size_t(kScene3dGroundPoints) * kScene3dGroundPoints);
    for (int r = 0; r < kScene3dGroundPoints; ++r)
        for (int c = 0; c < kScene3dGroundPoints; ++c) {
            const double north = -kScene3dPatch + 5.0 * r, east = -kScene3dPatch + 5.0 * c;
            Scene3dGroundPoint& p = pts[std::size_t(r * kScene3dGroundPoints + c)];
            if (const auto s = project_point(camera, {east, north, relief.at(east, north)})) {
                p.screen = s->first;
                p.usable = true;
            }
            // Row 0 is the north edge, so going north lowers v. With px_x 384, 0.5 m per pixel,
            // the car 20 m east of the picture's reference point and this point 10 m further east:
            // 384 + 60 = 444, and 444 / 768 is about 0.578.
            p.uv = {(ground.px_x + (car[0] + east) / mpp) / kGroundPictureSide,
                    (ground.px_y - (car[1] + north) / mpp) / kGroundPictureSide};
        }
    return pts;
}

// r and c name the cell's south-west corner and must stay one short of the last row and column, as
// r + 1 and c + 1 are read. One corner off the picture or not projectable hides the whole cell.
bool scene3d_ground_cell_shown(const std::vector<Scene3dGroundPoint>& pts, int r, int c) {
    static constexpr int kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& [dr, dc] : kCorners) {
        const Scene3dGroundPoint& p = pts[std::size_t((r + dr) * kScene3dGroundPoints + c + dc)];
        if (!p.usable || !(p.uv[0] >= 0 && p.uv[0] <= 1 && p.uv[1] >= 0 && p.uv[1] <= 1)) return false;
    }
    return true;
}

std::vector<Scene3dSegment> scene3d_ground_lines(const SceneCamera& camera, const Scene3dRelief& relief) {
    std::vector<Scene3dSegment> out;
    for (int dir = 0; dir < 2; ++dir)
        for (int line = 0; line <= 14; ++line) {
            // Fifteen lines each way, 10 m apart from -70 to 70 m, drawn in 5 m steps so that they
            // follow the relief. The 0.02 m added below lifts them off the ground.
            const double fixed = -kScene3dPatch + 10.0 * line;
            std::optional<ScreenPos> prev;
            for (int step = 0; step < kScene3dGroundPoints; ++step) {
                const double along = -kScene3dPatch + 5.0 * step;
                const double east = dir == 0 ? fixed : along, north = dir == 0 ? along : fixed;
                const auto p = project_point(camera, {east, north, relief.at(east, north) + 0.02});
                if (p && prev) out.push_back({*prev, p->first});
                prev = p ? std::optional(p->first) : std::nullopt;
            }
        }
    return out;
}

std::vector<Scene3dSegment> scene3d_track_segments(const SceneCamera& camera, const Scene3dRelief& relief,
                                                   const Scene3dState& s, double car_lat, double car_lon) {
    std::vector<Scene3dSegment> out;
    std::optional<ScreenPos> prev;
    const std::size_t n = std::min(s.smoothed_lat.size(), s.smoothed_lon.size());
    for (std::size_t k = 0; k < n; ++k) {
        const double la = s.smoothed_lat[k], lo = s.smoothed_lon[k];
        std::optional<ScreenPos> here;
        // NaN samples and points beyond 105 m leave `here` empty, which splits the track instead
        // of joining its parts across the gap. The 0.12 m puts it above the grid lines.
        if (std::isfinite(la) && std::isfinite(lo)) {
            const auto en = scene_local_metres(car_lat, car_lon, la, lo);
            if (std::abs(en[0]) <= kScene3dTrackReach && std::abs(en[1]) <= kScene3dTrackReach)
                if (const auto p = project_point(camera, {en[0], en[1], relief.at(en[0], en[1]) + 0.12}))
                    here = p->first;
        }
        if (here && prev) out.push_back({*prev, *here});
        prev = here;
    }
    return out;
}

// An ellipse 4.5 m long and 2.1 m wide at the car's ground level, turned with the heading but not
// following the relief. It is all or nothing: one point that cannot be projected gives none.
std::optional<std::vector<ScreenPos>> scene3d_shadow(const SceneCamera& camera, const Scene3dHeading& heading) {
    std::vector<ScreenPos> pts;
    pts.reserve(20);
    for (int k = 0; k < 20; ++k) {
        const double a = 2 * std::numbers::pi * k / 20;
        const double along = 2.25 * std::cos(a), across = 1.05 * std::sin(a);
        const Vec3d p{along * heading.forward[0] + across * heading.right[0],
                      along * heading.forward[1] + across * heading.right[1], 0.02};
        const auto s = project_point(camera, p);
        if (!s) return std::nullopt;
        pts.push_back(s->first);
    }
    return pts;
}

// Buildings get their ground heights from the relief; the car's faces are added after them and
// built from the attitude alone.
std::vector<ShadedFace> scene3d_solids(const Scene3dState& s, const Scene3dRelief& relief, double car_lat,
                                       double car_lon, const std::array<double, 9>& attitude,
                                       const SceneCamera* camera) {
    std::vector<ShadedFace> faces;
    if (s.buildings_on && s.buildings)
        append_building_faces(*s.buildings, car_lat, car_lon,
                              [&](double lat, double lon) { return relief.at_latlon(lat, lon); }, faces, camera);
    std::vector<ShadedFace> car = build_car_body(attitude);
    faces.insert(faces.end(), std::make_move_iterator(car.begin()), std::make_move_iterator(car.end()));
    return faces;
}

std::string scene3d_status_line(const Scene3dState& s, const Scene3dAttitude& a) {
    std::string line = localize_number_text(fmt::format("yaw {:.0f}°  pitch {:.1f}°  roll {:.1f}°", a.yaw / kScene3dRad,
                                                        a.pitch / kScene3dRad, a.roll / kScene3dRad));
    if (s.relief && s.terrain)
        line += std::holds_alternative<TerrainTiles>(*s.terrain) ? "   MapTiler Terrain-RGB" : "   Open-Meteo ~90 m";
    if (s.relief && s.terrain_job) line += tr("   relief en cours\u2026", "   terrain loading\u2026");
    if (s.buildings_on && s.buildings_job) line += tr("   immeubles en cours\u2026", "   buildings loading\u2026");
    return line;
}

std::string scene3d_cut_line(const std::string& line) {
    if (scene3d_char_count(line) <= kScene3dLineLimit) return line;
    std::size_t chars = 0, at = 0;
    while (at < line.size()) {
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) {
            // Stops at the first byte of the 90th character, so the bytes of the 89th stay whole
            // and the ellipsis brings the line to exactly 90.
            if (chars == kScene3dLineLimit - 1) break;
            ++chars;
        }
        ++at;
    }
    return line.substr(0, at) + "\u2026";
}

// An error of a layer that is switched off stays in the state but is not shown; the ground has no
// switch, so its error is shown whenever set.
std::vector<std::string> scene3d_error_lines(const Scene3dState& s) {
    std::vector<std::string> lines;
    const char* unavailable = tr(" indisponible : ", " unavailable: ");
    auto add = [&](const char* label, const std::optional<Msg>& error) {
        if (error) lines.push_back(scene3d_cut_line(label + std::string(unavailable) + error->text()));
    };
    if (s.relief) add(tr("relief", "terrain"), s.terrain_error);
    if (s.buildings_on) add(tr("immeubles", "buildings"), s.buildings_error);
    add(tr("texture sol", "ground texture"), s.ground_error);
    return lines;
}

} // namespace vorn
