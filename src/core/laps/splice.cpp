#include "core/laps/splice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"

namespace vorn {

namespace {

bool holds_samples(const SpliceSegment& seg) {
    return std::isfinite(seg.start) && std::isfinite(seg.end) && seg.start <= seg.end;
}

// Indices [lo, hi) of the times inside [start, end], both bounds included.
std::pair<std::size_t, std::size_t> inside(const std::vector<double>& t, const SpliceSegment& seg) {
    if (!holds_samples(seg)) return {0, 0};
    const auto lo = std::lower_bound(t.begin(), t.end(), seg.start);
    const auto hi = std::upper_bound(t.begin(), t.end(), seg.end);
    if (hi <= lo) return {0, 0}; // only on unsorted times
    return {static_cast<std::size_t>(lo - t.begin()), static_cast<std::size_t>(hi - t.begin())};
}

} // namespace

SplicedDataset splice_ranges(const Dataset& ds, std::span<const Lap> ranges) {
    SplicedDataset out;
    std::vector<Lap> sorted(ranges.begin(), ranges.end());
    // NaN starts go last so the comparison stays a strict weak order.
    const auto key = [](double s) { return std::isnan(s) ? std::numeric_limits<double>::infinity() : s; };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Lap& a, const Lap& b) { return key(a.start) < key(b.start); });

    double o = 0.0;
    out.segments.reserve(sorted.size());
    out.laps.reserve(sorted.size());
    for (const Lap& r : sorted) {
        const SpliceSegment seg{r.start, r.end, o};
        // An unbounded or reversed range would push every later time to
        // infinity or backwards: it lasts nothing.
        const double duration = holds_samples(seg) ? r.end - r.start : 0.0;
        out.segments.push_back(seg);
        out.laps.push_back(Lap{r.number, o, o + duration, false});
        o += duration;
    }
    out.total = o;

    // Dataset axis: (old index, new time) pairs, in timeline order.
    std::vector<std::size_t> picked;
    std::vector<double> axis;
    for (const SpliceSegment& seg : out.segments) {
        const auto [lo, hi] = inside(ds.time, seg);
        for (std::size_t k = lo; k < hi; ++k) {
            picked.push_back(k);
            axis.push_back(seg.offset + (ds.time[k] - seg.start));
        }
    }
    // Too few samples for an axis: keep a two-point axis spanning the new
    // timeline, and give the channels on it one (missing) value per time so
    // every channel still has as many values as its time base.
    const bool fallback = axis.size() < 2;
    if (fallback) {
        axis = {0.0, std::max(out.total, 2.220446049250313e-16)};
        picked.clear();
    }

    Dataset& nd = out.recording;
    nd.source = ds.source;
    nd.channels.reserve(ds.channels.size());
    for (const Channel& ch : ds.channels) {
        Channel nc;
        nc.name = ch.name;
        nc.filter = ch.filter;
        nc.cal = ch.cal;
        nc.formula = ch.formula;
        nc.is_virtual = ch.is_virtual;
        if (!ch.time) {
            if (fallback) {
                nc.values.assign(axis.size(), kNaN);
            } else {
                nc.values.reserve(picked.size());
                for (std::size_t k : picked) nc.values.push_back(k < ch.values.size() ? ch.values[k] : kNaN);
            }
        } else {
            const std::vector<double>& own = *ch.time;
            std::vector<double> t;
            for (const SpliceSegment& seg : out.segments) {
                const auto [lo, hi] = inside(own, seg);
                for (std::size_t k = lo; k < hi; ++k) {
                    t.push_back(seg.offset + (own[k] - seg.start));
                    nc.values.push_back(k < ch.values.size() ? ch.values[k] : kNaN);
                }
            }
            nc.time = std::move(t);
        }
        nd.channels.push_back(std::move(nc));
    }
    nd.time = std::move(axis);
    return out;
}

} // namespace vorn
