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

// What a damaged text lost. Lines that do not fit the epoch they stand in
// are never read as observations: the reader re-synchronises at the next
// epoch line and counts what it left out.
struct ObsDamage {
    // Version 3 epochs inside the window listing fewer satellites than their
    // ">" line announces (the next ">" line, the end of the text or a
    // satellite met twice came first): the satellites listed are kept.
    std::size_t short_epochs = 0;
    // Version 2 epochs inside the window whose observation lines do not match
    // their epoch line (one lost or one too many): left out whole.
    std::size_t left_out_epochs = 0;
    // Version 3 epochs whose ">" line holds a date that cannot be read or
    // cannot be (month 13, minute 65): left out with their lines.
    std::size_t undated_epochs = 0;
    // Lines that belong to no epoch (after an epoch's last line and before
    // the next epoch line, or a satellite's second line in one epoch).
    std::size_t stray_lines = 0;
    // Epochs inside the window dated out of sequence: not after the epoch
    // before, or after the two epochs that follow it (a changed digit moves
    // an epoch by seconds or years; a repeated epoch is read once).
    std::size_t out_of_sequence = 0;
    // Code values whose F14.3 field is out of shape (decimal point out of
    // place, a digit lost) or whose pseudorange no GNSS signal can have:
    // each left out as if blank.
    std::size_t bad_values = 0;
    // "END OF HEADER" unreadable: the header was taken to end before this
    // line (from 1), the first epoch's; 0 when the header ended as it should.
    std::size_t header_end_line = 0;
    std::size_t first_line = 0;  // line (from 1) of the first damage; 0 when none
    bool cut = false;            // the text ends inside a value of its last line, which was left out

    bool any() const {
        return short_epochs || left_out_epochs || undated_epochs || stray_lines || out_of_sequence || bad_values || header_end_line ||
               cut;
    }
};

struct RinexObs {
    std::optional<std::array<double, 3>> approx;  // header position, ECEF metres
    std::vector<ObsEpoch> epochs;                 // in file order
    ObsDamage damage;
};

// Epochs outside [win_start, win_end] (GPS seconds, bounds kept) are read
// past but not kept.
Result<RinexObs> parse_rinex_obs(std::string_view text, double win_start, double win_end);

// Reads each text in turn, appending its epochs; `approx` takes the first
// position found and keeps it; `damage`, when given, adds up each text's
// counts (the first line is the first damaged text's). Stops at the first
// failure, which it returns.
Result<void> parse_rinex_obs_files(const std::vector<std::string>& texts, double win_start, double win_end,
                                   std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx,
                                   ObsDamage* damage = nullptr);

// The one note for a damaged text; none when nothing was left out.
std::optional<Msg> obs_damage_note(const ObsDamage& damage);

// For each code of `codes`, in that order, its index in `header_types` when present.
std::vector<std::size_t> rinex_type_positions(const std::vector<std::string_view>& codes,
                                              const std::vector<std::string>& header_types);

// Characters [start, end) of a line, blanks removed, as a signed integer;
// none when the line is too short or the text is not an integer.
std::optional<std::int64_t> parse_fixed_column_i64(std::string_view line, std::size_t start, std::size_t end);

} // namespace vorn::gnss
