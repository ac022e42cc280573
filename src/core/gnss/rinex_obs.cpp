#include "core/gnss/rinex_obs.h"

#include <algorithm>

#include <fmt/format.h>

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

// Reads the header, leaving `lines` after "END OF HEADER" (or at the end).
Result<Header> read_header(LineCursor& lines) {
    Header h;
    bool in_gps = false;
    std::string_view line;
    while (lines.next(line)) {
        const std::string_view label = header_label(line);
        if (label == "END OF HEADER") break;
        if (label == "RINEX VERSION / TYPE") {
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

// The first value over `positions` that is readable and not 0.
template <class ValueAt>
std::optional<double> first_value(const std::vector<std::size_t>& positions, ValueAt value_at) {
    for (std::size_t j : positions) {
        const auto v = value_at(j);
        if (v && *v != 0) return v;
    }
    return std::nullopt;
}

struct Positions {
    std::vector<std::size_t> l1, l2;
};

Msg epoch_failure(int field) {
    static const char* const kFr[] = {"époque : année", "époque : mois", "époque : jour", "époque : heure",
                                      "époque : minute", "époque : seconde", "époque : date invalide"};
    static const char* const kEn[] = {"epoch: year", "epoch: month", "epoch: day", "epoch: hour",
                                      "epoch: minute", "epoch: second", "epoch: invalid date"};
    return fail(kFr[field], kEn[field]);
}

// A ">" line always opens an epoch, whatever count the epoch before it gave:
// a satellite line lost from a record must not swallow the next epoch.
bool next_record_line(LineCursor& lines, std::string_view& line) {
    if (!lines.peek(line) || (!line.empty() && line[0] == '>')) return false;
    return lines.next(line);
}

// Passes over up to `n` record lines, stopping before a ">" line.
void skip_records(LineCursor& lines, std::uint64_t n) {
    std::string_view unused;
    for (std::uint64_t i = 0; i < n && next_record_line(lines, unused); ++i) {
    }
}

Result<void> read_body_v3(LineCursor& lines, const Positions& pos, double win_start, double win_end,
                          RinexObs& out) {
    std::string_view line;
    while (lines.next(line)) {
        if (line.empty() || line[0] != '>') continue;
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
                skip_records(lines, read_u64(trim(columns(line, 32, 35))).value_or(0));
                continue;
            }
            return epoch_failure(bad);
        }
        const std::uint64_t flag = read_u64(next_token(rest)).value_or(0);
        const std::uint64_t n = read_u64(next_token(rest)).value_or(0);
        if (flag >= 2) {
            skip_records(lines, n);
            continue;
        }
        const auto t = calendar_seconds(f[0], f[1], f[2], f[3], f[4], *sec);
        if (!t) return epoch_failure(6);
        if (!(*t >= win_start && *t <= win_end)) {
            skip_records(lines, n);
            continue;
        }
        ObsEpoch epoch;
        epoch.t = *t;
        std::uint64_t listed = 0;
        for (; listed < n && next_record_line(lines, line); ++listed) {
            if (line.empty() || line[0] != 'G') continue;
            const auto prn = sat_number(columns(line, 1, 3));
            if (!prn) continue;
            auto value_at = [&](std::size_t j) {
                return read_decimal(trim(columns(line, 3 + 16 * j, 17 + 16 * j)));
            };
            const auto p1 = first_value(pos.l1, value_at);
            if (!p1) continue;
            epoch.sats.push_back(SatObs{*prn, *p1, first_value(pos.l2, value_at)});
        }
        if (listed < n) ++out.short_epochs;
        if (!epoch.sats.empty()) out.epochs.push_back(std::move(epoch));
    }
    return {};
}

void read_body_v2(LineCursor& lines, const Positions& pos, std::size_t types, double win_start, double win_end,
                  RinexObs& out) {
    const std::uint64_t lines_per_sat = (types + 4) / 5;
    std::string_view line;
    std::vector<std::string_view> obs_lines;
    std::string sats;
    while (lines.next(line)) {
        if (line.size() < 32) continue;
        std::string count_digits;
        for (char c : columns(line, 29, 32))
            if (c != ' ') count_digits += c;
        const auto n_read = read_u64(count_digits);
        if (!n_read) continue;
        const std::uint64_t n = *n_read;
        const char flag = line[28];
        if (flag != ' ' && (flag < '0' || flag > '1')) {
            lines.skip(n);
            continue;
        }
        std::int64_t f[5];
        bool ok = true;
        static constexpr std::size_t kCols[5][2] = {{1, 3}, {4, 6}, {7, 9}, {10, 12}, {13, 15}};
        for (int i = 0; i < 5 && ok; ++i) {
            const auto v = parse_fixed_column_i64(line, kCols[i][0], kCols[i][1]);
            ok = v.has_value();
            if (ok) f[i] = *v;
        }
        if (!ok) continue;
        const double sec = line.size() < 26 ? 0.0 : read_decimal(trim(columns(line, 15, 26))).value_or(0.0);
        const std::int64_t year = f[0] < 80 ? 2000 + f[0] : 1900 + f[0];
        const auto t = calendar_seconds(year, f[1], f[2], f[3], f[4], sec);
        if (!t) continue;

        // The satellite list runs on over a further line for every 12 satellites.
        sats.assign(columns(line, 32, 68));
        for (std::uint64_t more = n > 12 ? (n - 1) / 12 : 0; more > 0 && lines.next(line); --more)
            sats.append(columns(line, 32, 68));

        const bool inside = *t >= win_start && *t <= win_end;
        if (!inside) {
            lines.skip(n * lines_per_sat);
            continue;
        }
        ObsEpoch epoch;
        epoch.t = *t;
        for (std::uint64_t s = 0; s < n; ++s) {
            obs_lines.clear();
            for (std::uint64_t k = 0; k < lines_per_sat && lines.next(line); ++k) obs_lines.push_back(line);
            if (3 * s + 3 > sats.size()) continue;
            const std::string_view code(sats.data() + 3 * s, 3);
            if (code[0] != 'G' && code[0] != ' ') continue;
            const auto prn = sat_number(code.substr(1));
            if (!prn) continue;
            auto value_at = [&](std::size_t j) -> std::optional<double> {
                if (j / 5 >= obs_lines.size()) return std::nullopt;
                const std::size_t k = j % 5;
                return read_decimal(trim(columns(obs_lines[j / 5], 16 * k, 16 * k + 14)));
            };
            const auto p1 = first_value(pos.l1, value_at);
            if (!p1) continue;
            epoch.sats.push_back(SatObs{*prn, *p1, first_value(pos.l2, value_at)});
        }
        if (!epoch.sats.empty()) out.epochs.push_back(std::move(epoch));
    }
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
    LineCursor lines(text);
    auto header = read_header(lines);
    if (!header) return header.error();
    const Header& h = header.value();
    RinexObs out;
    out.approx = h.approx;
    if (h.version >= 3.0) {
        const Positions pos{rinex_type_positions(kV3L1, h.gps_types), rinex_type_positions(kV3L2, h.gps_types)};
        if (pos.l1.empty()) return fail("Aucun code C1 GPS dans l'en-tête RINEX.", "No GPS C1 code in the RINEX header.");
        if (auto r = read_body_v3(lines, pos, win_start, win_end, out); !r) return r.error();
    } else {
        const Positions pos{rinex_type_positions(kV2L1, h.v2_types), rinex_type_positions(kV2L2, h.v2_types)};
        if (pos.l1.empty())
            return fail("Aucun code C1/P1 dans l'en-tête RINEX v2.", "No C1/P1 code in the RINEX v2 header.");
        read_body_v2(lines, pos, h.v2_types.size(), win_start, win_end, out);
    }
    return out;
}

Result<void> parse_rinex_obs_files(const std::vector<std::string>& texts, double win_start, double win_end,
                                   std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx,
                                   std::size_t* short_epochs) {
    for (const std::string& text : texts) {
        auto r = parse_rinex_obs(text, win_start, win_end);
        if (!r) return r.error();
        if (!approx) approx = r->approx;
        if (short_epochs) *short_epochs += r->short_epochs;
        epochs.insert(epochs.end(), std::make_move_iterator(r->epochs.begin()), std::make_move_iterator(r->epochs.end()));
    }
    return {};
}

std::optional<Msg> short_epochs_note(std::size_t count) {
    if (count == 0) return std::nullopt;
    return Msg{fmt::format("{} époque(s) d'observation plus courte(s) qu'annoncé : les satellites listés sont gardés.",
                           count),
               fmt::format("{} observation epoch(s) shorter than announced: the satellites listed are kept.", count)};
}

} // namespace vorn::gnss
