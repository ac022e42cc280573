/*
 * Lays a tree of panes, tab groups, splits and grids out as pixel rectangles, draws it through
 * ImGui and lets the mouse rearrange it. show_tiles drives a frame: it computes the layout, lands
 * a finished drag, moves a grabbed gap, draws the tab bars, runs the pane bodies and last paints
 * the drag preview. Each step that changes the tree is followed by a new layout, so later steps
 * see rectangles that match it. Drags and resizes span frames through fields of the tree itself.
 * The editing functions need no ImGui window, and tile id 0 stands for "none" throughout.
 */
#include "tiles/tiles.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace vorn::ui {
namespace {

// Half-open: the max edges are outside, so a point on the border of two touching rectangles
// belongs to one of them.
bool contains(ImVec2 mn, ImVec2 mx, ImVec2 p) { return p.x >= mn.x && p.x < mx.x && p.y >= mn.y && p.y < mx.y; }

// Halves round up for negative values too (−2.5 gives −2), so rounding does not change direction
// at zero.
float round_px(float v) { return std::floor(v + 0.5f); }

// Looks up without inserting, unlike operator[] on the map, so asking for an unknown id leaves the
// tree as it was.
const Tile* find(const TileTree& t, TileId id) {
    auto it = t.tiles.find(id);
    return it == t.tiles.end() ? nullptr : &it->second;
}

// An id that is not in the tree answers false, so the result of parent_of can be passed in without
// testing it first.
bool is(const TileTree& t, TileId id, TileKind kind) {
    const Tile* tile = find(t, id);
    return tile && tile->kind == kind;
}

// True when `inner` is `outer` or lies below it.
bool in_subtree(const TileTree& t, TileId outer, TileId inner) {
    // Climbs from `inner` through parent_of, which scans the tiles at each step. The climb ends at
    // 0, so the tree must have no cycles; move_tile keeps it that way.
    for (TileId id = inner; id != 0; id = parent_of(t, id))
        if (id == outer) return true;
    return false;
}

// Being in the map is not enough: a tile fresh from add_pane has no parent yet and fails here.
// move_tile accepts such a tile as the one to move but not as the target.
bool reachable(const TileTree& t, TileId id) { return t.root != 0 && in_subtree(t, t.root, id); }

// Shares as stored, or equal ones when the list does not match the children
// (a container assembled by hand).
std::vector<float> shares_of(const Tile& tile) {
    if (tile.shares.size() == tile.children.size()) return tile.shares;
    return std::vector<float>(tile.children.size(), 1.0f);
}

// Splits [lo, hi) into spans weighted by `weights` with `gap` pixels between
// them. Boundaries are rounded so that every gap is exactly `gap` pixels.
std::vector<std::pair<float, float>> split_span(float lo, float hi, const std::vector<float>& weights, float gap) {
    const size_t n = weights.size();
    std::vector<std::pair<float, float>> out(n);
    if (n == 0) return out;
    // When the gaps alone need more than the room, the spans become empty but keep their spacing,
    // so the later ones run past `hi`.
    const float avail = std::max(0.0f, hi - lo - gap * float(n - 1));
    float total = 0;
    for (float w : weights) total += std::max(0.0f, w);
    float cum = 0;
    for (size_t i = 0; i < n; ++i) {
        // The end of one span and the start of the next round the same running sum, so they cannot
        // drift apart. With 0..102, three equal weights and a gap of 1, 100 px are shared out:
        // 0..33, 34..68, 69..102. With no positive weight the spans are equal.
        const float a = total > 0 ? cum / total : float(i) / float(n);
        cum += std::max(0.0f, weights[i]);
        const float b = total > 0 ? cum / total : float(i + 1) / float(n);
        out[i] = {lo + round_px(a * avail) + gap * float(i), lo + round_px(b * avail) + gap * float(i)};
    }
    return out;
}

// Falls back to the first child when `active` is not among the children. The tree is not written
// to; a group without children gives 0.
TileId shown_tab(const Tile& tabs) {
    if (tabs.children.empty()) return 0;
    if (std::find(tabs.children.begin(), tabs.children.end(), tabs.active) != tabs.children.end()) return tabs.active;
    return tabs.children.front();
}

// Lists a tile before its descendants, containers included, so item_of also finds the rectangle of
// a split or tab group. Tiles in unselected tabs get no item, and nothing below them is laid out.
void place(const TileTree& t, TileId id, ImVec2 mn, ImVec2 mx, const TileStyle& s, TileLayout& out) {
    const Tile* tile = find(t, id);
    if (!tile) return;
    out.items.push_back({id, mn, mx});
    const auto& kids = tile->children;
    switch (tile->kind) {
    case TileKind::Pane:
        return;
    case TileKind::Tabs: {
        // A tile shorter than the bar gives all its height to the bar. Its content then has zero
        // height, and show_tiles skips that pane.
        const float bar_bottom = std::min(mn.y + s.tab_bar_height, mx.y);
        out.tab_bars.push_back({id, mn, ImVec2(mx.x, bar_bottom)});
        if (TileId shown = shown_tab(*tile)) place(t, shown, ImVec2(mn.x, bar_bottom), mx, s, out);
        return;
    }
    case TileKind::Linear: {
        const bool h = tile->dir == LinearDir::Horizontal;
        const auto spans = h ? split_span(mn.x, mx.x, shares_of(*tile), s.gap) : split_span(mn.y, mx.y, shares_of(*tile), s.gap);
        for (size_t i = 0; i < kids.size(); ++i) {
            const auto [a, b] = spans[i];
            if (h)
                place(t, kids[i], ImVec2(a, mn.y), ImVec2(b, mx.y), s, out);
            else
                place(t, kids[i], ImVec2(mn.x, a), ImVec2(mx.x, b), s, out);
            if (i + 1 < kids.size()) {
                // The gap's rectangle runs from the end of this child to the start of the next,
                // and its index is that of the child before it, as drag_gap expects.
                const float next = spans[i + 1].first;
                if (h)
                    out.gaps.push_back({id, int(i), ImVec2(b, mn.y), ImVec2(next, mx.y)});
                else
                    out.gaps.push_back({id, int(i), ImVec2(mn.x, b), ImVec2(mx.x, next)});
            }
        }
        return;
    }
    case TileKind::Grid: {
        const int n = int(kids.size());
        if (n == 0) return;
        const int cols = grid_columns(n, mx.x - mn.x, mx.y - mn.y, s.gap);
        // Rounded up: 5 tiles in 3 columns need (5 + 2) / 3 = 2 rows, and the last cell stays
        // empty. Children fill the cells row by row.
        const int rows = (n + cols - 1) / cols;
        const auto xs = split_span(mn.x, mx.x, std::vector<float>(cols, 1.0f), s.gap);
        const auto ys = split_span(mn.y, mx.y, std::vector<float>(rows, 1.0f), s.gap);
        for (int k = 0; k < n; ++k) {
            const auto [x0, x1] = xs[k % cols];
            const auto [y0, y1] = ys[k / cols];
            place(t, kids[k], ImVec2(x0, y0), ImVec2(x1, y1), s, out);
        }
        return;
    }
    }
}

// Replaces `old` by `now` in `parent`'s children, or as the root.
void replace_child(TileTree& t, TileId parent, TileId old, TileId now) {
    if (parent == 0) {
        t.root = now;
        return;
    }
    Tile& p = t.tiles[parent];
    // Replaced in place, so the position is kept and with it the share, which belongs to the index
    // and not to the tile.
    std::replace(p.children.begin(), p.children.end(), old, now);
    if (p.active == old) p.active = now;
}

// Simplifies the subtree at `id`; returns what takes its place (0: nothing).
TileId simplify_at(TileTree& t, TileId id) {
    auto it = t.tiles.find(id);
    if (it == t.tiles.end()) return 0;
    Tile& tile = it->second;  // map nodes stay put while other tiles change
    if (tile.kind == TileKind::Pane) return id;
    const std::vector<float> shares = shares_of(tile);
    const std::vector<TileId> old = tile.children;
    std::vector<TileId> kids;
    std::vector<float> kept_shares;
    TileId active = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        // Children first: a nested split has already absorbed its own inner splits when it is
        // merged below, so one level of merging is enough. The result may be a different tile from
        // old[i], so the tests below look at `s`.
        const TileId s = simplify_at(t, old[i]);
        // A child that came to nothing is dropped with its share. The rest need no rescaling,
        // because split_span divides by their total.
        if (s == 0) continue;
        if (old[i] == tile.active) active = s;
        Tile& st = t.tiles[s];
        if (tile.kind == TileKind::Linear && st.kind == TileKind::Linear && st.dir == tile.dir) {
            // The inner container's children take its place, sharing its share.
            const std::vector<float> inner = shares_of(st);
            // The outer share is divided in the inner proportions: a share of 2 over inner shares
            // 1 and 3 becomes 0.5 and 1.5, so the panes keep their sizes apart from the gaps.
            float sum = 0;
            for (float v : inner) sum += v;
            for (size_t j = 0; j < st.children.size(); ++j) {
                kids.push_back(st.children[j]);
                kept_shares.push_back(sum > 0 ? shares[i] * inner[j] / sum : shares[i] / float(inner.size()));
            }
            continue;
        }
        kids.push_back(s);
        kept_shares.push_back(shares[i]);
    }
    tile.children = kids;
    tile.shares = tile.kind == TileKind::Linear ? kept_shares : std::vector<float>{};
    // `active` was translated to the tile that took the old one's place; if that tab vanished, the
    // first remaining one is shown.
    if (tile.kind == TileKind::Tabs) tile.active = active ? active : (kids.empty() ? 0 : kids.front());
    if (kids.empty()) return 0;
    // A container of any kind with one child gives way to that child. Its own entry stays in the
    // map until simplify erases what the root no longer reaches.
    if (kids.size() == 1) return kids.front();
    return id;
}

void collect(const TileTree& t, TileId id, std::set<TileId>& seen) {
    const Tile* tile = find(t, id);
    // The failed insert also stops the recursion at a tile that was already visited.
    if (!tile || !seen.insert(id).second) return;
    for (TileId c : tile->children) collect(t, c, seen);
}

// A container's tab reads as its first pane.
std::string title_of(const TileTree& t, TileBehavior& b, TileId id) {
    const Tile* tile = find(t, id);
    while (tile && tile->kind != TileKind::Pane) tile = tile->children.empty() ? nullptr : find(t, tile->children.front());
    // The walk takes the first child at each level, whichever tab is shown. A container that leads
    // to no pane has an empty title.
    return tile ? b.tab_title(tile->pane) : std::string();
}

// Gives nullptr for a tile that was not laid out, such as one behind another tab.
const TileLayout::Item* item_of(const TileLayout& lay, TileId id) {
    for (const auto& it : lay.items)
        if (it.tile == id) return &it;
    return nullptr;
}

// Where a dragged tile would land: a tab bar takes it into its group; over a
// pane, the pane (or the tab group it is shown in) and the zone of the point.
bool drop_target(const TileTree& t, const TileLayout& lay, ImVec2 p, TileId& target, DropZone& zone, ImVec2& mn,
                 ImVec2& mx) {
    for (const auto& bar : lay.tab_bars)
        if (contains(bar.min, bar.max, p)) {
            target = bar.tile, zone = DropZone::Centre;
            // place lists the item of a group just before its bar, so this lookup finds it.
            const TileLayout::Item* it = item_of(lay, bar.tile);
            mn = it->min, mx = it->max;
            return true;
        }
    for (const auto& it : lay.items) {
        if (!is(t, it.tile, TileKind::Pane) || !contains(it.min, it.max, p)) continue;
        target = it.tile;
        const TileId parent = parent_of(t, it.tile);
        // Aiming at the group and not at its pane makes an edge drop split the whole group, and a
        // centre drop add a tab to it.
        if (is(t, parent, TileKind::Tabs)) target = parent;
        const TileLayout::Item* whole = item_of(lay, target);
        mn = whole->min, mx = whole->max;
        zone = drop_zone(mn, mx, p);
        return true;
    }
    // Over a gap or outside the tiles there is no target.
    return false;
}

// The part of [mn, mx) a drop in `zone` would give the dragged tile.
void zone_rect(DropZone zone, ImVec2& mn, ImVec2& mx) {
    // An estimate made while the dragged tile still holds its old place; the real sizes come from
    // the layout after the drop.
    const ImVec2 c((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f);
    switch (zone) {
    case DropZone::Left: mx.x = c.x; break;
    case DropZone::Right: mn.x = c.x; break;
    case DropZone::Top: mx.y = c.y; break;
    case DropZone::Bottom: mn.y = c.y; break;
    case DropZone::Centre: break;
    }
}

// Gap resizing. The gap is 1 px: the pointer may grab it a few pixels either
// side, over the neighbouring panes' child windows, so the gap claims the
// hover and the active id itself before the panes submit their widgets.
constexpr float kGapGrab = 3;

// Continues a resize in progress or starts one on a press, using `resizing`, `resizing_gap` and
// `resizing_grab` of the tree. After moving a gap it refreshes `lay`, so the bars and panes of
// this frame already have the new sizes.
void resize_gaps(TileTree& t, TileLayout& lay, const TileStyle& s, ImVec2 mn, ImVec2 mx) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 m = ImGui::GetIO().MousePos;
    auto gap_id = [&](TileId linear, int index) {
        // The id depends on the container and the gap index, not on the position, so it stays the
        // same while the gap moves and can be compared with the active id in later frames.
        ImGui::PushID(reinterpret_cast<void*>(static_cast<std::uintptr_t>(linear)));
        const ImGuiID id = window->GetID(index);
        ImGui::PopID();
        return id;
    };
    auto cursor = [&](TileId linear) {
        ImGui::SetMouseCursor(find(t, linear)->dir == LinearDir::Horizontal ? ImGuiMouseCursor_ResizeEW
                                                                            : ImGuiMouseCursor_ResizeNS);
    };
    if (t.resizing) {
        const ImGuiID id = gap_id(t.resizing, t.resizing_gap);
        // The resize also ends when its container is gone or another item took the active id. The
        // active id is cleared only while it is still the gap's own.
        if (!is(t, t.resizing, TileKind::Linear) || !ImGui::IsMouseDown(0) || g.ActiveId != id) {
            if (g.ActiveId == id) ImGui::ClearActiveID();
            t.resizing = 0, t.resizing_gap = -1;
            return;
        }
        // ImGui drops an active id that nothing claims during a frame, and no widget is submitted
        // for the gap.
        ImGui::KeepAliveID(id);
        cursor(t.resizing);
        const bool h = find(t, t.resizing)->dir == LinearDir::Horizontal;
        // Subtracting the grab offset gives the wanted start of the gap: pressed at 202 on a gap
        // starting at 200, then moved to 230, it starts at 228.
        drag_gap(t, lay, t.resizing, t.resizing_gap, (h ? m.x : m.y) - t.resizing_grab, s);
        lay = layout_tiles(t, mn, mx, s);
        return;
    }
    // Starts nothing during a tile drag or while another item is active. Child windows must count
    // as hovered, since the grab margin lies over them.
    if (t.dragged || g.ActiveId != 0 || !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) return;
    for (const auto& gap : lay.gaps) {
        const bool h = find(t, gap.linear)->dir == LinearDir::Horizontal;
        // Widened across the gap and not along it: a gap at 200..201 can be grabbed from 197 up to
        // 204.
        const ImVec2 grab = h ? ImVec2(kGapGrab, 0) : ImVec2(0, kGapGrab);
        if (!contains(ImVec2(gap.min.x - grab.x, gap.min.y - grab.y), ImVec2(gap.max.x + grab.x, gap.max.y + grab.y), m))
            continue;
        const ImGuiID id = gap_id(gap.linear, gap.index);
        ImGui::SetHoveredID(id);
        cursor(gap.linear);
        if (ImGui::IsMouseClicked(0)) {
            ImGui::SetActiveID(id, window);
            t.resizing = gap.linear, t.resizing_gap = gap.index;
            t.resizing_grab = h ? m.x - gap.min.x : m.y - gap.min.y;  // no jump when grabbed off-centre
        }
        // Where the grab areas of two gaps overlap, the first in layout order gets the pointer.
        return;
    }
}

// Returns true when a press chose another tab.
bool draw_tab_bar(TileTree& t, TileBehavior& b, const TileLayout::Item& bar, const TileStyle& s) {
    // Also keeps a zero height away from InvisibleButton, which asserts on it.
    if (bar.max.y - bar.min.y < 1 || bar.max.x - bar.min.x < 1) return false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(bar.min, bar.max, ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    dl->PushClipRect(bar.min, bar.max, true);
    Tile& group = t.tiles[bar.tile];
    // Read once before the loop, so a press on one tab does not change how the tabs after it are
    // compared or coloured in this pass.
    const TileId shown = shown_tab(group);
    bool chosen = false;
    const float text_y = bar.min.y + std::floor((bar.max.y - bar.min.y - ImGui::GetFontSize()) * 0.5f);
    float x = bar.min.x;
    for (const TileId c : std::vector<TileId>(group.children)) {
        if (x >= bar.max.x) break;
        const std::string title = title_of(t, b, c);
        const float w = ImGui::CalcTextSize(title.c_str()).x + 2 * s.tab_padding;
        const ImVec2 a(x, bar.min.y), z(std::min(x + w, bar.max.x), bar.max.y);
        ImGui::SetCursorScreenPos(a);
        ImGui::PushID(reinterpret_cast<void*>(static_cast<std::uintptr_t>(c)));
        ImGui::InvisibleButton("##tab", ImVec2(std::max(1.0f, z.x - a.x), z.y - a.y));
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        if (hovered || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The press itself selects, without waiting for the release, so a tab that is then dragged
        // is already the shown one.
        if (ImGui::IsItemActivated() && c != shown) group.active = c, chosen = true;
        // IsMouseDragging has a distance threshold, so a plain click starts no drag. The dragged
        // tile may be a whole container, and it stays set until show_tiles finds the button up.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(0)) t.dragged = c;
        const ImGuiCol col = c == shown ? ImGuiCol_TabActive : hovered ? ImGuiCol_TabHovered : ImGuiCol_Tab;
        dl->AddRectFilled(a, z, ImGui::GetColorU32(col));
        dl->AddText(ImVec2(x + s.tab_padding, text_y), ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
        x += w + s.gap;
    }
    dl->PopClipRect();
    return chosen;
}

// While a tile is dragged: its title follows the pointer in a half-transparent
// popup and the place it would land is tinted.
void draw_drag(const TileTree& t, TileBehavior& b, const TileLayout& lay) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    TileId target;
    DropZone zone;
    ImVec2 mn, mx;
    const ImVec2 m = ImGui::GetIO().MousePos;
    // Leaves out the drops that move_tile would refuse, so a tinted place is one where a release
    // has an effect.
    if (drop_target(t, lay, m, target, zone, mn, mx) && !in_subtree(t, t.dragged, target) &&
        !(zone == DropZone::Centre && parent_of(t, t.dragged) == target)) {
        zone_rect(zone, mn, mx);
        ImGui::GetForegroundDrawList()->AddRectFilled(mn, mx, ImGui::GetColorU32(ImGuiCol_DragDropTarget, 0.25f));
    }
    ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
    fill.w *= 0.5f;
    ImGui::PushStyleColor(ImGuiCol_PopupBg, fill);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(title_of(t, b, t.dragged).c_str());
    ImGui::EndTooltip();
    ImGui::PopStyleColor();
}

} // namespace

// The name's hash seeds the hash of the index, so trees sharing a name get ids of their own by
// index.
ImGuiID tile_tree_id(std::string_view name, std::uint64_t index) {
    const ImGuiID seed = ImHashStr(name.data(), name.size());
    return ImHashData(&index, sizeof index, seed);
}

TileTree make_grid_tree(ImGuiID id, std::span<const std::uint64_t> panes) {
    TileTree t;
    t.id = id;
    if (panes.empty()) return t;
    std::vector<TileId> kids;
    for (std::uint64_t p : panes) kids.push_back(add_pane(t, p));
    t.root = add_container(t, TileKind::Grid, std::move(kids));
    return t;
}

// The new tile has no parent: it is not shown until it is attached, and a simplify before that
// would erase it.
TileId add_pane(TileTree& tree, std::uint64_t pane) {
    const TileId id = tree.next_id++;
    Tile& tile = tree.tiles[id];
    tile.kind = TileKind::Pane;
    tile.pane = pane;
    return id;
}

TileId add_container(TileTree& tree, TileKind kind, std::vector<TileId> children, LinearDir dir) {
    const TileId id = tree.next_id++;
    Tile& tile = tree.tiles[id];
    tile.kind = kind;
    tile.dir = dir;
    // The shares and the first tab are set from `children` here, before the move below empties it.
    // The children are not detached from a former parent; the caller has to see to that.
    if (kind == TileKind::Linear) tile.shares.assign(children.size(), 1.0f);
    if (kind == TileKind::Tabs && !children.empty()) tile.active = children.front();
    tile.children = std::move(children);
    return id;
}

// Parents are not stored, so this searches the child lists. It gives 0 for the root, for a
// detached tile and for an unknown id.
TileId parent_of(const TileTree& tree, TileId tile) {
    for (const auto& [id, t] : tree.tiles)
        if (std::find(t.children.begin(), t.children.end(), tile) != t.children.end()) return id;
    return 0;
}

// Tries each column count and keeps the one whose tiles come closest to 4:3. For 4 tiles in 800 ×
// 600 without gaps, 2 columns give 400 × 300, an error of 0, while 1 or 4 columns give log 4. On a
// tie the fewer columns win.
int grid_columns(int n, float w, float h, float gap) {
    if (n <= 0) return 0;
    // Compared as a log ratio, so that too wide and too tall weigh alike.
    int best = 1;
    float best_err = std::numeric_limits<float>::infinity();
    for (int c = 1; c <= n; ++c) {
        const int r = (n + c - 1) / c;
        const float tw = (w - gap * float(c - 1)) / float(c);
        const float th = (h - gap * float(r - 1)) / float(r);
        // Skips counts whose gaps use up the room; if none fits, the answer stays 1.
        if (!(tw > 0 && th > 0)) continue;
        const float err = std::fabs(std::log(tw / th * 3.0f / 4.0f));
        if (err < best_err) best = c, best_err = err;
    }
    return best;
}

TileLayout layout_tiles(const TileTree& tree, ImVec2 min, ImVec2 max, const TileStyle& style) {
    TileLayout out;
    if (tree.root != 0 && max.x > min.x && max.y > min.y) place(tree, tree.root, min, max, style, out);
    return out;
}

// Offsets are scaled to −1..1 from the centre, and the middle half of both axes is Centre. In a
// 200 × 100 tile the point (60, 50) gives dx −0.4, Centre; (30, 20) gives −0.7 and −0.6, Left.
// Equal offsets go to the left or right side.
DropZone drop_zone(ImVec2 min, ImVec2 max, ImVec2 p) {
    const float hw = (max.x - min.x) * 0.5f, hh = (max.y - min.y) * 0.5f;
    const float dx = hw > 0 ? (p.x - (min.x + hw)) / hw : 0;
    const float dy = hh > 0 ? (p.y - (min.y + hh)) / hh : 0;
    if (std::fabs(dx) < 0.5f && std::fabs(dy) < 0.5f) return DropZone::Centre;
    if (std::fabs(dx) >= std::fabs(dy)) return dx < 0 ? DropZone::Left : DropZone::Right;
    return dy < 0 ? DropZone::Top : DropZone::Bottom;
}

bool move_tile(TileTree& tree, TileId tile, TileId target, DropZone zone) {
    // A target inside the moved tile, or the tile itself, is refused, because attaching there
    // would cut the subtree off from the root and make a cycle.
    if (!find(tree, tile) || !reachable(tree, target) || in_subtree(tree, tile, target)) return false;
    const TileId from = parent_of(tree, tile);
    if (zone == DropZone::Centre && from == target && is(tree, target, TileKind::Tabs)) return false;
    if (from) {
        Tile& p = tree.tiles[from];
        const auto at = std::find(p.children.begin(), p.children.end(), tile) - p.children.begin();
        // The share goes before the child, since the size test needs both lists at their old
        // lengths.
        if (p.kind == TileKind::Linear && p.shares.size() == p.children.size()) p.shares.erase(p.shares.begin() + at);
        p.children.erase(p.children.begin() + at);
    }
    // Looked up before add_container runs below, because the new container also lists `target` as
    // a child and parent_of could then return it. The old parent may be empty by now, but it stays
    // in the map until simplify, so `target` and its parent are still valid.
    const TileId tp = parent_of(tree, target);
    if (zone == DropZone::Centre) {
        if (is(tree, target, TileKind::Tabs)) {
            Tile& g = tree.tiles[target];
            g.children.push_back(tile);
            g.active = tile;
        } else {
            const TileId g = add_container(tree, TileKind::Tabs, {target, tile});
            tree.tiles[g].active = tile;
            replace_child(tree, tp, target, g);
        }
    } else {
        const LinearDir dir = zone == DropZone::Left || zone == DropZone::Right ? LinearDir::Horizontal : LinearDir::Vertical;
        const bool before = zone == DropZone::Left || zone == DropZone::Top;
        Tile* p = tp ? &tree.tiles[tp] : nullptr;
        if (p && p->kind == TileKind::Linear && p->dir == dir) {
            // Beside a tile of a split in the same direction: it gives the newcomer half its share.
            p->shares = shares_of(*p);
            const auto k = std::find(p->children.begin(), p->children.end(), target) - p->children.begin();
            // Halving the target's share leaves the other children's shares and the total as they
            // were: 1, 1 becomes 1, 0.5, 0.5 when dropping beside the second.
            const float half = p->shares[k] * 0.5f;
            p->shares[k] = half;
            const auto at = before ? k : k + 1;
            p->children.insert(p->children.begin() + at, tile);
            p->shares.insert(p->shares.begin() + at, half);
        } else {
            // The new split starts with equal shares and takes over the target's place in its
            // parent, along with the target's share or grid cell.
            const TileId l = add_container(tree, TileKind::Linear, before ? std::vector{tile, target} : std::vector{target, tile}, dir);
            replace_child(tree, tp, target, l);
        }
    }
    simplify(tree);
    return true;
}

// Collapses from the root down, then erases the tiles the root no longer reaches and clears drag
// or resize state that refers to a lost tile. Ids of replaced containers are invalid afterwards.
void simplify(TileTree& tree) {
    tree.root = simplify_at(tree, tree.root);
    std::set<TileId> seen;
    collect(tree, tree.root, seen);
    std::erase_if(tree.tiles, [&](const auto& kv) { return !seen.count(kv.first); });
    if (!seen.count(tree.dragged)) tree.dragged = 0;
    if (!is(tree, tree.resizing, TileKind::Linear)) tree.resizing = 0, tree.resizing_gap = -1;
}

void drag_gap(TileTree& tree, const TileLayout& layout, TileId linear, int gap, float pointer, const TileStyle& style) {
    auto it = tree.tiles.find(linear);
    if (it == tree.tiles.end() || it->second.kind != TileKind::Linear) return;
    Tile& lin = it->second;
    if (gap < 0 || size_t(gap) + 1 >= lin.children.size()) return;
    const TileLayout::Item* a = item_of(layout, lin.children[gap]);
    const TileLayout::Item* b = item_of(layout, lin.children[gap + 1]);
    if (!a || !b) return;
    const bool h = lin.dir == LinearDir::Horizontal;
    const float start = h ? a->min.x : a->min.y;
    const float span = (h ? b->max.x : b->max.y) - start - style.gap;  // both widths together
    // Without room for two minimum sizes the bounds of the clamp below would cross, which
    // std::clamp does not allow.
    if (span < 2 * style.min_size) return;
    const float first = std::clamp(pointer - start, style.min_size, span - style.min_size);
    lin.shares = shares_of(lin);
    const float sum = lin.shares[gap] + lin.shares[gap + 1];
    lin.shares[gap] = sum * first / span;
    lin.shares[gap + 1] = sum - lin.shares[gap];
}

void show_tiles(TileTree& tree, TileBehavior& behavior, const TileStyle& style) {
    // `visible` is rebuilt each frame and stays empty on the early returns below.
    tree.visible.clear();
    if (!find(tree, tree.root)) {
        tree.root = 0, tree.dragged = 0, tree.resizing = 0;
        return;
    }
    const ImVec2 pos = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    // Whole-pixel corners matter because split_span rounds relative to its start; a fractional
    // origin would put every boundary between pixels.
    const ImVec2 mn(std::floor(pos.x), std::floor(pos.y));
    const ImVec2 mx(std::floor(pos.x + avail.x), std::floor(pos.y + avail.y));
    if (mx.x - mn.x < 1 || mx.y - mn.y < 1) {
        tree.dragged = 0;
        return;
    }
    // Replaces the window's id seed by the tree's own id. The early returns come before it, so the
    // PopID at the end stays paired.
    ImGui::PushOverrideID(tree.id);
    TileLayout lay = layout_tiles(tree, mn, mx, style);

    // A drag ends where the button is released, against this frame's layout.
    if (tree.dragged && !ImGui::IsMouseDown(0)) {
        TileId target;
        DropZone zone;
        ImVec2 a, b;
        if (drop_target(tree, lay, ImGui::GetIO().MousePos, target, zone, a, b))
            move_tile(tree, tree.dragged, target, zone);
        // Cleared whether or not the drop found a place or was accepted.
        tree.dragged = 0;
        lay = layout_tiles(tree, mn, mx, style);
    }
    // Must run before the tab bars and panes, so that the gap claims the pointer ahead of their
    // widgets.
    resize_gaps(tree, lay, style, mn, mx);

    bool chosen = false;
    // `|=` does not short-circuit, so the remaining bars are still drawn after one reports a new
    // tab.
    for (const auto& bar : lay.tab_bars) chosen |= draw_tab_bar(tree, behavior, bar, style);
    // The chosen tab's pane shows in this very frame (the bars keep their places).
    if (chosen) lay = layout_tiles(tree, mn, mx, style);
    for (const auto& it : lay.items) {
        const Tile* tile = find(tree, it.tile);
        if (!tile || tile->kind != TileKind::Pane) continue;
        const ImVec2 size(it.max.x - it.min.x, it.max.y - it.min.y);
        // BeginChild reads a zero size as "fill the rest": degenerate tiles are skipped.
        if (size.x < 1 || size.y < 1) continue;
        ImGui::SetCursorScreenPos(it.min);
        // Panes fill their tile exactly; one that wants to scroll opens its own child.
        ImGui::BeginChild(ImGui::GetID(reinterpret_cast<void*>(static_cast<std::uintptr_t>(it.tile))), size, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        // The body gets its rectangle in screen coordinates. `tile` is read again after the call,
        // so the body must leave this tile in the tree.
        behavior.pane_body(tile->pane, it.min, it.max);
        ImGui::EndChild();
        tree.visible.push_back({tile->pane, it.tile, it.min, it.max});
    }
    // Comes last and uses the layout that the panes were drawn with, so the tint lines up with
    // them.
    if (tree.dragged) draw_drag(tree, behavior, lay);
    ImGui::PopID();
}

} // namespace vorn::ui
