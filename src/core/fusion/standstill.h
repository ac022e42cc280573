#pragma once
// When the car stands: the samples where its angular rate is known to be
// zero, so that what its gyros read there is their bias. Every fusion mode
// asks the same question, and answers it here. Fixed-size Eigen: include
// only where a filter runs or is tested.
#include <array>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "core/docs/fusion_doc.h"

namespace vorn {

// The speed (m/s) at or below which a GNSS fix says the car is stopped:
// the one under which the navigation filter takes the fix's velocity as
// zero.
double standstill_speed(const FusionConfig& config);

// Per sample of the axis `t` (ascending seconds), 1 where the car stands:
// it neither moves nor turns.
// - every usable speed within a second either side is at or below
//   `stop_speed`, and the sample itself has one (usable: finite, and the
//   "gps_valid" series, when given, not 0 there; a held value counts as the
//   fix it repeats). With the fixes' positions (`fix`: latitude and
//   longitude in radians) a speed up to walking pace (1 m/s) will do, as
//   long as the positions do not move: a receiver at rest reports a speed
//   of a few tenths of a metre a second in any direction while its
//   position stays put;
// - with positions, the mean of the usable fixes over the 5 s before the
//   sample and that over the 5 s after it lie within 0.3 m of each other: a
//   car creeping in a queue at a tenth of a metre a second, or turning
//   slowly under the stop speed, moves its fixes, and a turn taken for a
//   stand would be learnt as the gyros' bias. A receiver whose speed
//   averages 0.1 m/s or less over that second either side needs no such
//   proof: its positions may wander by metres while the car stands, and a
//   creep shows in its speed;
// - the three accelerometers are steady: over the half second before and
//   the half second after the sample, each axis keeps its mean within
//   0.2 m/s² and scatters by less than 1 m/s² — a car that starts, brakes
//   or is rocked shows it there before its GNSS speed does;
// - the gyros (those given) do not turn: their mean rate over that second
//   is under 0.05 rad/s, and keeps within 0.01 rad/s from one half to the
//   other.
// A window with a non-finite reading is not steady. Without a speed series
// or any accelerometer series no sample stands. Null pointers are absent
// series; every given series has one value per sample of `t`. `steady`,
// when given, gets 1 where the last two hold, whatever the GNSS says.
std::vector<std::uint8_t> standstill_mask(const std::vector<double>& t,
                                          const std::array<const std::vector<double>*, 3>& f,
                                          const std::array<const std::vector<double>*, 3>& w,
                                          const std::vector<double>* speed, const std::vector<double>* valid,
                                          double stop_speed,
                                          const std::array<const std::vector<double>*, 2>& fix = {nullptr, nullptr},
                                          std::vector<std::uint8_t>* steady = nullptr);

// The variance (rad/s)² of one reading of each gyro (null: absent) about its
// mean while the car stands (`still`, as `standstill_mask` gives it): from
// the differences of readings taken one after the other at rest, where a
// bias cancels, through their median, which a knock does not move. Never
// below (0.002 rad/s)², about 0.1 °/s, so that a stand found a moment early
// (a car about to turn) does not pull the bias at once; that floor where
// the car never stands.
Eigen::Vector3d standstill_rate_noise(const std::array<const std::vector<double>*, 3>& w,
                                      const std::vector<std::uint8_t>& still);

} // namespace vorn
