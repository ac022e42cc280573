// The cut of a time trace to a few points per column: through a curve's
// block summary it gives exactly the points of the sample-by-sample pass.
#include "plot_window/trace_decimate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "plot_fixture.h"
#include "core/import/motec.h"
#include "plot_window/curves.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using test::kNaN;
constexpr double kTraceTestInf = std::numeric_limits<double>::infinity();

// Points compared bit for bit: a NaN break equals a NaN break, -0 is not +0.
std::vector<std::uint64_t> trace_dec_bits(const DecimationCache& d) {
    std::vector<std::uint64_t> out;
    out.reserve(2 * d.points.size() + 2);
    for (const PlotPoint& p : d.points) {
        out.push_back(std::bit_cast<std::uint64_t>(p.x));
        out.push_back(std::bit_cast<std::uint64_t>(p.y));
    }
    out.push_back(std::bit_cast<std::uint64_t>(d.min));
    out.push_back(std::bit_cast<std::uint64_t>(d.max));
    return out;
}

struct TraceDecCut {
    double lo, hi;
    std::uint64_t width;
    double shift;
};

// The cut through the summary in up to `wanted` pieces, made last first
// (threads finish in any order) into a cache holding other points.
DecimationCache trace_dec_in_pieces(const std::vector<double>& t, const std::vector<double>& v, const TraceDecCut& c,
                                    const TraceSummary& sum, std::size_t wanted) {
    DecimationCache out;
    out.points.assign(37, PlotPoint{1.0, 2.0});
    TraceCutJob job(t, v, c.shift, c.lo, c.hi, c.width, &sum, wanted, out);
    for (std::size_t p = job.pieces(); p-- > 0;) job.make(p);
    job.finish();
    return out;
}

// The plain pass and the summarised one, whole or in pieces, the same points.
void trace_dec_expect_same(const std::vector<double>& t, const std::vector<double>& v, const TraceDecCut& c,
                           const std::string& what) {
    const TraceSummary sum = summarise_trace(t, v, 7);
    DecimationCache plain, summed;
    decimate_trace(t, v, c.shift, c.lo, c.hi, c.width, nullptr, plain);
    decimate_trace(t, v, c.shift, c.lo, c.hi, c.width, &sum, summed);
    const auto expected = trace_dec_bits(plain);
    EXPECT_EQ(trace_dec_bits(summed), expected)
        << what << " range " << c.lo << ".." << c.hi << " width " << c.width << " shift " << c.shift;
    for (const std::size_t wanted : {2u, 5u, 1000u})
        EXPECT_EQ(trace_dec_bits(trace_dec_in_pieces(t, v, c, sum, wanted)), expected)
            << what << " in " << wanted << " pieces, range " << c.lo << ".." << c.hi << " width " << c.width;
}

std::vector<double> trace_dec_ramp(std::size_t n) { return test::ramp_time(n, 0.01); }

TEST(DecimateTrace, SummaryGivesThePointsOfThePlainPassOnHandMadeSeries) {
    const std::size_t n = 5000;
    struct Series {
        const char* name;
        std::vector<double> v;
    };
    std::vector<Series> series;
    auto make = [&](const char* name, auto f) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = f(i);
        series.push_back({name, std::move(v)});
    };
    make("sawtooth", [](std::size_t i) { return double(i % 17) - 8.0; });
    // Equal lows and highs all over: the first of each must be the one kept.
    make("plateaus", [](std::size_t i) { return double((i / 5) % 3); });
    make("signed zeros", [](std::size_t i) { return i % 3 == 0 ? -0.0 : (i % 3 == 1 ? 0.0 : 0.0); });
    make("scattered NaN", [](std::size_t i) { return i % 97 == 5 ? kNaN : std::sin(double(i) * 0.1); });
    make("infinities", [](std::size_t i) {
        return i % 211 == 3 ? kTraceTestInf : (i % 307 == 8 ? -kTraceTestInf : std::cos(double(i) * 0.05));
    });
    // Whole blocks and whole columns without a finite value.
    make("NaN runs", [](std::size_t i) { return (i / 700) % 2 == 1 ? kNaN : double(i % 29); });
    make("all NaN", [](std::size_t) { return kNaN; });
    make("constant", [](std::size_t) { return 3.5; });
    // The span's lowest and highest come from the columns: ties between
    // columns (zeros of both signs, equal peaks) keep the first column's.
    make("ties across columns", [](std::size_t i) {
        if (i % 1000 == 500) return i % 2000 == 500 ? 0.0 : -0.0;
        if (i % 1000 == 700) return 9.0;
        return i < 300 ? kNaN : 1.0 + double(i % 7) * 0.125;
    });

    const std::vector<double> t = trace_dec_ramp(n);
    const TraceDecCut cuts[] = {
        {0.0, 50.0, 16, 0.0},      // everything, few wide columns
        {0.0, 50.0, 300, 0.0},     // columns of a block or less
        {-100.0, 1e6, 64, 0.0},    // a range past both ends
        {12.345, 31.7, 40, 0.0},   // inside, neighbours on both sides
        {25.0, 25.0, 100, 0.0},    // no width at all
        {30.0, 20.0, 100, 0.0},    // reversed
        {60.0, 80.0, 100, 0.0},    // past the end
        {-9.0, -1.0, 100, 0.0},    // before the start
        {10.0, 40.0, 20, 2.5},     // shifted curve
        {0.0, 50.0, 0, 0.0},       // width below the least column count
        {0.0, 50.0, 100000, 0.0},  // wider than the most
    };
    for (const Series& s : series)
        for (const TraceDecCut& c : cuts) trace_dec_expect_same(t, s.v, c, s.name);
}

TEST(DecimateTrace, SummaryGivesThePointsOfThePlainPassOnOddTimeBases) {
    const std::size_t n = 4000;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(double(i) * 0.37) * 10 + double(i % 7);
    struct Times {
        const char* name;
        std::vector<double> t;
    };
    std::vector<Times> bases;
    // Logging gaps: columns with no sample, columns ending on a gap.
    std::vector<double> gaps(n);
    for (std::size_t i = 0; i < n; ++i) gaps[i] = double(i) * 0.01 + double(i / 900) * 7.0;
    bases.push_back({"gaps", gaps});
    // Repeated times (a stamp written twice): ties at a column's end.
    std::vector<double> ties(n);
    for (std::size_t i = 0; i < n; ++i) ties[i] = double(i / 4) * 0.04;
    bases.push_back({"ties", ties});
    // Out of order, and a NaN time: the summary is not used, the pass is.
    std::vector<double> unsorted = trace_dec_ramp(n);
    std::swap(unsorted[1000], unsorted[2000]);
    bases.push_back({"unsorted", unsorted});
    std::vector<double> nan_time = trace_dec_ramp(n);
    nan_time[1500] = kNaN;
    bases.push_back({"NaN time", nan_time});
    // Values longer than their times: only the pairs count.
    bases.push_back({"short times", trace_dec_ramp(n - 333)});

    const TraceDecCut cuts[] = {{0.0, 100.0, 16, 0.0}, {5.0, 30.0, 77, 0.0}, {0.0, 10.0, 8192, -1.0}};
    for (const Times& b : bases)
        for (const TraceDecCut& c : cuts) trace_dec_expect_same(b.t, v, c, b.name);
}

// A stamp just past a column's end that rounding still puts in that column
// makes a column of its own for every sample bearing it: a long run of
// them gives a piece more columns than its share of the width.
TEST(DecimateTrace, PiecesGiveThePlainPassWhenRoundingMakesExtraColumns) {
    const std::size_t n = 60000, width = 1000;
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = 12.3 + double(i) * 0.01;  // an offset start makes it happen
    const double t0 = t.front(), span = t.back() - t.front();
    double stamp = kNaN;
    for (std::size_t k = 10; k < width && std::isnan(stamp); ++k) {
        const double end = t0 + span * double(k + 1) / double(width);
        const double past = std::nextafter(end, kTraceTestInf);
        if ((past - t0) / span * double(width) < double(k + 1)) stamp = past;
    }
    ASSERT_FALSE(std::isnan(stamp)) << "no column end where rounding does it";
    // Four hundred samples on that stamp, the times on each side left sorted.
    const auto at = std::size_t(std::lower_bound(t.begin(), t.end(), stamp) - t.begin());
    for (std::size_t i = at - 200; i < at + 200; ++i) t[i] = stamp;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(double(i) * 0.01) + double(i % 5);
    trace_dec_expect_same(t, v, {-1.0, 1e3, width, 0.0}, "a run past a column's end");
}

TEST(DecimateTrace, SummaryGivesThePointsOfThePlainPassOnRandomSeries) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = 200 + std::size_t(unit(rng) * 20000);
        const double nan_share = round % 3 == 0 ? 0.0 : unit(rng) * 0.02;
        const bool quantised = round % 2 == 0;  // many equal values
        std::vector<double> t(n), v(n);
        double now = unit(rng) * 100 - 50;
        for (std::size_t i = 0; i < n; ++i) {
            now += unit(rng) < 0.001 ? unit(rng) * 30 : 0.001 + unit(rng) * 0.02;
            t[i] = now;
            const double x = unit(rng) * 200 - 100;
            v[i] = unit(rng) < nan_share ? kNaN : (quantised ? std::round(x / 25) : x);
        }
        const double span = t.back() - t.front();
        for (int k = 0; k < 8; ++k) {
            const double a = t.front() + (unit(rng) * 1.4 - 0.2) * span;
            const double w = unit(rng) < 0.2 ? 0.0 : unit(rng) * span;
            const TraceDecCut c{a, a + w, std::uint64_t(unit(rng) * 2000), k % 4 == 0 ? unit(rng) * 5 : 0.0};
            trace_dec_expect_same(t, v, c, "random round " + std::to_string(round));
        }
    }
}

TEST(DecimateTrace, SummaryOfOtherArraysIsNotUsed) {
    const std::vector<double> t = trace_dec_ramp(3000);
    std::vector<double> v(3000), w(3000);
    for (std::size_t i = 0; i < 3000; ++i) {
        v[i] = double(i % 13);
        w[i] = -double(i % 11);
    }
    const TraceSummary of_v = summarise_trace(t, v, 1);
    EXPECT_TRUE(trace_summary_fits(of_v, t, v, 1));
    EXPECT_FALSE(trace_summary_fits(of_v, t, v, 2)) << "another revision of the values";
    EXPECT_FALSE(trace_summary_fits(of_v, t, w, 1)) << "other values";
    EXPECT_FALSE(trace_summary_fits(of_v, t, std::span<const double>(v).first(2000), 1)) << "another length";
    DecimationCache plain, given;
    decimate_trace(t, w, 0.0, 0.0, 30.0, 16, nullptr, plain);
    decimate_trace(t, w, 0.0, 0.0, 30.0, 16, &of_v, given);
    EXPECT_EQ(trace_dec_bits(given), trace_dec_bits(plain));
}

// A curve long enough to keep a summary: it is built with the first cut,
// kept while the values stay, dropped by a refresh, and its cuts are those
// of the plain pass.
TEST(DecimateTrace, LongCurveKeepsItsSummaryUntilItsValuesChange) {
    const std::size_t n = kTraceSummaryMin + 1234;
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i % 501 == 0 ? kNaN : std::sin(double(i) * 0.003) + double(i % 9);
    Dataset ds = test::make_dataset(test::ramp_time(n, 0.001), {test::make_channel("v", v)});
    PlotCurve c = PlotCurve::for_channel(0, Rgba{1, 2, 3, 255});
    c.refresh(ds);
    EXPECT_FALSE(c.trace_summary) << "built when first needed";
    const DecimationCache first = c.decimated_points(ds, 700, 1.0, 30.0);
    ASSERT_TRUE(c.trace_summary);
    const TraceSummary* kept = c.trace_summary.get();
    DecimationCache plain;
    decimate_trace(ds.time, ds.channels[0].values, 0.0, 1.0, 30.0, 700, nullptr, plain);
    EXPECT_EQ(trace_dec_bits(first), trace_dec_bits(plain));

    c.decimated_points(ds, 700, 2.0, 31.0);
    EXPECT_EQ(c.trace_summary.get(), kept) << "a pan reads the same summary";

    ds.channels[0].values[100] = 1e9;  // a new revision of the values
    c.refresh(ds);
    EXPECT_FALSE(c.trace_summary);
    const DecimationCache& after = c.decimated_points(ds, 700, 0.0, 30.0);
    decimate_trace(ds.time, ds.channels[0].values, 0.0, 0.0, 30.0, 700, nullptr, plain);
    EXPECT_EQ(trace_dec_bits(after), trace_dec_bits(plain));
    EXPECT_EQ(after.max, 1e9);

    // Samples appended without a refresh: another length, another summary.
    ds.time.push_back(double(n) * 0.001);
    ds.channels[0].values.push_back(-5e8);
    const DecimationCache& grown = c.decimated_points(ds, 700, 0.0, 1e6);
    EXPECT_EQ(c.trace_summary->samples, n + 1);
    EXPECT_EQ(grown.min, -5e8);
}

// Curves long enough to be cut on several threads, taken by whichever
// thread is free: each gets the points of its own arrays (one of them
// already cut for the first range), and a hidden one is left alone.
TEST(DecimateTrace, CurvesCutOnThreadsEachGetTheirOwnPoints) {
    const std::size_t n = 40000;
    std::vector<Channel> channels;
    for (std::size_t c = 0; c < 12; ++c) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = (i + c) % (97 + c) == 0 ? kNaN : std::sin(double(i) * 0.001 * double(c + 1)) * double(c + 1);
        channels.push_back(test::make_channel("c" + std::to_string(c), v));
    }
    const Dataset ds = test::make_dataset(test::ramp_time(n, 0.001), channels);
    std::vector<PlotCurve> curves;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        curves.push_back(PlotCurve::for_channel(c, Rgba{1, 2, 3, 255}));
        curves.back().refresh(ds);
    }
    curves[3].hidden = true;
    curves[5].decimated_points(ds, 900, 2.0, 31.0);
    for (const auto& [lo, hi] : {std::pair{2.0, 31.0}, std::pair{-1.0, 50.0}}) {
        decimate_visible_curves(curves, ds, 900, lo, hi);
        for (std::size_t c = 0; c < curves.size(); ++c) {
            if (c == 3) {
                EXPECT_FALSE(curves[c].decimation) << "hidden";
                continue;
            }
            ASSERT_TRUE(curves[c].decimation) << c;
            DecimationCache plain;
            decimate_trace(ds.time, ds.channels[c].values, 0.0, lo, hi, 900, nullptr, plain);
            EXPECT_EQ(trace_dec_bits(*curves[c].decimation), trace_dec_bits(plain)) << "curve " << c << " from " << lo;
        }
    }
}

// Two long curves, fewer than the threads: each is cut in pieces taken by
// whichever thread is free, and gets the points of the plain pass, a
// shifted one included.
TEST(DecimateTrace, FewLongCurvesCutInPiecesGetThePlainPassPoints) {
    const std::size_t n = 150000;
    std::vector<double> a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = i % 1009 == 7 ? kNaN : std::sin(double(i) * 0.0007) * 40.0 + double(i % 13);
        b[i] = std::round(std::cos(double(i) * 0.0003) * 8.0);  // long runs of equal values
    }
    const Dataset ds =
        test::make_dataset(test::ramp_time(n, 0.001), {test::make_channel("a", a), test::make_channel("b", b)});
    std::vector<PlotCurve> curves{PlotCurve::for_channel(0, Rgba{1, 2, 3, 255}),
                                  PlotCurve::for_channel(1, Rgba{4, 5, 6, 255})};
    curves[1].shift_x = 2.5;
    for (PlotCurve& c : curves) c.refresh(ds);
    for (const auto& [lo, hi] : {std::pair{-5.0, 200.0}, std::pair{33.3, 97.1}}) {
        decimate_visible_curves(curves, ds, 1400, lo, hi);
        for (std::size_t c = 0; c < curves.size(); ++c) {
            ASSERT_TRUE(curves[c].decimation) << c;
            DecimationCache plain;
            decimate_trace(ds.time, ds.channels[c].values, curves[c].shift_x, lo, hi, 1400, nullptr, plain);
            EXPECT_EQ(trace_dec_bits(*curves[c].decimation), trace_dec_bits(plain)) << "curve " << c << " from " << lo;
        }
    }
}

// A real log: every channel of 100 Hz or more cut at a few widths and
// ranges, through its summary and sample by sample.
TEST(DecimateTrace, RealLogSample1CutsTheSameThroughTheSummary) {
    const auto path = test::testdata("motec/Sample1.ld");
    VORN_REQUIRE_TESTDATA(path);
    auto ds = read_motec_ld(path.string());
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    const TraceDecCut cuts[] = {{0.0, 460.0, 1000, 0.0}, {120.0, 180.0, 900, 0.0}, {10.0, 400.0, 1600, 3.0},
                                {200.0, 200.5, 300, 0.0}};
    std::size_t long_ones = 0;
    for (const Channel& ch : ds->channels) {
        const auto& t = ch.time_base(ds->time);
        if (ch.values.size() < kTraceSummaryMin) continue;  // no summary kept
        ++long_ones;
        for (const TraceDecCut& c : cuts) trace_dec_expect_same(t, ch.values, c, ch.name);
    }
    EXPECT_EQ(long_ones, 4u) << "its four suspension channels";
}

} // namespace
} // namespace vorn
