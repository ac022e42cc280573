#pragma once
// The tabs of the central area and what the live tab shows. While a tab is
// active its windows live in `Workspace::windows`, so every window operation
// works on one list; the other tabs hold theirs in their own record.
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/docs/layout_doc.h"
#include "framework/palette.h"
#include "plot_window/plot_window.h"
#include "tiles/tiles.h"

namespace vorn {

namespace map {
struct MapState;
}

enum class PaneKind : std::uint8_t { PlotWindow = 0, Map = 1, VideoView = 2 };

// What one tile shows. Two map panes are always equal: there is one map.
struct Pane {
    PaneKind kind = PaneKind::PlotWindow;
    std::uint64_t id = 0;

    friend bool operator==(const Pane& a, const Pane& b) {
        return a.kind == b.kind && (a.kind == PaneKind::Map || a.id == b.id);
    }
    // The tile container keys panes by one number: kind in the top byte.
    std::uint64_t key() const { return (std::uint64_t(kind) << 56) | (kind == PaneKind::Map ? 0 : id & 0x00FF'FFFF'FFFF'FFFFull); }
    static Pane from_key(std::uint64_t k) { return {PaneKind(k >> 56), k & 0x00FF'FFFF'FFFF'FFFFull}; }
};

enum class PaneFilter : std::uint8_t { All = 0, Graphs = 1, Video = 2, Map = 3, VideoAndGraphs = 4 };
const char* pane_filter_label(PaneFilter f);  // in the user's language
bool pane_filter_keeps(PaneFilter f, PaneKind kind);

struct Tab {
    std::string name;
    std::vector<PlotWindow> windows;   // empty while the tab is active
    std::optional<ui::TileTree> tree;  // in memory only
    std::vector<Pane> tree_panes;      // the panes `tree` was built from
    std::shared_ptr<map::MapState> map; // at most one GPS map per tab
};

struct Workspace {
    std::vector<Tab> tabs;  // never empty
    std::size_t active = 0;
    std::vector<PlotWindow> windows;  // the active tab's
    std::optional<std::size_t> renaming;
    std::string rename_text;
    bool rename_focus = false;
    std::uint64_t window_counter = 0;

    // One tab, "Panneau 1" / "Panel 1", nothing in it.
    void reset();
    // Moves the live windows into the active tab's record.
    void stash_active_tab();
    // Makes tab `index` active and takes its windows out of its record.
    void load_tab(std::size_t index);
    // Every plot window of every tab: the live ones, then those the other
    // tabs hold.
    template <class F>
    void for_each_window(F&& f) {
        for (PlotWindow& w : windows) f(w);
        for (Tab& t : tabs)
            for (PlotWindow& w : t.windows) f(w);
    }
};

// After a theme change: in both curve lists of every window of every tab, a
// curve in one of `from`'s eight curve colours takes the colour of that rank
// in `to`; colours the user chose stay.
void remap_curve_colours(Workspace& ws, const ui::Palette& from, const ui::Palette& to);

// What the tab bar asked for in one frame; carried out after it is drawn.
struct TabBarRequest {
    std::optional<std::size_t> activate;
    std::optional<std::size_t> start_renaming;
    std::optional<std::size_t> close;
    bool commit_rename = false;
    bool add = false;
};

void apply_tab_requests(Workspace& ws, const TabBarRequest& req);
// Alt+1…9: the tab of that rank, when it exists and is not the active one.
void recall_tab(Workspace& ws, std::size_t index);

// Draws the tab bar's row; the requests are applied by the caller.
TabBarRequest tab_bar_ui(Workspace& ws);

} // namespace vorn
