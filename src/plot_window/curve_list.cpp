/*
 * Draws a window's curves as an ImGui list and removes the one whose button was clicked. The rows
 * only record the clicked index, and the erase waits until the loop is over, so the vector never
 * changes while it is being walked.
 */
#include "plot_window/curve_list.h"

#include <imgui.h>

#include <string>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "plot_window/curves.h"

namespace vorn {

void curve_list_row(std::optional<std::size_t>& removal, std::size_t row, const PlotCurve& curve, const Dataset& ds) {
    // Every row's button has the same label, so the row number on the ID stack is what tells them
    // apart.
    ImGui::PushID(static_cast<int>(row));
    if (ImGui::SmallButton("\u00d7")) removal = row;
    ImGui::SameLine();
    const ui::Rgba c{curve.color[0], curve.color[1], curve.color[2], curve.color[3]};
    const std::string label = channel_label(ds, curve.channel_index);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(c));
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    ImGui::PopID();
}

void remove_window_curve(PlotWindow& window, std::size_t index) {
    if (index >= window.curves.size()) return;
    window.curves.erase(window.curves.begin() + static_cast<std::ptrdiff_t>(index));
    // These results were computed with the old list of curves; the G-G points are dropped along
    // with the statistics and their hash.
    window.lap_stats.reset();
    window.lap_stats_hash = 0;
    window.gg_points.points.reset();
}

void curve_list_ui(PlotWindow& window, const Dataset& ds) {
    ui::menu_section_label(tr("Canaux", "Channels"));
    if (window.curves.empty()) {
        ui::text_label(tr("(glisser-d\u00e9poser depuis le panneau)", "(drag from the panel)"),
                       ui::text_style(ui::TextStyle::Body), ui::palette().text_weak);
        return;
    }
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < window.curves.size(); ++i) curve_list_row(removal, i, window.curves[i], ds);
    if (removal) remove_window_curve(window, *removal);
}

} // namespace vorn
