#pragma once
// What the RINEX and Compact RINEX readers share: line-by-line reading of a
// text, the header label, trimming, number reading and the GPS calendar.
// RINEX is an ASCII column format, so positions here are byte positions.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::gnss {

// Lines of a text, each without its "\n" and without a "\r" just before it.
// A text that does not end with "\n" still gives its last line.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool done() const { return p_ == end_; }
    bool next(std::string_view& line) {
        if (p_ == end_) return false;
        const char* nl = static_cast<const char*>(std::memchr(p_, '\n', std::size_t(end_ - p_)));
        const char* stop = nl ? nl : end_;
        std::size_t len = std::size_t(stop - p_);
        if (len > 0 && p_[len - 1] == '\r') --len;
        line = std::string_view(p_, len);
        unterminated_ = !nl && len == std::size_t(stop - p_);
        p_ = nl ? nl + 1 : end_;
        ++number_;
        return true;
    }
    // The number (from 1) of the line `next` gave last; 0 before the first.
    std::size_t number() const { return number_; }
    // Whether the line `next` gave last is the text's last and has no line
    // end: a text cut inside that line, or one written without a final end.
    bool unterminated() const { return unterminated_; }
    // Passes over up to `n` lines; false when the text ended first.
    bool skip(std::uint64_t n) {
        std::string_view unused;
        for (std::uint64_t i = 0; i < n; ++i)
            if (!next(unused)) return false;
        return true;
    }

private:
    const char* p_;
    const char* end_;
    std::size_t number_ = 0;
    bool unterminated_ = false;
};

// The text after a UTF-8 byte-order mark that some editors put first.
inline std::string_view without_bom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// Whether a text's last line, read without its line end, was cut inside a
// value: its fixed 16-column fields start at `first` (F14.3, then two
// indicator columns), and the line stops inside a field's number (writers
// end a line after a number, its indicators or its code), or before `first`.
inline bool cut_inside_field(std::string_view line, std::size_t first) {
    if (line.size() <= first) return !line.empty() && line.size() < first;
    const std::size_t in_field = (line.size() - first) % 16;
    return in_field != 0 && in_field < 14;
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space (blank, tab, line and page breaks) removed at both ends.
std::string_view trim(std::string_view s);
// Trailing blanks removed.
std::string_view trim_end_blanks(std::string_view s);

// [start, end) of a line, cut at its end (empty when it starts past it).
inline std::string_view columns(std::string_view line, std::size_t start, std::size_t end) {
    if (start >= line.size()) return {};
    return line.substr(start, std::min(end, line.size()) - start);
}

// The label of a header line: the text from the 61st character on, trimmed.
inline std::string_view header_label(std::string_view line) { return trim(columns(line, 60, line.size())); }

// The next blank-separated token of `rest`, which moves past it; empty at the end.
std::string_view next_token(std::string_view& rest);

// A whole text (not trimmed) as a decimal number: optional sign, digits with
// an optional point, optional exponent. Infinities and NaN are not numbers here.
std::optional<double> read_decimal(std::string_view s);
// A whole text (not trimmed) as a signed 64-bit integer: optional "+" or "-",
// digits, no overflow.
std::optional<std::int64_t> read_i64(std::string_view s);
// Digits only (a leading "+" allowed when `plus`), no overflow.
std::optional<std::uint64_t> read_u64(std::string_view s, bool plus = false);

// Seconds since 1970-01-01 of a calendar date and time of day, counted
// without leap seconds; none for an impossible date or time (years 1-9999).
std::optional<double> calendar_seconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                       std::int64_t minute, double second);

// The version of a RINEX header ("RINEX VERSION / TYPE": its first 9
// characters), 0 when the line is absent or the number unreadable.
double rinex_header_version(std::string_view text);

// A number in its shortest form: 3 for 3.0, 2.11 for 2.11.
std::string shortest_number(double v);

// The codes of one satellite differ by the ionosphere and the receiver's
// biases: metres, a hundred at the very worst. Codes further apart than five
// times that hold a damaged value (metres).
constexpr double kMaxCodeSpread = 500.0;

} // namespace vorn::gnss
