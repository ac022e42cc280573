#include "app/lap_strip.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "base/i18n.h"
#include "plot_window/value_editors.h"
#include "framework/widget_states.h"

namespace vorn {

std::string lap_strip_text(std::span<const Lap> laps, std::size_t i, std::span<const std::uint8_t> tags) {
    std::string text = lap_label(laps[i], laps.size());
    if (i < tags.size() && tags[i] <= static_cast<std::uint8_t>(LapMarker::Best)) {
        const std::string marker = lap_marker_text(static_cast<LapMarker>(tags[i]));
        if (marker != text) text += "\u00b7" + marker;
    }
    return text;
}

void show_lap_strip(std::span<const Lap> laps, std::span<const std::size_t> selected,
                    std::span<const std::uint8_t> tags, LapStripResults& results) {
    ImGui::PushID("lap_strip_buttons");
    // The strip is a frame high: its texts sit on the menu titles' line.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        const std::string text = lap_strip_text(laps, i, tags);
        const bool on = std::find(selected.begin(), selected.end(), i) != selected.end();
        if (ImGui::Selectable(text.c_str(), on, ImGuiSelectableFlags_None, ImVec2(ImGui::CalcTextSize(text.c_str()).x, 0)))
            results.strip_click = LapStripClick{false, i};
        if (ui::begin_context_menu("lap_marker_menu")) {
            std::uint8_t tag = i < tags.size() ? tags[i] : kNoLapMarker;
            const std::uint8_t before = tag;
            lap_marker_editor(tag);
            if (tag != before) results.marker_choice = std::pair<std::size_t, std::uint8_t>{i, tag};
            ui::end_menu_popup();
        }
        ImGui::PopID();
    }
    if (!selected.empty()) {
        ImGui::SameLine();
        if (ImGui::SmallButton(tr("Tout###all_laps", "All###all_laps"))) results.strip_click = LapStripClick{true, 0};
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Afficher tout le fichier (d\u00e9s\u00e9lectionner)", "Show the whole file (deselect)"));
    }
    ImGui::PopID();
}

} // namespace vorn
