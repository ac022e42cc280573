/*
 * Turns GPS code observations into ECEF fixes, one epoch at a time. solve_spp hands each epoch to
 * solve_epoch, which picks the usable satellites, places each one once at its transmission time
 * and then refines position and receiver clock together by weighted least squares. Epochs share
 * two scratch vectors but no results, so a poor epoch cannot spoil the next one. When nothing
 * could be solved, spp_no_fix_reason walks the same observations again with the same ephemeris
 * search and minimum count to name the first obstacle.
 */
#include "core/gnss/spp.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vorn::gnss {
namespace {

constexpr double kC = 299792458.0;              // m/s
constexpr double kMu = 3.986005e14;             // GPS value, m³/s²
constexpr double kOmegaE = 7.2921151467e-5;     // rad/s
constexpr double kRelF = -4.442807633e-10;      // s/√m
constexpr double kGamma = 1.6469444444444445;   // (f1/f2)² for L1/L2
constexpr double kWeek = 604800.0;
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
constexpr double kMaxEphemerisAge = 7500.0;     // s
constexpr double kMask = 0.17453292519943295;   // 10° in radians
constexpr double kMinElevation = 0.05;          // rad, floor of the mapping and weight
constexpr int kIterations = 8;
constexpr std::size_t kMinRows = 5;

// The satellite as the signal left it, before the Earth's rotation is
// accounted for: it depends on the epoch and the pseudorange only, so it is
// computed once per epoch and not in every iteration.
struct SatAtTransmit {
    double p = 0;           // ionosphere-free pseudorange, metres
    double x = 0, y = 0, z = 0;
    double dts = 0;         // satellite clock, seconds
};

// Scans the whole list, so the ephemerides need no particular order; on equal ages the earlier
// entry stays. Null means that none lies within the age limit. The pointer refers into `list` and
// lives no longer than its elements.
const GpsEphemeris* nearest_ephemeris(const std::vector<GpsEphemeris>& list, double t) {
    const GpsEphemeris* best = nullptr;
    double best_age = 0;
    for (const GpsEphemeris& e : list) {
        const double age = std::abs(e.toe - t);
        if (age > kMaxEphemerisAge) continue;
        if (!best || age < best_age) {
            best = &e;
            best_age = age;
        }
    }
    return best;
}

// Solves Kepler's equation E = m + ecc·sin E by repeated substitution. Each pass shrinks the error
// by at least the factor ecc, so ten passes at 0.02 leave nothing a double can hold; a strongly
// eccentric orbit would need more.
double eccentric_anomaly(double m, double ecc) {
    double e = m;
    for (int i = 0; i < 10; ++i) e = m + ecc * std::sin(e);
    return e;
}

// Subtracting p / c from the reception time gives the transmission time on the satellite's own
// clock, and the receiver's clock error cancels in it. A first pass finds that satellite clock's
// offset; the orbit is then evaluated at the corrected time. At about 3.9 km/s, skipping a 1 ms
// offset would misplace the satellite by some 4 m.
SatAtTransmit satellite_at(const GpsEphemeris& eph, double t, double p) {
    const double t_tx = t - p / kC;
    const double a = eph.sqrt_a * eph.sqrt_a;
    const double n = std::sqrt(kMu / (a * a * a)) + eph.delta_n;
    const double ecc = eph.ecc;

    const double e1 = eccentric_anomaly(eph.m0 + n * (t_tx - eph.toe), ecc);
    const double d1 = t_tx - eph.toc;
    const double dt = eph.af0 + eph.af1 * d1 + eph.af2 * d1 * d1 + kRelF * ecc * eph.sqrt_a * std::sin(e1);

    const double t_c = t_tx - dt;
    const double tk = t_c - eph.toe;
    const double e = eccentric_anomaly(eph.m0 + n * tk, ecc);
    const double sin_e = std::sin(e), cos_e = std::cos(e);
    const double nu = std::atan2(std::sqrt(1 - ecc * ecc) * sin_e, cos_e - ecc);
    const double phi = nu + eph.omega;
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    const double u = phi + eph.cus * s2 + eph.cuc * c2;
    const double r = a * (1 - ecc * cos_e) + eph.crs * s2 + eph.crc * c2;
    const double i = eph.i0 + eph.cis * s2 + eph.cic * c2 + eph.idot * tk;

    // The broadcast node angle refers to the start of the GPS week, so toe is needed as seconds of
    // week. fmod keeps the sign of its argument: −3600 stays negative and becomes 601200 once a
    // week is added.
    double toe_w = std::fmod(eph.toe - kGpsEpoch, kWeek);
    if (toe_w < 0) toe_w += kWeek;
    const double node = eph.omega0 + (eph.omega_dot - kOmegaE) * tk - kOmegaE * toe_w;

    const double xp = r * std::cos(u), yp = r * std::sin(u);
    const double cn = std::cos(node), sn = std::sin(node), ci = std::cos(i);
    SatAtTransmit s;
    s.p = p;
    s.x = xp * cn - yp * ci * sn;
    s.y = xp * sn + yp * ci * cn;
    s.z = yp * std::sin(i);
    const double d2 = t_c - eph.toc;
    s.dts = eph.af0 + eph.af1 * d2 + eph.af2 * d2 * d2 + kRelF * ecc * eph.sqrt_a * sin_e;
    return s;
}

// Zenith delay of a standard atmosphere at 70 % humidity (Saastamoinen).
double zenith_delay(double h) {
    // Early iterations can land at absurd heights. Without the clamp the pressure formula would
    // raise a negative number to a fractional power above about 44 km and give NaN. At height 0
    // the delay comes to about 2.43 m.
    const double hc = std::clamp(h, 0.0, 5000.0);
    const double pressure = 1013.25 * std::pow(1 - 2.2557e-5 * hc, 5.2568);
    const double temp = 288.15 - 0.0065 * hc;
    const double ew = 4.2756 * std::exp((17.15 * temp - 4684) / (temp - 38.45));
    return 0.002277 * (pressure + (1255 / temp + 0.05) * ew);
}

// One measurement of an iteration: the satellite rotated into the frame of
// the reception time, with its elevation floored.
struct Row {
    double p, x, y, z, dts, el;
};

// Receiver position in ECEF metres, and the receiver clock b also in metres (seconds times c),
// which keeps the four unknowns on one scale.
struct State {
    double x, y, z, b;
};

// Predicts the pseudorange for a trial state: distance, plus receiver clock, minus satellite
// clock, plus the zenith delay stretched by 1 / sin(elevation). The floor caps that stretch at 20.
// `rho` returns the bare distance, which the caller needs for the partial derivatives.
double modelled_range(const Row& r, const State& s, double zt, double& rho) {
    const double dx = r.x - s.x, dy = r.y - s.y, dz = r.z - s.z;
    rho = std::sqrt(dx * dx + dy * dy + dz * dz);
    return rho + s.b - kC * r.dts + zt / std::max(std::sin(r.el), kMinElevation);
}

// Solves the 4 × 4 system by Gaussian elimination with partial pivoting; false
// when the matrix is exactly singular (a zero pivot means a zero determinant).
bool solve4(std::array<std::array<double, 4>, 4> m, std::array<double, 4> g, std::array<double, 4>& out) {
    for (int c = 0; c < 4; ++c) {
        int piv = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(m[r][c]) > std::abs(m[piv][c])) piv = r;
        if (m[piv][c] == 0) return false;
        std::swap(m[c], m[piv]);
        std::swap(g[c], g[piv]);
        for (int r = c + 1; r < 4; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
            g[r] -= f * g[c];
        }
    }
    // Back substitution runs from the last unknown upwards, since row c needs the out[k] with k >
    // c to be final.
    for (int c = 3; c >= 0; --c) {
        double s = g[c];
        for (int k = c + 1; k < 4; ++k) s -= m[c][k] * out[k];
        out[c] = s / m[c][c];
    }
    return true;
}

// `sats` and `rows` are the caller's buffers, cleared here and reused to save allocations. `fix`
// is written on success alone.
bool solve_epoch(const ObsEpoch& epoch, const EphemerisTable& table, const std::array<double, 3>& initial,
                 std::vector<SatAtTransmit>& sats, std::vector<Row>& rows, SppFix& fix) {
    std::size_t usable = 0;
    sats.clear();
    for (const SatObs& o : epoch.sats) {
        if (!o.p2) continue;
        // Combining both frequencies cancels the first-order ionospheric delay. With p1 = 22 000
        // 000 m and p2 5 m longer, the result is 5 / 0.647 ≈ 7.73 m below p1.
        const double p = (kGamma * o.p1 - *o.p2) / (kGamma - 1);
        // Written as a negated range test so that a NaN is skipped as well.
        if (!(p >= 1.5e7 && p <= 5e7)) continue;
        ++usable;
        // A satellite without an ephemeris near enough is skipped in every
        // iteration; it still counted among the usable combinations above.
        const auto it = table.find(o.prn);
        const GpsEphemeris* eph = it == table.end() ? nullptr : nearest_ephemeris(it->second, epoch.t);
        if (eph) sats.push_back(satellite_at(*eph, epoch.t, p));
    }
    if (usable < kMinRows) return false;

    State s{initial[0], initial[1], initial[2], 0};
    for (int k = 0; k < kIterations; ++k) {
        const Geodetic g = ecef_to_geodetic(s.x, s.y, s.z);
        const double sl = std::sin(g.lat), cl = std::cos(g.lat), so = std::sin(g.lon), co = std::cos(g.lon);
        rows.clear();
        for (const SatAtTransmit& sat : sats) {
            const double dx0 = sat.x - s.x, dy0 = sat.y - s.y, dz0 = sat.z - s.z;
            // The Earth turns while the signal travels, so the satellite is rotated into the
            // reception-time frame. For 22 000 km the flight lasts 0.073 s and the angle is
            // 5.35e-6 rad, roughly 142 m at orbit radius.
            const double theta = kOmegaE * std::sqrt(dx0 * dx0 + dy0 * dy0 + dz0 * dz0) / kC;
            const double ct = std::cos(theta), st = std::sin(theta);
            const double xr = sat.x * ct + sat.y * st, yr = sat.y * ct - sat.x * st, zr = sat.z;
            const double dx = xr - s.x, dy = yr - s.y, dz = zr - s.z;
            const double e = -so * dx + co * dy;
            const double n = -sl * co * dx - sl * so * dy + cl * dz;
            const double u = cl * co * dx + cl * so * dy + sl * dz;
            const double el = std::atan2(u, std::sqrt(e * e + n * n));
            // The first two iterations take every satellite: from a start
            // kilometres off, elevations are not yet to be trusted.
            if (k >= 2 && el < kMask) continue;
            rows.push_back({sat.p, xr, yr, zr, sat.dts, std::max(el, kMinElevation)});
        }
        // Four unknowns would fit four rows exactly and leave no residual to judge; the fifth row
        // is what gives the rms test a meaning.
        if (rows.size() < kMinRows) return false;

        const double zt = zenith_delay(g.h);
        std::array<std::array<double, 4>, 4> nm{};
        std::array<double, 4> gv{};
        for (const Row& r : rows) {
            double rho = 0;
            const double v = r.p - modelled_range(r, s, zt, rho);
            const std::array<double, 4> a = {-(r.x - s.x) / rho, -(r.y - s.y) / rho, -(r.z - s.z) / rho, 1.0};
            const double sin_el = std::sin(r.el);
            // Low satellites carry more atmospheric error and count less: weight 1 at the zenith,
            // 0.25 at 30°, 0.03 at 10°. The floor takes effect below about 5.7°.
            const double w = std::max(sin_el * sin_el, 0.01);
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) nm[i][j] += w * a[i] * a[j];
                gv[i] += w * v * a[i];
            }
        }
        std::array<double, 4> d{};
        if (!solve4(nm, gv, d)) return false;
        s.x += d[0];
        s.y += d[1];
        s.z += d[2];
        s.b += d[3];
        // Stops once the position moves by less than 0.1 mm; the clock step is not tested. Running
        // out of iterations is no failure in itself, as the residuals decide below.
        if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 1e-4) break;
    }

    // The delay is taken again at the final height, while the rows keep the elevations and
    // rotation of the last iteration.
    const double zt = zenith_delay(ecef_to_geodetic(s.x, s.y, s.z).h);
    double sum = 0;
    for (const Row& r : rows) {
        double rho = 0;
        const double v = r.p - modelled_range(r, s, zt, rho);
        sum += v * v;
    }
    const double rms = std::sqrt(sum / double(rows.size()));
    // The finiteness test also catches a state that ran off to NaN, which a plain comparison with
    // 30 would let through.
    if (!std::isfinite(rms) || rms > 30.0) return false;
    fix = {epoch.t, s.x, s.y, s.z, rows.size(), rms};
    return true;
}

} // namespace

// The result can be shorter than `epochs`, so match fixes to epochs by `t` and not by index.
std::vector<SppFix> solve_spp(const std::vector<ObsEpoch>& epochs, const EphemerisTable& table,
                              const std::array<double, 3>& initial) {
    std::vector<SppFix> fixes;
    std::vector<SatAtTransmit> sats;
    std::vector<Row> rows;
    for (const ObsEpoch& e : epochs) {
        SppFix f;
        if (solve_epoch(e, table, initial, sats, rows, f)) fixes.push_back(f);
    }
    return fixes;
}

// Counts satellites without solving anything. The pseudorange range is not tested here, so epochs
// refused for that reason can reach the last message.
Msg spp_no_fix_reason(const std::vector<ObsEpoch>& epochs, const EphemerisTable& table) {
    if (epochs.empty()) return {"aucune époque d'observation", "no observation epoch"};
    bool dual = false, any_ephemeris = false;
    std::size_t most = 0;  // satellites with both, in the best epoch
    for (const ObsEpoch& e : epochs) {
        std::size_t with_both = 0;
        for (const SatObs& o : e.sats) {
            if (!o.p2) continue;
            dual = true;
            const auto it = table.find(o.prn);
            if (it == table.end() || !nearest_ephemeris(it->second, e.t)) continue;
            any_ephemeris = true;
            ++with_both;
        }
        most = std::max(most, with_both);
    }
    if (!dual)
        return {"aucune époque résolue : pas de pseudo-distance GPS sur L1 et L2",
                "no epoch solved: no GPS code observation on both L1 and L2"};
    // The 7500 s in this text, like the 10° and 30 m in the last one, is typed out and must follow
    // any change of the limits; the required count is formatted from kMinRows.
    if (!any_ephemeris)
        return {"aucune époque résolue : aucune éphéméride à moins de 7500 s des observations (fichier de "
                "navigation d'un autre jour ?)",
                "no epoch solved: no ephemeris within 7500 s of the observations (navigation file of another day?)"};
    if (most < kMinRows)
        return {fmt::format("aucune époque résolue : {} satellites au plus avec code L1/L2 et éphéméride, il en faut {}",
                            most, kMinRows),
                fmt::format("no epoch solved: at most {} satellites with L1/L2 code and an ephemeris, {} are needed",
                            most, kMinRows)};
    return {"aucune époque résolue : pas de convergence sous le masque de 10° et 30 m de résidus",
            "no epoch solved: no solution converged within the 10° mask and 30 m of residuals"};
}

// The starting latitude is exact for a point on the ellipsoid. Each round derives the height from
// the latitude and then the latitude from that height.
Geodetic ecef_to_geodetic(double x, double y, double z) {
    Geodetic g;
    g.lon = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y);
    g.lat = std::atan(z / (p * (1 - kE2)));
    for (int i = 0; i < 5; ++i) {
        const double s = std::sin(g.lat);
        const double n = kA / std::sqrt(1 - kE2 * s * s);
        g.h = p / std::cos(g.lat) - n;
        g.lat = std::atan(z / (p * (1 - kE2 * n / (n + g.h))));
    }
    return g;
}

// At lat = lon = 0 the x axis points up, y east and z north, so d = (1, 2, 3) gives e = 2, n = 3,
// u = 1.
Enu ecef_delta_to_enu(const std::array<double, 3>& d, double lat, double lon) {
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    return {-so * d[0] + co * d[1], -sl * co * d[0] - sl * so * d[1] + cl * d[2],
            cl * co * d[0] + cl * so * d[1] + sl * d[2]};
}

} // namespace vorn::gnss
