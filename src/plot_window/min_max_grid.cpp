/*
 * Formats statistics as text and lays them out as a table, one row per curve. The position cells
 * report a click through the shared optional, which the caller reads after the table is drawn.
 */
#include "plot_window/min_max_grid.h"

#include <imgui.h>

#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "plot_window/time_trace.h"

namespace vorn {

std::string min_max_number_text(double value) {
    // Tested first, since fmt would otherwise print "nan" or "inf". A finite 1.23456 becomes
    // "1.235" before it is localised.
    if (!std::isfinite(value)) return "\u2014";
    return localize_number_text(fmt::format("{:.3f}", value));
}

namespace {

void number_cell(double v) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(min_max_number_text(v).c_str());
}

void position_cell(const char* id, double x, std::optional<double>& jump_to_x) {
    ImGui::TableNextColumn();
    // Keeps the row's two links apart when both show the same position.
    ImGui::PushID(id);
    // A position that is not finite is no place to move the cursor to.
    if (ui::link_label(min_max_number_text(x)).clicked && std::isfinite(x)) jump_to_x = x;
    ImGui::PopID();
}

} // namespace

void min_max_grid_ui(std::span<const MinMaxRow> rows, std::optional<double>& jump_to_x) {
    // ImGui wants EndTable only after a BeginTable that returned true. The 9 matches the header
    // cells and the cells each row fills.
    if (!ImGui::BeginTable("mm_grid", 9, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) return;
    ui::strong_header_row({tr("Canal", "Channel"), "Min", "Min X", "Max", "Max X", tr("Moy", "Avg"),
                           tr("Moy |x|", "Avg |x|"), "\u03c3", "N"});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MinMaxRow& r = rows[i];
        // The row index keeps ids distinct even when two curves share a name.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::text_label(r.name, ui::text_style(ui::TextStyle::Body), to_ui(r.color));
        number_cell(r.min);
        position_cell("min_x", r.min_x, jump_to_x);
        number_cell(r.max);
        position_cell("max_x", r.max_x, jump_to_x);
        number_cell(r.mean);
        number_cell(r.mean_abs);
        number_cell(r.sigma);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(fmt::format("{}", r.count).c_str());
        ImGui::PopID();
    }
    ImGui::EndTable();
}

} // namespace vorn
