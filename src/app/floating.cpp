/*
 * Places the plot windows that float in the central area and keeps their layout when that area
 * changes. Each frame, draw_central_floating first turns requested or stored fractions into pixel
 * placements, lets a running mosaic override them, draws the windows, then snaps those being
 * dragged or resized. Placements are left in each PlotWindow as ApplyOnce, so what snapping
 * decides after the draw waits for the next one. The fractions stored at the end serve twice: to
 * rescale a window when the area changes, and as the earlier geometry against which a resize is
 * detected.
 */
#include "app/floating.h"
#include "app/panes.h"

#include <algorithm>
#include <cmath>

#include "base/i18n.h"
#include "framework/window.h"
#include "plot_window/dispatch.h"

namespace vorn {
namespace {

// The floor of one pixel keeps the divisions in to_fractions away from zero.
float area_w(const ScreenRect& a) { return std::max(a.width(), 1.0f); }
float area_h(const ScreenRect& a) { return std::max(a.height(), 1.0f); }

// Because of the content minimum, the window can come out larger than the outer size asked for.
std::pair<float, float> content_for_outer(float w, float h, const FrameMargins& m) {
    return {std::max(w - (m.left + m.right), kContentMinW), std::max(h - (m.top + m.bottom), kContentMinH)};
}

// Among `edges`, the closest to `v` within the snap distance; the earlier
// one wins a tie.
std::optional<float> closest_edge(std::span<const float> edges, float v) {
    std::optional<float> best;
    float best_d = 0.0f;
    for (float e : edges) {
        const float d = std::fabs(v - e);
        if (d <= kSnapDistance && (!best || d < best_d)) {
            best = e;
            best_d = d;
        }
    }
    return best;
}

// The new low side of a dragged span [lo, hi] that puts one of its two ends
// on an edge. The low end is tried first against each edge.
std::optional<float> drag_snap(std::span<const float> edges, float lo, float hi) {
    std::optional<float> best;
    float best_d = 0.0f;
    for (float e : edges) {
        const float d_lo = std::fabs(lo - e);
        if (d_lo <= kSnapDistance && (!best || d_lo < best_d)) {
            best = e;
            best_d = d_lo;
        }
        const float d_hi = std::fabs(hi - e);
        if (d_hi <= kSnapDistance && (!best || d_hi < best_d)) {
            // The low side moves by the same amount as the high side, so the span keeps its
            // length. With [100, 300] and an edge at 305 within reach, the result is 100 + (305 -
            // 300) = 105.
            best = lo + (e - hi);
            best_d = d_hi;
        }
    }
    return best;
}

// ImGui's window size is the outer size: the window module applies
// `placed_size` as is, so a content size gets its frame back here.
void apply_placement(PlotWindow& w, const WindowPlacement& p, const FrameMargins& m, float outer_w, float outer_h) {
    w.placement = Placement::ApplyOnce;
    w.placed_pos[0] = p.x;
    w.placed_pos[1] = p.y;
    // A placement without a content size only moves the window, which then keeps the outer size
    // given by the caller.
    if (p.content) {
        w.placed_size[0] = p.content->first + m.left + m.right;
        w.placed_size[1] = p.content->second + m.top + m.bottom;
    } else {
        w.placed_size[0] = outer_w;
        w.placed_size[1] = outer_h;
    }
}

// For placements that carry a content size, as those from fractions, the mosaic and maximizing do;
// the zero outer size is then not read.
void apply_placement(PlotWindow& w, const WindowPlacement& p, const FrameMargins& m) {
    apply_placement(w, p, m, 0.0f, 0.0f);
}


} // namespace

// The order is left, top, width, height, all of the outer rectangle. In an area starting at 100
// and 1000 wide, a window at 350 that is 500 wide gives 0.25 and 0.5. Nothing is clamped, so a
// window beyond the left side gets a negative fraction.
Rect4 to_fractions(const ScreenRect& r, const ScreenRect& area) {
    const float aw = area_w(area), ah = area_h(area);
    return {(r.left - area.left) / aw, (r.top - area.top) / ah, r.width() / aw, r.height() / ah};
}

// Reverses to_fractions, except that the content minimum can enlarge a window when the area has
// become small.
WindowPlacement placement_from_fractions(const Rect4& f, const ScreenRect& area, const FrameMargins& m) {
    const float aw = area_w(area), ah = area_h(area);
    return {area.left + f[0] * aw, area.top + f[1] * ah, content_for_outer(f[2] * aw, f[3] * ah, m)};
}

bool area_changed(const std::optional<ScreenRect>& last, const ScreenRect& area) {
    // With no earlier area there is nothing to compare, so the first usable frame does not count
    // as a change.
    if (!last) return false;
    return std::fabs(last->left - area.left) > kAreaTolerance || std::fabs(last->top - area.top) > kAreaTolerance ||
           std::fabs(last->width() - area.width()) > kAreaTolerance ||
           std::fabs(last->height() - area.height()) > kAreaTolerance;
}

std::vector<WindowPlacement> mosaic_layout(std::size_t n, const ScreenRect& area, const FrameMargins& m) {
    std::vector<WindowPlacement> cells;
    if (n == 0) return cells;
    // Columns are the square root rounded up, and rows are as many as needed to hold n. Five
    // windows give 3 columns and (5 + 2) / 3 = 2 rows; index 4 lands in column 1 of row 1, and the
    // last cell stays empty.
    const std::size_t cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    const std::size_t rows = (n + cols - 1) / cols;
    const float cw = area.width() / static_cast<float>(cols), ch = area.height() / static_cast<float>(rows);
    cells.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        cells.push_back({area.left + cw * static_cast<float>(i % cols), area.top + ch * static_cast<float>(i / cols),
                         content_for_outer(cw, ch, m)});
    }
    return cells;
}

WindowPlacement maximized_placement(const ScreenRect& area, const FrameMargins& m) {
    return {area.left, area.top, content_for_outer(area.width(), area.height(), m)};
}

// Returns a corrected placement for one window, or nothing when it should stay as drawn. Candidate
// edges are the area's sides followed by those of the other windows. A drag may snap on both axes
// independently, while a resize moves only the right and bottom sides.
std::optional<WindowPlacement> snap_window(std::span<const ShownWindow> shown, std::size_t index,
                                           const ScreenRect& area, const FrameMargins& m) {
    if (index >= shown.size()) return std::nullopt;
    const ShownWindow& self = shown[index];
    const ScreenRect& r = self.rect;
    std::vector<float> vertical{area.left, area.right}, horizontal{area.top, area.bottom};
    for (std::size_t k = 0; k < shown.size(); ++k) {
        // A window's own sides are at distance zero and would always win.
        if (k == index) continue;
        vertical.push_back(shown[k].rect.left);
        vertical.push_back(shown[k].rect.right);
        horizontal.push_back(shown[k].rect.top);
        horizontal.push_back(shown[k].rect.bottom);
    }

    if (self.dragging) {
        const std::optional<float> left = drag_snap(vertical, r.left, r.right);
        const std::optional<float> top = drag_snap(horizontal, r.top, r.bottom);
        if (!left && !top) return std::nullopt;
        // An axis that found no edge keeps its drawn position, and the absent content size leaves
        // the window's size alone.
        return WindowPlacement{left.value_or(r.left), top.value_or(r.top), std::nullopt};
    }

    // A window that kept its top-left corner but changed size since the last
    // frame is being resized by its right or bottom border.
    if (!self.relative) return std::nullopt;
    const Rect4& f = *self.relative;
    const float aw = area_w(area), ah = area_h(area);
    const float left0 = area.left + f[0] * aw, top0 = area.top + f[1] * ah;
    // The earlier size is raised to the outer minimum, so a window held at that minimum by a small
    // area is not taken for one being resized.
    const float width0 = std::max(f[2] * aw, kOuterMinW), height0 = std::max(f[3] * ah, kOuterMinH);
    // If the top-left corner has moved, this is not a resize by the right or bottom border.
    if (std::fabs(r.left - left0) > kAreaTolerance || std::fabs(r.top - top0) > kAreaTolerance) return std::nullopt;
    if (std::fabs(r.width() - width0) <= kAreaTolerance && std::fabs(r.height() - height0) <= kAreaTolerance)
        return std::nullopt;
    std::optional<float> right, bottom;
    // Only a side that moved may snap. If the right side was at 500 and is now at 507, an edge at
    // 510 within reach makes the new width 510 minus the left position.
    if (std::fabs(r.right - (left0 + width0)) > kAreaTolerance) right = closest_edge(vertical, r.right);
    if (std::fabs(r.bottom - (top0 + height0)) > kAreaTolerance) bottom = closest_edge(horizontal, r.bottom);
    if (!right && !bottom) return std::nullopt;
    const float w = right.value_or(r.right) - r.left, h = bottom.value_or(r.bottom) - r.top;
    // Below the minimum, content_for_outer would enlarge the window again and carry its side past
    // the edge.
    if (w < kOuterMinW || h < kOuterMinH) return std::nullopt;
    return WindowPlacement{r.left, r.top, content_for_outer(w, h, m)};
}

// Keeps one entry per window id, and a later request replaces the earlier one. It waits until a
// frame with a usable area applies it.
void request_relative_rect(FloatingState& st, std::uint64_t id, const Rect4& f) {
    for (auto& [wid, rect] : st.pending_relative_rects) {
        if (wid == id) {
            rect = f;
            return;
        }
    }
    st.pending_relative_rects.emplace_back(id, f);
}

FrameMargins frame_margins() {
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    return {pad.x, pad.x, pad.y, pad.y};
}

void draw_central_floating(FloatingState& st, std::vector<PlotWindow>& windows, const Dataset* shown,
                           double& cursor_time, std::span<const Selection> selections, ImVec2 area_min,
                           ImVec2 area_max, std::optional<WindowPlacement>* extra_cell) {
    const ScreenRect area{area_min.x, area_min.y, area_max.x, area_max.y};
    const FrameMargins m = frame_margins();
    // A minimised main window leaves no area: the geometry stays as it was.
    const bool usable = area.width() >= 1.0f && area.height() >= 1.0f;

    if (usable) {
        // Must be computed before last_central_rect is overwritten below.
        const bool changed = area_changed(st.last_central_rect, area);
        for (PlotWindow& w : windows) {
            // A pending request wins over the stored fractions and applies even when the area has
            // not changed.
            auto pending = std::find_if(st.pending_relative_rects.begin(), st.pending_relative_rects.end(),
                                        [&](const auto& p) { return p.first == w.id; });
            if (pending != st.pending_relative_rects.end()) {
                w.rect = pending->second;
                apply_placement(w, placement_from_fractions(*w.rect, area, m), m);
            } else if (changed && w.rect) {
                apply_placement(w, placement_from_fractions(*w.rect, area, m), m);
            }
        }
        // Requests whose id matches no window are dropped here too. When the area is unusable this
        // is not reached, so they are kept for a later frame.
        st.pending_relative_rects.clear();
        st.last_central_rect = area;
    }

    // Runs after the fractions so that its cells replace them. The extra cell is counted last:
    // with four windows and an extra one, the windows take cells 0 to 3 and cells.back() is cell
    // 4. The repaint request makes the next frame come at once while the counter runs down.
    if (st.mosaic_frames > 0) {
        const std::vector<WindowPlacement> cells = mosaic_layout(windows.size() + (extra_cell ? 1 : 0), area, m);
        for (std::size_t i = 0; i < windows.size(); ++i) apply_placement(windows[i], cells[i], m);
        if (extra_cell) *extra_cell = cells.back();
        --st.mosaic_frames;
        ui::request_repaint_after(0.0);
    }

    if (!shown) {
        empty_workspace_note();
        return;
    }

    std::vector<ShownWindow> on_screen;
    // Windows that return no result are skipped, so position k in on_screen is not the position in
    // windows; this list maps one to the other.
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        PlotWindow& w = windows[i];
        if (w.open && w.maximize_requested) {
            w.maximize_requested = false;
            // Written before the draw call below, and the flag is cleared so that the user can
            // move the window afterwards.
            apply_placement(w, maximized_placement(area, m), m);
        }
        const std::optional<FloatingResult> r =
            show_floating_plot_window(w, *shown, cursor_time, selections, area_min, area_max);
        if (!r) continue;
        // At this point w.rect still holds the fractions from before this draw, which snap_window
        // needs to notice a change of size.
        on_screen.push_back({{r->min.x, r->min.y, r->max.x, r->max.y}, r->dragging, w.rect});
        index.push_back(i);
    }
    // Leaves before the fractions are rewritten, since a vanished area would replace them with
    // meaningless values.
    if (!usable) return;

    for (std::size_t k = 0; k < on_screen.size(); ++k) {
        // Every window is judged against the rectangles as drawn, so one snap does not shift the
        // edges offered to the next. The drawn size is passed along for drags, whose placement has
        // no size of its own.
        if (auto p = snap_window(on_screen, k, area, m))
            apply_placement(windows[index[k]], *p, m, on_screen[k].rect.width(), on_screen[k].rect.height());
    }
    // Snapping shows at the next frame; the fractions describe what is on screen now.
    for (std::size_t k = 0; k < on_screen.size(); ++k) windows[index[k]].rect = to_fractions(on_screen[k].rect, area);
}

} // namespace vorn
