#pragma once
// RINEX texts for the GNSS tests, laid out column by column as the format
// places them.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/crinex_writer.h"

namespace vorn::test::gnss {

using crx::header_line;

// One navigation record: the record line (satellite, epoch, 3 clock fields)
// and `orbit_lines` lines of 4 fields; `d` writes the exponents with "D".
struct NavRecord {
    std::string sat = "G01";
    std::array<int, 6> date{2024, 1, 1, 2, 0, 0};
    std::array<double, 32> f{};  // record fields 1-3 at [1..3], orbit line i field k at [4 i + k]
    int orbit_lines = 7;
    bool d = false;
};

inline NavRecord gps_record(const std::string& sat, double toe_of_week, double week) {
    NavRecord r;
    r.sat = sat;
    r.f[1] = 1.5e-4;       // af0
    r.f[2] = -2.0e-12;     // af1
    r.f[11] = 5153.7;      // sqrt_a (orbit line 2, field 3)
    r.f[12] = toe_of_week; // orbit line 3, field 0
    r.f[22] = week;        // orbit line 5, field 2
    r.f[25] = 0;           // health (orbit line 6, field 1)
    return r;
}

inline std::string nav_text(const NavRecord& r) {
    auto field = [&](double v) {
        std::string s = fmt::format("{:19.12E}", v);
        if (r.d)
            for (char& c : s)
                if (c == 'E') c = 'D';
        return s;
    };
    std::string out = fmt::format("{} {:04} {:02} {:02} {:02} {:02} {:02}", r.sat, r.date[0], r.date[1], r.date[2],
                                  r.date[3], r.date[4], r.date[5]);
    for (int k = 1; k <= 3; ++k) out += field(r.f[std::size_t(k)]);
    out += "\n";
    for (int line = 1; line <= r.orbit_lines; ++line) {
        out += "    ";
        for (int k = 0; k < 4; ++k) out += field(r.f[std::size_t(4 * line + k)]);
        out += "\n";
    }
    return out;
}

inline std::string nav_header(const std::string& version = "3.04") {
    return header_line(fmt::format("{:>9}           N: GNSS NAV DATA    M: MIXED", version), "RINEX VERSION / TYPE") +
           header_line("", "END OF HEADER");
}

// RINEX 3 observation text: header with the GPS types, then the given body.
inline std::string obs3_header(const std::vector<std::string>& gps_types,
                               const std::string& approx = "  4027881.8478   306998.2610  4919498.9914") {
    std::string h = header_line("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
    h += header_line(approx, "APPROX POSITION XYZ");
    for (std::size_t i = 0; i < gps_types.size(); i += 13) {
        std::string l = i == 0 ? fmt::format("G  {:3}", gps_types.size()) : std::string(6, ' ');
        for (std::size_t k = i; k < std::min(gps_types.size(), i + 13); ++k) l += " " + gps_types[k];
        h += header_line(l, "SYS / # / OBS TYPES");
    }
    h += header_line("E    2 C1C C5Q", "SYS / # / OBS TYPES");
    return h + header_line("", "END OF HEADER");
}

inline std::string obs3_epoch(int minute, double second, int flag, int n) {
    return fmt::format("> 2024 03 10 12 {:02}{:11.7f}  {}{:3}\n", minute, second, flag, n);
}

// A satellite line: code then 16 characters per value (blank when absent).
inline std::string obs_values(const std::string& code, const std::vector<std::optional<double>>& values) {
    std::string l = code;
    for (const auto& v : values) l += v ? fmt::format("{:14.3f}  ", *v) : std::string(16, ' ');
    return crx::trim_right(l) + "\n";
}

inline std::string obs2_header(const std::vector<std::string>& types) {
    std::string h = header_line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE");
    h += header_line("  4027881.8478   306998.2610  4919498.9914", "APPROX POSITION XYZ");
    for (std::size_t i = 0; i < types.size(); i += 9) {
        std::string l = i == 0 ? fmt::format("{:6}", types.size()) : std::string(6, ' ');
        for (std::size_t k = i; k < std::min(types.size(), i + 9); ++k) l += fmt::format("    {:>2}", types[k]);
        h += header_line(l, "# / TYPES OF OBSERV");
    }
    return h + header_line("", "END OF HEADER");
}

// A RINEX 2 epoch: its line(s) with the satellite list, 12 per line.
inline std::string obs2_epoch(int yy, int minute, double second, int flag, const std::vector<std::string>& sats,
                              int count = -1) {
    const int n = count >= 0 ? count : int(sats.size());
    std::string out = fmt::format(" {:02}  3 10 12 {:2}{:11.7f}  {}{:3}", yy, minute, second, flag, n);
    for (std::size_t i = 0; i < sats.size(); ++i) {
        if (i > 0 && i % 12 == 0) out += "\n" + std::string(32, ' ');
        out += sats[i];
    }
    return out + "\n";
}

// RINEX 2 observation lines of one satellite: five values a line.
inline std::string obs2_values(const std::vector<std::optional<double>>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); i += 5) {
        std::string l;
        for (std::size_t k = i; k < std::min(values.size(), i + 5); ++k)
            l += values[k] ? fmt::format("{:14.3f}  ", *values[k]) : std::string(16, ' ');
        out += crx::trim_right(l) + "\n";
    }
    return out;
}

} // namespace vorn::test::gnss
