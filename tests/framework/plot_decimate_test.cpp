// Min/max decimation of sorted series for the plot widget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "plot/decimate.h"
#include "base/numbers.h"

namespace vorn::ui {
namespace {

bool same(const PlotPoint& a, const PlotPoint& b) {
    return a.x == b.x && (a.y == b.y || (std::isnan(a.y) && std::isnan(b.y)));
}

// A bumpy but repeatable signal.
std::vector<double> signal(std::size_t n) {
    std::vector<double> ys(n);
    unsigned s = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        ys[i] = std::sin(double(i) * 0.01) * 10 + double((s >> 16) % 1000) / 100.0;
    }
    return ys;
}

std::vector<double> ramp(std::size_t n, double step = 1.0) {
    std::vector<double> xs(n);
    for (std::size_t i = 0; i < n; ++i) xs[i] = double(i) * step;
    return xs;
}

// Straightforward reference: per column, each NaN-free run gives its first,
// lowest, highest and last samples; NaN samples give one break point.
std::vector<PlotPoint> reference(const std::vector<double>& xs, const std::vector<double>& ys, double lo, double hi,
                                 int columns) {
    std::vector<PlotPoint> out;
    auto put = [&](std::size_t i) {
        if (std::isnan(ys[i])) {
            if (out.empty() || !std::isnan(out.back().y)) out.push_back({xs[i], kNaN});
        } else {
            out.push_back({xs[i], ys[i]});
        }
    };
    auto run = [&](std::size_t a, std::size_t e) {
        std::size_t mn = a, mx = a;
        for (std::size_t i = a; i < e; ++i) {
            if (ys[i] < ys[mn]) mn = i;
            if (ys[i] > ys[mx]) mx = i;
        }
        std::vector<std::size_t> idx = {a, mn, mx, e - 1};
        std::sort(idx.begin(), idx.end());
        idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
        for (std::size_t i : idx) put(i);
    };
    std::size_t i = 0;
    while (i < xs.size() && xs[i] < lo) ++i;
    if (i > 0) put(i - 1);
    for (int c = 0; c < columns; ++c) {
        const double edge = c + 1 == columns ? std::numeric_limits<double>::infinity()
                                             : lo + (hi - lo) * double(c + 1) / double(columns);
        std::size_t e = i;
        while (e < xs.size() && xs[e] < edge && xs[e] <= hi) ++e;
        if (e - i <= kSamplesPerColumn) {
            for (std::size_t k = i; k < e; ++k) put(k);
        } else {
            std::size_t r = i;
            for (std::size_t k = i; k < e; ++k) {
                if (!std::isnan(ys[k])) continue;
                if (r < k) run(r, k);
                put(k);
                r = k + 1;
            }
            if (r < e) run(r, e);
        }
        i = e;
    }
    if (i < xs.size()) put(i);
    return out;
}

void expect_same(const std::vector<PlotPoint>& got, const std::vector<PlotPoint>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(same(got[i], want[i])) << "point " << i << ": " << got[i].x << "," << got[i].y << " vs "
                                           << want[i].x << "," << want[i].y;
}

TEST(Decimate, FewSamplesPerColumnAreReturnedAsTheyAre) {
    const std::vector<double> xs = {0, 1, 2, 3, 4, 5};
    const std::vector<double> ys = {5, kNaN, 1, 7, kNaN, 2};
    const struct {
        double lo, hi;
        int columns;
    } cases[] = {{0, 5, 2}, {5, 0, 2}, {-10, 10, 2}, {0.5, 4.5, 0}};
    for (const auto& c : cases) {
        const auto got = decimate_min_max(xs, ys, c.lo, c.hi, c.columns);
        ASSERT_EQ(got.size(), xs.size()) << c.lo << ".." << c.hi << " / " << c.columns;
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_TRUE(same(got[i], {xs[i], ys[i]})) << i;
    }
    EXPECT_TRUE(decimate_min_max(std::vector<double>{}, std::vector<double>{}, 0, 1, 10).empty());
    EXPECT_TRUE(decimate_min_max(xs, ys, kNaN, 1, 10).empty());
}

TEST(Decimate, KeepsFirstLowestHighestAndLastOfEachColumnInOrder) {
    const auto xs = ramp(1000);
    auto ys = signal(1000);
    ys[250] = 100;   // a spike inside column 2
    ys[251] = -100;  // and a dip right after it
    const auto got = decimate_min_max(xs, ys, 0, 999, 10);
    EXPECT_LE(got.size(), 4u * 10u);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1].x, got[i].x) << "x order at " << i;
    for (int c = 0; c < 10; ++c) {
        double lo = 1e300, hi = -1e300;
        for (int i = c * 100; i < c * 100 + 100 && i < 1000; ++i) {
            lo = std::min(lo, ys[i]);
            hi = std::max(hi, ys[i]);
        }
        double got_lo = 1e300, got_hi = -1e300;
        for (const auto& p : got)
            if (p.x >= c * 100 && p.x < c * 100 + 100) got_lo = std::min(got_lo, p.y), got_hi = std::max(got_hi, p.y);
        EXPECT_EQ(got_lo, lo) << "column " << c;
        EXPECT_EQ(got_hi, hi) << "column " << c;
    }
    expect_same(got, reference(xs, ys, 0, 999, 10));
    EXPECT_TRUE(same(got.front(), {0, ys[0]}));
    EXPECT_TRUE(same(got.back(), {999, ys[999]}));
}

TEST(Decimate, NaNBreaksTheLineWithoutLosingEitherSide) {
    const auto xs = ramp(400);
    auto ys = signal(400);
    ys[100] = 50;    // highest before the gap
    ys[103] = kNaN;  // the gap, in the middle of column 0
    ys[104] = kNaN;
    ys[106] = -50;   // lowest after it
    ys[200] = kNaN;  // a column (200..399) that starts with a gap
    const auto got = decimate_min_max(xs, ys, 0, 399, 2);
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::isnan(got[i].y)) breaks.push_back(i);
    ASSERT_EQ(breaks.size(), 2u) << "one break per gap, the two NaNs of a gap merged";
    EXPECT_EQ(got[breaks[0]].x, 103);
    EXPECT_LT(got[breaks[0] - 1].x, 103);
    EXPECT_GT(got[breaks[0] + 1].x, 104);
    EXPECT_EQ(got[breaks[1]].x, 200);
    const auto has = [&](double x, double y) {
        return std::any_of(got.begin(), got.end(), [&](const PlotPoint& p) { return p.x == x && p.y == y; });
    };
    EXPECT_TRUE(has(100, 50));
    EXPECT_TRUE(has(106, -50));
    expect_same(got, reference(xs, ys, 0, 399, 2));
}

TEST(Decimate, ClipsASortedSeriesToTheRangeAndOneNeighbourEachSide) {
    const auto xs = ramp(1'000'000, 0.001);
    const auto ys = signal(1'000'000);
    const struct {
        double lo, hi;
        std::size_t first, last;  // indices of the expected first and last points
    } cases[] = {
        {100.0005, 101.0005, 100'000, 101'001},  // 1000 samples on 100 columns: decimated
        {100.0005, 100.0105, 100'000, 100'011},  // 10 samples: as they are, with the neighbours
        {-5.0, 0.0105, 0, 11},                   // no left neighbour before the first sample
        {999.9895, 2000.0, 999'989, 999'999},    // nor a right one after the last
    };
    for (const auto& c : cases) {
        const auto got = decimate_min_max(xs, ys, c.lo, c.hi, 100);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().x, xs[c.first]) << c.lo << ".." << c.hi;
        EXPECT_EQ(got.back().x, xs[c.last]) << c.lo << ".." << c.hi;
        EXPECT_LE(got.size(), 4u * 100u + 2u);
    }
    EXPECT_EQ(decimate_min_max(xs, ys, 100.0005, 100.0105, 100).size(), 12u) << "10 inside and 2 neighbours";
    const auto off = decimate_min_max(xs, ys, 5000, 6000, 100);
    ASSERT_EQ(off.size(), 1u) << "past the end only the last sample, as a neighbour";
}

TEST(Decimate, ThreadedRunMatchesTheReference) {
    // Large enough to be split over threads; NaN gaps land near and on
    // chunk edges.
    const std::size_t n = 3'000'000;
    const auto xs = ramp(n);
    auto ys = signal(n);
    for (std::size_t i = 7; i < n; i += 499'999) ys[i] = kNaN;
    for (std::size_t i = n / 2 - 3; i < n / 2 + 3; ++i) ys[i] = kNaN;
    const auto got = decimate_min_max(xs, ys, 0, double(n - 1), 2000);
    expect_same(got, reference(xs, ys, 0, double(n - 1), 2000));

    std::vector<PlotPoint> pts(n);
    for (std::size_t i = 0; i < n; ++i) pts[i] = {xs[i], ys[i]};
    expect_same(decimate_min_max(pts, 1e5, 2e6, 777), reference(xs, ys, 1e5, 2e6, 777));
}

TEST(Decimate, RepeatedExtremesKeepTheirFirstPlace) {
    // Values of a few levels, so each column holds its lowest and highest
    // several times, at every place of a column (its start, its middle, the
    // few past the last whole group of four), zeros of both signs among them.
    const std::size_t n = 20'011;
    const auto xs = ramp(n);
    std::vector<double> ys(n);
    std::uint32_t seed = 9;
    for (double& y : ys) {
        seed = seed * 1664525u + 1013904223u;
        const int level = int(seed >> 29) - 3;  // −3 … 4
        y = level == 0 ? ((seed >> 8) & 1 ? 0.0 : -0.0) : double(level);
    }
    std::vector<PlotPoint> pts(n);
    for (std::size_t i = 0; i < n; ++i) pts[i] = {xs[i], ys[i]};
    for (const int columns : {3001, 2501, 1999, 1667, 1429, 1250, 1111, 1000, 909, 833, 769}) {
        SCOPED_TRACE(columns);
        const auto want = reference(xs, ys, 0, double(n - 1), columns);
        for (const auto& got : {decimate_min_max(xs, ys, 0, double(n - 1), columns),
                                decimate_min_max(pts, 0, double(n - 1), columns)}) {
            expect_same(got, want);
            // The sample itself, not only an equal value: −0 and +0 stay apart.
            for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
                ASSERT_EQ(std::signbit(got[i].y), std::signbit(want[i].y)) << "point " << i;
        }
    }
}

} // namespace
} // namespace vorn::ui
