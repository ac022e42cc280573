/*
 * Cuts views out of a RINEX text and turns them into numbers and dates. The trimming and token
 * functions copy nothing, so the text behind a view must outlive it. The number readers take a
 * whole field or fail, so padding is trimmed first, as rinex_header_version does. No state is kept
 * between calls.
 */
#include "core/gnss/rinex_text.h"

#include <cmath>
#include <limits>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include "core/import/cells.h"

namespace vorn::gnss {

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string_view trim_end_blanks(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return s.substr(0, e);
}

std::string_view next_token(std::string_view& rest) {
    std::size_t b = 0;
    while (b < rest.size() && is_blank(rest[b])) ++b;
    std::size_t e = b;
    while (e < rest.size() && !is_blank(rest[e])) ++e;
    // The blank that ends the token stays in `rest` for the next call to skip: "  G01 C1" gives
    // "G01" and leaves " C1".
    const std::string_view token = rest.substr(b, e - b);
    rest.remove_prefix(e);
    return token;
}

std::optional<double> read_decimal(std::string_view s) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        // fast_float takes no leading "+", so it is removed above; without this test "+-5" would
        // then read as -5.
        if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto r = fast_float::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that does not fit, so the end check refuses "1.5x";
    // it also parses "inf" and "nan", which isfinite refuses.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> read_u64(std::string_view s, bool plus) {
    if (plus && !s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, std::uint64_t(c - '0'), &v))
            return std::nullopt;
    }
    return v;
}

std::optional<std::int64_t> read_i64(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // The sign is already gone and read_u64 takes no other here, so "--5" fails.
    const auto mag = read_u64(s);
    if (!mag) return std::nullopt;
    constexpr std::uint64_t kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (neg) {
        if (*mag > kMax + 1) return std::nullopt;
        // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is
        // returned directly.
        return *mag == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(*mag);
    }
    if (*mag > kMax) return std::nullopt;
    return std::int64_t(*mag);
}

std::optional<double> calendar_seconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                       std::int64_t minute, double second) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDays.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > month_days || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    // A leap second (60.x) can stand in a UTC-stamped file; anything further cannot.
    if (!(second >= 0 && second < 61)) return std::nullopt;
    const std::int64_t days = days_from_civil(year, unsigned(month), unsigned(day));
    // Second 60 runs into the next minute: 23:59:60 equals 00:00:00 of the next day.
    return double(days) * 86400.0 + double(hour * 3600 + minute * 60) + second;
}

double rinex_header_version(std::string_view text) {
    // A byte-order mark would shift the first line's columns by three bytes.
    LineCursor lines(without_bom(text));
    std::string_view line;
    while (lines.next(line)) {
        const std::string_view label = header_label(line);
        // The first version line decides, even when its number is unreadable.
        if (label == "RINEX VERSION / TYPE") return read_decimal(trim(columns(line, 0, 9))).value_or(0.0);
        if (label == "END OF HEADER") break;
    }
    return 0.0;
}

std::string shortest_number(double v) { return fmt::format("{}", v); }

} // namespace vorn::gnss
