/*
 * Decides which panes are shown and which one a key press leads to, working on plain lists and
 * rectangles. list_panes gives the full list, shown_panes narrows it by the filter and the
 * maximised pane, and layout_preset_for_key supplies a pair of those two settings. neighbour_pane
 * works on the rectangles of the visible panes instead. Only shown_panes changes a caller's
 * variable.
 */
#include "app/panes.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace vorn {

std::vector<Pane> list_panes(std::span<const PlotWindow> windows, bool has_map, std::span<const std::uint64_t> views) {
    std::vector<Pane> out;
    for (const PlotWindow& w : windows) out.push_back({PaneKind::PlotWindow, w.id});
    if (has_map) out.push_back({PaneKind::Map, 0});
    for (std::uint64_t v : views) out.push_back({PaneKind::VideoView, v});
    return out;
}

std::vector<Pane> shown_panes(std::vector<Pane> panes, PaneFilter filter, std::optional<Pane>& maximized) {
    if (filter != PaneFilter::All) {
        std::vector<Pane> kept;
        for (const Pane& p : panes)
            if (pane_filter_keeps(filter, p.kind)) kept.push_back(p);
        if (!kept.empty()) panes = std::move(kept);
    }
    // The search runs on the filtered list, so a maximised pane that the filter drops while
    // keeping others is forgotten, not merely hidden: lifting the filter later does not bring it
    // back.
    if (maximized) {
        if (std::find(panes.begin(), panes.end(), *maximized) != panes.end()) return {*maximized};
        maximized.reset();
    }
    return panes;
}

std::optional<Pane> neighbour_pane(std::span<const PaneRect> visible, const Pane& focused, int dx, int dy) {
    auto centre = [](const PaneRect& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); };
    const auto self = std::find_if(visible.begin(), visible.end(), [&](const PaneRect& r) { return r.pane == focused; });
    if (self == visible.end()) return std::nullopt;
    const ImVec2 f = centre(*self);
    std::optional<Pane> best;
    double best_score = 0;
    for (const PaneRect& r : visible) {
        if (r.pane == focused) continue;
        const ImVec2 c = centre(r);
        // A nonzero dx wins and dy is then ignored. With both at 0 the distance is 0 and no pane
        // is chosen.
        const double d = dx != 0 ? dx * double(c.x - f.x) : dy * double(c.y - f.y);
        // The negated comparison also skips a NaN distance.
        if (!(d > 1.0)) continue;
        const double across = dx != 0 ? std::fabs(double(c.y - f.y)) : std::fabs(double(c.x - f.x));
        // Sideways distance counts half: a pane 100 px ahead and 80 px aside scores 140 and beats
        // one 150 px straight ahead.
        const double score = d + 0.5 * across;
        if (!best || score < best_score) {
            best = r.pane;
            best_score = score;
        }
    }
    return best;
}

// Without a pane of the wanted kind the filter is still set and nothing is maximised, as for F5
// with no video view. Keys not listed, F10 among them, give no preset at all.
std::optional<LayoutPreset> layout_preset_for_key(int key, std::span<const Pane> all) {
    auto first_of = [&](PaneKind kind) -> std::optional<Pane> {
        for (const Pane& p : all)
            if (p.kind == kind) return p;
        return std::nullopt;
    };
    switch (key) {
    case GLFW_KEY_F4: return LayoutPreset{PaneFilter::All, std::nullopt};
    case GLFW_KEY_F5: return LayoutPreset{PaneFilter::Video, first_of(PaneKind::VideoView)};
    case GLFW_KEY_F6: return LayoutPreset{PaneFilter::Graphs, std::nullopt};
    case GLFW_KEY_F7: return LayoutPreset{PaneFilter::All, std::nullopt};
    case GLFW_KEY_F8: return LayoutPreset{PaneFilter::VideoAndGraphs, std::nullopt};
    case GLFW_KEY_F9: return LayoutPreset{PaneFilter::Graphs, first_of(PaneKind::PlotWindow)};
    case GLFW_KEY_F11: return LayoutPreset{PaneFilter::Map, first_of(PaneKind::Map)};
    case GLFW_KEY_F12: return LayoutPreset{PaneFilter::All, std::nullopt};
    default: return std::nullopt;
    }
}

} // namespace vorn
