#include "core/laps/lap_segments.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/interp.h"
#include "core/laps/lap_boundaries.h"
#include "core/laps/lap_split.h"

namespace vorn {

namespace {

constexpr double kMinStepM = 10.0;
constexpr double kToleranceM = 1.0;  // GPS tracks of one circuit differ in length by about this
// Two laps of one circuit differ in track length by the line taken and a fix
// or two lost at the line, well under this share; a partial lap (out lap, a
// lap cut short) falls far below it.
constexpr double kCoverFraction = 0.02;

} // namespace

std::vector<LapSegment> build_lap_segments(std::span<const Corner> corners, std::span<const double> split_distances,
                                           SegMode mode, double length, double step) {
    std::vector<LapSegment> out;
    if (!(length > kToleranceM)) return out;
    std::vector<SegmentBoundary> bounds;
    switch (mode) {
    case SegMode::Sectors: bounds = split_boundaries(split_distances, length); break;
    case SegMode::Corners: bounds = corner_boundaries(corners, length); break;
    case SegMode::Step: bounds = step_boundaries(step >= kMinStepM ? step : kMinStepM, length); break;
    }
    double at = 0.0;
    for (SegmentBoundary& b : bounds) {
        if (!(b.distance > at)) continue;
        out.push_back({std::move(b.label), at, b.distance});
        at = out.back().end_m;
    }
    if (length - at > kToleranceM) {
        // "fin" in both languages, like the corner letters "D" and "G".
        std::string name = mode == SegMode::Sectors ? fmt::format("S{}", out.size() + 1) : std::string("fin");
        out.push_back({std::move(name), at, length});
    }
    return out;
}

std::vector<double> lap_split_distances(const Dataset& ds, const TrackPath& path, std::span<const GateConfig> lines,
                                        std::string_view lat_name, std::string_view lng_name, double start,
                                        double end) {
    if (lines.empty()) return {};
    const GpsFixes fixes = gps_fixes(ds, lat_name, lng_name);
    std::vector<double> out = split_line_distances(lines, fixes, start, end, path.times, path.dist);
    std::sort(out.begin(), out.end());
    return out;
}

double path_time_at_zero(const TrackPath& path) {
    if (path.times.empty()) return NAN;
    return interp_sorted(path.dist, path.times, 0.0);
}

double lap_clock_origin(const TrackPath& path, double lap_start) {
    const double t0 = path_time_at_zero(path);
    return std::isfinite(lap_start) && !(lap_start > t0) ? lap_start : t0;
}

std::vector<std::optional<std::vector<double>>> segment_boundary_times(
    std::span<const std::optional<TrackPath>> paths, std::span<const LapSegment> segments,
    std::span<const std::pair<double, double>> laps) {
    std::vector<std::optional<std::vector<double>>> out;
    out.reserve(paths.size());
    const double ref_length = segments.empty() ? 0.0 : segments.back().end_m;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::optional<TrackPath>& path = paths[k];
        if (!path || path->dist.empty()) {
            out.emplace_back();
            continue;
        }
        const double t0 = lap_clock_origin(*path, k < laps.size() ? laps[k].first : NAN);
        const double length = path->dist.back();
        const double reach = length + kToleranceM;
        std::vector<double> times{0.0};
        times.reserve(segments.size() + 1);
        for (const LapSegment& s : segments)
            times.push_back(s.end_m <= reach ? interp_sorted(path->dist, path->times, s.end_m) - t0 : NAN);
        // Every lap that covers the reference ends its last segment at its own
        // end, a longer one (an in lap driven on into the pits) too: TOTAL is
        // then always the lap-time difference, never a time at some distance
        // set against a lap time.
        const bool covers = length >= ref_length - kCoverFraction * ref_length;
        if (!segments.empty() && k < laps.size() && covers) {
            const double end = laps[k].second - t0, last_fix = path->times.back() - t0;
            // Ends past its own track (a tighter line, fixes lost before the
            // line) share the time from its last fix to its end in proportion
            // to the reference's distance left: every row has its delta and
            // the rows still add up to TOTAL.
            if (std::isfinite(end) && !(end < last_fix) && ref_length > length) {
                for (std::size_t m = 0; m < segments.size(); ++m) {
                    const double e = segments[m].end_m;
                    if (e > length) times[m + 1] = last_fix + (end - last_fix) * (e - length) / (ref_length - length);
                }
            }
            const double before = times[times.size() - 2];
            if (std::isfinite(end) && end >= 0 && !(end < before)) times.back() = end;
        }
        out.push_back(std::move(times));
    }
    return out;
}

} // namespace vorn
