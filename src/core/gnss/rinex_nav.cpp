/*
 * Turns navigation text into a per-satellite table of GPS ephemerides. The header is walked first
 * to check the version, then the same cursor moves on to the body, where each record's lines are
 * gathered as views into the text and decoded together. A record that cannot be decoded or is not
 * healthy is dropped without failing the parse; only a bad version or an empty table is an error.
 * Lists grow in file order and are sorted once at the end.
 */
#include "core/gnss/rinex_nav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/gnss/rinex_text.h"
#include "base/numbers.h"

namespace vorn::gnss {
namespace {

// 1980-01-06, the start of GPS week 0, in seconds since 1970.

// The key of a total order on doubles (NaN sorted past the infinities).
std::int64_t total_order_key(double d) {
    // As signed integers, the bits of negative doubles run backwards: -2.0 gives a larger integer
    // than -1.0. For a set sign bit the mask is 63 ones, which flips all but the sign and restores
    // the order; for a clear one it is 0.
    const auto bits = std::bit_cast<std::int64_t>(d);
    return bits ^ std::int64_t(std::uint64_t(bits >> 63) >> 1);
}

struct GpsRecord {
    std::uint8_t prn;
    GpsEphemeris eph;
};

// A GPS record: its line and seven orbit lines.
std::optional<GpsRecord> read_gps_record(const std::array<std::string_view, 8>& l) {
    const std::string_view head = l[0];
    // Dropping blanks makes "G 5" and "G05" both give 5.
    const std::string digits = [&] {
        std::string s;
        for (char c : columns(head, 1, 3))
            if (c != ' ') s += c;
        return s;
    }();
    const auto prn = read_u64(digits);
    if (!prn || *prn == 0 || *prn > 99) return std::nullopt;

    std::string_view date = columns(head, 3, 23);
    std::int64_t f[6];
    for (auto& v : f) {
        // Seconds are read as an integer too, so a date with fewer than six integer tokens rejects
        // the record.
        const auto t = next_token_i64(date);
        if (!t) return std::nullopt;
        v = *t;
    }
    const auto toc = calendar_seconds(f[0], f[1], f[2], f[3], f[4], double(f[5]));
    if (!toc) return std::nullopt;

    const double toe_of_week = rinex_nav_field(l[3], 0);
    const double week = rinex_nav_field(l[5], 2);
    if (!std::isfinite(toe_of_week) || !std::isfinite(week)) return std::nullopt;

    GpsEphemeris e;
    e.toc = *toc;
    e.af0 = rinex_nav_field(head, 1);
    e.af1 = rinex_nav_field(head, 2);
    e.af2 = rinex_nav_field(head, 3);
    e.crs = rinex_nav_field(l[1], 1);
    e.delta_n = rinex_nav_field(l[1], 2);
    e.m0 = rinex_nav_field(l[1], 3);
    e.cuc = rinex_nav_field(l[2], 0);
    e.ecc = rinex_nav_field(l[2], 1);
    e.cus = rinex_nav_field(l[2], 2);
    e.sqrt_a = rinex_nav_field(l[2], 3);
    // Week 2000 with 0 s of week gives 315964800 + 1209600000 = 1525564800.
    e.toe = toe_of_week + kGpsEpoch + 604800.0 * week;
    e.cic = rinex_nav_field(l[3], 1);
    e.omega0 = rinex_nav_field(l[3], 2);
    e.cis = rinex_nav_field(l[3], 3);
    e.i0 = rinex_nav_field(l[4], 0);
    e.crc = rinex_nav_field(l[4], 1);
    e.omega = rinex_nav_field(l[4], 2);
    e.omega_dot = rinex_nav_field(l[4], 3);
    e.idot = rinex_nav_field(l[5], 0);
    e.health = rinex_nav_field(l[6], 1);
    // The comparison is negated so that a NaN sqrt_a is refused; a NaN health also differs from 0
    // and is refused.
    if (!(e.sqrt_a > 1000.0) || e.health != 0.0) return std::nullopt;
    return GpsRecord{std::uint8_t(*prn), e};
}

} // namespace

std::optional<std::int64_t> next_token_i64(std::string_view& rest) {
    const std::string_view token = next_token(rest);
    if (token.empty()) return std::nullopt;
    return read_i64(token);
}

double rinex_nav_field(std::string_view line, std::size_t k) {
    // Field 0 starts at column 4, field 1 at 23, field 2 at 42. On a record's first line field 0
    // overlaps the date, so the clock terms are fields 1 to 3.
    const std::size_t start = 4 + 19 * k;
    if (line.size() < start) return kNaN;
    char buf[19];
    const std::string_view raw = columns(line, start, start + 19);
    for (std::size_t i = 0; i < raw.size(); ++i) buf[i] = (raw[i] == 'D' || raw[i] == 'd') ? 'E' : raw[i];
    return read_decimal(trim(std::string_view(buf, raw.size()))).value_or(kNaN);
}

void sort_by_toe(EphemerisTable& table) {
    // The stable sort keeps ephemerides of equal toe in the order they were appended.
    for (auto& [prn, list] : table)
        std::stable_sort(list.begin(), list.end(), [](const GpsEphemeris& a, const GpsEphemeris& b) {
            return total_order_key(a.toe) < total_order_key(b.toe);
        });
}

Result<EphemerisTable> parse_rinex_nav(std::string_view text) {
    LineCursor lines(without_bom(text));
    std::string_view line;
    bool versioned = false;
    while (lines.next(line)) {
        const std::string_view label = header_label(line);
        if (label == "RINEX VERSION / TYPE") {
            // An unreadable version counts as 0 and fails below.
            const double version = read_decimal(trim(columns(line, 0, 9))).value_or(0.0);
            if (version < 3.0) {
                const std::string t = fmt::format("Navigation RINEX v{} (v3 attendue).", shortest_number(version));
                return fail(t, t);
            }
            versioned = true;
        } else if (label == "END OF HEADER") {
            if (!versioned) return fail("Navigation RINEX v0 (v3 attendue).", "Navigation RINEX v0 (v3 attendue).");
            break;
        }
    }

    EphemerisTable table;
    std::array<std::string_view, 8> rec;
    while (lines.next(line)) {
        // Lines starting with a blank are skipped, so reading resumes at the next line that can
        // open a record.
        if (line.size() < 23 || line[0] == ' ') continue;
        rec[0] = line;
        // GLONASS and SBAS records hold 3 orbit lines, the others 7.
        const std::size_t want = (line[0] == 'R' || line[0] == 'S') ? 3 : 7;
        std::size_t got = 0;
        while (got < want && lines.next(rec[got + 1])) ++got;
        // A record cut off by the end of the text has fewer than seven orbit lines and is dropped.
        if (line[0] != 'G' || got != 7) continue;
        if (auto r = read_gps_record(rec)) table[r->prn].push_back(r->eph);
    }
    if (table.empty())
        return fail("Aucune éphéméride GPS saine dans le fichier de navigation.",
                    "No sane GPS ephemeris in the navigation file.");
    sort_by_toe(table);
    return table;
}

} // namespace vorn::gnss
