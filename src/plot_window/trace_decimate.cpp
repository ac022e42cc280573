#include "plot_window/trace_decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "plot_window/pixel.h"

namespace vorn {

namespace {

constexpr double kTraceEps = 2.220446049250313e-16;
constexpr std::size_t kTraceNone = std::size_t(-1);

// The first lowest and first highest finite value of a run of samples read
// in order, and whether a value that is not finite was among them. A value
// replaces the kept one only when strictly beyond it, so of equal values
// (zeros of both signs among them) the first stays.
struct TraceExtremes {
    double lo = kInf, hi = -kInf;
    std::size_t lo_i = kTraceNone, hi_i = kTraceNone;
    bool gap = false;

    void samples(const double* v, std::size_t a, std::size_t e) {
        for (std::size_t i = a; i < e; ++i) {
            const double x = v[i];
            if (!std::isfinite(x)) {
                gap = true;
                continue;
            }
            if (x < lo) lo = x, lo_i = i;
            if (x > hi) hi = x, hi_i = i;
        }
    }

    // Whole blocks [b0, b1) of the summary.
    void blocks(const TraceSummary& s, std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            gap |= s.not_finite[b] != 0;
            if (s.lo[b] < lo) lo = s.lo[b], lo_i = b * kTraceBlock + s.lo_at[b];
            if (s.hi[b] > hi) hi = s.hi[b], hi_i = b * kTraceBlock + s.hi_at[b];
        }
    }

    // Samples [a, e): through the blocks lying inside when there is a summary.
    void range(const double* v, const TraceSummary* s, std::size_t a, std::size_t e) {
        if (!s || e - a < 2 * kTraceBlock) {
            samples(v, a, e);
            return;
        }
        const std::size_t b0 = (a + kTraceBlock - 1) / kTraceBlock, b1 = e / kTraceBlock;
        samples(v, a, b0 * kTraceBlock);
        blocks(*s, b0, b1);
        samples(v, b1 * kTraceBlock, e);
    }
};

// The first index in [lo, hi) whose time is past `limit`, else hi; times
// ascending. `hint` is a guess of the answer (right or nearly so for evenly
// spaced times, the usual case): it is checked, then the search widens from
// it by steps of 1, 2, 4 … and ends with a binary search inside the last
// step, so a good guess costs one or two cache lines instead of a search
// over the whole column.
std::size_t trace_first_after(const double* t, std::size_t lo, std::size_t hi, double limit, std::size_t hint) {
    hint = std::clamp(hint, lo, hi);
    if (hint < hi && t[hint] <= limit) {
        std::size_t a = hint;  // the answer lies past a
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t q = hi - a > step ? a + step : hi;
            if (q == hi || t[q] > limit) return std::size_t(std::upper_bound(t + a + 1, t + q, limit) - t);
            a = q;
        }
    }
    std::size_t b = hint;  // the answer is at most b
    for (std::size_t step = 1;; step *= 2) {
        if (b == lo) return lo;
        const std::size_t p = b - lo > step ? b - step : lo;
        if (t[p] <= limit) return std::size_t(std::upper_bound(t + p + 1, t + b, limit) - t);
        b = p;
    }
}

// The column a sample at `time` falls in, as the walk computes it.
std::size_t trace_column_of(double time, double t0, double span, std::size_t buckets) {
    return to_index_clamped((time - t0) / span * static_cast<double>(buckets), 0, buckets - 1);
}

// Where column k ends, as the walk computes it.
double trace_column_end(std::size_t k, double t0, double span, std::size_t buckets) {
    return t0 + span * static_cast<double>(k + 1) / static_cast<double>(buckets);
}

// One column of the summarised pass, kept until its points are emitted.
struct TraceColumn {
    std::size_t s = 0, imin = 0, imax = 0, last = 0;
    bool gap = false;
};

// A column's first, lowest, highest and last sample in time order, each
// once, then a break when it holds a value that is not finite.
template <class Emit, class Break>
void trace_emit_column(const TraceColumn& c, Emit emit, Break brk) {
    std::size_t idx[4] = {c.s, c.imin, c.imax, c.last};
    std::sort(idx, idx + 4);
    for (int j = 0; j < 4; ++j)
        if (j == 0 || idx[j] != idx[j - 1]) emit(idx[j]);
    if (c.gap) brk();
}

// The columns of [first, end) through the summary: the same columns, in
// the same order, as the sample-by-sample pass. A column reads a few
// scattered cache lines (the times and values at its end, the samples of
// its extremes) instead of a stream, so they are asked for ahead: the end
// of the column kAhead columns on (guessed from the average sample rate),
// and the extremes of a column found kLag columns before its points are
// emitted. The memory round trips then overlap instead of following one
// another.
//
// The lowest and highest finite value of the whole span are gathered from
// the columns' into `all` (the columns cover the span in order, and a value
// replaces the kept one only when strictly beyond it, as in one pass), so
// the summary is read once a frame, not twice.
template <class Emit>
void trace_columns_from_summary(const double* t, const double* v, const TraceSummary& sum, std::size_t first,
                                std::size_t end, std::size_t buckets, double t0, double span, TraceExtremes& all,
                                Emit emit) {
    constexpr std::size_t kAhead = 16, kLag = 16;
    // Guessed from the run's own first sample: a piece of a cut starts past t0.
    const double t_first = t[first], t_last = t[end - 1];
    const double per_second = t_last > t_first ? double(end - 1 - first) / (t_last - t_first) : 0.0;
    auto guess = [&](double time) {
        const double g = (time - t_first) * per_second;
        return first + (g > 0.0 ? std::size_t(std::min(g, double(end - first))) : std::size_t(0));
    };
    auto prefetch_column_end = [&](double time) {
        const std::size_t g = std::min(guess(time), end - 1);
        __builtin_prefetch(t + g);
        const std::size_t block = g / kTraceBlock;
        for (std::size_t i = 0; i < kTraceBlock; i += 64 / sizeof(double)) __builtin_prefetch(v + block * kTraceBlock + i);
        __builtin_prefetch(sum.lo.data() + block);
        __builtin_prefetch(sum.hi.data() + block);
    };
    TraceColumn ring[kLag];
    std::size_t made = 0, emitted = 0;
    std::size_t s = first;
    while (s < end) {
        const std::size_t k = trace_column_of(t[s], t0, span, buckets);
        const double bucket_end = trace_column_end(k, t0, span, buckets);
        prefetch_column_end(trace_column_end(k + kAhead, t0, span, buckets));
        // The column runs on while the times stay within its end.
        TraceColumn& c = ring[made % kLag];
        c.s = s;
        c.last = trace_first_after(t, s + 1, end, bucket_end, guess(bucket_end) + 1) - 1;
        TraceExtremes x;
        x.range(v, &sum, s, c.last + 1);
        c.imin = x.lo_i != kTraceNone ? x.lo_i : s;
        c.imax = x.hi_i != kTraceNone ? x.hi_i : s;
        c.gap = x.gap;
        if (x.lo < all.lo) all.lo = x.lo, all.lo_i = x.lo_i;
        if (x.hi > all.hi) all.hi = x.hi, all.hi_i = x.hi_i;
        __builtin_prefetch(t + c.imin);
        __builtin_prefetch(t + c.imax);
        __builtin_prefetch(v + c.imin);
        __builtin_prefetch(v + c.imax);
        ++made;
        if (made - emitted == kLag) emit(ring[emitted++ % kLag]);
        s = c.last + 1;
    }
    while (emitted < made) emit(ring[emitted++ % kLag]);
}

} // namespace

TraceSummary summarise_trace(std::span<const double> t, std::span<const double> v, std::uint64_t data_version) {
    static_assert(kTraceBlock <= 256, "offsets in a block are bytes");
    TraceSummary s;
    const std::size_t n = std::min(t.size(), v.size());
    s.times = t.data();
    s.values = v.data();
    s.samples = n;
    s.data_version = data_version;
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) sorted &= !std::isnan(t[i]) && (i == 0 || !(t[i] < t[i - 1]));
    s.times_sorted = sorted;
    const std::size_t blocks = (n + kTraceBlock - 1) / kTraceBlock;
    s.lo.resize(blocks);
    s.hi.resize(blocks);
    s.lo_at.resize(blocks);
    s.hi_at.resize(blocks);
    s.not_finite.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t a = b * kTraceBlock;
        TraceExtremes x;
        x.samples(v.data(), a, std::min(a + kTraceBlock, n));
        s.lo[b] = x.lo;
        s.hi[b] = x.hi;
        s.lo_at[b] = x.lo_i == kTraceNone ? 0 : std::uint8_t(x.lo_i - a);
        s.hi_at[b] = x.hi_i == kTraceNone ? 0 : std::uint8_t(x.hi_i - a);
        s.not_finite[b] = x.gap;
    }
    return s;
}

bool trace_summary_fits(const TraceSummary& s, std::span<const double> t, std::span<const double> v,
                        std::uint64_t data_version) {
    return s.times == t.data() && s.values == v.data() && s.samples == std::min(t.size(), v.size()) &&
           s.data_version == data_version;
}

void decimate_trace(std::span<const double> t, std::span<const double> v, double shift_x, double x_min,
                    double x_max, std::uint64_t width_px, const TraceSummary* summary, DecimationCache& out) {
    TraceCutJob job(t, v, shift_x, x_min, x_max, width_px, summary, 1, out);
    job.make(0);
    job.finish();
}

TraceCutJob::TraceCutJob(std::span<const double> t, std::span<const double> v, double shift_x, double x_min,
                         double x_max, std::uint64_t width_px, const TraceSummary* summary, std::size_t wanted,
                         DecimationCache& out)
    : shift_x_(shift_x), out_(out) {
    const std::size_t n = std::min(t.size(), v.size());
    t_ = t.first(n);
    v_ = v.first(n);
    out.points.clear();
    out.min = kInf;
    out.max = -kInf;
    pieces_.resize(1);
    if (n == 0) return;
    // A summary of other arrays, or of times a search cannot go through, is
    // of no use: every sample is walked.
    sum_ = summary && summary->times_sorted && summary->times == t.data() && summary->values == v.data() &&
                   summary->samples == n
               ? summary
               : nullptr;

    const auto tb = t_.begin(), te = t_.end();
    const auto below = static_cast<std::size_t>(std::lower_bound(tb, te, x_min - shift_x) - tb);
    const auto at_most = static_cast<std::size_t>(std::upper_bound(tb, te, x_max - shift_x) - tb);
    first_ = below > 0 ? below - 1 : 0;
    end_ = std::min(std::max(at_most + 1, first_ + 1), n);
    buckets_ = std::clamp<std::uint64_t>(width_px, 16, 8192);
    pieces_[0].from = first_;
    pieces_[0].to = end_;
    if (end_ - first_ <= 4 * buckets_) {
        mode_ = Mode::Samples;
        return;
    }
    t0_ = t[first_];
    span_ = std::max(t[end_ - 1] - t0_, kTraceEps);
    mode_ = sum_ ? Mode::Summary : Mode::Columns;
    if (!sum_) return;

    // A piece starts at S, the first sample past the end of column k0 − 1.
    // When the sample before S falls in a column up to k0 − 1, so does
    // every earlier one, and the column holding S − 1 ends there: the walk
    // starts a column at S. Rounding can put a sample just short of that
    // end in column k0; the split then moves on a column, or is not made.
    const std::size_t count = std::clamp<std::size_t>(wanted, 1, buckets_ / kTracePieceColumns);
    std::vector<std::size_t> columns{0};
    for (std::size_t p = 1; p < count; ++p) {
        for (std::size_t k0 = buckets_ * p / count, tries = 0; tries < 4 && k0 < buckets_; ++k0, ++tries) {
            const double e = trace_column_end(k0 - 1, t0_, span_, buckets_);
            const auto at = static_cast<std::size_t>(std::upper_bound(tb + std::ptrdiff_t(pieces_.back().from),
                                                                      tb + std::ptrdiff_t(end_), e) -
                                                     tb);
            if (at <= pieces_.back().from || at >= end_) continue;
            if (trace_column_of(t[at - 1], t0_, span_, buckets_) >= k0) continue;
            pieces_.back().to = at;
            pieces_.push_back(Piece{at, end_});
            columns.push_back(k0);
            break;
        }
    }
    columns.push_back(buckets_);
    if (pieces_.size() == 1) return;
    // Room for each piece's columns at five points each (first, lowest,
    // highest, last and a break); rounding can make a column more, and a
    // piece past its room is made again at finish.
    std::size_t at = 0;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
        pieces_[p].at = at;
        pieces_[p].room = 5 * (columns[p + 1] - columns[p]) + 16;
        at += pieces_[p].room;
    }
    out.points.resize(at);
}

void TraceCutJob::make(std::size_t p) {
    if (mode_ == Mode::Summary) {
        make_piece(pieces_[p]);
        return;
    }
    if (p == 0) make_alone();
}

void TraceCutJob::make_alone() {
    const double* t = t_.data();
    const double* v = v_.data();
    auto emit = [&](std::size_t i) { out_.points.push_back({shift_x_ + t[i], v[i]}); };
    auto set_extremes = [&](const TraceExtremes& all) {
        if (all.lo_i != kTraceNone) out_.min = all.lo, out_.max = all.hi;
    };
    if (mode_ == Mode::Empty) return;
    if (mode_ == Mode::Samples) {
        TraceExtremes all;
        all.range(v, sum_, first_, end_);
        set_extremes(all);
        out_.points.reserve(end_ - first_);
        for (std::size_t i = first_; i < end_; ++i) emit(i);
        return;
    }
    {
        TraceExtremes all;
        all.samples(v, first_, end_);
        set_extremes(all);
    }
    out_.points.reserve(5 * buckets_);
    std::size_t s = first_;
    while (s < end_) {
        const double bucket_end = trace_column_end(trace_column_of(t[s], t0_, span_, buckets_), t0_, span_, buckets_);
        TraceColumn c{s, s, s, s, !std::isfinite(v[s])};
        for (std::size_t i = s + 1; i < end_ && t[i] <= bucket_end; ++i) {
            c.last = i;
            if (!std::isfinite(v[i])) {
                c.gap = true;
                continue;
            }
            if (!std::isfinite(v[c.imin]) || v[i] < v[c.imin]) c.imin = i;
            if (!std::isfinite(v[c.imax]) || v[i] > v[c.imax]) c.imax = i;
        }
        trace_emit_column(c, [&](std::size_t i) { emit(i); }, [&] {
            out_.points.push_back({shift_x_ + t[c.last], std::numeric_limits<double>::quiet_NaN()});
        });
        s = c.last + 1;
    }
}

void TraceCutJob::make_piece(Piece& piece) {
    const double* t = t_.data();
    const double* v = v_.data();
    const bool alone = pieces_.size() == 1;
    PlotPoint* const stretch = alone ? nullptr : out_.points.data() + piece.at;
    piece.used = 0;
    piece.overflow = false;
    auto put = [&](PlotPoint p) {
        if (alone) {
            out_.points.push_back(p);
        } else if (piece.used < piece.room) {
            stretch[piece.used++] = p;
        } else {
            piece.overflow = true;
        }
    };
    if (alone) out_.points.reserve(5 * buckets_);
    TraceExtremes all;
    trace_columns_from_summary(t, v, *sum_, piece.from, piece.to, buckets_, t0_, span_, all,
                               [&](const TraceColumn& c) {
                                   trace_emit_column(c, [&](std::size_t i) { put({shift_x_ + t[i], v[i]}); }, [&] {
                                       put({shift_x_ + t[c.last], std::numeric_limits<double>::quiet_NaN()});
                                   });
                               });
    piece.lo = all.lo;
    piece.hi = all.hi;
    piece.lo_i = all.lo_i;
    piece.hi_i = all.hi_i;
}

void TraceCutJob::finish() {
    if (mode_ != Mode::Summary) return;
    if (pieces_.size() > 1) {
        const bool overflow =
            std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.overflow; });
        if (overflow) {
            // Rounding gave a piece more columns than its room: the cut is
            // made again in one run.
            out_.points.clear();
            pieces_.resize(1);
            pieces_[0] = Piece{first_, end_};
            make_piece(pieces_[0]);
        } else {
            // The pieces' points close up, in order.
            std::size_t write = 0;
            for (const Piece& p : pieces_) {
                if (p.at != write)
                    std::copy(out_.points.begin() + std::ptrdiff_t(p.at),
                              out_.points.begin() + std::ptrdiff_t(p.at + p.used),
                              out_.points.begin() + std::ptrdiff_t(write));
                write += p.used;
            }
            out_.points.resize(write);
        }
    }
    // The span's lowest and highest: the pieces cover it in order, and a
    // value replaces the kept one only when strictly beyond it, as in one run.
    TraceExtremes all;
    for (const Piece& p : pieces_) {
        if (p.lo_i != kTraceNone && p.lo < all.lo) all.lo = p.lo, all.lo_i = p.lo_i;
        if (p.hi_i != kTraceNone && p.hi > all.hi) all.hi = p.hi, all.hi_i = p.hi_i;
    }
    if (all.lo_i != kTraceNone) out_.min = all.lo, out_.max = all.hi;
}

} // namespace vorn
