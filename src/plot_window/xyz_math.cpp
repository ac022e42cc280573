// The rules of the 3D views that need no frame: projection, the cloud's
// cache, the planes' traces and the texts both views paint.
#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "base/i18n.h"
#include "core/interp.h"
#include "plot_window/curves.h"
#include "plot_window/xy.h"
#include "plot_window/xyz.h"
#include "base/numbers.h"

namespace vorn {

namespace {

// Floor for the span that normalise_points_3d divides by, so that a range of zero or negative
// width never divides by zero.
constexpr double kXyzEps = 2.220446049250313e-16;
// Degrees in one radian, rounded; used here for the angles shown in texts, not for the projection.
constexpr double kDegrees = 57.29578;

bool valid(const Dataset& ds, std::size_t channel) { return channel < ds.channels.size(); }

// The time base of a curve: its channel's own, else the recording's (an
// unknown channel included).
std::span<const double> time_base_or_recording(const PlotCurve& c, const Dataset& ds) {
    if (!valid(ds, c.channel_index)) return ds.time;
    return ds.channels[c.channel_index].time_base(ds.time);
}

// Rounds to the nearest byte and caps at 255. There is no lower bound, so callers must pass zero
// or more: converting a negative double to an unsigned byte is undefined.
std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::min(255.0, std::round(v))); }

} // namespace

bool XyzCacheKey::operator==(const XyzCacheKey& o) const {
    return x_channel == o.x_channel && y_channel == o.y_channel && z_channel == o.z_channel &&
           x_time_count == o.x_time_count && std::bit_cast<std::uint64_t>(lo) == std::bit_cast<std::uint64_t>(o.lo) &&
           std::bit_cast<std::uint64_t>(hi) == std::bit_cast<std::uint64_t>(o.hi) && x_version == o.x_version &&
           y_version == o.y_version && z_version == o.z_version;
}

// --- Projection --------------------------------------------------------------

View3d view_3d(float yaw, float pitch, float zoom, ImVec2 min, ImVec2 max, bool perspective) {
    View3d v;
    v.cy = std::cos(yaw);
    v.sy = std::sin(yaw);
    v.cp = std::cos(pitch);
    v.sp = std::sin(pitch);
    v.centre = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // Pixels per unit of the cube, from the shorter side so that it fits both ways. In an 800 by
    // 600 area at zoom 1 this is 312; a corner lies 0.866 from the centre, so 270 pixels at most
    // without perspective, inside the 300 available at any angle.
    v.scale = std::min(max.x - min.x, max.y - min.y) * 0.52f * zoom;
    v.perspective = perspective;
    return v;
}

ImVec2 project_point_3d(const View3d& v, Point3f p) {
    // The yaw turns the point about the vertical axis p[2]; the pitch then tilts the turned y
    // against p[2]. The order matters: swapped, a horizontal drag would no longer spin the cube
    // about its own upright axis.
    const float x = p[0] * v.cy + p[1] * v.sy;
    const float y = p[1] * v.cy - p[0] * v.sy;
    const float up = y * v.sp + p[2] * v.cp;
    float f = 1.0f;
    if (v.perspective) {
        const float depth = p[2] * v.sp - y * v.cp;
        // Depth 0 keeps the scale, 0.5 shrinks it to 0.84 and -0.5 enlarges it to 1.24. Inside the
        // unit cube the factor stays between 0.75 and 1.5; the bounds only matter for points far
        // outside, where the divisor nears zero or turns negative.
        f = std::min(std::max(2.6f / (2.6f + depth), 0.3f), 3.0f);
    }
    const float k = v.scale * f;
    // Screen y grows downwards, hence the minus sign.
    return ImVec2(v.centre.x + x * k, v.centre.y - up * k);
}

void project_points_perspective_3d(std::span<const Point3f> points, const View3d& v, std::vector<ImVec2>& out) {
    // out[i] stays the image of points[i], which callers rely on to get from a screen point back
    // to its sample. Resizing the caller's vector reuses its storage from one frame to the next.
    // Whether perspective applies is decided by the view, not by this function.
    out.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) out[i] = project_point_3d(v, points[i]);
}

std::vector<ImVec2> project_points_orthographic_3d(std::span<const Point3f> points, const View3d& v) {
    View3d flat = v;
    flat.perspective = false;
    std::vector<ImVec2> out;
    project_points_perspective_3d(points, flat, out);
    return out;
}

void turn_view_3d(float& yaw, float& pitch, float dx, float dy, float pitch_limit) {
    // A drag of 100 pixels turns by one radian. The yaw may grow without bound, as
    // yaw_degrees_reduced folds it for display; the pitch is held within the limit, which must not
    // be negative since std::clamp needs ordered bounds.
    yaw += dx * 0.01f;
    pitch = std::clamp(pitch + dy * 0.01f, -pitch_limit, pitch_limit);
}

void zoom_view_3d(float& zoom, double wheel_points, float zoom_lo, float zoom_hi) {
    // Without wheel movement the zoom is left exactly as it is, not even clamped.
    if (wheel_points == 0.0) return;
    // The exponential makes steps multiply: 100 points zoom by e^0.2, about 1.22, and -100 points
    // undo it, unless a limit was hit in between.
    zoom = std::clamp(static_cast<float>(zoom * std::exp(0.002 * wheel_points)), zoom_lo, zoom_hi);
}

std::optional<std::size_t> nearest_screen_point(std::span<const ImVec2> points, ImVec2 at, float radius) {
    std::optional<std::size_t> best;
    float best_d2 = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float dx = points[i].x - at.x, dy = points[i].y - at.y;
        const float d2 = dx * dx + dy * dy;
        // The strict comparison lets the first of several equally near points win, and a point
        // with a NaN coordinate never becomes the best.
        if (d2 < best_d2) {
            best_d2 = d2;
            best = i;
        }
    }
    // Squared distances spare the square root. A point exactly at the radius is not a hit.
    if (best && best_d2 < radius * radius) return best;
    return std::nullopt;
}

double yaw_degrees_reduced(float yaw) {
    // fmod keeps the sign of its input, so a negative yaw needs one more turn: -0.5 radian is
    // -28.6 degrees and becomes 331.4.
    double d = std::fmod(double(yaw) * kDegrees, 360.0);
    if (d < 0.0) d += 360.0;
    return d;
}

// Picks enough decimals to tell a hundredth of the range apart: 0 to 250 gives a step of 2.5 and
// no decimals, 0 to 5 gives 0.05, whose logarithm of -1.3 is floored to -2, hence two decimals.
int range_label_decimals(double min, double max) {
    const double r = (max - min) / 100.0;
    if (r >= 1.0) return 0;
    const double d = -std::floor(std::log10(r));
    // A reversed or NaN range ends up here as NaN, which must not reach the cast to int. A range
    // of zero width gives infinity instead, which the minimum below turns into 6.
    if (std::isnan(d)) return 0;
    return static_cast<int>(std::min(6.0, d));
}

std::string range_label_text(double value, int decimals) {
    return localize_number_text(fmt::format("{:.{}f}", value, decimals));
}

ui::Rgba faded_colour(ui::Rgba c, float factor) {
    // Alpha shrinks along with the colour, so a premultiplied colour stays consistent while it
    // fades.
    return ui::Rgba{byte_of(c.r * double(factor)), byte_of(c.g * double(factor)), byte_of(c.b * double(factor)),
                    byte_of(c.a * double(factor))};
}

ui::Rgba premultiplied_with_alpha(ui::Rgba c, std::uint8_t alpha) {
    // The alpha of c itself is ignored; its colour components are scaled by the new one. With
    // alpha 128 a component of 200 becomes 100.
    const double a = alpha / 255.0;
    return ui::Rgba{byte_of(c.r * a), byte_of(c.g * a), byte_of(c.b * a), alpha};
}

// --- X/Y/Z cloud -------------------------------------------------------------

std::vector<double> resample_xyz_axes(const Dataset& ds, std::span<const double> target, const PlotCurve& curve) {
    const std::span<const double> times = time_base_or_recording(curve, ds);
    std::span<const double> values;
    if (curve.display_values) values = *curve.display_values;
    else if (valid(ds, curve.channel_index)) values = ds.channels[curve.channel_index].values;
    // Same storage and same length mean the curve already lies on the target's times, so its
    // values are copied without interpolation. The copy has the length of the values, which may
    // differ from the target's; build_xyz_cache bounds its indices for that reason.
    if (times.data() == target.data() && times.size() == target.size())
        return std::vector<double>(values.begin(), values.end());
    return resample_linear(times, values, target);
}

Range widen_axis_range(double min, double max) {
    // A search for extrema that met no value arrives here as +infinity and -infinity and gets the
    // unit range.
    if (!std::isfinite(min) || !std::isfinite(max)) return {0.0, 1.0};
    if (min == max) {
        // A constant axis is given a width, five percent of the value but at least 0.5 on each
        // side: 200 becomes 190 to 210, and 0 becomes -0.5 to 0.5.
        const double d = std::max(0.05 * std::abs(min), 0.5);
        return {min - d, min + d};
    }
    return {min, max};
}

std::vector<Point3f> normalise_points_3d(std::span<const std::array<double, 3>> points,
                                         const std::array<Range, 3>& ranges) {
    std::vector<Point3f> out(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        for (int a = 0; a < 3; ++a) {
            const double span = std::max(ranges[a].second - ranges[a].first, kXyzEps);
            // Maps the range onto -0.5 to 0.5, the extent of the wire cube: in a range of 10 to
            // 30, the value 15 lands at -0.25.
            out[i][a] = static_cast<float>((points[i][a] - ranges[a].first) / span - 0.5);
        }
    return out;
}

// Infinite bounds stand for the whole recording. They never change, so while the view does not
// follow, a zoom in the linked views leaves the cache key alone.
Range xyz_period(const PlotWindow& w) {
    if (w.xyz_follow && w.linked_view_range) return *w.linked_view_range;
    return {-kInf, kInf};
}

// The integer division lets the stride rise only at whole multiples of the unit, so at most about
// twice the unit is kept. The floor of 1 keeps the sampling loop advancing and its reserve from
// dividing by zero.
std::size_t xyz_stride(std::size_t n) { return std::max<std::size_t>(1, n / kXyzStrideUnit); }

std::optional<XyzCacheKey> xyz_cache_key(const PlotWindow& w, const Dataset& ds) {
    // X and Y are both required; Z is the optional second entry of w.curves, and without it the
    // key's Z fields keep their defaults.
    if (w.xy_x_curves.empty() || w.curves.empty()) return std::nullopt;
    const PlotCurve& x = w.xy_x_curves.front();
    const PlotCurve& y = w.curves.front();
    XyzCacheKey key;
    key.x_channel = x.channel_index;
    key.y_channel = y.channel_index;
    if (w.curves.size() >= 2) {
        key.z_channel = w.curves[1].channel_index;
        key.z_version = w.curves[1].data_version;
    }
    // The sample count makes a time base that has grown or shrunk rebuild the cloud.
    key.x_time_count = time_base_or_recording(x, ds).size();
    const Range period = xyz_period(w);
    key.lo = period.first;
    key.hi = period.second;
    key.x_version = x.data_version;
    key.y_version = y.data_version;
    return key;
}

// Needs at least one X and one Y curve, which holds whenever xyz_cache_key returned a key. X's
// time base is the clock of the cloud: Y and Z are resampled onto it, so one index i addresses all
// three axes and the time.
XyzCache build_xyz_cache(const PlotWindow& w, const Dataset& ds, const XyzCacheKey& key) {
    XyzCache cache;
    cache.key = key;
    cache.has_z = w.curves.size() >= 2;
    const PlotCurve& xc = w.xy_x_curves.front();
    const std::span<const double> t = time_base_or_recording(xc, ds);
    std::span<const double> xs;
    if (xc.display_values) xs = *xc.display_values;
    else if (valid(ds, xc.channel_index)) xs = ds.channels[xc.channel_index].values;
    const std::vector<double> ys = resample_xyz_axes(ds, t, w.curves[0]);
    std::vector<double> zs;
    if (cache.has_z) zs = resample_xyz_axes(ds, t, w.curves[1]);

    std::size_t start = 0, n = t.size();
    const bool following = w.xyz_follow && w.linked_view_range;  // kMissedPeriod holds no sample
    if (following) {
        // Both ends of the period are included, and the times must be ascending for the searches
        // to hold. With times 0 to 4 and a period of 1 to 3, start is 1, end is 4 and n is 3.
        start = std::size_t(std::lower_bound(t.begin(), t.end(), key.lo) - t.begin());
        const std::size_t end = std::size_t(std::upper_bound(t.begin(), t.end(), key.hi) - t.begin());
        n = end > start ? end - start : 0;
    }
    // The stride follows the samples within the period, so zooming in a followed view brings out
    // finer detail.
    const std::size_t s = xyz_stride(n);
    // Values can be fewer than times. Z is left out of the limit because a missing Z reads as 0
    // below instead of dropping the point.
    const std::size_t limit = std::min({t.size(), xs.size(), ys.size()});
    std::vector<std::array<double, 3>> kept;
    kept.reserve(n / s + 1);
    for (std::size_t k = 0; k < n; k += s) {
        const std::size_t i = start + k;
        if (i >= limit) continue;
        const double x = xs[i], y = ys[i], z = cache.has_z && i < zs.size() ? zs[i] : 0.0;
        // One non-finite coordinate drops the whole sample. The point and its time are appended
        // together, so cache.times[i] belongs to cache.points[i]; the view's cursor mark and its
        // click both depend on that.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        kept.push_back({x, y, z});
        cache.times.push_back(t[i]);
    }
    // The ranges come from the kept points alone, not from samples the stride skipped. Without Z,
    // every z is 0, its range widens to -0.5 to 0.5, and the cloud lies flat at mid-height of the
    // cube.
    for (int a = 0; a < 3; ++a) {
        double lo = kInf, hi = -kInf;
        for (const auto& p : kept) {
            lo = std::min(lo, p[a]);
            hi = std::max(hi, p[a]);
        }
        cache.ranges[a] = widen_axis_range(lo, hi);
    }
    cache.points = normalise_points_3d(kept, cache.ranges);
    return cache;
}

// Returns true only when the cloud was rebuilt. Losing the X or Y curve drops the cache, so no
// stale cloud is painted.
bool update_xyz_cache(PlotWindow& w, const Dataset& ds) {
    const std::optional<XyzCacheKey> key = xyz_cache_key(w, ds);
    if (!key) {
        w.xyz_cache.reset();
        return false;
    }
    if (w.xyz_cache && w.xyz_cache->key == *key) return false;
    w.xyz_cache = build_xyz_cache(w, ds, *key);
    return true;
}

std::string xyz_status_text(float yaw, float pitch, float zoom, std::size_t points, bool perspective) {
    return localize_number_text(fmt::format("\u03b8 {:>4.0f}\u00b0   \u03c6 {:>3.0f}\u00b0   \u00d7{:.2f}   {} pts{}",
                                            yaw_degrees_reduced(yaw), double(pitch) * kDegrees, zoom, points,
                                            perspective ? "   persp." : ""));
}

std::string xyz_axis_title(char axis, const Dataset& ds, std::size_t channel) {
    return fmt::format("{} \u2014 {}", axis, channel_label(ds, channel));
}

// --- Per-curve planes --------------------------------------------------------

std::vector<std::size_t> visible_curve_indices_3d(const std::vector<PlotCurve>& curves) {
    return visible_curves(curves);
}

Range planes_time_span(const PlotWindow& w, const Dataset& ds) {
    // A missed period is passed on before the other cases, so that it is not replaced by the whole
    // recording. Any range returned after this test has a positive width, which plane_trace
    // divides by.
    if (missed_period(w.linked_view_range)) return kMissedPeriod;
    if (w.linked_view_range && w.linked_view_range->second > w.linked_view_range->first) return *w.linked_view_range;
    if (!ds.time.empty() && ds.time.front() < ds.time.back()) return {ds.time.front(), ds.time.back()};
    return {0.0, 1.0};
}

float plane_depth(std::size_t k, std::size_t n) {
    if (n <= 1) return 0.0f;
    // Spreads the planes evenly from -0.45 to 0.45: four of them lie at -0.45, -0.15, 0.15 and
    // 0.45. A single one stays in the middle, which also avoids dividing by zero.
    return float(k) * 0.9f / float(n - 1) - 0.45f;
}

std::size_t step_front_curve(std::size_t front, std::size_t n, bool next) {
    if (n < 2) return front;
    // Wraps around at both ends. Adding n before subtracting 1 keeps the unsigned index from
    // underflowing: with three curves, the one before 0 is 2.
    return next ? (front + 1) % n : (front + n - 1) % n;
}

Range plane_value_range(const PlotCurve& c) { return widen_axis_range(c.full_min, c.full_max); }

PlaneTrace plane_trace(const PlotCurve& c, const Dataset& ds, Range span, float depth, Range values) {
    PlaneTrace out;
    const std::span<const double> t = time_base_or_recording(c, ds);
    std::span<const double> v;
    if (c.display_values) v = *c.display_values;
    else if (valid(ds, c.channel_index)) v = ds.channels[c.channel_index].values;
    // The span is in displayed time and the samples in the curve's own, so the shift is taken off
    // before searching: for a span of 10 to 20 and a shift of 2, samples from 8 to 18 are used.
    const auto first = std::size_t(std::lower_bound(t.begin(), t.end(), span.first - c.shift_x) - t.begin());
    const auto end = std::size_t(std::upper_bound(t.begin(), t.end(), span.second - c.shift_x) - t.begin());
    // Fewer than two samples make no line, so the trace stays empty.
    if (end <= first || end - first < 2) return out;
    const std::size_t m = end - first;
    // Thins long traces: 2100 samples are read three apart, and up to 1399 are all read.
    const std::size_t s = std::max<std::size_t>(1, m / 700);
    const std::size_t limit = std::min(t.size(), v.size());
    const double width = span.second - span.first;
    const double vspan = values.second - values.first;
    for (std::size_t i = first; i < end && i < limit; i += s) {
        if (!std::isfinite(v[i])) continue;
        // Time fills -0.6 to 0.6 across the plane. Values fill -0.38 to 0.38, and those outside
        // the given range are held at its edge.
        const double x = (t[i] + c.shift_x - span.first) / width * 1.2 - 0.6;
        const double z = std::clamp((v[i] - values.first) / vspan, 0.0, 1.0) * 0.76 - 0.38;
        out.points.push_back({float(x), depth, float(z)});
        // Stored in displayed time, with the shift put back, to match the span and the cursor.
        out.times.push_back(t[i] + c.shift_x);
    }
    return out;
}

double plane_value_at(const PlotCurve& c, const Dataset& ds, double t) {
    std::span<const double> v;
    if (c.display_values) v = *c.display_values;
    else if (valid(ds, c.channel_index)) v = ds.channels[c.channel_index].values;
    const std::optional<std::size_t> i = xy_cursor_sample(time_base_or_recording(c, ds), t - c.shift_x);
    // The index comes from the time base, which may be longer than the values; such a sample reads
    // as NaN, like a missing one.
    return i && *i < v.size() ? v[*i] : kNaN;
}

std::string planes_legend_line(const PlotCurve& c, const Dataset& ds, double cursor, std::optional<double> datum,
                               bool front_mark) {
    const double value = plane_value_at(c, ds, cursor);
    std::string line = xy_readout_text(channel_label(ds, c.channel_index), value);
    if (datum) {
        const double ref = plane_value_at(c, ds, *datum);
        // The difference is shown only when both the cursor and the datum fall on a finite value.
        if (std::isfinite(value) && std::isfinite(ref))
            line += localize_number_text(fmt::format("  \u0394{:+.3f}", value - ref));
    }
    return front_mark ? "\u25b6 " + line : line;
}

std::string planes_status_text(float yaw, float pitch, float zoom) {
    return localize_number_text(fmt::format(
        "\u03b8 {:>4.0f}\u00b0   \u03c6 {:>3.0f}\u00b0   \u00d7{:.2f}   {}", yaw_degrees_reduced(yaw),
        double(pitch) * kDegrees, zoom,
        tr("glisser : pivoter \u00b7 molette : zoom \u00b7 PgUp/PgDn : premier plan",
           "drag: rotate \u00b7 wheel: zoom \u00b7 PgUp/PgDn: front curve")));
}

} // namespace vorn
