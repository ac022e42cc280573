#pragma once
// A synthetic GPS sky for tests and benchmarks: broadcast orbits placed with
// the GPS interface rules (Kepler orbit, harmonic corrections, relativistic
// clock term), the pseudoranges a receiver would measure from them (Earth
// rotation during the flight, a Saastamoinen troposphere, an ionospheric
// delay, a receiver clock), and the RINEX 3 navigation and observation texts
// that carry them. Written on its own, apart from the program's solver.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/gnss/rinex_nav.h"
#include "crinex_writer.h"
#include "gzip.h"

namespace vorn::test::gnss_sim {

using vorn::gnss::GpsEphemeris;
using Vec3 = std::array<double, 3>;

inline constexpr double kC = 299792458.0;
inline constexpr double kMu = 3.986005e14;
inline constexpr double kEarthRate = 7.2921151467e-5;
inline constexpr double kF = -4.442807633e-10;
inline constexpr double kGamma = 1.6469444444444445;  // (1575.42 / 1227.60)²
inline constexpr double kGpsEpoch = 315964800.0;
inline constexpr double kWeek = 604800.0;
inline constexpr double kDeg = 0.017453292519943295;

inline double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// WGS84 geodetic (degrees, metres) to ECEF.
inline Vec3 geodetic_to_ecef(double lat_deg, double lon_deg, double h) {
    const double a = 6378137.0, e2 = 0.0066943799901413165;
    const double lat = lat_deg * kDeg, lon = lon_deg * kDeg;
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
            (n * (1 - e2) + h) * std::sin(lat)};
}

// Latitude (rad) and height of an ECEF point, iterated to convergence.
inline std::array<double, 2> lat_height(const Vec3& p) {
    const double a = 6378137.0, e2 = 0.0066943799901413165;
    const double r = std::hypot(p[0], p[1]);
    double lat = std::atan2(p[2], r * (1 - e2)), h = 0;
    for (int i = 0; i < 30; ++i) {
        const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        h = r / std::cos(lat) - n;
        lat = std::atan2(p[2], r * (1 - e2 * n / (n + h)));
    }
    return {lat, h};
}

// Local east, north, up of an ECEF vector seen from `at`.
inline Vec3 enu(const Vec3& at, const Vec3& d) {
    const double lat = lat_height(at)[0], lon = std::atan2(at[1], at[0]);
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    return {-so * d[0] + co * d[1], -sl * co * d[0] - sl * so * d[1] + cl * d[2],
            cl * co * d[0] + cl * so * d[1] + sl * d[2]};
}

inline double elevation_of(const Vec3& rx, const Vec3& sat) {
    const Vec3 l = enu(rx, sub(sat, rx));
    return std::atan2(l[2], std::hypot(l[0], l[1]));
}

// What a navigation file's 12-decimal exponent form keeps of a value.
inline double nav_round(double v) { return std::strtod(fmt::format("{:.12E}", v).c_str(), nullptr); }

// A GPS-like orbit: 55° inclination, a near-circular 26,560 km radius, the
// harmonic corrections and clock terms of a real broadcast, rounded as the
// navigation file will hold them. `toe` in GPS seconds since 1970.
inline GpsEphemeris orbit(double omega0, double m0, double toe, int variant = 0) {
    GpsEphemeris e;
    e.toe = toe;
    e.toc = toe;
    e.af0 = nav_round(1e-4 * (variant % 5 - 2) + 3.1e-6);
    e.af1 = nav_round(1.2e-12 * (variant % 3 - 1));
    e.af2 = 0;
    e.crs = nav_round(-45.3 + variant);
    e.delta_n = nav_round(4.6e-9);
    e.m0 = nav_round(m0);
    e.cuc = nav_round(-2.1e-6);
    e.ecc = nav_round(0.004 + 0.001 * (variant % 7));
    e.cus = nav_round(7.4e-6);
    e.sqrt_a = nav_round(5153.65 + 0.1 * (variant % 4));
    e.cic = nav_round(6.1e-8);
    e.omega0 = nav_round(omega0);
    e.cis = nav_round(-3.7e-8);
    e.i0 = nav_round(0.96 + 0.002 * (variant % 3));
    e.crc = nav_round(231.5);
    e.omega = nav_round(0.7 + 0.3 * variant);
    e.omega_dot = nav_round(-8.1e-9);
    e.idot = nav_round(2.3e-10);
    return e;
}

struct SatState {
    Vec3 pos;    // ECEF at the corrected transmission time, before the Earth's rotation in flight
    double dts;  // satellite clock, seconds
};

inline double kepler(double m, double ecc) {
    double e = m;
    for (int i = 0; i < 10; ++i) e = m + ecc * std::sin(e);
    return e;
}

// The satellite for a signal sent at `t_tx` (by the satellite's own clock).
inline SatState satellite(const GpsEphemeris& eph, double t_tx) {
    const double a = eph.sqrt_a * eph.sqrt_a;
    const double n = std::sqrt(kMu / (a * a * a)) + eph.delta_n;
    const double e0 = kepler(eph.m0 + n * (t_tx - eph.toe), eph.ecc);
    auto clock = [&](double t, double ecc_anomaly) {
        const double d = t - eph.toc;
        return eph.af0 + eph.af1 * d + eph.af2 * d * d + kF * eph.ecc * eph.sqrt_a * std::sin(ecc_anomaly);
    };
    const double tc = t_tx - clock(t_tx, e0);
    const double tk = tc - eph.toe;
    const double e = kepler(eph.m0 + n * tk, eph.ecc);
    const double nu = std::atan2(std::sqrt(1 - eph.ecc * eph.ecc) * std::sin(e), std::cos(e) - eph.ecc);
    const double phi = nu + eph.omega;
    const double u = phi + eph.cus * std::sin(2 * phi) + eph.cuc * std::cos(2 * phi);
    const double r = a * (1 - eph.ecc * std::cos(e)) + eph.crs * std::sin(2 * phi) + eph.crc * std::cos(2 * phi);
    const double inc = eph.i0 + eph.cis * std::sin(2 * phi) + eph.cic * std::cos(2 * phi) + eph.idot * tk;
    double week_s = std::fmod(eph.toe - kGpsEpoch, kWeek);
    if (week_s < 0) week_s += kWeek;
    const double node = eph.omega0 + (eph.omega_dot - kEarthRate) * tk - kEarthRate * week_s;
    const double xo = r * std::cos(u), yo = r * std::sin(u);
    return {{xo * std::cos(node) - yo * std::cos(inc) * std::sin(node),
             xo * std::sin(node) + yo * std::cos(inc) * std::cos(node), yo * std::sin(inc)},
            clock(tc, e)};
}

// The satellite turned by the Earth's rotation during the flight to `rx`.
inline Vec3 rotated(const Vec3& sat, const Vec3& rx) {
    const double th = kEarthRate * norm(sub(sat, rx)) / kC;
    return {sat[0] * std::cos(th) + sat[1] * std::sin(th), sat[1] * std::cos(th) - sat[0] * std::sin(th), sat[2]};
}

// Saastamoinen zenith delay of a standard atmosphere at 70 % humidity.
inline double zenith_delay(double h) {
    h = std::clamp(h, 0.0, 5000.0);
    const double p = 1013.25 * std::pow(1 - 2.2557e-5 * h, 5.2568);
    const double t = 288.15 - 0.0065 * h;
    const double ew = 4.2756 * std::exp((17.15 * t - 4684) / (t - 38.45));
    return 0.002277 * (p + (1255 / t + 0.05) * ew);
}

// The satellite as seen from `rx` at reception time `t`, for a pseudorange p.
inline Vec3 seen_satellite(const GpsEphemeris& eph, const Vec3& rx, double t, double p) {
    return rotated(satellite(eph, t - p / kC).pos, rx);
}

// The ionosphere-free pseudorange measured at `t` by a receiver at `rx` whose
// clock is `clock_m` metres ahead: the range equation solved for its own
// transmission time.
inline double pseudorange(const GpsEphemeris& eph, const Vec3& rx, double clock_m, double t) {
    double p = 2.2e7;
    for (int i = 0; i < 8; ++i) {
        const SatState s = satellite(eph, t - p / kC);
        const Vec3 sat = rotated(s.pos, rx);
        const double el = std::max(elevation_of(rx, sat), 0.05);
        p = norm(sub(sat, rx)) + clock_m - kC * s.dts + zenith_delay(lat_height(rx)[1]) / std::max(std::sin(el), 0.05);
    }
    return p;
}

inline double elevation_at(const GpsEphemeris& eph, const Vec3& rx, double t) {
    return elevation_of(rx, seen_satellite(eph, rx, t, pseudorange(eph, rx, 0, t)));
}

struct Sat {
    int prn = 0;
    GpsEphemeris eph;
};

// Six planes of five satellites (numbers 1-30), all with reference time `toe`.
inline std::vector<Sat> constellation(double toe) {
    std::vector<Sat> sats;
    for (int plane = 0; plane < 6; ++plane)
        for (int slot = 0; slot < 5; ++slot) {
            const int k = plane * 5 + slot;
            sats.push_back({k + 1, orbit(plane * 60 * kDeg, (slot * 72 + plane * 17) * kDeg, toe, k)});
        }
    return sats;
}

// Those at least `min_el_deg` above the horizon of `rx` at `t`.
inline std::vector<Sat> visible(const std::vector<Sat>& all, const Vec3& rx, double t, double min_el_deg) {
    std::vector<Sat> out;
    for (const Sat& s : all)
        if (elevation_at(s.eph, rx, t) >= min_el_deg * kDeg) out.push_back(s);
    return out;
}

// An orbit of plane `omega0` whose satellite stands `el_deg` high over `rx`
// at `t`, rising (searched over the mean anomaly); none when the plane never
// climbs that high.
inline std::optional<GpsEphemeris> orbit_at_elevation(const Vec3& rx, double t, double toe, double omega0,
                                                      double el_deg, int variant = 0) {
    auto f = [&](double m0) { return elevation_at(orbit(omega0, m0, toe, variant), rx, t) - el_deg * kDeg; };
    const int steps = 720;
    for (int i = 0; i < steps; ++i) {
        double lo = 2 * M_PI * i / steps, hi = 2 * M_PI * (i + 1) / steps;
        if (!(f(lo) < 0 && f(hi) >= 0)) continue;
        for (int k = 0; k < 60; ++k) {
            const double mid = (lo + hi) / 2;
            (f(mid) < 0 ? lo : hi) = mid;
        }
        return orbit(omega0, hi, toe, variant);
    }
    return std::nullopt;
}

// L1 and L2 code values in whole millimetres, as the observation file holds
// them, whose ionosphere-free combination is `p` to a few hundredths of a
// millimetre; `iono` is the L1 ionospheric delay in metres.
inline std::array<double, 2> split_codes(double p, double iono) {
    double best_p1 = 0, best_p2 = 0, best_err = 1e9;
    for (int j = -60; j <= 60; ++j) {
        const double p1 = std::round((p + iono) * 1000 + j) / 1000;
        const double p2_exact = kGamma * p1 - (kGamma - 1) * p;
        const double p2 = std::round(p2_exact * 1000) / 1000;
        if (std::abs(p2 - p2_exact) < best_err) {
            best_err = std::abs(p2 - p2_exact);
            best_p1 = p1;
            best_p2 = p2;
        }
    }
    return {best_p1, best_p2};
}

// Calendar fields of GPS seconds since 1970 (no leap seconds).
inline std::array<int, 6> calendar(double t) {
    const std::int64_t secs = std::int64_t(std::floor(t));
    std::int64_t z = secs / 86400 + 719468;
    const std::int64_t rest = secs % 86400;
    const std::int64_t era = z / 146097, doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1), m = int(mp < 10 ? mp + 3 : mp - 9);
    const int y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

inline std::string nav_header() {
    return crx::header_line("     3.04           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE") +
           crx::header_line("", "END OF HEADER");
}

// One GPS record of a RINEX 3 navigation file.
inline std::string nav_record(int prn, const GpsEphemeris& e) {
    const std::array<int, 6> c = calendar(e.toc);
    const double week = std::floor((e.toe - kGpsEpoch) / kWeek);
    const double tow = e.toe - kGpsEpoch - week * kWeek;
    auto f = [](double v) { return fmt::format("{:19.12E}", v); };
    std::string out = fmt::format("G{:02} {:04} {:02} {:02} {:02} {:02} {:02}", prn, c[0], c[1], c[2], c[3], c[4], c[5]);
    out += f(e.af0) + f(e.af1) + f(e.af2) + "\n";
    const double lines[7][4] = {{12, e.crs, e.delta_n, e.m0},       {e.cuc, e.ecc, e.cus, e.sqrt_a},
                                {tow, e.cic, e.omega0, e.cis},      {e.i0, e.crc, e.omega, e.omega_dot},
                                {e.idot, 1, week, 0},               {2, e.health, 0, 12},
                                {tow - 30, 4, 0, 0}};
    for (const auto& l : lines) out += "    " + f(l[0]) + f(l[1]) + f(l[2]) + f(l[3]) + "\n";
    return out;
}

inline std::string nav_file(const std::vector<Sat>& sats) {
    std::string out = nav_header();
    for (const Sat& s : sats) out += nav_record(s.prn, s.eph);
    return out;
}

struct ObsSat {
    int prn = 0;
    std::optional<double> p1, p2;
};

struct Epoch {
    double t = 0;
    std::vector<ObsSat> gps;
    int galileo = 0;  // Galileo lines written after the GPS ones (the reader passes over them)
};

// Every satellite of `sats` as the receiver at `rx` (clock `clock_m`) sees it
// at `t`, with an ionospheric delay of a few metres.
inline Epoch observe(const std::vector<Sat>& sats, const Vec3& rx, double clock_m, double t, int galileo = 0) {
    Epoch e;
    e.t = t;
    e.galileo = galileo;
    for (const Sat& s : sats) {
        const auto codes = split_codes(pseudorange(s.eph, rx, clock_m, t), 2.0 + 0.37 * (s.prn % 9));
        e.gps.push_back({s.prn, codes[0], codes[1]});
    }
    return e;
}

// A RINEX 3.04 observation file: GPS C1C L1C S1C C2W L2W, Galileo C1C C5Q.
inline std::string obs_file(const std::vector<Epoch>& epochs, const std::optional<Vec3>& approx) {
    std::string out = crx::header_line("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
    if (approx) out += crx::header_line(fmt::format("{:14.4f}{:14.4f}{:14.4f}", (*approx)[0], (*approx)[1], (*approx)[2]),
                                        "APPROX POSITION XYZ");
    out += crx::header_line("G    5 C1C L1C S1C C2W L2W", "SYS / # / OBS TYPES");
    out += crx::header_line("E    2 C1C C5Q", "SYS / # / OBS TYPES");
    out += crx::header_line("", "END OF HEADER");
    auto value = [](std::optional<double> v) { return v ? fmt::format("{:14.3f}  ", *v) : std::string(16, ' '); };
    for (const Epoch& e : epochs) {
        const std::array<int, 6> c = calendar(e.t);
        const double sec = c[5] + (e.t - std::floor(e.t));
        out += fmt::format("> {:04} {:02} {:02} {:02} {:02}{:11.7f}  0{:3}\n", c[0], c[1], c[2], c[3], c[4], sec,
                           e.gps.size() + std::size_t(e.galileo));
        for (const ObsSat& s : e.gps) {
            const std::optional<double> phase = s.p1 ? std::optional<double>(*s.p1 / 0.19029367) : std::nullopt;
            const std::optional<double> phase2 = s.p2 ? std::optional<double>(*s.p2 / 0.24421021) : std::nullopt;
            out += crx::trim_right(fmt::format("G{:02}", s.prn) + value(s.p1) + value(phase) + value(45.0) +
                                   value(s.p2) + value(phase2)) + "\n";
        }
        for (int g = 0; g < e.galileo; ++g)
            out += crx::trim_right(fmt::format("E{:02}", g + 1) + value(2.4e7 + 1000.0 * g) + value(2.4e7 + 1003.0 * g)) +
                   "\n";
    }
    return out;
}

using test::gzip;

} // namespace vorn::test::gnss_sim
