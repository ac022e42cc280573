#pragma once
// What the GPS map draws, read straight from the recording: the cleaned track
// with its times and colour values, per-range pieces of it for lap paths, and
// the car position and heading at any time. No state of their own.
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.h"

namespace vorn {

struct MapTrack {
    std::vector<std::pair<double, double>> points; // (longitude, latitude), degrees: what the map projects
    std::vector<std::pair<double, double>> pairs;  // (latitude, longitude): heading and thumbnail
    std::vector<double> times;                     // s, on the latitude channel's time base
    std::vector<double> color_values;              // empty without a colour channel; NaN where it has no value
    double lat_min = std::numeric_limits<double>::infinity();
    double lat_max = -std::numeric_limits<double>::infinity();
    double lng_min = std::numeric_limits<double>::infinity();
    double lng_max = -std::numeric_limits<double>::infinity();
};

struct GpsPosition {
    double lat = 0;
    double lng = 0;
    std::optional<double> heading; // radians, clockwise from north
};

// A slip channel turns the heading of travel into the heading of the car:
// heading += sign × slip (degrees).
struct SlipSource {
    std::string name;
    double sign = 1.0;
};

// Calibrated values of channel `index` on `time_base` (as they are when it is
// the channel's own storage, resampled otherwise).
std::vector<double> channel_on_time_base(const Dataset& ds, std::span<const double> time_base, std::size_t index);

// Calibrated value of channel `index` at its own sample nearest to `t` (ties
// take the earlier); NaN without samples or for an index out of range.
double channel_value_at(const Dataset& ds, std::size_t index, double t);

// Empty track when either name is missing. `color` names the channel whose
// (filtered) values come with each fix.
MapTrack extract_gps_track(const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
                           std::optional<std::string_view> color = std::nullopt);

// Position at `t` from the samples nearest to it (ties take the earlier);
// falls back to the first GPS pair when a name is missing. Nothing without a
// usable fix. A non-finite slip counts as 0.
std::optional<GpsPosition> gps_position_at(const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
                                           const std::optional<SlipSource>& slip, double t);

// One (longitude, latitude) list per (start, end) range; a reversed range is empty.
std::vector<std::vector<std::pair<double, double>>> track_segments_by_range(
    const Dataset& ds, std::string_view lat_name, std::string_view lng_name,
    std::span<const std::pair<double, double>> ranges);

// Smallest and largest finite colour values; 0..1 when there is none or the
// range is empty.
std::pair<double, double> track_color_range(std::span<const double> color_values);

} // namespace vorn
