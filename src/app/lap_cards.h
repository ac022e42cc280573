#pragma once
// The lap bar's cards: what one card shows (label, time, delta and sector
// times against the reference lap, best marks, speed), the lap bar's inputs
// (its reference lap and the session's best sectors) and the card's frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// Neither the out lap nor the in lap: lap zero or a timed lap.
bool is_numbered_lap(const Lap& lap, std::size_t lap_count);

// The lap bar's reference: the chosen lap when set, else the fastest numbered
// lap (the first among equal durations); none when there is no such lap.
std::optional<std::size_t> lap_bar_reference(const std::vector<Lap>& laps, std::optional<std::size_t> chosen);

// Per sector position, the smallest positive finite time over the numbered
// laps whose series has the full sector count (the longest series); +∞ at a
// position no lap fills.
std::vector<double> best_over_full_laps(const std::vector<Lap>& laps, const std::vector<std::vector<double>>& sectors);

// Width of a card from the widths of its sector cells (each the wider of its
// "S{n}" caption and its time): the cells plus a 12 px gap between each two,
// at least 150 px, rounded up. `scale` is the interface zoom.
float lap_card_width(std::span<const float> cell_widths, float scale = 1.0f);

struct LapCardResponse {
    bool hovered = false;
    bool clicked = false;
    bool double_clicked = false;
    bool right_clicked = false;
};

// Draws one card at the cursor; `highlight` paints the bar on its left edge
// (a ticked lap's colour in compare mode, the cursor's lap otherwise).
LapCardResponse lap_card(std::size_t index, const LapCard& card, bool current, std::optional<ui::Rgba> highlight);

} // namespace vorn
