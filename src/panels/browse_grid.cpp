#include "panels/browse_grid.h"

#include <imgui.h>

#include <algorithm>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/palette.h"

namespace vorn {

namespace {

// The name as an unselected selectable: framed only while hovered or held.
// The label is painted over an anonymous item so that a "##" in a file name
// is shown rather than read as an identifier.
void name_cell(const BrowseRow& e, std::optional<std::filesystem::path>& file_to_open) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(e.name.data(), e.name.data() + e.name.size());
    ImGui::Selectable("##open", false, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(std::max(size.x, 1.0f), 0.0f));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), e.name.data(),
                                        e.name.data() + e.name.size());
    if (hovered) ImGui::SetTooltip("%s", tr("Double-clic pour ouvrir", "Double-click to open"));
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) file_to_open = e.path;
}

void text_cell(const std::string& s) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

} // namespace

void browse_grid_ui(std::span<const BrowseRow> entries, std::optional<std::filesystem::path>& file_to_open) {
    if (!ImGui::BeginTable("browse_grid", 7, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) return;
    ui::strong_header_row({tr("Fichier", "File"), "Format", tr("Pilote", "Driver"), "Run", tr("Piste", "Track"),
                           tr("Voiture", "Car"), "Date"});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BrowseRow& e = entries[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        name_cell(e, file_to_open);
        text_cell(e.meta.format);
        if (e.meta.fault) {
            // Why it will not open, in place of the driver, run and date it does not have.
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().danger));
            ImGui::TextUnformatted(e.meta.fault->text().c_str());
            ImGui::PopStyleColor();
            for (int k = 0; k < 4; ++k) ImGui::TableNextColumn();
        } else {
            for (const std::string* s : {&e.meta.driver, &e.meta.run, &e.meta.track, &e.meta.car}) text_cell(*s);
            text_cell(browse_date_text(e.meta.date));
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

} // namespace vorn
