#pragma once
// Chosen time ranges of a recording (in practice a set of laps) joined end to
// end on a fresh timeline starting at 0. Every channel keeps its native rate:
// samples inside the ranges are re-timed, the rest dropped, nothing resampled.
#include <span>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// [start, end] of the old timeline shown from `offset` on the new one.
struct SpliceSegment {
    double start = 0.0;
    double end = 0.0;
    double offset = 0.0;

    bool operator==(const SpliceSegment&) const = default;
};

struct SplicedDataset {
    Dataset recording;
    std::vector<SpliceSegment> segments; // in timeline order
    double total = 0.0;                  // length of the new timeline, s
    std::vector<Lap> laps;               // one per range, on the new timeline
};

// The input is not modified. Ranges are taken in ascending start order; a
// range with non-finite bounds or end < start lasts 0 s and holds no sample.
SplicedDataset splice_ranges(const Dataset& ds, std::span<const Lap> ranges);

} // namespace vorn
