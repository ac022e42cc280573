#pragma once
// List pieces several windows build from: the filter and search fields, the
// wrapped channel buttons that insert a reference into a formula, the rows of
// the formula-channel list, the channel checklist with its "None" button and
// the body of an extra video view window. Each returns what the user asked
// for; the window acts on it after drawing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "framework/widgets.h"

namespace vorn::ui {

// --- Filter and search fields ------------------------------------------------

// The text a list filters with: trimmed, in Unicode lower case. Empty keeps all.
std::string list_filter_key(std::string_view text);
// True when the name's lower case contains the key (any name for an empty key).
bool name_matches_filter(std::string_view name, std::string_view key);

// "Filtrer…" / "Filter…" and "Rechercher (nom, mot-clé)…" / "Search (name,
// keyword)…": the search field (icon, edit, clear button) under its own id.
Response channel_filter_field(std::string& text);
Response reference_search_field(std::string& text);

// --- Channel insert buttons --------------------------------------------------

// The line of each item when items `widths` wide (pixels) are laid left to
// right, `spacing` apart, onto lines `line_width` wide; an item wider than a
// line has a line of its own.
std::vector<std::size_t> wrap_lines(std::span<const float> widths, float line_width, float spacing);

// One button per name, wrapped, in a scrolling area at most 140 points high;
// a click appends that channel's reference to `formula`. "Aucun canal." /
// "No channel." when there is no name. True on the frame `formula` changed.
bool channel_insert_buttons(std::span<const std::string> names, std::string& formula);

// --- Formula-channel rows ----------------------------------------------------

// "ƒ speed" or "ƒ speed [km/h]" when the calibration has a unit.
std::string formula_channel_title(const Channel& channel);
// "= " and the formula (nothing after it when the channel has none).
std::string formula_channel_text(const Channel& channel);

// What the rows asked for this frame, as channel indices.
struct FormulaRowRequests {
    std::optional<std::size_t> remove;
    std::optional<std::size_t> edit;
};

// One row: delete, edit, title, formula. `index` is the channel's index.
void formula_channel_row(std::size_t index, const Channel& channel, FormulaRowRequests& requests);
// A row for each channel of the recording that has a formula.
FormulaRowRequests formula_channel_rows(const Dataset& ds);

// --- Channel checklist -------------------------------------------------------

// Every entry equal to `name` taken out of the list.
void remove_name_from_list(std::vector<std::string>& list, std::string_view name);

// Indices of the recording's channels the filter lets through, in file order.
std::vector<std::size_t> checklist_channels(const Dataset& ds, std::string_view filter);

// A filter field 150 points wide and "Aucun" / "None" (enabled while the
// selection holds names, it empties it), then a check box per channel in a
// scrolling area ("studio_gpmf_liste", at most 180 points high): ticking
// appends the name, unticking removes every copy of it. Without a recording,
// "Pas de séance ouverte." / "No session open.". True when the selection changed.
bool channel_checklist(const Dataset* ds, std::vector<std::string>& selection, std::string& filter);

// --- Extra video view windows ------------------------------------------------

// What the video window's panel answers for one view.
enum class VideoPanelAnswer : std::uint8_t { Nothing, Close, AddView };

// The video window's panel, as the extra view windows see it.
class VideoViewPanel {
public:
    virtual ~VideoViewPanel() = default;
    virtual VideoPanelAnswer panel_ui(std::uint64_t view) = 0;
};

// The requests of all view windows in one frame; the application removes the
// listed views and adds one when asked, after drawing them all.
struct VideoViewRequests {
    std::vector<std::uint64_t> close;
    bool add_view = false;
};

// "Vidéo · {label}" / "Video · {label}".
std::string video_view_title(std::string_view label);

// The view's own window with its close button, drawing the panel for it.
void extra_video_view_window(VideoViewPanel& panel, std::uint64_t view, std::string_view label,
                             VideoViewRequests& requests);

} // namespace vorn::ui
