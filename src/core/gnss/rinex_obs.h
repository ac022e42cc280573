#pragma once
// RINEX 2 and 3 observation text → the header's approximate position and,
// for every epoch inside a time window, the GPS satellites' L1 and L2 code
// pseudoranges. Phases, Doppler, strengths and other constellations are
// passed over. The reader takes text: gzip and Compact RINEX are undone first.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn::gnss {

struct SatObs {
    std::uint8_t prn = 0;       // GPS satellite number
    double p1 = 0;              // L1 code pseudorange (m), never 0
    std::optional<double> p2;   // L2 code pseudorange (m)
};

struct ObsEpoch {
    std::vector<SatObs> sats;  // in file order, at least one
    double t = 0;              // GPS seconds since 1970-01-01, no leap seconds
};

struct RinexObs {
    std::optional<std::array<double, 3>> approx;  // header position, ECEF metres
    std::vector<ObsEpoch> epochs;                 // in file order
    // Epochs inside the window that list fewer satellites than their ">"
    // line announces (the next ">" line, or the end of the text, came first).
    std::size_t short_epochs = 0;
};

// Epochs outside [win_start, win_end] (GPS seconds, bounds kept) are read
// past but not kept.
Result<RinexObs> parse_rinex_obs(std::string_view text, double win_start, double win_end);

// Reads each text in turn, appending its epochs; `approx` takes the first
// position found and keeps it; `short_epochs`, when given, grows by each
// text's count. Stops at the first failure, which it returns.
Result<void> parse_rinex_obs_files(const std::vector<std::string>& texts, double win_start, double win_end,
                                   std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx,
                                   std::size_t* short_epochs = nullptr);

// The note for epochs shorter than announced; none when there are none.
std::optional<Msg> short_epochs_note(std::size_t count);

// For each code of `codes`, in that order, its index in `header_types` when present.
std::vector<std::size_t> rinex_type_positions(const std::vector<std::string_view>& codes,
                                              const std::vector<std::string>& header_types);

// Characters [start, end) of a line, blanks removed, as a signed integer;
// none when the line is too short or the text is not an integer.
std::optional<std::int64_t> parse_fixed_column_i64(std::string_view line, std::size_t start, std::size_t end);

} // namespace vorn::gnss
