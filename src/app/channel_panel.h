#pragma once
// The channel list of the left pane: search, A→Z order, pins, groups by name
// prefix, native rates and units; a double-click opens a time window and a
// drag carries the channel to a plot window (payload kChannelPayload of
// plot_window/dispatch.h: one std::uint64_t, the channel index). Everything
// is rebuilt from the panel state and the recording on every frame; the row
// building and texts are free functions so they can be checked without a
// window.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/dataset.h"
#include "plot_window/plot_window.h"

namespace vorn {

// Key of the pinned group (U+2605).
inline constexpr std::string_view kPinnedGroupKey = "\xe2\x98\x85";

// What the panel keeps between frames. `channel_sort_az` and
// `pinned_channels` belong in the layout (keys "channel_sort_az" and "pins");
// the search text and the folded groups are not saved.
struct ChannelPanel {
    std::string channel_search;
    bool channel_sort_az = false;              // false: file order
    std::set<std::string> pinned_channels;     // exact names; survive a change of file
    std::set<std::string> collapsed_groups;    // group keys; empty: all expanded
    std::map<std::string, std::string> glossary;  // channel name → description (hover text)
};

// What the user asked of the application during one call; applied by the caller.
struct ChannelPanelActions {
    std::optional<std::size_t> open_time_window;  // channel index double-clicked (the last one wins)
    std::vector<CalibrationEdit> channel_edits;   // filter and calibration edits from a channel's menu
    std::optional<std::size_t> edit_formula;      // "Modifier la formule…" on this channel
};

// One line of the list.
struct GroupHeader {
    std::string key;
    std::size_t count = 0;
    bool collapsed = false;
    bool pinned = false;  // the pinned group at the top: never folds
    bool operator==(const GroupHeader&) const = default;
};
struct ChannelEntry {
    std::size_t index = 0;  // into the recording's channels
    bool operator==(const ChannelEntry&) const = default;
};
using ChannelListRow = std::variant<GroupHeader, ChannelEntry>;

// The part of the name before its first space, "." or "_"; the whole name
// when it has none; empty when the name begins with one of them.
std::string channel_group_key(std::string_view name);

// "100 Hz", "0.50 Hz" (always a point), "" for a rate ≤ 0; with a unit the
// rate text, two spaces and the unit.
std::string channel_rate_text(double rate_hz, std::string_view unit);

// The indices, in their order, whose channel name is in `names`; indices
// outside the recording are dropped.
std::vector<std::size_t> channel_indices_in_set(const std::vector<std::size_t>& indices,
                                                const std::set<std::string>& names, const Dataset& recording);

// The rows for the filtered indices: the pinned group (when any pinned
// channel passed the filter), then one group per name prefix in the order of
// its first channel; folded groups keep their header only.
std::vector<ChannelListRow> channel_list_rows(const Dataset& recording, const std::vector<std::size_t>& filtered,
                                              const std::set<std::string>& pinned,
                                              const std::set<std::string>& collapsed);

// "square-function" for a channel with a formula, "sigma" for another
// computed one, "chart-line" for a recorded one.
const char* channel_kind_icon(const Channel& ch);

// Inserts `name` when absent, removes it when present.
void toggle_in_set(std::set<std::string>& set, const std::string& name);

// Draws the panel into the current window (the list pane) and applies the
// pin and fold clicks to `panel` at the end of the call, so they show on the
// next frame. `recording` is null when no file is open.
ChannelPanelActions channel_list_ui(ChannelPanel& panel, const Dataset* recording);

} // namespace vorn
