#include "core/gnss/crinex.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/gnss/rinex_text.h"

namespace vorn::gnss {
namespace {

// Sums of values read from outside text wrap instead of overflowing.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return std::int64_t(std::uint64_t(a) + std::uint64_t(b));
}

void apply_text_change(std::string& text, std::string_view change) {
    if (change.size() > text.size()) text.resize(change.size(), ' ');
    for (std::size_t i = 0; i < change.size(); ++i) {
        const char c = change[i];
        if (c == ' ') continue;
        text[i] = c == '&' ? ' ' : c;
    }
}

// "{:14.3}  " of value / 1000, exactly, from the integer.
void append_value(std::string& out, std::int64_t value) {
    char buf[32];
    char* const end = buf + sizeof buf;
    char* p = end - 2;
    p[0] = p[1] = ' ';
    const bool neg = value < 0;
    std::uint64_t mag = neg ? 0 - std::uint64_t(value) : std::uint64_t(value);
    std::uint64_t frac = mag % 1000;
    mag /= 1000;
    for (int i = 0; i < 3; ++i) {
        *--p = char('0' + frac % 10);
        frac /= 10;
    }
    *--p = '.';
    do {
        *--p = char('0' + mag % 10);
        mag /= 10;
    } while (mag > 0);
    if (neg) *--p = '-';
    while (end - p < 16) *--p = ' ';
    out.append(p, std::size_t(end - p));
}

void end_line(std::string& out, std::size_t line_start) {
    std::size_t e = out.size();
    while (e > line_start && out[e - 1] == ' ') --e;
    out.resize(e);
    out.push_back('\n');
}

void append_line(std::string& out, std::string_view line) {
    out.append(trim_end_blanks(line));
    out.push_back('\n');
}

std::uint32_t code_key(std::string_view code) {
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool digits_or_blanks(std::string_view s) {
    for (char c : s)
        if (c != ' ' && !is_digit(c)) return false;
    return true;
}
bool all_blank(std::string_view s) {
    for (char c : s)
        if (c != ' ') return false;
    return true;
}

// A satellite code of an epoch line: a system letter (generation 1 also a
// blank for GPS) and a number.
bool satellite_code(std::string_view c, bool blank_system) {
    const bool system = (c[0] >= 'A' && c[0] <= 'Z') || (blank_system && c[0] == ' ');
    return system && (c[1] == ' ' || is_digit(c[1])) && is_digit(c[2]);
}

// The characters of numeric fields ("k&v" or a difference) and of the
// indicator text after them.
bool numeric_text(std::string_view s) {
    for (char c : s)
        if (!is_digit(c) && c != '-' && c != '+' && c != '&' && c != ' ') return false;
    return true;
}

// A clock line holds one numeric field or nothing.
bool clock_line_shape(std::string_view line) {
    const std::string_view t = trim(line);
    return numeric_text(t) && t.find(' ') == std::string_view::npos;
}

} // namespace

// The arc arithmetic shared by crx_numeric_field and the decoder's own reading.
std::int64_t start_arc(DiffState& state, std::int64_t order, std::int64_t start);
std::int64_t apply_difference(DiffState& state, std::int64_t d);

namespace {

// One field of a satellite line, read.
struct Field {
    enum Kind : std::uint8_t { Empty, Diff, Start } kind = Empty;
    std::int64_t order = 0;
    std::int64_t value = 0;
};

// Reads the field at `pos` of a satellite line up to the next blank (or the
// end), moving `pos` past that blank: empty, a difference ("-12") or an arc
// start of one order digit and a value ("3&-12"). False for a field of
// another shape, or a number past 64 bits.
bool read_field(std::string_view line, std::size_t& pos, Field& f) {
    const char* p = line.data() + pos;
    const char* const end = line.data() + line.size();
    if (p == end || *p == ' ') {
        pos += 1;
        f.kind = Field::Empty;
        return true;
    }
    f.kind = Field::Diff;
    if (end - p >= 2 && p[1] == '&') {
        if (!is_digit(p[0])) return false;
        f.kind = Field::Start;
        f.order = p[0] - '0';
        p += 2;
    }
    const bool neg = p != end && *p == '-';
    p += neg;
    const char* const digits = p;
    std::uint64_t mag = 0;
    for (; p != end && *p != ' '; ++p) {
        if (!is_digit(*p)) return false;
        if (__builtin_mul_overflow(mag, 10u, &mag) || __builtin_add_overflow(mag, std::uint64_t(*p - '0'), &mag))
            return false;
    }
    if (p == digits) return false;
    constexpr std::uint64_t kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (mag > kMax + (neg ? 1 : 0)) return false;
    f.value = neg ? std::int64_t(0 - mag) : std::int64_t(mag);
    pos = std::size_t(p - line.data()) + 1;
    return true;
}

// The indicator text after a satellite's last field: one loss-of-lock and
// one strength digit a type at most, as a change text (digits, "&", blanks).
bool indicator_shape(std::string_view s, std::uint64_t types) {
    if (s.size() > 2 * types) return false;
    for (char c : s)
        if (!is_digit(c) && c != '&' && c != ' ') return false;
    return true;
}

// How the text's last satellite line reads: whether its fields have the
// format's shape (and no difference without its arc), whether every value in
// it starts an arc, and whether indicator text follows its last field.
struct LineLook {
    bool parsed = false;
    bool fresh = false;
    bool indicators = false;
};

LineLook look_at(std::string_view line, std::uint64_t types, const std::vector<DiffState>* states) {
    LineLook look;
    std::size_t pos = 0;
    bool diff = false, start = false;
    for (std::uint64_t k = 0; k < types && pos <= line.size(); ++k) {
        Field f;
        if (!read_field(line, pos, f)) return look;
        if (f.kind == Field::Diff && !(states && k < states->size() && (*states)[k].active)) return look;
        diff |= f.kind == Field::Diff;
        start |= f.kind == Field::Start;
    }
    look.parsed = true;
    look.fresh = start && !diff;
    look.indicators = pos < line.size() && !all_blank(line.substr(pos));
    return look;
}

// The observation types of one list of the header (RINEX 2's, or one
// system's): how many, and which of them are codes (pseudoranges, metres).
struct TypeList {
    std::uint32_t n = 0;
    std::vector<std::uint32_t> codes;
    void add(std::string_view names, bool p_is_code) {
        for (std::string_view t = next_token(names); !t.empty(); t = next_token(names), ++n)
            if (t[0] == 'C' || (p_is_code && t[0] == 'P')) codes.push_back(n);
    }
};

// One satellite's arcs and where its lines went in the output: offset and
// input line, counted from the last place every arc broke.
struct SatTrack {
    struct Written {
        std::size_t out = 0;
        std::size_t line = 0;
    };
    std::vector<DiffState> states;
    std::vector<Written> lines;
};

constexpr std::int64_t kMaxCodeSpreadMilli = std::int64_t(kMaxCodeSpread * 1000.0);

// The value written as "{:14.3}" at `at` of the output: thousandths, or none
// for a blank or cut field.
std::optional<std::int64_t> written_value(std::string_view out, std::size_t at) {
    if (at + 14 > out.size()) return std::nullopt;
    std::int64_t v = 0;
    bool neg = false, digits = false;
    for (std::size_t i = at; i < at + 14; ++i) {
        const char c = out[i];
        if (c == ' ' && !digits && !neg) continue;
        if (c == '-' && !digits && !neg) {
            neg = true;
        } else if (is_digit(c)) {
            v = v * 10 + (c - '0');
            digits = true;
        } else if (c != '.' || !digits) {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return neg ? -v : v;
}

// Values of an arc whose damaged difference sent it astray, against a
// sibling code: which of the arc's lines the damage starts at. A difference
// changed by e at the arc's line k moves every later value by e times the
// arc's own response (1, 3, 6, 10… for order 3), while the codes' true
// spread barely moves: the line whose response, scaled, best fits the
// spread is where the damage lies.
std::size_t damaged_line(const std::vector<std::optional<double>>& spread, std::int64_t order, std::size_t last_apart) {
    std::size_t best = last_apart;
    double best_sse = std::numeric_limits<double>::infinity();
    std::vector<double> h(spread.size());
    for (std::size_t k = 1; k <= last_apart && k < spread.size(); ++k) {
        // The arc's response to a unit change of its difference at line k.
        double slots[10] = {};
        std::uint64_t count = k - 1;
        double last = 0;
        for (std::size_t j = k; j < spread.size(); ++j) {
            ++count;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(std::uint64_t(order), count));
            slots[n] = j == k ? 1.0 : 0.0;
            for (std::size_t i = n - 1; i >= 1; --i) slots[i] += slots[i + 1];
            last += slots[1];
            h[j] = last;
        }
        double n = 0, sh = 0, shh = 0, sr = 0, srh = 0, srr = 0;
        for (std::size_t j = 0; j < spread.size(); ++j) {
            if (!spread[j]) continue;
            const double hj = j >= k ? h[j] : 0.0, r = *spread[j];
            n += 1;
            sh += hj;
            shh += hj * hj;
            sr += r;
            srh += r * hj;
            srr += r * r;
        }
        const double den = n * shh - sh * sh;
        if (n < 2 || !(den > 0)) continue;
        const double e = (n * srh - sh * sr) / den;
        const double sse = srr - sr * sr / n - e * (srh - sh * sr / n);
        if (sse < best_sse) {
            best_sse = sse;
            best = k;
        }
    }
    return best;
}

class Decoder {
public:
    Decoder(std::string_view crx, int generation) : crx_(without_bom(crx)), lines_(crx_), gen_(generation),
                                                     in_size_(crx.size()) {}

    Result<std::string> run(CrinexStats* stats) {
        if (auto r = start(); !r) return r.error();
        if (auto r = epochs(); !r) return r.error();
        settle_apart_codes(out_.size());
        stats_.epochs = epochs_;
        if (stats) *stats = stats_;
        return std::move(out_);
    }

private:
    static constexpr std::size_t kV1Sats = 32, kV3Sats = 41;

    Result<void> start() {
        std::string_view first;
        if (!lines_.next(first)) return fail("CRINEX vide.", "Empty CRINEX.");
        if (first.find("COMPACT RINEX") == std::string_view::npos)
            return fail("Pas un fichier Compact RINEX.", "Not a Compact RINEX file.");
        const double version = read_decimal(trim(columns(first, 0, 4))).value_or(0.0);
        const std::string shown = shortest_number(version);
        if (gen_ == 1 && !(version >= 1 && version < 2))
            return fail(fmt::format("Compact RINEX v{} non géré ici (v1 attendu).", shown),
                        fmt::format("Compact RINEX v{} unsupported here (v1 expected).", shown));
        if (gen_ == 3 && !(version >= 3 && version < 4))
            return fail(fmt::format("Compact RINEX v{} non géré (v3 attendu).", shown),
                        fmt::format("Compact RINEX v{} unsupported (v3 expected).", shown));
        cap_ = std::uint64_t(in_size_) * 32 + (1u << 20);
        // Compact RINEX holds observation text 3 to 4 times smaller; growing
        // a string of tens of megabytes midway costs more than the decoding.
        out_.reserve(std::min<std::uint64_t>(std::uint64_t(in_size_) * 4, cap_));

        std::string_view line;
        lines_.next(line);  // the Compact RINEX program line
        bool ended = false;
        for (LineCursor at = lines_; lines_.next(line); at = lines_) {
            if (opens_epoch(line) && header_label(line) != "END OF HEADER") {
                // The header ends here, as "END OF HEADER" would have said.
                lines_ = at;
                stats_.header_end_line = at.number() + 1;
                append_line(out_, fmt::format("{:60}END OF HEADER", ""));
                ended = true;
                break;
            }
            append_raw(line);
            const std::string_view label = header_label(line);
            if (gen_ == 1 && label == "# / TYPES OF OBSERV") {
                const auto n = read_u64(trim(columns(line, 0, 6)));
                if (n && *n > 0) {
                    v1_types_ = *n;
                    v1_list_ = {};
                }
                v1_list_.add(columns(line, 6, 60), true);
            } else if (gen_ == 3 && label == "SYS / # / OBS TYPES" && !line.empty()) {
                if (line[0] != ' ') {
                    list_system_ = std::uint8_t(line[0]);
                    system_types_[list_system_] = read_u64(trim(columns(line, 3, 6))).value_or(0);
                    system_lists_[list_system_] = {};
                }
                if (list_system_ != 0) system_lists_[list_system_].add(columns(line, 7, 60), false);
            }
            if (label == "END OF HEADER") {
                ended = true;
                break;
            }
        }
        if (gen_ == 1 && v1_types_ == 0)
            return fail("En-tête RINEX v2 sans « # / TYPES OF OBSERV ».", "RINEX v2 header without “# / TYPES OF OBSERV”.");
        if (!ended)
            return fail("CRINEX : en-tête sans fin, ni « END OF HEADER » ni époque.",
                        "CRINEX: header without an end, no “END OF HEADER” and no epoch.");
        kept_ = current_ = {out_.size(), 0, lines_.number() + 1};
        return {};
    }

    Result<void> epochs() {
        std::string_view line;
        while (next_epoch_line()) {
            const std::size_t epoch_at = lines_.number();
            const bool event = gen_ == 1 ? is_v1_event() : is_v3_event();
            const std::size_t count_at = gen_ == 1 ? 29 : 32;
            const std::uint64_t count = read_u64(trim(columns(epoch_, count_at, count_at + 3))).value_or(0);
            if (!epoch_line_shape(epoch_, event, count)) {
                damage(current_, epoch_at);
                continue;
            }
            if (event) {
                // Special records follow the epoch line directly: an event has
                // no clock line.
                append_line(out_, gen_ == 1 ? std::string_view(epoch_) : columns(epoch_, 0, 35));
                for (std::uint64_t i = 0; i < count && lines_.next(line); ++i) {
                    // A record is a header line: without its label, it was cut.
                    if (lines_.unterminated() && header_label(line).empty()) {
                        if (stats_.cut_line == 0) stats_.cut_line = lines_.number();
                        break;
                    }
                    append_raw(line);
                }
                if (out_.size() > cap_) return too_large();
                continue;
            }
            if (!lines_.next(line)) line = {};
            if (!clock_line_shape(line)) {
                damage(current_, lines_.number());
                continue;
            }
            crx_numeric_field(clock_, trim(line));
            sats_.clear();
            fresh_with_indicators_ = false;
            const std::size_t first = gen_ == 1 ? kV1Sats : kV3Sats;
            for (std::uint64_t k = 0; k < count && first + 3 * k + 3 <= epoch_.size(); ++k)
                sats_.push_back(std::string_view(epoch_).substr(first + 3 * k, 3));
            // An epoch is taken back whole when a damage shows inside it, and
            // with the one before when it shows at the next epoch line.
            kept_ = current_;
            current_ = {out_.size(), epochs_, epoch_at};
            write_epoch_line();
            bool broken = false;
            for (std::string_view code : sats_) {
                if (!lines_.next(line)) {
                    line = {};
                    if (stats_.cut_line == 0) stats_.cut_line = lines_.number() + 1;
                } else if (lines_.unterminated() && cut_short(code, line)) {
                    // The text ends inside this line, before its last fields.
                    line = {};
                    if (stats_.cut_line == 0) stats_.cut_line = lines_.number();
                }
                if (!satellite(code, line)) {
                    broken = true;
                    break;
                }
                if (out_.size() > cap_) return too_large();
            }
            if (broken) {
                damage(kept_, lines_.number());
                continue;
            }
            ++epochs_;
        }
        return {};
    }

    // Where decoding stood at one point of the output.
    struct Mark {
        std::size_t out_size = 0;
        std::size_t epochs = 0;
        std::size_t line = 0;  // input line of the epoch written from there
    };

    // Lines stopped matching at line `at`: the output goes back to `back`,
    // every arc must start again before it gives a value, and the lines up
    // to the next full epoch line are passed over.
    void damage(Mark back, std::size_t at) {
        if (stats_.damaged++ == 0) {
            stats_.damage_from = back.out_size < out_.size() ? back.line : at;
            stats_.damage_to = at;
        }
        stats_.epochs_left += epochs_ - back.epochs;
        settle_apart_codes(back.out_size);
        out_.resize(back.out_size);
        epochs_ = back.epochs;
        kept_ = current_ = {out_.size(), epochs_, at};
        for (auto& [code, sat] : table_) {
            for (DiffState& s : sat.states) s.active = false;
            sat.lines.clear();
        }
        clock_.active = false;
        lost_ = true;
    }

    static Msg too_large() { return fail("CRINEX : texte décodé trop grand.", "CRINEX: decoded text too large."); }

    void append_raw(std::string_view line) {
        out_.append(line);
        out_.push_back('\n');
    }

    bool next_epoch_line() {
        std::string_view line;
        while (lines_.next(line)) {
            const bool full = !line.empty() && line[0] == (gen_ == 1 ? '&' : '>');
            if (lines_.unterminated() && (full || (have_epoch_ && !lost_))) {
                // An epoch line without its line end has no lines of its own
                // left: the text was cut there.
                if (stats_.cut_line == 0) stats_.cut_line = lines_.number();
                return false;
            }
            if (trim(line).empty() && only_blank_lines_left()) {
                // Empty lines after the last epoch are no data (an empty
                // change text would repeat the epoch before).
                lines_.skip(std::numeric_limits<std::uint64_t>::max());
                return false;
            }
            if (gen_ == 1 && !line.empty() && line[0] == '&') {
                epoch_.assign(1, ' ');
                epoch_.append(line.substr(1));
                return found_full_epoch();
            }
            if (gen_ == 3 && !line.empty() && line[0] == '>') {
                epoch_.assign(line);
                return found_full_epoch();
            }
            if (!have_epoch_ && !lost_ && !trim(line).empty()) {
                // A body that does not start with a full epoch line lost it.
                damage(current_, lines_.number());
            }
            if (lost_) {
                ++stats_.lines_left;
                continue;
            }
            if (have_epoch_) {
                apply_text_change(epoch_, line);
                return true;
            }
        }
        return false;
    }

    // After a blank line: whether every line left is blank too. The next
    // line with text is remembered, so a run of blank lines is looked
    // through once.
    bool only_blank_lines_left() {
        if (lines_.number() < text_at_) return false;
        LineCursor rest = lines_;
        std::string_view line;
        while (rest.next(line))
            if (!trim(line).empty()) {
                text_at_ = rest.number();
                return false;
            }
        return true;
    }

    // Whether the last line of the text, without its line end, holds every
    // field its satellite can have: fields are separated by single blanks,
    // and encoders leave out trailing empty ones. A field missing at the end
    // (or left empty by a last blank) whose arc runs was cut away; so was
    // any, on a satellite whose arcs all start on this line.
    bool holds_every_type(std::string_view code, std::string_view line) const {
        const std::uint64_t types = gen_ == 1 ? v1_types_ : system_types_[std::uint8_t(code[0])];
        std::uint64_t fields = line.empty() ? 0 : 1;
        for (char c : line) fields += c == ' ';
        if (!line.empty() && line.back() == ' ') --fields;
        if (fields >= types) return true;
        const auto it = table_.find(code_key(code));
        if (it == table_.end()) return false;
        const std::vector<DiffState>& states = it->second.states;
        bool running = false;
        for (std::size_t k = 0; k < states.size(); ++k) {
            if (k >= fields && states[k].active) return false;
            running |= states[k].active;
        }
        return running;
    }

    // Whether the text's last line, without its line end, was cut short:
    // fields missing (see holds_every_type), a field that stops inside
    // itself ("3&"), or a line whose values all start their arcs and that
    // ends on its last value while the other such lines of its epoch go on
    // with their indicators: there the cut took the indicators and the
    // value's last digits ("3&38000 8" cut to "3&38", or to "3", which
    // would be a difference without its arc).
    bool cut_short(std::string_view code, std::string_view line) const {
        if (!holds_every_type(code, line)) return true;
        const std::uint64_t types = gen_ == 1 ? v1_types_ : system_types_[std::uint8_t(code[0])];
        const auto it = table_.find(code_key(code));
        const LineLook look = look_at(line, types, it == table_.end() ? nullptr : &it->second.states);
        return !look.parsed || (look.fresh && !look.indicators && fresh_with_indicators_);
    }

    bool found_full_epoch() {
        if (lost_ && stats_.resumed_at == 0) stats_.resumed_at = lines_.number();
        lost_ = false;
        have_epoch_ = true;
        return true;
    }

    // The epoch line's columns, as the format lays them out: the date, the
    // flag and count, exactly `count` satellite codes and nothing after;
    // an observation epoch must come after the one before.
    bool epoch_line_shape(std::string_view e, bool event, std::uint64_t count) const {
        const std::size_t first = gen_ == 1 ? kV1Sats : kV3Sats;
        std::optional<double> t;
        if (gen_ == 1) {
            if (e.size() < 32 || e[0] != ' ' || e[3] != ' ' || e[6] != ' ' || e[9] != ' ' || e[12] != ' ' ||
                e[26] != ' ' || e[27] != ' ' || !digits_or_blanks(e.substr(1, 2)) || !digits_or_blanks(e.substr(4, 2)) ||
                !digits_or_blanks(e.substr(7, 2)) || !digits_or_blanks(e.substr(10, 2)) ||
                !digits_or_blanks(e.substr(13, 2)) || !read_u64(trim(e.substr(29, 3))))
                return false;
            if (event) return true;
            const auto f = [&](std::size_t at) { return read_u64(trim(e.substr(at, 2))); };
            const auto yy = f(1), mo = f(4), d = f(7), h = f(10), mi = f(13);
            const auto sec = read_decimal(trim(e.substr(15, 11)));
            if (!yy || !mo || !d || !h || !mi || !sec) return false;
            t = calendar_seconds(std::int64_t(*yy < 80 ? 2000 + *yy : 1900 + *yy), std::int64_t(*mo), std::int64_t(*d),
                                 std::int64_t(*h), std::int64_t(*mi), *sec);
        } else {
            if (e.size() < 35 || e[0] != '>' || e[1] != ' ' || e[6] != ' ' || e[9] != ' ' || e[12] != ' ' ||
                e[15] != ' ' || e[29] != ' ' || e[30] != ' ' || !read_u64(trim(e.substr(32, 3))) ||
                !digits_or_blanks(e.substr(31, 1)))
                return false;
            if (event) return true;
            const auto y = read_u64(e.substr(2, 4));
            const auto f = [&](std::size_t at) { return read_u64(trim(e.substr(at, 2))); };
            const auto mo = f(7), d = f(10), h = f(13), mi = f(16);
            const auto sec = read_decimal(trim(e.substr(18, 11)));
            if (!y || !mo || !d || !h || !mi || !sec || !all_blank(columns(e, 35, 41))) return false;
            t = calendar_seconds(std::int64_t(*y), std::int64_t(*mo), std::int64_t(*d), std::int64_t(*h),
                                 std::int64_t(*mi), *sec);
        }
        // A time repeated or going back is no damage of the lines: the
        // observation reader leaves such an epoch out and says so.
        if (!t) return false;
        if (count > 0 && e.size() < first + 3 * count) return false;
        for (std::uint64_t k = 0; k < count; ++k)
            if (!satellite_code(e.substr(first + 3 * k, 3), gen_ == 1)) return false;
        return all_blank(columns(e, first + 3 * count, e.size()));
    }

    // A header line that is in fact the first epoch's full line: the
    // header's "END OF HEADER" line was damaged or lost.
    bool opens_epoch(std::string_view line) const {
        std::string e;
        if (gen_ == 1 && !line.empty() && line[0] == '&')
            e = " " + std::string(line.substr(1));
        else if (gen_ == 3 && !line.empty() && line[0] == '>')
            e = line;
        else
            return false;
        const char flag = e.size() > (gen_ == 1 ? 28u : 31u) ? e[gen_ == 1 ? 28 : 31] : ' ';
        if (flag != '0' && flag != '1' && !(gen_ == 3 && flag == ' ')) return false;
        const std::size_t count_at = gen_ == 1 ? 29 : 32;
        const auto count = read_u64(trim(columns(e, count_at, count_at + 3)));
        return count && *count > 0 && epoch_line_shape(e, false, *count);
    }

    bool is_v1_event() const {
        if (epoch_.size() < 29) return true;  // the flag reads "9"
        const char c = epoch_[28];
        return !(c == '0' || c == '1');
    }
    bool is_v3_event() const {
        if (epoch_.size() < 32) return false;
        const char c = epoch_[31];
        return c >= '2' && c <= '9';
    }

    void write_epoch_line() {
        if (gen_ == 3) {
            append_line(out_, columns(epoch_, 0, 35));
            return;
        }
        if (sats_.empty()) return;
        for (std::size_t i = 0; i < sats_.size(); i += 12) {
            const std::size_t start = out_.size();
            if (i == 0)
                out_.append(columns(epoch_, 0, 32));
            else
                out_.append(32, ' ');
            for (std::size_t k = i; k < std::min(sats_.size(), i + 12); ++k) out_.append(sats_[k]);
            end_line(out_, start);
        }
    }

    // False for a line that is no satellite line: a field or indicator
    // text with other characters than a numeric field's.
    bool satellite(std::string_view code, std::string_view line) {
        const std::uint64_t types = gen_ == 1 ? v1_types_ : system_types_[std::uint8_t(code[0])];
        SatTrack& sat = table_[code_key(code)];
        std::vector<DiffState>& states = sat.states;
        values_.clear();
        // Fields are separated by single blanks; the indicator text after the
        // last type is not needed here.
        // A line of another shape (two fields run together, a character
        // changed, a stray control character) would feed its values to other
        // types' arcs: it is checked whole before any arc moves.
        // A value missing ends its arc: encoders start the next one with
        // "n&v", so a bare difference after a gap means the fields of an
        // earlier line of this satellite stood out of place.
        // One scan reads and checks every field; the arcs move only once the
        // whole line has the format's shape.
        fields_.clear();
        std::size_t pos = 0;
        for (std::uint64_t k = 0; k < types && pos <= line.size(); ++k) {
            Field f;
            if (!read_field(line, pos, f)) return false;
            if (f.kind == Field::Diff && k < states.size() && states[k].active && states[k].gap) return false;
            fields_.push_back(f);
        }
        if (pos < line.size() && !(types == 0 ? numeric_text(line) : indicator_shape(line.substr(pos), types)))
            return false;
        if (!fresh_with_indicators_ && pos < line.size() && !all_blank(line.substr(pos))) {
            bool fresh = false;
            for (const Field& f : fields_) {
                if (f.kind == Field::Diff) {
                    fresh = false;
                    break;
                }
                fresh |= f.kind == Field::Start;
            }
            fresh_with_indicators_ = fresh;
        }
        if (states.size() < fields_.size()) states.resize(fields_.size());
        const std::uint32_t here = std::uint32_t(sat.lines.size());
        for (std::size_t k = 0; k < fields_.size(); ++k) {
            const Field& f = fields_[k];
            DiffState& st = states[k];
            std::optional<std::int64_t> v;
            if (f.kind != Field::Diff && st.apart_line >= 0) settle_apart(sat, k, here, std::numeric_limits<std::size_t>::max());
            if (f.kind == Field::Start) {
                v = start_arc(st, f.order, f.value);
                st.arc_line = here;
                st.agreed = false;
            } else if (f.kind == Field::Diff && st.active) {
                v = apply_difference(st, f.value);
            }
            st.gap = !v;
            values_.push_back(v);
        }
        for (std::size_t k = values_.size(); k < states.size() && k < types; ++k) {
            if (states[k].apart_line >= 0) settle_apart(sat, k, here, std::numeric_limits<std::size_t>::max());
            states[k].gap = true;
        }
        // Types past the last value would be trimmed away: stop there.
        std::size_t present = values_.size();
        while (present > 0 && !values_[present - 1]) --present;
        sat.lines.push_back({out_.size(), lines_.number()});
        if (gen_ == 3) {
            const std::size_t start = out_.size();
            out_.append(code);
            for (std::size_t k = 0; k < present; ++k) field(k);
            end_line(out_, start);
        } else {
            for (std::uint64_t k = 0; k < types; k += 5) {
                const std::size_t start = out_.size();
                for (std::uint64_t j = k; j < std::min<std::uint64_t>(k + 5, present); ++j) field(std::size_t(j));
                end_line(out_, start);
                if (out_.size() > cap_) break;
            }
        }
        compare_codes(sat, gen_ == 1 ? v1_list_ : system_lists_[std::uint8_t(code[0])], here);
        return true;
    }

    // Whether the satellite's codes on this line stand apart, and which:
    // those further from more of the others than near them. A code that met
    // the others earlier in its arc and stands apart from here to the end of
    // its arc is settled then.
    void compare_codes(SatTrack& sat, const TypeList& list, std::uint32_t here) {
        if (list.codes.size() < 2) return;
        std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = std::numeric_limits<std::int64_t>::min();
        std::size_t with = 0;
        for (std::uint32_t k : list.codes) {
            if (k >= values_.size() || !values_[k] || *values_[k] == 0) continue;
            lo = std::min(lo, *values_[k]);
            hi = std::max(hi, *values_[k]);
            ++with;
        }
        if (with < 2) return;
        if (std::uint64_t(hi) - std::uint64_t(lo) <= std::uint64_t(kMaxCodeSpreadMilli)) {
            for (std::uint32_t k : list.codes)
                if (k < values_.size() && values_[k] && *values_[k] != 0) {
                    sat.states[k].apart_line = -1;
                    sat.states[k].agreed = true;
                }
            return;
        }
        const auto near = [](std::int64_t a, std::int64_t b) {
            return (a > b ? std::uint64_t(a) - std::uint64_t(b) : std::uint64_t(b) - std::uint64_t(a)) <=
                   std::uint64_t(kMaxCodeSpreadMilli);
        };
        int best_near = -1;
        std::int32_t best = -1;
        std::vector<int> near_count(list.codes.size(), 0), far_count(list.codes.size(), 0);
        for (std::size_t i = 0; i < list.codes.size(); ++i) {
            const std::uint32_t a = list.codes[i];
            if (a >= values_.size() || !values_[a] || *values_[a] == 0) continue;
            for (std::uint32_t b : list.codes) {
                if (b == a || b >= values_.size() || !values_[b] || *values_[b] == 0) continue;
                ++(near(*values_[a], *values_[b]) ? near_count[i] : far_count[i]);
            }
            if (near_count[i] > best_near) {
                best_near = near_count[i];
                best = std::int32_t(a);
            }
        }
        for (std::size_t i = 0; i < list.codes.size(); ++i) {
            const std::uint32_t a = list.codes[i];
            if (a >= sat.states.size()) continue;
            DiffState& st = sat.states[a];
            if (a >= values_.size() || !values_[a] || *values_[a] == 0) continue;
            // A code apart since its arc started holds a start value of its
            // own (a bias, or a damaged start): it is left as it is, and the
            // reader leaves out each pair that far apart.
            if (far_count[i] <= near_count[i]) {
                st.apart_line = -1;
                st.agreed = true;
            } else if (st.apart_line < 0 && st.agreed) {
                st.apart_line = std::int32_t(here);
                // Compared with the code most others agree with; of two, the other.
                std::int32_t ref = best;
                if (ref == std::int32_t(a))
                    for (std::uint32_t b : list.codes)
                        if (b != a && b < values_.size() && values_[b] && *values_[b] != 0) ref = std::int32_t(b);
                st.apart_from = ref;
            }
        }
    }

    // Where type k of a satellite line written at `at` lies in the output.
    // The end of the output when the line stops before it.
    std::size_t field_at(std::size_t at, std::size_t k) const {
        if (gen_ == 1) {
            // Five values a line.
            for (std::size_t i = 0; i < k / 5; ++i) {
                const std::size_t nl = out_.find('\n', at);
                if (nl == std::string::npos) return out_.size();
                at = nl + 1;
            }
        }
        const std::size_t at_k = gen_ == 1 ? at + 16 * (k % 5) : at + 3 + 16 * k;
        const std::size_t nl = out_.find('\n', at);
        return nl != std::string::npos && at_k + 14 <= nl ? at_k : out_.size();
    }

    // A code that stood apart from its satellite's other codes to the end of
    // its arc (the satellite's line `end` starts no more of it): a damaged
    // difference, which every later value of the arc carries. Its values
    // are starred from the line the damage best explains, as a value that
    // cannot be written is: the reader takes such a field for a damaged one
    // and puts no other code in its place. Those written at or past
    // `kept_below` are being taken back anyway and are not counted.
    void settle_apart(SatTrack& sat, std::size_t k, std::size_t end, std::size_t kept_below) {
        DiffState& st = sat.states[k];
        const std::size_t from = st.arc_line, apart = std::size_t(st.apart_line);
        const std::int32_t ref = st.apart_from;
        st.apart_line = -1;
        if (apart <= from || end > sat.lines.size() || apart >= end || ref < 0) return;
        std::vector<std::optional<double>> spread(end - from);
        for (std::size_t i = from; i < end; ++i) {
            const std::size_t at = sat.lines[i].out;
            const auto v = written_value(out_, field_at(at, k));
            const auto r = written_value(out_, field_at(at, std::size_t(ref)));
            if (v && r) spread[i - from] = double(*v - *r) / 1000.0;
        }
        const std::size_t first = damaged_line(spread, st.order, apart - from);
        for (std::size_t i = from + first; i < end; ++i) {
            const std::size_t at = field_at(sat.lines[i].out, k);
            if (!written_value(out_, at)) continue;
            std::fill_n(out_.begin() + std::ptrdiff_t(at), 14, '*');
            if (sat.lines[i].out >= kept_below) continue;
            ++stats_.drifted_values;
            if (stats_.drift_line == 0 || sat.lines[i].line < stats_.drift_line) stats_.drift_line = sat.lines[i].line;
        }
    }

    void settle_apart_codes(std::size_t kept_below) {
        for (auto& [code, sat] : table_)
            for (std::size_t k = 0; k < sat.states.size(); ++k)
                if (sat.states[k].apart_line >= 0) settle_apart(sat, k, sat.lines.size(), kept_below);
    }

    void field(std::size_t k) {
        if (values_[k])
            append_value(out_, *values_[k]);
        else
            out_.append(16, ' ');
    }

    std::string_view crx_;
    LineCursor lines_;
    int gen_;
    std::size_t in_size_;
    std::size_t text_at_ = 0;  // a line (from 1) known to hold text, past blank ones
    std::uint64_t cap_ = 0;
    std::string out_;
    std::string epoch_;
    bool have_epoch_ = false;
    bool lost_ = false;
    Mark kept_, current_;
    CrinexStats stats_;
    DiffState clock_;
    std::unordered_map<std::uint32_t, SatTrack> table_;
    std::uint64_t v1_types_ = 0;
    std::uint64_t system_types_[256] = {};
    TypeList v1_list_;
    std::array<TypeList, 256> system_lists_;
    std::uint8_t list_system_ = 0;
    std::vector<std::string_view> sats_;
    std::vector<std::optional<std::int64_t>> values_;
    std::vector<Field> fields_;
    std::size_t epochs_ = 0;
    // A line of this epoch whose values all start their arcs went on with
    // indicator text after its last field.
    bool fresh_with_indicators_ = false;
};

std::vector<std::string> epoch_satellites(std::string_view line, std::size_t n, std::size_t first) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < n && first + 3 * k + 3 <= line.size(); ++k) out.emplace_back(line.substr(first + 3 * k, 3));
    return out;
}

} // namespace

std::int64_t start_arc(DiffState& state, std::int64_t order, std::int64_t start) {
    state.order = order == 0 ? 1 : std::min<std::int64_t>(order, 9);
    state.slots.fill(0);
    state.last = start;
    state.count = 0;
    state.active = true;
    return start;
}

std::int64_t apply_difference(DiffState& state, std::int64_t d) {
    ++state.count;
    const std::int64_t n = std::int64_t(std::min<std::uint64_t>(std::uint64_t(state.order), state.count));
    state.slots[std::size_t(n)] = d;
    for (std::int64_t i = n - 1; i >= 1; --i)
        state.slots[std::size_t(i)] = wrapping_add(state.slots[std::size_t(i)], state.slots[std::size_t(i + 1)]);
    state.last = wrapping_add(state.last, state.slots[1]);
    return state.last;
}

std::optional<std::int64_t> crx_numeric_field(DiffState& state, std::string_view field) {
    field = trim(field);
    if (field.empty()) return std::nullopt;
    const std::size_t amp = field.find('&');
    if (amp != std::string_view::npos) {
        const auto order = read_u64(trim(field.substr(0, amp)), true);
        const auto start = read_i64(trim(field.substr(amp + 1)));
        if (!start) return std::nullopt;
        return start_arc(state, !order ? 3 : std::int64_t(std::min<std::uint64_t>(*order, 9)), *start);
    }
    const auto d = read_i64(field);
    if (!d || !state.active) return std::nullopt;
    return apply_difference(state, *d);
}

std::string crx_text_field(std::string_view previous, std::string_view change) {
    std::string text(previous);
    apply_text_change(text, change);
    return text;
}

std::vector<std::string> crx1_epoch_satellites(std::string_view epoch_line, std::size_t n) {
    return epoch_satellites(epoch_line, n, 32);
}
std::vector<std::string> crx3_epoch_satellites(std::string_view epoch_line, std::size_t n) {
    return epoch_satellites(epoch_line, n, 41);
}

bool is_compact_rinex(std::string_view text) {
    std::string_view first;
    LineCursor lines(without_bom(text));
    return lines.next(first) && first.find("COMPACT RINEX") != std::string_view::npos;
}

double crinex_version(std::string_view text) {
    std::string_view first;
    LineCursor lines(without_bom(text));
    if (!lines.next(first)) return 0.0;
    return read_decimal(trim(columns(first, 0, 4))).value_or(0.0);
}

std::optional<Msg> crinex_damage_note(const CrinexStats& s, std::string_view file) {
    if (s.damaged == 0 && s.cut_line == 0 && s.header_end_line == 0 && s.drifted_values == 0) return std::nullopt;
    std::vector<std::string> fr, en;
    if (s.header_end_line > 0) {
        fr.push_back(fmt::format("« END OF HEADER » illisible, en-tête arrêté à la ligne {} où commence la première époque",
                                 s.header_end_line));
        en.push_back(fmt::format("“END OF HEADER” unreadable, header taken to end at line {} where the first epoch starts",
                                 s.header_end_line));
    }
    if (s.damaged > 0) {
        fr.push_back(fmt::format("une ligne perdue ou en trop entre les lignes {} et {}", s.damage_from, s.damage_to));
        en.push_back(fmt::format("a line lost or added between lines {} and {}", s.damage_from, s.damage_to));
        if (s.resumed_at > 0) {
            fr.push_back(fmt::format("époques écartées de là à la ligne {}, où chaque valeur reprend au départ de son arc",
                                     s.resumed_at));
            en.push_back(fmt::format("epochs left out from there to line {}, where each value resumes as its arc "
                                     "starts again",
                                     s.resumed_at));
        } else {
            fr.push_back("la suite du fichier est écartée");
            en.push_back("the rest of the file is left out");
        }
        if (s.damaged > 1) {
            fr.push_back(fmt::format("{} endroits abîmés en tout", s.damaged));
            en.push_back(fmt::format("{} damaged places in all", s.damaged));
        }
    }
    if (s.drifted_values > 0) {
        fr.push_back(fmt::format("{} valeur(s) de code écartée(s) à partir de la ligne {} : une différence abîmée "
                                 "les éloigne des autres codes de leur satellite jusqu'à la fin de leur arc",
                                 s.drifted_values, s.drift_line));
        en.push_back(fmt::format("{} code value(s) left out from line {}: a damaged difference takes them away from "
                                 "their satellite's other codes until their arc ends",
                                 s.drifted_values, s.drift_line));
    }
    if (s.cut_line > 0) {
        fr.push_back(fmt::format("fichier coupé à la ligne {}, fin de l'époque écartée", s.cut_line));
        en.push_back(fmt::format("file cut at line {}, the end of its epoch left out", s.cut_line));
    }
    return Msg{fmt::format("Lecture partielle : Compact RINEX {} abîmé — {}.", file, fmt::join(fr, " ; ")),
               fmt::format("Partial read: damaged Compact RINEX {} — {}.", file, fmt::join(en, "; "))};
}

Result<std::string> decode_crinex_v1(std::string_view crx, CrinexStats* stats) { return Decoder(crx, 1).run(stats); }
Result<std::string> decode_crinex_v3(std::string_view crx, CrinexStats* stats) { return Decoder(crx, 3).run(stats); }

} // namespace vorn::gnss
