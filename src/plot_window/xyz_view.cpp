// The X/Y/Z view: the cached cloud projected into a wire cube the user turns
// with the mouse, coloured by Z on the heat scale (or in Y's colour without
// Z), the cursor's point ringed, a click on a point moving the cursor.
#include <imgui.h>
#include <imgui_internal.h>  // IsMouseDragPastThreshold

#include <algorithm>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "framework/window.h"
#include "plot_window/curves.h"
#include "plot_window/heat_color.h"
#include "plot_window/time_trace.h"
#include "plot_window/view_pieces.h"
#include "plot_window/view_text.h"
#include "plot_window/xy.h"
#include "plot_window/xyz.h"

namespace vorn {

namespace {

constexpr ui::Anchor kTopCentre{ui::Align::Center, ui::Align::Start};
constexpr ui::Anchor kBottomCentre{ui::Align::Center, ui::Align::End};
constexpr ui::Anchor kRightMiddle{ui::Align::End, ui::Align::Center};
constexpr ui::Anchor kBottomLeft{ui::Align::Start, ui::Align::End};
constexpr ui::Anchor kCentre{ui::Align::Center, ui::Align::Center};

// Corners 0 to 3 go round the bottom face and 4 to 7 round the top one, each lying above the
// corner four places earlier. The edges and the axis labels rely on this order: 0 to 1 is X, 1 to
// 2 is Y and 0 to 4 is Z, each from its low end to its high end.
constexpr Point3f kCorners[8] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                 {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                 {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
// Four edges of the bottom face, four of the top one, then the four uprights.
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Quads per batch: four vertices each, under the 16-bit index limit.
constexpr std::size_t kQuadBatch = 16000;

ui::Rgba colour_of(const PlotCurve& c) { return ui::Rgba{c.color[0], c.color[1], c.color[2], c.color[3]}; }

// The points as squares `side` wide, written straight into the draw list in
// batches: a frame may hold 120,000 of them.
void paint_squares(ImDrawList* dl, std::span<const ImVec2> at, std::span<const Point3f> points, bool heat,
                   std::uint32_t flat, float side) {
    const float h = side * 0.5f;
    // The white pixel of the font texture lets plain squares share the texture already bound, so
    // they need no draw call of their own.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    for (std::size_t first = 0; first < at.size(); first += kQuadBatch) {
        const std::size_t n = std::min(kQuadBatch, at.size() - first);
        // Each square takes six indices and four vertices. The reserved room must be filled
        // exactly, so the loop below writes one rectangle for each of the n points, without
        // skipping any.
        dl->PrimReserve(int(n * 6), int(n * 4));
        for (std::size_t i = first; i < first + n; ++i) {
            // Normalised heights run from -0.5 to 0.5, and the added half brings them to the 0 to
            // 1 of the heat scale. This reads points by the index of at, so both spans must have
            // the same length.
            const std::uint32_t c = heat ? ui::to_imgui(heat_color(double(points[i][2]) + 0.5)) : flat;
            const ImVec2 p = at[i];
            dl->PrimRectUV(ImVec2(p.x - h, p.y - h), ImVec2(p.x + h, p.y + h), uv, uv, c);
        }
    }
}

void paint_colour_bar(ImDrawList* dl, ImVec2 min, ImVec2 max, Range z, ui::Rgba text) {
    const float x0 = max.x - ui::pt(18), x1 = max.x - ui::pt(8);
    const float top = min.y + ui::pt(24), bottom = max.y - ui::pt(24);
    const float band = (bottom - top) / 32.0f;
    for (int i = 0; i < 32; ++i) {
        // Bands are stacked from the bottom up, the lowest at 0 and the topmost at 31/32 of the
        // heat scale, so the colours agree with the labels: the maximum above the bar and the
        // minimum below it.
        const float b = bottom - band * float(i);
        dl->AddRectFilled(ImVec2(x0, b - band), ImVec2(x1, b), ui::to_imgui(heat_color(i / 32.0)));
    }
    const int d = range_label_decimals(z.first, z.second);
    const float cx = (x0 + x1) * 0.5f;
    paint_view_label(dl, kBottomCentre, range_label_text(z.second, d), 11.0f, text, ImVec2(cx, top - ui::pt(3)));
    paint_view_label(dl, kTopCentre, range_label_text(z.first, d), 11.0f, text, ImVec2(cx, bottom + ui::pt(3)));
}

} // namespace

// Corner a must be the low end of the axis and b the high end, because the range's first value is
// written at a and its second at b. The title hangs below the middle of the edge. Corner indices
// outside the span paint nothing.
void xyz_axis_labels(ImDrawList* dl, std::span<const ImVec2> corners, std::size_t a, std::size_t b,
                     const std::string& title, ui::Rgba colour, Range range) {
    if (a >= corners.size() || b >= corners.size()) return;
    const ImVec2 pa = corners[a], pb = corners[b];
    paint_view_label(dl, kTopCentre, title, 12.0f, colour, ImVec2((pa.x + pb.x) * 0.5f, (pa.y + pb.y) * 0.5f + ui::pt(10)));
    const int d = range_label_decimals(range.first, range.second);
    const ui::Rgba faded = faded_colour(colour, 0.7f);
    paint_view_label(dl, kTopCentre, range_label_text(range.first, d), 11.0f, faded, ImVec2(pa.x, pa.y + ui::pt(12)));
    paint_view_label(dl, kTopCentre, range_label_text(range.second, d), 11.0f, faded, ImVec2(pb.x, pb.y + ui::pt(12)));
}

// Handles the mouse first, then refreshes the cache, paints, and opens the menu last. A drag or a
// wheel turn therefore shows in the same frame, while a change made in the menu shows in the next
// one.
void show_xyz_view(PlotWindow& w, const Dataset& ds, double& cursor) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // An invisible button may not have a zero size, so a collapsed window still gets one pixel
    // each way.
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const std::string id = fmt::format("xyz_view{}", w.number);
    const std::string menu_id = fmt::format("xyz_menu{}", w.number);
    const bool released = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    // The item stays active while the button is held, so a drag that leaves the view goes on
    // turning it. The pitch limit of 1.55 radians, about 88.8 degrees, stops just short of looking
    // straight along the vertical axis.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        turn_view_3d(w.xyz_yaw, w.xyz_pitch, io.MouseDelta.x, io.MouseDelta.y, 1.55f);
    if (hovered) zoom_view_3d(w.xyz_zoom, wheel_points(io.MouseWheel), 0.2f, 10.0f);
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu_id.c_str());
    // The button also reports a release after a drag. Only a press that stayed within the drag
    // threshold counts as a click, so turning the cube does not move the cursor.
    const bool clicked = released && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(min, max, true);
    ui::paint_theme_background(dl, min, max);
    // Cheap on most frames: the cloud is rebuilt only when its key has changed.
    update_xyz_cache(w, ds);
    const ui::Palette& pal = ui::palette();
    const ui::Rgba text = pal.slot(40);
    // Covers both a missing X or Y curve and a cloud without a single finite sample in the period.
    // Past this test there is at least one X curve and one Y curve, so the front() calls below are
    // valid.
    if (!w.xyz_cache || w.xyz_cache->points.empty()) {
        paint_view_label(dl, kCentre,
              tr("Choisissez les axes X, Y (et Z) \u2014 clic droit, ou glissez des canaux.",
                 "Pick the X, Y (and Z) axes \u2014 right-click, or drop channels."),
              11.0f, text, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f));
    } else {
        const XyzCache& cache = *w.xyz_cache;
        const View3d view = view_3d(w.xyz_yaw, w.xyz_pitch, w.xyz_zoom, min, max, w.xyz_persp);
        ImVec2 corners[8];
        for (int i = 0; i < 8; ++i) corners[i] = project_point_3d(view, kCorners[i]);
        const std::uint32_t axis = ui::to_imgui(pal.slot(43));
        for (const auto& e : kEdges) dl->AddLine(corners[e[0]], corners[e[1]], axis, 1.0f);

        const PlotCurve& xc = w.xy_x_curves.front();
        const PlotCurve& yc = w.curves.front();
        xyz_axis_labels(dl, corners, 0, 1, xyz_axis_title('X', ds, xc.channel_index), colour_of(xc), cache.ranges[0]);
        xyz_axis_labels(dl, corners, 1, 2, xyz_axis_title('Y', ds, yc.channel_index), colour_of(yc), cache.ranges[1]);
        if (cache.has_z && w.curves.size() >= 2) {
            const PlotCurve& zc = w.curves[1];
            const ui::Rgba zcol = colour_of(zc), faded = faded_colour(zcol, 0.7f);
            const float left = ui::pt(8);
            // Z is labelled along the upright from corner 0 to corner 4, with the text ending to
            // the left of the edge.
            paint_view_label(dl, kRightMiddle, xyz_axis_title('Z', ds, zc.channel_index), 12.0f, zcol,
                  ImVec2((corners[0].x + corners[4].x) * 0.5f - left, (corners[0].y + corners[4].y) * 0.5f));
            const int d = range_label_decimals(cache.ranges[2].first, cache.ranges[2].second);
            paint_view_label(dl, kRightMiddle, range_label_text(cache.ranges[2].first, d), 11.0f, faded,
                  ImVec2(corners[0].x - left, corners[0].y));
            paint_view_label(dl, kRightMiddle, range_label_text(cache.ranges[2].second, d), 11.0f, faded,
                  ImVec2(corners[4].x - left, corners[4].y));
        }

        // The projected points are kept between frames only to spare the allocation.
        static std::vector<ImVec2> projected;
        // Keeps the order of cache.points, so an index into projected is also one into
        // cache.points and cache.times.
        project_points_perspective_3d(cache.points, view, projected);
        if (w.xyz_connect && projected.size() >= 2) {
            // Chunks that overlap by one point: a long polyline passes the 16-bit index limit.
            constexpr std::size_t kChunk = 4096;
            // Each chunk starts on the last point of the one before, or a gap would show between
            // them. With 10,000 points the chunks start at 0, 4095 and 8190, the last holding
            // 1810. The condition leaves at least two points for every call.
            for (std::size_t a = 0; a + 1 < projected.size(); a += kChunk - 1)
                dl->AddPolyline(projected.data() + a, int(std::min(kChunk, projected.size() - a)),
                                IM_COL32(70, 80, 94, 255), ImDrawFlags_None, 1.0f);
        }
        // Painted after the connecting lines so that the squares lie on top of them. Without Z,
        // all take the colour of the Y curve.
        paint_squares(dl, projected, cache.points, cache.has_z, ui::to_imgui(colour_of(yc)), ui::pt(2.4f));
        if (cache.has_z) paint_colour_bar(dl, min, max, cache.ranges[2], text);

        // The cursor is a time; the cloud's own times lead to the index of the point to ring.
        if (const std::optional<std::size_t> mark = xy_cursor_sample(cache.times, cursor);
            mark && *mark < projected.size())
            dl->AddCircle(projected[*mark], ui::pt(5), ui::to_imgui(pal.slot(42)), 0, 1.6f);
        if (clicked && ImGui::IsMousePosValid(&io.MousePos))
            if (const std::optional<std::size_t> hit = nearest_screen_point(projected, io.MousePos, ui::pt(24));
                hit && *hit < cache.times.size()) {
                // The ring above was already painted for the old cursor, so a new frame is
                // requested at once to show the move.
                cursor = cache.times[*hit];
                ui::request_repaint_after(0.0);
            }
        paint_view_label(dl, kBottomLeft, xyz_status_text(w.xyz_yaw, w.xyz_pitch, w.xyz_zoom, cache.points.size(), w.xyz_persp),
              11.0f, text, ImVec2(min.x + ui::pt(6), max.y - ui::pt(4)));
    }
    dl->PopClipRect();

    // Kept after the painting because the menu may add or remove curves, which would invalidate
    // the references to them held in the block above.
    if (ui::begin_menu_popup(menu_id.c_str())) {
        xyz_menu_ui(w, ds);
        ui::end_menu_popup();
    }
}

} // namespace vorn
