#include "core/gnss/rinex_obs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/gnss/archive.h"
#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_text.h"

namespace vorn::gnss {
namespace {

// Code priority lists: the first code of the header that holds a non-zero
// value in the data wins.
const std::vector<std::string_view> kV2L1 = {"P1", "C1"};
const std::vector<std::string_view> kV2L2 = {"P2", "C2"};
const std::vector<std::string_view> kV3L1 = {"C1C", "C1W", "C1P", "C1X"};
const std::vector<std::string_view> kV3L2 = {"C2W", "C2P", "C2L", "C2X", "C2S", "C2C"};

struct Header {
    double version = 0;
    std::optional<std::array<double, 3>> approx;
    std::vector<std::string> gps_types;  // version 3
    std::vector<std::string> v2_types;   // version 2
    bool ended = false;                  // "END OF HEADER" met
    std::size_t end_line = 0;            // without it: the first epoch's line, where the header was taken to end
};

// One UTF-8 character from `pos` of `s` (RINEX is ASCII; anything else is
// shown whole, or as U+FFFD when it is not a character).
std::string char_at(std::string_view s, std::size_t pos) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return std::string(1, char(c));
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || pos + len > s.size()) return "\xEF\xBF\xBD";
    for (std::size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return "\xEF\xBF\xBD";
    return std::string(s.substr(pos, len));
}

void append_tokens(std::string_view cols, std::vector<std::string>& out) {
    for (std::string_view t = next_token(cols); !t.empty(); t = next_token(cols)) out.emplace_back(t);
}

// "G05" / " 5"-style satellite number: the two characters, blanks removed, 1-99.
std::optional<std::uint8_t> sat_number(std::string_view two) {
    char digits[2];
    std::size_t n = 0;
    for (char c : two)
        if (c != ' ') digits[n++] = c;
    const auto v = read_u64(std::string_view(digits, n));
    if (!v || *v == 0 || *v > 99) return std::nullopt;
    return std::uint8_t(*v);
}

// The first code of `positions` with a value. A damaged one (`damaged` set
// by `value_at`) ends the search empty: the codes after it are other
// signals, whose values would stand in for the damaged one's.
template <class ValueAt>
std::optional<double> first_value(const std::vector<std::size_t>& positions, ValueAt value_at, const bool& damaged) {
    for (std::size_t j : positions) {
        const auto v = value_at(j);
        if (damaged) return std::nullopt;
        if (v && *v != 0) return v;
    }
    return std::nullopt;
}

struct Positions {
    std::vector<std::size_t> l1, l2;
    std::vector<std::size_t> strengths;  // version 2: the signal-strength types ("S1", "S2"…)
};

// Code pseudoranges a GNSS signal can give at a station on the ground
// (metres): satellites 19,000 to 26,000 km away, and a receiver clock a few
// milliseconds off at most. A digit lost or gained is ten times off.
constexpr double kMinRange = 1.0e7, kMaxRange = 5.0e7;

bool is_column_digit(char c) { return c >= '0' && c <= '9'; }

// Signal strengths are carrier-to-noise densities in dB-Hz (about 20 to 60)
// or a receiver's own small scale.
constexpr double kMaxStrength = 1000.0;

// The F14.3 code value at `start` of a line: none when blank or 0. A field
// out of shape (its decimal point not in the 11th column, not three decimals,
// a character lost, gained or changed) or a pseudorange out of range is
// damaged: none, and counted.
std::optional<double> code_value(std::string_view line, std::size_t start, bool& bad) {
    const std::string_view f = columns(line, start, start + 14);
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    if (i == f.size()) return std::nullopt;
    bool shape = f.size() == 14 && f[10] == '.' && is_column_digit(f[11]) && is_column_digit(f[12]) && is_column_digit(f[13]);
    const bool neg = shape && f[i] == '-';
    // Thousandths as an integer (at most 13 digits, exact in a double): one
    // rounded division gives the same double as parsing the decimal text.
    std::int64_t m = 0;
    for (std::size_t j = i + neg; shape && j < 10; ++j) {
        shape = is_column_digit(f[j]);
        m = m * 10 + (f[j] - '0');
    }
    if (!shape) {
        bad = true;
        return std::nullopt;
    }
    for (std::size_t j = 11; j < 14; ++j) m = m * 10 + (f[j] - '0');
    const std::optional<double> v = double(neg ? -m : m) / 1000.0;
    if (*v == 0) return std::nullopt;
    if (*v < kMinRange || *v > kMaxRange) {
        bad = true;
        return std::nullopt;
    }
    return v;
}

// L1 and L2 codes further apart than kMaxCodeSpread hold a damaged value (a
// digit changed, a value from another line), and which one cannot be told:
// the pair is left out.
bool codes_disagree(const std::optional<double>& p1, const std::optional<double>& p2) {
    return p1 && p2 && std::abs(*p1 - *p2) > kMaxCodeSpread;
}

// Every observation epoch read with a date, in file order, for the check
// of their sequence once the text is read.
struct Stamp {
    double t = 0;
    std::size_t kept = 0;  // its index in the epochs kept, or kNotKept
    std::size_t line = 0;
};
constexpr std::size_t kNotKept = std::size_t(-1);

Msg epoch_failure(int field) {
    static const char* const kFr[] = {"époque : année", "époque : mois", "époque : jour", "époque : heure",
                                      "époque : minute", "époque : seconde", "époque : date invalide"};
    static const char* const kEn[] = {"epoch: year", "epoch: month", "epoch: day", "epoch: hour",
                                      "epoch: minute", "epoch: second", "epoch: invalid date"};
    return fail(kFr[field], kEn[field]);
}

bool is_v3_epoch_line(std::string_view line) { return !line.empty() && line[0] == '>'; }

// The next line unless it is an epoch line, which is left for the epoch it
// opens: a line lost from a record must not make it swallow the next epoch.
template <class IsEpochLine>
bool next_record_line(LineCursor& lines, std::string_view& line, IsEpochLine is_epoch_line) {
    const LineCursor at = lines;
    if (!lines.next(line)) return false;
    if (is_epoch_line(line)) {
        lines = at;
        return false;
    }
    return true;
}

// The next record line that holds F14.3 fields from column `first`. A last
// line without its line end that stops inside a value was cut there: it is
// left out as if the text ended before it, and said.
template <class IsEpochLine>
bool next_value_line(LineCursor& lines, std::string_view& line, IsEpochLine is_epoch_line, std::size_t first,
                     ObsDamage& damage) {
    if (!next_record_line(lines, line, is_epoch_line)) return false;
    if (!lines.unterminated() || !cut_inside_field(line, first)) return true;
    damage.cut = true;
    if (damage.first_line == 0) damage.first_line = lines.number();
    return false;
}

// Passes over up to `n` record lines, stopping before an epoch line.
template <class IsEpochLine>
void skip_records(LineCursor& lines, std::uint64_t n, IsEpochLine is_epoch_line) {
    std::string_view unused;
    for (std::uint64_t i = 0; i < n && next_record_line(lines, unused, is_epoch_line); ++i) {
    }
}

bool is_blank_text(std::string_view s) {
    for (char c : s)
        if (!is_space(c)) return false;
    return true;
}

void note_damage(ObsDamage& d, std::size_t line_number) {
    if (d.first_line == 0) d.first_line = line_number;
}

// An epoch line without its line end ends the text: whatever it announces
// was cut away with the rest.
bool cut_epoch_line(const LineCursor& lines, ObsDamage& d) {
    if (!lines.unterminated()) return false;
    d.cut = true;
    note_damage(d, lines.number());
    return true;
}

// The satellites one epoch has listed, by code (a capital letter and a
// number below 100).
class SeenSatellites {
public:
    void clear() { bits_.fill(0); }
    // False when the line's satellite was met already; lines without a code
    // are never refused.
    bool insert(std::string_view line) {
        if (line.size() < 3 || line[0] < 'A' || line[0] > 'Z' || line[2] < '0' || line[2] > '9') return true;
        if (line[1] != ' ' && (line[1] < '0' || line[1] > '9')) return true;
        const unsigned key = unsigned(line[0] - 'A') * 100 + (line[1] == ' ' ? 0u : unsigned(line[1] - '0') * 10) +
                             unsigned(line[2] - '0');
        const std::uint64_t bit = std::uint64_t(1) << (key % 64);
        if (bits_[key / 64] & bit) return false;
        bits_[key / 64] |= bit;
        return true;
    }

private:
    std::array<std::uint64_t, (26 * 100 + 63) / 64> bits_{};
};

// A ">" line whose date cannot be read or cannot be: the damage is one
// digit or letter of one line, so the epoch alone is left out (its lines up
// to the next ">" line with it), and said. `first` keeps the first failure.
void undated_epoch(LineCursor& lines, std::size_t epoch_line, int field, ObsDamage& damage,
                   std::optional<int>& first) {
    skip_records(lines, std::numeric_limits<std::uint64_t>::max(), is_v3_epoch_line);
    ++damage.undated_epochs;
    note_damage(damage, epoch_line);
    if (!first) first = field;
}

Result<void> read_body_v3(LineCursor& lines, const Positions& pos, double win_start, double win_end,
                          RinexObs& out, std::vector<Stamp>& stamps) {
    ObsDamage& damage = out.damage;
    std::optional<int> first_undated;
    SeenSatellites seen;
    std::vector<std::string_view> listed_lines;
    std::string_view line;
    while (lines.next(line)) {
        if (!is_v3_epoch_line(line)) {
            // After an epoch's last line only the next ">" line may come.
            if (!is_blank_text(line)) {
                ++damage.stray_lines;
                note_damage(damage, lines.number());
            }
            continue;
        }
        if (cut_epoch_line(lines, damage)) break;
        const std::size_t epoch_line = lines.number();
        std::string_view rest = line.substr(1);
        std::int64_t f[5];
        int bad = -1;
        for (int i = 0; i < 5 && bad < 0; ++i) {
            const auto v = next_token_i64(rest);
            if (!v) bad = i;
            else f[i] = *v;
        }
        std::optional<double> sec;
        if (bad < 0) {
            sec = read_decimal(next_token(rest));
            if (!sec) bad = 5;
        }
        if (bad >= 0) {
            // Event records (flag 2-5) may leave the date blank: their flag and
            // count still stand in their columns, and only their records follow.
            const auto flag = read_u64(trim(columns(line, 31, 32)));
            if (flag && *flag >= 2) {
                skip_records(lines, read_u64(trim(columns(line, 32, 35))).value_or(0), is_v3_epoch_line);
                continue;
            }
            undated_epoch(lines, epoch_line, bad, damage, first_undated);
            continue;
        }
        const std::uint64_t flag = read_u64(next_token(rest)).value_or(0);
        const std::uint64_t n = read_u64(next_token(rest)).value_or(0);
        if (flag >= 2) {
            skip_records(lines, n, is_v3_epoch_line);
            continue;
        }
        const auto t = calendar_seconds(f[0], f[1], f[2], f[3], f[4], *sec);
        if (!t) {
            undated_epoch(lines, epoch_line, 6, damage, first_undated);
            continue;
        }
        const bool inside = *t >= win_start && *t <= win_end;
        ObsEpoch epoch;
        epoch.t = *t;
        seen.clear();
        listed_lines.clear();
        std::uint64_t listed = 0;
        while (listed < n) {
            const LineCursor at = lines;
            if (!next_value_line(lines, line, is_v3_epoch_line, 3, damage)) break;
            // Every satellite line starts with its code: a blank line is no data.
            if (is_blank_text(line)) continue;
            if (!seen.insert(line)) {
                // A satellite met twice: a copy of its line is passed over;
                // any other line is the next epoch's, whose ">" line was lost,
                // and ends this one (the lines up to the next ">" belong to
                // no epoch).
                const auto same = std::find_if(listed_lines.begin(), listed_lines.end(), [&](std::string_view l) {
                    return l.substr(0, 3) == line.substr(0, 3);
                });
                if (same == listed_lines.end() || *same != line) {
                    lines = at;
                    break;
                }
                ++damage.stray_lines;
                note_damage(damage, lines.number());
                continue;
            }
            ++listed;
            listed_lines.push_back(line);
            if (!inside || line.empty() || line[0] != 'G') continue;
            const auto prn = sat_number(columns(line, 1, 3));
            if (!prn) continue;
            bool bad = false;
            auto value_at = [&](std::size_t j) { return code_value(line, 3 + 16 * j, bad); };
            const auto p1 = first_value(pos.l1, value_at, bad);
            const auto p2 = p1 ? first_value(pos.l2, value_at, bad) : std::nullopt;
            const bool apart = codes_disagree(p1, p2);
            if (bad || apart) {
                ++damage.bad_values;
                note_damage(damage, lines.number());
            }
            if (!p1 || apart) continue;
            epoch.sats.push_back(SatObs{*prn, *p1, p2});
        }
        // An epoch without any line of its own (a ">" line twice) dates nothing.
        if (!inside) {
            if (listed > 0) stamps.push_back({*t, kNotKept, epoch_line});
            continue;
        }
        if (listed < n) {
            ++damage.short_epochs;
            note_damage(damage, epoch_line);
        }
        if (listed > 0) stamps.push_back({*t, epoch.sats.empty() ? kNotKept : out.epochs.size(), epoch_line});
        if (!epoch.sats.empty()) out.epochs.push_back(std::move(epoch));
    }
    // Not one epoch line could be read: the text is not what its header says.
    if (first_undated && stamps.empty()) return epoch_failure(*first_undated);
    return {};
}

// A version 2 epoch line, read by the columns of (1X,I2,4(1X,I2),F11.7,2X,
// I1,I3): none for a line of another shape. Observation lines never have
// that shape: their decimal points fall in column 10 or 26, where an epoch
// line holds a digit or a blank, and without those two values columns 28 to
// 31 are blank.
struct V2EpochLine {
    std::optional<std::uint64_t> n;  // satellites, or records of an event; none when unreadable
    bool event = false;   // flag 2-5 or not a digit: records follow
    bool slips = false;   // flag 6: cycle-slip records laid out as observations
    std::optional<double> t;  // none for an impossible date
};

std::optional<V2EpochLine> v2_epoch_line(std::string_view line) {
    if (line.size() < 32 || line[0] != ' ' || line[3] != ' ' || line[6] != ' ' || line[9] != ' ' || line[12] != ' ' ||
        line[26] != ' ' || line[27] != ' ')
        return std::nullopt;
    static constexpr std::size_t kCols[5] = {1, 4, 7, 10, 13};
    bool dated = false;
    for (std::size_t c : kCols)
        for (std::size_t i = c; i < c + 2; ++i) {
            if (line[i] != ' ' && (line[i] < '0' || line[i] > '9')) return std::nullopt;
            dated |= line[i] != ' ';
        }
    for (std::size_t i = 15; i < 26; ++i)
        if (line[i] != ' ' && line[i] != '.' && (line[i] < '0' || line[i] > '9')) return std::nullopt;
    char digits[3];
    std::size_t nd = 0;
    for (char c : columns(line, 29, 32))
        if (c != ' ') digits[nd++] = c;
    V2EpochLine e;
    e.n = read_u64(std::string_view(digits, nd));
    // Blank columns up to 31 are an observation line without its first two values.
    if (!e.n && !dated) return std::nullopt;
    const char flag = line[28];
    if (flag == '6') {
        e.slips = true;
        return e;
    }
    if (flag != ' ' && flag != '0' && flag != '1') {
        e.event = true;
        return e;
    }
    std::int64_t f[5];
    for (int i = 0; i < 5; ++i) {
        const auto v = parse_fixed_column_i64(line, kCols[i], kCols[i] + 2);
        if (!v) return e;
        f[i] = *v;
    }
    const double sec = read_decimal(trim(columns(line, 15, 26))).value_or(0.0);
    const std::int64_t year = f[0] < 80 ? 2000 + f[0] : 1900 + f[0];
    e.t = calendar_seconds(year, f[1], f[2], f[3], f[4], sec);
    return e;
}

bool is_v2_epoch_line(std::string_view line) { return v2_epoch_line(line).has_value(); }

// A line that can only open an observation epoch: a dated ">" line
// (version 3) or an epoch line with a date and satellites (version 2).
bool opens_epoch(double version, std::string_view line) {
    if (version >= 3.0) {
        if (!is_v3_epoch_line(line)) return false;
        std::string_view rest = line.substr(1);
        std::int64_t f[5];
        for (std::int64_t& v : f) {
            const auto x = next_token_i64(rest);
            if (!x) return false;
            v = *x;
        }
        const auto sec = read_decimal(next_token(rest));
        return sec && calendar_seconds(f[0], f[1], f[2], f[3], f[4], *sec);
    }
    const auto e = v2_epoch_line(line);
    return e && e->t && e->n && *e->n > 0 && !e->event && !e->slips;
}

// Reads the header, leaving `lines` after "END OF HEADER". Without a
// readable "END OF HEADER" line the header ends where the first epoch
// starts, and `lines` is left before that epoch's line.
Result<Header> read_header(LineCursor& lines) {
    Header h;
    bool in_gps = false;
    bool typed = false;
    std::string_view line;
    for (LineCursor at = lines; lines.next(line); at = lines) {
        const std::string_view label = header_label(line);
        if (label == "END OF HEADER") {
            h.ended = true;
            break;
        }
        if (typed && label != "COMMENT" && opens_epoch(h.version, line)) {
            lines = at;
            h.end_line = at.number() + 1;
            break;
        }
        if (label == "RINEX VERSION / TYPE") {
            typed = true;
            h.version = read_decimal(trim(columns(line, 0, 9))).value_or(0.0);
            if (line.size() < 21 || line[20] != 'O') {
                const std::string type = line.size() < 21 ? std::string() : char_at(line, 20);
                return fail(fmt::format("Fichier RINEX de type « {} » (observations attendues).", type),
                            fmt::format("RINEX file of type “{}” (observations expected).", type));
            }
        } else if (label == "APPROX POSITION XYZ") {
            std::string_view cols = columns(line, 0, 60);
            std::array<double, 3> xyz{};
            bool ok = true;
            for (double& v : xyz) {
                const auto d = read_decimal(next_token(cols));
                if (!d) {
                    ok = false;
                    break;
                }
                v = *d;
            }
            if (ok) h.approx = xyz;
        } else if (label == "SYS / # / OBS TYPES") {
            if (!line.empty() && line[0] == 'G')
                in_gps = true;
            else if (line.empty() || line[0] != ' ')
                in_gps = false;
            if (in_gps) append_tokens(columns(line, 7, 60), h.gps_types);
        } else if (label == "# / TYPES OF OBSERV") {
            append_tokens(columns(line, 6, 60), h.v2_types);
        }
    }
    return h;
}

// What lies between a version 2 epoch's last line and the next epoch line.
struct LeftOver {
    std::size_t lines = 0;          // lines with text
    std::size_t span = 0;           // lines up to the last with text, empty ones included
    bool observations = true;       // each of them laid out as an observation line
    std::size_t blank = 0;          // empty lines or lines of blanks
    std::optional<double> next_t;   // the next observation epoch's time
    std::optional<double> step;     // the time from that epoch to the one after it
};

// The satellite list of a version 2 epoch (its lines' columns 32 to 68 one
// after the other): `n` codes of a system letter (blank for GPS) and a
// number of two columns, each satellite once, and blanks after the last.
constexpr std::size_t kSatKeys = 26 * 100;

// A version 2 satellite code as a number below kSatKeys (a blank system is
// GPS); none for a code of another shape.
std::optional<unsigned> v2_sat_key(const char* c) {
    if (c[0] != ' ' && (c[0] < 'A' || c[0] > 'Z')) return std::nullopt;
    if ((c[1] != ' ' && !is_column_digit(c[1])) || !is_column_digit(c[2])) return std::nullopt;
    return (c[0] == ' ' ? unsigned('G' - 'A') : unsigned(c[0] - 'A')) * 100 +
           (c[1] == ' ' ? 0u : unsigned(c[1] - '0') * 10) + unsigned(c[2] - '0');
}

bool satellite_list_shape(std::string_view list, std::uint64_t n) {
    if (list.size() < 3 * n) return false;
    std::array<std::uint64_t, (kSatKeys + 63) / 64> seen{};
    for (std::uint64_t s = 0; s < n; ++s) {
        const auto k = v2_sat_key(list.data() + 3 * s);
        if (!k) return false;
        const unsigned key = *k;
        const std::uint64_t bit = std::uint64_t(1) << (key % 64);
        if (seen[key / 64] & bit) return false;
        seen[key / 64] |= bit;
    }
    for (std::size_t i = 3 * n; i < list.size(); ++i)
        if (list[i] != ' ') return false;
    return true;
}

// A line of up to five F14.3 values with their two indicator columns, as a
// version 2 observation line holds them; blank fields allowed.
bool is_observation_line(std::string_view line) {
    if (line.size() > 80) return false;
    for (std::size_t start = 0; start < line.size(); start += 16) {
        const std::string_view f = columns(line, start, start + 14);
        if (!is_blank_text(f)) {
            if (f.size() != 14 || f[10] != '.') return false;
            for (std::size_t i = 0; i < 14; ++i)
                if (i != 10 && !is_column_digit(f[i]) && f[i] != ' ' && f[i] != '-') return false;
        }
        for (char c : columns(line, start + 14, start + 16))
            if (c != ' ' && !is_column_digit(c)) return false;
    }
    return true;
}

LeftOver left_over_v2(LineCursor lines) {
    LeftOver out;
    std::string_view line;
    while (lines.next(line)) {
        if (is_v2_epoch_line(line)) break;
        if (is_blank_text(line)) {
            ++out.blank;
            continue;
        }
        ++out.lines;
        out.span = out.lines + out.blank;
        out.observations &= is_observation_line(line);
    }
    if (out.lines == 0) return out;
    // Only a damaged text gets here: the times of the next two epochs tell
    // whether an epoch is missing.
    for (bool more = true; more; more = lines.next(line)) {
        const auto e = v2_epoch_line(line);
        if (!e || !e->t || e->event || e->slips) continue;
        if (out.next_t) {
            out.step = *e->t - *out.next_t;
            break;
        }
        out.next_t = e->t;
    }
    return out;
}

// Epochs are read line for line against their epoch line: n satellites, a
// further list line for every 12 past the first 12, and ⌈types / 5⌉
// observation lines a satellite, blank ones included. A line lost or added
// inside an epoch shifts its values from one observable or satellite to the
// next, so such an epoch is left out, and reading goes on at the next epoch
// line. A line lost shows as the next epoch line met inside the epoch (or
// the text ending before its last satellite); a line added as a line twice
// over, as a line with text left over before the next epoch line while no
// epoch is missing there, or as an empty line left over while the epoch
// shows values out of shape. Lines with text between a whole epoch and an
// epoch line that comes an epoch late are those of the epoch whose epoch
// line was lost: passed over and said. Empty lines there are no data.
void read_body_v2(LineCursor& lines, const Positions& pos, std::size_t types, double win_start, double win_end,
                  RinexObs& out, std::vector<Stamp>& stamps) {
    const std::uint64_t lines_per_sat = (types + 4) / 5;
    const std::size_t last_fields = types == 0 ? 0 : types - 5 * (lines_per_sat - 1);
    ObsDamage& damage = out.damage;
    std::string_view line;
    std::vector<std::string_view> obs_lines;
    std::string sats;
    std::optional<double> prev_t;  // the observation epoch before, read or not
    // Per satellite, its observation lines that were empty the last time it
    // was listed (bit k for line k; the top bit: it was listed).
    std::vector<std::uint32_t> empty_lines(kSatKeys, 0);
    constexpr std::uint32_t kListed = 1u << 31;
    auto sat_key_at = [](const std::string& list, std::uint64_t s) {
        return 3 * s + 3 <= list.size() ? v2_sat_key(list.data() + 3 * s) : std::nullopt;
    };
    auto remember_empty = [&](const std::string& list, std::uint64_t s, const std::vector<std::string_view>& obs) {
        const auto key = sat_key_at(list, s);
        if (!key) return;
        std::uint32_t mask = kListed;
        for (std::size_t k = 0; k < obs.size() && k < 31; ++k)
            if (is_blank_text(obs[k])) mask |= 1u << k;
        empty_lines[*key] = mask;
    };
    auto empty_before = [&](const std::string& list, std::uint64_t s, std::uint64_t from) {
        const auto key = sat_key_at(list, s);
        if (!key || !(empty_lines[*key] & kListed) || lines_per_sat > 31) return false;
        for (std::uint64_t k = from; k < lines_per_sat; ++k)
            if (!(empty_lines[*key] & (1u << k))) return false;
        return true;
    };
    bool have = lines.next(line);
    for (; have; have = lines.next(line)) {
        const auto head = v2_epoch_line(line);
        if (!head) {
            if (!is_blank_text(line)) {
                ++damage.stray_lines;
                note_damage(damage, lines.number());
            }
            continue;
        }
        if (cut_epoch_line(lines, damage)) break;
        const std::size_t epoch_line = lines.number();
        if (!head->n) {
            // Without its count the epoch's lines cannot be told apart.
            ++damage.left_out_epochs;
            note_damage(damage, epoch_line);
            continue;
        }
        if (head->event) {
            // Event records are header lines, passed over by their count.
            lines.skip(*head->n);
            continue;
        }
        const std::uint64_t n = *head->n;
        const bool inside = head->t && *head->t >= win_start && *head->t <= win_end && !head->slips;

        // The satellite list runs on over a further line for every 12 satellites.
        sats.assign(columns(line, 32, 68));
        bool broken = false;
        std::string_view before;
        for (std::uint64_t more = n > 12 ? (n - 1) / 12 : 0; more > 0 && !broken; --more) {
            broken = !next_record_line(lines, line, is_v2_epoch_line) || !is_blank_text(columns(line, 0, 32));
            sats.append(columns(line, 32, 68));
            before = line;
        }
        // A byte lost, added or changed in the list moves every code after
        // it: the satellites' lines can no longer be told apart.
        const bool bad_list = !broken && !satellite_list_shape(sats, n);
        ObsEpoch epoch;
        if (head->t) epoch.t = *head->t;
        // Values are said damaged only for an epoch kept: in one left out,
        // lines out of step give values of any shape.
        std::size_t bad_values = 0, first_bad = 0;
        bool twice = false, overfull = false, misplaced = false;
        for (std::uint64_t s = 0; s < n && !broken; ++s) {
            obs_lines.clear();
            for (std::uint64_t k = 0; k < lines_per_sat && !broken; ++k) {
                const bool was_cut = damage.cut;
                broken = !next_value_line(lines, line, is_v2_epoch_line, 0, damage);
                if (broken && k > 0 && s + 1 == n && !damage.cut && !was_cut && lines.done() &&
                    empty_before(sats, s, k)) {
                    // The text ends inside its last satellite, whose first
                    // line is whole, and the lines missing were empty for it
                    // in the epoch before: writers that trim a text's end
                    // take such empty last lines with them.
                    broken = false;
                    line = {};
                }
                // Two observation lines alike hold the same values for two
                // observables or satellites: one line is there twice.
                twice |= !broken && !is_blank_text(line) && line == before;
                before = line;
                obs_lines.push_back(line);
            }
            if (broken) continue;
            remember_empty(sats, s, obs_lines);
            // A satellite may have strengths alone, its first line empty; but
            // a strength no receiver gives (a pseudorange's size) on such a
            // satellite's lines is a line of the one before, moved down.
            if (is_blank_text(obs_lines[0]))
                for (std::size_t j : pos.strengths) {
                    if (j / 5 >= obs_lines.size()) break;
                    const auto v = read_decimal(trim(columns(obs_lines[j / 5], 16 * (j % 5), 16 * (j % 5) + 14)));
                    misplaced |= v && (*v < 0 || *v >= kMaxStrength);
                }
            // A satellite's last line holds the types left over from its
            // full lines: text past them is a line moved into its place.
            overfull |= !is_blank_text(columns(obs_lines.back(), 16 * last_fields, obs_lines.back().size()));
            if (!inside || 3 * s + 3 > sats.size()) continue;
            const std::string_view code(sats.data() + 3 * s, 3);
            if (code[0] != 'G' && code[0] != ' ') continue;
            const auto prn = sat_number(code.substr(1));
            if (!prn) continue;
            std::size_t bad_line = 0;
            bool bad = false;
            auto value_at = [&](std::size_t j) -> std::optional<double> {
                if (j / 5 >= obs_lines.size()) return std::nullopt;
                const auto v = code_value(obs_lines[j / 5], 16 * (j % 5), bad);
                if (bad && bad_line == 0) bad_line = lines.number() + 1 - obs_lines.size() + j / 5;
                return v;
            };
            const auto p1 = first_value(pos.l1, value_at, bad);
            const auto p2 = p1 ? first_value(pos.l2, value_at, bad) : std::nullopt;
            const bool apart = codes_disagree(p1, p2);
            if (apart && bad_line == 0) bad_line = lines.number() + 1 - obs_lines.size();
            if (bad_line) {
                ++bad_values;
                if (first_bad == 0) first_bad = bad_line;
            }
            if (!p1 || apart) continue;
            epoch.sats.push_back(SatObs{*prn, *p1, p2});
        }
        if (!broken) {
            const LeftOver rest = left_over_v2(lines);
            if (rest.lines > 0) {
                // Lines with text before the next epoch line: lines added to
                // this epoch (its values shifted from one satellite to the
                // next), or the lines of an epoch whose epoch line was lost,
                // which leaves a gap of one epoch in time. Without that gap
                // the lines were added here.
                const std::optional<double> step =
                    prev_t && head->t ? std::optional<double>(*head->t - *prev_t) : rest.step;
                const bool gap = head->t && rest.next_t && step && *step > 0 && *rest.next_t - *head->t > 1.5 * *step;
                // After the last epoch there is no time to go by: lines of
                // another shape were added after the text, and an epoch whose
                // epoch line was lost leaves about as many lines as this one
                // holds (satellites rise and set one at a time), not a few.
                const bool orphans = rest.span >= lines_per_sat * std::max<std::uint64_t>(2, n / 2);
                broken = rest.next_t ? !gap : rest.observations && !orphans;
            } else {
                // Empty lines between epochs are no data, but an empty line
                // added inside the epoch pushes its values out of their columns.
                broken = rest.blank > 0 && bad_values > 0;
            }
            broken |= twice || bad_list || overfull || misplaced;
        }
        if (head->t && !head->event && !head->slips) prev_t = head->t;
        if (head->slips) continue;
        if (broken || !head->t) {
            // An impossible date is as damaged as a lost line: its epoch is
            // left out either way.
            if (inside || !head->t) {
                ++damage.left_out_epochs;
                note_damage(damage, epoch_line);
            }
            continue;
        }
        if (bad_values) {
            damage.bad_values += bad_values;
            note_damage(damage, first_bad);
        }
        const bool kept = inside && !epoch.sats.empty();
        stamps.push_back({*head->t, kept ? out.epochs.size() : kNotKept, epoch_line});
        if (kept) out.epochs.push_back(std::move(epoch));
    }
}

// Epochs follow each other in time. One dated not after the epoch kept
// before it is left out; so is one dated after both epochs that follow it
// while the next one still follows the epoch before (it was moved forward,
// and would otherwise push out the good epochs after it). A repeated epoch
// is read once.
void check_sequence(const std::vector<Stamp>& stamps, RinexObs& out) {
    std::vector<bool> drop(out.epochs.size(), false);
    double prev = -std::numeric_limits<double>::infinity();
    std::size_t dropped = 0, first_line = 0;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        const double t = stamps[k].t;
        bool off = t <= prev;
        if (!off && k + 1 < stamps.size() && stamps[k + 1].t <= t && stamps[k + 1].t > prev)
            off = !(k + 2 < stamps.size() && stamps[k + 2].t > t);
        if (!off) {
            prev = t;
            continue;
        }
        if (stamps[k].kept == kNotKept) continue;
        drop[stamps[k].kept] = true;
        if (dropped++ == 0) first_line = stamps[k].line;
    }
    if (dropped == 0) return;
    std::size_t w = 0;
    for (std::size_t r = 0; r < out.epochs.size(); ++r) {
        if (drop[r]) continue;
        if (w != r) out.epochs[w] = std::move(out.epochs[r]);
        ++w;
    }
    out.epochs.resize(w);
    out.damage.out_of_sequence += dropped;
    if (out.damage.first_line == 0 || first_line < out.damage.first_line) out.damage.first_line = first_line;
}

} // namespace

std::optional<std::int64_t> parse_fixed_column_i64(std::string_view line, std::size_t start, std::size_t end) {
    if (end < start || line.size() < end) return std::nullopt;
    char digits[24];
    std::size_t n = 0;
    for (char c : line.substr(start, end - start)) {
        if (c == ' ') continue;
        if (n == sizeof digits) return std::nullopt;
        digits[n++] = c;
    }
    return read_i64(std::string_view(digits, n));
}

std::vector<std::size_t> rinex_type_positions(const std::vector<std::string_view>& codes,
                                              const std::vector<std::string>& header_types) {
    std::vector<std::size_t> out;
    for (std::string_view code : codes) {
        const auto it = std::find(header_types.begin(), header_types.end(), code);
        if (it != header_types.end()) out.push_back(std::size_t(it - header_types.begin()));
    }
    return out;
}

Result<RinexObs> parse_rinex_obs(std::string_view text, double win_start, double win_end) {
    if (auto packed = compressed_file_message(text)) return *packed;
    LineCursor lines(without_bom(text));
    auto header = read_header(lines);
    if (!header) return header.error();
    const Header& h = header.value();
    if (!h.ended && h.end_line == 0)
        return fail("En-tête RINEX sans fin : ni « END OF HEADER » ni époque.",
                    "RINEX header without an end: no “END OF HEADER” and no epoch.");
    RinexObs out;
    out.approx = h.approx;
    std::vector<Stamp> stamps;
    if (h.version >= 3.0) {
        const Positions pos{rinex_type_positions(kV3L1, h.gps_types), rinex_type_positions(kV3L2, h.gps_types), {}};
        if (pos.l1.empty()) return fail("Aucun code C1 GPS dans l'en-tête RINEX.", "No GPS C1 code in the RINEX header.");
        if (auto r = read_body_v3(lines, pos, win_start, win_end, out, stamps); !r) return r.error();
    } else {
        Positions pos{rinex_type_positions(kV2L1, h.v2_types), rinex_type_positions(kV2L2, h.v2_types), {}};
        for (std::size_t j = 0; j < h.v2_types.size(); ++j)
            if (h.v2_types[j].starts_with('S')) pos.strengths.push_back(j);
        if (pos.l1.empty())
            return fail("Aucun code C1/P1 dans l'en-tête RINEX v2.", "No C1/P1 code in the RINEX v2 header.");
        read_body_v2(lines, pos, h.v2_types.size(), win_start, win_end, out, stamps);
    }
    check_sequence(stamps, out);
    if (h.end_line) {
        out.damage.header_end_line = h.end_line;
        out.damage.first_line = h.end_line;
    }
    return out;
}

Result<void> parse_rinex_obs_files(const std::vector<std::string>& texts, double win_start, double win_end,
                                   std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx,
                                   ObsDamage* damage) {
    for (const std::string& text : texts) {
        auto r = parse_rinex_obs(text, win_start, win_end);
        if (!r) return r.error();
        if (!approx) approx = r->approx;
        if (damage) {
            const ObsDamage& d = r->damage;
            if (damage->first_line == 0) damage->first_line = d.first_line;
            damage->short_epochs += d.short_epochs;
            damage->left_out_epochs += d.left_out_epochs;
            damage->undated_epochs += d.undated_epochs;
            damage->stray_lines += d.stray_lines;
            damage->out_of_sequence += d.out_of_sequence;
            damage->bad_values += d.bad_values;
            if (damage->header_end_line == 0) damage->header_end_line = d.header_end_line;
            damage->cut = damage->cut || d.cut;
        }
        epochs.insert(epochs.end(), std::make_move_iterator(r->epochs.begin()), std::make_move_iterator(r->epochs.end()));
    }
    return {};
}

std::optional<Msg> obs_damage_note(const ObsDamage& d) {
    if (!d.any()) return std::nullopt;
    std::vector<std::string> fr, en;
    if (d.header_end_line) {
        fr.push_back(fmt::format("« END OF HEADER » illisible, en-tête arrêté à la ligne {} où commence la première époque",
                                 d.header_end_line));
        en.push_back(fmt::format("“END OF HEADER” unreadable, header taken to end at line {} where the first epoch starts",
                                 d.header_end_line));
    }
    if (d.left_out_epochs) {
        fr.push_back(fmt::format("{} époque(s) écartée(s), leurs lignes ne correspondant pas à l'époque", d.left_out_epochs));
        en.push_back(fmt::format("{} epoch(s) left out, their lines not matching the epoch", d.left_out_epochs));
    }
    if (d.undated_epochs) {
        fr.push_back(fmt::format("{} époque(s) écartée(s), leur date illisible ou impossible", d.undated_epochs));
        en.push_back(fmt::format("{} epoch(s) left out, their date unreadable or impossible", d.undated_epochs));
    }
    if (d.short_epochs) {
        fr.push_back(fmt::format("{} époque(s) plus courte(s) qu'annoncé (satellites listés gardés)", d.short_epochs));
        en.push_back(fmt::format("{} epoch(s) shorter than announced (the satellites listed kept)", d.short_epochs));
    }
    if (d.out_of_sequence) {
        fr.push_back(fmt::format("{} époque(s) écartée(s), datée(s) hors de la suite des époques", d.out_of_sequence));
        en.push_back(fmt::format("{} epoch(s) left out, dated out of sequence", d.out_of_sequence));
    }
    if (d.bad_values) {
        fr.push_back(fmt::format("{} pseudo-distance(s) abîmée(s) écartée(s) (champ F14.3 déformé ou valeur impossible)",
                                 d.bad_values));
        en.push_back(fmt::format("{} damaged pseudorange(s) left out (F14.3 field out of shape or impossible value)",
                                 d.bad_values));
    }
    if (d.stray_lines) {
        fr.push_back(fmt::format("{} ligne(s) hors de toute époque ignorée(s)", d.stray_lines));
        en.push_back(fmt::format("{} line(s) outside any epoch left out", d.stray_lines));
    }
    if (d.cut) {
        fr.push_back("dernière ligne coupée, ignorée");
        en.push_back("last line cut short, left out");
    }
    return Msg{fmt::format("Lecture partielle : RINEX abîmé à partir de la ligne {} — {}.", d.first_line,
                           fmt::join(fr, " ; ")),
               fmt::format("Partial read: RINEX damaged from line {} — {}.", d.first_line, fmt::join(en, "; "))};
}

} // namespace vorn::gnss
