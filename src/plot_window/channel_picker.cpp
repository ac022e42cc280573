#include "plot_window/channel_picker.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/i18n.h"
#include "core/text_format.h"
#include "framework/context.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn {

void channel_picker_list(const std::vector<std::size_t>& candidates, std::optional<std::size_t> current,
                         const Dataset& ds, std::optional<std::size_t>& picked) {
    if (candidates.empty()) {
        ui::text_label(tr("Aucun canal", "No channel"), ui::text_style(ui::TextStyle::Body), ui::palette().text_weak);
        return;
    }
    const ImU32 text = ui::to_imgui(ui::palette().text);
    for (std::size_t i : candidates) {
        if (i >= ds.channels.size()) continue;
        const std::string& name = ds.channels[i].name;
        // The name is painted, not passed as a label, so "##" or "%" in it shows as stored.
        ImGui::PushID(static_cast<int>(i));
        // Where ImGui would put a label: the row's highlight reaches half an
        // item spacing further out on each side, past the list's left edge.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##pick", current == i, ImGuiSelectableFlags_DontClosePopups,
                              ImVec2(0, ImGui::GetTextLineHeight()))) {
            picked = i;
            ImGui::CloseCurrentPopup();
        }
        ImGui::GetWindowDrawList()->AddText(at, text, name.data(), name.data() + name.size());
        ImGui::PopID();
    }
}

std::optional<std::size_t> channel_picker_ui(const char* id, const Dataset& ds, std::optional<std::size_t> current) {
    ImGui::PushID(id);
    const ImGuiID key = ImGui::GetID("chan_picker_search");
    std::string search;
    if (const std::string* kept = ui::temp_get<std::string>(key)) search = *kept;
    ImGui::SetNextItemWidth(ui::pt(180));
    if (ui::input_text("##chan_picker_search", tr("Rechercher\u2026", "Search\u2026"), search))
        ui::temp_set<std::string>(key, search);

    const std::vector<std::size_t> candidates = filter_channel_list(ds.channels, search, true);
    const float rows = static_cast<float>(std::max<std::size_t>(candidates.size(), 1));
    const float height = std::min(rows * ImGui::GetTextLineHeightWithSpacing(), ui::pt(320));
    // As wide as the field or the longest name, so an auto-sized menu does not clip the names.
    float width = ui::pt(180);
    for (std::size_t i : candidates)
        width = std::max(width, ImGui::CalcTextSize(ds.channels[i].name.c_str(), nullptr, false).x +
                                    ImGui::GetStyle().ScrollbarSize);
    std::optional<std::size_t> picked;
    if (ImGui::BeginChild("##chan_picker_list", ImVec2(width, height), false))
        channel_picker_list(candidates, current, ds, picked);
    ImGui::EndChild();
    ImGui::PopID();
    return picked;
}

} // namespace vorn
