#pragma once
// The status bar's left-hand items fitted into the room left before the
// right-hand group, and a text cut to its share.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// `text` whole when `width(text)` fits in `room`, else its longest prefix
// (whole UTF-8 characters) followed by "…" that does; "…" alone when even one
// character does not fit.
std::string fit_status_text(std::string_view text, float room, const std::function<float(std::string_view)>& width);

// One item of the bar's left-hand side, as the fitting sees it.
struct StatusFitItem {
    enum class Give : std::uint8_t {
        None,    // kept whole (the recording's name, the cursor time, icons)
        First,   // a text that gives its room before any other (the recording summary)
        Shared,  // a text that shares what is left with the others of its kind (error, message)
    };
    float width = 0;             // natural width, px
    Give give = Give::None;
    bool starts_group = false;   // a separator: the items up to the next one stand or go together
};

// The width each item is given (px), none for an item left out. Items are
// laid out `spacing` apart and must fit in `room`:
// 1. the First texts give room first, down to `least`, below which they go;
// 2. the Shared texts then share what is left, a shorter one whole when it
//    takes less than its share, none below `least` (or its own width);
// 3. when even that is too wide, whole groups go from the end, never the
//    first one (the recording's name stays).
// A cut text reads whole in its tooltip.
std::vector<std::optional<float>> fit_status_items(std::span<const StatusFitItem> items, float room, float spacing,
                                                   float least);

} // namespace vorn
