/*
 * Checks how a recording's latitude and longitude channels become a drawable track, a colour
 * range, a position with heading at a given time, and track pieces cut by time. Most tests build a
 * small Dataset with gps_recording, whose channel 0 is latitude and channel 1 longitude, then
 * adjust those channels by index or append more before calling the code under test. Validity,
 * colour and slip channels are added after the first two. Small literal inputs let each expected
 * value be worked out by hand.
 */
#include "core/geo/map_track.h"
#include "base/numbers.h"
#include "support/channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vorn {
namespace {

using test::channel;

// A recording on a 0, 1, 2 … s axis with the given latitudes and longitudes.
Dataset gps_recording(std::vector<double> lat, std::vector<double> lng) {
    Dataset ds;
    // The axis takes its length from the latitudes, so this loop has to run before lat is moved
    // into its channel below.
    for (std::size_t i = 0; i < lat.size(); ++i) ds.time.push_back(static_cast<double>(i));
    ds.channels.push_back(channel("lat", std::move(lat)));
    ds.channels.push_back(channel("lng", std::move(lng)));
    return ds;
}

// Each row is a recording with a single sample, so the track holds either one point or none.
TEST(ExtractGpsTrack, KeepsOnlyUsableFixes) {
    struct Case {
        const char* what;
        double lat, lng;
        std::optional<double> valid; // value of "gps_valid" at that sample
        bool kept;
    };
    const Case cases[] = {
        {"plain fix", 45.0, 7.0, {}, true},
        {"origin", 0.0, 0.0, {}, false},
        {"pole and date line", 90.0, -180.0, {}, true},
        {"latitude beyond 90", 90.5, 7.0, {}, false},
        {"longitude beyond 180", 45.0, 180.5, {}, false},
        {"NaN latitude", kNaN, 7.0, {}, false},
        {"infinite longitude", 45.0, kInf, {}, false},
        {"validity 0.5", 45.0, 7.0, 0.5, true},
        {"validity 0.49", 45.0, 7.0, 0.49, false},
        {"NaN validity", 45.0, 7.0, kNaN, false},
    };
    for (const Case& c : cases) {
        Dataset ds = gps_recording({c.lat}, {c.lng});
        // The flag is recognised behind a "GPS:" prefix here and under its bare name in the next
        // test. The threshold is inclusive: 0.5 keeps the fix and 0.49 drops it.
        if (c.valid) ds.channels.push_back(channel("GPS:gps_valid", {*c.valid}));
        const MapTrack tr = extract_gps_track(ds, "lat", "lng");
        EXPECT_EQ(tr.points.size(), c.kept ? 1u : 0u) << c.what;
        if (c.kept && !tr.points.empty()) {
            // The two arrays hold the same fix in opposite orders: points is (longitude,
            // latitude), ready for x and y, while pairs is (latitude, longitude).
            EXPECT_EQ(tr.points[0], std::make_pair(c.lng, c.lat)) << c.what;
            EXPECT_EQ(tr.pairs[0], std::make_pair(c.lat, c.lng)) << c.what;
        }
    }
}

TEST(ExtractGpsTrack, SamplesPastTheValidityChannelAreDropped) {
    Dataset ds = gps_recording({45, 45.1, 45.2, 45.3}, {7, 7.1, 7.2, 7.3});
    ds.channels.push_back(channel("gps_valid", {1, 1}, std::vector<double>{0, 1}));
    // Resampled onto 0..3 the validity is NaN past 1 s.
    const MapTrack tr = extract_gps_track(ds, "lat", "lng");
    // Samples 2 and 3 have good coordinates but no known validity, and an unknown flag counts as
    // invalid, not as valid.
    EXPECT_EQ(tr.times, (std::vector<double>{0, 1}));
}

TEST(ExtractGpsTrack, LongitudeOnItsOwnTimeBaseIsResampled) {
    Dataset ds = gps_recording({45, 46, 47}, {});
    // The empty longitude channel made above is replaced by one with its own axis. At 1 s, halfway
    // between 0 s and 2 s, 10 and 20 interpolate to 15.
    ds.channels[1] = channel("lng", {10, 20}, std::vector<double>{0, 2});
    const MapTrack tr = extract_gps_track(ds, "lat", "lng");
    ASSERT_EQ(tr.points.size(), 3u);
    EXPECT_DOUBLE_EQ(tr.points[1].first, 15.0);
    EXPECT_DOUBLE_EQ(tr.lng_min, 10.0);
    EXPECT_DOUBLE_EQ(tr.lng_max, 20.0);
    EXPECT_DOUBLE_EQ(tr.lat_min, 45.0);
    EXPECT_DOUBLE_EQ(tr.lat_max, 47.0);
}

TEST(ExtractGpsTrack, CalibrationAppliedAndColourFiltered) {
    Dataset ds = gps_recording({450, 460, 470, 480, 490, 500}, {7, 7, 7, 7, 7, 7});
    // Calibration must come before the range check: 450 * 0.1 gives 45, whereas an uncalibrated
    // 450 lies beyond 90 and would lose the fix.
    ds.channels[0].cal = ChannelCal{.scale = 0.1, .offset = 0.0, .unit = {}};
    ds.channels.push_back(channel("speed", {0, 10, 0, 10, 0, 10}));
    const MapTrack raw = extract_gps_track(ds, "lat", "lng", "speed");
    ASSERT_EQ(raw.points.size(), 6u);
    EXPECT_DOUBLE_EQ(raw.pairs[0].first, 45.0);
    EXPECT_EQ(raw.color_values, (std::vector<double>{0, 10, 0, 10, 0, 10}));

    // Values alternating between 0 and 10 change under averaging, so a filter that was ignored
    // would leave the two colour lists equal.
    ds.channels[2].filter = Filter::moving_average(3000);
    const MapTrack smooth = extract_gps_track(ds, "lat", "lng", "speed");
    ASSERT_EQ(smooth.color_values.size(), 6u);
    EXPECT_NE(smooth.color_values, raw.color_values);

    // An unknown colour channel and no colour channel at all both give an empty list, so callers
    // cannot assume one colour per point.
    EXPECT_TRUE(extract_gps_track(ds, "lat", "lng", "nope").color_values.empty());
    EXPECT_TRUE(extract_gps_track(ds, "lat", "lng").color_values.empty());
}

TEST(ExtractGpsTrack, MissingChannelsGiveTheEmptyBox) {
    const Dataset ds = gps_recording({45}, {7});
    const MapTrack tr = extract_gps_track(ds, "lat", "nope");
    EXPECT_TRUE(tr.points.empty());
    // The box starts inverted, with minimum +inf and maximum -inf, so that a first point would set
    // all four edges. Without points it stays that way and must not be used as real bounds.
    EXPECT_EQ(tr.lat_min, kInf);
    EXPECT_EQ(tr.lat_max, -kInf);
    EXPECT_EQ(tr.lng_min, kInf);
    EXPECT_EQ(tr.lng_max, -kInf);
}

TEST(ExtractGpsTrack, MismatchedLengthsStayInRange) {
    Dataset ds = gps_recording({45, 46, 47}, {7, 8});
    ds.channels[1].time.reset(); // on the 3-sample axis with only 2 values
    const MapTrack tr = extract_gps_track(ds, "lat", "lng");
    // Only an upper limit is set on the number of points, but times must stay parallel to points
    // whatever is dropped.
    EXPECT_LE(tr.points.size(), 3u);
    EXPECT_EQ(tr.points.size(), tr.times.size());
}

TEST(TrackColorRange, FallsBackToUnit) {
    struct Case {
        std::vector<double> v;
        std::pair<double, double> range;
    };
    const Case cases[] = {
        {{}, {0, 1}},
        {{kNaN, kNaN}, {0, 1}},
        {{5, 5}, {0, 1}},
        {{3, kNaN, -2, kInf, 7}, {-2, 7}},
    };
    // Only finite values count, so {3, NaN, -2, inf, 7} spans -2 to 7. With nothing finite, or
    // with equal ends as in {5, 5}, the range becomes 0 to 1 and keeps a non-zero width.
    for (const Case& c : cases) EXPECT_EQ(track_color_range(c.v), c.range);
}

TEST(GpsPositionAt, NearestSampleWithEarlierOnTies) {
    const Dataset ds = gps_recording({45, 46, 47}, {7, 8, 9});
    struct Case {
        double t;
        double lat;
    };
    // Times outside the recording clamp to its ends: -5 gives the first sample and 99 the last.
    // The ties at 0.5 and 1.5 go to samples 0 and 1.
    const Case cases[] = {{-5, 45}, {0.4, 45}, {0.5, 45}, {0.6, 46}, {1.5, 46}, {99, 47}};
    for (const Case& c : cases) {
        const auto p = gps_position_at(ds, "lat", "lng", std::nullopt, c.t);
        ASSERT_TRUE(p) << c.t;
        EXPECT_EQ(p->lat, c.lat) << c.t;
    }
}

TEST(GpsPositionAt, NothingWithoutAUsableFix) {
    EXPECT_FALSE(gps_position_at(gps_recording({0}, {0}), "lat", "lng", std::nullopt, 0));
    EXPECT_FALSE(gps_position_at(gps_recording({kNaN}, {7}), "lat", "lng", std::nullopt, 0));
    EXPECT_FALSE(gps_position_at(gps_recording({}, {}), "lat", "lng", std::nullopt, 0));
    EXPECT_FALSE(gps_position_at(Dataset{}, "lat", "lng", std::nullopt, 0));
}

TEST(GpsPositionAt, HeadingFromNeighboursAndSlip) {
    // Heading east along the equator-ish line at 45°.
    Dataset ds = gps_recording({45, 45, 45, 45, 45, 45, 45, 45}, {7, 7.1, 7.2, 7.3, 7.4, 7.5, 7.6, 7.7});
    auto p = gps_position_at(ds, "lat", "lng", std::nullopt, 3);
    ASSERT_TRUE(p && p->heading);
    // Heading is in radians clockwise from north, so due east is pi/2.
    EXPECT_NEAR(*p->heading, std::numbers::pi / 2, 1e-9);

    ds.channels.push_back(channel("fus_slip", std::vector<double>(8, 10.0)));
    // The second member is the sign applied to the slip, which is in degrees: 90 - 10 leaves a
    // heading of 80 degrees.
    p = gps_position_at(ds, "lat", "lng", SlipSource{"fus_slip", -1}, 3);
    ASSERT_TRUE(p && p->heading);
    EXPECT_NEAR(*p->heading, std::numbers::pi / 2 - 10 * std::numbers::pi / 180, 1e-9);

    ds.channels.back().values.assign(8, kNaN); // a gap in the slip counts as 0
    p = gps_position_at(ds, "lat", "lng", SlipSource{"fus_slip", -1}, 3);
    ASSERT_TRUE(p && p->heading);
    EXPECT_NEAR(*p->heading, std::numbers::pi / 2, 1e-9);

    // With no movement between neighbours there is no direction to derive, so the position is
    // returned with an empty heading.
    const Dataset still = gps_recording({45, 45, 45}, {7, 7, 7});
    p = gps_position_at(still, "lat", "lng", std::nullopt, 1);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->heading);
}

TEST(GpsPositionAt, FallsBackToTheFirstGpsPair) {
    Dataset ds = gps_recording({45, 46}, {7, 8});
    // After the renaming neither requested name exists, so the result can only come from the
    // gps_lat and gps_lng pair.
    ds.channels[0].name = "gps_lat";
    ds.channels[1].name = "gps_lng";
    const auto p = gps_position_at(ds, "missing", "lng", std::nullopt, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->lat, 46);
}

TEST(TrackSegmentsByRange, CutsByTime) {
    const Dataset ds = gps_recording({45, 46, 47, 48}, {7, 8, 9, 10});
    EXPECT_TRUE(track_segments_by_range(ds, "lat", "lng", {}).empty());
    // Both ends are inclusive, so {1, 2} takes samples 1 and 2. {0.5, 0.6} falls between samples,
    // and the reversed {3, 1} matches nothing.
    const std::vector<std::pair<double, double>> ranges = {{1, 2}, {0.5, 0.6}, {3, 1}, {-10, 10}};
    const auto segs = track_segments_by_range(ds, "lat", "lng", ranges);
    // Each range keeps its slot even when it is empty, so segment i still belongs to range i.
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[0], (std::vector<std::pair<double, double>>{{8, 46}, {9, 47}}));
    EXPECT_TRUE(segs[1].empty());
    EXPECT_TRUE(segs[2].empty());
    EXPECT_EQ(segs[3].size(), 4u);
}

} // namespace
} // namespace vorn
