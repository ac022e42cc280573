#pragma once
// The folder browser's grid: one line per file of the chosen folder with what
// could be learnt about it; a double-click on a name asks to open that file.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/import/folder_browse.h"

namespace vorn {

using BrowseEntry = BrowseRow;

// The striped grid "browse_grid": a header row in strong text, then one row
// per entry in list order. A double-click on a name sets `file_to_open` to
// its path (a later one in the same frame replaces it); a single click does
// nothing. Keeps nothing between frames.
void browse_grid_ui(std::span<const BrowseRow> entries, std::optional<std::filesystem::path>& file_to_open);

} // namespace vorn
