/*
 * Turns a recording's latitude and longitude channels into a drawable track, a position with
 * heading at one instant, track pieces by time range and a colour scale. The whole track is
 * resampled on the latitude channel's time base, while a single instant takes the nearest sample
 * of each channel on its own base. The pieces are cut from the filtered track, so fixes dropped
 * there are missing from them too.
 */
#include "core/geo/map_track.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/filters.h"
#include "core/gps_pairs.h"
#include "core/laps/lap_split.h"
#include "base/numbers.h"

namespace vorn {

namespace {

// Index of the sample of channel `index` nearest to `t` among the first
// min(times, values) samples; ties go to the earlier one.
std::optional<std::size_t> nearest_index(std::span<const double> times, std::size_t count, double t) {
    // Times and values may differ in length; only indices present in both are usable.
    const std::size_t n = std::min(times.size(), count);
    if (n == 0) return std::nullopt;
    const auto first = times.begin();
    // The binary search needs ascending times. It gives the first time not before t, so the
    // nearest sample is that one or its predecessor: for times 0, 1, 2 and t = 1.5 the distances
    // tie and index 1 wins.
    std::size_t j = static_cast<std::size_t>(std::lower_bound(first, first + static_cast<std::ptrdiff_t>(n), t) - first);
    if (j >= n) return n - 1;
    if (j > 0 && std::abs(t - times[j - 1]) <= std::abs(times[j] - t)) return j - 1;
    return j;
}

} // namespace

// The calibrated value of the sample nearest to t, without interpolation. NaN stands for a bad
// index or a channel without samples, so callers test with isfinite.
double channel_value_at(const Dataset& ds, std::size_t index, double t) {
    if (index >= ds.channels.size()) return kNaN;
    const Channel& ch = ds.channels[index];
    const std::vector<double>& base = ch.time_base(ds.time);
    const auto j = nearest_index(base, ch.values.size(), t);
    if (!j) return kNaN;
    return calibrate(ch, ch.values[*j]);
}

std::vector<double> channel_on_time_base(const Dataset& ds, std::span<const double> time_base, std::size_t index) {
    return channel_values_f64(ds, time_base, index);
}

MapTrack extract_gps_track(const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
                           std::optional<std::string_view> color) {
    MapTrack out;
    const auto ilat = ds.find_channel(lat_name);
    const auto ilng = ds.find_channel(lng_name);
    if (!ilat || !ilng) return out;
    // Latitude's time base is the reference: longitude, validity and colour are brought onto it so
    // that one index means one instant.
    const std::vector<double>& t = ds.channels[*ilat].time_base(ds.time);
    const std::vector<double> lat = channel_on_time_base(ds, t, *ilat);
    const std::vector<double> lng = channel_on_time_base(ds, t, *ilng);
    std::optional<std::vector<double>> valid;
    if (auto iv = ds.find_channel_suffix("gps_valid")) valid = channel_on_time_base(ds, t, *iv);
    const bool want_color = color.has_value();
    std::vector<double> col;
    if (want_color) {
        if (auto ic = ds.find_channel(*color)) {
            col = channel_on_time_base(ds, t, *ic);
            const Filter& f = ds.channels[*ic].filter;
            // Filtered over the full series, before any fix is dropped, so that values still match
            // t index by index.
            if (f.kind != FilterKind::None) col = apply_channel_filter(f, t, col);
        }
    }
    const std::size_t n = std::min({t.size(), lat.size(), lng.size()});
    out.points.reserve(n);
    out.pairs.reserve(n);
    out.times.reserve(n);
    if (want_color) out.color_values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double la = lat[i], lo = lng[i];
        if (!std::isfinite(la) || !std::isfinite(lo)) continue;
        // A NaN validity fails the comparison and drops the fix.
        if (valid && !(i < valid->size() && (*valid)[i] >= 0.5)) continue;
        if (std::abs(lo) > 180 || std::abs(la) > 90) continue;
        // Exactly (0, 0) counts as no fix; a zero in just one coordinate is kept.
        if (la == 0 && lo == 0) continue;
        // points holds (longitude, latitude) and pairs (latitude, longitude). They grow together
        // with times, and with color_values when a colour is wanted, so an index is valid across
        // them.
        out.points.emplace_back(lo, la);
        out.pairs.emplace_back(la, lo);
        out.times.push_back(t[i]);
        if (want_color) out.color_values.push_back(i < col.size() ? col[i] : kNaN);
        out.lat_min = std::min(out.lat_min, la);
        out.lat_max = std::max(out.lat_max, la);
        out.lng_min = std::min(out.lng_min, lo);
        out.lng_max = std::max(out.lng_max, lo);
    }
    // Without a colour channel of that name the list stays empty, not all NaN.
    if (want_color && !ds.find_channel(*color)) out.color_values.clear();
    return out;
}

// Returns nothing without a usable fix, but a position without a heading when the direction cannot
// be told.
std::optional<GpsPosition> gps_position_at(const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
                                           const std::optional<SlipSource>& slip, double t) {
    auto ilat = ds.find_channel(lat_name);
    auto ilng = ds.find_channel(lng_name);
    if (!ilat || !ilng) {
        const auto idx = gps_channel_indices(ds);
        if (!idx) return std::nullopt;
        // Both indices are replaced even if one name was found, so the two coordinates come from
        // the same pair.
        ilat = idx->first;
        ilng = idx->second;
    }
    GpsPosition pos;
    pos.lat = channel_value_at(ds, *ilat, t);
    pos.lng = channel_value_at(ds, *ilng, t);
    if (!std::isfinite(pos.lat) || !std::isfinite(pos.lng) || (pos.lat == 0 && pos.lng == 0)) return std::nullopt;

    const std::vector<double>& base = ds.channels[*ilat].time_base(ds.time);
    if (base.size() > 1) {
        const std::size_t last = base.size() - 1;
        const std::size_t j =
            std::min(static_cast<std::size_t>(std::lower_bound(base.begin(), base.end(), t) - base.begin()), last);
        // The direction is taken over a chord from three samples before to three after, shortened
        // at the ends of the recording: with ten samples and j = 1 it runs from sample 0 to sample
        // 4.
        const double t0 = base[j >= 3 ? j - 3 : 0];
        const double t1 = base[std::min(j + 3, last)];
        const double lat0 = channel_value_at(ds, *ilat, t0), lng0 = channel_value_at(ds, *ilng, t0);
        const double lat1 = channel_value_at(ds, *ilat, t1), lng1 = channel_value_at(ds, *ilng, t1);
        // A degree of longitude shrinks with the cosine of the latitude; at 60 degrees it is worth
        // half a degree of latitude.
        const double mid = (lat0 + lat1) / 2 * std::numbers::pi / 180;
        const double east = std::cos(mid) * (lng1 - lng0);
        const double north = lat1 - lat0;
        // NaN on either side fails both comparisons: no heading then either.
        if (std::abs(east) >= 1e-12 || std::abs(north) >= 1e-12) {
            // Radians clockwise from north: movement due east gives pi / 2.
            double h = std::atan2(east, north);
            if (slip) {
                if (auto is = ds.find_channel(slip->name)) {
                    const double s = channel_value_at(ds, *is, t);
                    // Slip is read in degrees. The sum is not wrapped, so the heading can run past
                    // pi; a missing or non-finite slip leaves it uncorrected.
                    if (std::isfinite(s)) h += slip->sign * s * std::numbers::pi / 180;
                }
            }
            if (std::isfinite(h)) pos.heading = h;
        }
    }
    return pos;
}

// Gives one entry per range, in the same order, empty when no fix falls inside. Both bounds are
// included: with fixes at 0, 1, 2, 3 the range 1 to 2 gives two points.
std::vector<std::vector<std::pair<double, double>>> track_segments_by_range(
    const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
    std::span<const std::pair<double, double>> ranges) {
    std::vector<std::vector<std::pair<double, double>>> out;
    if (ranges.empty()) return out;
    const MapTrack track = extract_gps_track(ds, lat_name, lng_name);
    out.reserve(ranges.size());
    for (const auto& [start, end] : ranges) {
        const auto i0 = static_cast<std::size_t>(
            std::lower_bound(track.times.begin(), track.times.end(), start) - track.times.begin());
        const auto i1 = static_cast<std::size_t>(
            std::upper_bound(track.times.begin(), track.times.end(), end) - track.times.begin());
        // A reversed range can put i0 after i1; it yields an empty piece instead of an invalid
        // iterator pair.
        if (i0 <= i1 && i1 <= track.points.size())
            out.emplace_back(track.points.begin() + static_cast<std::ptrdiff_t>(i0),
                             track.points.begin() + static_cast<std::ptrdiff_t>(i1));
        else
            out.emplace_back();
    }
    return out;
}

std::pair<double, double> track_color_range(std::span<const double> color_values) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : color_values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // No finite value, or a constant series such as 5, 5, falls back to 0 to 1, so the upper bound
    // is always above the lower.
    if (!std::isfinite(lo) || !(hi > lo)) return {0.0, 1.0};
    return {lo, hi};
}

} // namespace vorn
