// The pane body of a plot window and its floating window.
#include "plot_window/dispatch.h"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/header_buttons.h"
#include "framework/palette.h"
#include "plot_window/corner_report.h"
#include "plot_window/curves.h"
#include "plot_window/delta_report.h"
#include "plot_window/instruments.h"
#include "plot_window/lap_report.h"
#include "plot_window/lap_trend.h"
#include "plot_window/session_report.h"
#include "plot_window/table_hist.h"
#include "plot_window/spectre.h"
#include "plot_window/time_trace.h"
#include "plot_window/window_titles.h"
#include "plot_window/xy.h"
#include "plot_window/xyz.h"

namespace vorn {

namespace {

// The views compare mode leaves alone show the loaded recording: they read it
// where its compared lap stands, and a time they write back (a hovered point,
// a clicked row) moves the comparison's cursor to that place of the lap.
template <class View>
void at_loaded_time(const Dataset& ds, std::span<const Selection> selections, double& cursor, View&& view) {
    // Converted once and kept, to have something to compare the view's result with.
    const double at = loaded_cursor_time(ds, selections, cursor);
    double moved = at;
    view(moved);
    // Comparing bits makes an untouched NaN count as unchanged, where != would report a move.
    // Returning here also leaves cursor exactly as it was, with no rounding from a conversion
    // there and back.
    if (std::bit_cast<std::uint64_t>(moved) == std::bit_cast<std::uint64_t>(at)) return;
    // When the moved time has no counterpart on the comparison's axis, the cursor stays where it
    // is.
    if (const std::optional<double> c = cursor_at_loaded_time(ds, selections, moved)) cursor = *c;
}

} // namespace

void plot_view_dispatch(PlotWindow& w, const Dataset& displayed, double& cursor_time,
                        std::span<const Selection> selections) {
    // Both forms of the Time kind are settled before the switch, so it needs no case for them.
    if (w.kind == WindowKind::Time && !w.fx3d) {
        show_time_trace(w, displayed, cursor_time, selections);
        return;
    }
    if (w.kind == WindowKind::Time) {  // fx3d: the planes, without the trace's shortcuts
        // Its datum, set on the trace, stands on the comparison's axis too.
        const std::optional<double> datum = w.datum;
        // The view reads the datum from w, so the converted value is lent to it for the duration
        // of the call.
        if (datum) w.datum = loaded_cursor_time(displayed, selections, *datum);
        at_loaded_time(displayed, selections, cursor_time, [&](double& t) { show_curve_planes_3d(w, displayed, t); });
        // Puts back the stored datum, empty or not; anything the view wrote to w.datum meanwhile
        // is dropped. Without this the conversion would be applied again on the next frame.
        w.datum = datum;
        return;
    }
    // The cases differ in how they treat time. Some views take the selections and the comparison's
    // cursor directly, those run through at_loaded_time can move the cursor, and those handed the
    // result of loaded_cursor_time can only read it. A new view has to be put in the right group,
    // or it will read or write time on the wrong axis.
    switch (w.kind) {
    case WindowKind::LapReport: show_lap_report(w, displayed); return;
    case WindowKind::DeltaReport: show_sector_delta_report(w, displayed, selections, cursor_time); return;
    case WindowKind::CornerReport: show_corner_report(w, displayed, selections, cursor_time); return;
    case WindowKind::SessionStats: show_session_report(w, displayed); return;
    case WindowKind::Trend: show_lap_trend(w, displayed); return;
    case WindowKind::Xy:
        at_loaded_time(displayed, selections, cursor_time, [&](double& t) { show_xy_view(w, displayed, t); });
        return;
    case WindowKind::Xyz:
        at_loaded_time(displayed, selections, cursor_time, [&](double& t) { show_xyz_view(w, displayed, t); });
        return;
    case WindowKind::Gg: show_gg_diagram(w, displayed, loaded_cursor_time(displayed, selections, cursor_time)); return;
    case WindowKind::Bars:
        show_bargraph(w, displayed, loaded_cursor_time(displayed, selections, cursor_time),
                      loaded_selection_span(displayed, selections));
        return;
    case WindowKind::Gauge: show_gauges(w, displayed, selections, cursor_time); return;
    case WindowKind::Value: show_value_display(w, displayed, selections, cursor_time); return;
    case WindowKind::Table:
        at_loaded_time(displayed, selections, cursor_time, [&](double& t) { show_numeric_table_view(w, displayed, t); });
        return;
    case WindowKind::Histogram:
        show_histogram_view(w, displayed, loaded_cursor_time(displayed, selections, cursor_time));
        return;
    case WindowKind::Psd: show_psd_view(w, displayed); return;
    case WindowKind::Rainfall:
        at_loaded_time(displayed, selections, cursor_time, [&](double& t) { show_rainfall_view(w, displayed, t); });
        return;
    // Leaves the switch for the note below; each case above returns instead.
    default: break;
    }
    ImGui::TextDisabled("%s", tr("Vue non disponible pour l'instant", "View not available yet"));
}

void plot_window_ui(PlotWindow& w, const Dataset& displayed, double& cursor_time, std::span<const Selection> selections) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // At least one pixel each way, so the rectangle is never empty or inverted in a collapsed
    // pane.
    const ImVec2 max(min.x + std::max(avail.x, 1.0f), min.y + std::max(avail.y, 1.0f));

    // Null when nothing is being dragged, hence the tests on dragged further down.
    const ImGuiPayload* dragged = ImGui::GetDragDropPayload();
    const bool channel = dragged && dragged->IsDataType(kChannelPayload);
    // During a drag the source item stays active, and without the flag IsWindowHovered would
    // answer false just when the highlight is wanted.
    const bool over = ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ImGuiCol fill = ImGuiCol_FrameBg;
    if (channel && over) fill = ImGuiCol_FrameBgActive;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A drag of anything but a channel fades the pane to 0.4; a channel drag, or none, leaves it
    // opaque.
    const float alpha = dragged && !channel ? 0.4f : 1.0f;
    // Painted ahead of the view, so that it lies underneath.
    dl->AddRectFilled(min, max, ImGui::GetColorU32(fill, alpha));
    dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border, alpha));

    // Keeps the ids of the view and of "drop" distinct when several panes share one ImGui window.
    ImGui::PushID(static_cast<int>(w.id));
    plot_view_dispatch(w, displayed, cursor_time, selections);
    // The custom form takes a rectangle, so the whole pane accepts the drop and not just the last
    // item the view submitted.
    if (ImGui::BeginDragDropTargetCustom(ImRect(min, max), ImGui::GetID("drop"))) {
        // Accepting yields a payload only on the frame the mouse is released, so a drop is handled
        // once. The size is checked before the bytes are copied out.
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kChannelPayload);
            p && p->DataSize == static_cast<int>(sizeof(std::uint64_t))) {
            std::uint64_t index = 0;
            std::memcpy(&index, p->Data, sizeof index);
            drop_channel(w, displayed, static_cast<std::size_t>(index), selections);
        }
        // Paired with a successful begin only, unlike the PopID below.
        ImGui::EndDragDropTarget();
    }
    ImGui::PopID();
}

void plot_window_header_row(PlotWindow& w) {
    const float side = ui::header_button_side(ImGui::GetFrameHeight());
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The row is laid out from the right, x being the left edge of the latest button. With right
    // at 500, a side of 20 and a gap of 8, close sits at 480, maximise at 452, and the title is
    // cut at 444.
    float x = right - side;
    ImGui::SetCursorScreenPos(ImVec2(x, start.y));
    // Only sets the flag: the window is still finished in this frame, and
    // show_floating_plot_window returns early on its next call.
    if (ui::close_cross_button("##close").clicked) w.open = false;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Fermer", "Close"));
    x -= side + gap;
    ImGui::SetCursorScreenPos(ImVec2(x, start.y));
    // Picked up on the next call of show_floating_plot_window, which handles the request before it
    // begins the window.
    if (ui::maximize_square_button("##max").clicked) w.maximize_requested = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Agrandir au maximum", "Maximize"));
    if (w.kind == WindowKind::Xy) {
        // The width ImGui gives an automatically sized button, worked out beforehand because the
        // button must be placed by its left edge.
        const float bw = ImGui::CalcTextSize("Auto-zoom").x + ImGui::GetStyle().FramePadding.x * 2.0f;
        x -= bw + gap;
        ImGui::SetCursorScreenPos(ImVec2(x, start.y));
        if (ImGui::Button("Auto-zoom")) w.reset_view = true;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Recadrer sur l'\u00e9tendue des donn\u00e9es", "Fit to the data extent"));
    }
    // The title takes what is left of the row, cut at the first button.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = std::max(side, ImGui::GetTextLineHeight());
    // The lower bound keeps the clip rectangle from inverting when the buttons take up the whole
    // row.
    dl->PushClipRect(start, ImVec2(std::max(x - gap, start.x), start.y + h), true);
    dl->AddText(ImVec2(start.x, start.y + (h - ImGui::GetTextLineHeight()) * 0.5f),
                ui::to_imgui(ui::palette().slot(41)), shown_window_title(w).c_str());
    dl->PopClipRect();
    // The buttons were placed by hand, so the cursor goes back to the start and one Dummy claims
    // the full row; what follows then begins below it.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(right - start.x, 1.0f), h));
}

std::optional<FloatingResult> show_floating_plot_window(PlotWindow& w, const Dataset& displayed, double& cursor_time,
                                                        std::span<const Selection> selections, ImVec2 area_min,
                                                        ImVec2 area_max) {
    if (!w.open) return std::nullopt;
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    const ImVec2 area(area_max.x - area_min.x, area_max.y - area_min.y);
    // Both requests are used up here and become a one-time placement, overriding any position
    // already waiting.
    if (w.fill_request || w.maximize_requested) {
        w.fill_request = false;
        w.maximize_requested = false;
        w.placed_pos[0] = area_min.x;
        w.placed_pos[1] = area_min.y;
        // Two paddings narrower than the area: 1000 wide with a padding of 8 gives 984. The floor
        // holds when the area is tiny.
        w.placed_size[0] = std::max(area.x - 2.0f * pad.x, 60.0f);
        w.placed_size[1] = std::max(area.y - 2.0f * pad.y, 30.0f);
        w.placement = Placement::ApplyOnce;
    }
    if (w.placement == Placement::ApplyOnce) {
        const ImVec2 size(w.placed_size[0], w.placed_size[1]);
        ImGui::SetNextWindowPos(ImVec2(w.placed_pos[0], w.placed_pos[1]));
        ImGui::SetNextWindowSize(size);
        // Equal minimum and maximum pin the window to exactly this size for the frame.
        ImGui::SetNextWindowSizeConstraints(size, size);
    } else {
        // These defaults count only for a window ImGui has no position or size for yet, so they do
        // not undo what the user has arranged.
        ImGui::SetNextWindowPos(area_min, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(580.0f, 380.0f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSizeConstraints(ImVec2(96.0f, 32.0f), ImVec2(FLT_MAX, FLT_MAX));
    }
    // The placement lasts one frame; left in force, it would stop the user from moving or resizing
    // the window.
    w.placement = Placement::Free;
    // ImGui derives the id from the part starting at "###" alone, so the title can change without
    // the window losing its position and size.
    const std::string id = fmt::format("{}###plot_window{}", shown_window_title(w), w.id);
    FloatingResult result{};
    // The size constraints above are the window's only minimum.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    const bool shown = ImGui::Begin(id.c_str(), nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                                             ImGuiWindowFlags_NoScrollbar |
                                                             ImGuiWindowFlags_NoScrollWithMouse);
    // Popped straight after Begin, so that windows opened inside the body keep the normal minimum.
    ImGui::PopStyleVar();
    if (shown) {
        plot_window_header_row(w);
        ImGui::Separator();
        plot_window_ui(w, displayed, cursor_time, selections);
    }
    // Read before End, after which the current window is a different one.
    ImGuiWindow* self = ImGui::GetCurrentWindow();
    result.min = self->Pos;
    result.max = ImVec2(self->Pos.x + self->Size.x, self->Pos.y + self->Size.y);
    // Roots are compared, so a move started from a child region of this window counts too.
    result.dragging = GImGui->MovingWindow && GImGui->MovingWindow->RootWindow == self->RootWindow;
    ImGui::End();
    return result;
}

} // namespace vorn
