#pragma once
// The channel picker of the plot windows' menus: a search field above the
// matching channels, sorted A to Z; a click picks one and closes the menu.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// The list body: one selectable row per candidate (the name exactly as
// stored), the current channel drawn selected; "Aucun canal" / "No channel"
// when there is none. A click stores the index in `picked` and closes the
// enclosing popup; the rows after it are still drawn. Indices outside the
// recording are skipped.
void channel_picker_list(const std::vector<std::size_t>& candidates, std::optional<std::size_t> current,
                         const Dataset& ds, std::optional<std::size_t>& picked);

// The search field (180 points, its text kept in the GUI memory under
// "chan_picker_search" within `id`, so pickers drawn under the same id share
// it) and the list in a scrolling area at most 320 points high. Returns the
// channel clicked in this frame.
std::optional<std::size_t> channel_picker_ui(const char* id, const Dataset& ds, std::optional<std::size_t> current);

} // namespace vorn
