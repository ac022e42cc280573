// Tile trees without drawing: construction, simplification and moves, with
// trees written as short texts: a number is a pane, T(...) a tab group
// (a '*' marks the child shown), H(...)/V(...) a horizontal/vertical split,
// G(...) a grid.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tiles/tiles.h"

namespace vorn::ui {
namespace {

// Recursive-descent reader for the tree texts; text_of writes the same notation back, so the tests
// compare whole trees as strings. The position i is shared by the nested parse() calls: each one
// starts on the first character of a tile and leaves i just past it. The texts must be well formed
// and hold no spaces.
struct Parser {
    TileTree& tree;
    const std::string& s;
    size_t i = 0;

    TileId parse() {
        if (std::isdigit(static_cast<unsigned char>(s[i]))) {
            std::uint64_t v = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
            return add_pane(tree, v);
        }
        const char k = s[i++];
        ++i;  // '('
        std::vector<TileId> kids;
        TileId active = 0;
        // After a child, i stands on ',' or ')', so one optional comma is enough to reach the next
        // child. "G()" skips the loop and gives a container without children, which the
        // simplification cases need.
        while (s[i] != ')') {
            const bool star = s[i] == '*';
            if (star) ++i;
            kids.push_back(parse());
            if (star) active = kids.back();
            if (s[i] == ',') ++i;
        }
        ++i;  // ')'
        // Letters other than T and G give a linear split, and only V makes it vertical.
        const TileKind kind = k == 'T' ? TileKind::Tabs : k == 'G' ? TileKind::Grid : TileKind::Linear;
        const TileId id = add_container(tree, kind, kids, k == 'V' ? LinearDir::Vertical : LinearDir::Horizontal);
        // Without a star the container keeps the active child that add_container gave it. The
        // starred child can be a container too, as in "T(*G(1),2)".
        if (active) tree.tiles[id].active = active;
        return id;
    }
};

// An empty text gives a tree with root 0 and no tiles, the same form in which text_of returns an
// empty string.
TileTree tree_of(const std::string& text) {
    TileTree t;
    if (!text.empty()) t.root = Parser{t, text}.parse();
    return t;
}

// The lookup with at() throws when a child id has no tile, so a dangling child fails the test
// instead of being printed. The star is written for tab groups only; the active child of another
// container does not show in the text.
std::string text_of(const TileTree& t, TileId id) {
    const Tile& tile = t.tiles.at(id);
    if (tile.kind == TileKind::Pane) return std::to_string(tile.pane);
    std::string out = tile.kind == TileKind::Tabs     ? "T("
                      : tile.kind == TileKind::Grid   ? "G("
                      : tile.dir == LinearDir::Vertical ? "V("
                                                        : "H(";
    for (size_t k = 0; k < tile.children.size(); ++k) {
        if (k) out += ',';
        if (tile.kind == TileKind::Tabs && tile.children[k] == tile.active) out += '*';
        out += text_of(t, tile.children[k]);
    }
    return out + ')';
}

std::string text_of(const TileTree& t) { return t.root ? text_of(t, t.root) : std::string(); }

// Counts the tiles below and including id: "H(1,2)" gives 3, and id 0 gives 0. Compared with
// tiles.size(), it reveals tiles that stay in the map after they were cut off from the root.
size_t reachable_count(const TileTree& t, TileId id) {
    if (!id) return 0;
    size_t n = 1;
    for (TileId c : t.tiles.at(id).children) n += reachable_count(t, c);
    return n;
}

TileId tree_pane_tile(const TileTree& t, std::uint64_t pane) {
    for (const auto& [id, tile] : t.tiles)
        if (tile.kind == TileKind::Pane && tile.pane == pane) return id;
    // 0 stands for no tile. The refused move onto pane 9 relies on this to pass a target that does
    // not exist.
    return 0;
}

// "3" names pane 3's tile, "^3" the container holding it.
TileId named(const TileTree& t, const std::string& name) {
    if (name[0] == '^') return parent_of(t, tree_pane_tile(t, std::stoull(name.substr(1))));
    return tree_pane_tile(t, std::stoull(name));
}

TEST(TileTree, TextsRoundTrip) {
    // The other tests trust these two helpers, so nesting, stars and all four container letters
    // are checked here first.
    for (const char* text : {"1", "G(1,2,3)", "T(1,*2)", "H(1,V(2,T(*3,4)))"}) EXPECT_EQ(text_of(tree_of(text)), text);
}

TEST(TileTree, GridTreeHoldsOnePaneEachInOrder) {
    const std::uint64_t panes[] = {7, 8, 9};
    const TileTree t = make_grid_tree(tile_tree_id("tiles", 0), panes);
    EXPECT_EQ(text_of(t), "G(7,8,9)");
    EXPECT_EQ(t.id, tile_tree_id("tiles", 0));

    // No panes means no root at all, not a grid without children.
    const TileTree empty = make_grid_tree(1, {});
    EXPECT_EQ(empty.root, 0u);
    EXPECT_TRUE(empty.tiles.empty());
}

TEST(TileTree, IdDependsOnNameAndIndex) {
    // Each check varies at most one input: none, then the index, then the name.
    EXPECT_EQ(tile_tree_id("tiles", 2), tile_tree_id("tiles", 2));
    EXPECT_NE(tile_tree_id("tiles", 0), tile_tree_id("tiles", 1));
    EXPECT_NE(tile_tree_id("tiles", 0), tile_tree_id("tuiles", 0));
}

TEST(TileTree, Simplification) {
    struct Case {
        const char* before;
        const char* after;
    };
    // Some cases need one rule to prepare another. In "H(1,T())" the empty tab group goes first,
    // which leaves a split with one child, and that collapses to "1". In "H(V(H(1,2)),3)" the V
    // has a single child, so H(1,2) takes its place and only then meets a parent of its own
    // direction to join.
    const Case cases[] = {
        {"G(1,2,3)", "G(1,2,3)"},
        {"T(1,*2,3)", "T(1,*2,3)"},
        {"T(1)", "1"},                          // a lone pane leaves its tab group
        {"H(1)", "1"},
        {"G(1)", "1"},
        {"G()", ""},
        {"G(T(),T())", ""},                     // empty tabs, then the empty grid
        {"H(1,T())", "1"},
        {"H(1,H(2,3))", "H(1,2,3)"},            // same direction: joined
        {"V(H(1),H(2))", "V(1,2)"},
        {"H(V(H(1,2)),3)", "H(1,2,3)"},         // collapse first, then join
        {"H(1,V(2,3))", "H(1,V(2,3))"},         // other direction: kept
        {"V(1,H(2,V(3,4)))", "V(1,H(2,V(3,4)))"},
        {"T(1,T(2))", "T(*1,2)"},
        {"T(*G(1),2)", "T(*1,2)"},              // the shown tab follows its collapse
        {"G(1,H(2),T(3,4))", "G(1,2,T(*3,4))"},
    };
    for (const Case& c : cases) {
        TileTree t = tree_of(c.before);
        simplify(t);
        EXPECT_EQ(text_of(t), c.after) << c.before;
        EXPECT_EQ(t.tiles.size(), reachable_count(t, t.root)) << c.before << ": unreachable tiles kept";
    }
}

TEST(TileTree, JoinedSplitKeepsTheInnerShares) {
    TileTree t = tree_of("H(1,H(2,3))");
    // Shares stand in the order of the children: 2 for pane 1 and 2 for the inner split.
    t.tiles.at(t.root).shares = {2, 2};
    t.tiles.at(parent_of(t, tree_pane_tile(t, 2))).shares = {1, 3};
    simplify(t);
    // The inner split's share of 2 is divided 1:3 between its panes, 2 * 1/4 = 0.5 and 2 * 3/4 =
    // 1.5. The total stays 4, so pane 1 keeps its half of the width.
    EXPECT_EQ(t.tiles.at(t.root).shares, (std::vector<float>{2, 0.5f, 1.5f}));
}

TEST(TileTree, Moves) {
    struct Case {
        const char* before;
        const char* tile;
        const char* target;
        DropZone zone;
        const char* after;
    };
    // A side drop puts both tiles in a new split unless the target's parent already runs that way,
    // and a centre drop makes or extends a tab group that shows the moved tile. The results are
    // simplified as well: in the last case the outer V loses pane 1, keeps one child and gives way
    // to H(2,V(3,1)).
    const Case cases[] = {
        {"G(1,2,3)", "1", "3", DropZone::Right, "G(2,H(3,1))"},
        {"G(1,2,3)", "1", "3", DropZone::Left, "G(2,H(1,3))"},
        {"G(1,2,3)", "1", "2", DropZone::Top, "G(V(1,2),3)"},
        {"G(1,2,3)", "3", "1", DropZone::Bottom, "G(V(1,3),2)"},
        {"G(1,2,3)", "2", "1", DropZone::Centre, "G(T(1,*2),3)"},
        {"H(T(*1,2),3)", "3", "^1", DropZone::Centre, "T(1,2,*3)"},
        {"H(1,2,3)", "1", "3", DropZone::Right, "H(2,3,1)"},   // into the split already there
        {"H(1,2)", "1", "2", DropZone::Top, "V(1,2)"},
        {"T(*1,2)", "1", "^1", DropZone::Right, "H(2,1)"},      // out of its own group, beside it
        {"V(1,H(2,3))", "1", "3", DropZone::Bottom, "H(2,V(3,1))"},
    };
    for (const Case& c : cases) {
        TileTree t = tree_of(c.before);
        // Both names are looked up before the move, since "^1" can name a group that the move
        // dissolves.
        EXPECT_TRUE(move_tile(t, named(t, c.tile), named(t, c.target), c.zone)) << c.before;
        EXPECT_EQ(text_of(t), c.after) << c.before << " moving " << c.tile;
        EXPECT_EQ(t.tiles.size(), reachable_count(t, t.root)) << c.before;
    }
}

TEST(TileTree, RefusedMovesLeaveTheTreeAlone) {
    struct Case {
        const char* before;
        const char* tile;
        const char* target;
        DropZone zone;
    };
    const Case cases[] = {
        {"G(1,2)", "1", "1", DropZone::Centre},   // onto itself
        {"G(1,2)", "1", "1", DropZone::Left},
        {"H(T(*1,2),3)", "1", "^1", DropZone::Centre},  // back into its own group
        {"H(1,V(2,3))", "^2", "2", DropZone::Right},    // into its own subtree
        {"H(1,2)", "^1", "1", DropZone::Left},          // the root
        {"H(1,2)", "1", "9", DropZone::Left},           // no such target
    };
    // A refusal has to come before any change to the tree: detaching the tile first would already
    // alter the text.
    for (const Case& c : cases) {
        TileTree t = tree_of(c.before);
        EXPECT_FALSE(move_tile(t, named(t, c.tile), named(t, c.target), c.zone)) << c.before;
        EXPECT_EQ(text_of(t), c.before);
    }
}

TEST(TileTree, FreshPaneIsInsertedBesideItsTargetWithHalfItsShare) {
    TileTree t = tree_of("H(1,2)");
    // The new pane is in the tile map but has no parent yet. move_tile accepts such a tile,
    // although it refuses the root, which has no parent either.
    const TileId fresh = add_pane(t, 3);
    ASSERT_TRUE(move_tile(t, fresh, tree_pane_tile(t, 2), DropZone::Right));
    EXPECT_EQ(text_of(t), "H(1,2,3)");
    // Both panes start with a share of 1. Pane 2 gives half of its own to the newcomer, so pane 1
    // does not change size.
    EXPECT_EQ(t.tiles.at(t.root).shares, (std::vector<float>{1, 0.5f, 0.5f}));
}

TEST(TileTree, DropZones) {
    struct Case {
        float x, y;
        DropZone zone;
    };
    // On a tile of 100 by 100, a point 30 px from the left edge still counts as the centre, while
    // one 10 px from it is a side drop. In the other side cases the named edge is the nearest one.
    const Case cases[] = {
        {50, 50, DropZone::Centre}, {30, 50, DropZone::Centre}, {10, 50, DropZone::Left},
        {95, 40, DropZone::Right},  {50, 5, DropZone::Top},     {45, 99, DropZone::Bottom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drop_zone(ImVec2(0, 0), ImVec2(100, 100), ImVec2(c.x, c.y)), c.zone) << c.x << "," << c.y;
    // A degenerate tile still answers.
    EXPECT_EQ(drop_zone(ImVec2(5, 5), ImVec2(5, 5), ImVec2(5, 5)), DropZone::Centre);
}

} // namespace
} // namespace vorn::ui
