#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/dataset.h"
#include "core/laps/splice.h"
#include "base/numbers.h"

namespace vorn {
namespace {

std::vector<double> seconds(double from, double to, double step = 1.0) {
    std::vector<double> t;
    for (int i = 0; from + i * step <= to + 1e-9; ++i) t.push_back(from + i * step);
    return t;
}

// Axis 0..30 s at 1 Hz with a shared-axis channel v = t, and a 10 Hz channel
// on its own base with w = 10 t.
Dataset splice_recording() {
    Dataset ds;
    ds.start_utc = 1.7e9;
    ds.utc_hint = 1.7e9;
    ds.source = "run.csv";
    ds.time = seconds(0, 30);
    Channel v;
    v.name = "v";
    v.values = ds.time;
    v.cal = ChannelCal{2, 1, "bar"};
    v.filter = Filter::low_pass(3);
    ds.channels.push_back(v);
    Channel w;
    w.name = "w";
    w.time = seconds(0, 30, 0.1);
    for (double t : *w.time) w.values.push_back(10 * t);
    w.formula = "v*2";
    w.is_virtual = true;
    ds.channels.push_back(w);
    return ds;
}

// Every channel has exactly one value per time of its base.
void expect_consistent(const Dataset& ds) {
    for (const Channel& ch : ds.channels)
        EXPECT_EQ(ch.values.size(), ch.time_base(ds.time).size()) << ch.name;
    for (std::size_t i = 1; i < ds.time.size(); ++i) EXPECT_LE(ds.time[i - 1], ds.time[i]);
}

TEST(SpliceRanges, RangesJoinInTimeOrder) {
    const Dataset ds = splice_recording();
    const std::vector<Lap> ranges{{7, 10, 20, true}, {3, 0, 5, false}};
    const SplicedDataset s = splice_ranges(ds, ranges);
    EXPECT_EQ(s.segments, (std::vector<SpliceSegment>{{0, 5, 0}, {10, 20, 5}}));
    EXPECT_DOUBLE_EQ(s.total, 15);
    EXPECT_EQ(s.laps, (std::vector<Lap>{{3, 0, 5, false}, {7, 5, 15, false}}));

    const Dataset& r = s.recording;
    EXPECT_FALSE(r.start_utc);
    EXPECT_FALSE(r.utc_hint);
    EXPECT_EQ(r.source, "run.csv");
    // 0..5 then 10..20 re-timed to 5..15: the sample at 5 s new time appears twice
    // (end of the first range and start of the second).
    ASSERT_EQ(r.time.size(), 6u + 11u);
    EXPECT_EQ(r.time[5], 5);
    EXPECT_EQ(r.time[6], 5);
    EXPECT_EQ(r.time.back(), 15);
    EXPECT_EQ(r.channels[0].values[6], 10); // old second 10
    EXPECT_EQ(r.channels[0].cal, ds.channels[0].cal);
    EXPECT_EQ(r.channels[0].filter, ds.channels[0].filter);
    EXPECT_EQ(r.channels[1].formula, ds.channels[1].formula);
    EXPECT_TRUE(r.channels[1].is_virtual);
    // Own 10 Hz base keeps its rate: 51 + 101 samples, re-timed.
    ASSERT_TRUE(r.channels[1].time);
    EXPECT_EQ(r.channels[1].time->size(), 51u + 101u);
    EXPECT_NEAR(r.channels[1].time->at(51), 5.0, 1e-9);
    EXPECT_NEAR(r.channels[1].values.at(51), 100.0, 1e-9);
    expect_consistent(r);
    EXPECT_EQ(ds.time.size(), 31u); // input untouched
}

TEST(SpliceRanges, SingleRangeAndShortChannel) {
    Dataset ds = splice_recording();
    ds.channels[0].values.resize(15); // shorter than the axis
    const std::vector<Lap> ranges{{1, 10, 20, false}};
    const SplicedDataset s = splice_ranges(ds, ranges);
    EXPECT_EQ(s.recording.time, seconds(0, 10));
    const auto& v = s.recording.channels[0].values;
    ASSERT_EQ(v.size(), 11u);
    EXPECT_EQ(v[4], 14);
    EXPECT_TRUE(std::isnan(v[5])); // old index 15 is past the values
    expect_consistent(s.recording);
}

TEST(SpliceRanges, DegenerateRangesLastNothing) {
    const Dataset ds = splice_recording();
    const std::vector<Lap> ranges{{1, 20, 10, false}, {2, kNaN, 5, false}, {3, 0, INFINITY, false}, {4, 0, 2, false}};
    const SplicedDataset s = splice_ranges(ds, ranges);
    EXPECT_DOUBLE_EQ(s.total, 2);
    ASSERT_EQ(s.laps.size(), 4u);
    for (const Lap& l : s.laps) EXPECT_TRUE(std::isfinite(l.start) && std::isfinite(l.end));
    EXPECT_EQ(s.laps.back().number, 2u); // the NaN start sorts last
    EXPECT_EQ(s.recording.time, seconds(0, 2));
    for (double t : *s.recording.channels[1].time) EXPECT_TRUE(std::isfinite(t));
    expect_consistent(s.recording);
}

// Ranges holding fewer than two samples of the dataset axis: the axis is
// replaced by [0, total]; channels on it still get one value per axis time.
TEST(SpliceRanges, AlmostEmptyRangesKeepChannelsConsistent) {
    struct Case {
        const char* what;
        std::vector<Lap> ranges;
        double axis_end;
    };
    const std::vector<Case> cases = {
        {"between two samples", {{1, 10.15, 10.75, false}}, 0.6},
        {"one sample", {{1, 9.5, 10.5, false}}, 1.0},
        {"zero-length on a sample", {{1, 10, 10, false}}, 2.220446049250313e-16},
        {"no range", {}, 2.220446049250313e-16},
    };
    const Dataset ds = splice_recording();
    for (const Case& c : cases) {
        const SplicedDataset s = splice_ranges(ds, c.ranges);
        const Dataset& r = s.recording;
        ASSERT_EQ(r.time.size(), 2u) << c.what;
        EXPECT_EQ(r.time[0], 0) << c.what;
        EXPECT_NEAR(r.time[1], c.axis_end, 1e-12) << c.what;
        ASSERT_EQ(r.channels[0].values.size(), 2u) << c.what;
        EXPECT_TRUE(std::isnan(r.channels[0].values[0])) << c.what;
        expect_consistent(r);
    }
    // The 10 Hz channel keeps its samples 10.2 … 10.7 s.
    const SplicedDataset s = splice_ranges(ds, cases[0].ranges);
    ASSERT_TRUE(s.recording.channels[1].time);
    EXPECT_EQ(s.recording.channels[1].time->size(), 6u);
    // Outside every own sample: empty but present.
    Dataset sparse = splice_recording();
    sparse.channels[1].time = std::vector<double>{0, 30};
    sparse.channels[1].values = {1, 2};
    const SplicedDataset e = splice_ranges(sparse, cases[0].ranges);
    ASSERT_TRUE(e.recording.channels[1].time);
    EXPECT_TRUE(e.recording.channels[1].time->empty());
    EXPECT_TRUE(e.recording.channels[1].values.empty());
}

} // namespace
} // namespace vorn
