#pragma once
// The lap panel's cards: what one card shows (label, time, delta and sector
// times against the reference lap, best marks, speed), the panel's inputs
// (its reference lap and the session's best sectors), and the card itself
// (frame, contents, sector table; drawn in lap_card_body.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.h"
#include "framework/palette.h"

namespace vorn {

enum class Pace : std::uint8_t { Equal = 0, Faster = 1, Slower = 2 };

struct SectorCell {
    std::string text;  // duration, or running total in cumulative mode
    std::size_t number = 1;  // 1-based
    double start = 0.0, end = 0.0;  // s on the recording's time axis
    bool best = false;
    Pace pace = Pace::Equal;
};

struct LapDelta {
    enum Kind : std::uint8_t { Reference, StandingStart, Out, In, Text };
    Kind kind = Reference;
    std::string text;  // Text only: "+0.30", "−0.30"
};

struct LapCard {
    std::string label;
    std::string time_text;
    std::vector<SectorCell> sectors;  // empty below two sectors
    std::optional<std::string> speed_text;
    LapDelta delta;
    Pace pace = Pace::Equal;
    bool numbered = false;  // standing-start or timed
    bool timed = false;
    bool best = false;  // the recording's fastest timed lap
};

// Lap `index` of `laps` against lap `reference`. `sectors` and `speeds` are by
// lap index and may be shorter than `laps`. A reference outside the list
// compares the lap to nothing (no delta text, all paces Equal).
LapCard lap_times_summary(std::size_t index, const std::vector<Lap>& laps,
                          const std::vector<std::vector<double>>& sectors, const std::vector<double>& speeds,
                          std::size_t reference, const std::vector<double>& best_sectors, bool cumulative,
                          std::uint8_t language);

// Entry i is d0 + … + di.
std::vector<double> cumulative_times(const std::vector<double>& durations);

// The lap panel's reference: the chosen lap when it names a lap of the list;
// else the best lap (best_lap_index: the fastest complete lap); else, with
// only partial laps, the fastest of them (the earlier on a tie). Complete
// laps always win over partial ones. None without laps.
std::optional<std::size_t> lap_bar_reference(const std::vector<Lap>& laps, std::optional<std::size_t> chosen);

// Per sector position, the smallest finite time over the complete laps whose
// series has the largest sector count found among complete laps; +∞ at a
// position where none is finite. Empty when that count is below two: there
// are then no best sectors and no theoretical best.
std::vector<double> best_over_full_laps(const std::vector<Lap>& laps, const std::vector<std::vector<double>>& sectors);

// Width of a card's contents from the widths of its sector cells (each the
// wider of its "S{n}" caption and its time): the cells plus a 12 px gap
// between each two, at least 150 px, rounded up. `scale` is the interface zoom.
float lap_card_width(std::span<const float> cell_widths, float scale = 1.0f);

// What the second line of a card says: the delta text, or why there is none
// ("référence", "tour de sortie", "tour de rentrée", "départ arrêté").
std::string lap_note_text(const LapCard& card);

// A card's size in pixels, frame included, before it is drawn: the lap panel
// lays out and skips the cards out of view with it. `sector_row`: some lap of
// the recording has a sector table, so every card keeps room for one.
struct LapCardSize {
    float content_width = 0;  // inside the margins
    float width = 0, height = 0;
};
LapCardSize lap_card_size(const LapCard& card, bool sector_row);
// Every font size a card measures with is baked at the current zoom (until
// then the sizes come from the nearest baked size).
bool lap_card_fonts_baked();

struct LapCardResponse {
    bool hovered = false;
    bool clicked = false;        // primary click on the card, off its sector cells
    bool shift = false;          // Shift was held for that click
    bool right_clicked = false;  // anywhere on the card, sector cells included
    std::optional<std::pair<double, double>> sector;  // a clicked sector's start and end
};

// Draws one card at the cursor, identified by "carte_tour" and `index`:
// frame, contents and, when `highlight` is set, the marker bar on its left
// edge (a compared lap's colour in comparison mode, the cursor's lap otherwise).
LapCardResponse lap_card(std::size_t index, const LapCard& card, bool current, std::optional<ui::Rgba> highlight,
                         bool sector_row);

} // namespace vorn
