// The numeric table view: a header row, then one row per time step in a list
// that lays out only the rows in sight. The list scrolls by an offset of its
// own, kept in double: 2,000,000 rows are more pixels than a float counts to
// the pixel, so ImGui's own scrolling would drift and skip rows.
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "framework/fonts.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "framework/window.h"
#include "plot_window/curves.h"
#include "plot_window/table_hist.h"
#include "plot_window/time_trace.h"

namespace vorn {

namespace {

constexpr float kCellHeight = 18.0f;   // points
constexpr float kRowFontSize = 12.0f;  // points

} // namespace

void table_header_row_ui(float cell_height, std::span<const TableCurve> columns, const Dataset& ds, float time_width,
                         float scroll_x, float visible_w) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::FontId font = ui::mono_font(kRowFontSize);
    const float right = at.x + std::max(visible_w, 1.0f);
    float x = at.x - scroll_x;
    const auto cell = [&](float width, float inset, const std::string& text, ui::Rgba colour) {
        dl->PushClipRect(ImVec2(std::max(x, at.x), at.y), ImVec2(std::min(x + width, right), at.y + cell_height), true);
        ui::paint_localised_str(dl, {ui::Align::Start, ui::Align::Center}, text, font, colour,
                                ImVec2(x + inset, at.y + cell_height / 2));
        dl->PopClipRect();
        x += width;
    };
    cell(ui::pt(time_width), ui::pt(kTableTimeInset), "t (s)", ui::palette().text);
    for (const TableCurve& c : columns) cell(ui::pt(c.width), 0, channel_label(ds, c.channel), c.colour);
    // Only the part in sight takes room: the pane around never scrolls itself.
    ImGui::Dummy(ImVec2(std::max(std::min(x, right) - at.x, 1.0f), cell_height));
}

float table_content_width(std::span<const TableCurve> columns, float time_width) {
    float w = ui::pt(time_width);
    for (const TableCurve& c : columns) w += ui::pt(c.width);
    return w;
}

void show_numeric_table_view(PlotWindow& w, const Dataset& ds, double& cursor) {
    if (w.curves.empty()) {
        centred_prompt(ViewPrompt::DropChannelsTable);
        return;
    }
    const TableGeometry g = numeric_table_geometry(ds, w.table_hz);
    const ui::Palette& pal = ui::palette();
    const float time_width = table_time_column_width(g.t0, g.t0 + g.dt * double(g.rows - 1), g.time_decimals,
                                                     ui::mono_font(kRowFontSize));
    // Each column as wide as its header needs: a long name or unit is never cut.
    std::vector<TableCurve> columns = table_curves(w.curves);
    for (TableCurve& c : columns)
        c.width = table_value_column_width(channel_label(ds, c.channel), ui::mono_font(kRowFontSize));
    // Columns wider than the view scroll sideways by an offset of the table's
    // own, header and rows together; the pane around never scrolls, or the
    // rows' box would move away from the values' headers.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float bar_w = style.ScrollbarSize;
    const float view_w = std::max(ImGui::GetContentRegionAvail().x - bar_w, 1.0f);
    const float content_w = table_content_width(columns, time_width);
    const float max_scroll_x = std::max(content_w - view_w, 0.0f);
    const float zoom = ui::zoom();
    float scroll_x = std::isfinite(w.table_scroll_x) ? std::clamp(w.table_scroll_x * zoom, 0.0f, max_scroll_x) : 0.0f;
    table_header_row_ui(ui::pt(kCellHeight), columns, ds, time_width, scroll_x, view_w);
    ImGui::Separator();

    // The rows are as high as numeric_table_row draws them.
    const double spacing = style.ItemSpacing.y;
    const double pitch = double(ImGui::GetFrameHeight()) + spacing;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float hbar_h = max_scroll_x > 0.0f ? bar_w : 0.0f;
    const ImVec2 size(view_w, std::max(avail.y - hbar_h, 1.0f));
    const double max_scroll = table_max_scroll(g.rows, pitch, spacing, size.y);

    // A NaN cursor (a compared lap with no place in this recording) marks no row.
    const std::optional<std::size_t> cursor_row =
        std::isnan(cursor) ? std::nullopt : std::optional<std::size_t>(table_cursor_row(g, cursor));
    if (cursor_row && w.table_follow_cursor && w.table_last_cursor_row != cursor_row)
        w.table_scroll = table_follow_scroll(*cursor_row, pitch, size.y);
    w.table_last_cursor_row = cursor_row;

    const ImVec2 area = ImGui::GetCursorScreenPos();
    const std::string list_id = fmt::format("tbl{}", w.number);
    ImGui::BeginChild(list_id.c_str(), size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 inner = ImGui::GetCursorScreenPos();
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsWindowHovered()) {
        // Shift turns the wheel sideways, as everywhere else in the program.
        const float wheel_y = io.KeyShift ? 0.0f : io.MouseWheel;
        const float wheel_x = io.KeyShift ? io.MouseWheel : io.MouseWheelH;
        if (wheel_y != 0.0f)
            w.table_scroll -= double(wheel_y) * std::floor(std::min(5.0f * ImGui::GetFontSize(), 0.67f * size.y));
        if (wheel_x != 0.0f)
            scroll_x = std::clamp(scroll_x - wheel_x * std::floor(std::min(5.0f * ImGui::GetFontSize(), 0.67f * size.x)),
                                  0.0f, max_scroll_x);
    }
    w.table_scroll = std::isfinite(w.table_scroll) ? std::clamp(w.table_scroll, 0.0, max_scroll) : 0.0;

    const TableRowSpan span = table_visible_rows(w.table_scroll, size.y, pitch, g.rows);
    TableRowsFrame rows;
    rows.first_row = span.first;
    rows.end_row = span.end;
    rows.t0 = g.t0;
    rows.dt = g.dt;
    if (cursor_row) rows.cursor_row = *cursor_row;
    rows.time_decimals = g.time_decimals;
    rows.cursor_time_colour = pal.slot(42);
    rows.other_time_colour = pal.slot(40);
    rows.time_column_width = time_width;
    rows.font = ui::mono_font(kRowFontSize);
    rows.curves = columns;
    // Only the offset within the first row reaches a float.
    ImGui::SetCursorScreenPos(ImVec2(inner.x - scroll_x, inner.y + float(double(span.first) * pitch - w.table_scroll)));
    numeric_table_rows(rows, ds);

    const std::string bg_id = fmt::format("##tbl_bg{}", w.number);
    ImGui::SetCursorScreenPos(inner);
    ImGui::InvisibleButton(bg_id.c_str(), size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && ImGui::IsMousePosValid()) {
        const std::size_t row = table_row_at(ImGui::GetIO().MousePos.y - inner.y, w.table_scroll, pitch, g.rows);
        cursor = g.t0 + g.dt * double(row);
        ui::request_repaint_after(0.0);
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("tbl_menu");
    if (ui::begin_menu_popup("tbl_menu")) {
        table_context_menu_ui(w, ds, g);
        ui::end_menu_popup();
    }
    ImGui::EndChild();

    // The scroll bar beside the list, in whole pixels (ImGui's takes 64-bit ones).
    const ImRect bar(ImVec2(area.x + size.x, area.y), ImVec2(area.x + size.x + bar_w, area.y + size.y));
    ImS64 offset = ImS64(std::llround(w.table_scroll));
    const ImS64 content = ImS64(std::llround(max_scroll)) + ImS64(size.y);
    if (ImGui::ScrollbarEx(bar, ImGui::GetID("tbl_scroll"), ImGuiAxis_Y, &offset, ImS64(size.y), content,
                           ImDrawFlags_RoundCornersAll))
        w.table_scroll = std::clamp(double(offset), 0.0, max_scroll);
    if (max_scroll_x > 0.0f) {
        const ImRect hbar(ImVec2(area.x, area.y + size.y), ImVec2(area.x + size.x, area.y + size.y + hbar_h));
        ImS64 x_offset = ImS64(std::llround(scroll_x));
        if (ImGui::ScrollbarEx(hbar, ImGui::GetID("tbl_scroll_x"), ImGuiAxis_X, &x_offset, ImS64(size.x),
                               ImS64(std::llround(max_scroll_x)) + ImS64(size.x), ImDrawFlags_RoundCornersAll))
            scroll_x = std::clamp(float(x_offset), 0.0f, max_scroll_x);
        ImGui::SetCursorScreenPos(ImVec2(area.x, area.y + size.y));
        ImGui::Dummy(ImVec2(size.x, hbar_h));
    }
    // Kept in points, so the same columns stay in sight when the zoom changes.
    w.table_scroll_x = scroll_x / zoom;
}

} // namespace vorn
