// The replayed track: which fixes make it, how it is smoothed and rebuilt,
// where the car is on it, the real-time replay step and the car's pose.
#include "core/view3d/track_cache.h"
#include "support/channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn {
namespace {

using test::channel;
constexpr double kTrackTestNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTrackTestInf = std::numeric_limits<double>::infinity();
constexpr double kTrackTestPi = 3.141592653589793;

// A recording on one axis with the given latitudes and longitudes.
Dataset track_recording(std::vector<double> time, std::vector<double> lat, std::vector<double> lon) {
    Dataset ds;
    ds.time = std::move(time);
    ds.channels.push_back(channel("gps_lat", std::move(lat)));
    ds.channels.push_back(channel("gps_lng", std::move(lon)));
    return ds;
}

TrackCache track_built(const Dataset& ds, float smoothing = 0.0f, std::uint64_t revision = 0) {
    TrackCache c;
    refresh_track_cache(c, ds, smoothing, revision);
    return c;
}

// Metres north of 45° per degree of latitude, as the track converts them.
double track_north_m(double dlat) {
    const double s = std::sin(45.0 * kTrackTestPi / 180);
    const double w = 1 - 0.0066943799901413165 * s * s;
    return 6335439.3272928195 / (w * std::sqrt(w)) * dlat * kTrackTestPi / 180;
}

TEST(TrackCache, FixesThatMakeTheTrack) {
    // (0, 0) is no fix: the next one is the origin; non-finite fixes are skipped.
    const Dataset ds = track_recording({0, 1, 2, 3, 4, 5}, {0, 45, kTrackTestNaN, 45.001, kTrackTestInf, 45.002},
                                       {0, 6, 6, 6, 6, -kTrackTestInf});
    const TrackCache c = track_built(ds);
    ASSERT_TRUE(c.origin);
    EXPECT_EQ((*c.origin)[0], 45.0);
    EXPECT_EQ((*c.origin)[1], 6.0);
    ASSERT_EQ(c.raw.size(), 2u);
    EXPECT_EQ(c.raw_times, (std::vector<double>{1, 3}));
    EXPECT_EQ(c.raw[0], (Vec3d{0, 0, 0}));
    EXPECT_NEAR(c.raw[1][1], track_north_m(0.001), 1e-6);
    EXPECT_EQ(c.start, 1.0);
    EXPECT_EQ(c.end, 3.0);
}

TEST(TrackCache, LongitudeOnItsOwnTimesIsResampled) {
    // As VBOX and GoPro logs keep GPS: each channel on its own times.
    Dataset ds;
    ds.time = {0, 100};
    ds.channels.push_back(channel("GPS_Lat", {45, 45, 45, 45}, std::vector<double>{0, 1, 2, 3}));
    ds.channels.push_back(channel("GPS_Long", {6.0, 6.002}, std::vector<double>{0, 2}));
    ds.channels.push_back(channel("GPS_Alt", {100, 110, 120, 130}, std::vector<double>{0, 1, 2, 3}));
    const TrackCache c = track_built(ds);
    EXPECT_EQ(c.longitude, "GPS_Long");
    // t = 3 lies past the longitude's span: that fix is skipped.
    ASSERT_EQ(c.raw.size(), 3u);
    EXPECT_NEAR(c.raw[1][0], c.raw[2][0] / 2, 1e-9);
    EXPECT_GT(c.raw[2][0], 150);
    EXPECT_EQ(c.height_origin, 100.0);
    EXPECT_EQ(c.raw[2][2], 20.0);
}

TEST(TrackCache, AltitudeOfAnotherLengthReadsAsMissing) {
    Dataset ds = track_recording({0, 1, 2, 3}, {45, 45.0001, 45.0002, 45.0003}, {6, 6, 6, 6});
    ds.channels.push_back(channel("gps_alt", {50, 52}));  // two values on a four-sample axis
    const TrackCache c = track_built(ds);
    ASSERT_EQ(c.raw.size(), 4u);
    EXPECT_EQ(c.height_origin, 50.0);
    EXPECT_EQ(c.raw[1][2], 2.0);
    EXPECT_EQ(c.raw[3][2], -50.0);  // missing altitude counts as 0
}

TEST(TrackCache, SmoothingAndThinning) {
    // Smoothing 0: the points sharing a time take their mean.
    {
        Dataset ds;
        ds.time = {0, 1};
        ds.channels.push_back(channel("gps_lat", {45, 45.001, 45.003, 45.004}, std::vector<double>{0, 1, 1, 2}));
        ds.channels.push_back(channel("gps_lng", {6, 6, 6, 6}, std::vector<double>{0, 1, 1, 2}));
        const TrackCache c = track_built(ds, 0.0f);
        ASSERT_EQ(c.smoothed.size(), 4u);
        EXPECT_NEAR(c.smoothed[1][1], track_north_m(0.002), 1e-6);
        EXPECT_NEAR(c.smoothed[2][1], track_north_m(0.002), 1e-6);
        EXPECT_NEAR(c.smoothed[3][1], track_north_m(0.004), 1e-6);
    }
    // A window of 2 s averages the points within ±1 s; a car standing still
    // leaves one point, the first of the stop.
    {
        const Dataset ds = track_recording({0, 1, 2, 3, 4, 5}, {45, 45.001, 45.002, 45.002, 45.002, 45.003},
                                           {6, 6, 6, 6, 6, 6});
        const TrackCache c = track_built(ds, 2.0f);
        EXPECT_EQ(c.times, (std::vector<double>{0, 1, 2, 5}));
        EXPECT_NEAR(c.smoothed[0][1], track_north_m(0.0005), 1e-6);
        EXPECT_NEAR(c.smoothed[1][1], track_north_m(0.001), 1e-6);
        EXPECT_NEAR(c.smoothed[3][1], track_north_m(0.003), 1e-6);
        EXPECT_EQ(c.end, 5.0);
    }
}

TEST(TrackCache, NoGpsGivesAnEmptyTrack) {
    Dataset only_lat;
    only_lat.time = {0, 1};
    only_lat.channels.push_back(channel("gps_lat", {45, 45}));
    Dataset only_lon;
    only_lon.time = {0, 1};
    only_lon.channels.push_back(channel("GPS_Long", {6, 6}));
    Dataset nothing;
    for (const Dataset* ds : {&only_lat, &only_lon, &nothing}) {
        const TrackCache c = track_built(*ds);
        EXPECT_TRUE(c.smoothed.empty());
        EXPECT_FALSE(c.origin);
        EXPECT_EQ(c.start, 0.0);
        EXPECT_EQ(c.end, 1.0);
        EXPECT_FALSE(track_position_at(c, 0.5));
    }
}

TEST(TrackCache, RebuiltWhenTheKeyOrTheChannelsChange) {
    Dataset ds = track_recording({0, 1, 2}, {45, 45.001, 45.002}, {6, 6, 6});
    TrackCache c;
    EXPECT_TRUE(refresh_track_cache(c, ds, 0.5f, 7));
    EXPECT_FALSE(refresh_track_cache(c, ds, 0.5f, 7));
    EXPECT_TRUE(refresh_track_cache(c, ds, 0.25f, 7));

    // Another recording of the same length under the same names: only the
    // channel revision tells, and the track follows it.
    Dataset other = track_recording({0, 1, 2}, {46, 46.001, 46.002}, {7, 7, 7});
    EXPECT_TRUE(refresh_track_cache(c, other, 0.25f, 8));
    EXPECT_EQ((*c.origin)[0], 46.0);

    // The latitude channel gone: the candidates are looked up again.
    Dataset renamed;
    renamed.time = {0, 1, 2};
    renamed.channels.push_back(channel("GPS_Lat", {44, 44.001, 44.002}));
    renamed.channels.push_back(channel("GPS_Long", {5, 5, 5}));
    refresh_track_cache(c, renamed, 0.25f, 8);
    EXPECT_EQ(c.latitude, "GPS_Lat");
    EXPECT_EQ(c.longitude, "GPS_Long");
    EXPECT_EQ((*c.origin)[0], 44.0);
}

TEST(TrackCache, RebuildInPlaceEqualsAFreshBuild) {
    // A rebuild reuses the last one's buffers: a long track, then a shorter
    // one with fixes dropped and the longitude on its own times, then one
    // without GPS, must each read as if built in a new cache.
    const auto recording = [](std::size_t n, bool own_lon_times) {
        Dataset ds;
        ds.time = {0, double(n)};
        std::vector<double> t, lat, lon, lon_t;
        for (std::size_t i = 0; i < n; ++i) {
            t.push_back(0.1 * double(i));
            lat.push_back(i % 7 == 3 ? kTrackTestNaN : 45.0 + 1e-5 * double(i % 50));
            lon_t.push_back(0.1 * double(i) + (own_lon_times ? 0.03 : 0.0));
            lon.push_back(6.0 + 2e-5 * double(i % 40));
        }
        ds.channels.push_back(channel("gps_lat", std::move(lat), t));
        ds.channels.push_back(channel("gps_lng", std::move(lon), own_lon_times ? lon_t : t));
        return ds;
    };
    TrackCache reused;
    std::uint64_t revision = 0;
    // Within one recording only the smoothing changes: the average alone is redone.
    for (const Dataset& ds : {recording(400, false), recording(150, true), recording(300, true)}) {
        ++revision;
        for (const float smoothing : {0.5f, 2.0f, 0.0f}) {
            ASSERT_TRUE(refresh_track_cache(reused, ds, smoothing, revision));
            const TrackCache fresh = track_built(ds, smoothing, revision);
            EXPECT_EQ(reused.raw, fresh.raw);
            EXPECT_EQ(reused.raw_times, fresh.raw_times);
            EXPECT_EQ(reused.smoothed, fresh.smoothed) << smoothing;
            EXPECT_EQ(reused.times, fresh.times);
            EXPECT_EQ(reused.start, fresh.start);
            EXPECT_EQ(reused.end, fresh.end);
            EXPECT_EQ(reused.origin, fresh.origin);
        }
    }
    Dataset no_gps;
    no_gps.time = {0, 1};
    no_gps.channels.push_back(channel("speed", {1, 2}));
    reused.latitude.clear();
    refresh_track_cache(reused, no_gps, 0.5f, ++revision);
    EXPECT_TRUE(reused.raw.empty());
    EXPECT_TRUE(reused.smoothed.empty());
    EXPECT_TRUE(reused.times.empty());
    EXPECT_FALSE(track_position_at(reused, 0.5));
}

TEST(TrackCache, SmoothingKeyInWholeMilliseconds) {
    EXPECT_EQ(track_smoothing_ms(0.5f), 500u);
    EXPECT_EQ(track_smoothing_ms(0.0015f), 1u);
    EXPECT_EQ(track_smoothing_ms(-1.0f), 0u);
    EXPECT_EQ(track_smoothing_ms(std::nanf("")), 0u);
    EXPECT_EQ(track_smoothing_ms(1e12f), 4294967295u);
}

// A straight track heading north at 10 m/s: one point a second.
TrackCache north_track(std::size_t n) {
    TrackCache c;
    for (std::size_t i = 0; i < n; ++i) {
        c.smoothed.push_back({0, 10.0 * double(i), 0});
        c.times.push_back(double(i));
    }
    return c;
}

TEST(TrackPosition, HeldAtTheEndsAndInterpolatedBetween) {
    const TrackCache c = north_track(5);
    struct Case {
        double t, y;
    };
    for (const Case k : {Case{-3, 0}, Case{0, 0}, Case{1.25, 12.5}, Case{4, 40}, Case{9, 40}}) {
        const auto p = track_position_at(c, k.t);
        ASSERT_TRUE(p) << k.t;
        EXPECT_NEAR((*p)[1], k.y, 1e-12) << k.t;
    }
    EXPECT_NEAR(track_heading_at(c, 2), 0.0, 1e-12);

    TrackCache east;
    for (int i = 0; i < 4; ++i) {
        east.smoothed.push_back({5.0 * i, 0, 0});
        east.times.push_back(i);
    }
    EXPECT_NEAR(track_heading_at(east, 1.5), kTrackTestPi / 2, 1e-12);

    // Standing still: within 5 cm there is no direction.
    TrackCache still;
    for (int i = 0; i < 4; ++i) {
        still.smoothed.push_back({0.01 * i, 0, 0});
        still.times.push_back(i);
    }
    EXPECT_EQ(track_heading_at(still, 1.5), 0.0);

    // One point: that point, heading 0.
    const TrackCache one = north_track(1);
    ASSERT_TRUE(track_position_at(one, 12));
    EXPECT_EQ(*track_position_at(one, 12), (Vec3d{0, 0, 0}));
    EXPECT_EQ(track_heading_at(one, 12), 0.0);
}

TEST(TrackPosition, LineNeverDrawsMoreThan7999Points) {
    for (const std::size_t n : {std::size_t(2), std::size_t(7999), std::size_t(8000), std::size_t(11999),
                                std::size_t(108000), std::size_t(1'000'003)}) {
        const std::size_t s = track_line_stride(n);
        const std::size_t drawn = (n + s - 1) / s;
        EXPECT_LE(drawn, 7999u) << n;
        EXPECT_GE(drawn, std::min<std::size_t>(n, 4000)) << n;
    }
    EXPECT_EQ(track_line_stride(7999), 1u);
}

TEST(Replay, AdvancesByElapsedTimeAndStopsAtTheEnd) {
    using namespace std::chrono_literals;
    const ReplayClock::time_point t0{};
    bool playing = true;
    std::optional<ReplayClock::time_point> clock;
    double cursor = 10;
    EXPECT_TRUE(replay_step(playing, clock, t0, 2.0, 12.0, cursor));
    EXPECT_EQ(cursor, 10.0);  // the first step only starts the clock
    replay_step(playing, clock, t0 + 500ms, 2.0, 12.0, cursor);
    EXPECT_DOUBLE_EQ(cursor, 11.0);
    replay_step(playing, clock, t0 + 1100ms, 2.0, 12.0, cursor);
    EXPECT_EQ(cursor, 12.0);  // exactly the end, not past it
    EXPECT_FALSE(playing);
    EXPECT_FALSE(clock);

    // Paused for a minute, then played again: no jump.
    cursor = 5;
    replay_step(playing, clock, t0 + 30s, 1.0, 12.0, cursor);
    EXPECT_FALSE(clock);
    playing = true;
    replay_step(playing, clock, t0 + 60s, 1.0, 12.0, cursor);
    replay_step(playing, clock, t0 + 60s + 250ms, 1.0, 12.0, cursor);
    EXPECT_DOUBLE_EQ(cursor, 5.25);
}

TEST(CarPose, GlidesJumpsAndTurnsTheShortWay) {
    const double dt = 0.05;
    const double alpha = 1 - std::exp(-dt / 0.12);
    std::optional<Vec3d> pos;
    std::optional<double> heading;
    // No previous pose: at the target at once.
    EXPECT_FALSE(glide_car_pose(pos, heading, {1, 2, 3}, 0.0, dt));
    EXPECT_EQ(*pos, (Vec3d{1, 2, 3}));
    // 10 m ahead: a glide by α.
    EXPECT_TRUE(glide_car_pose(pos, heading, {11, 2, 3}, 0.0, dt));
    EXPECT_NEAR((*pos)[0], 1 + 10 * alpha, 1e-12);
    // 20 m or more: a jump.
    glide_car_pose(pos, heading, {(*pos)[0] + 20, 2, 3}, 0.0, dt);
    EXPECT_EQ((*pos)[1], 2.0);
    EXPECT_NEAR((*pos)[0], 1 + 10 * alpha + 20, 1e-12);
    // 0° to 350°: a turn of −10°.
    heading = 0.0;
    glide_car_pose(pos, heading, *pos, 350 * kTrackTestPi / 180, dt);
    EXPECT_NEAR(*heading, -10 * kTrackTestPi / 180 * alpha, 1e-12);

    Vec3d target{0, 0, 0};
    EXPECT_TRUE(follow_car(target, {10, 0, 0}, 0.1));
    EXPECT_NEAR(target[0], 10 * (1 - std::exp(-0.8)), 1e-12);
    target = {10, 0, 0.01};
    EXPECT_FALSE(follow_car(target, {10, 0, 0}, 0.1));

    EXPECT_EQ(pose_frame_time(0.5), 0.1);
    EXPECT_EQ(pose_frame_time(0.0), 0.001);
    EXPECT_FLOAT_EQ(next_frame_rate(60, 0.02), float(0.92 * 60 + 4));
}

TEST(CarPose, AttitudeFromFusedAnglesCourseOrHeading) {
    // Yaw 90°: the nose (body x) points east; body z points down.
    const auto east = car_attitude(kTrackTestPi / 2, 0, 0);
    EXPECT_NEAR(east[0], 1, 1e-12);
    EXPECT_NEAR(east[1], 0, 1e-12);
    EXPECT_NEAR(east[8], -1, 1e-12);
    // Nose up 10°, then right side down 10°.
    EXPECT_NEAR(car_attitude(0, 10 * kTrackTestPi / 180, 0)[2], std::sin(10 * kTrackTestPi / 180), 1e-12);
    EXPECT_NEAR(car_attitude(0, 0, 10 * kTrackTestPi / 180)[5], -std::sin(10 * kTrackTestPi / 180), 1e-12);

    Dataset ds;
    ds.time = {0, 1};
    EXPECT_NEAR(car_attitude_at(ds, 0.5, kTrackTestPi / 2)[0], 1, 1e-12);  // the track's heading
    ds.channels.push_back(channel("gps_course", {180, 180}));
    EXPECT_NEAR(car_attitude_at(ds, 0.5, kTrackTestPi / 2)[1], -1, 1e-12);
    ds.channels.push_back(channel("fused_yaw", {270, 270}));
    EXPECT_NEAR(car_attitude_at(ds, 0.5, kTrackTestPi / 2)[0], -1, 1e-12);

    const auto faces = car_faces_at(car_attitude(0, 0, 0), {100, 200, 5});
    ASSERT_FALSE(faces.empty());
    for (const ShadedFace& f : faces)
        for (const Vec3d& v : f.vertices) {
            EXPECT_LT(std::abs(v[0] - 100), 3);
            EXPECT_LT(std::abs(v[1] - 200), 3);
        }
}

} // namespace
} // namespace vorn
