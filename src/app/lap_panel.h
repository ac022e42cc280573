#pragma once
// The lap panel along the bottom of the main window: a header with the
// theoretical best and the "Secteurs" / "Ordre" choices, then one card per
// lap in a row that scrolls sideways. The panel only reports what the user
// asked for; the application carries the requests out after it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/compare.h"
#include "app/lap_cards.h"
#include "core/dataset.h"
#include "framework/palette.h"
#include "framework/segmented.h"

namespace vorn {

// Kept by the application for the whole run, not saved.
struct LapPanelSettings {
    std::uint8_t sectors_mode = 0;  // 0 split to split, 1 start to split (running totals)
    std::uint8_t lap_order = 0;     // 0 lap order, 1 fastest first, 2 slowest first
};

// What the panel shows, prepared from the laps each frame.
struct LapPanelValues {
    std::size_t reference_index = 0;            // the lap count when there are no laps
    std::vector<double> best_sectors;           // empty: none (no complete lap with two sectors or more)
    std::optional<double> theoretical_best;     // s; the sum of best_sectors when there are some
    bool any_lap_has_sectors = false;           // some lap has two sector times or more
    std::vector<std::size_t> card_order;        // lap indices in the chosen order
};

// Lap indices by `lap_order`: ascending index; shortest first; longest first.
// Equal durations keep their lap order.
std::vector<std::size_t> lap_card_order(const std::vector<Lap>& laps, std::uint8_t lap_order);

LapPanelValues prepare_lap_panel(const std::vector<Lap>& laps, const std::vector<std::vector<double>>& sectors,
                                 std::optional<std::size_t> reference_lap, std::uint8_t lap_order);

// The cards in panel order.
std::vector<LapCard> lap_panel_cards(const LapPanelValues& values, const std::vector<Lap>& laps,
                                     const std::vector<std::vector<double>>& sectors,
                                     const std::vector<double>& speeds, std::uint8_t sectors_mode,
                                     std::uint8_t language);

// The colour of the bar on lap `index`'s card: in comparison mode the colour
// of the entry that compares this lap of the open recording; otherwise the
// cursor's colour (palette entry 42) while the cursor is inside the lap.
std::optional<ui::Rgba> lap_marker_colour(std::size_t index, const Lap& lap, double cursor_time, bool compare_mode,
                                          std::span<const CompareEntry> entries, const ui::Palette& palette);

// One frame's requests, applied by the application after the panel.
struct LapPanelRequests {
    std::optional<std::pair<double, double>> sector_zoom;  // s
    std::optional<std::size_t> cursor_request;
    std::optional<std::size_t> overlay_request;
    std::optional<std::size_t> reference_request;
};

// What the panel reads of the application.
struct LapPanelInputs {
    const std::vector<Lap>* laps = nullptr;
    const std::vector<std::vector<double>>* sectors = nullptr;
    const std::vector<double>* speeds = nullptr;  // km/h by lap
    std::size_t current_lap = 0;
    double cursor_time = 0.0;
    bool compare_mode = false;
    std::span<const CompareEntry> entries;
    std::uint8_t language = 0;
};

// A framed row of two or three options (the menu bar's segmented control);
// true when the value changed.
bool segmented_choice_2(std::uint8_t& value, const std::array<ui::Segment, 2>& options);
bool segmented_choice_3(std::uint8_t& value, const std::array<ui::Segment, 3>& options);

// The header row: title, theoretical best, the two choices, the help icon.
void lap_panel_header(const ui::Palette& palette, std::optional<double> theoretical_best, std::uint8_t language,
                      LapPanelSettings& settings);

// The cards and their sizes as last built, with what they were built from:
// a frame whose inputs match (and whose fonts were all baked) reuses them, so
// hundreds of laps cost only the cards in view.
struct LapPanelCache {
    std::vector<Lap> laps;
    std::vector<std::vector<double>> sectors;
    std::vector<double> speeds, best_sectors;
    std::vector<std::size_t> card_order;
    std::size_t reference_index = 0;
    std::uint8_t sectors_mode = 0, language = 0;
    bool sector_row = false;
    float zoom = 0;
    bool valid = false;
    std::vector<LapCard> cards;
    std::vector<LapCardSize> sizes;
};

// The panel's body: the header, 5 px, then the cards in a row that scrolls
// sideways. Only the cards in view are drawn.
void show_lap_panel(const LapPanelInputs& in, const LapPanelValues& values, LapPanelSettings& settings,
                    LapPanelRequests& requests, LapPanelCache& cache);

} // namespace vorn
