#pragma once
// Small series helpers the lap analyses share: the distance travelled, a
// distance that restarts at every lap, one-point linear lookups, and the
// choice of the reference lap that deltas are measured against.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// Two columns of equal length: sample times (s) and values.
struct TimeSeries {
    std::vector<double> times;
    std::vector<double> values;
};

// The value resample_linear gives for the single query x (NaN outside the
// span or on an interval touching a non-finite value), found by binary search
// so that many unordered lookups stay cheap. `times` must be ascending.
double resample_linear_at(std::span<const double> times, std::span<const double> values, double x);

// Cumulative distance (m) from the start of the recording: the "gps_speed_kmh"
// (else "speed") channel integrated by the trapezoid rule, else the haversine
// length of the first GPS pair. None when there is neither. A missing sample
// reads NaN and the distance bridges over it, so one dropout does not void
// the rest of the recording. Before the first speed sample the distance comes
// from the GPS fixes where they cover that stretch, else it is NaN (unknown,
// not standing still).
std::optional<TimeSeries> distance_series(const Dataset& ds);

// Where a lap's distance counts from: a time in the lap and the series' value
// there.
struct LapOrigin {
    double time = 0;  // s, on the recording's clock
    double value = 0;
};

// The origin of `lap` on a series with ascending times: the value at the
// lap's start, read across missing samples; when the series holds nothing
// before the start (a stream that starts a moment after the recording, or
// after the others of a merged recording), its first finite sample in the
// lap. None when the lap holds no finite sample.
std::optional<LapOrigin> lap_origin(std::span<const double> times, std::span<const double> values, const Lap& lap);

// The series minus its value at each lap's origin, over that lap's samples;
// NaN outside every lap. A later lap overwrites a shared boundary sample.
TimeSeries lap_relative_series(const TimeSeries& series, std::span<const Lap> laps);

// A lap counts as timed when it is neither the out lap (1) nor the in lap
// (the last of its recording).
inline bool is_timed_lap(const Lap& lap, std::size_t lap_count) {
    return lap.number > 1 && lap.number < lap_count;
}

// Reference of the delta channels: `chosen` when it names a lap, else the
// shortest timed lap, else the shortest lap; the earlier lap wins a tie.
std::optional<std::size_t> default_reference_lap(std::span<const Lap> laps, std::optional<std::size_t> chosen);

enum class ReferenceRule : std::uint8_t { Fastest = 0, First = 1, Chosen = 2 };

// One ticked lap that may serve as the comparison reference.
struct ReferenceCandidate {
    std::size_t entry = 0;     // position in the comparison list
    Lap lap;
    std::size_t lap_count = 0; // laps of the lap's own recording
    bool chosen = false;       // the lap the user picked as reference
};

// Index into `candidates` of the comparison reference, none when empty.
// Chosen falls back to the fastest of all candidates when nothing is chosen;
// Fastest and First look at the timed laps first, then at all of them.
std::optional<std::size_t> comparison_reference(std::span<const ReferenceCandidate> candidates, ReferenceRule rule);

} // namespace vorn
