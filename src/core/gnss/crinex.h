#pragma once
// Compact RINEX (Hatanaka) text back to RINEX observation text: generation 1
// gives RINEX 2, generation 3 gives RINEX 3. Every observation value comes
// back exactly (three decimals); the loss-of-lock and strength indicators
// come back as blanks and the receiver clock offset is dropped, which the
// observation reader never needs. Written lines carry no trailing blanks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn::gnss {

// The state of one numeric field: one observation type of one satellite, or
// the receiver clock. Values are in thousandths of the observation unit.
struct DiffState {
    std::array<std::int64_t, 10> slots{};  // current differences, 1 to `order` (0 unused)
    std::int64_t order = 0;                // differencing order of the arc, 1 to 9
    std::int64_t last = 0;                 // last value rebuilt
    std::uint64_t count = 0;               // differences applied since the arc started
    bool active = false;                   // an arc has been started
    bool gap = false;                      // the last line of its satellite held no value for it
    // Where the decoder checks a code against the satellite's other codes:
    // lines of its satellite are counted from the last place every arc broke.
    std::uint32_t arc_line = 0;            // the satellite's line where the arc started
    bool agreed = false;                   // the arc met the others' codes on one line at least
    std::int32_t apart_line = -1;          // the line since which it stands apart from the others; -1 none
    std::int32_t apart_from = -1;          // the type it was compared with there
};

// What a decoding met. Every value of an epoch follows from the lines
// before it, so after a line lost, added or damaged (an epoch line, clock
// line or satellite line of the wrong shape where one belongs) nothing can
// be trusted: the decoder leaves out
// the epochs around the place, passes over the lines up to the next full
// epoch line ("&" or ">" at its start) and from there writes a value only
// once its arc has started again ("n&v").
struct CrinexStats {
    std::size_t epochs = 0;      // observation epochs written (events not counted)
    std::size_t damaged = 0;     // places where the lines stopped matching
    std::size_t lines_left = 0;  // lines passed over while looking for a full epoch line
    std::size_t epochs_left = 0; // epochs written before a damage was seen, taken back
    // The first damage: lines (from 1) between which the lost or added line
    // lies, and the line where decoding resumed (0: it never did).
    std::size_t damage_from = 0, damage_to = 0, resumed_at = 0;
    std::size_t cut_line = 0;    // line where the text ends inside a line or an epoch; 0 when it does not
    // A difference damaged in place (a digit lost or changed) sends every
    // later value of its arc astray: a code that met the satellite's other
    // codes, then stands apart from them until its arc ends, is left out
    // from the line where the damage best explains its course.
    std::size_t drifted_values = 0;  // code values left out so
    std::size_t drift_line = 0;      // line (from 1) of the first of them; 0 when none
    // "END OF HEADER" unreadable: the header was taken to end before this
    // line (from 1), the first epoch's full line; 0 when it ended as it should.
    std::size_t header_end_line = 0;
};

Result<std::string> decode_crinex_v1(std::string_view crx, CrinexStats* stats = nullptr);
Result<std::string> decode_crinex_v3(std::string_view crx, CrinexStats* stats = nullptr);

// The one note for a damaged text (`file` names it); none when intact.
std::optional<Msg> crinex_damage_note(const CrinexStats& stats, std::string_view file);

// True when the first line says "COMPACT RINEX".
bool is_compact_rinex(std::string_view text);
// The first line's first 4 characters as a number (0 when unreadable).
double crinex_version(std::string_view text);

// One numeric field: "k&v" starts an arc of order k at v, anything else is a
// difference of the arc's order. None for an empty or unreadable field, or a
// difference without an arc; those leave the state as it was.
std::optional<std::int64_t> crx_numeric_field(DiffState& state, std::string_view field);

// The previous text changed by a change text: a blank keeps the character,
// "&" blanks it, anything else replaces it; the text never gets shorter.
std::string crx_text_field(std::string_view previous, std::string_view change);

// The satellite codes of an epoch line: 3 characters each from position 32
// (generation 1) or 41 (generation 3); codes past the line's end left out.
std::vector<std::string> crx1_epoch_satellites(std::string_view epoch_line, std::size_t n);
std::vector<std::string> crx3_epoch_satellites(std::string_view epoch_line, std::size_t n);

} // namespace vorn::gnss
