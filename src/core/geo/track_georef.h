#pragma once
// Placing a track drawn in a flat local frame (the channels pos_x/pos_y, as
// the F1 download gives them) on the WGS84 ellipsoid: its centroid goes to
// (lat0, lon0), the frame is turned by rot_deg counter-clockwise from east
// and one local unit measures `scale` metres.
#include <optional>
#include <span>
#include <vector>

#include "core/analysis/derived_store.h"
#include "core/dataset.h"
#include "core/geo/circuits.h"

namespace vorn {

struct TrackLatLng {
    std::vector<double> lat;  // degrees
    std::vector<double> lng;
};

// One (lat, lng) per sample of the common length of x and y. The centroid is
// taken over the samples where both are finite, so one missing sample does
// not spoil the others; a sample with a non-finite coordinate gives NaN.
// Near a pole the parallel radius is floored, so longitudes stay finite.
TrackLatLng local_track_to_latlng(std::span<const double> x, std::span<const double> y, const GeoTransform& g);

// The computed channels "gps_lat" and "gps_lng" (unit "°") made from the
// recording's channels named exactly "pos_x" and "pos_y" (displayed values),
// on the time base of pos_x cut to the common length. None when either
// channel is missing or the common length is 0.
std::optional<std::vector<DerivedChannel>> georef_gps_channels(const Dataset& ds, const GeoTransform& g);

// Whether the recording has both position channels (exact names).
bool has_local_track(const Dataset& ds);

} // namespace vorn
