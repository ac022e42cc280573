#pragma once
// The fusion's inputs as series on the recording's time axis: one value per
// sample of the axis, whatever rate each channel was logged at, so the
// filters can step sample by sample without reading past a channel's end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "base/result.h"
#include "core/docs/fusion_doc.h"

namespace vorn {

// An IMU input: the scaled values brought onto the axis by linear
// interpolation (end values held), then through `filter`. None when the
// input names no channel of the recording.
std::optional<std::vector<double>> fusion_input_series(const Dataset& recording, const InputRef& input,
                                                       const Filter& filter);

// A GNSS input: the scaled values held onto the axis (each sample takes the
// channel's last value at or before it, NaN before its first), so a fix
// logged at 10 Hz and repeated at the IMU rate stays one fix.
std::optional<std::vector<double>> fusion_held_series(const Dataset& recording, const InputRef& input);

// The same two on another axis (ascending seconds) than the recording's.
std::optional<std::vector<double>> fusion_input_series(const Dataset& recording, const InputRef& input,
                                                       const Filter& filter, const std::vector<double>& axis);
std::optional<std::vector<double>> fusion_held_series(const Dataset& recording, const InputRef& input,
                                                      const std::vector<double>& axis);

// The axis a fusion runs on: the recording's, unless the first IMU input
// (accelerometers, then gyros; else the latitude) that carries stamps of its
// own has more of them, as in video telemetry where the
// recording's axis only spans the channels' times.
const std::vector<double>& fusion_axis(const Dataset& recording, const FusionConfig& config);

// Why `mode` cannot run on these settings, or none. Single antenna and
// navigation need the six IMU axes and the GPS latitude and longitude;
// orientation needs the three accelerometer axes or one gyro axis. An input
// is missing when it names no channel of the recording; with
// `check_values`, an IMU input whose channel holds not a single finite
// number is as good as missing (it would read as 0 throughout). The message
// names the inputs as the dock's rows do and says where they are chosen.
std::optional<Msg> fusion_missing_inputs(const Dataset& recording, const FusionConfig& config, FusionMode mode,
                                         bool check_values);

// The aids `config`'s mode uses that a run on this recording goes without,
// each named as the dock's row and said "not connected" or "no value" (a
// channel without a single finite number), or none. Single antenna and
// navigation use the GPS height, speed and course; orientation the speed
// and course (heading), the three accelerometer axes (roll and pitch) and
// the three gyro axes. In every mode an accelerometer that never reads
// gravity (within half of g) is named too.
std::optional<Msg> fusion_missing_aids(const Dataset& recording, const FusionConfig& config);

// Every input of a run on one axis: the six IMU series made finite (0
// throughout when the input names no channel) and the GNSS ones held, with
// the recording's "gps_valid" among them. A fix no car could have reached
// and left (see fusion_far_fixes) has its position and height emptied on
// its rows; how many there were, and when the first was, for the run's note.
struct FusionSeries {
    std::array<std::vector<double>, 3> f, w;  // specific force, rate
    std::optional<std::vector<double>> lat, lon, alt, speed, course, valid;
    std::size_t far_fixes = 0;
    double far_fix_at = kNaN;
};
FusionSeries read_fusion_series(const Dataset& recording, const FusionConfig& config, const std::vector<double>& axis);

// Sample k carries a usable fix: latitude finite and not 0, longitude
// finite, and "gps_valid" (when there is one) not 0. Latitude and longitude
// series must exist.
bool fusion_usable_fix(const FusionSeries& in, std::size_t k);

// The first sample carrying a usable fix, or why a run that follows GNSS
// fixes cannot start: no usable fix at all, or a single one (one fix anchors
// nothing; what followed would be the IMU's drift). A fix is another when
// its latitude or longitude differs (`height_counts`: or its height).
Result<std::size_t> fusion_first_fix(const FusionSeries& in, std::size_t n, bool height_counts);

// The height the run is referred to: the first finite altitude at or after
// the first fix `i0` (a fix whose height cell is empty does not throw away
// the heights after it); NaN when the series holds none.
double fusion_reference_height(const FusionSeries& in, std::size_t i0);

// Roll and pitch (radians) from readings of gravity alone, from sample
// `from` on. A reading taken in a corner or under braking holds the car's
// own acceleration, which levelling would read as tilt (a steady turn at
// 20 m/s and 10 °/s leans the reading by 20°). Where the speed is known that
// acceleration (along the path from the speed's slope over a second, across
// it from speed × the heading's rate) is taken out first, through the tilt
// the reading gives; where it is not, only
// readings taken while the car does not turn (under 0.05 rad/s) serve. What
// is left qualifies within 5 % of `g`; the qualifying readings of the second
// from the first one are averaged. None when no reading qualifies. `f` must
// hold three series; an absent rate or speed series is null. Only rows
// within `within` seconds of the first are looked at. `rate_bias` (rad/s,
// per gyro) is taken off the rates first: on the move an uncalibrated yaw
// gyro's 1 °/s at 15 m/s reads as 1.5° of roll.
struct GravityLevel {
    double roll = 0, pitch = 0;
};
std::optional<GravityLevel> level_from_gravity(const std::vector<double>& t,
                                               const std::array<const std::vector<double>*, 3>& f,
                                               const std::array<const std::vector<double>*, 3>& w,
                                               const std::vector<double>* speed, std::size_t from, double g,
                                               double within = kInf,
                                               const std::array<double, 3>& rate_bias = {0.0, 0.0, 0.0});
// The same from a run's own accelerometers, gyros and speed.
std::optional<GravityLevel> level_from_gravity(const FusionSeries& in, const std::vector<double>& t, std::size_t from,
                                               double g, double within = kInf,
                                               const std::array<double, 3>& rate_bias = {0.0, 0.0, 0.0});

// Whether the GNSS course turns with the car: each new course value (a held
// course repeats) is checked against the gyro's turn about the vertical
// since the previous one, within 10°, and the course follows once three
// changes in a row have. A receiver wandering about a car at rest points
// its course anywhere while the gyro says nothing turned (two changes
// within 10° by chance are not rare); a car on the move turns its course
// with its body, give or take a little slip. Until a course is seen, and
// from the first one, the course counts as following.
struct CourseCheck {
    static constexpr int kSteady = 3;
    double last = kNaN;    // degrees
    double turned = 0.0;   // rad, about down, since `last`
    int steps = 0;         // changes in a row that turned with the gyro
    bool follows = true;

    // One sample: `course` in degrees (NaN: none), `yaw_rate` the gyro's rate
    // about the vertical (rad/s) over the `dt` s since the previous sample.
    // `slow`: the fix's speed is at or below the one that counts as
    // moving. The course of a receiver at rest is noise about wherever it
    // last pointed, and agrees with a gyro that does not turn by chance:
    // such a change never counts as following, and the count starts again.
    void step(double course, double yaw_rate, double dt, bool slow = false);
};

// Per sample of the axis `t`, 1 where a fix has stopped changing while its
// speed says the car moves: a logger that repeats its last fix through a
// loss of the GNSS, with no "gps_valid" to say so. The fix is the position
// (`lat`, `lon`) when both are given, else the speed with the course
// (either may be null); it is frozen once it has stayed the same for
// longer than two and a half of the usual times between its changes (the
// median), while its speed is above `moving_speed`. A car on the move
// changes its position at every fix; one standing may well repeat it.
std::vector<std::uint8_t> fusion_frozen_fixes(const std::vector<double>& t, const std::vector<double>* lat,
                                              const std::vector<double>* lon, const std::vector<double>* speed,
                                              const std::vector<double>* course, double moving_speed);

// Two values of a held series are one reading: equal, or both not a number.
inline bool fusion_same_reading(double a, double b) { return a == b || (a != a && b != b); }

// Replaces every non-finite value by the last finite one before it (0 before
// any), so one bad IMU sample does not poison the integration after it.
void hold_last_finite(std::vector<double>& values);

// The largest readings a vehicle's IMU can give, in the units the filters
// take: 200 g of specific force (m/s²) and 100 rad/s (about 5,700 °/s) of
// rate. A reading beyond is a sensor's or a logger's fault, not motion.
inline constexpr double kMaxSpecificForce = 2000.0;
inline constexpr double kMaxRate = 100.0;

// An IMU input as the filters step through it: the scaled values, each one
// beyond ±`limit` or not a number taken as a missing sample and given the
// last good value before it (0 before any), then onto `axis` and through
// `filter` as `fusion_input_series` does. Finite throughout; none when the
// input names no channel.
std::optional<std::vector<double>> fusion_imu_series(const Dataset& recording, const InputRef& input,
                                                     const Filter& filter, const std::vector<double>& axis,
                                                     double limit);

} // namespace vorn
