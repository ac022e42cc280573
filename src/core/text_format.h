#pragma once
// Number, duration and clock texts in the user's language, the colours the
// timing service gives as hex text, and the channel search filter.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "core/docs/curve_doc.h"

namespace vorn {

// `decimals` fixed decimals, every "-" as the minus sign U+2212, and in French
// (language flag 0) a decimal comma.
std::string format_signed_number(unsigned decimals, std::uint8_t language, double value);

// A number in exponent form written plainly: `decimals` decimals in the
// mantissa, then "e" and the exponent without a plus sign or leading zeros
// (1.234e-5, 2.000e0, -6.500e12); "nan", "inf" or "-inf" when not finite. Not
// localised: the number localiser turns it into 1,234e-5, the exponent's
// minus staying a hyphen because it follows a letter.
std::string format_plain_exponent(double value, unsigned decimals);

// "89 s", "2 min", "1 h 05": seconds, minutes below 90 min, then hours and minutes.
std::string format_duration_short(double seconds);

// Lap times: "45.123", "1:05.123", "10:00.000"; "—" when not finite. The
// seconds are rounded to the millisecond before the minutes are taken, so
// 59.9996 s reads 1:00.000. A negative time gets the minus sign.
std::string format_lap_time(double seconds);
// format_lap_time with the decimal comma in French (language 0).
std::string lap_time_text(std::uint8_t language, double seconds);

// An instant (s since 1970-01-01 UTC, cut to whole seconds toward zero) with a
// strftime pattern; empty outside the calendar's range.
std::string format_chrono_datetime(double utc_seconds, const char* pattern);

// "dd/mm/YYYY HH:MM:SS → HH:MM:SS UTC", or the no-clock text.
std::string format_utc_clock(std::optional<std::pair<double, double>> span);

// "#RRGGBB" (any number of leading '#', either case) as an opaque colour;
// grey (160, 160, 160) for anything else.
Rgba parse_hex_colour(std::string_view text);

// Indices of the channels whose lower-cased name contains the trimmed,
// lower-cased search text (all when it is empty), optionally sorted A to Z
// (names_less_ci, stable). Lower case is the full Unicode one.
std::vector<std::size_t> filter_channel_list(const std::vector<Channel>& channels, std::string_view search,
                                             bool a_to_z);

} // namespace vorn
