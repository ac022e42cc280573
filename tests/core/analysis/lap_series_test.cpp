#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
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
        // Unknown, not standing still: a lap starting at 0 s counts from 1 s.
        {"unknown until the first speed", {0, 1, 2}, {kNaN, 36, 36}, {kNaN, 0, 10}},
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

// A lap whose series has nothing at its start: a stream that starts a moment
// after the recording's first instant (another stream's first sample), a
// dropout over the start, a series that ends before the lap.
TEST(LapRelativeSeries, OriginWhereTheSeriesHasNothingAtTheLapStart) {
    struct Case {
        const char* what;
        std::vector<double> values;  // at 1, 2, … 6 s
        std::vector<Lap> laps;
        std::vector<double> want;
    };
    const double n = kNaN;
    const std::vector<double> steady{0, 10, 20, 30, 40, 50};
    const std::vector<Case> cases = {
        {"series starts inside the lap: 0 there", steady, {{1, 0.5, 3.5}, {2, 3.5, 6}}, {0, 10, 20, 5, 15, 25}},
        {"nothing finite before the start", {n, n, 20, 30, 40, 50}, {{1, 0, 6}}, {n, n, 0, 10, 20, 30}},
        {"dropout over the start is bridged", {0, 10, n, n, 40, 50}, {{1, 2.5, 6}}, {n, n, n, n, 25, 35}},
        {"series ends before the lap", steady, {{1, 7, 9}}, {n, n, n, n, n, n}},
        {"series starts after the lap ends", steady, {{1, 0, 0.5}}, {n, n, n, n, n, n}},
        {"lap without a finite sample", {0, n, n, n, n, 50}, {{1, 1.5, 5.5}}, {n, n, n, n, n, n}},
        {"lap of one sample", steady, {{1, 3, 3}}, {n, n, 0, n, n, n}},
        {"lap between two samples", steady, {{1, 3.2, 3.8}}, {n, n, n, n, n, n}},
        {"reversed lap", steady, {{1, 4, 2}}, {n, n, n, n, n, n}},
        {"lap bound not a number", steady, {{1, n, 4}, {2, 2, n}}, {n, n, n, n, n, n}},
    };
    for (const Case& c : cases) {
        const TimeSeries s{{1, 2, 3, 4, 5, 6}, c.values};
        expect_lap_series(lap_relative_series(s, c.laps).values, c.want, c.what);
    }
    // The origin itself: the lap's start when the value there is known.
    const std::vector<double> t{1, 2, 3, 4, 5, 6};
    const auto at_start = lap_origin(t, steady, Lap{1, 2.5, 6});
    ASSERT_TRUE(at_start);
    EXPECT_EQ(at_start->time, 2.5);
    EXPECT_EQ(at_start->value, 15);
    const auto late = lap_origin(t, steady, Lap{1, 0.2, 6});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->time, 1);
    EXPECT_EQ(late->value, 0);
    EXPECT_FALSE(lap_origin({}, {}, Lap{1, 0, 1}));
}

// Streams that start apart: the speed 0.05 s after the recording's first
// instant on its own clock (a camera), or NaN at the start of a merged
// recording's shared clock. The first lap's distance starts at 0 where the
// speed starts, and the second is read from its own start.
TEST(LapRelativeSeries, SpeedStartingAfterTheRecording) {
    Dataset own;
    own.time = {0.0, 10.0};
    own.channels.push_back(make_channel("accl", {0, 0}));
    std::vector<double> t, v;
    for (int i = 0; i <= 100; ++i) {
        t.push_back(0.05 + 0.1 * i);
        v.push_back(36);  // 10 m/s
    }
    own.channels.push_back(timed("gps_speed_kmh", t, v));

    Dataset merged;
    std::vector<double> shared;
    for (int i = 0; i <= 100; ++i) {
        merged.time.push_back(0.1 * i);
        shared.push_back(i < 3 ? kNaN : 36);
    }
    merged.channels.push_back(make_channel("gps_speed_kmh", shared));

    const std::vector<Lap> laps = {{1, 0.0, 5.0}, {2, 5.0, 10.0}};
    const double own_first = 0.05, shared_first = merged.time[3];
    for (const auto& [what, ds, first] :
         {std::tuple{"own clock", &own, own_first}, std::tuple{"shared clock", &merged, shared_first}}) {
        const auto d = distance_series(*ds);
        ASSERT_TRUE(d) << what;
        const TimeSeries rel = lap_relative_series(*d, laps);
        EXPECT_NEAR(interp_sorted(rel.times, rel.values, first), 0, 1e-9) << what;
        EXPECT_NEAR(interp_sorted(rel.times, rel.values, 2.0), 10 * (2.0 - first), 1e-6) << what;
        EXPECT_NEAR(interp_sorted(rel.times, rel.values, 4.9), 10 * (4.9 - first), 1e-6) << what;
        EXPECT_NEAR(interp_sorted(rel.times, rel.values, 7.0), 20, 1e-6) << what << ": second lap";
    }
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
