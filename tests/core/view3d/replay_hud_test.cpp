// The head-up display's values: speed and accelerations from the channels
// or the track, the speed arc and the g-g point.
#include "core/view3d/replay_hud.h"
#include "support/channels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn {
namespace {

using test::channel;

// Points every 0.1 s from x(t), y(t).
template <class F>
TrackCache hud_track(F f, double seconds = 10) {
    TrackCache c;
    for (int i = 0; i <= int(std::lround(seconds * 10)); ++i) {
        const double t = i * 0.1;
        const auto [x, y] = f(t);
        c.smoothed.push_back({x, y, 0});
        c.times.push_back(t);
    }
    return c;
}

Dataset hud_recording() {
    Dataset ds;
    ds.time = {0, 5, 10};
    return ds;
}

TEST(ReplayHud, AccelerationsFromTheTrack) {
    // Straight north at 20 m/s: no acceleration, the point at the centre.
    const TrackCache straight = hud_track([](double t) { return std::pair{0.0, 20 * t}; });
    const auto m = track_accelerations(straight, 5);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->speed, 20, 1e-9);
    EXPECT_NEAR(m->longitudinal, 0, 1e-9);
    EXPECT_NEAR(m->lateral, 0, 1e-9);
    const Dataset ds = hud_recording();
    const auto centre = hud_gg_offset(ds, straight, 5);
    ASSERT_TRUE(centre);
    EXPECT_NEAR((*centre)[0], 0, 1e-9);
    EXPECT_NEAR((*centre)[1], 0, 1e-9);
    EXPECT_NEAR(hud_speed_kmh(ds, straight, 5), 72, 1e-9);

    // Speeding up northwards at 9.81 m/s²: 1 g forward, drawn upwards.
    const TrackCache faster = hud_track([](double t) { return std::pair{0.0, 9.81 / 2 * t * t}; });
    const auto a = track_accelerations(faster, 5);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->longitudinal, 1, 1e-9);
    EXPECT_NEAR(a->lateral, 0, 1e-9);
    EXPECT_NEAR((*hud_gg_offset(ds, faster, 5))[1], -36, 1e-6);

    // A right-hand turn (clockwise seen from above): positive lateral.
    const TrackCache right = hud_track([](double t) { return std::pair{50 * (1 - std::cos(t / 5)), 50 * std::sin(t / 5)}; });
    EXPECT_GT(track_accelerations(right, 5)->lateral, 0.1);

    // Too short: one point moves nowhere — speed 0, no g-g point.
    TrackCache one;
    one.smoothed.push_back({1, 2, 3});
    one.times.push_back(0);
    EXPECT_FALSE(track_accelerations(one, 0));
    EXPECT_EQ(hud_speed_kmh(ds, one, 0), 0);
    EXPECT_FALSE(hud_gg_offset(ds, one, 0));
    EXPECT_TRUE(hud_gg_trail(ds, one, 0).empty());
}

TEST(ReplayHud, SpeedChannelsInOrder) {
    const TrackCache track = hud_track([](double t) { return std::pair{0.0, 10 * t}; });
    struct Case {
        std::vector<std::pair<const char*, double>> channels;
        double want;
    };
    const std::vector<Case> cases = {
        {{}, 36},
        {{{"GPS_Speed", 20}}, 72},
        {{{"GPS_Speed", 20}, {"fus_speed_kmh", 50}}, 50},
        {{{"GPS_Speed", 20}, {"fus_speed_kmh", 50}, {"gps_speed_kmh", 61}}, 61},
        {{{"gps_speed_kmh", -4}}, 0},
        {{{"gps_speed_kmh", std::nan("")}}, 36},
    };
    for (const Case& c : cases) {
        Dataset ds = hud_recording();
        for (const auto& [name, v] : c.channels) ds.channels.push_back(channel(name, {v, v, v}));
        EXPECT_NEAR(hud_speed_kmh(ds, track, 5), c.want, 1e-9) << c.channels.size();
    }
}

TEST(ReplayHud, SpeedArcStopsAt240) {
    EXPECT_EQ(hud_arc_angle(0, 300), 135);
    EXPECT_EQ(hud_arc_angle(40, 300), 405);  // the whole arc
    EXPECT_EQ(hud_arc_angle(32, 300), 405);  // already full
    EXPECT_EQ(hud_arc_angle(40, 120), 270);
    EXPECT_EQ(hud_arc_angle(40, -20), 135);
    EXPECT_EQ(hud_tick_angle(240), 405);
    EXPECT_EQ(hud_frame_rate_text(59.6f), "60 img/s");
}

TEST(ReplayHud, GgPointFromFusedChannelsOrTheTrack) {
    const TrackCache straight = hud_track([](double t) { return std::pair{0.0, 20 * t}; });
    // 2 g lateral: shortened to the 1.55 g ring, straight to the right.
    Dataset ds = hud_recording();
    ds.channels.push_back(channel("fus_glat", {2, 2, 2}));
    ds.channels.push_back(channel("fus_glon", {0, 0, 0}));
    const auto p = hud_gg_offset(ds, straight, 5);
    ASSERT_TRUE(p);
    EXPECT_NEAR((*p)[0], 55.8, 1e-9);
    EXPECT_NEAR((*p)[1], 0, 1e-9);
    // Braking 1 g: downwards.
    ds.channels[0].values = {0, 0, 0};
    ds.channels[1].values = {-1, -1, -1};
    EXPECT_NEAR((*hud_gg_offset(ds, straight, 5))[1], 36, 1e-9);

    // Lateral without longitudinal: the track for both.
    Dataset half = hud_recording();
    half.channels.push_back(channel("fus_glat", {2, 2, 2}));
    const auto q = hud_gg_offset(half, straight, 5);
    ASSERT_TRUE(q);
    EXPECT_NEAR((*q)[0], 0, 1e-9);

    // The trail: fifteen points from 1.5 s back, fading in from 5/255 to 84/255.
    const auto trail = hud_gg_trail(half, straight, 5);
    ASSERT_EQ(trail.size(), 15u);
    EXPECT_EQ(trail.front().alpha, 5);
    EXPECT_EQ(trail.back().alpha, 84);
}

} // namespace
} // namespace vorn
