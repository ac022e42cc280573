#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "core/analysis/gps_accel.h"
#include "core/analysis/vehicle.h"
#include "core/gps_pairs.h"
#include "core/interp.h"
#include "core/import/vbo_import.h"
#include "base/i18n.h"
#include "support/testdata.h"
#include "track_fixture.h"

namespace vorn {
namespace {

using test::make_channel;

// A straight run east at 20 m/s with constant accelerometer channels.
Dataset run_with(std::initializer_list<std::pair<const char*, double>> channels) {
    Dataset ds = test::track_dataset(test::straight(101, 2.0), 0.1);
    for (const auto& [name, value] : channels)
        ds.channels.push_back(make_channel(name, std::vector<double>(ds.time.size(), value)));
    return ds;
}

const VehicleChannel& channel(const VehicleChannels& v, const std::string& name) {
    for (const VehicleChannel& c : v.channels)
        if (c.name == name) return c;
    static const VehicleChannel none;
    ADD_FAILURE() << "no channel " << name;
    return none;
}

double at(const VehicleChannels& v, const std::string& name, std::size_t i = 50) {
    return channel(v, name).values.at(i);
}

TEST(VehicleChannels, StaticLoadsFollowTheProfile) {
    struct Case {
        const char* what;
        double mass, front_pct;
        double m, f; // what the formulas use
    };
    const std::vector<Case> cases = {
        {"default profile", 1300, 52, 1300, 0.52},
        {"front share above 95 %", 1300, 100, 1300, 0.95},
        {"front share below 5 %", 1300, 0, 1300, 0.05},
        {"no mass", 0, 52, 1, 0.52},
        {"NaN mass", std::numeric_limits<double>::quiet_NaN(), 52, 1, 0.52},
    };
    const Dataset ds = run_with({{"fus_glon", 0}, {"fus_glat", 0}});
    for (const Case& c : cases) {
        VehicleConfig cfg;
        cfg.mass_kg = c.mass;
        cfg.front_mass_pct = c.front_pct;
        const auto v = compute_vehicle_channels(ds, cfg);
        ASSERT_TRUE(v) << c.what;
        EXPECT_NEAR(at(*v, "load_fl"), c.m * c.f / 2, 1e-9) << c.what;
        EXPECT_NEAR(at(*v, "load_fr"), c.m * c.f / 2, 1e-9) << c.what;
        EXPECT_NEAR(at(*v, "load_rl"), c.m * (1 - c.f) / 2, 1e-9) << c.what;
        EXPECT_NEAR(at(*v, "load_rr"), c.m * (1 - c.f) / 2, 1e-9) << c.what;
        EXPECT_NEAR(at(*v, "load_front"), 100 * c.f, 1e-9) << c.what;
        EXPECT_EQ(at(*v, "grip_use"), 0) << c.what;
    }
}

TEST(VehicleChannels, LoadTransfer) {
    const VehicleConfig cfg;
    // Hard left-hander: the right-hand wheels take the load, the left ones go to 0.
    auto v = compute_vehicle_channels(run_with({{"fus_glon", 0}, {"fus_glat", 5}}), cfg);
    ASSERT_TRUE(v);
    EXPECT_EQ(at(*v, "load_fl"), 0);
    EXPECT_EQ(at(*v, "load_rl"), 0);
    EXPECT_GT(at(*v, "load_fr"), 1300 * 0.52 / 2);
    EXPECT_GT(at(*v, "load_rr"), 1300 * 0.48 / 2);
    // A moderate one: exact figures.
    v = compute_vehicle_channels(run_with({{"fus_glon", 0}, {"fus_glat", 1}}), cfg);
    const double dy = 0.5 * 1300 * 1 / 1.55;
    EXPECT_NEAR(at(*v, "load_fl"), 338 - 0.52 * dy / 2, 1e-9);
    EXPECT_NEAR(at(*v, "load_fr"), 338 + 0.52 * dy / 2, 1e-9);
    // Braking moves load to the front axle.
    v = compute_vehicle_channels(run_with({{"fus_glon", -1}, {"fus_glat", 0}}), cfg);
    EXPECT_NEAR(at(*v, "load_front"), 100 * (1300 * 0.52 + 0.5 * 1300 / 2.6) / 1300, 1e-9);
    // Grip use: 1 g combined on a 1.2 g tyre.
    v = compute_vehicle_channels(run_with({{"fus_glon", 0.6}, {"fus_glat", 0.8}}), cfg);
    EXPECT_NEAR(at(*v, "grip_use"), 100 / 1.2, 1e-9);
}

TEST(VehicleChannels, AccelerationSourceAndYawRate) {
    const VehicleConfig cfg;
    // Both fusions: the logger's wins.
    auto v = compute_vehicle_channels(
        run_with({{"fus_glon", 0}, {"fus_glat", 0.6}, {"fused_a_long", 0}, {"fused_a_lat", 9.80665}}), cfg);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->source, AccelSource::LoggerFusion);
    EXPECT_NEAR(at(*v, "grip_use"), 50, 1e-9);
    // Half a logger pair is skipped: the client's fusion, in m/s².
    v = compute_vehicle_channels(run_with({{"fus_glat", 0.6}, {"fused_a_long", 0}, {"fused_a_lat", 9.80665}}), cfg);
    EXPECT_EQ(v->source, AccelSource::ClientKalman);
    EXPECT_NEAR(at(*v, "grip_use"), 100 / 1.2, 1e-9);
    // Neither: the GPS track, straight and steady, so no acceleration.
    v = compute_vehicle_channels(run_with({}), cfg);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->source, AccelSource::GpsTrack);
    EXPECT_NEAR(at(*v, "grip_use"), 0, 1e-6);
    EXPECT_NEAR(at(*v, "load_front"), 52, 1e-6);

    // Without a yaw rate: six channels in order.
    std::vector<std::string> names;
    for (const auto& c : v->channels) names.push_back(c.name + " " + c.unit);
    EXPECT_EQ(names, (std::vector<std::string>{"grip_use %", "load_fl kg", "load_fr kg", "load_rl kg", "load_rr kg",
                                               "load_front %"}));
    for (const auto& c : v->channels) EXPECT_EQ(c.values.size(), 101u);

    // With one, on a straight the sideslip rate is the yaw rate itself.
    v = compute_vehicle_channels(run_with({{"fus_glon", 0}, {"fus_glat", 0}, {"qmi_gz", 7}}), cfg);
    ASSERT_EQ(v->channels.size(), 7u);
    EXPECT_EQ(v->channels.back().name, "dbeta_dt");
    EXPECT_EQ(v->channels.back().unit, "°/s");
    EXPECT_NEAR(at(*v, "dbeta_dt"), 7, 1e-9);
}

TEST(VehicleChannels, SideslipRateOnACircle) {
    // Left-hand circle of 50 m at 20 m/s turns at 22.9 °/s: a matching yaw rate means no sideslip growth.
    const double turn = 20.0 / 50 * 57.29577951308232;
    const std::size_t per_turn = static_cast<std::size_t>(std::round(2 * std::numbers::pi * 50 / 2.0));
    Dataset ds = test::track_dataset(test::circle(50, per_turn, 1.5), 0.1);
    ds.channels.push_back(make_channel("speed", std::vector<double>(ds.time.size(), 72)));
    ds.channels.push_back(make_channel("fus_yawrate", std::vector<double>(ds.time.size(), turn)));
    const auto v = compute_vehicle_channels(ds, VehicleConfig{});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->source, AccelSource::GpsTrack);
    EXPECT_NEAR(at(*v, "dbeta_dt", 100), 0, 0.5);
    EXPECT_GT(at(*v, "load_fr", 100), at(*v, "load_fl", 100)); // left-hander
}

// Parked, with fixes and altitude wandering: the GPS-track source gives the
// static loads, the car's own mass, and no grip used; a yaw gyro reading 0
// gives no sideslip rate out of the scatter.
TEST(VehicleChannels, ParkedCarKeepsItsStaticLoads) {
    for (bool speed : {true, false}) {
        SCOPED_TRACE(speed ? "with a speed channel" : "speed from the track");
        Dataset ds = test::parked_between_drives(speed);
        ds.channels.push_back(make_channel("qmi_gz", std::vector<double>(ds.time.size(), 0.0)));
        VehicleConfig cfg;
        cfg.mass_kg = 1300;
        const auto v = compute_vehicle_channels(ds, cfg);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->source, AccelSource::GpsTrack);
        const auto times = whole_track_path(ds);
        ASSERT_TRUE(times);
        for (std::size_t i = 0; i < times->size(); ++i) {
            if ((*times)[i] < 14 || (*times)[i] > 70) continue;
            const double total = at(*v, "load_fl", i) + at(*v, "load_fr", i) + at(*v, "load_rl", i) + at(*v, "load_rr", i);
            EXPECT_NEAR(total, 1300, 13) << (*times)[i];
            EXPECT_LE(at(*v, "grip_use", i), 5) << (*times)[i];
            EXPECT_NEAR(at(*v, "dbeta_dt", i), 0, 1) << (*times)[i];
        }
    }
}

// The sideslip rate as it was computed before sparse fixes were mended: the
// speed fitted over ±0.25 s, whatever it holds.
std::vector<double> fitted_sideslip_rate(const Dataset& ds, const char* yaw) {
    const auto [lat, lng] = gps_channel_names(ds);
    const auto path = build_track_path(ds, lat, lng, ds.time.front(), ds.time.back());
    const std::vector<double> v = path_speed_ms(ds, *path);
    const std::vector<double> k = path_turn_curvature(*path, v);
    const std::vector<double> r = *channel_at_times(ds, yaw, path->times, 1.0);
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = r[i] + v[i] * k[i] * -57.29577951308232;
    return out;
}

// Equal bit for bit, NaN where the other is NaN.
bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

// A car parked 30 s (its fixes wandering by 3 cm), then three minutes round a
// left-hand circle driven at `speed` m/s that turns at 5.7 °/s, the yaw gyro
// reading the turn; GPS at `hz` fixes a second on the recording's axis, no
// speed channel.
Dataset parked_then_circling(double hz, double speed) {
    const double dt = 1.0 / hz, radius = 10 * speed;
    test::Points en;
    std::vector<double> yaw;
    for (std::size_t i = 0; static_cast<double>(i) * dt <= 210; ++i) {
        const double t = static_cast<double>(i) * dt;
        if (t < 30) {
            en.emplace_back(0.03 * test::jitter(i, 7), 0.03 * test::jitter(i, 8));
            yaw.push_back(0);
            continue;
        }
        const double a = speed * (t - 30) / radius;
        en.emplace_back(radius * std::sin(a), radius - radius * std::cos(a));
        yaw.push_back(speed / radius * 57.29577951308232);
    }
    Dataset ds = test::track_dataset(en, dt);
    ds.channels.push_back(make_channel("fus_yawrate", std::move(yaw)));
    return ds;
}

// GPS at 1 or 2 Hz: the speed reaches the fix either side, so the sideslip
// rate is known all along, ~0 at rest and while the car follows its circle.
// At 10 and 25 Hz the ±0.25 s fit already holds a neighbour: unchanged.
// (At 1 Hz the car goes at 8 m/s: faster, the fixes lie further apart than
// the span the path's turn is read over, which then overstates it.)
TEST(VehicleChannels, SideslipRateFromOneToTwentyFiveFixesASecond) {
    const std::pair<double, double> cases[] = {{1, 8}, {2, 20}, {10, 20}, {25, 20}}; // Hz, m/s
    for (const auto& [hz, speed] : cases) {
        SCOPED_TRACE(::testing::Message() << hz << " Hz");
        const Dataset ds = parked_then_circling(hz, speed);
        const auto v = compute_vehicle_channels(ds, VehicleConfig{});
        ASSERT_TRUE(v);
        const auto times = whole_track_path(ds);
        ASSERT_TRUE(times);
        const std::vector<double>& dbeta = channel(*v, "dbeta_dt").values;
        ASSERT_EQ(dbeta.size(), times->size());
        std::size_t checked = 0;
        for (std::size_t i = 0; i < dbeta.size(); ++i) {
            const double t = (*times)[i];
            EXPECT_TRUE(std::isfinite(dbeta[i])) << t;
            if (t < 28 || (t > 35 && t < 205)) {
                EXPECT_NEAR(dbeta[i], 0, 0.6) << t;
                ++checked;
            }
        }
        EXPECT_GT(checked, static_cast<std::size_t>(190 * hz)) << "the parked fixes are kept in the path";
        if (hz >= 10) {
            EXPECT_TRUE(same_values(dbeta, fitted_sideslip_rate(ds, "fus_yawrate")));
        }
    }
}

// The same on a real 25 Hz log with a yaw rate added: the speed channel (or
// the fit) gives what it gave.
TEST(VehicleChannels, RoadAmericaSideslipRateUnchangedAndKnownAtTwoHertz) {
    const auto path = test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(path);
    auto ds = read_vbo_recording(path.string());
    ASSERT_TRUE(ds) << ds.error().en;
    ds->channels.push_back(make_channel("qmi_gz", std::vector<double>(ds->time.size(), 3.0)));
    const auto v = compute_vehicle_channels(*ds, VehicleConfig{});
    ASSERT_TRUE(v);
    const auto& got = channel(*v, "dbeta_dt").values;
    const auto want = fitted_sideslip_rate(*ds, "qmi_gz");
    EXPECT_TRUE(same_values(got, want));

    // Its fixes one in 12 (2 Hz), position and yaw rate only: the sideslip
    // rate has values all along and follows the 25 Hz one.
    const auto [lat, lng] = gps_channel_names(*ds);
    Dataset sparse;
    std::vector<double> la, ln, gz;
    const Channel& lat_ch = ds->channels[*ds->find_channel_suffix(lat)];
    const std::vector<double>& fix_times = lat_ch.time_base(ds->time);
    const std::vector<double> lat_deg = calibrated_values(lat_ch);
    const std::vector<double> lng_deg = calibrated_values(ds->channels[*ds->find_channel_suffix(lng)]);
    ASSERT_EQ(lat_deg.size(), fix_times.size());
    ASSERT_EQ(lng_deg.size(), fix_times.size());
    for (std::size_t i = 0; i < fix_times.size(); i += 12) {
        sparse.time.push_back(fix_times[i]);
        la.push_back(lat_deg[i]);
        ln.push_back(lng_deg[i]);
        gz.push_back(3.0);
    }
    sparse.channels.push_back(make_channel("gps_lat", std::move(la)));
    sparse.channels.push_back(make_channel("gps_lng", std::move(ln)));
    sparse.channels.push_back(make_channel("qmi_gz", std::move(gz)));
    const auto at_2hz = compute_vehicle_channels(sparse, VehicleConfig{});
    ASSERT_TRUE(at_2hz);
    const auto times = whole_track_path(sparse);
    const auto full_times = whole_track_path(*ds);
    ASSERT_TRUE(times && full_times);
    const std::vector<double>& d2 = channel(*at_2hz, "dbeta_dt").values;
    std::vector<double> gaps;
    std::size_t finite = 0;
    for (std::size_t i = 0; i < d2.size(); ++i) {
        if (!std::isfinite(d2[i])) continue;
        ++finite;
        const double full = interp_sorted(*full_times, got, (*times)[i]);
        if (std::isfinite(full)) gaps.push_back(std::abs(d2[i] - full));
    }
    EXPECT_EQ(finite, d2.size());
    ASSERT_FALSE(gaps.empty());
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 2.0) << "median gap to the 25 Hz sideslip rate, °/s";
    std::cout << "RoadAmerica_Run04 at 2 Hz: " << finite << "/" << d2.size() << " sideslip rates, median gap to 25 Hz "
              << gaps[gaps.size() / 2] << " °/s\n";
}

TEST(VehicleChannels, NoTrackNoResult) {
    EXPECT_FALSE(compute_vehicle_channels(Dataset{}, VehicleConfig{}));
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(make_channel("fus_glon", {0, 0, 0}));
    ds.channels.push_back(make_channel("fus_glat", {0, 0, 0}));
    EXPECT_FALSE(compute_vehicle_channels(ds, VehicleConfig{}));
}

TEST(VehicleChannels, SourceLabels) {
    set_language(1);
    EXPECT_EQ(accel_source_label(AccelSource::ClientKalman), "client Kalman fusion (fused_*)");
    set_language(0);
    EXPECT_EQ(accel_source_label(AccelSource::GpsTrack), "trajectoire GPS seule");
}

} // namespace
} // namespace vorn
