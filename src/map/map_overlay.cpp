/*
 * Turns the lists and options held by a MapOverlay into ImGui draw calls over the map tiles.
 * Positions go from degrees through Web Mercator to screen points, one at a time through project,
 * or by one scale and offset when the track was projected beforehand. Geometry, colours and label
 * texts come from free functions that draw nothing, and run puts them together in paint order,
 * later items covering earlier ones. What it hands back is a clicked position, written through the
 * click pointer while a placement is in progress.
 */
#include "map/map_overlay.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/palette.h"
#include "framework/track_line.h"

namespace vorn::map {

namespace {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
constexpr ImU32 kTrack = rgb(0, 120, 255);
constexpr ImU32 kHighlight = rgb(255, 159, 26);
constexpr ImU32 kSplit = rgb(42, 192, 208);
constexpr ImU32 kDark = rgb(32, 36, 42);
constexpr ImU32 kWhite = rgb(255, 255, 255);
constexpr ImU32 kCar = rgb(230, 50, 50);
constexpr ImU32 kWindscreen = rgb(220, 235, 255);
constexpr ImU32 kLegendText = rgb(240, 242, 245);
// The track's lines are drawn at whole widths (2.5 and 2.8 become 3): ImGui
// anti-aliases those from its baked line texture with half the vertices, which
// halves the frame of an hour-long track; a fractional width takes the slow path.
constexpr float kTrackWidth = 3.0f;

// Takes (longitude, latitude) and swaps it, since the Mercator call wants latitude first. LatLng
// and LngLat are the same pair type to the compiler, so callers holding a LatLng must swap it
// themselves. The view counts from the map area's corner, hence area.min is added.
ImVec2 project(LngLat p, const ui::MapArea& area, const geo::MapView& view) {
    const geo::MercatorPoint s = view.to_screen(geo::mercator_from_latlon({p.second, p.first}));
    return {area.min.x + static_cast<float>(s.x), area.min.y + static_cast<float>(s.y)};
}

float dist(ImVec2 a, ImVec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Copies `pts` into `out` without the points closer than half a pixel to the
// last one kept (the ends always stay): the picture is the same and long
// tracks stay well inside ImGui's 16-bit indices.
void thin(std::span<const ImVec2> pts, std::vector<ImVec2>& out) {
    out.clear();
    if (pts.empty()) return;
    out.push_back(pts.front());
    // Written as i + 1 < size so that the last point is left to the line after the loop.
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        const float dx = pts[i].x - out.back().x, dy = pts[i].y - out.back().y;
        // 0.25 is half a pixel squared. The distance runs from the last point kept, so small steps
        // add up: on a straight line with points 0.3 apart the first is dropped (0.09) and the
        // second kept (0.36).
        if (dx * dx + dy * dy >= 0.25f) out.push_back(pts[i]);
    }
    // Added without a distance test, so two or more input points leave at least two; a lone point
    // leaves one and polyline draws nothing.
    if (pts.size() >= 2) out.push_back(pts.back());
}

void polyline(ImDrawList* painter, std::span<const ImVec2> pts, ImU32 colour, float width) {
    thread_local std::vector<ImVec2> kept; // reused: a track is drawn as thousands of runs
    thin(pts, kept);
    // Sharp corners (GPS jitter where the car stood) are cut, not mitred into spikes.
    if (kept.size() >= 2) ui::add_track_line(painter, kept, colour, width);
}

// All four channels scaled, rounded and capped.
ImU32 scaled(ImU32 c, double f) {
    // Alpha is scaled with the other channels, so a factor below 1 makes a colour darker and more
    // transparent: an opaque 255 at 0.55 becomes 140. The factor must not be negative, as the
    // result is cast to unsigned.
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double v = std::min(255.0, std::round(static_cast<double>((c >> shift) & 0xFF) * f));
        out |= static_cast<ImU32>(v) << shift;
    }
    return out;
}

// Stands in for the car's silhouette when its heading is unknown.
void ring_marker(ImDrawList* painter, ImVec2 c, ImU32 colour) {
    painter->AddCircleFilled(c, 6, colour);
    painter->AddCircle(c, 6, kWhite, 0, 2);
}

} // namespace

ImU32 gradient_color(double t) {
    struct Stop {
        double at;
        int r, g, b;
    };
    static constexpr Stop stops[] = {
        {0.0, 36, 98, 224}, {0.25, 30, 184, 208}, {0.5, 46, 196, 94}, {0.75, 242, 192, 30}, {1.0, 232, 51, 37}};
    // Written as a negation so that NaN, which fails the comparison, becomes 0 like the negative
    // values; t < 0 would let it through to the integer casts.
    if (!(t >= 0)) t = 0;
    t = std::min(t, 1.0);
    // k stays between 1 and 4, so both neighbouring stops exist. For t = 0.6 it ends at 3, between
    // the stops at 0.5 and 0.75, and f is 0.4: red is 46 + 196 * 0.4 = 124 after truncation.
    std::size_t k = 1;
    while (k < 4 && stops[k].at < t) ++k;
    const Stop& a = stops[k - 1];
    const Stop& b = stops[k];
    const double f = (t - a.at) / (b.at - a.at);
    const auto mix = [f](int x, int y) { return static_cast<int>(std::min(255.0, x + (y - x) * f)); };
    return rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

int color_level(double v, double lo, double hi) {
    const double u = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
    // Truncation keeps level 31 for values at or above hi: over 0 to 100, 50 gives 15, 99 gives 30
    // and 100 gives 31. When v, lo and hi are all equal the division is 0/0, and the NaN that
    // clamp passes on becomes level 0.
    return std::isfinite(u) ? static_cast<int>(u * 31) : 0;
}

// Cuts the values into runs of equal level. Neighbouring runs share the point where the level
// changes, so the line has no gap and a segment takes the level of its starting point: levels 0,
// 31, 31 give [0, 2) at 0 and [1, 3) at 31.
std::vector<ColorRun> color_runs(std::span<const double> values, double lo, double hi) {
    std::vector<ColorRun> out;
    ColorRun run;
    bool prev_finite = false;
    const auto emit = [&](std::size_t end) {
        run.end = end;
        // A run needs two points to draw a segment. A lone finite value between two gaps is
        // dropped here, as is a change of level on the very last point, which the run before it
        // already reaches.
        if (run.end >= run.first + 2) out.push_back(run);
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            emit(i);
            // The next run starts after the gap. If the following value is not finite either, emit
            // sees an empty run and drops it.
            run = {i + 1, i + 1, 0};
            prev_finite = false;
            continue;
        }
        const int level = color_level(values[i], lo, hi);
        if (!prev_finite) {
            run = {i, i, level};
        } else if (level != run.level) {
            // The end is exclusive, so i + 1 takes the first point of the new level into the old
            // run as well.
            emit(i + 1);
            run = {i, i, level};
        }
        prev_finite = true;
    }
    // After a gap at the end the last run has already been emitted.
    if (prev_finite) emit(values.size());
    return out;
}

std::vector<Dash> gate_dashes(ImVec2 a, ImVec2 b) {
    // At least 1, so that two ends on the same spot neither divide by zero nor give zero dashes;
    // they yield one dash without length.
    const float len = std::max(dist(a, b), 1.0f);
    const int n = static_cast<int>(std::ceil(len / 8.0f));
    const ImVec2 d{b.x - a.x, b.y - a.y};
    std::vector<Dash> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const float f0 = 8.0f * static_cast<float>(k) / len;
        // The last dash is cut at the end of the line: 20 points give dashes of 8, 8 and 4,
        // coloured white, dark, white.
        const float f1 = std::min(8.0f * static_cast<float>(k + 1), len) / len;
        out.push_back({{a.x + d.x * f0, a.y + d.y * f0}, {a.x + d.x * f1, a.y + d.y * f1}, k % 2 == 0});
    }
    return out;
}

std::array<ImVec2, 6> car_polygon(ImVec2 position, double heading) {
    const float s = static_cast<float>(std::sin(heading)), c = static_cast<float>(std::cos(heading));
    // Screen y grows downwards, so north is -y. Heading 0 gives forward (0, -1) and right (1, 0);
    // a quarter turn clockwise gives forward (1, 0), which is east.
    const ImVec2 fwd{s, -c}, right{c, s};
    // Offsets as (right, forward) in screen units, so the car keeps its size at any zoom. The
    // order runs clockwise on screen and the shape is convex, as ImGui's convex fill with its
    // anti-aliased edge requires.
    static constexpr float local[6][2] = {{-6, 12}, {6, 12}, {9, 3}, {8, -12}, {-8, -12}, {-9, 3}};
    std::array<ImVec2, 6> out;
    for (std::size_t i = 0; i < 6; ++i) {
        const float r = local[i][0], f = local[i][1];
        out[i] = {position.x + r * right.x + f * fwd.x, position.y + r * right.y + f * fwd.y};
    }
    return out;
}

void paint_car_silhouette(ImVec2 position, double heading, ImU32 colour, ImDrawList* painter) {
    const auto body = car_polygon(position, heading);
    painter->AddConvexPolyFilled(body.data(), 6, colour);
    painter->AddPolyline(body.data(), 6, kWhite, ImDrawFlags_Closed, 1.5f);
    const float s = static_cast<float>(std::sin(heading)), c = static_cast<float>(std::cos(heading));
    // Repeats the axes of car_polygon to put the windscreen 6.5 ahead of the centre; a change to
    // the outline or the axes there has to be matched here.
    const auto at = [&](float r, float f) { return ImVec2{position.x + r * c + f * s, position.y + r * s - f * c}; };
    painter->AddLine(at(-5, 6.5f), at(5, 6.5f), kWindscreen, 1.6f);
}

std::vector<ImVec2> project_track_to_map(std::span<const LngLat> points, const ui::MapArea& area,
                                         const geo::MapView& view) {
    std::vector<ImVec2> out;
    out.reserve(points.size());
    // One result per input point, in the same order: run cuts the visible range and the colour
    // runs out of this list by track index.
    for (const LngLat& p : points) out.push_back(project(p, area, view));
    return out;
}

PillRect label_pill_rect(ImVec2 centre, std::span<const TextRun> runs) {
    float w = 10;
    ImFont* font = ImGui::GetFont();
    // Measured at size 11, the size run draws the texts with; the 10 it starts from is 5 of
    // padding on either side.
    for (const TextRun& r : runs) w += font->CalcTextSizeA(11, 1e9f, 0, r.text.c_str()).x;
    return {{centre.x - w / 2, centre.y - 8}, {centre.x + w / 2, centre.y + 8}};
}

std::vector<TextRun> corner_label_runs(const CornerMark& mark) {
    std::vector<TextRun> runs{{mark.name, mark.colour}};
    bool any = false;
    for (const auto& [kmh, colour] : mark.speeds) {
        if (!std::isfinite(kmh)) continue;
        // The first finite speed follows the name after two spaces, later ones after a slash.
        // Because the flag is set after a push, a skipped speed leaves no stray separator: 80.5,
        // NaN, 92 reads 80.50 / 92.00 before localisation.
        runs.push_back({(any ? " / " : "  ") + localize_number_text(fmt::format("{:.2f}", kmh)), colour});
        any = true;
    }
    if (any) runs.push_back({" km/h", ui::to_imgui(ui::palette().text_secondary)});
    return runs;
}

ImVec2 corner_label_centre(ImVec2 anchor, std::span<const ImVec2> path) {
    ImVec2 c{0, 0};
    for (ImVec2 p : path) {
        c.x += p.x;
        c.y += p.y;
    }
    if (!path.empty()) {
        c.x /= static_cast<float>(path.size());
        c.y /= static_cast<float>(path.size());
    }
    const float d = dist(anchor, c);
    // Below one pixel the direction from the mean to the anchor says nothing, and at zero it would
    // divide by zero. The negation also sends a NaN distance this way.
    if (path.empty() || !(d > 1)) return {anchor.x, anchor.y - 26};
    // With the anchor at (100, 50) and the mean at (100, 80), d is 30 and the label lands at (100,
    // 24), on the side away from the path.
    return {anchor.x + (anchor.x - c.x) / d * 26, anchor.y + (anchor.y - c.y) / d * 26};
}

// Earlier pills win. A dropped pill blocks nothing: if A clashes with B and B with C, but A not
// with C, then A and C are kept.
std::vector<bool> kept_label_pills(std::span<const PillRect> pills) {
    std::vector<bool> kept(pills.size(), false);
    std::vector<PillRect> drawn;
    for (std::size_t i = 0; i < pills.size(); ++i) {
        const PillRect& r = pills[i];
        // Touching edges count as a clash: two labels side by side read as one.
        const bool clash = std::any_of(drawn.begin(), drawn.end(), [&](const PillRect& o) {
            return r.min.x <= o.max.x && o.min.x <= r.max.x && r.min.y <= o.max.y && o.min.y <= r.max.y;
        });
        if (clash) continue;
        kept[i] = true;
        drawn.push_back(r);
    }
    return kept;
}

std::vector<ImVec2> place_world_points(std::span<const geo::MercatorPoint> world, const ui::MapArea& area,
                                       const geo::MapView& view) {
    // to_screen is linear in the world point: scale and offset once.
    const double s = view.scale();
    // Puts the view's centre in the middle of the area, and has to agree with project, or the
    // track would shift against the gate and the car. The sums stay in double until the end: at
    // zoom 18 the world is 67 million pixels wide, where a float moves in steps of up to 4.
    const double ox = area.min.x + view.width / 2 - view.center.x * s;
    const double oy = area.min.y + view.height / 2 - view.center.y * s;
    std::vector<ImVec2> out(world.size());
    for (std::size_t i = 0; i < world.size(); ++i)
        out[i] = {static_cast<float>(world[i].x * s + ox), static_cast<float>(world[i].y * s + oy)};
    return out;
}

std::string legend_number(double v) {
    // The choice is made before rounding, so 99.999 shows as 100.00 while 100 shows as 100,
    // decimal sign apart.
    return localize_number_text(std::abs(v) >= 100 ? fmt::format("{:.0f}", v) : fmt::format("{:.2f}", v));
}

void MapOverlay::run(ImDrawList* painter, const ui::MapArea& area, const geo::MapView& view) {
    // Corner paths under everything; their labels come after the track.
    struct Label {
        const CornerMark* mark;
        ImVec2 anchor, centre;
    };
    std::vector<Label> labels;
    for (const CornerMark& m : corner_marks) {
        if (m.path.size() < 2) continue;
        std::vector<ImVec2> pts;
        pts.reserve(m.path.size());
        for (const LatLng& p : m.path) pts.push_back(project({p.second, p.first}, area, view));
        const ImVec2 a = project({m.anchor.second, m.anchor.first}, area, view);
        // Stored before the colour is tested, so a mark with colour 0 has no band drawn but still
        // gets its label. The pointer to the mark holds for this call, as corner_marks is not
        // changed in it.
        labels.push_back({&m, a, corner_label_centre(a, pts)});
        if (m.colour != 0) polyline(painter, pts, scaled(m.colour, 0.55), 9);
    }

    // Lap paths replace the track.
    for (const LapPath& lp : lap_paths)
        if (lp.points.size() >= 2 && lp.colour != 0)
            polyline(painter, project_track_to_map(lp.points, area, view), lp.colour, 2.8f);

    // Any lap path hides the track, even one too short to be drawn itself.
    if (lap_paths.empty() && track_points.size() >= 2) {
        // The points projected beforehand count if there is one per track point; otherwise the
        // track is projected again here. Both ways keep the track's indices.
        const std::vector<ImVec2> screen = track_world.size() == track_points.size()
                                               ? place_world_points(track_world, area, view)
                                               : project_track_to_map(track_points, area, view);
        std::span<const ImVec2> slice;
        if (visible_range) {
            const std::size_t first = visible_range->first, end = std::min(visible_range->second, screen.size());
            // The order test comes before the unsigned subtraction, which would wrap if the range
            // began past the clipped end.
            if (first < end && end - first >= 2) slice = std::span(screen).subspan(first, end - first);
        }
        const bool coloured = color_values.size() == track_points.size();
        if (!coloured) {
            polyline(painter, screen, kTrack, kTrackWidth);
            if (!slice.empty()) polyline(painter, slice, kHighlight, 4.0f);
        } else {
            // Here the highlight goes under the track: 6 wide below a line of 3, it shows as a rim
            // of 1.5 on both sides and leaves the colours readable. On the plain track it is drawn
            // on top.
            if (!slice.empty()) polyline(painter, slice, kHighlight, 6.0f);
            std::array<ImU32, 32> level_colour;
            // Dividing by 31 puts levels 0 and 31 on the exact ends of the gradient.
            for (int i = 0; i < 32; ++i) level_colour[static_cast<std::size_t>(i)] = gradient_color(i / 31.0);
            for (const ColorRun& r : color_runs(color_values, color_lo, color_hi))
                polyline(painter, std::span(screen).subspan(r.first, r.end - r.first),
                         level_colour[static_cast<std::size_t>(r.level)], kTrackWidth);
        }
    }

    if (!labels.empty()) {
        std::vector<std::vector<TextRun>> runs;
        std::vector<PillRect> pills;
        // labels, runs and pills share one index, and kept follows it. All pills are measured
        // before the first is drawn, since the clash test needs their sizes.
        for (const Label& l : labels) {
            runs.push_back(corner_label_runs(*l.mark));
            pills.push_back(label_pill_rect(l.centre, runs.back()));
        }
        const std::vector<bool> kept = kept_label_pills(pills);
        const ImU32 fill = ui::palette().dark ? IM_COL32(18, 21, 25, 224) : IM_COL32(224, 224, 224, 224);
        ImFont* font = ImGui::GetFont();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // A dropped label loses its leader line too; its corner path stays.
            if (!kept[i]) continue;
            const PillRect& r = pills[i];
            painter->AddRectFilled(r.min, r.max, fill, 4);
            painter->AddRect(r.min, r.max, labels[i].mark->colour, 4, 0, 1);
            float x = r.min.x + 5;
            for (const TextRun& t : runs[i]) {
                const ImVec2 sz = font->CalcTextSizeA(11, 1e9f, 0, t.text.c_str());
                painter->AddText(font, 11, {x, (r.min.y + r.max.y - sz.y) / 2}, t.colour, t.text.c_str());
                x += sz.x;
            }
            painter->AddLine(labels[i].anchor, labels[i].centre, scaled(labels[i].mark->colour, 0.8), 1);
        }
    }

    for (const Seg& s : splits) {
        const ImVec2 a = project({s.a.second, s.a.first}, area, view), b = project({s.b.second, s.b.first}, area, view);
        painter->AddLine(a, b, kSplit, 3);
        painter->AddCircleFilled(a, 3.5f, kSplit);
        painter->AddCircleFilled(b, 3.5f, kSplit);
    }

    if (gate) {
        const ImVec2 a = project({gate->first.second, gate->first.first}, area, view);
        const ImVec2 b = project({gate->second.second, gate->second.first}, area, view);
        for (const Dash& d : gate_dashes(a, b)) painter->AddLine(d.a, d.b, d.white ? kWhite : kDark, 4);
        for (ImVec2 e : {a, b}) {
            painter->AddCircleFilled(e, 5, kDark);
            painter->AddCircle(e, 5, kWhite, 0, 2);
        }
    }

    if (placing) {
        const ImU32 hl = ui::to_imgui(ui::palette().highlight);
        if (pending_point) {
            const ImVec2 p = project({pending_point->second, pending_point->first}, area, view);
            painter->AddCircleFilled(p, 5, hl);
            if (area.hovered) painter->AddLine(p, ImGui::GetIO().MousePos, hl, 2);
        }
        // Counts on release, and if the pointer strayed less than 3 pixels (9 is the square) since
        // the press, so that panning the map places no point.
        if (click && area.hovered && !area.dragged && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
            ImGui::GetIO().MouseDragMaxDistanceSqr[0] < 9.0f) {
            const ImVec2 m = ImGui::GetIO().MousePos;
            // The reverse of project: the area's corner is taken off before the view converts back
            // to degrees.
            const geo::LatLon ll = geo::latlon_from_mercator(view.from_screen({m.x - area.min.x, m.y - area.min.y}));
            *click = LatLng{ll.lat, ll.lon};
        }
    }

    // Compared cars replace the single car at the cursor.
    if (!cars.empty()) {
        for (const MapCar& c : cars) {
            const ImVec2 p = project({c.position.second, c.position.first}, area, view);
            if (c.heading) paint_car_silhouette(p, *c.heading, c.colour, painter);
            else ring_marker(painter, p, c.colour);
        }
    } else if (car) {
        // CarAt holds longitude first, unlike MapCar above, so nothing is swapped here.
        const ImVec2 p = project(car->position, area, view);
        if (car->heading) paint_car_silhouette(p, *car->heading, kCar, painter);
        else ring_marker(painter, p, kCar);
    }

    if (legend) {
        const ImVec2 o{area.min.x + 8, area.max.y - 48};
        painter->AddRectFilled(o, {o.x + 166, o.y + 40}, IM_COL32(0, 0, 0, 150), 4);
        // Blanks are trimmed so that a unit made of spaces does not leave empty brackets after the
        // name.
        std::string unit = legend->second;
        while (!unit.empty() && unit.back() == ' ') unit.pop_back();
        while (!unit.empty() && unit.front() == ' ') unit.erase(unit.begin());
        const std::string title = unit.empty() ? legend->first : legend->first + " (" + unit + ")";
        ImFont* font = ImGui::GetFont();
        painter->AddText(font, 11, {o.x + 8, o.y + 3}, kLegendText, title.c_str());
        // 48 cells share a bar 150 wide, 3.125 apiece. Dividing by 47 below gives the first and
        // last cell the end colours.
        const float cell = 150.0f / 48.0f;
        for (int i = 0; i < 48; ++i)
            painter->AddRectFilled({o.x + 8 + cell * static_cast<float>(i), o.y + 18},
                                   {o.x + 8 + cell * static_cast<float>(i + 1), o.y + 28},
                                   gradient_color(std::min(i / 47.0, 1.0)));
        const std::string lo = legend_number(color_lo), hi = legend_number(color_hi);
        painter->AddText(font, 10, {o.x + 8, o.y + 29}, kLegendText, lo.c_str());
        const float w = font->CalcTextSizeA(10, 1e9f, 0, hi.c_str()).x;
        // Right-aligned: the text ends at 158, where the bar that starts at 8 ends.
        painter->AddText(font, 10, {o.x + 158 - w, o.y + 29}, kLegendText, hi.c_str());
    }
}

} // namespace vorn::map
