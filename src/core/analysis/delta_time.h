#pragma once
// Time lost or gained against a reference lap, sample by sample: by distance
// travelled since the lap's start, or by matching GPS positions to the nearest
// point of the reference lap's path. Positive means slower than the reference.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/analysis/lap_series.h"
#include "core/dataset.h"
#include "base/numbers.h"

namespace vorn {

// One reference-lap fix in local metres around the fixes' mean position.
struct PathPoint {
    double x = 0; // east (m)
    double y = 0; // north (m)
    double t = 0; // s since the reference lap's start
    double s = 0; // path length from the first point (m)
};

// A square cell of 10 m of the spatial index.
struct GridCell {
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    bool operator==(const GridCell&) const = default;
};

struct GridCellHash {
    std::size_t operator()(const GridCell& c) const noexcept {
        const auto h = static_cast<std::uint64_t>(c.cx) * 0x9E3779B97F4A7C15ull ^
                       (static_cast<std::uint64_t>(c.cy) + 0x632BE59BD9B4E019ull + (static_cast<std::uint64_t>(c.cx) << 6));
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The distance-to-time table counts from the lap's origin (lap_origin: its
// start, or where its distance series starts inside the lap).
struct ReferencePath {
    std::vector<double> ref_distance;   // m since the lap's origin, strictly increasing, from 0
    std::vector<double> ref_time;       // s since the origin when the lap reached that distance
    std::vector<double> ref_time_leave; // s since the origin when it last stood there (later if it stopped)
    std::vector<PathPoint> points;      // the lap's fixes in time order
    std::unordered_map<GridCell, std::vector<std::size_t>, GridCellHash> grid; // point indices per cell
    double origin_lat = 0;
    double origin_lng = 0;
    double m_per_deg_lng = 1;
    double m_per_deg_lat = 1;
    double lap_time = 0;                // s from the lap's start to its end
};

// One walk along the reference path: where the last match was, and how many
// searches in a row found nothing.
struct ReferenceSearch {
    const ReferencePath* path = nullptr;
    double last_s = 0;
    std::uint32_t misses = 0;
    // A run over several laps: the window goes on past the path's end onto
    // its start, as the run goes on over the line.
    bool circuit = false;
};

// Restricts a nearest-point search to points whose `s` lies in [lowest, highest].
struct SearchWindow {
    bool enabled = false;
    double lowest = 0;
    double highest = 0;
    // When above 0, a point also lies in the window at `s` ± this length
    // (once round a closed path).
    double period = 0;
};

// A fix farther than this from its matched reference point is not on the
// reference's path (the pit lane, the paddock): its delta stands, but it is
// no base to count a gap from.
inline constexpr double kOnPathM = 30.0;

// Never fails: without fixes the path has no points, without a distance
// series (or with no progress) its table holds at most the (0, 0) row. The
// table runs to the lap's own end, read between the samples around it, as
// the lap's distance axis does: a lap ending between two samples is not cut
// short of its finish.
ReferencePath build_reference_path(const Dataset& ds, const Lap& reference, const TimeSeries* distance);

// On the distance series' time base; none when the table has fewer than two
// rows. Each lap's time counts from its own origin. Where the reference stood
// still, a lap at that distance is timed against the moment of the stop
// nearest its own, so the reference against itself reads 0 throughout.
std::optional<TimeSeries> compute_delta_time_by_distance(std::span<const Lap> laps, const TimeSeries& distance,
                                                         const ReferencePath& ref);

// On the GPS track's time base; none without reference points or GPS track.
// Among reference points equally near a fix (a car parked, fixes repeated),
// the one nearest in time since the lap's start is taken. A lap starts where
// the reference does, so its first matched delta is taken as 0. Without
// `rezero` (a recording compared whole, which starts wherever it was switched
// on and may go round many times) the delta stays the time since its start
// less the reference's there: its first place is sought over the whole path
// and timed against the reference lap nearest its own clock (a run switched
// on just before the line stands that much before the reference's start),
// the match goes on over the start line onto the path's start, and each lap
// the run completes adds the reference's lap time to the reference's side,
// so the gap runs on across the line.
// `off_path`, when given, receives the stretches (s, on the recording's
// clock, first and last fix) whose fixes matched farther than kOnPathM.
std::optional<TimeSeries> compute_delta_time_by_position(const Dataset& ds, std::span<const Lap> laps,
                                                         const ReferencePath& ref, bool rezero = true,
                                                         std::vector<std::pair<double, double>>* off_path = nullptr);

// (s since t0, metres along the reference path) of the lap [t0, t1], both
// strictly increasing; none when fewer than two pairs remain.
std::optional<TimeSeries> lap_progress_along_reference(const Dataset& ds, const ReferencePath& ref, double t0,
                                                       double t1);

// Index of the matched reference point for a position in degrees, or none.
// Searches 2 % of the lap behind and 25 % ahead of the last match; after 20
// failures in a row, a search over the whole path follows each failure.
// `elapsed` (s since the lap's start) settles a tie as nearest_path_point does.
std::optional<std::size_t> locate_on_reference_track(ReferenceSearch& search, double lat, double lng,
                                                     double elapsed = kNaN);

// Index of the point nearest to (x, y), searched ring by ring of cells out to
// about 400 m, or none. Of points at the same distance, the one whose `t` is
// nearest `near_t` wins; without a finite `near_t`, the one met first.
std::optional<std::size_t> nearest_path_point(const ReferencePath& path, const SearchWindow& window, double x,
                                              double y, double near_t = kNaN);

} // namespace vorn
