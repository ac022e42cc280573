/*
 * Checks how a track in local units is placed on the globe from an origin, a rotation and a scale,
 * and how the result becomes GPS channels. The geometry tests convert degrees back to metres with
 * their own WGS84 formula, so they do not lean on the code under test. The later tests build
 * Datasets with pos_x and pos_y and look at the time base, the common length and the exact names
 * required.
 */
#include "core/geo/track_georef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/analysis/track_fixture.h"
#include "base/numbers.h"
#include "support/channels.h"

namespace vorn {
namespace {

// Degrees per radian: dividing an angle in degrees by it gives radians.
constexpr double kDeg = 180.0 / std::numbers::pi;

// Metres per degree on WGS84 at latitude `lat`: (meridian, parallel).
std::pair<double, double> metres_per_degree(double lat) {
    // Uses the ellipsoid's two radii of curvature. At the equator a degree is about 110574 m along
    // the meridian and 111320 m along the parallel, so the two cannot be swapped.
    const double a = 6378137.0, e2 = 0.0066943799901413165, s = std::sin(lat / kDeg);
    const double w = 1 - e2 * s * s;
    return {a * (1 - e2) / std::pow(w, 1.5) / kDeg, std::cos(lat / kDeg) * a / std::sqrt(w) / kDeg};
}

using test::channel;

TEST(TrackGeoref, ScaleOneRotationZeroPutsUnitsEastAsMetresOfLongitude) {
    // The members are origin latitude, origin longitude, rotation in degrees and scale in metres
    // per unit. All y values equal the centroid's 7, so latitude must not move.
    const GeoTransform g{45.0, 5.0, 0.0, 1.0};
    const TrackLatLng p = local_track_to_latlng(std::vector<double>{0, 50, 100}, std::vector<double>{7, 7, 7}, g);
    const double m_lng = metres_per_degree(45.0).second;
    ASSERT_EQ(p.lng.size(), 3u);
    EXPECT_NEAR((p.lng[2] - p.lng[0]) * m_lng, 100.0, 1e-6);
    EXPECT_DOUBLE_EQ(p.lng[1], 5.0) << "the centroid lands on the origin";
    for (double lat : p.lat) EXPECT_DOUBLE_EQ(lat, 45.0);
}

TEST(TrackGeoref, RotationTurnsTheFrameCounterClockwiseFromEast) {
    struct Case {
        double rot_deg;
        double north, east;  // metres of the point x = +10 from the centroid, scale 2
    };
    // The centroid of -10 and 10 is 0, so the second point lies 10 units out, or 20 m at scale 2.
    // A quarter turn moves it from east to north.
    const Case cases[] = {{0, 0, 20}, {90, 20, 0}, {180, 0, -20}, {-90, -20, 0}};
    for (const Case& c : cases) {
        const GeoTransform g{0.0, 0.0, c.rot_deg, 2.0};
        const TrackLatLng p = local_track_to_latlng(std::vector<double>{-10, 10}, std::vector<double>{3, 3}, g);
        const auto [m_lat, m_lng] = metres_per_degree(0.0);
        EXPECT_NEAR(p.lat[1] * m_lat, c.north, 1e-6) << c.rot_deg;
        EXPECT_NEAR(p.lng[1] * m_lng, c.east, 1e-6) << c.rot_deg;
    }
}

TEST(TrackGeoref, OnlyTheCommonLengthIsPlacedAndAMissingSampleStaysAlone) {
    const GeoTransform g{45.0, 5.0, 30.0, 0.1};
    // The two 99s have no y partner and must stay out of the centroid too, or sample 2 would miss
    // the origin.
    const TrackLatLng p = local_track_to_latlng(std::vector<double>{0, kNaN, 20, 40, 99, 99},
                                                std::vector<double>{0, 10, 20, 40}, g);
    ASSERT_EQ(p.lat.size(), 4u);
    EXPECT_TRUE(std::isnan(p.lat[1]) && std::isnan(p.lng[1]));
    // Centroid (20, 20) over the three finite pairs: sample 2 lands on the origin.
    EXPECT_DOUBLE_EQ(p.lat[2], 45.0);
    EXPECT_DOUBLE_EQ(p.lng[2], 5.0);
    EXPECT_TRUE(std::isfinite(p.lat[0]) && std::isfinite(p.lng[3]));
    EXPECT_TRUE(local_track_to_latlng({}, std::vector<double>{1}, g).lat.empty());
}

TEST(TrackGeoref, AtAPoleLongitudesStayFinite) {
    const TrackLatLng p =
        local_track_to_latlng(std::vector<double>{0, 1}, std::vector<double>{0, 0}, GeoTransform{90.0, 0.0, 0.0, 1.0});
    EXPECT_TRUE(std::isfinite(p.lng[0]) && std::isfinite(p.lng[1]));
    // The parallel shrinks to nothing at a pole, so metres cannot simply be divided by its length.
    // The points must still stay distinct.
    EXPECT_NE(p.lng[0], p.lng[1]);
}

TEST(TrackGeoref, ChannelsFollowPosXTimeBaseCutToTheCommonLength) {
    Dataset ds;
    ds.time = {0, 1, 2, 3};
    Channel x = channel("pos_x", {0, 10, 20, 30, 40});
    x.time = std::vector<double>{0, 0.5, 1, 1.5, 2};
    ds.channels.push_back(x);
    ds.channels.push_back(channel("pos_y", {0, 0, 0}));
    const auto made = georef_gps_channels(ds, GeoTransform{});
    ASSERT_TRUE(made);
    ASSERT_EQ(made->size(), 2u);
    EXPECT_EQ((*made)[0].name, "gps_lat");
    EXPECT_EQ((*made)[1].name, "gps_lng");
    EXPECT_EQ((*made)[0].unit, "\u00b0");
    // Five x values and three y values leave three samples, and the time base is cut with them to
    // 0, 0.5 and 1.
    EXPECT_EQ((*made)[1].values.size(), 3u);
    EXPECT_EQ((*made)[1].time, (std::vector<double>{0, 0.5, 1}));
    EXPECT_TRUE(store_derived_channels(ds, std::move(*made)).ok()) << "lengths match their time base";
}

TEST(TrackGeoref, ChannelsStayOnTheRecordingAxisWhenTheyFillIt) {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(channel("pos_x", {0, 1, 2}));
    ds.channels.push_back(channel("pos_y", {0, 1, 2}));
    const auto made = georef_gps_channels(ds, GeoTransform{});
    ASSERT_TRUE(made);
    // With no time base of their own, the channels use the recording's axis.
    EXPECT_FALSE((*made)[0].time.has_value());
}

TEST(TrackGeoref, NothingWithoutBothExactChannels) {
    Dataset ds;
    ds.time = {0, 1};
    ds.channels.push_back(channel("pos_x", {0, 1}));
    // A prefixed name does not count as pos_y.
    ds.channels.push_back(channel("A:pos_y", {0, 1}));
    EXPECT_FALSE(georef_gps_channels(ds, GeoTransform{}));
    EXPECT_FALSE(has_local_track(ds));
    ds.channels.push_back(channel("pos_y", {}));
    // has_local_track looks only for the two names, so an empty channel satisfies it. A true
    // result does not promise that georef_gps_channels returns anything.
    EXPECT_TRUE(has_local_track(ds));
    EXPECT_FALSE(georef_gps_channels(ds, GeoTransform{})) << "no common sample";
}

} // namespace
} // namespace vorn
