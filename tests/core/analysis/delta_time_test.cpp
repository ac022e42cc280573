#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/delta_time.h"
#include "core/gps_pairs.h"
#include "core/import/vbo_import.h"
#include "core/import/video_telemetry.h"
#include "core/interp.h"
#include "core/laps/lap_split.h"
#include "support/testdata.h"
#include "track_fixture.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// Distance at 10 Hz: lap 1 [0, 100] at 10 m/s (the reference, 1000 m), lap 2
// [100, 230] at 8 m/s (1040 m), so lap 2 loses 0.2 s every second.
TimeSeries two_lap_distance() {
    TimeSeries s;
    for (int i = 0; i <= 2300; ++i) {
        const double t = i / 10.0;
        s.times.push_back(t);
        s.values.push_back(t <= 100 ? 10 * t : 1000 + 8 * (t - 100));
    }
    return s;
}

double first_finite(const std::vector<double>& v, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (std::isfinite(v[i])) return v[i];
    return kNaN;
}

TEST(DeltaByDistance, SlowerLapLosesTimeAndEveryLapStartsAtZero) {
    const TimeSeries dist = two_lap_distance();
    const std::vector<Lap> laps = {{1, 0, 100}, {2, 100.05, 230}};
    const ReferencePath ref = build_reference_path(Dataset{}, laps[0], &dist);
    ASSERT_EQ(ref.ref_distance.size(), 1001u);
    EXPECT_EQ(ref.ref_distance.front(), 0);
    EXPECT_TRUE(ref.points.empty()); // no GPS in this recording

    const auto delta = compute_delta_time_by_distance(laps, dist, ref);
    ASSERT_TRUE(delta);
    ASSERT_EQ(delta->values.size(), dist.times.size());
    // The reference against itself.
    for (std::size_t i = 0; i <= 1000; ++i) EXPECT_NEAR(delta->values[i], 0, 1e-9) << i;
    // Lap 2 starts between samples: its first delta is made exactly 0.
    EXPECT_EQ(first_finite(delta->values, 1001, 2301), 0.0);
    // At 8 m/s against 10 m/s the lap loses 0.2 s every second.
    EXPECT_NEAR(delta->values[1500], 0.2 * 50, 0.02);
    // Beyond the reference lap's 1000 m there is nothing to compare with.
    EXPECT_NEAR(delta->values[2240], 0.2 * 124, 0.05); // 991.6 m
    EXPECT_TRUE(std::isnan(delta->values[2260]));         // 1007.6 m
    EXPECT_TRUE(std::isnan(delta->values[2300]));
}

TEST(DeltaByDistance, NothingToCompare) {
    const TimeSeries dist = two_lap_distance();
    // A reference lap without progress gives a one-row table.
    TimeSeries parked{{0, 1, 2}, {5, 5, 5}};
    const ReferencePath still = build_reference_path(Dataset{}, Lap{1, 0, 2}, &parked);
    EXPECT_EQ(still.ref_distance.size(), 1u);
    EXPECT_FALSE(compute_delta_time_by_distance(std::vector<Lap>{{1, 0, 2}}, parked, still));
    EXPECT_FALSE(compute_delta_time_by_distance(std::vector<Lap>{{1, 0, 2}}, parked,
                                                build_reference_path(Dataset{}, Lap{1, 0, 2}, nullptr)));

    // A lap that starts before its series counts from the series' first
    // sample: here it is the reference lap itself, 0 s behind it throughout.
    const ReferencePath ref = build_reference_path(Dataset{}, Lap{1, 0, 100}, &dist);
    const std::vector<Lap> early = {{1, -5, 50}};
    const auto delta = compute_delta_time_by_distance(early, dist, ref);
    ASSERT_TRUE(delta);
    for (std::size_t i = 0; i <= 500; ++i) EXPECT_EQ(delta->values[i], 0.0) << i;
    EXPECT_TRUE(std::isnan(delta->values[501]));
    // A lap that ends before its series starts has nothing.
    const auto before = compute_delta_time_by_distance(std::vector<Lap>{{1, -5, -1}}, dist, ref);
    ASSERT_TRUE(before);
    for (double v : before->values) EXPECT_TRUE(std::isnan(v));

    // NaN distances never enter the table and leave their sample NaN.
    TimeSeries holes = dist;
    holes.values[300] = kNaN;
    const ReferencePath ref2 = build_reference_path(Dataset{}, Lap{1, 0, 100}, &holes);
    EXPECT_EQ(ref2.ref_distance.size(), 1000u);
    const auto d2 = compute_delta_time_by_distance(std::vector<Lap>{{1, 0, 100}}, holes, ref2);
    ASSERT_TRUE(d2);
    EXPECT_TRUE(std::isnan(d2->values[300]));
    EXPECT_NEAR(d2->values[301], 0, 1e-9);
}

TEST(DeltaByDistance, DistanceGoingBackAndForth) {
    // A lap whose distance wanders (a spin, a reversing car, jumps of a noisy
    // series): every sample is still looked up at its own distance.
    const TimeSeries dist = two_lap_distance();
    const ReferencePath ref = build_reference_path(Dataset{}, Lap{1, 0, 100}, &dist);
    TimeSeries wander;
    for (int i = 0; i <= 400; ++i) {
        wander.times.push_back(i / 10.0);
        wander.values.push_back(i == 0 ? 0 : std::fmod(i * 37.3, 1100.0) + (i % 7 == 0 ? -50 : 0));
    }
    const auto delta = compute_delta_time_by_distance(std::vector<Lap>{{1, 0, 40}}, wander, ref);
    ASSERT_TRUE(delta);
    for (std::size_t i = 0; i < wander.times.size(); ++i) {
        const double d = wander.values[i];
        if (d < 0 || d > 1000) {
            EXPECT_TRUE(std::isnan(delta->values[i])) << i;
        } else {
            EXPECT_NEAR(delta->values[i], wander.times[i] - d / 10, 1e-9) << i; // reference at 10 m/s
        }
    }
}

// The speed of an out lap starts a moment after the lap (another stream's
// first sample is the recording's first instant): the lap's distance and time
// count from there, so it has a table as reference and a delta against
// another lap, and reads 0 against itself.
TEST(DeltaByDistance, SeriesStartingInsideTheLap) {
    TimeSeries dist;
    for (int i = 0; i <= 200; ++i) {
        const double t = 0.102 + i / 20.0;
        dist.times.push_back(t);
        dist.values.push_back(t < 5.3 ? 12 * (t - 0.102) : 12 * (5.3 - 0.102) + 10 * (t - 5.3));
    }
    const std::vector<Lap> laps = {{1, 0.053, 5.3}, {2, 5.3, 10.102}};
    for (std::size_t r = 0; r < laps.size(); ++r) {
        const ReferencePath ref = build_reference_path(Dataset{}, laps[r], &dist);
        ASSERT_GT(ref.ref_distance.size(), 90u) << r;
        if (r == 0) {
            EXPECT_NEAR(ref.ref_time[1], 0.05, 1e-12) << "counted from the series' first sample in the lap";
        }
        const auto delta = compute_delta_time_by_distance(laps, dist, ref);
        ASSERT_TRUE(delta) << r;
        for (std::size_t i = 0; i < dist.times.size(); ++i) {
            const bool own = dist.times[i] >= laps[r].start && dist.times[i] <= laps[r].end;
            if (own) {
                EXPECT_EQ(delta->values[i], 0.0) << "reference " << r << " at " << i;
            }
        }
        // 12 m/s against 10 m/s: the other lap loses or gains 0.2 s a second
        // over what both cover (the second lap is 48 m, the first 62 m).
        const std::size_t at = r == 0 ? 180 : 60; // 9.1 s and 3.1 s
        const double elapsed = r == 0 ? 9.102 - 5.3 : 3.102 - 0.102;
        EXPECT_NEAR(delta->values[at], r == 0 ? elapsed * 0.1667 : -elapsed * 0.2, 0.01) << r;
    }
}

// A car that drives 200 m east at 20 m/s, stands `stop_s` seconds at exactly
// the same fix with a speed of 0, then drives 200 m on; 10 fixes a second.
Dataset stop_and_go(double stop_s) {
    test::Points en;
    std::vector<double> kmh;
    const double end = 20 + stop_s;
    for (int i = 0; i / 10.0 <= end + 1e-9; ++i) {
        const double t = i / 10.0;
        const bool stopped = t >= 10 && t < 10 + stop_s;
        en.emplace_back(t < 10 ? 20 * t : stopped ? 200 : 200 + 20 * (t - 10 - stop_s), 0.0);
        kmh.push_back(stopped ? 0 : 72);
    }
    Dataset ds = test::track_dataset(en, 0.1);
    ds.channels.push_back(test::make_channel("speed", std::move(kmh)));
    return ds;
}

// While the reference stands still its fixes repeat and its distance stays
// put: its own delta reads 0 throughout; a lap passing the place where it
// stood is timed against the moment of the stop nearest its own, so one that
// stops longer loses only the extra seconds, one that does not stop gains
// the whole stop.
TEST(DeltaAgainstAStandingReference, ZeroAgainstItselfAndTheStopCountedOnce) {
    const Dataset ref_ds = stop_and_go(6);
    const Lap ref_lap{1, 0, 26};
    const auto ref_dist = distance_series(ref_ds);
    ASSERT_TRUE(ref_dist);
    const ReferencePath ref = build_reference_path(ref_ds, ref_lap, &*ref_dist);
    struct Case {
        const char* what;
        double stop_s;
        double while_stopped; // delta at 15 s into the lap, standing still
        double at_end;
    };
    const Case cases[] = {
        {"the reference itself", 6, 0, 0},
        {"no stop", 0, kNaN, -6},
        {"a longer stop", 8, 0, 2},
        {"a shorter stop", 3, kNaN, -3},
    };
    for (const Case& c : cases) {
        const Dataset ds = stop_and_go(c.stop_s);
        const std::vector<Lap> laps = {{1, 0, 20 + c.stop_s}};
        const auto dist = distance_series(ds);
        ASSERT_TRUE(dist);
        const auto by_distance = compute_delta_time_by_distance(laps, *dist, ref);
        const auto by_position = compute_delta_time_by_position(ds, laps, ref);
        ASSERT_TRUE(by_distance && by_position) << c.what;
        for (const auto& [method, delta] : {std::pair{"delta_t", &*by_distance}, std::pair{"delta_gps", &*by_position}}) {
            SCOPED_TRACE(std::string(c.what) + ", " + method);
            const std::vector<double>& v = delta->values;
            if (c.stop_s == 6) {
                for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], 0.0) << i;
                continue;
            }
            if (std::isfinite(c.while_stopped)) {
                EXPECT_NEAR(v[150], c.while_stopped, 0.11);
            }
            if (c.stop_s == 8) {
                EXPECT_NEAR(v[175], 1.55, 0.06) << "past the reference's stop";
            }
            EXPECT_NEAR(v[v.size() - 11], c.at_end, 0.11);
        }
    }
}

// A hand-made reference path with its grid, for the nearest-point rules.
ReferencePath path_of(const std::vector<std::pair<double, double>>& xy) {
    ReferencePath p;
    for (const auto& [x, y] : xy) {
        PathPoint pt{x, y, 0, 0};
        if (!p.points.empty()) pt.s = p.points.back().s + std::hypot(x - p.points.back().x, y - p.points.back().y);
        pt.t = pt.s / 10;
        p.grid[GridCell{static_cast<std::int64_t>(std::floor(x / 10)), static_cast<std::int64_t>(std::floor(y / 10))}]
            .push_back(p.points.size());
        p.points.push_back(pt);
    }
    return p;
}

TEST(NearestPathPoint, RingOrderAndReach) {
    // Equal distances: the cell met first in the ring walk (lower column) wins,
    // whatever the points' order.
    EXPECT_EQ(nearest_path_point(path_of({{15, 5}, {-5, 5}}), {}, 5, 5), 1u);
    EXPECT_EQ(nearest_path_point(path_of({{-5, 5}, {15, 5}}), {}, 5, 5), 0u);
    // A point 14 m off in ring 1 does not stop the search before a nearer
    // one (11 m) in ring 2.
    EXPECT_EQ(nearest_path_point(path_of({{1 + 10, 1 + 10}, {1 + 11, 1}}), {}, 1, 1), 1u);
    // Beyond 40 rings (about 400 m) nothing is found.
    EXPECT_EQ(nearest_path_point(path_of({{0, 0}, {5, 0}}), {}, 0, 395), 0u);
    EXPECT_FALSE(nearest_path_point(path_of({{0, 0}, {5, 0}}), {}, 0, 420));
    // The window on s skips points.
    const ReferencePath line = path_of({{0, 0}, {5, 0}, {10, 0}, {15, 0}});
    EXPECT_EQ(nearest_path_point(line, SearchWindow{true, 9, 20}, 0, 0), 2u);
    EXPECT_FALSE(nearest_path_point(line, SearchWindow{true, 100, 200}, 0, 0));
    EXPECT_FALSE(nearest_path_point(ReferencePath{}, {}, 0, 0));
    EXPECT_FALSE(nearest_path_point(line, {}, kNaN, 0));
    // The same fix repeated (a car parked): the point nearest in time wins a
    // tie when a time is given, else the first met.
    const ReferencePath parked = path_of({{0, 0}, {5, 5}, {5, 5}, {5, 5}, {9, 0}});
    EXPECT_EQ(parked.points[3].t, parked.points[1].t);
    ReferencePath timed = parked;
    for (std::size_t i = 0; i < timed.points.size(); ++i) timed.points[i].t = static_cast<double>(i);
    EXPECT_EQ(nearest_path_point(timed, {}, 5, 5), 1u);
    EXPECT_EQ(nearest_path_point(timed, {}, 5, 5, 2.2), 2u);
    EXPECT_EQ(nearest_path_point(timed, {}, 5, 5, 9), 3u);
    EXPECT_EQ(nearest_path_point(timed, {}, 5, 5, -4), 1u);
}

TEST(LocateOnReferenceTrack, GlobalSearchOnlyAfterTwentyMisses) {
    // A 1 km straight line: from s = 0 the window reaches 250 m ahead, and a
    // position at 900 m is out of its reach.
    Dataset ds = test::track_dataset(test::straight(1001, 1.0), 0.1);
    const ReferencePath ref = build_reference_path(ds, Lap{1, 0, 100}, nullptr);
    ASSERT_EQ(ref.points.size(), 1001u);
    const double lat = ds.channels[0].values[900], lng = ds.channels[1].values[900];

    ReferenceSearch search{&ref, 0, 0};
    for (int call = 1; call <= 19; ++call) {
        EXPECT_FALSE(locate_on_reference_track(search, lat, lng)) << call;
        EXPECT_EQ(search.misses, static_cast<std::uint32_t>(call));
    }
    const auto found = locate_on_reference_track(search, lat, lng); // the 20th miss
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, 900u);
    EXPECT_EQ(search.misses, 0u);
    EXPECT_NEAR(search.last_s, 900, 0.01);
    // Within the window the next match needs no retry.
    EXPECT_EQ(locate_on_reference_track(search, ds.channels[0].values[950], ds.channels[1].values[950]), 950u);
}

// Two laps of a 200 m radius circle (about 1257 m) at 10 Hz: the first at
// 20 m/s, the second at 18 m/s.
Dataset two_circle_laps(double* lap1_end, double* lap2_end) {
    const double r = 200, c = 2 * std::numbers::pi * r;
    std::vector<std::pair<double, double>> en;
    double s = 0;
    const double t1 = c / 20, t2 = t1 + c / 18;
    for (double t = 0; t <= t2 + 1e-9; t += 0.1) {
        s = t <= t1 ? 20 * t : c + 18 * (t - t1);
        const double a = s / r;
        en.emplace_back(r * std::sin(a), r - r * std::cos(a));
    }
    *lap1_end = t1;
    *lap2_end = t2;
    return test::track_dataset(en, 0.1);
}

TEST(DeltaByPosition, SlowerLapAndSkippedFixes) {
    double e1 = 0, e2 = 0;
    Dataset ds = two_circle_laps(&e1, &e2);
    const std::size_t bad = 900; // a (0, 0) fix and a NaN fix in the second lap
    ds.channels[0].values[bad] = 0;
    ds.channels[1].values[bad] = 0;
    ds.channels[0].values[bad + 1] = kNaN;
    const std::vector<Lap> laps = {{1, 0, e1}, {2, e1, e2}};
    const ReferencePath ref = build_reference_path(ds, laps[0], nullptr);
    ASSERT_GT(ref.points.size(), 600u);
    EXPECT_NEAR(ref.m_per_deg_lat, 110540, 0);

    const auto delta = compute_delta_time_by_position(ds, laps, ref);
    ASSERT_TRUE(delta);
    ASSERT_EQ(delta->times.size(), ds.time.size());
    const std::size_t split = static_cast<std::size_t>(std::ceil(e1 * 10));
    EXPECT_EQ(first_finite(delta->values, 0, split), 0.0);
    EXPECT_EQ(first_finite(delta->values, split, delta->values.size()), 0.0);
    EXPECT_TRUE(std::isnan(delta->values[bad]));
    EXPECT_TRUE(std::isnan(delta->values[bad + 1]));
    // Near the end of lap 2 it has lost c/18 − c/20 ≈ 7 s (less the last metres).
    const double c = 2 * std::numbers::pi * 200;
    EXPECT_NEAR(delta->values[delta->values.size() - 10], (c - 18) / 18 - (c - 18) / 20, 0.15);

    EXPECT_FALSE(compute_delta_time_by_position(Dataset{}, laps, ref));
    EXPECT_FALSE(compute_delta_time_by_position(ds, laps, ReferencePath{}));
}

TEST(LapProgress, MonotonicTableAlongTheReference) {
    double e1 = 0, e2 = 0;
    Dataset ds = two_circle_laps(&e1, &e2);
    // The car goes back over 1 s of the lap: those fixes are dropped.
    for (int k = 0; k < 10; ++k) {
        ds.channels[0].values[300 + k] = ds.channels[0].values[290 - k];
        ds.channels[1].values[300 + k] = ds.channels[1].values[290 - k];
    }
    const ReferencePath ref = build_reference_path(ds, Lap{1, 0, e1}, nullptr);
    const auto prog = lap_progress_along_reference(ds, ref, e1, e2);
    ASSERT_TRUE(prog);
    for (std::size_t i = 1; i < prog->times.size(); ++i) {
        EXPECT_GT(prog->times[i], prog->times[i - 1]);
        EXPECT_GT(prog->values[i], prog->values[i - 1] + 1e-6);
    }
    EXPECT_GT(prog->values.back(), 1200);

    const auto own = lap_progress_along_reference(ds, ref, 0, e1);
    ASSERT_TRUE(own);
    EXPECT_LT(own->times.size(), static_cast<std::size_t>(e1 * 10) - 8); // the backward second is gone
    EXPECT_FALSE(lap_progress_along_reference(ds, ref, 1000, 2000));
}

// Laps cut by hand on the real recordings, as the lap panel cuts them.
std::vector<Lap> cut_laps(const Dataset& ds, std::vector<double> cuts) {
    LapConfig config;
    config.manual = std::move(cuts);
    const auto [lat, lng] = gps_channel_names(ds);
    return split_laps(ds, config, lat, lng);
}

// Each lap of the recording as the reference: its own delta_t and delta_gps
// are 0 wherever they have a value, parked in the pits included.
void expect_zero_against_itself(const Dataset& ds, const std::vector<Lap>& laps) {
    const auto dist = distance_series(ds);
    ASSERT_TRUE(dist);
    for (std::size_t r = 0; r < laps.size(); ++r) {
        const ReferencePath ref = build_reference_path(ds, laps[r], &*dist);
        const auto by_distance = compute_delta_time_by_distance(laps, *dist, ref);
        const auto by_position = compute_delta_time_by_position(ds, laps, ref);
        ASSERT_TRUE(by_distance && by_position) << "reference " << r;
        for (const auto& [method, delta] : {std::pair{"delta_t", &*by_distance}, std::pair{"delta_gps", &*by_position}}) {
            std::size_t finite = 0, own = 0, off = 0;
            for (std::size_t i = 0; i < delta->times.size(); ++i) {
                if (delta->times[i] < laps[r].start || delta->times[i] > laps[r].end) continue;
                ++own;
                if (!std::isfinite(delta->values[i])) continue;
                ++finite;
                if (delta->values[i] != 0.0 && ++off <= 3)
                    ADD_FAILURE() << method << " of lap " << r << " against itself at " << delta->times[i] << " s: "
                                  << delta->values[i];
            }
            EXPECT_EQ(off, 0u) << method << " lap " << r;
            EXPECT_GT(finite, own * 9 / 10) << method << " lap " << r;
        }
    }
}

TEST(DeltaOnRealRecordings, RoadAmericaLapsReadZeroAgainstThemselves) {
    const auto road = test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(road);
    const auto ds = read_vbo_recording(road.string());
    ASSERT_TRUE(ds) << ds.error().en;
    const std::vector<Lap> laps = cut_laps(*ds, {8.54, 138.791, 253.712});
    ASSERT_EQ(laps.size(), 4u);
    expect_zero_against_itself(*ds, laps);
}

// The camera's out lap starts with its first stream (0.053 s), its GPS speed
// a moment later (0.102 s): the lap still has its distance from there, a
// delta against the in lap, and 0 against itself.
TEST(DeltaOnRealRecordings, CameraOutLapWhoseSpeedStartsLate) {
    const auto clip = test::testdata("gopro/max-heromode.mp4");
    VORN_REQUIRE_TESTDATA(clip);
    const auto read = read_video_telemetry(clip.string());
    ASSERT_TRUE(read) << read.error().en;
    const Dataset& ds = read->dataset;
    const std::vector<Lap> laps = cut_laps(ds, {5.3});
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_NEAR(laps[0].start, 0.053, 0.001);
    const auto dist = distance_series(ds);
    ASSERT_TRUE(dist);
    EXPECT_NEAR(dist->times.front(), 0.102, 0.001);
    const TimeSeries rel = lap_relative_series(*dist, laps);
    // About 1.2 m/s from the first GPS sample on.
    EXPECT_NEAR(interp_sorted(rel.times, rel.values, 2.0), 2.37, 0.04) << "covered by the out lap at 2 s";
    const auto in_first = std::upper_bound(rel.times.begin(), rel.times.end(), laps[1].start);
    ASSERT_NE(in_first, rel.times.end());
    EXPECT_NEAR(rel.values[static_cast<std::size_t>(in_first - rel.times.begin())], 0.0, 0.1) << "the in lap from its start";
    for (const Lap& reference : laps) {
        const ReferencePath ref = build_reference_path(ds, reference, &*dist);
        EXPECT_TRUE(compute_delta_time_by_distance(laps, *dist, ref)) << reference.number;
    }
    expect_zero_against_itself(ds, laps);
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

// A car on a straight at 16 m/s, fixes every 0.5 s for 30 s, and its speed
// channel blank for the first 4 s (a stream that starts late). The lap starts
// at 0 s: by then the car is already moving, so neither its distance nor its
// delta against the same run with its whole speed may count it as parked.
TEST(DeltaWithASpeedThatStartsLate, TheLeadInIsNotAStandstill) {
    const auto run = [](bool blank_start, bool gps) {
        Dataset ds = test::track_dataset(test::straight(61, 8.0), 0.5);
        std::vector<double> kmh(ds.time.size(), 16.0 * 3.6);
        if (blank_start)
            for (std::size_t i = 0; i < 8; ++i) kmh[i] = kNaN;
        if (!gps) ds.channels.clear();
        ds.channels.push_back(test::make_channel("speed", kmh));
        return ds;
    };
    const Dataset ref_ds = run(false, true);
    const Lap lap{1, 0, 30};
    const auto ref_dist = distance_series(ref_ds);
    ASSERT_TRUE(ref_dist);
    const ReferencePath ref = build_reference_path(ref_ds, lap, &*ref_dist);
    struct Case {
        const char* what;
        bool gps;
        double at_first_speed;  // the lap's distance at 4 s
    };
    // With fixes the lead-in is their path length; without, the distance and
    // the delta start with the speed.
    const Case cases[] = {{"GPS over the lead-in", true, 64.0}, {"no GPS", false, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dataset ds = run(true, c.gps);
        const auto dist = distance_series(ds);
        ASSERT_TRUE(dist);
        const TimeSeries rel = lap_relative_series(*dist, std::vector<Lap>{lap});
        EXPECT_NEAR(rel.values[8], c.at_first_speed, 0.2);
        EXPECT_NEAR(rel.values[20], c.at_first_speed + 96.0, 0.2) << "the speed goes on from there";
        const auto delta = compute_delta_time_by_distance(std::vector<Lap>{lap}, *dist, ref);
        ASSERT_TRUE(delta);
        for (const std::size_t i : {8u, 20u, 50u}) EXPECT_NEAR(delta->values[i], 0.0, 0.02) << "sample " << i;
    }
}

// The same straight driven at the same speed, switched on 80 m down the
// reference lap: a lap is zeroed at its first match; a recording read whole
// keeps the time since its own start less the reference's at each place.
TEST(DeltaByPosition, ARunReadWholeIsNotZeroedAtItsStart) {
    const Dataset ref_ds = test::track_dataset(test::straight(61, 8.0), 0.5);
    const ReferencePath ref = build_reference_path(ref_ds, Lap{1, 0, 30}, nullptr);
    test::Points later = test::straight(51, 8.0);
    for (auto& p : later) p.first += 80.0;
    const Dataset run = test::track_dataset(later, 0.5);
    const std::vector<Lap> whole{{1, 0, 25}};
    for (const auto& [rezero, want] : {std::pair{true, 0.0}, std::pair{false, -5.0}}) {
        const auto d = compute_delta_time_by_position(run, whole, ref, rezero);
        ASSERT_TRUE(d);
        for (const std::size_t i : {0u, 20u, 40u}) EXPECT_NEAR(d->values[i], want, 0.05) << rezero << " at " << i;
    }
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

// Distance at 10 Hz: the reference lap [0, 10.05] at 10 m/s ends between two
// samples, 0.5 m after its last one; from 10.1 s the car goes on at 9 m/s and
// covers those last 0.5 m of the next lap at 21.2 s. The reference is timed
// there as it is up to its end.
TEST(DeltaByDistance, TheReferenceTableRunsToItsLapsEnd) {
    TimeSeries dist;
    for (int i = 0; i <= 300; ++i) {
        const double t = i / 10.0;
        dist.times.push_back(t);
        dist.values.push_back(i <= 101 ? 10 * t : 101 + 9 * (t - 10.1));
    }
    const std::vector<Lap> laps = {{1, 0, 10.05}, {2, 10.05, 30}};
    const ReferencePath ref = build_reference_path(Dataset{}, laps[0], &dist);
    ASSERT_FALSE(ref.ref_distance.empty());
    EXPECT_NEAR(ref.ref_distance.back(), 100.5, 1e-9);
    EXPECT_NEAR(ref.ref_time.back(), 10.05, 1e-12);
    EXPECT_NEAR(ref.lap_time, 10.05, 1e-12);
    const auto delta = compute_delta_time_by_distance(laps, dist, ref);
    ASSERT_TRUE(delta);
    // 100.4 m at 21.2 s: 11.15 s into the lap against 10.04 s.
    EXPECT_NEAR(delta->values[212], 11.15 - 10.04, 1e-9);
    EXPECT_TRUE(std::isnan(delta->values[213])) << "101.3 m: past the reference's finish";
}

// A run read whole, round a 200 m circle at 18 m/s, against one lap of it at
// 20 m/s: it keeps losing a tenth of every second, over the line as before
// it; switched on a quarter lap in, it starts that far behind the reference's
// clock, and a tenth of a lap before the line, that far ahead of its start.
TEST(DeltaByPosition, ARunReadWholeFollowsTheTrackOverTheLine) {
    const double r = 200, c = 2 * std::numbers::pi * r;
    double e1 = 0, e2 = 0;
    const Dataset ref_ds = two_circle_laps(&e1, &e2);
    const ReferencePath ref = build_reference_path(ref_ds, Lap{1, 0, e1}, nullptr);
    for (const double from : {0.0, c / 4, -c / 10}) {
        test::Points en;
        for (double t = 0; t <= 200; t += 0.1) {
            const double a = (from + 18 * t) / r;
            en.emplace_back(r * std::sin(a), r - r * std::cos(a));
        }
        const Dataset run = test::track_dataset(en, 0.1);
        std::vector<std::pair<double, double>> off;
        const auto d = compute_delta_time_by_position(run, std::vector<Lap>{{1, 0, run.time.back()}}, ref, false, &off);
        ASSERT_TRUE(d);
        EXPECT_TRUE(off.empty()) << "always on the path";
        std::size_t checked = 0;
        for (std::size_t i = 0; i < d->values.size(); i += 37) {
            const double t = d->times[i];
            // Two fixes a reference step (2 m) apart are 0.1 s apart on its clock.
            EXPECT_NEAR(d->values[i], 0.1 * t - from / 20, 0.12) << "from " << from << " m, at " << t << " s";
            ++checked;
        }
        EXPECT_GT(checked, 50u);
    }
}

// A run switched on 100 m beside the path (the paddock), then on it: the fixes
// over there are matched, but said to lie off the path, and only they.
TEST(DeltaByPosition, FixesOffThePathAreSaid) {
    const Dataset ref_ds = test::track_dataset(test::straight(61, 8.0), 0.5);
    const ReferencePath ref = build_reference_path(ref_ds, Lap{1, 0, 30}, nullptr);
    test::Points en = test::straight(51, 8.0);
    for (std::size_t i = 0; i < 10; ++i) en[i].second = 100.0;
    en[4].second = 20.0;  // near enough to count as on it
    const Dataset run = test::track_dataset(en, 0.5);
    std::vector<std::pair<double, double>> off;
    const auto d = compute_delta_time_by_position(run, std::vector<Lap>{{1, 0, 25}}, ref, false, &off);
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::isfinite(d->values[0])) << "its delta stands";
    const std::vector<std::pair<double, double>> want{{0.0, 1.5}, {2.5, 4.5}};
    EXPECT_EQ(off, want);
}

} // namespace
} // namespace vorn
