#pragma once
// The folder browser's listing: the direct entries of one folder that the
// program can open (recording files and WinTAX run folders), each with what
// can be learnt about it cheaply, sorted by name.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/file_meta.h"

namespace vorn {

// One listed entry of the browsed folder.
struct BrowseRow {
    std::filesystem::path path;
    std::string name;  // the file name; empty when it has none or is not UTF-8
    FileMeta meta;     // format, driver, run, track, car, date; empty when unknown
};

// Whether the browser lists this entry: a recording extension (any letter
// case), or a folder holding "RunLapHeader.xml".
bool is_browsable_entry(const std::filesystem::path& path, bool is_directory);

// The folder's listed entries in name order (Unicode lower case, byte by
// byte; names equal so keep the folder's order). Sub-folders are not
// entered; an unreadable folder gives no row and an unreadable entry is left
// out. Nothing is written.
std::vector<BrowseRow> list_browse_rows(const std::filesystem::path& folder);

// A recording's date as the browser's date column shows it, in one form for
// every format, year first: a date written day first ("01/08/2025 14:00:12",
// as VBOX and MoTeC logs write it) becomes "2025-08-01 14:00:12", the time
// and anything after it kept; every other text is shown as it is.
std::string browse_date_text(std::string_view date);

} // namespace vorn
