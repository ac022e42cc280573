#pragma once
// The two orders the program's lists are sorted in. Each is a strict "less
// than" for a stable sort, so equal keys keep their order.
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The key a name is sorted by: its full Unicode lower case.
std::string name_sort_key(std::string_view name);

// Names in their Unicode lower case, compared byte by byte (UTF-8 bytes as
// unsigned, so code point order); a prefix comes first: ab < abc < ABD, and
// "Été" sits beside "été". A list that sorts many names compares their
// name_sort_key once each instead.
bool names_less_ci(std::string_view a, std::string_view b);

// One side of a folder-link row: a data file or a video, present or not,
// with its start (UTC seconds) when known.
struct FolderLinkSide {
    bool present = false;
    std::optional<double> start_utc;
};

// A row of the folder links table: the data file and the video it pairs.
struct FolderLinkRowStarts {
    FolderLinkSide data;
    FolderLinkSide video;
};

// Rows by the data file's start when the row has a data file (a data file
// without a start goes last, whatever its video says), else by the video's
// start; then by the video's start. An unknown start is +∞, and keys compare
// in the total order of doubles (-NaN first, +NaN last).
bool folder_link_rows_less(const FolderLinkRowStarts& a, const FolderLinkRowStarts& b);

} // namespace vorn
