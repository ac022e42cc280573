/*
 * Checks and repairs UTF-8, trims cells, and parses decimal numbers and timestamps; it also
 * formats Unix seconds as a date. The check and the repair share one sequence recogniser, so they
 * agree on which bytes are well formed. Whole-cell parsers reject trailing text, while the prefix
 * parsers advance the caller's pointer and leave what follows to the caller. Dates go through a
 * day count from 1970-01-01, using two calendar conversions that are inverses of each other.
 */
#include "core/import/cells.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace vorn {
namespace {

// Length of the well-formed UTF-8 sequence at p, or 0.
inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    // Needs p < end. E2 82 AC gives 3. A stray continuation byte, the leads C0 and C1 (overlong)
    // and F5 upwards fall through to 0.
    const unsigned b = p[0];
    if (b < 0x80) return 1;
    const size_t avail = size_t(end - p);
    if (b >= 0xC2 && b <= 0xDF) return avail >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if (b == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (b == 0xED && p[1] >= 0xA0) return 0; // surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if (b == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b == 0xF4 && p[1] >= 0x90) return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// Byte length of a white-space code point starting at s[i], or 0.
size_t space_at(std::string_view s, size_t i) {
    // Held as unsigned because plain char may be signed, and a negative value would never equal
    // 0xC2 or the other leads.
    const unsigned char b = s[i];
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    const size_t n = s.size() - i;
    if (b == 0xC2 && n >= 2) {
        const unsigned char c = s[i + 1];
        return c == 0x85 || c == 0xA0 ? 2 : 0;
    }
    if (n < 3) return 0;
    const unsigned char c1 = s[i + 1], c2 = s[i + 2];
    if (b == 0xE1) return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
    // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F. The zero-width space U+200B ends in 8B
    // and is not counted.
    if (b == 0xE2 && c1 == 0x80) return (c2 <= 0x8A && c2 >= 0x80) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
    if (b == 0xE2 && c1 == 0x81) return c2 == 0x9F ? 3 : 0;
    if (b == 0xE3) return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
    return 0;
}

// Byte length of a white-space code point ending at s[end - 1], or 0.
size_t space_before(std::string_view s, size_t end) {
    // Needs end >= 1. A last byte of 0x80 or above can only close a two- or three-byte space, so
    // space_at is asked from two, then three bytes back. The length must match exactly: a blank
    // followed by a stray byte gives 1, not 2, and is refused.
    const unsigned char b = s[end - 1];
    if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D) ? 1 : 0;
    if (end >= 2 && space_at(s, end - 2) == 2) return 2;
    if (end >= 3 && space_at(s, end - 3) == 3) return 3;
    return 0;
}

// Reads 1..max_digits decimal digits at p; none when there is no digit.
inline bool read_digits(const char*& p, const char* end, int min_digits, int max_digits, std::int64_t& out) {
    std::int64_t v = 0;
    int n = 0;
    // The digit limit also keeps `v` from overflowing. Characters below '0' wrap to large unsigned
    // values, so one comparison checks both ends. `p` moves even when too few digits are found.
    while (p < end && n < max_digits && unsigned(*p - '0') < 10) {
        v = v * 10 + (*p - '0');
        ++p;
        ++n;
    }
    out = v;
    return n >= min_digits;
}

inline bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

bool valid_utf8(const char* first, const char* last) {
    auto p = reinterpret_cast<const unsigned char*>(first);
    auto end = reinterpret_cast<const unsigned char*>(last);
    while (p < end) {
        // Plain ASCII is the rule in recordings: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // A byte outside ASCII has its top bit set, so one mask tests all eight in any byte
            // order. The sequence is then checked singly before the fast path resumes.
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        // The fast path may have stopped exactly at the end, where utf8_sequence must not read.
        if (p >= end) break;
        const size_t n = utf8_sequence(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
        const size_t n = utf8_sequence(p, end);
        if (n) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        out += "\xEF\xBF\xBD";
        // Skip the maximal ill-formed prefix: the lead byte and the
        // continuation bytes that could still have belonged to it.
        const unsigned b = *p;
        // For E2 82 41 three bytes are wanted but 41 is no continuation: two are skipped, one
        // U+FFFD is written, and "A" survives.
        const size_t want = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
        size_t skip = 1;
        while (skip < want && p + skip < end && (p[skip] & 0xC0) == 0x80) ++skip;
        p += skip;
    }
    return out;
}

std::string_view trim_unicode_space(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b) {
        const size_t n = space_at(s.substr(0, b), a);
        if (!n) break;
        a += n;
    }
    while (b > a) {
        // Cutting the view at `a` keeps this pass off bytes already trimmed in front. A cell of
        // blanks only ends as an empty view.
        const size_t n = space_before(s.substr(a, b - a), b - a);
        if (!n) break;
        b -= n;
    }
    return s.substr(a, b - a);
}

std::optional<double> parse_decimal_cell(std::string_view cell) {
    const char* p = cell.data();
    const char* end = p + cell.size();
    if (p == end) return std::nullopt;
    // fast_float takes a leading minus only; one plus sign is ours to skip.
    if (*p == '+') {
        ++p;
        // Without this test "+-5" would be read as -5.
        if (p == end || *p == '+' || *p == '-') return std::nullopt;
    }
    double v = 0;
    auto r = fast_float::from_chars(p, end, v);
    // The whole cell must be used: "12.5km" and "3,5" are refused. "nan" and "inf" are accepted,
    // so callers needing a finite value must test for it.
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return v;
}

std::optional<std::int64_t> read_micro_fraction(const char*& p, const char* end) {
    std::int64_t micros = 0;
    if (p < end && *p == '.') {
        ++p;
        int n = 0;
        // Digits after the sixth are consumed but dropped: ".1234567" gives 123456. Short
        // fractions are scaled up, so ".5" gives 500000; no dot gives 0, and a dot without digits
        // fails.
        for (; p < end && unsigned(*p - '0') < 10; ++p, ++n)
            if (n < 6) micros = micros * 10 + (*p - '0');
        if (n == 0) return std::nullopt;
        for (int k = n; k < 6; ++k) micros *= 10;
    }
    return micros;
}

std::optional<std::int64_t> parse_logger_datetime_prefix(const char*& p, const char* end) {
    std::int64_t y, mo, d, h, mi, s;
    if (!read_digits(p, end, 4, 4, y) || p == end || *p++ != '-') return std::nullopt;
    if (!read_digits(p, end, 1, 2, mo) || p == end || *p++ != '-') return std::nullopt;
    // The blank is checked but not consumed; the loop below takes it along with any others.
    if (!read_digits(p, end, 1, 2, d) || p == end || *p != ' ') return std::nullopt;
    while (p < end && *p == ' ') ++p;  // lenient: several blanks between date and time
    if (!read_digits(p, end, 1, 2, h) || p == end || *p++ != ':') return std::nullopt;
    if (!read_digits(p, end, 1, 2, mi) || p == end || *p++ != ':') return std::nullopt;
    if (!read_digits(p, end, 1, 2, s)) return std::nullopt;
    const std::optional<std::int64_t> micros_read = read_micro_fraction(p, end);
    if (!micros_read) return std::nullopt;
    const std::int64_t micros = *micros_read;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDays.
    if (mo < 1 || mo > 12 || d < 1) return std::nullopt;
    const unsigned mdays = kDays[mo - 1] + (mo == 2 && is_leap(y) ? 1 : 0);
    // A leap second (:60) is accepted and lands on the next minute's :00.
    if (unsigned(d) > mdays || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const std::int64_t days = days_from_civil(y, unsigned(mo), unsigned(d));
    // Microseconds since 1970-01-01 with no time zone applied: 1970-01-02 00:00:01.5 gives
    // 86400000000 + 1500000 = 86401500000.
    return ((days * 24 + h) * 60 + mi) * 60'000'000 + s * 1'000'000 + micros;
}

std::optional<std::int64_t> parse_logger_datetime(std::string_view cell) {
    const char* p = cell.data();
    const char* end = p + cell.size();
    auto t = parse_logger_datetime_prefix(p, end);
    if (!t || p != end) return std::nullopt;
    return t;
}

// Howard Hinnant's civil-calendar algorithms.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    // Division rounds towards zero, so negative years are shifted first to round down: year -1
    // falls in era -1 as year 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01 counted from
    // 0000-03-01. For that date: era 4, year 369, day 306 of the year, so 584388 + 135080 - 719468
    // = 0.
    return era * 146097 + std::int64_t(doe) - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Removes the leap days before dividing by 365. The last term matters on the era's final day,
    // 146096, which would otherwise give year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

std::optional<std::string> format_utc_seconds_iso(double seconds) {
    // The calendar range of the original program (chrono's NaiveDateTime).
    constexpr double kLimit = 8.3e12;  // a little beyond year 262143 in seconds
    // Tested before the cast below, since converting a NaN or a value too large for the integer is
    // undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimit) return std::nullopt;
    const std::int64_t whole = std::int64_t(seconds);  // towards zero
    std::int64_t days = whole / 86400, rem = whole % 86400;
    // The remainder takes the sign of `whole`: -1 gives day 0 and -1 s, corrected to day -1 and
    // 86399 s, or 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    const CivilDate c = civil_from_days(days);
    // kLimit lets through some years beyond the range, so the exact bound is checked on the year
    // itself.
    if (c.year < -262144 || c.year > 262143) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, rem / 3600, rem / 60 % 60,
                       rem % 60);
}

} // namespace vorn
