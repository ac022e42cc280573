#pragma once
// The Ctrl+K command palette: a floating search field over the application's
// list of entries, grouped under headings, with key hints. It runs nothing: it
// returns the position of the chosen entry in the list it was given.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::ui {

// One entry of the palette, rebuilt by the application every frame it is open.
struct Command {
    std::string id;
    std::string label;
    std::string shortcut;  // a key chord or a short detail, shown at the right and searched
    std::string group;     // heading; for a prefix family also its name in the footer
    const char* icon = "circle-help";
    std::optional<char32_t> prefix;  // scope character typed first ("#" laps, "@" files)
    bool search_only = false;        // listed only once something is typed

    static Command make(std::string_view id, const char* icon, std::string_view label);
};

struct ParsedQuery {
    std::optional<char32_t> prefix;
    std::string rest;  // trimmed, lower-cased
};

// Trims the query; its first character is a prefix when some entry carries it.
ParsedQuery parse_palette_query(std::string_view query, const std::vector<Command>& commands);
// The substring test on the lowered label and shortcut; an empty text matches all.
bool command_matches(std::string_view lowered, const Command& command);
// (character, group of the first entry carrying it) for each distinct prefix, in order.
std::vector<std::pair<char32_t, std::string>> prefix_hints(const std::vector<Command>& commands);

class CommandPalette {
public:
    bool open = false;
    std::string query;
    std::size_t selected = 0;

    // Once per frame before show: Ctrl+K opens (with an empty query) or closes.
    void handle_shortcut();
    // Draws the palette while open; returns the position in `commands` of the
    // entry chosen in this frame (the palette has closed itself then).
    std::optional<std::size_t> show(const std::vector<Command>& commands);
};

// Positions of the entries that pass the prefix, search-only and text tests, in list order.
std::vector<std::size_t> filter_commands(const CommandPalette& state, const std::vector<Command>& commands);

// The label split around the first occurrence of `lowered` in its lower case:
// (before, match, after), or none when the pieces cannot be cut on character
// boundaries of the stored label.
struct LabelSplit {
    std::string_view before, match, after;
};
std::optional<LabelSplit> split_highlight(std::string_view label, std::string_view lowered);

} // namespace vorn::ui
