#pragma once
// The base station's own position, epoch by epoch: an elevation-weighted
// least-squares single-point solution on the ionosphere-free GPS code
// combination, with broadcast orbits and clocks, the Earth's rotation during
// the signal's flight and a standard-atmosphere troposphere. Also the two
// geodesy helpers the correction job uses. Pure computation.
#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_obs.h"

namespace vorn::gnss {

struct SppFix {
    double t = 0;              // the epoch's GPS seconds since 1970
    double x = 0, y = 0, z = 0;  // ECEF metres
    std::uint64_t sats = 0;    // satellites of the final solution (at least 5)
    double rms = 0;            // unweighted residuals' root mean square, metres (at most 30)
};

// Each epoch on its own, from `initial` (ECEF metres) and a receiver clock of
// 0; an epoch without a solution gives no entry. Fixes keep epoch order.
std::vector<SppFix> solve_spp(const std::vector<ObsEpoch>& epochs, const EphemerisTable& table,
                              const std::array<double, 3>& initial);

// Why solve_spp gave no fix at all, in the order a user would mend it: no
// epoch, no epoch with L1 and L2 code, no ephemeris within 7500 s of any
// epoch (a navigation file of another day), fewer than five satellites with
// both in every epoch, or none that converged within the residual bound.
Msg spp_no_fix_reason(const std::vector<ObsEpoch>& epochs, const EphemerisTable& table);

struct Geodetic {
    double lat = 0, lon = 0;  // WGS84, radians
    double h = 0;             // ellipsoidal height, metres
};

// A fixed five refinements, no special case at the poles.
Geodetic ecef_to_geodetic(double x, double y, double z);

struct Enu {
    double e = 0, n = 0, u = 0;
};

// An ECEF difference vector in the local east, north, up axes at (lat, lon), radians.
Enu ecef_delta_to_enu(const std::array<double, 3>& d, double lat, double lon);

} // namespace vorn::gnss
