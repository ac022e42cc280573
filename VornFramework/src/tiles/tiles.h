#pragma once
// A small tile container: panes laid out as a tree of tab groups, linear
// splits and grids, drawn inside the current ImGui window. The container knows
// nothing of what a pane shows: a pane is a 64-bit value of the caller's (for
// instance an index into the caller's list of panes), titled and drawn by the
// caller's TileBehavior.
#include <imgui.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::ui {

using TileId = std::uint64_t;  // 0 names no tile

enum class TileKind : std::uint8_t { Pane, Tabs, Linear, Grid };
enum class LinearDir : std::uint8_t { Horizontal, Vertical };

struct Tile {
    TileKind kind = TileKind::Pane;
    std::uint64_t pane = 0;                  // Pane: the caller's value
    std::vector<TileId> children;            // containers, in order
    TileId active = 0;                       // Tabs: the child shown
    LinearDir dir = LinearDir::Horizontal;   // Linear
    std::vector<float> shares;               // Linear: one per child, any positive scale
};

// A pane drawn in the last frame, with its screen rectangle.
struct VisiblePane {
    std::uint64_t pane = 0;
    TileId tile = 0;
    ImVec2 min, max;
};

struct TileTree {
    ImGuiID id = 0;  // scopes the ImGui ids of everything the tree draws
    TileId root = 0;
    std::map<TileId, Tile> tiles;
    TileId next_id = 1;
    // Pointer interactions span frames.
    TileId dragged = 0;         // the tile whose tab is being dragged
    TileId resizing = 0;        // the linear container whose gap is held
    int resizing_gap = -1;      // between children gap and gap + 1
    float resizing_grab = 0;    // pointer minus gap position when grabbed
    std::vector<VisiblePane> visible;  // written by show_tiles, in tile order
};

// Sizes in pixels.
struct TileStyle {
    float tab_bar_height = 24;
    float tab_padding = 8;   // on each side of a tab title
    float gap = 1;           // between tiles
    float min_size = 32;     // a resize never makes a tile narrower or lower
};

struct TileBehavior {
    virtual ~TileBehavior() = default;
    virtual std::string tab_title(std::uint64_t pane) = 0;
    // Called inside a child window covering the pane's rectangle [min, max).
    virtual void pane_body(std::uint64_t pane, ImVec2 min, ImVec2 max) = 0;
};

// Id of a tree from a caller value, e.g. ("tiles", tab index).
ImGuiID tile_tree_id(std::string_view name, std::uint64_t index);

// A tree whose root is a grid of one tile per pane, in order; no root when
// `panes` is empty.
TileTree make_grid_tree(ImGuiID id, std::span<const std::uint64_t> panes);

// Building blocks (tests and callers assembling trees by hand). Children are
// given equal shares in a linear container; a tab group shows its first child.
TileId add_pane(TileTree& tree, std::uint64_t pane);
TileId add_container(TileTree& tree, TileKind kind, std::vector<TileId> children,
                     LinearDir dir = LinearDir::Horizontal);
TileId parent_of(const TileTree& tree, TileId tile);

// Columns for n tiles in a w × h area so that tiles come nearest to 4:3.
int grid_columns(int n, float w, float h, float gap);

struct TileLayout {
    struct Item {
        TileId tile = 0;
        ImVec2 min, max;
    };
    struct Gap {
        TileId linear = 0;
        int index = 0;  // between children index and index + 1
        ImVec2 min, max;
    };
    std::vector<Item> items;  // every tile shown, parents before children, in tile order
    std::vector<Item> tab_bars;  // one per tab group shown
    std::vector<Gap> gaps;       // the resizable gaps of linear containers
};

// Rectangles of the tiles shown in [min, max). Hidden tabs are left out.
TileLayout layout_tiles(const TileTree& tree, ImVec2 min, ImVec2 max, const TileStyle& style = {});

enum class DropZone : std::uint8_t { Left, Right, Top, Bottom, Centre };

// Where a point falls in a tile: its middle half is the centre, the rest
// belongs to the nearest edge.
DropZone drop_zone(ImVec2 min, ImVec2 max, ImVec2 p);

// Moves `tile` next to `target` (a split on that side) or into its tab group
// (centre: a lone target gets a tab group of both), then simplifies. A tile not
// yet in the tree (fresh from add_pane) is inserted. Refused (false) for a drop
// onto the tile itself or into its own subtree, back into its own tab group, or
// for a target not in the tree.
bool move_tile(TileTree& tree, TileId tile, TileId target, DropZone zone);

// Removes empty containers, collapses containers left with one child, joins
// nested linear containers of the same direction and forgets unreachable tiles.
void simplify(TileTree& tree);

// Moves gap `gap` of `linear` so that it sits at `pointer` (pixels along the
// container's axis), keeping both neighbours at least style.min_size.
void drag_gap(TileTree& tree, const TileLayout& layout, TileId linear, int gap, float pointer,
              const TileStyle& style = {});

// Lays the tree out in the current window's remaining content region, draws
// it and handles tab clicks, tile drags and gap resizing; fills tree.visible.
void show_tiles(TileTree& tree, TileBehavior& behavior, const TileStyle& style = {});

} // namespace vorn::ui
