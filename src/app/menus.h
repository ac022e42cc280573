#pragma once
// The menus of the main bar as tables: each entry a label pair, an icon, an
// enabled rule, a tooltip pair and an action on the application, walked by
// one renderer. What the entries write lives in `MenuState`.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class App;

// Windows and modes the menus open. Each window clears its own flag when it
// closes; raising a flag already up changes nothing.
struct MenuState {
    bool browse_pane_open = false;
    std::optional<std::filesystem::path> browse_folder;    // the folder listed, once one is chosen
    bool f1_dialog_open = false;
    std::size_t f1_meetings = 0;                           // Grand Prix received
    bool f1_meetings_loading = false;                      // a download of the list is under way
    bool merge_window_open = false;
    bool folder_analysis_open = false;
    std::optional<std::filesystem::path> analysed_folder;
    bool close_session_open = false;
    bool close_reset_layout = false;  // the close window's option; kept between openings
    bool laps_dialog_open = false;
    bool split_mode = false;          // cursor split: L marks, Enter confirms, Escape leaves
    bool split_confirm_open = false;
    std::vector<double> split_marks;  // s, sorted
    bool circuits_window_open = false;
    bool gps_map_request = false; // open the tab's map at the next frame
    std::string circuit_name_input;   // the circuits window's name field
    std::string current_circuit_name; // the open recording's circuit in the library
    bool vehicle_dialog_open = false;
    bool maptiler_dialog_open = false;
    // Channels menu.
    bool fusion_dock_open = false;
    std::uint8_t fusion_step = 0;     // the wizard's step: 0 inputs, 1 noise, 2 preview
    bool rtk_window_open = false;
    bool track_georef_open = false;
    bool aliases_window_open = false;
    bool glossary_window_open = false;
};

// What every entry's rule may look at, computed once per frame.
struct MenuContext {
    bool has_recording = false;
    bool has_gps = false;
};

struct MenuEntry {
    const char* fr;
    const char* en;
    const char* icon;
    bool (*enabled)(const App&, const MenuContext&);  // null: always
    const char* tip_fr;                               // null: no tooltip
    const char* tip_en;
    void (*act)(App&);
    bool separator_before = false;
};

// Actions the menus and the command palette share.
void open_browse_pane(App& app);      // and asks for a folder while none is listed
void open_f1_dialog(App& app);        // and starts the Grand Prix list unless it is there or coming
void open_qvr_metadata(App& app);     // the open QVR file's, else asks for one
void open_folder_analysis(App& app);  // and asks for a folder while none is analysed
void open_circuits_window(App& app);  // a blank name field takes the current circuit's name

bool entry_enabled(const MenuEntry& entry, const App& app, const MenuContext& ctx);

std::span<const MenuEntry> file_menu_entries();
std::span<const MenuEntry> session_menu_entries();
std::span<const MenuEntry> tools_menu_entries();
std::span<const MenuEntry> help_menu_entries();

// The bodies of the Channels and Windows menus: tables of entries around
// their submenus (engine speed, elevation, instruments) and the thumbnail's
// check row.
void channels_menu_ui(App& app, const MenuContext& ctx);
void windows_menu_ui(App& app, const MenuContext& ctx);

// Draws the rows into the open menu; a chosen row's action runs, then the
// menu closes. Tooltips show only on enabled rows.
void menu_entries_ui(std::span<const MenuEntry> entries, App& app, const MenuContext& ctx);

// Raises the open flag of the window called `name` ("browse", "f1", "merge",
// "folder_analysis", "close_session", "laps", "circuits", "vehicle", "map",
// "maptiler_key", "split_confirm", "aliases", "glossary", "georef");
// false for a name that is none of them.
bool open_window_by_name(MenuState& menus, std::string_view name);

// The bar's title texts, in order, in the current language.
std::vector<std::string> menu_titles();

} // namespace vorn
