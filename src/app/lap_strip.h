#pragma once
// The lap strip of the menu bar: one button per lap, toggling it in the
// selection, with its marker and the marker menu; "Tout" / "All" while laps
// are selected. It only reports; App::apply_lap_strip carries out.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/dataset.h"

namespace vorn {

struct LapStripResults;

// The button's text: the lap's label, and "·" and the marker's name when the
// lap carries a marker that reads otherwise ("3·BEST", "4·IN"; "IN" once for
// the last lap marked IN). `tags` may be shorter than the lap list.
std::string lap_strip_text(std::span<const Lap> laps, std::size_t i, std::span<const std::uint8_t> tags);

// Draws the buttons in a row at the cursor and fills `results`; only the
// buttons that fit whole in `room` pixels.
void show_lap_strip(std::span<const Lap> laps, std::span<const std::size_t> selected,
                    std::span<const std::uint8_t> tags, LapStripResults& results,
                    float room = std::numeric_limits<float>::max());

// The width show_lap_strip's row takes, in pixels at the current font.
float lap_strip_width(std::span<const Lap> laps, std::span<const std::size_t> selected,
                      std::span<const std::uint8_t> tags);

// For a strip without room for every lap: a button opening the list of every
// lap, whose rows toggle their laps (and "Tout" / "All" shows the whole
// file) as the strip's buttons do.
void lap_list_button(std::span<const Lap> laps, std::span<const std::size_t> selected,
                     std::span<const std::uint8_t> tags, LapStripResults& results);

} // namespace vorn
