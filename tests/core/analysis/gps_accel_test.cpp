/*
 * Checks how GPS fixes become longitudinal and lateral acceleration in g and a road gradient in
 * percent. Sliding least-squares slopes and the resampling of a named channel are tested on small
 * inputs first. Then tracks, mostly synthetic, are turned into a Dataset, given speed and altitude
 * channels where the case needs them, and passed to compute_gps_accel. It returns either nothing,
 * when the track is unusable, or series that share one index with times, where NaN marks a value
 * that could not be determined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <algorithm>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "core/analysis/gps_accel.h"
#include "core/import/vbo_import.h"
#include "support/testdata.h"
#include "track_fixture.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using test::make_channel;

TEST(WindowedSlope, LeastSquaresOverTheWindow) {
    struct Case {
        const char* what;
        std::vector<double> x, y;
        double w;
        std::vector<double> want;
    };
    // The window reaches w to either side, ends included, and a slope needs two usable points that
    // differ in x. With the NaN at x = 1, the first window (0 to 1) keeps one point and gives NaN,
    // while the one centred on the gap still gets (5 - 1) / 2 = 2 from its neighbours. In the
    // noise row each window sees all five points: with means 2 and 1.6 the sums are 5 and 10,
    // hence 0.5.
    const std::vector<Case> cases = {
        {"a line", {0, 1, 2, 3}, {1, 3, 5, 7}, 1, {2, 2, 2, 2}},
        {"NaN y is skipped", {0, 1, 2, 3}, {1, kNaN, 5, 7}, 1, {kNaN, 2, 2, 2}},
        {"a lone point", {0, 10, 11}, {0, 5, 6}, 2, {kNaN, 1, 1}},
        {"no spread in x", {1, 1, 1}, {0, 1, 2}, 1, {kNaN, kNaN, kNaN}},
        {"the shorter input counts", {0, 1, 2, 3}, {0, 2}, 5, {2, 2}},
        {"noise averages out", {0, 1, 2, 3, 4}, {0, 2, 1, 3, 2}, 10, {0.5, 0.5, 0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = windowed_slope(c.x, c.y, c.w);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(c.want[i]))
                EXPECT_TRUE(std::isnan(got[i])) << c.what << " at " << i;
            else
                EXPECT_NEAR(got[i], c.want[i], 1e-12) << c.what << " at " << i;
        }
    }
}

TEST(WindowedSlope, SlidingSumsMatchTheWindowComputedAfreshOverAnHour) {
    // One hour at 100 Hz with gaps and noise: every output equals the least
    // squares slope of its own window computed directly.
    const std::size_t n = 360'000;
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = double(i) * 0.01;
        // A slow sine plus a repeating 0 to 1.2 pattern as noise. The NaN every 5003 samples makes
        // some windows hold a point fewer than their neighbours.
        y[i] = 40 * std::sin(x[i] * 0.05) + double((i * 7919) % 13) * 0.1;
        if (i % 5003 == 0) y[i] = kNaN;
    }
    const double w = 0.25;
    const std::vector<double> got = windowed_slope(x, y, w);
    for (std::size_t k = 0; k < n; k += 997) {
        // At 0.01 s a sample, 0.25 s is 25 samples a side, so 100 a side holds the whole window
        // without scanning the hour. The test on k keeps the unsigned subtraction from wrapping
        // near the start.
        const std::size_t from = k > 100 ? k - 100 : 0, to = std::min(n, k + 100);
        auto in_window = [&](std::size_t i) { return !(x[i] < x[k] - w) && x[i] <= x[k] + w && std::isfinite(y[i]); };
        double sx = 0, sy = 0;
        std::size_t c = 0;
        for (std::size_t i = from; i < to; ++i)
            if (in_window(i)) sx += x[i], sy += y[i], ++c;
        // Centring on the window's means before multiplying keeps the reference accurate late in
        // the hour, where x is near 3600 and spans only 0.5.
        const double mx = sx / double(c), my = sy / double(c);
        double sxy = 0, sxx = 0;
        for (std::size_t i = from; i < to; ++i)
            if (in_window(i)) sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
        EXPECT_NEAR(got[k], sxy / sxx, 1e-9 * std::max(1.0, std::fabs(sxy / sxx))) << k;
    }
}

TEST(ChannelAtTimes, CalibratedScaledAndResampled) {
    Dataset ds;
    ds.time = {0, 1, 2};
    Channel c = make_channel("Box:fus_glat", {0, 10, 20});
    c.cal = ChannelCal{2, 1, "g"};
    ds.channels.push_back(c);
    const std::vector<double> q = {-1, 0.5, 2, 3};
    // The channel is found without its "Box:" prefix. At 0.5 s the raw value is 5, calibrated 2 *
    // 5 + 1 = 11, then scaled to 5.5. Times outside 0 to 2 give NaN; the end values are not held
    // on.
    const auto v = channel_at_times(ds, "fus_glat", q, 0.5);
    ASSERT_TRUE(v);
    EXPECT_TRUE(std::isnan((*v)[0]));
    EXPECT_DOUBLE_EQ((*v)[1], 0.5 * (2 * 5 + 1));
    EXPECT_DOUBLE_EQ((*v)[2], 0.5 * 41);
    EXPECT_TRUE(std::isnan((*v)[3]));

    EXPECT_FALSE(channel_at_times(ds, "fus_glon", q, 1));
    ds.channels[0].values.pop_back(); // fewer values than times
    EXPECT_FALSE(channel_at_times(ds, "fus_glat", q, 1));
    // One value for one time matches in length, but a single sample is still refused.
    ds.time = {0};
    ds.channels[0].values = {1};
    EXPECT_FALSE(channel_at_times(ds, "fus_glat", q, 1));
}

// A straight run east at 20 m/s, 10 fixes a second, climbing `grade` × distance.
Dataset climb(double grade, const std::string& prefix = "", bool speed = true) {
    // 251 fixes, 2 m and 0.1 s apart, make 20 m/s for 25 s. The track brings the position as
    // channels 0 and 1, so altitude becomes 2 and speed 3, an order the erase and the NaN edits
    // below rely on.
    Dataset ds = test::track_dataset(test::straight(251, 2.0), 0.1, prefix);
    std::vector<double> alt;
    for (std::size_t i = 0; i < ds.time.size(); ++i) alt.push_back(100 + grade * 2.0 * static_cast<double>(i));
    ds.channels.push_back(make_channel(prefix + "gps_alt", alt));
    // 72 km/h is the track's own 20 m/s, so the same results are expected with and without this
    // channel. Its name stays bare even when the others carry a prefix.
    if (speed) ds.channels.push_back(make_channel("speed", std::vector<double>(ds.time.size(), 72)));
    return ds;
}

TEST(GpsAccel, GradientAndGravityAlongTheSlope) {
    for (bool speed : {true, false}) {
        const auto r = compute_gps_accel(climb(0.1, "", speed));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->times.size(), 251u);
        EXPECT_EQ(r->altitude_channel, "gps_alt");
        for (std::size_t i = 20; i < 230; ++i) {
            EXPECT_NEAR(r->slope_pct[i], 10, 1e-6) << i;
            EXPECT_NEAR(r->a_long[i], 0.0995, 2e-4) << i; // sin(atan 0.1), not 0
            EXPECT_NEAR(r->a_lat[i], 0, 1e-9) << i;
        }
    }
    // Clamped to ±35 %.
    const auto steep = compute_gps_accel(climb(-0.5));
    ASSERT_TRUE(steep);
    EXPECT_NEAR(steep->slope_pct[100], -35, 1e-9);

    // Without altitude: flat road, no gravity term.
    Dataset flat = climb(0.1);
    flat.channels.erase(flat.channels.begin() + 2);
    const auto f = compute_gps_accel(flat);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->altitude_channel);
    EXPECT_EQ(f->slope_pct[100], 0);
    EXPECT_NEAR(f->a_long[100], 0, 1e-9);

    // A NaN altitude stretch gives a 0 % gradient there, not NaN.
    Dataset holes = climb(0.1);
    // Four seconds of missing altitude. Index 110 lies about 2 s from the nearest good value on
    // either side; index 50 is well clear of the gap and keeps its 10 %.
    for (std::size_t i = 90; i < 130; ++i) holes.channels[2].values[i] = kNaN;
    const auto h = compute_gps_accel(holes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->slope_pct[110], 0);
    EXPECT_NEAR(h->slope_pct[50], 10, 1e-6);
}

TEST(GpsAccel, AltitudeChannelKeepsTheSourcePrefix) {
    Dataset ds = climb(0.1, "Vbox:");
    ds.channels.push_back(make_channel("gps_alt", std::vector<double>(ds.time.size(), 5))); // flat, another source
    const auto r = compute_gps_accel(ds);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->altitude_channel, "Vbox:gps_alt");
    EXPECT_NEAR(r->slope_pct[100], 10, 1e-6);

    // "height" is the fallback name.
    Dataset other = climb(0.1);
    other.channels[2].name = "height";
    EXPECT_EQ(compute_gps_accel(other)->altitude_channel, "height");
}

TEST(GpsAccel, LateralAccelerationOnACircle) {
    // 50 m radius at 20 m/s: 400 / 50 / 9.80665 = 0.816 g to the left.
    const double step = 2.0, r = 50;
    const std::size_t per_turn = static_cast<std::size_t>(std::round(2 * std::numbers::pi * r / step));
    Dataset ds = test::track_dataset(test::circle(r, per_turn, 1.5), 0.1);
    ds.channels.push_back(make_channel("speed", std::vector<double>(ds.time.size(), 72)));
    auto a = compute_gps_accel(ds);
    ASSERT_TRUE(a);
    const std::size_t n = a->a_lat.size();
    // Written as i + 20 < n because n is unsigned: n - 20 would wrap for a short result.
    for (std::size_t i = 20; i + 20 < n; ++i) EXPECT_NEAR(a->a_lat[i], 0.816, 0.01) << i;

    // Turning the other way must flip the sign, since left is positive.
    ds = test::track_dataset(test::circle(r, per_turn, 1.5, false), 0.1);
    a = compute_gps_accel(ds); // speed from the track itself
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->a_lat[n / 2], -0.816, 0.01);
    EXPECT_NEAR(a->a_long[n / 2], 0, 0.01);
}

// Lateral acceleration follows the road, not the scatter of the fixes: a kink
// of a few decimetres at 250 km/h is no corner, and real circles keep their g.
TEST(GpsAccel, LateralAccelerationIgnoresTheScatterOfTheFixes) {
    struct Case {
        const char* what;
        test::Points points; // one fix every 40 ms
        double speed;        // m/s, the speed channel's reading
        double want, tol;    // g, away from the ends
    };
    const auto kinked = [](test::Points p, double aside) {
        // One fix moved by 0.4 m would read as (0 - 2 * 0.4 + 0) / 0.04² = -500 m/s², about 51 g,
        // if acceleration were taken from three neighbouring fixes. The 0.5 g tolerance on the
        // kinked straight excludes that.
        for (std::size_t i = 10; i < p.size(); i += 20) p[i].second += aside; // one fix in twenty
        return p;
    };
    const auto scattered = [](test::Points p, double by) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i].first += by * test::jitter(i, 7);
            p[i].second += by * test::jitter(i, 8);
        }
        return p;
    };
    const auto arc = [](double radius, double speed, double seconds) {
        // Fixes lie speed * 0.04 s apart. For 50 m at 20 m/s that is 0.8 m, so 393 fixes a turn,
        // and 20 s cover 400 m, about 1.27 turns.
        const std::size_t per_turn = static_cast<std::size_t>(std::round(2 * std::numbers::pi * radius / speed / 0.04));
        return test::circle(radius, per_turn, seconds * speed / (2 * std::numbers::pi * radius));
    };
    const std::vector<Case> cases = {
        {"a straight at 252 km/h, kinked by 40 cm", kinked(test::straight(1500, 2.8), 0.4), 70, 0, 0.5},
        {"a straight at 252 km/h, fixes scattered by 20 cm", scattered(test::straight(1500, 2.8), 0.2), 70, 0, 0.5},
        {"a 50 m circle at 20 m/s", arc(50, 20, 20), 20, 0.816, 0.01},
        {"a 50 m circle at 20 m/s, fixes scattered by 10 cm", scattered(arc(50, 20, 20), 0.1), 20, 0.816, 0.15},
        {"a 200 m circle at 50 m/s, kinked by 40 cm", kinked(arc(200, 50, 20), 0.4), 50, 1.274, 0.3},
    };
    for (const Case& c : cases) {
        Dataset ds = test::track_dataset(c.points, 0.04);
        ds.channels.push_back(make_channel("speed", std::vector<double>(ds.time.size(), c.speed * 3.6)));
        const auto a = compute_gps_accel(ds);
        ASSERT_TRUE(a) << c.what;
        const std::size_t n = a->a_lat.size(), edge = 100; // 4 s from either end
        // Makes sure the loop below looks at something; otherwise worst would stay 0 and a
        // straight would pass unchecked.
        ASSERT_GT(n, 2 * edge) << c.what;
        double worst = 0;
        for (std::size_t i = edge; i + edge < n; ++i) worst = std::max(worst, std::abs(a->a_lat[i] - c.want));
        EXPECT_LE(worst, c.tol) << c.what;
    }
}

// A parked car's fixes wander and its GPS altitude jumps: that makes no slope
// and no acceleration, with or without a speed channel.
TEST(GpsAccel, ParkedCarHasNoSlopeNorAcceleration) {
    for (bool speed : {true, false}) {
        SCOPED_TRACE(speed ? "with a speed channel" : "speed from the track");
        const auto a = compute_gps_accel(test::parked_between_drives(speed));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->altitude_channel, "gps_alt");
        std::size_t seen = 0;
        for (std::size_t i = 0; i < a->times.size(); ++i) {
            if (a->times[i] < 14 || a->times[i] > 70) continue; // the stop, past the braking and before the start
            ++seen;
            EXPECT_NEAR(a->a_long[i], 0, 0.05) << a->times[i];
            EXPECT_NEAR(a->a_lat[i], 0, 0.05) << a->times[i];
            // At a stop the gradient may be unknown: NaN is accepted, but a number has to be close
            // to level.
            if (!std::isnan(a->slope_pct[i])) {
                EXPECT_NEAR(a->slope_pct[i], 0, 5) << a->times[i];
            }
        }
        EXPECT_GT(seen, 100u) << "the wandering fixes are kept as path points";
        // Driving, the gradient of a flat road is read through the altitude noise.
        for (std::size_t i = 0; i < a->times.size(); ++i)
            if (a->times[i] > 2 && a->times[i] < 10) {
                EXPECT_NEAR(a->slope_pct[i], 0, 5) << a->times[i];
            }
    }
}

TEST(GpsAccel, RoadAmericaStaysWithinWhatTheCarCanPull) {
    const auto path = test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(path);
    const auto ds = read_vbo_recording(path.string());
    ASSERT_TRUE(ds) << ds.error().en;
    const auto a = compute_gps_accel(*ds);
    ASSERT_TRUE(a);
    // The logger's own combined acceleration never passes 3.4 g.
    double lat = 0, lon = 0;
    for (std::size_t i = 0; i < a->times.size(); ++i) {
        if (std::isfinite(a->a_lat[i])) lat = std::max(lat, std::abs(a->a_lat[i]));
        if (std::isfinite(a->a_long[i])) lon = std::max(lon, std::abs(a->a_long[i]));
        if (!std::isnan(a->slope_pct[i])) {
            EXPECT_LE(std::abs(a->slope_pct[i]), 35) << a->times[i];
        }
    }
    EXPECT_LE(lat, 3.5);
    // The ceiling alone would also be met by smoothing the corners away, or by a series of NaN,
    // which leaves the peak at 0.
    EXPECT_GT(lat, 1.5) << "the corners are still there";
    EXPECT_LE(lon, 3.5);
    std::cout << "RoadAmerica_Run04: |gps_a_lat| up to " << lat << " g, |gps_a_long| up to " << lon << " g\n";
}

// Unusable tracks give no result; unusable speeds give NaN, never a number.
TEST(GpsAccel, BadTracksGiveNothingInvented) {
    const auto with = [](test::Points p, std::optional<double> kmh = {}) {
        Dataset ds = test::track_dataset(p, 0.1);
        if (kmh) ds.channels.push_back(make_channel("speed", std::vector<double>(ds.time.size(), *kmh)));
        return ds;
    };
    Dataset nan_fixes = with(test::straight(100, 2));
    for (double& v : nan_fixes.channels[0].values) v = kNaN;
    Dataset one_good = nan_fixes;
    one_good.channels[0].values[50] = test::kLat0;
    // One hundred fixes at the same point: a channel reading 50 km/h does not make up for a path
    // without length.
    EXPECT_FALSE(compute_gps_accel(with(test::Points(100, {3.0, 4.0}), 50))) << "a car that never moves";
    EXPECT_FALSE(compute_gps_accel(nan_fixes)) << "no usable fix";
    EXPECT_FALSE(compute_gps_accel(one_good)) << "a path of one point";

    // A speed channel that reads NaN is not replaced by speed from the track, though these fixes,
    // 2 m every 0.1 s, would give 20 m/s.
    const auto nan_speed = compute_gps_accel(with(test::straight(100, 2), kNaN));
    ASSERT_TRUE(nan_speed);
    for (std::size_t i = 0; i < nan_speed->a_lat.size(); ++i) {
        EXPECT_TRUE(std::isnan(nan_speed->a_lat[i])) << i;
        EXPECT_TRUE(std::isnan(nan_speed->a_long[i])) << i;
        EXPECT_EQ(nan_speed->slope_pct[i], 0) << "no altitude: a level road, as the message says";
    }
}

TEST(GpsAccel, SparseFixesAndMissingTrack) {
    // Fixes 1 s apart: each 0.25 s window holds one point.
    const auto sparse = compute_gps_accel(test::track_dataset(test::straight(30, 20), 1.0));
    // Thirty fixes are enough for a result, but too far apart for a slope, so the accelerations
    // are NaN and not 0.
    ASSERT_TRUE(sparse);
    for (std::size_t i = 0; i < sparse->a_long.size(); ++i) {
        EXPECT_TRUE(std::isnan(sparse->a_long[i])) << i;
        EXPECT_TRUE(std::isnan(sparse->a_lat[i])) << i;
    }
    EXPECT_FALSE(compute_gps_accel(Dataset{}));
    Dataset no_gps;
    no_gps.time = {0, 1, 2};
    no_gps.channels.push_back(make_channel("speed", {1, 2, 3}));
    EXPECT_FALSE(compute_gps_accel(no_gps));
    // Moving and closely spaced, yet too few: eight fixes give nothing, where thirty gave a result
    // above.
    EXPECT_FALSE(compute_gps_accel(test::track_dataset(test::straight(8, 20), 0.1))); // 8 fixes
}

} // namespace
} // namespace vorn
