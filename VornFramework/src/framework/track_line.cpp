#include "framework/track_line.h"

#include <imgui_internal.h>

#include <cmath>

namespace vorn::ui {

namespace {

ImVec2 unit(ImVec2 a, ImVec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    return len > 0 ? ImVec2(dx / len, dy / len) : ImVec2(0, 0);
}

} // namespace

void track_line_runs(std::span<const ImVec2> pts, std::vector<ImVec2>& points, std::vector<std::size_t>& breaks) {
    points.clear();
    breaks.clear();
    for (const ImVec2& p : pts) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (!points.empty()) {
            const float dx = p.x - points.back().x, dy = p.y - points.back().y;
            if (dx * dx + dy * dy < 1e-4f) continue;
        }
        points.push_back(p);
    }
    // A mitre reaches 1 / cos(turn / 2) half-widths: cut where that passes the limit.
    const float min_cos = 2.0f / (kTrackMitreLimit * kTrackMitreLimit) - 1.0f;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const ImVec2 a = unit(points[i - 1], points[i]), b = unit(points[i], points[i + 1]);
        if (a.x * b.x + a.y * b.y < min_cos) breaks.push_back(i);
    }
}

std::array<ImVec2, 3> track_corner_bevel(ImVec2 from, ImVec2 corner, ImVec2 to, float half) {
    const ImVec2 a = unit(from, corner), b = unit(corner, to);
    // The outer side is the one the path turns away from.
    const float side = a.x * b.y - a.y * b.x > 0 ? -half : half;
    std::array<ImVec2, 3> t{corner, ImVec2(corner.x - a.y * side, corner.y + a.x * side),
                            ImVec2(corner.x - b.y * side, corner.y + b.x * side)};
    // ImGui's fill puts its fringe outside a clockwise polygon (y down).
    const float area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
    if (area < 0) std::swap(t[1], t[2]);
    return t;
}

void add_track_line(ImDrawList* dl, std::span<const ImVec2> pts, ImU32 colour, float width) {
    thread_local std::vector<ImVec2> points;  // reused: the map draws a track as thousands of runs
    thread_local std::vector<std::size_t> breaks;
    track_line_runs(pts, points, breaks);
    if (points.size() < 2) return;
    std::size_t start = 0;
    for (const std::size_t corner : breaks) {
        dl->AddPolyline(points.data() + start, int(corner - start + 1), colour, ImDrawFlags_None, width);
        // Without a fringe: at a near U-turn the bevel is a sliver whose
        // anti-aliased fill would mitre its own sharp ends outwards.
        const auto t = track_corner_bevel(points[corner - 1], points[corner], points[corner + 1], width / 2);
        const ImVec2 uv = dl->_Data->TexUvWhitePixel;
        dl->PrimReserve(3, 3);
        for (const ImVec2& p : t) dl->PrimVtx(p, uv, colour);
        start = corner;
    }
    dl->AddPolyline(points.data() + start, int(points.size() - start), colour, ImDrawFlags_None, width);
}

} // namespace vorn::ui
