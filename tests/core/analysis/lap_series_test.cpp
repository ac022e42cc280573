#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/analysis/lap_series.h"
#include "core/interp.h"
#include "track_fixture.h"
#include "base/numbers.h"

namespace vorn {
namespace {

using test::make_channel;

Channel timed(std::string name, std::vector<double> t, std::vector<double> v) {
    Channel c = make_channel(std::move(name), std::move(v));
    c.time = std::move(t);
    return c;
}

void expect_lap_series(const std::vector<double>& got, const std::vector<double>& want, const char* what,
                   double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " at " << i;
        else
            EXPECT_NEAR(got[i], want[i], tol) << what << " at " << i;
    }
}

TEST(DistanceSeries, IntegratesSpeedByTrapezoids) {
    struct Case {
        const char* what;
        std::vector<double> t, v, want;
    };
    const std::vector<Case> cases = {
        {"36 km/h", {0, 1, 3}, {36, 36, 36}, {0, 10, 30}},
        {"a backward step adds nothing", {0, 1, 0.5}, {36, 36, 36}, {0, 10, 10}},
        {"ramp", {0, 2}, {0, 72}, {0, 20}},
        // A dropout keeps its place as NaN; the distance goes on across it.
        {"NaN speed bridged", {0, 1, 2, 3}, {36, kNaN, 36, 36}, {0, kNaN, 20, 30}},
        {"unknown until the first speed", {0, 1, 2}, {kNaN, 36, 36}, {0, 0, 10}},
        {"one sample", {5}, {36}, {0}},
        {"no sample", {}, {}, {}},
    };
    for (const Case& c : cases) {
        Dataset ds;
        ds.channels.push_back(timed("speed", c.t, c.v));
        const auto d = distance_series(ds);
        ASSERT_TRUE(d) << c.what;
        expect_lap_series(d->values, c.want, c.what);
        EXPECT_EQ(d->times.size(), c.want.size()) << c.what;
    }
}

TEST(DistanceSeries, ChoosesTheSpeedChannelThenGps) {
    Dataset ds;
    ds.channels.push_back(timed("Logger:speed", {0, 1}, {36, 36}));
    auto d = distance_series(ds);
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->values[1], 10);

    ds.channels.push_back(timed("gps_speed_kmh", {0, 1}, {72, 72}));
    d = distance_series(ds);
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->values[1], 20); // gps_speed_kmh wins

    // Calibration applies: raw m/s shown as km/h.
    ds.channels.back().cal = ChannelCal{3.6, 0, "km/h"};
    d = distance_series(ds);
    EXPECT_DOUBLE_EQ(d->values[1], 72);

    Dataset gps;
    gps.time = {0, 1, 2, 3};
    gps.channels.push_back(make_channel("gps_lat", {45.0, 45.001, 45.002, 45.003}));
    gps.channels.push_back(make_channel("gps_lng", {5.0, 5.0, 5.0})); // one short
    d = distance_series(gps);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->values.size(), 3u);
    EXPECT_NEAR(d->values[1], 111.19, 0.01);
    EXPECT_NEAR(d->values[2], 2 * 111.19, 0.02);

    // A 0/0 "no fix" is a dropout, not a trip to the Gulf of Guinea.
    gps.channels[1].values.push_back(5.0);
    gps.channels[0].values[1] = 0;
    gps.channels[1].values[1] = 0;
    d = distance_series(gps);
    ASSERT_TRUE(d);
    expect_lap_series(d->values, {0, kNaN, 222.39, 333.585}, "0/0 fix", 0.01);

    EXPECT_FALSE(distance_series(Dataset{}));
}

TEST(LapRelativeSeries, RestartsAtEveryLap) {
    TimeSeries s;
    for (int i = 0; i <= 40; i += 5) {
        s.times.push_back(i);
        s.values.push_back(10.0 * i);
    }
    const std::vector<Lap> laps = {{1, 10, 20}, {2, 20, 30}, {3, 100, 120}};
    const TimeSeries r = lap_relative_series(s, laps);
    expect_lap_series(r.times, s.times, "times");
    expect_lap_series(r.values, {kNaN, kNaN, 0, 50, 0, 50, 100, kNaN, kNaN}, "values");

    // A lap starting between samples is measured from the interpolated value.
    const std::vector<Lap> mid = {{1, 12.5, 20}};
    expect_lap_series(lap_relative_series(s, mid).values, {kNaN, kNaN, kNaN, 25, 75, kNaN, kNaN, kNaN, kNaN}, "mid");
}

Lap lap(std::uint64_t number, double duration, double start = 0) { return {number, start, start + duration}; }

TEST(ReferenceLap, DefaultChoice) {
    struct Case {
        const char* what;
        std::vector<Lap> laps;
        std::optional<std::size_t> chosen, want;
    };
    const std::vector<Case> cases = {
        {"shortest timed lap", {lap(1, 50), lap(2, 80), lap(3, 75), lap(4, 40)}, std::nullopt, 2},
        {"tie keeps the earlier", {lap(1, 90), lap(2, 75), lap(3, 75), lap(4, 90)}, std::nullopt, 1},
        {"chosen when valid", {lap(1, 50), lap(2, 80), lap(3, 75), lap(4, 40)}, 1, 1},
        {"chosen out of range", {lap(1, 50), lap(2, 80), lap(3, 75), lap(4, 40)}, 9, 2},
        {"no timed lap: shortest of all", {lap(1, 50), lap(2, 40)}, std::nullopt, 1},
        {"no lap", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(default_reference_lap(c.laps, c.chosen), c.want) << c.what;
}

TEST(ReferenceLap, ComparisonRules) {
    // OUT 60 s, lap 1 75 s, IN 50 s of a three-lap recording.
    std::vector<ReferenceCandidate> c = {{0, lap(1, 60), 3, false}, {1, lap(2, 75), 3, false},
                                         {2, lap(3, 50), 3, false}};
    EXPECT_EQ(comparison_reference(c, ReferenceRule::Fastest), 1u); // partial laps only when no timed lap
    EXPECT_EQ(comparison_reference(c, ReferenceRule::First), 1u);
    EXPECT_EQ(comparison_reference(c, ReferenceRule::Chosen), 2u); // nothing chosen: fastest of all
    c[0].chosen = true;
    EXPECT_EQ(comparison_reference(c, ReferenceRule::Chosen), 0u);

    const std::vector<ReferenceCandidate> partial = {{0, lap(1, 60), 3, false}, {4, lap(3, 50), 3, false}};
    EXPECT_EQ(comparison_reference(partial, ReferenceRule::Fastest), 1u);
    EXPECT_EQ(comparison_reference(partial, ReferenceRule::First), 0u);
    EXPECT_EQ(comparison_reference({}, ReferenceRule::Fastest), std::nullopt);
}

TEST(ResampleLinearAt, MatchesWholeSeriesResampling) {
    const std::vector<double> t = {0, 1, 1, 2, 4, 5}, v = {0, 10, 12, kNaN, 40, 50};
    std::vector<double> q;
    for (double x = -1; x <= 6; x += 0.25) q.push_back(x);
    const std::vector<double> want = resample_linear(t, v, q);
    for (std::size_t i = 0; i < q.size(); ++i) {
        const double got = resample_linear_at(t, v, q[i]);
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got)) << q[i];
        else
            EXPECT_DOUBLE_EQ(got, want[i]) << q[i];
    }
}

} // namespace
} // namespace vorn
