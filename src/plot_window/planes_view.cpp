// The time window's 3D view: one plane per visible curve, stacked like a
// waterfall over the linked time span, the front curve chosen with Page Up
// and Page Down, a legend of the values at the cursor, and its menu. Nothing
// is kept between frames: the traces are sampled again each time.
#include <imgui.h>
#include <imgui_internal.h>  // IsMouseDragPastThreshold

#include <GLFW/glfw3.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/i18n.h"
#include "base/numbers.h"
#include "framework/fonts.h"
#include "framework/keys.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "framework/window.h"
#include "plot_window/curves.h"
#include "plot_window/time_trace.h"
#include "plot_window/view_pieces.h"
#include "plot_window/view_text.h"
#include "plot_window/xyz.h"

namespace vorn {

namespace {

// Across comes first and down second: kRightMiddle is End across and Center down.
constexpr ui::Anchor kTopLeft{ui::Align::Start, ui::Align::Start};
constexpr ui::Anchor kTopRight{ui::Align::End, ui::Align::Start};
constexpr ui::Anchor kTopCentre{ui::Align::Center, ui::Align::Start};
constexpr ui::Anchor kRightMiddle{ui::Align::End, ui::Align::Center};
constexpr ui::Anchor kBottomLeft{ui::Align::Start, ui::Align::End};
constexpr ui::Anchor kCentre{ui::Align::Center, ui::Align::Center};

ui::Rgba colour_of(const PlotCurve& c) { return ui::Rgba{c.color[0], c.color[1], c.color[2], c.color[3]}; }

// True only when all four components are zero; a colour with zero alpha but some red left is not
// blank.
bool blank(ui::Rgba c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

// Maps the span onto the plane's width, -0.6 to 0.6: with a span of 10 to 30 s, t = 15 gives 5 /
// 20 * 1.2 - 0.6 = -0.3. The span must have a width; a t outside it lands outside the plane, which
// is why the cursor is clamped before it gets here.
float scene_x(double t, Range span) { return float((t - span.first) / (span.second - span.first) * 1.2 - 0.6); }

// The time ends under the front plane: "{} s" with the span's decimals.
std::string time_end_text(double t, Range span) {
    // Decimals come from both ends of the span, not from t, so the two labels are written alike.
    return range_label_text(t, range_label_decimals(span.first, span.second)) + " s";
}

// Made afresh for one paint call. The curve pointer borrows from the window's curve list, which
// must not be resized while it is in use.
struct Plane {
    const PlotCurve* curve;
    float depth;
    bool front;
};

// One plane: its quad, trace, cursor line and dot, name and, in front, the
// value range and time ends. The front trace's points land in `front_pts`.
void paint_plane(ImDrawList* dl, const View3d& view, const Dataset& ds, const Plane& p, Range span, double cursor,
                 std::vector<ImVec2>& front_pts, std::vector<double>& front_times) {
    const PlotCurve& c = *p.curve;
    const float d = p.depth;
    const ui::Rgba col = colour_of(c);
    const ui::Palette& pal = ui::palette();
    // A plane stands at constant depth, so a point on it needs only its place across and its
    // height.
    const auto at = [&](float x, float z) { return project_point_3d(view, Point3f{x, d, z}); };

    // The corners run around the outline in order, as both the convex fill and the closed line
    // need; crossing two of them would fold the quad.
    const ImVec2 quad[4] = {at(-0.6f, -0.38f), at(0.6f, -0.38f), at(0.6f, 0.38f), at(-0.6f, 0.38f)};
    dl->AddConvexPolyFilled(quad, 4, ui::to_imgui(premultiplied_with_alpha(col, p.front ? 20 : 12)));
    dl->AddPolyline(quad, 4, ui::to_imgui(premultiplied_with_alpha(col, p.front ? 150 : 70)), ImDrawFlags_Closed,
                    p.front ? 1.4f : 0.8f);

    const Range values = plane_value_range(c);
    const PlaneTrace trace = plane_trace(c, ds, span, d, values);
    // A line needs two points. With fewer, the front lists stay empty and a click on the view
    // moves nothing.
    if (trace.points.size() >= 2) {
        const std::vector<ImVec2> pts = project_points_orthographic_3d(trace.points, view);
        const ui::Rgba line = p.front ? col : faded_colour(col, 0.75f);
        if (!blank(line))
            dl->AddPolyline(pts.data(), int(pts.size()), ui::to_imgui(line), ImDrawFlags_None, p.front ? 2.2f : 1.2f);
        // Points and times are kept together because a click finds an index among the points and
        // reads the time at that same index.
        if (p.front) {
            front_pts = pts;
            front_times = trace.times;
        }
    }

    // A compared lap that stands nowhere, or that the time windows' range
    // misses, has no cursor here.
    const bool marked = std::isfinite(cursor);
    const float cx = marked ? scene_x(cursor, span) : 0.0f;
    const ui::Rgba cursor_col = p.front ? pal.slot(42) : faded_colour(pal.slot(42), 0.45f);
    if (marked) dl->AddLine(at(cx, -0.38f), at(cx, 0.38f), ui::to_imgui(cursor_col), p.front ? 1.6f : 0.9f);
    // NaN stands for "no value" here, so an unmarked cursor and a gap in the data both end at the
    // test below, without a dot.
    const double v = marked ? plane_value_at(c, ds, cursor) : kNaN;
    if (std::isfinite(v)) {
        // Height follows the value range over -0.38 to 0.38: with a range of 0 to 200, a value of
        // 150 gives 0.75 * 0.76 - 0.38 = 0.19. The clamp holds the dot on the plane's edge when
        // the value lies outside the range.
        const float z = float(std::clamp((v - values.first) / (values.second - values.first), 0.0, 1.0) * 0.76 - 0.38);
        dl->AddCircleFilled(at(cx, z), p.front ? 3.4f : 2.2f, ui::to_imgui(pal.slot(42)));
    }

    const std::string name = channel_label(ds, c.channel_index);
    paint_view_label(dl, kBottomLeft, name, p.front ? 12.0f : 11.0f, p.front ? col : faded_colour(col, 0.7f), at(-0.6f, 0.43f));
    if (!p.front) return;
    const ui::Rgba text = pal.slot(40);
    const int vd = range_label_decimals(values.first, values.second);
    paint_view_label(dl, kRightMiddle, range_label_text(values.second, vd), 11.0f, text, at(-0.63f, 0.38f));
    paint_view_label(dl, kRightMiddle, range_label_text(values.first, vd), 11.0f, text, at(-0.63f, -0.38f));
    // Both ends of a missed period are infinite, so there is no time to print; the value labels
    // above still hold.
    if (missed_period(span)) return;
    paint_view_label(dl, kTopCentre, time_end_text(span.first, span), 11.0f, text, at(-0.6f, -0.43f));
    paint_view_label(dl, kTopCentre, time_end_text(span.second, span), 11.0f, text, at(0.6f, -0.43f));
}

} // namespace

// Takes input first and draws after, so a turn, a zoom or a Page key shows in the same frame.
// `cursor` is both read and written: a click on the front trace stores that point's time in it.
void show_curve_planes_3d(PlotWindow& w, const Dataset& ds, double& cursor) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui's invisible button does not accept a zero size, which a collapsed pane would otherwise
    // hand it.
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // The window number keeps the ids of two open 3D views apart, so that one does not answer for
    // the other's button or menu.
    const std::string id = fmt::format("planes_view{}", w.number);
    const std::string menu_id = fmt::format("planes_menu{}", w.number);
    const bool released = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    const std::vector<std::size_t> visible = visible_curve_indices_3d(w.curves);
    const std::size_t n = visible.size();
    // The button stays active while the mouse is held, so a turn goes on even when the pointer
    // leaves the view.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        turn_view_3d(w.fx3d_yaw, w.fx3d_pitch, io.MouseDelta.x, io.MouseDelta.y, 1.5f);
    if (hovered) {
        zoom_view_3d(w.fx3d_zoom, wheel_points(io.MouseWheel), 0.3f, 6.0f);
        // Keys are consumed only with the pointer over this view, at least two planes and no one
        // else using the keyboard; otherwise they are left for others. The count test also keeps
        // the modulo below from dividing by zero.
        if (n >= 2 && !ui::keyboard_taken()) {
            // The stored position can be past the end once curves are hidden, so it is wrapped
            // before stepping: 5 with three visible curves counts as 2.
            if (ui::consume_key(0, GLFW_KEY_PAGE_DOWN)) w.front_curve = step_front_curve(w.front_curve % n, n, true);
            if (ui::consume_key(0, GLFW_KEY_PAGE_UP)) w.front_curve = step_front_curve(w.front_curve % n, n, false);
        }
    }
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu_id.c_str());
    // The button also reports the release that ends a turn; the drag threshold separates the two.
    // IsMouseDragging would not do, as it is false once the button is up.
    const bool clicked = released && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A zoomed plane can reach outside the pane. This clip is undone by the PopClipRect below,
    // which both branches must reach.
    dl->PushClipRect(min, max, true);
    ui::paint_theme_background(dl, min, max);
    const ui::Palette& pal = ui::palette();
    const ui::Rgba text = pal.slot(40);
    const Range span = planes_time_span(w, ds);
    // Clamping to a missed period would give infinity; NaN makes the planes leave out their cursor
    // line and dot instead.
    const double at_cursor = missed_period(span) ? kNaN : std::clamp(cursor, span.first, span.second);
    if (n == 0) {
        paint_view_label(dl, kCentre,
              tr("Aucune courbe visible \u2014 glissez des canaux ici.", "No visible curve \u2014 drop channels here."),
              11.0f, text, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f));
    } else {
        const View3d view = view_3d(w.fx3d_yaw, w.fx3d_pitch, w.fx3d_zoom, min, max, false);
        const std::size_t front = w.front_curve % n;
        std::vector<ImVec2> front_pts;
        std::vector<double> front_times;
        // The draw list has no depth test, so planes are painted from the back, k = n - 1, down to
        // the front, k = 0. With three visible curves and front = 1, the order is 0, 2, then 1.
        // Only the last call fills the front lists.
        for (std::size_t k = n; k-- > 0;)
            paint_plane(dl, view, ds, Plane{&w.curves[visible[(k + front) % n]], plane_depth(k, n), k == 0}, span,
                        at_cursor, front_pts, front_times);
        // Legend rows go the other way, from the front curve to the back, so the first row belongs
        // to the plane in front.
        for (std::size_t i = 0; i < n; ++i) {
            const PlotCurve& c = w.curves[visible[(i + front) % n]];
            const std::string line = planes_legend_line(c, ds, at_cursor, w.datum, i == 0 && n >= 2);
            const float top = min.y + ui::pt(6) + ui::pt(17) * float(i);
            if (w.value_mode == ValueMode::Left)
                paint_view_label(dl, kTopLeft, line, 12.5f, colour_of(c), ImVec2(min.x + ui::pt(8), top));
            else
                paint_view_label(dl, kTopRight, line, 12.5f, colour_of(c), ImVec2(max.x - ui::pt(8), top));
        }
        // ImGui reports an invalid position when there is no mouse. Only the front trace can be
        // picked, within 40 points of the pointer.
        if (clicked && ImGui::IsMousePosValid(&io.MousePos))
            if (const std::optional<std::size_t> hit = nearest_screen_point(front_pts, io.MousePos, ui::pt(40));
                hit && *hit < front_times.size()) {
                cursor = front_times[*hit];
                // The planes and legend above were drawn with the old cursor, so another frame is
                // needed to show the new one.
                ui::request_repaint_after(0.0);
            }
    }
    paint_view_label(dl, kBottomLeft, planes_status_text(w.fx3d_yaw, w.fx3d_pitch, w.fx3d_zoom), 11.0f, text,
          ImVec2(min.x + ui::pt(6), max.y - ui::pt(4)));
    dl->PopClipRect();

    if (ui::begin_menu_popup(menu_id.c_str())) {
        planes_menu_ui(w, ds);
        ui::end_menu_popup();
    }
}

// Needs an open popup around it, since choosing a front curve closes the current one. Choices are
// written straight into `w`.
void planes_menu_ui(PlotWindow& w, const Dataset& ds) {
    ui::text_label(tr("Vue 3D (plans par courbe)", "3D view (per-curve planes)"), ui::text_style(ui::TextStyle::Small),
                   ui::palette().text_weak);
    ImGui::Checkbox(tr("Vue 3D active", "3D view enabled"), &w.fx3d);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("D\u00e9cocher pour revenir au trac\u00e9 2D classique",
                                   "Uncheck to return to the classic 2D plot"));
    const std::vector<std::size_t> visible = visible_curve_indices_3d(w.curves);
    const std::size_t n = visible.size();
    if (n > 1 && ui::begin_submenu(tr("Courbe au premier plan", "Front curve"))) {
        for (std::size_t i = 0; i < n; ++i) {
            const PlotCurve& c = w.curves[visible[i]];
            // ImGui takes the row's id only from "###" onward, so two curves with the same label
            // stay separate rows.
            const std::string row = fmt::format("\u25cf {}###front{}", channel_label(ds, c.channel_index), i);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(colour_of(c)));
            const bool chosen = ImGui::Selectable(row.c_str(), i == w.front_curve % n);
            ImGui::PopStyleColor();
            if (chosen) {
                // `front_curve` is a position among the visible curves, not an index into
                // `curves`; the painting and the Page keys read it the same way.
                w.front_curve = i;
                ImGui::CloseCurrentPopup();
            }
        }
        ui::end_submenu();
    }
    if (ImGui::Button(tr("R\u00e9initialiser la vue", "Reset view"))) {
        // These three repeat the defaults in PlotWindow and must change with them. The front curve
        // is left as it is.
        w.fx3d_yaw = 0.55f;
        w.fx3d_pitch = 0.35f;
        w.fx3d_zoom = 1.0f;
    }
    ImGui::TextDisabled("%s", tr("P\u00e9riode = zoom des fen\u00eatres temps (axe li\u00e9).",
                                 "Period = the time windows' linked zoom."));
}

} // namespace vorn
