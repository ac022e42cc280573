#pragma once
// What a fusion run can tell of its own inputs and answer: inputs whose
// scales disagree with each other by a fixed factor (a unit read as
// another), gaps in the log longer than a filter step can bridge, and the
// wording of a filter that had to stop.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/numbers.h"
#include "base/result.h"
#include "core/dataset.h"
#include "core/fusion/fusion_inputs.h"

namespace vorn {

// The inputs of a run on its axis `t`, as the filter steps through them
// (GNSS values held on the rows); null where the run has no such series.
// IMU series are in the filter's units (m/s², rad/s), the latitude and
// longitude in radians, the speed in m/s, the course in degrees.
struct ScaleInputs {
    const std::vector<double>* t = nullptr;
    std::array<const std::vector<double>*, 3> f{}, w{};
    const std::vector<double>* lat = nullptr;
    const std::vector<double>* lon = nullptr;
    const std::vector<double>* speed = nullptr;
    const std::vector<double>* course = nullptr;
    const std::vector<double>* valid = nullptr;
};

// The inputs that disagree with the others by a fixed factor, each named as
// the dock's row with that factor, or none. The run compares what it has,
// only while the car runs (above 5 m/s) between fixes that keep coming:
// - the GNSS speed against the distance between fixes a second or more
//   apart (km/h read as m/s: 3.6 times too much; positions in degrees read
//   as radians: 57.3 times the distance);
// - the gyro's turn about the vertical against the course's turn over the
//   same seconds (°/s read as rad/s: 57.3 times too much);
// - speed × the gyro's yaw rate against the lateral accelerometer, which
//   tells which of the gyro and the course is wrong;
// - a latitude beyond ±90° or a longitude beyond ±360°, which no position in
//   radians has.
// A ratio within 2.5 either way of 1 is never reported: the factors of unit
// mistakes are far from it. One pass over the rows; a parked car, a
// receiver's noise at rest, lost or frozen fixes give no verdict.
std::optional<Msg> fusion_scale_mismatch(const ScaleInputs& in);
// The same over every input of a run that reads all six IMU axes.
std::optional<Msg> fusion_scale_mismatch(const std::vector<double>& t, const FusionSeries& in);

// s: the longest step a filter integrates at once; a longer one is cut to it.
inline constexpr double kBridgeSeconds = 1.0;

// A step of the axis longer than the filter can bridge: kBridgeSeconds,
// and three times the usual step (so that a log written at a slow rate
// throughout is not all gaps).
struct LogGap {
    std::size_t row = 0;  // the first row after the gap
    double seconds = 0;
};
std::vector<LogGap> fusion_log_gaps(const std::vector<double>& t, std::size_t from = 0);

// "gap of 5.0 s in the log at 123.4 s (…)": where the gaps the run met are
// (those before row `end`, the row after the last it reached) and what it
// did about them (`done`, French and English). None without such gaps.
std::optional<Msg> fusion_gaps_note(const std::vector<LogGap>& gaps, const std::vector<double>& t, std::size_t end,
                                    const Msg& done);

// "<filter> stopped at 12.34 s: <why>; channels empty from there".
Msg fusion_stopped_at(const Msg& filter, double at, const Msg& why);

// m/s: no car runs faster; m: no road lies further above or below the
// first fix, or further away on the Earth.
inline constexpr double kMaxCarSpeed = 200.0;
inline constexpr double kMaxHeightOffset = 50000.0;
inline constexpr double kMaxDistance = 2.1e7;

// Why a filter's state is no car's, or none: `finite` false (its numbers,
// its covariance's included, are gone), a speed beyond kMaxCarSpeed, a
// height or a distance from its start beyond the bounds above.
std::optional<Msg> fusion_state_unsound(bool finite, double speed, double height_offset, double distance);

// The channels of a run from their first sample that no car gives on (an
// infinite value, a speed beyond kMaxCarSpeed) are emptied, and the
// position channels alone from their first latitude beyond ±90° or
// longitude beyond ±360° (the attitude of a car read with its positions in
// the wrong unit still holds); why and where, or none when every sample is
// sound.
std::optional<Msg> fusion_blank_unphysical(std::vector<Channel>& channels, const std::vector<double>& t,
                                           const Msg& filter);

// GNSS fixes no car could have reached from the good fix before them and
// left again for the good fix after them: further from the last good fix
// than kMaxCarSpeed allows over the time between the two, with a kilometre
// to spare for a receiver's jumps, while a fix within kFarFixSpan seconds
// after comes back within that reach. One such fix (a receiver's glitch, a
// row written wrong) pulls a filter that trusts it tens of kilometres off,
// or past any car's speed. A stretch that never comes back is the car's
// (or a log joined to another) and is kept. `lat`, `lon` in radians, held
// on the rows of `t`; rows `valid` rejects and fixes at latitude 0 are not
// looked at. `rows`: 1 on the rows holding such a fix.
inline constexpr double kFarFixSpan = 10.0;
struct FarFixes {
    std::vector<std::uint8_t> rows;
    std::size_t fixes = 0;
    double first_at = kNaN;  // s, the first one's time
};
FarFixes fusion_far_fixes(const std::vector<double>& t, const std::vector<double>& lat, const std::vector<double>& lon,
                          const std::vector<double>* valid);

// "1 GNSS fix left out (…) at 150.0 s", or none when no fix was.
std::optional<Msg> fusion_far_fixes_note(std::size_t fixes, double first_at);

// a, then "; " and b (French " ; ").
void fusion_join(std::optional<Msg>& a, std::optional<Msg> b);

} // namespace vorn
