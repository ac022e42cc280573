/*
 * Turns a recording's position channels into a smoothed track in metres and answers what a replay
 * asks of it. refresh_track_cache must run first: it picks the channels, compares a key and
 * rebuilds the cache in full, remakes the average alone, or leaves it be. A rebuild goes from
 * fixes to raw points, to thinned points with their times, to smoothed points with the same
 * indices. Position and heading lookups read the smoothed points, the height lookup the raw ones.
 * The replay and pose steps keep their state in the caller's variables.
 */
#include "core/view3d/track_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/interp.h"
#include "core/view3d/channel_lookup.h"

namespace vorn {

namespace {

constexpr double kTrackPi = 3.141592653589793;
constexpr double kTrackDeg = kTrackPi / 180.0;
constexpr double kTrackE2 = 0.0066943799901413165;
constexpr double kTrackA = 6378137.0;
constexpr double kTrackLookAhead = 0.12;  // s of smoothing of the pose
constexpr double kTrackJump = 20.0;       // m: farther targets are jumped to

// Candidate names, tried against the recording when the cache has no usable latitude name.
constexpr std::array<std::string_view, 4> kTrackLatNames{"gps_rtk_lat", "gps_lat", "GPS_Lat", "fused_lat"};
constexpr std::array<std::string_view, 4> kTrackLonNames{"gps_rtk_lng", "gps_lng", "GPS_Long", "fused_lon"};
constexpr std::array<std::string_view, 4> kTrackAltNames{"gps_rtk_alt", "gps_alt", "altitude", "GPS_Alt"};

double track_dist(const Vec3d& a, const Vec3d& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A channel's values on the latitude's times: its own when both share one
// time base, else resampled into `scratch` (NaN outside the channel's span).
std::span<const double> track_on_times(const Dataset& ds, const Channel& ch, const std::vector<double>& times,
                                       std::vector<double>& scratch) {
    const std::vector<double>& own = ch.time_base(ds.time);
    // Returns a view of the dataset's own values, with no copy. The other branch returns a view of
    // scratch, which holds until that buffer is next changed.
    if (same_time_base(own, times)) return ch.values;
    resample_linear_into(own, ch.values, times, scratch);
    return scratch;
}

// An empty name stands for a channel that was not found, so callers handle one case, the null
// pointer.
const Channel* track_channel(const Dataset& ds, const std::string& name) {
    if (name.empty()) return nullptr;
    const auto at = ds.find_channel(name);
    return at ? &ds.channels[*at] : nullptr;
}

// Sizes every output of a rebuild; the buffers keep their storage, so a
// rebuild of the same recording neither allocates nor clears them first.
void track_size_outputs(TrackCache& c, std::size_t raw, std::size_t kept) {
    c.raw.resize(raw);
    c.raw_times.resize(raw);
    c.thinned.resize(kept);
    c.times.resize(kept);
    c.smoothed.resize(kept);
}

// The moving average of the thinned points over [t − w, t + w]: a
// two-pointer sweep carrying the window's sum (sorted times make each
// pointer move forward only).
void track_smooth(TrackCache& c, float smoothing_s) {
    // Half the smoothing time on either side. A negative or non-finite setting becomes 0, which
    // averages a point just with those sharing its time.
    const double w = std::isfinite(smoothing_s) ? std::max(double(smoothing_s) / 2.0, 0.0) : 0.0;
    const std::size_t k = std::min(c.thinned.size(), c.times.size());
    c.smoothed.resize(k);
    const Vec3d* const kept = c.thinned.data();
    const double* const kept_t = c.times.data();
    Vec3d* const smoothed = c.smoothed.data();
    std::size_t lo = 0, hi = 0;
    // The window starts as point 0 alone, so the sum must already hold it.
    Vec3d sum = k == 0 ? Vec3d{0, 0, 0} : kept[0];
    for (std::size_t i = 0; i < k; ++i) {
        const double t = kept_t[i];
        // The first condition brings the point itself into the window even if times are out of
        // order. With times 0, 1, 2, 3 and w = 1, point 0 averages two points and point 1 averages
        // three: the window is cut short at the ends, not padded.
        while (hi < i || (hi + 1 < k && kept_t[hi + 1] <= t + w)) {
            ++hi;
            for (int a = 0; a < 3; ++a) sum[a] += kept[hi][a];
        }
        // Stopping at i keeps at least one point in the window, so the count below is not 0.
        while (lo < i && kept_t[lo] < t - w) {
            for (int a = 0; a < 3; ++a) sum[a] -= kept[lo][a];
            ++lo;
        }
        const double count = double(hi - lo + 1);
        for (int a = 0; a < 3; ++a) smoothed[i][a] = sum[a] / count;
    }
}

// Projects the fixes onto a flat plane around the first usable one, as metres east, north and up,
// and thins them in the same pass. It counts on refresh_track_cache having reset the origin and
// the range, because the early returns leave them untouched.
void track_build(TrackCache& c, const Dataset& ds, float smoothing_s) {
    const Channel* lat = track_channel(ds, c.latitude);
    const Channel* lon = track_channel(ds, c.longitude);
    if (!lat || !lon) {
        track_size_outputs(c, 0, 0);
        return;
    }
    const std::vector<double>& times = lat->time_base(ds.time);
    // Longitude and altitude have a scratch buffer each, as both views are read together in the
    // loop.
    const std::span<const double> lons = track_on_times(ds, *lon, times, c.lon_scratch);
    std::span<const double> alts;
    if (const Channel* alt = track_channel(ds, c.altitude)) alts = track_on_times(ds, *alt, times, c.alt_scratch);
    // A missing or short altitude does not cut the track; latitude, its times and longitude do.
    const std::size_t n = std::min({lat->values.size(), times.size(), lons.size()});

    // Written by index into buffers sized for every fix, cut to the count at the end.
    track_size_outputs(c, n, n);
    // These pointers hold until the buffers are next resized, after the loop.
    Vec3d* const raw = c.raw.data();
    double* const raw_t = c.raw_times.data();
    Vec3d* const kept = c.thinned.data();
    double* const kept_t = c.times.data();
    const double* const lats = lat->values.data();
    std::size_t n_raw = 0, n_kept = 0;

    double m0 = 0, n0 = 0, lat0 = 0, lon0 = 0, h0 = 0;
    bool have_origin = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double phi = lats[i], lam = lons[i], t = times[i];
        // Also drops the times outside the longitude's span, where resampling gives NaN.
        if (!std::isfinite(phi) || !std::isfinite(lam) || !std::isfinite(t)) continue;
        // Exactly 0, 0 is treated as no fix. A point on the equator with another longitude is
        // kept.
        if (phi == 0.0 && lam == 0.0) continue;
        // An altitude channel shorter than the latitude reads as missing.
        const double alt = i < alts.size() && std::isfinite(alts[i]) ? alts[i] : 0.0;
        // The first usable fix becomes point (0, 0, 0), and the metres per radian are worked out
        // once, at its latitude.
        if (!have_origin) {
            lat0 = phi;
            lon0 = lam;
            h0 = alt;
            const double s = std::sin(phi * kTrackDeg);
            const double w = 1.0 - kTrackE2 * s * s;
            // The ellipsoid's radius of curvature along the meridian; the next line gives the
            // radius of the circle of latitude. At 45° a degree comes to about 111,132 m north and
            // 78,847 m east, hence two separate factors.
            m0 = 6335439.3272928195 / (w * std::sqrt(w));
            n0 = kTrackA / std::sqrt(w) * std::cos(phi * kTrackDeg);
            have_origin = true;
        }
        const Vec3d p{n0 * (lam - lon0) * kTrackDeg, m0 * (phi - lat0) * kTrackDeg, alt - h0};
        // Absurd but finite degrees can still overflow the metres.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
        raw[n_raw] = p;
        raw_t[n_raw] = t;
        ++n_raw;
        // Thinning: points within a millimetre of the last kept one add nothing.
        if (n_kept > 0) {
            // Compares with the last kept point and not the previous fix, so a slow creep adds up
            // until it passes the threshold.
            const Vec3d& q = kept[n_kept - 1];
            const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            // Squared metres: 1e-6 is one millimetre squared, which spares a square root per fix.
            if (!(dx * dx + dy * dy + dz * dz > 1e-6)) continue;
        }
        kept[n_kept] = p;
        kept_t[n_kept] = t;
        ++n_kept;
    }
    // Shrinks the buffers to what was written, so the unused tail is not read as points.
    track_size_outputs(c, n_raw, n_kept);
    if (!have_origin) return;
    c.origin = std::array<double, 2>{lat0, lon0};
    c.height_origin = h0;

    track_smooth(c, smoothing_s);
    // A track with a single kept point has no length in time and keeps the 0 to 1 range set by the
    // caller.
    if (n_kept > 0 && kept_t[0] < kept_t[n_kept - 1]) {
        c.start = kept_t[0];
        c.end = kept_t[n_kept - 1];
    }
}

// The index of the segment that holds t: the count of times before t,
// kept within [1, n − 1] (n ≥ 2).
std::size_t track_segment(const std::vector<double>& times, std::size_t n, double t) {
    // With times 0, 1, 2, 3, t = 1.5 has two before it and gives segment 2, between points 1 and
    // 2. Times before the start give 1 and times past the end give 3, so i - 1 and i are valid
    // indices.
    const std::size_t before = std::size_t(std::lower_bound(times.begin(), times.begin() + std::ptrdiff_t(n), t) - times.begin());
    return std::clamp<std::size_t>(before, 1, n - 1);
}

} // namespace

// Whole milliseconds make the cache key compare exactly and let changes too small to reach the
// next one pass without work. NaN and negatives give 0, and the cap comes before the cast, which
// is undefined out of range.
std::uint32_t track_smoothing_ms(float smoothing_s) {
    const double ms = double(smoothing_s) * 1000.0;
    if (!(ms > 0)) return 0;
    if (ms >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(ms);
}

// Returns true when the points were made again, so a caller can tell when what it derived from
// them is stale.
bool refresh_track_cache(TrackCache& c, const Dataset& ds, float smoothing_s, std::uint64_t revision) {
    // The names are chosen again when the cached latitude is absent from this recording, not on
    // each call.
    if (c.latitude.empty() || !ds.find_channel(c.latitude)) {
        c.latitude = first_present_channel(ds, kTrackLatNames);
        c.longitude = first_present_channel(ds, kTrackLonNames);
        c.altitude = first_present_channel(ds, kTrackAltNames);
    }
    // The longest channel stands for the recording's size, so samples that lengthen it change the
    // key.
    std::size_t length = 0;
    for (const Channel& ch : ds.channels) length = std::max(length, ch.values.size());
    if (ds.channels.empty()) length = ds.time.size();
    TrackKey key{c.latitude, length, track_smoothing_ms(smoothing_s), revision};
    // An empty track does not count as up to date: without usable fixes the build is tried again
    // on the next call.
    if (c.key == key && !c.raw.empty()) return false;
    // Only the smoothing changed (its slider being dragged): the fixes, their
    // thinning and the track's range stand; the average alone is made again.
    if (c.key && !c.raw.empty() && c.key->latitude == key.latitude && c.key->length == key.length &&
        c.key->revision == key.revision) {
        c.key = std::move(key);
        track_smooth(c, smoothing_s);
        return true;
    }

    // The point buffers are sized by the build itself, keeping their storage.
    c.key = std::move(key);
    // Defaults for a recording without a track; they are set before the build, which overwrites
    // them when it finds fixes.
    c.start = 0.0;
    c.end = 1.0;
    c.origin.reset();
    c.height_origin.reset();
    track_build(c, ds, smoothing_s);
    return true;
}

std::optional<Vec3d> track_position_at(const TrackCache& track, double t) {
    const std::size_t n = std::min(track.smoothed.size(), track.times.size());
    if (n == 0) return std::nullopt;
    if (n == 1) return track.smoothed[0];
    const std::size_t i = track_segment(track.times, n, t);
    const double t0 = track.times[i - 1], t1 = track.times[i];
    // Equal times would divide by 0 below.
    if (t1 <= t0) return track.smoothed[i - 1];
    // The clamp holds the first point before the start and the last one after the end instead of
    // extrapolating.
    double f = std::clamp((t - t0) / (t1 - t0), 0.0, 1.0);
    // A NaN time gets through the clamp as NaN; it then gives the first point.
    if (!std::isfinite(f)) f = 0.0;
    const Vec3d& a = track.smoothed[i - 1];
    const Vec3d& b = track.smoothed[i];
    return Vec3d{a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

// Takes the direction over several points, as a single short segment would pass on the jitter of
// the fixes. In segment 10 it runs from point 7 to point 12, with fewer near the ends.
double track_heading_at(const TrackCache& track, double t) {
    const std::size_t n = std::min(track.smoothed.size(), track.times.size());
    if (n < 2) return 0.0;
    const std::size_t i = track_segment(track.times, n, t);
    const std::size_t a = std::min(i + 2, n - 1);
    const std::size_t b = i >= 3 ? i - 3 : 0;
    const Vec3d& pa = track.smoothed[a];
    const Vec3d& pb = track.smoothed[b];
    // Within 5 cm the direction means little, so the heading falls back to 0, north.
    if (!(track_dist(pa, pb) > 0.05)) return 0.0;
    // East comes first, so the angle runs from north towards east: a move due east gives π/2.
    return std::atan2(pa[0] - pb[0], pa[1] - pb[1]);
}

// Integer division: 7,999 points give 1 and 10,000 give 2, which leaves 5,000 to draw.
std::size_t track_line_stride(std::size_t points) { return std::max<std::size_t>(1, points / 4000); }

// Advances the cursor by the real time since the last step times the speed: 16 ms at double speed
// adds 0.032 s. Returns whether the replay was playing on entry, so the step that reaches the end
// still returns true.
bool replay_step(bool& playing, std::optional<ReplayClock::time_point>& clock, ReplayClock::time_point now,
                 double speed, double end, double& cursor) {
    if (!playing) {
        // Forgetting the clock keeps the pause from being added on resuming; the first step after
        // it just starts the clock again.
        clock.reset();
        return false;
    }
    if (clock) cursor += std::chrono::duration<double>(now - *clock).count() * speed;
    if (cursor >= end) {
        cursor = end;
        playing = false;
        clock.reset();
        return true;
    }
    clock = now;
    return true;
}

// Bounds the step so that a long stall moves the pose as 0.1 s would. The lower bound keeps it
// above 0, which next_frame_rate needs of its dt.
double pose_frame_time(double frame_seconds) {
    if (!std::isfinite(frame_seconds)) return 0.1;
    return std::clamp(frame_seconds, 0.001, 0.1);
}

// A running average: an estimate of 30 and a frame of 1/60 s give 27.6 + 4.8 = 32.4.
float next_frame_rate(float estimate, double dt) { return float(0.92 * double(estimate) + 0.08 / dt); }

bool glide_car_pose(std::optional<Vec3d>& position, std::optional<double>& heading, const Vec3d& target,
                    double target_heading, double dt) {
    // The exponential makes the glide independent of the frame rate: two steps of 0.06 s cover the
    // same 63 % as one of 0.12 s.
    const double alpha = 1.0 - std::exp(-dt / kTrackLookAhead);
    if (position && track_dist(*position, target) < kTrackJump) {
        for (int a = 0; a < 3; ++a) (*position)[a] += alpha * (target[a] - (*position)[a]);
    } else {
        position = target;
    }
    if (heading) {
        // The short way round: a turn from 0 to 350° is one of −10°.
        const double delta = std::remainder(target_heading - *heading, 2 * kTrackPi);
        *heading += alpha * delta;
    } else {
        heading = target_heading;
    }
    // Measured after the move: true while the car is still over 2 cm from its target and another
    // frame is worth drawing. The heading does not count.
    return track_dist(*position, target) > 0.02;
}

bool follow_car(Vec3d& orbit_target, const Vec3d& car, double dt) {
    // Measured before the move, unlike in glide_car_pose, so it tells whether this call had some
    // way to go.
    const bool far = track_dist(orbit_target, car) > 0.02;
    const double k = 1.0 - std::exp(-8.0 * dt);
    for (int a = 0; a < 3; ++a) orbit_target[a] += k * (car[a] - orbit_target[a]);
    return far;
}

// Builds a quaternion from half angles, roll applied first, then pitch, then yaw, and expands it
// to a matrix stored by columns. Angles are in radians.
std::array<double, 9> car_attitude(double yaw, double pitch, double roll) {
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    const double w = cr * cp * cy + sr * sp * sy, x = sr * cp * cy - cr * sp * sy;
    const double y = cr * sp * cy + sr * cp * sy, z = cr * cp * sy - sr * sp * cy;
    // R takes body axes to north, east, down; the scene is east, north, up.
    const double r00 = 1 - 2 * (y * y + z * z), r01 = 2 * (x * y - w * z), r02 = 2 * (x * z + w * y);
    const double r10 = 2 * (x * y + w * z), r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - w * x);
    const double r20 = 2 * (x * z - w * y), r21 = 2 * (y * z + w * x), r22 = 1 - 2 * (x * x + y * y);
    // Swaps the first two rows and negates the third. With zero angles the body's x axis points
    // north, y east and z down; a positive pitch raises the x axis.
    return {r10, r00, -r20, r11, r01, -r21, r12, r02, -r22};
}

std::array<double, 9> car_attitude_at(const Dataset& ds, double t, double heading) {
    double yaw = heading;
    // The fused yaw wins over the GPS course, and the caller's heading serves when neither has a
    // value. The channels are in degrees, the heading already in radians.
    if (auto v = channel_value_nearest(ds, "fused_yaw", t)) yaw = *v * kTrackDeg;
    else if (auto c = channel_value_nearest(ds, "gps_course", t)) yaw = *c * kTrackDeg;
    // A missing pitch or roll reads as level.
    const double pitch = channel_value_nearest(ds, "fused_pitch", t).value_or(0.0) * kTrackDeg;
    const double roll = channel_value_nearest(ds, "fused_roll", t).value_or(0.0) * kTrackDeg;
    return car_attitude(yaw, pitch, roll);
}

std::vector<ShadedFace> car_faces_at(const std::array<double, 9>& attitude, const Vec3d& position) {
    std::vector<ShadedFace> faces = build_car_body(attitude);
    // Moved after the body is built with its rotation, since rotating afterwards would swing the
    // car about the scene's origin.
    for (ShadedFace& f : faces)
        for (Vec3d& v : f.vertices)
            for (int a = 0; a < 3; ++a) v[a] += position[a];
    return faces;
}

// Scans the raw fixes, so the height is a measured one, relative to the origin's, and not an
// average. The cost grows with the recording's length. An empty track gives 0, and on a tie the
// earlier fix wins.
double track_height_near(const TrackCache& track, const Vec3d& p) {
    double best = std::numeric_limits<double>::infinity(), h = 0.0;
    for (const Vec3d& q : track.raw) {
        const double d = track_dist(p, q);
        if (d < best) {
            best = d;
            h = q[2];
        }
    }
    return h;
}

} // namespace vorn
