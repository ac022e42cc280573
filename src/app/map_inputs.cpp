/*
 * Moves data between the application and the map state, one frame at a time. feed_map rewrites the
 * gate, split lines, time window and cars on every call, but lap paths and corner marks are
 * costlier, so each is kept beside a text key of its inputs and rebuilt when that key changes.
 * compare_markers prepares the cars feed_map takes. In the other direction, take_map_handback
 * empties what the user placed on the map, and place_floating_map sets the window's position when
 * there is a reason to move it.
 */
#include "app/map_inputs.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/analysis/corners.h"
#include "framework/palette.h"

namespace vorn {
namespace {

ImU32 packed(const Rgba& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }

// Point order is kept in both directions, so a gate that goes to the map and back is the same
// gate.
map::Gate to_gate(const GateConfig& g) { return {g.a, g.b}; }
GateConfig to_config(const map::Gate& g) { return {g.first, g.second}; }

// Joins what a derived list depends on, so that a change gives a new key.
std::string selections_key(std::span<const Selection> sels, const map::MapState& m) {
    // Whatever selection_paths comes to depend on must enter this key, or old paths stay on
    // screen. A dataset is known by its address and channel count only, its samples are not
    // compared. Times are rounded to six decimals, so a smaller shift does not rebuild.
    std::string key = fmt::format("{}:{}|{}", m.lat, m.lng, sels.size());
    for (const Selection& s : sels)
        fmt::format_to(std::back_inserter(key), "|{}:{:.6f}:{:.6f}:{:02x}{:02x}{:02x}:{}",
                       static_cast<const void*>(s.dataset), s.start, s.end, s.color[0], s.color[1], s.color[2],
                       s.dataset ? s.dataset->channels.size() : 0);
    return key;
}

std::vector<map::LapPath> selection_paths(std::span<const Selection> sels, const map::MapState& m) {
    std::vector<map::LapPath> out;
    for (const Selection& s : sels) {
        if (!s.dataset) continue;
        const std::pair<double, double> range{s.start, s.end};
        auto pieces = track_segments_by_range(*s.dataset, m.lat, m.lng, std::span(&range, 1));
        // A selection without a track is left out, so the result may be shorter than the
        // selections and its indices do not match theirs. The colour is stored with the path for
        // that reason.
        if (pieces.empty()) continue;
        out.push_back({std::move(pieces.front()), packed(s.color)});
    }
    return out;
}

std::vector<map::CornerMark> corner_marks(std::span<const CompareSelection> sels, std::span<const ImU32> speed_colours,
                                          const map::MapState& m) {
    std::vector<map::CornerMark> out;
    const ui::Palette& p = ui::palette();
    std::size_t k = 0;
    for (CornerMarker& c : update_corner_markers(sels, m.lat, m.lng, m.corner_cfg)) {
        map::CornerMark mark;
        mark.name = fmt::format("T{}", c.corner.number);
        mark.path = std::move(c.outline);
        mark.anchor = {c.apex_lat, c.apex_lng};
        // Colours repeat after eight corners: the ninth mark takes the first one again.
        mark.colour = ui::to_imgui(p.series[k++ % 8]);
        // Speeds and colours are paired by index; a speed with no colour given falls back to the
        // text colour instead of reading past the end.
        for (std::size_t i = 0; i < c.per_selection.size(); ++i)
            mark.speeds.emplace_back(c.per_selection[i].v_min,
                                     i < speed_colours.size() ? speed_colours[i] : ui::to_imgui(p.text));
        out.push_back(std::move(mark));
    }
    return out;
}

} // namespace

std::vector<CompareMarker> compare_markers(bool compare_mode, bool recording_open,
                                           std::span<const Selection> selections,
                                           std::optional<double> distance_cursor, double cursor_time,
                                           std::string_view lat, std::string_view lng,
                                           const std::optional<SlipSource>& heading_source, bool heading_flag) {
    std::vector<CompareMarker> out;
    if (!compare_mode || !recording_open) return out;
    for (const Selection& s : selections) {
        if (!s.dataset) continue;
        // A copy, so that setting the cursor leaves the caller's selection alone. Without a shared
        // distance the copy's own cursor distance is cleared as well.
        Selection at = s;
        at.cursor_distance = distance_cursor;
        const double t = at.time_at_cursor(cursor_time);
        if (std::isnan(t)) continue;  // this lap reaches no shared distance: no car
        const std::optional<GpsPosition> p = gps_position_at(*s.dataset, lat, lng, heading_source, t);
        if (!p) continue;
        // The heading is kept even when it is not to be shown; feed_map then drops it by the flag.
        out.push_back({p->lat, p->lng, p->heading, heading_flag && p->heading.has_value(), s.color});
    }
    return out;
}

void feed_map(map::MapState& m, const MapFeed& f) {
    m.gate = f.gate ? std::optional(to_gate(*f.gate)) : std::nullopt;
    m.splits = f.split_lines;
    m.time_window = f.time_window;
    // Cleared on each call, so a car with no marker this frame leaves the map.
    m.cars.clear();
    for (const CompareMarker& c : f.markers)
        m.cars.push_back({c.heading_shown ? c.heading : std::nullopt, {c.lat, c.lng}, packed(c.colour)});

    const std::string key = selections_key(f.selections, m);
    // The key is never empty, so a fresh state always builds once. With no selections it ends in
    // "|0", which differs from the compare-mode key and empties the old paths.
    if (key != m.lap_paths_key) {
        m.lap_paths = selection_paths(f.selections, m);
        m.lap_paths_key = key;
    }

    // The marks and their key stay as they are while corners are off, so turning them on again
    // with the same inputs reuses them.
    if (!m.corners) return;
    std::vector<CompareSelection> sels;
    std::vector<ImU32> colours;
    // The marks' colours come from the palette in force: a theme change
    // gives a new key, so they follow it.
    std::string corner_key = fmt::format("{}|{}:{}:{}|p{}", key, m.corner_cfg.r_enter, m.corner_cfg.min_angle_deg,
                                         m.corner_cfg.merge_gap_m, ui::palette_index());
    // Compared selections win over the shown recording. With neither, the lists stay empty and the
    // marks are rebuilt from nothing.
    if (!f.selections.empty()) {
        for (const Selection& s : f.selections) {
            sels.push_back({s.label, s.dataset, s.start, s.end});
            colours.push_back(packed(s.color));
        }
    } else if (f.shown) {
        sels.push_back({{}, f.shown, f.corner_span.first, f.corner_span.second});
        colours.push_back(ui::to_imgui(ui::palette().highlight));
        // The key so far covers only the selections, so the recording and its span are added here;
        // without them, moving to another lap would keep the previous lap's marks.
        fmt::format_to(std::back_inserter(corner_key), "|{}:{}:{:.6f}:{:.6f}", static_cast<const void*>(f.shown),
                       f.shown->channels.size(), f.corner_span.first, f.corner_span.second);
    }
    if (corner_key == m.corner_cache) return;
    m.corner_marks = corner_marks(sels, colours, m);
    m.corner_cache = corner_key;
}

MapHandback take_map_handback(map::MapState& m) {
    MapHandback out;
    // Exchanging with an empty value hands each line over once; a plain read would give the same
    // gate again on the next frame.
    if (auto g = std::exchange(m.new_gate, std::nullopt)) out.gate = to_config(*g);
    if (auto s = std::exchange(m.new_split, std::nullopt)) out.split = to_config(*s);
    return out;
}

void place_floating_map(map::MapState& m, const ScreenRect& area, bool area_changed, const FrameMargins& margins) {
    std::optional<Rect4> f;
    // The layout's rectangle is used up here, while window_rect is only read and can serve at the
    // next change of area. With neither, the placement is left untouched.
    if (m.restore_rect) f = std::exchange(m.restore_rect, std::nullopt);
    else if (area_changed && m.window_rect) f = m.window_rect;
    if (!f) return;
    const WindowPlacement p = placement_from_fractions(*f, area, margins);
    m.placement.mode = map::MapPlacement::Mode::PositionAndSize;
    m.placement.pos = {p.x, p.y};
    // Without a content size from the fractions, the window gets 520 by 420.
    m.placement.size = p.content ? ImVec2(p.content->first, p.content->second) : ImVec2(520, 420);
}

} // namespace vorn
