#include "core/gnss/crinex.h"

#include <algorithm>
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

class Decoder {
public:
    Decoder(std::string_view crx, int generation) : lines_(crx), gen_(generation), in_size_(crx.size()) {}

    Result<std::string> run(CrinexStats* stats) {
        if (auto r = start(); !r) return r.error();
        if (auto r = epochs(); !r) return r.error();
        if (stats) stats->epochs = epochs_;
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
        while (lines_.next(line)) {
            append_raw(line);
            const std::string_view label = header_label(line);
            if (gen_ == 1 && label == "# / TYPES OF OBSERV") {
                const auto n = read_u64(trim(columns(line, 0, 6)));
                if (n && *n > 0) v1_types_ = *n;
            } else if (gen_ == 3 && label == "SYS / # / OBS TYPES" && !line.empty() && line[0] != ' ') {
                system_types_[std::uint8_t(line[0])] = read_u64(trim(columns(line, 3, 6))).value_or(0);
            }
            if (label == "END OF HEADER") break;
        }
        if (gen_ == 1 && v1_types_ == 0)
            return fail("En-tête RINEX v2 sans « # / TYPES OF OBSERV ».", "RINEX v2 header without “# / TYPES OF OBSERV”.");
        return {};
    }

    Result<void> epochs() {
        std::string_view line;
        while (next_epoch_line()) {
            const bool event = gen_ == 1 ? is_v1_event() : is_v3_event();
            const std::size_t count_at = gen_ == 1 ? 29 : 32;
            const std::uint64_t count = read_u64(trim(columns(epoch_, count_at, count_at + 3))).value_or(0);
            if (event) {
                // Special records follow the epoch line directly: an event has
                // no clock line.
                append_line(out_, gen_ == 1 ? std::string_view(epoch_) : columns(epoch_, 0, 35));
                for (std::uint64_t i = 0; i < count && lines_.next(line); ++i) append_raw(line);
                if (out_.size() > cap_) return too_large();
                continue;
            }
            if (!lines_.next(line)) line = {};
            crx_numeric_field(clock_, trim(line));
            sats_.clear();
            const std::size_t first = gen_ == 1 ? kV1Sats : kV3Sats;
            for (std::uint64_t k = 0; k < count && first + 3 * k + 3 <= epoch_.size(); ++k)
                sats_.push_back(std::string_view(epoch_).substr(first + 3 * k, 3));
            write_epoch_line();
            for (std::string_view code : sats_) {
                if (!lines_.next(line)) line = {};
                satellite(code, line);
                if (out_.size() > cap_) return too_large();
            }
            ++epochs_;
        }
        return {};
    }

    static Msg too_large() { return fail("CRINEX : texte décodé trop grand.", "CRINEX: decoded text too large."); }

    void append_raw(std::string_view line) {
        out_.append(line);
        out_.push_back('\n');
    }

    bool next_epoch_line() {
        std::string_view line;
        while (lines_.next(line)) {
            if (gen_ == 1 && !line.empty() && line[0] == '&') {
                epoch_.assign(1, ' ');
                epoch_.append(line.substr(1));
                return have_epoch_ = true;
            }
            if (gen_ == 3 && !line.empty() && line[0] == '>') {
                epoch_.assign(line);
                return have_epoch_ = true;
            }
            if (have_epoch_) {
                apply_text_change(epoch_, line);
                return true;
            }
        }
        return false;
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

    void satellite(std::string_view code, std::string_view line) {
        const std::uint64_t types = gen_ == 1 ? v1_types_ : system_types_[std::uint8_t(code[0])];
        std::vector<DiffState>& states = table_[code_key(code)];
        values_.clear();
        // Fields are separated by single blanks; the indicator text after the
        // last type is not needed here.
        std::size_t pos = 0;
        for (std::uint64_t k = 0; k < types && pos <= line.size(); ++k) {
            std::size_t blank = line.find(' ', pos);
            if (blank == std::string_view::npos) blank = line.size();
            if (states.size() <= k) states.resize(k + 1);
            values_.push_back(crx_numeric_field(states[k], line.substr(pos, blank - pos)));
            pos = blank + 1;
        }
        // Types past the last value would be trimmed away: stop there.
        std::size_t present = values_.size();
        while (present > 0 && !values_[present - 1]) --present;
        if (gen_ == 3) {
            const std::size_t start = out_.size();
            out_.append(code);
            for (std::size_t k = 0; k < present; ++k) field(k);
            end_line(out_, start);
            return;
        }
        for (std::uint64_t k = 0; k < types; k += 5) {
            const std::size_t start = out_.size();
            for (std::uint64_t j = k; j < std::min<std::uint64_t>(k + 5, present); ++j) field(std::size_t(j));
            end_line(out_, start);
            if (out_.size() > cap_) return;
        }
    }

    void field(std::size_t k) {
        if (values_[k])
            append_value(out_, *values_[k]);
        else
            out_.append(16, ' ');
    }

    LineCursor lines_;
    int gen_;
    std::size_t in_size_;
    std::uint64_t cap_ = 0;
    std::string out_;
    std::string epoch_;
    bool have_epoch_ = false;
    DiffState clock_;
    std::unordered_map<std::uint32_t, std::vector<DiffState>> table_;
    std::uint64_t v1_types_ = 0;
    std::uint64_t system_types_[256] = {};
    std::vector<std::string_view> sats_;
    std::vector<std::optional<std::int64_t>> values_;
    std::size_t epochs_ = 0;
};

std::vector<std::string> epoch_satellites(std::string_view line, std::size_t n, std::size_t first) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < n && first + 3 * k + 3 <= line.size(); ++k) out.emplace_back(line.substr(first + 3 * k, 3));
    return out;
}

} // namespace

std::optional<std::int64_t> crx_numeric_field(DiffState& state, std::string_view field) {
    field = trim(field);
    if (field.empty()) return std::nullopt;
    const std::size_t amp = field.find('&');
    if (amp != std::string_view::npos) {
        const auto order = read_u64(trim(field.substr(0, amp)), true);
        const auto start = read_i64(trim(field.substr(amp + 1)));
        if (!start) return std::nullopt;
        state.order = !order ? 3 : *order == 0 ? 1 : std::int64_t(std::min<std::uint64_t>(*order, 9));
        state.slots.fill(0);
        state.last = *start;
        state.count = 0;
        state.active = true;
        return *start;
    }
    const auto d = read_i64(field);
    if (!d || !state.active) return std::nullopt;
    ++state.count;
    const std::int64_t n = std::int64_t(std::min<std::uint64_t>(std::uint64_t(state.order), state.count));
    state.slots[std::size_t(n)] = *d;
    for (std::int64_t i = n - 1; i >= 1; --i)
        state.slots[std::size_t(i)] = wrapping_add(state.slots[std::size_t(i)], state.slots[std::size_t(i + 1)]);
    state.last = wrapping_add(state.last, state.slots[1]);
    return state.last;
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
    LineCursor lines(text);
    return lines.next(first) && first.find("COMPACT RINEX") != std::string_view::npos;
}

double crinex_version(std::string_view text) {
    std::string_view first;
    LineCursor lines(text);
    if (!lines.next(first)) return 0.0;
    return read_decimal(trim(columns(first, 0, 4))).value_or(0.0);
}

Result<std::string> decode_crinex_v1(std::string_view crx, CrinexStats* stats) { return Decoder(crx, 1).run(stats); }
Result<std::string> decode_crinex_v3(std::string_view crx, CrinexStats* stats) { return Decoder(crx, 3).run(stats); }

} // namespace vorn::gnss
