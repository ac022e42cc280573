#pragma once
// The records the comparing reports (delta, corners) compute and keep in
// their window between frames: the laps or files they compare, their rows,
// and what the rows were computed from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/corners.h"
#include "core/docs/curve_doc.h"
#include "core/docs/window_doc.h"
#include "core/lap_config.h"

namespace vorn {

// One lap or file a report compares.
struct ReportEntry {
    std::string source;
    std::string label;
    double start = 0.0, end = 0.0;  // s
    Rgba colour{255, 255, 255, 255};

    bool operator==(const ReportEntry&) const = default;
};

// One segment of the delta report.
struct DeltaRow {
    double t_start = 0.0, t_end = 0.0;  // s on the reference's own clock
    std::string name;
    std::vector<std::pair<double, double>> deltas;  // per compared entry: (segment, cumulative), s; > 0 = slower
    double ref_time = 0.0;                          // s, the reference over the segment
};

// One corner on one entry of the corner report.
struct CornerRow {
    CornerMetrics metrics;
    bool is_compared = false;  // false for the first entry listed for the corner
    double delta_time = 0.0;   // s, against that first entry
    std::string label;
    Rgba colour{255, 255, 255, 255};
    Corner corner;
    bool first_of_corner = false;
};

// The delta report's inputs of its last computation and its rows. The
// channel revision stands for the recording's channel data: a recalibrated
// speed or a new GPS fusion changes it, and the rows with it.
struct DeltaInputs {
    std::vector<ReportEntry> entries;
    double seg_step_m = 0.0;
    SegMode seg_mode = SegMode::Sectors;
    CornerConfig corner_cfg;
    std::vector<GateConfig> split_lines;
    std::uint64_t channel_revision = 0;

    bool operator==(const DeltaInputs&) const = default;
};
struct DeltaTable {
    std::vector<DeltaRow> rows;
    double total_ref_time = 0.0;       // s, the rows' reference times added up: the reference's lap time
    std::vector<double> total_deltas;  // per compared entry: the last row's cumulative delta, s (NaN: none)
    std::size_t reference = 0;         // entry index of the reference
};
struct DeltaCache {
    DeltaInputs inputs;
    std::optional<DeltaTable> table;  // none: empty, nothing computed yet
};

struct CornerInputs {
    std::vector<ReportEntry> entries;
    CornerConfig corner_cfg;
    std::uint64_t channel_revision = 0;

    bool operator==(const CornerInputs&) const = default;
};
struct CornerTable {
    std::vector<CornerRow> rows;
    std::vector<std::size_t> row_entries;  // per row, the entry it measures
};
struct CornerCache {
    CornerInputs inputs;
    std::optional<CornerTable> table;
};

} // namespace vorn
