#pragma once
// Reading single cells of recording files: UTF-8 checks, Unicode trimming,
// decimal numbers and logger date-times, plus the UTC calendar arithmetic the
// readers and the merge share. Pure functions over byte ranges; nothing here
// allocates except lossy_utf8 and the formatting helpers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// True when [p, end) is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(const char* p, const char* end);
inline bool valid_utf8(std::string_view s) { return valid_utf8(s.data(), s.data() + s.size()); }

// Decodes UTF-8, replacing each maximal invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Strips the Unicode White_Space set from both ends (tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). Input need not be valid UTF-8; bytes that are not white
// space are never touched.
std::string_view trim_unicode_space(std::string_view s);

// A whole cell read as a decimal number: optional sign, digits with an
// optional point (at least one digit), optional exponent; or inf, infinity,
// nan in any case. Anything else, and an empty cell, gives none. The cell is
// not trimmed here.
std::optional<double> parse_decimal_cell(std::string_view cell);

// Microseconds since 1970-01-01T00:00:00Z of "%Y-%m-%d %H:%M:%S%.f" (UTC, no
// zone). Fields after the year may have one or two digits; the fraction is
// truncated to microseconds and digits past the ninth are ignored. None for
// any other text or an impossible date or time. Not trimmed here.
std::optional<std::int64_t> parse_logger_datetime(std::string_view cell);
// The same read from p onwards, leaving p after the text it took (the caller
// checks what follows).
std::optional<std::int64_t> parse_logger_datetime_prefix(const char*& p, const char* end);

// An optional ".digits" seconds fraction from p onwards, in microseconds
// (digits past the sixth ignored); 0 without a dot, none for a bare dot.
std::optional<std::int64_t> read_micro_fraction(const char*& p, const char* end);

// Proleptic Gregorian calendar ↔ days since 1970-01-01.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
struct CivilDate { std::int64_t year; unsigned month, day; };
CivilDate civil_from_days(std::int64_t days);

// "%Y-%m-%d %H:%M:%S" of whole UTC seconds (cut towards zero), or none when
// the instant lies outside years −262144 … 262143 or is not finite.
std::optional<std::string> format_utc_seconds_iso(double seconds);

} // namespace vorn
