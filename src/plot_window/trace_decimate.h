#pragma once
// A time trace cut down to a few points per pixel column (first, lowest,
// highest and last sample of each column), and the block summary of a
// curve's values that lets a long curve be cut down at the cost of its
// columns instead of its samples: the blocks lying inside a column are read
// instead of their samples, only the samples at its two edges one by one.
// Pure functions, safe on any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plot_window/plot_window.h"

namespace vorn {

inline constexpr std::size_t kTraceBlock = 16;
// Below this many samples a curve keeps no summary: a pass over its samples
// costs next to nothing.
inline constexpr std::size_t kTraceSummaryMin = std::size_t(1) << 15;

// Built once per revision of a curve's values (see trace_summary_fits).
struct TraceSummary {
    // What it was built from.
    const double* times = nullptr;
    const double* values = nullptr;
    std::size_t samples = 0;
    std::uint64_t data_version = 0;
    // Times ascending (ties allowed) and never NaN: the end of a column can
    // be searched for instead of walked to. Otherwise the summary is not used.
    bool times_sorted = false;
    // Per block of kTraceBlock samples (the last one may be shorter): its
    // lowest and highest finite value (+inf and -inf when it has none), the
    // offsets in the block of their first occurrences, and whether it holds a
    // value that is not finite.
    std::vector<double> lo, hi;
    std::vector<std::uint8_t> lo_at, hi_at, not_finite;
};

// The summary of the first min(t, v) samples.
TraceSummary summarise_trace(std::span<const double> t, std::span<const double> v, std::uint64_t data_version);

// Whether `s` was built from exactly these arrays and revision.
bool trace_summary_fits(const TraceSummary& s, std::span<const double> t, std::span<const double> v,
                        std::uint64_t data_version);

// The points of samples (t + shift_x, v) worth drawing over [x_min, x_max]
// at `width_px` pixels, and the lowest and highest finite value they cover,
// into out.points, out.min and out.max (the key fields are left as they
// are). The samples whose time lies in the range plus one neighbour on each
// side are kept as they are when they are at most four per column (columns:
// width_px limited to 16 … 8192); otherwise each column of the span they
// cover gives its first, lowest, highest and last sample in time order,
// followed by a NaN point (a break) when it holds a value that is not
// finite. `summary`, when it fits the arrays, gives the same points sooner.
void decimate_trace(std::span<const double> t, std::span<const double> v, double shift_x, double x_min,
                    double x_max, std::uint64_t width_px, const TraceSummary* summary, DecimationCache& out);

// A piece of a cut holds at least this many columns.
inline constexpr std::size_t kTracePieceColumns = 64;

// decimate_trace made in pieces that separate threads can make: runs of
// whole columns, each starting on a sample where the one-pass walk starts a
// column, joined in order into exactly its points. A split where rounding
// leaves that in doubt is not made. Only a cut by columns through a fitting
// summary splits; any other is one piece. Pieces write to their own stretch
// of out.points; `out` is the job's until finish() returns.
class TraceCutJob {
public:
    // Up to `wanted` pieces.
    TraceCutJob(std::span<const double> t, std::span<const double> v, double shift_x, double x_min, double x_max,
                std::uint64_t width_px, const TraceSummary* summary, std::size_t wanted, DecimationCache& out);

    std::size_t pieces() const { return pieces_.size(); }
    // Piece p: each once, on any thread, all before finish().
    void make(std::size_t p);
    // The pieces' points in order and the span's extremes into `out`.
    void finish();

private:
    struct Piece {
        std::size_t from = 0, to = 0;          // samples [from, to)
        std::size_t at = 0, room = 0, used = 0;  // its stretch of out.points
        double lo = 0.0, hi = 0.0;
        std::size_t lo_i = 0, hi_i = 0;  // SIZE_MAX: no finite value
        bool overflow = false;
    };
    enum class Mode : std::uint8_t { Empty, Samples, Columns, Summary };

    void make_alone();
    void make_piece(Piece& piece);

    std::span<const double> t_, v_;
    double shift_x_ = 0.0;
    const TraceSummary* sum_ = nullptr;
    DecimationCache& out_;
    Mode mode_ = Mode::Empty;
    std::size_t first_ = 0, end_ = 0, buckets_ = 0;
    double t0_ = 0.0, span_ = 0.0;
    std::vector<Piece> pieces_;
};

} // namespace vorn
