/*
 * Turns numbers, durations, dates and lap times into display text, and interprets typed text as a
 * colour or a channel search. The number formatters take a plain fmt result and adjust its
 * characters, such as the minus sign or the decimal comma used for language 0. Input that cannot
 * be shown gets a fixed substitute: a dash for a non-finite lap time, an empty string for a date
 * out of range, grey for a malformed colour.
 */
#include "core/text_format.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/name_order.h"
#include "core/text_case.h"

namespace vorn {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string format_signed_number(unsigned decimals, std::uint8_t language, double value) {
    // Capping before the cast keeps a huge unsigned count from turning into a negative precision,
    // which fmt rejects.
    const int d = static_cast<int>(std::min(decimals, 65535u));
    std::string plain = fmt::format("{:.{}f}", value, d);
    // A value that rounds to zero reads 0,00, not −0,00.
    if (!plain.empty() && plain[0] == '-' && plain.find_first_of("123456789") == std::string::npos) plain.erase(0, 1);
    std::string out;
    out.reserve(plain.size() + 4);
    for (char c : plain) {
        if (c == '-')
            out += "\u2212";
        else if (c == '.' && language == 0)
            out += ',';
        else
            out += c;
    }
    return out;
}

std::string format_plain_exponent(double value, unsigned decimals) {
    const int d = static_cast<int>(std::min(decimals, 300u));
    std::string s = fmt::format("{:.{}e}", value, d);
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;  // nan, inf
    // fmt writes a sign and at least two exponent digits, so "1.5e+03" becomes "1.5e3" and "2e-07"
    // becomes "2e-7". The loop stops before the last digit, which leaves "e0" for a zero exponent.
    std::size_t digits = e + 1;
    if (s[digits] == '+') s.erase(digits, 1);
    else if (s[digits] == '-') ++digits;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
    return s;
}

std::string format_duration_short(double seconds) {
    // The sign is dropped. Just under each limit the smaller unit remains: 89 gives "89 s", 5399
    // gives "90 min" and 5400 gives "1 h 30".
    const double a = std::abs(seconds);
    if (a < 90.0) return fmt::format("{:.0f} s", a);
    if (a < 5400.0) return fmt::format("{:.0f} min", a / 60.0);
    double h = std::floor(a / 3600.0);
    // For 7190 s this is 3590 / 60 = 59.83, rounded to 60; the carry below turns it into "2 h 00"
    // instead of "1 h 60".
    double m = std::round((a - 3600.0 * h) / 60.0);
    // Less than half a minute short of a whole hour rounds up to it.
    if (m >= 60.0) {
        h += 1.0;
        m -= 60.0;
    }
    return fmt::format("{:.0f} h {:02.0f}", h, m);
}

std::string format_chrono_datetime(double utc_seconds, const char* pattern) {
    // About ±262 000 years: past that there is no calendar date to show.
    constexpr double kLimit = 8.2e12;
    // Written as a negated comparison so that NaN is turned away too; converting it to an integer
    // time would be undefined.
    if (!(std::abs(utc_seconds) <= kLimit)) return {};
    const std::time_t t = static_cast<std::time_t>(std::trunc(utc_seconds));
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[128];
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

std::string format_utc_clock(std::optional<std::pair<double, double>> span) {
    if (!span) return tr("(pas d'horloge UTC)", "(no UTC clock)");
    return fmt::format("{} \u2192 {} UTC", format_chrono_datetime(span->first, "%d/%m/%Y %H:%M:%S"),
                       format_chrono_datetime(span->second, "%H:%M:%S"));
}

Rgba parse_hex_colour(std::string_view text) {
    constexpr Rgba kGrey{160, 160, 160, 255};
    std::string_view s = trim(text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // Only the six-digit form is read; a short form such as "#fff" gives grey.
    if (s.size() != 6) return kGrey;
    std::uint32_t v = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0) return kGrey;
        // Each digit shifts the earlier ones up by four bits, so "ff8000" ends as 0xFF8000. The
        // casts below keep the low byte of each shift: 255, 128, 0.
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return Rgba{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v),
                255};
}

std::vector<std::size_t> filter_channel_list(const std::vector<Channel>& channels, std::string_view search,
                                             bool a_to_z) {
    const std::string needle = to_lower(trim_unicode(search));
    std::vector<std::size_t> out;
    // Keys are stored by channel index, not by position in `out`, because the sort below looks
    // them up with the indices it compares. Channels with equal keys keep their original order.
    std::vector<std::string> names(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        names[i] = name_sort_key(channels[i].name);
        if (needle.empty() || names[i].find(needle) != std::string::npos) out.push_back(i);
    }
    // names_less_ci on keys lowered once per channel.
    if (a_to_z)
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    return out;
}

std::string format_lap_time(double x) {
    if (!std::isfinite(x)) return "\u2014";
    // Rounding to whole milliseconds before splitting lets the carry reach the minutes: 59.9996
    // becomes 60000 ms and reads "1:00.000", not "60.000".
    const double ms_total = std::round(std::fabs(x) * 1000.0);
    const double m = std::floor(ms_total / 60000.0);
    const double s = (ms_total - m * 60000.0) / 1000.0;
    // A negative time that rounds to zero loses its sign, so -0.0004 reads "0.000".
    const std::string sign = x < 0 && ms_total > 0 ? "\u2212" : "";
    if (m == 0) return fmt::format("{}{:.3f}", sign, s);
    // The seconds are padded to six characters, so 65.25 reads "1:05.250".
    return fmt::format("{}{:.0f}:{:06.3f}", sign, m, s);
}

std::string lap_time_text(std::uint8_t language, double seconds) {
    std::string t = format_lap_time(seconds);
    if (language == 0) std::replace(t.begin(), t.end(), '.', ',');
    return t;
}

} // namespace vorn
