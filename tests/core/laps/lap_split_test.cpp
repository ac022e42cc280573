/*
 * Checks how a recording is cut into laps, and laps into sectors, on small synthetic datasets
 * whose cut times can be worked out by hand. The cuts come from manual times, from a channel
 * crossing a threshold or from a GPS track crossing a gate; those that survive the filtering bound
 * laps running from the first to the last sample. Later tests move the start of the first lap for
 * a standing start and cover the helpers that read fixes and channel values. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/laps/lap_split.h"
#include "base/numbers.h"
#include "support/channels.h"

namespace vorn {
namespace {

using test::channel;

// Each point is computed from its index instead of by repeated addition, so rounding does not
// build up along the ramp. The 1e-9 slack keeps the end point when from + i * step lands a hair
// above it. Both ends are included: 0 to 600 by 1 gives 601 points. The step must be positive for
// the loop to end.
std::vector<double> ramp_between(double from, double to, double step) {
    std::vector<double> t;
    for (int i = 0; from + i * step <= to + 1e-9; ++i) t.push_back(from + i * step);
    return t;
}

// One sample a second and no channels: manual cuts need only the time axis, so the GPS names
// passed along with such a dataset match nothing.
Dataset recording_0_to(double end) {
    Dataset ds;
    ds.time = ramp_between(0, end, 1);
    return ds;
}

std::vector<std::pair<double, double>> spans(const std::vector<Lap>& laps) {
    std::vector<std::pair<double, double>> out;
    for (const Lap& l : laps) out.emplace_back(l.start, l.end);
    return out;
}

TEST(SplitLaps, ManualCutsAreCleanedAndNumbered) {
    const Dataset ds = recording_0_to(600);
    LapConfig cfg;
    // The order does not matter. NaN, -5 and 700 do not fall within 0 to 600 and go; 100.1 follows
    // 100 by only 0.1 s and goes too. That leaves 100 and 300, and two cuts make three laps.
    cfg.manual = {300, 100.1, 100, kNaN, -5, 700};
    const auto laps = split_laps(ds, cfg, "gps_lat", "gps_lng");
    using P = std::pair<double, double>;
    EXPECT_EQ(spans(laps), (std::vector<P>{{0, 100}, {100, 300}, {300, 600}}));
    ASSERT_EQ(laps.size(), 3u);
    for (std::size_t i = 0; i < laps.size(); ++i) {
        // Numbers start at 1 and run on without gaps for the rejected cuts.
        EXPECT_EQ(laps[i].number, i + 1);
        EXPECT_FALSE(laps[i].is_lap_zero);
    }
}

TEST(SplitLaps, NoLapsWithoutAUsableCut) {
    const Dataset ds = recording_0_to(600);
    LapConfig on_bounds;
    // A cut on the first or last sample would bound an empty lap, so neither counts. With no cut
    // left the result is no laps at all, not one lap spanning the recording.
    on_bounds.manual = {0, 600};
    EXPECT_TRUE(split_laps(ds, on_bounds, "a", "b").empty());
    LapConfig too_soon;
    // Only 0.1 s after the recording starts: the minimum lap time holds for the first lap as well.
    too_soon.manual = {0.1};
    EXPECT_TRUE(split_laps(ds, too_soon, "a", "b").empty());
    Dataset flat;
    // An axis of zero length has no inside for a cut to fall in, and an empty dataset has no
    // bounds to compare with. Both give an empty result.
    flat.time = {5, 5};
    LapConfig any;
    any.manual = {5};
    EXPECT_TRUE(split_laps(flat, any, "a", "b").empty());
    EXPECT_TRUE(split_laps(Dataset{}, any, "a", "b").empty());
}

TEST(SplitLaps, MinimumLapTimeAndNaNSetting) {
    const Dataset ds = recording_0_to(100);
    LapConfig cfg;
    // 10 is exactly the minimum away from the start and stays, so the limit is inclusive. 15 comes
    // 5 s after it and is dropped; 30 comes 20 s after it and stays.
    cfg.manual = {10, 15, 30};
    cfg.min_lap_s = 10;
    EXPECT_EQ(spans(split_laps(ds, cfg, "a", "b")),
              (std::vector<std::pair<double, double>>{{0, 10}, {10, 30}, {30, 100}}));
    cfg.manual = {10, 10.1, 10.3};
    cfg.min_lap_s = kNaN; // counts as 0.2 s
    EXPECT_EQ(spans(split_laps(ds, cfg, "a", "b")),
              (std::vector<std::pair<double, double>>{{0, 10}, {10, 10.3}, {10.3, 100}}));
}

// The cuts the minimum lap time drops are reported with the minimum applied.
TEST(SplitLaps, DroppedCutsAreNoted) {
    const Dataset ds = recording_0_to(300);
    struct Case {
        const char* name;
        std::vector<double> cuts;
        double min_lap;
        std::size_t laps;
        std::vector<double> dropped;
        double min_gap;
    };
    // In the first row 20 and 40 both lie under 60 s from the start, so both go and no lap
    // remains. In the second, 130 is 30 s after the kept 100. The minimum in force is reported
    // even when there is nothing to drop.
    const Case cases[] = {
        {"two cuts too close to the start and each other", {20, 40}, 60, 0, {20, 40}, 60},
        {"the second too close to the first", {100, 130}, 60, 2, {130}, 60},
        {"all kept", {100, 200}, 60, 3, {}, 60},
        {"NaN minimum: 0.2 s", {100, 100.1}, kNaN, 2, {100.1}, 0.2},
        {"none", {}, 60, 0, {}, 60},
    };
    for (const Case& c : cases) {
        LapConfig cfg;
        cfg.manual = c.cuts;
        cfg.min_lap_s = c.min_lap;
        const LapSplit s = split_laps_noted(ds, cfg, "a", "b");
        EXPECT_EQ(s.laps.size(), c.laps) << c.name;
        EXPECT_EQ(s.dropped, c.dropped) << c.name;
        EXPECT_DOUBLE_EQ(s.min_gap, c.min_gap) << c.name;
    }
}

TEST(SplitLaps, TriggerEdges) {
    struct Case {
        const char* what;
        std::vector<double> values;
        TriggerEdge edge;
        std::vector<double> cuts;
    };
    // A rising cut needs one sample below 5 and the next at or above it. In the first row 0 → 5
    // qualifies at 1 s, and 5 → 10 does not cut again because it already starts at the threshold.
    // Between samples the time is interpolated: 0 → 10 passes 5 halfway, at 0.5 s. A NaN spoils
    // both pairs it belongs to, and the values on either side of it are not joined up.
    const std::vector<Case> cases = {
        {"rising, sample at the threshold", {0, 5, 10, 10, 10}, TriggerEdge::Rising, {1}},
        {"falling on a rising signal", {0, 5, 10, 10, 10}, TriggerEdge::Falling, {}},
        {"both on up and down", {0, 10, 0, 0, 0}, TriggerEdge::Both, {0.5, 1.5}},
        {"falling only", {0, 10, 0, 0, 0}, TriggerEdge::Falling, {1.5}},
        {"NaN breaks the pair", {0, kNaN, 10, 10, 10}, TriggerEdge::Rising, {}},
    };
    for (const Case& c : cases) {
        Dataset ds;
        ds.time = {0, 1, 2, 3, 4};
        ds.channels.push_back(channel("beacon", c.values));
        LapConfig cfg;
        cfg.trigger = TriggerConfig{"beacon", 5, c.edge};
        std::vector<double> starts;
        const auto laps = split_laps(ds, cfg, "a", "b");
        // The first lap starts with the recording and not at a cut, so the cut times are the
        // starts from the second lap on. Without cuts there are no laps and the loop does not run.
        for (std::size_t i = 1; i < laps.size(); ++i) starts.push_back(laps[i].start);
        EXPECT_EQ(starts, c.cuts) << c.what;
    }
}

TEST(SplitLaps, TriggerUsesCalibrationButNotSourcePrefix) {
    Dataset ds;
    ds.time = {0, 1, 2, 3};
    Channel raw = channel("beacon", {0, 1, 1, 1});
    // The raw values never exceed 1 and would not reach the threshold of 5. Scaled by 10, the
    // first pair runs from 0 to 10 and crosses at 0.5 s.
    raw.cal = ChannelCal{10, 0, ""}; // 0 → 10 in calibrated units
    ds.channels.push_back(raw);
    LapConfig cfg;
    cfg.trigger = TriggerConfig{"beacon", 5, TriggerEdge::Rising};
    const auto laps = split_laps(ds, cfg, "a", "b");
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_DOUBLE_EQ(laps[1].start, 0.5);

    // The trigger name has to match the whole channel name. A trigger whose channel is not found
    // gives no laps, not an error.
    ds.channels[0].name = "A:beacon";
    EXPECT_TRUE(split_laps(ds, cfg, "a", "b").empty());
}

TEST(SplitLaps, TriggerReadsTheFilteredChannel) {
    Dataset ds;
    ds.time = {0, 1, 2, 3, 4, 5, 6};
    // Unfiltered, the spike passes 5 upwards at 2.5 s and downwards at 3.5 s, so two cuts make
    // three laps.
    ds.channels.push_back(channel("beacon", {0, 0, 0, 10, 0, 0, 0})); // a one-sample spike
    LapConfig cfg;
    cfg.trigger = TriggerConfig{"beacon", 5, TriggerEdge::Both};
    EXPECT_EQ(split_laps(ds, cfg, "a", "b").size(), 3u);
    ds.channels[0].filter = Filter::moving_average(2000); // ±1 s: the spike averages to 3.3
    EXPECT_TRUE(split_laps(ds, cfg, "a", "b").empty());
}

// A GPS channel pair on the dataset axis, plus optional validity.
Dataset gps_recording(std::vector<double> t, std::vector<double> lat, std::vector<double> lng) {
    Dataset ds;
    ds.time = std::move(t);
    ds.channels.push_back(channel("gps_lat", std::move(lat)));
    ds.channels.push_back(channel("gps_lng", std::move(lng)));
    return ds;
}

TEST(GpsFixes, DropsInvalidFixes) {
    // Only the first fix passes all the checks. The second is the point 0, 0, the third has a
    // latitude above 90, the fourth a validity of 0.4, the fifth a NaN latitude and the last a
    // longitude above 180.
    Dataset ds = gps_recording({0, 1, 2, 3, 4, 5}, {45, 0, 91, 45.1, kNaN, 45.2}, {5, 0, 5, 5.1, 5, 181});
    ds.channels.push_back(channel("gps_valid", {1, 1, 1, 0.4, 1, 1}));
    const GpsFixes f = gps_fixes(ds, "gps_lat", "gps_lng");
    EXPECT_EQ(f.times, (std::vector<double>{0}));

    // Takes gps_valid away again, which works because it was pushed last. Without that channel no
    // fix is rejected for its validity, so the one at 3 s comes back.
    ds.channels.pop_back();
    const GpsFixes all = gps_fixes(ds, "gps_lat", "gps_lng");
    EXPECT_EQ(all.times, (std::vector<double>{0, 3}));
    EXPECT_TRUE(gps_fixes(ds, "gps_lat", "missing").times.empty());
}

TEST(GpsFixes, LongitudeOnItsOwnBaseIsResampledOntoLatitudeTimes) {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(channel("lat", {45, 45, 45}));
    // The third argument gives this channel its own times, 0 and 2. The latitude also has a sample
    // at 1 s, where the longitude is interpolated to (5 + 6) / 2 = 5.5. A point holds latitude
    // first, longitude second.
    ds.channels.push_back(channel("lng", {5, 6}, std::vector<double>{0, 2}));
    const GpsFixes f = gps_fixes(ds, "lat", "lng");
    ASSERT_EQ(f.points.size(), 3u);
    EXPECT_DOUBLE_EQ(f.points[1].second, 5.5);
}

TEST(GateCrossings, BothDirectionsAndParallelTrack) {
    const GateConfig gate{{45.0, 5.0}, {45.0, 5.001}}; // an east-west line
    // North across the gate, then back south.
    const std::vector<double> t{0, 1, 2};
    // Each leg runs from 0.0005° on one side of the gate to 0.0005° on the other, so it meets the
    // gate halfway, at 0.5 s and 1.5 s.
    const std::vector<std::pair<double, double>> across{{44.9995, 5.0005}, {45.0005, 5.0005}, {44.9995, 5.0005}};
    const auto c = find_gate_crossings(t, across, gate);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0], 0.5, 1e-9);
    EXPECT_NEAR(c[1], 1.5, 1e-9);

    // Movement along the gate's own line has no single crossing point, so it yields none.
    const std::vector<std::pair<double, double>> along{{45.0, 4.9995}, {45.0, 5.0005}, {45.0, 5.0015}};
    EXPECT_TRUE(find_gate_crossings(t, along, gate).empty());
    // Passing beside the gate's end does not count.
    const std::vector<std::pair<double, double>> beside{{44.9995, 5.002}, {45.0005, 5.002}, {45.0005, 5.002}};
    EXPECT_TRUE(find_gate_crossings(t, beside, gate).empty());
    EXPECT_TRUE(find_gate_crossings(std::vector<double>{0, 1}, across, gate).empty()); // lengths differ
}

// A car going back and forth north–south through an east-west gate at 45°N.
Dataset shuttle_recording() {
    std::vector<double> t, lat, lng;
    for (int i = 0; i <= 400; ++i) {
        t.push_back(i);
        const double phase = std::fmod(i, 100.0) / 100.0; // 0..1 per 100 s
        // Climbs from 0 to 1 and falls back within each 100 s, so the latitude swings between
        // 44.999 and 45.001 and passes the gate where this is 0.5.
        const double tri = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        lat.push_back(44.999 + 0.002 * tri); // crosses 45.0 at 25 s and 75 s of each 100 s
        lng.push_back(5.0005);
    }
    return gps_recording(std::move(t), std::move(lat), std::move(lng));
}

TEST(SplitLaps, GateCutsAndSectors) {
    const Dataset ds = shuttle_recording();
    LapConfig cfg;
    cfg.gate = GateConfig{{45.0, 5.0}, {45.0, 5.001}};
    cfg.min_lap_s = 60; // crossings at 25, 75, 125 … s: only 75, 175, 275, 375 survive
    const auto laps = split_laps(ds, cfg, "gps_lat", "gps_lng");
    // 25 goes because it is under 60 s from the start, 125 because it is 50 s after 75. The last
    // lap, 375 to 400 s, lasts only 25 s and stays: the minimum limits how soon a cut may follow a
    // boundary, not how close it may be to the recording's end.
    ASSERT_EQ(laps.size(), 5u);
    EXPECT_NEAR(laps[1].start, 75, 1e-6);
    EXPECT_NEAR(laps[2].start, 175, 1e-6);
    EXPECT_EQ(laps[4].end, 400);

    // A split line crossed at 45.0005 (37.5 s and 62.5 s into each 100 s)
    // and one never crossed: the lap [75, 175] gets two sectors.
    const std::vector<GateConfig> lines{{{45.0005, 5.0}, {45.0005, 5.001}}, {{46, 5.0}, {46, 5.001}}};
    // Within 75 to 175 s the first line is crossed at 137.5 s and again at 162.5 s. Only the first
    // crossing splits the lap, giving 62.5 s and then 37.5 s up to the lap's end. The result has
    // one entry per lap, in the same order.
    const auto sectors = split_by_gates(ds, laps, lines, "gps_lat", "gps_lng");
    ASSERT_EQ(sectors.size(), laps.size());
    ASSERT_EQ(sectors[1].size(), 2u);
    EXPECT_NEAR(sectors[1][0], 62.5, 1e-6);
    EXPECT_NEAR(sectors[1][1], 37.5, 1e-6);

    // Without lines the lap is a single sector of its full length; the first lap starts at 0, so
    // its end is also its length.
    EXPECT_EQ(split_by_gates(ds, laps, {}, "gps_lat", "gps_lng")[0], (std::vector<double>{laps[0].end}));
    EXPECT_TRUE(split_by_gates(ds, {}, lines, "gps_lat", "gps_lng").empty());
}

TEST(SplitByGates, SectorsFromTwoLines) {
    // Northward at constant speed: lines at 20 s and 50 s inside the lap [0, 90].
    std::vector<double> t, lat, lng;
    for (int i = 0; i <= 90; ++i) {
        t.push_back(i);
        lat.push_back(45.0 + i * 1e-5);
        lng.push_back(5.0005);
    }
    const Dataset ds = gps_recording(t, lat, lng);
    const auto line_at = [](double la) { return GateConfig{{la, 5.0}, {la, 5.001}}; };
    // The later line is listed first, yet the sectors follow the order in which the track meets
    // the lines: 20 s, then 50 - 20 = 30 s, then 90 - 50 = 40 s.
    const std::vector<GateConfig> lines{line_at(45.0005), line_at(45.0002)};
    const std::vector<Lap> laps{{1, 0, 90, false}};
    const auto s = split_by_gates(ds, laps, lines, "gps_lat", "gps_lng");
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].size(), 3u);
    EXPECT_NEAR(s[0][0], 20, 1e-6);
    EXPECT_NEAR(s[0][1], 30, 1e-6);
    EXPECT_NEAR(s[0][2], 40, 1e-6);
}

// Speed channel in km/h sampled at 10 Hz: 0 until 30 s, then accelerating.
Dataset standing_start(bool stops_again) {
    Dataset ds;
    ds.time = ramp_between(0, 200, 0.1);
    std::vector<double> v;
    for (double t : ds.time) {
        // The limits 29.95 and 30.05 lie between samples, so rounding in the 0.1 s axis cannot
        // pick the wrong branch. The sample at 30.0 s is 1 km/h and the one at 30.1 s is 3, so a
        // stop speed of 2 is passed halfway, at 30.05 s.
        double s = t < 29.95 ? 0.0 : (t < 30.05 ? 1.0 : 3.0 + (t - 30.1) * 2.0);
        if (stops_again && t > 60 && t < 70) s = 0;
        v.push_back(s);
    }
    ds.channels.push_back(channel("gps_speed_kmh", v));
    return ds;
}

TEST(SplitLaps, LapZeroFromSpeed) {
    LapConfig cfg;
    cfg.manual = {95};
    // Stop speed 2 km/h, go speed 10 km/h. The go speed is reached at 33.6 s, before the cut at 95
    // s, so the lap start moves to where the speed last rose above the stop speed.
    cfg.lap0 = Lap0Config{2, 10};
    auto laps = split_laps(standing_start(false), cfg, "gps_lat", "gps_lng");
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_NEAR(laps[0].start, 30.05, 1e-9);
    EXPECT_TRUE(laps[0].is_lap_zero);
    EXPECT_EQ(lap_label(laps[0], laps.size()), "0");
    EXPECT_FALSE(laps[1].is_lap_zero);

    // Stopping again at 60–70 s: lap 0 starts at the last stop before the lap's end.
    laps = split_laps(standing_start(true), cfg, "gps_lat", "gps_lng");
    ASSERT_EQ(laps.size(), 2u);
    // The speed is 0 at 69.9 s and about 83 km/h at 70 s, so the start falls between them. A start
    // left at the first stop, 30.05 s, would fail the lower bound.
    EXPECT_GT(laps[0].start, 69);
    EXPECT_LT(laps[0].start, 71);

    // Never going as fast as go_kmh before the first lap ends: unchanged.
    cfg.lap0 = Lap0Config{2, 1000};
    laps = split_laps(standing_start(false), cfg, "gps_lat", "gps_lng");
    EXPECT_EQ(laps[0].start, 0);
    EXPECT_FALSE(laps[0].is_lap_zero);

    // Never dropping to stop_kmh before the first lap ends (the cut at 20 s): unchanged.
    cfg.manual = {20};
    cfg.lap0 = Lap0Config{-1, 10};
    laps = split_laps(standing_start(false), cfg, "gps_lat", "gps_lng");
    EXPECT_FALSE(laps[0].is_lap_zero);
}

TEST(SplitLaps, LapZeroFromGpsFixesWithoutSpeedChannel) {
    // Parked for 50 s, then heading north at about 36 km/h.
    std::vector<double> t, lat, lng;
    for (int i = 0; i <= 200; ++i) {
        t.push_back(i);
        // 9e-5° of latitude is about 10 m, covered in one second, so the speed worked out from the
        // fixes passes the go speed of 20 km/h. The checks on the start allow one sample either
        // side of 50 s.
        lat.push_back(45.0 + (i <= 50 ? 0.0 : (i - 50) * 9e-5));
        lng.push_back(5.0);
    }
    LapConfig cfg;
    cfg.manual = {150};
    cfg.lap0 = Lap0Config{2, 20};
    const auto laps = split_laps(gps_recording(t, lat, lng), cfg, "gps_lat", "gps_lng");
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_TRUE(laps[0].is_lap_zero);
    EXPECT_GE(laps[0].start, 49);
    EXPECT_LE(laps[0].start, 51);
}

TEST(ChannelValues, IdentityOrResampled) {
    Dataset ds;
    ds.time = {0, 1, 2};
    Channel a = channel("a", {1, 2, 3});
    a.cal = ChannelCal{2, 1, "u"};
    ds.channels.push_back(a);
    // On the dataset's own axis the values come back one for one, calibrated as 2x + 1.
    EXPECT_EQ(channel_values_f64(ds, ds.time, 0), (std::vector<double>{3, 5, 7}));
    // Equal contents in another array: resampled, NaN outside the span.
    const std::vector<double> other{0.5, 3};
    // 0.5 s lies halfway between the calibrated values 3 and 5, which gives 4. 3 s is past the
    // last sample at 2 s and is not extrapolated.
    const auto r = channel_values_f64(ds, other, 0);
    EXPECT_DOUBLE_EQ(r[0], 4);
    EXPECT_TRUE(std::isnan(r[1]));
    // Index 7 names no channel; the caller still gets an array it can index, filled with NaN here.
    EXPECT_TRUE(std::isnan(channel_values_f64(ds, other, 7)[0]));
}

} // namespace
} // namespace vorn
