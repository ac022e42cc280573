#pragma once
// RINEX 3 navigation text → the healthy GPS broadcast ephemerides, per
// satellite, sorted by reference time. Other constellations are passed over.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn::gnss {

// 1980-01-06, the start of GPS time, in seconds since 1970.
inline constexpr double kGpsEpoch = 315964800.0;

// One broadcast ephemeris. Times are GPS seconds since 1970-01-01 counted
// without leap seconds; angles in radians, as broadcast.
struct GpsEphemeris {
    double toc = 0;        // clock reference time
    double af0 = 0;        // clock bias (s)
    double af1 = 0;        // clock drift (s/s)
    double af2 = 0;        // clock drift rate (s/s²)
    double crs = 0;        // radius sine correction (m)
    double delta_n = 0;    // mean motion difference (rad/s)
    double m0 = 0;         // mean anomaly at toe
    double cuc = 0;        // latitude cosine correction
    double ecc = 0;        // eccentricity
    double cus = 0;        // latitude sine correction
    double sqrt_a = 0;     // square root of the semi-major axis (√m)
    double toe = 0;        // ephemeris reference time (the GPS week folded in)
    double cic = 0;        // inclination cosine correction
    double omega0 = 0;     // longitude of the ascending node at weekly epoch
    double cis = 0;        // inclination sine correction
    double i0 = 0;         // inclination at toe
    double crc = 0;        // radius cosine correction (m)
    double omega = 0;      // argument of perigee
    double omega_dot = 0;  // rate of right ascension (rad/s)
    double idot = 0;       // rate of inclination (rad/s)
    double health = 0;     // 0 = healthy
};

// Satellite number (1-99) → its ephemerides, sorted by toe.
using EphemerisTable = std::map<std::uint8_t, std::vector<GpsEphemeris>>;

// Fails with "Navigation RINEX v{} (v3 attendue)." (the same words in both
// languages) below version 3, or when no GPS record is healthy.
Result<EphemerisTable> parse_rinex_nav(std::string_view text);

// Field k of a data line: characters [4 + 19k, 23 + 19k), "D" exponents read
// as "E"; NaN when the line is too short or the text is not a number.
double rinex_nav_field(std::string_view line, std::size_t k);

// The next blank-separated token of `rest` (which moves past it) as a signed
// 64-bit integer; none when there is none or it is not an integer.
std::optional<std::int64_t> next_token_i64(std::string_view& rest);

// Sorts each satellite's list by toe (after tables were merged by appending).
void sort_by_toe(EphemerisTable& table);

} // namespace vorn::gnss
