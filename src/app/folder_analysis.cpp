/*
 * Draws the folder analysis window with ImGui and hands back what the user asked for, leaving the
 * work to the caller. One FolderAnalysisRequests value is created per frame in the body and passed
 * down to the table, where clicks and column widths are written into it. Of the shared state, only
 * the selected row is changed here; the scan results, status and progress are just read. The rows
 * hold indices into the result, so both must come from the same scan. Two functions without any
 * drawing filter the saved column widths and decide when new ones are worth saving.
 */
#include "app/folder_analysis.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/dialog_size.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "panels/folder_analysis_header.h"

namespace vorn {

namespace {

using dossier::Correspondances;
using dossier::Element;
using dossier::FolderRow;
using dossier::VideoNaming;

// A turning arc the height of a text line, for work under way.
void spinner() {
    // The Dummy reserves the arc's box in the layout, so text can follow with SameLine. The arc
    // spans 4.2 radians, about 240 degrees, and its start advances by 6 radians a second, so one
    // turn takes roughly 1.05 s.
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(2 * r + 2, ImGui::GetTextLineHeight()));
    const ImVec2 c(p.x + r + 1, p.y + ImGui::GetTextLineHeight() / 2);
    const float a0 = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, a0, a0 + 4.2f, 16);
    dl->PathStroke(ui::to_imgui(ui::palette().accent), 0, std::max(1.5f, r * 0.3f));
}

// The rename cell's two offers; a click becomes the frame's action.
void naming_cell(std::size_t i, const FolderRow& row, const Correspondances& doc,
                 std::optional<FolderTableAction>& action) {
    // The buttons carry the same labels on every row, so the row index keeps their ImGui ids
    // apart.
    ImGui::PushID(static_cast<int>(i));
    bool first = true;
    if (const auto stem = dossier::same_name_offer(row, doc)) {
        if (ImGui::SmallButton(tr("Même nom", "Same name"))) action = FolderTableAction{row, VideoNaming::SameName};
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", fmt::format(fmt::runtime(tr("La vidéo prend le nom de l'enregistrement : « {} »",
                                                               "The video takes the recording's name: “{}”")),
                                                *stem)
                                        .c_str());
        first = false;
    }
    // `first` is still true when the other offer is absent; the button then starts the cell
    // instead of being placed beside a button that was not drawn.
    if (const auto stem = dossier::dated_name_offer(row, doc)) {
        if (!first) ImGui::SameLine();
        if (ImGui::SmallButton(tr("Nom daté", "Dated name"))) action = FolderTableAction{row, VideoNaming::DatedName};
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", fmt::format(fmt::runtime(tr("Renomme en « {} » (date et heure UTC de début), extension gardée",
                                                               "Renames to “{}” (UTC start date and time), extension kept")),
                                                *stem)
                                        .c_str());
    }
    ImGui::PopID();
}

// The table of the result; reports a rename asked and the columns' widths.
void folder_table(FolderAnalysis& s, FolderAnalysisRequests& req) {
    // The caller checks that `result` is set before calling; it is dereferenced here without a
    // test.
    const Correspondances& doc = *s.result;
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                  ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings;
    // BeginTable returns false when nothing of the table is visible. The widths then stay unset in
    // the request, so nothing is saved from that frame, and EndTable must not be called.
    if (!ImGui::BeginTable("analyse_dossier_table", 4, flags, ImVec2(0, 0))) return;
    for (int c = 0; c < 4; ++c)
        ImGui::TableSetupColumn(fmt::format("##col{}", c).c_str(), ImGuiTableColumnFlags_WidthFixed,
                                std::max(kFolderColumnMinWidth, s.column_widths[std::size_t(c)]));
    // Keeps the header row in view while the rows scroll. ImGui needs this before the first row is
    // submitted.
    ImGui::TableSetupScrollFreeze(0, 1);
    analysis_table_header_row();

    const ImGuiStyle& style = ImGui::GetStyle();
    // Every row is given room for two text lines, the gap between them and the padding above and
    // below: with a line of 14, a spacing of 4 and a padding of 2, that is 2*14 + 4 + 2*2 = 36.
    // The clipper works out positions from this single height, so content taller than it would put
    // the scrolling out of step.
    const float row_h = 2 * ImGui::GetTextLineHeight() + style.ItemSpacing.y + 2 * style.CellPadding.y;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(s.rows.size()), row_h);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::size_t k = std::size_t(i);
            const FolderRow& row = s.rows[k];
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_h);
            ImGui::TableNextColumn();
            // The start cell selects its row; the buttons on the row stay clickable.
            const bool selected = s.selected_row == k;
            // Two rows may show the same start text, which would otherwise give them the same id.
            // It is popped before the naming cell, which pushes its own.
            ImGui::PushID(i);
            // The height leaves out the padding that the table adds by itself: 36 - 4 = 32 with
            // the numbers above.
            if (ImGui::Selectable(dossier::folder_row_start_text(row, doc).c_str(), selected,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                                  ImVec2(0, row_h - 2 * style.CellPadding.y)))
                s.selected_row = k;
            ImGui::PopID();
            ImGui::TableNextColumn();
            folder_table_file_cell(row.qvr ? &doc.qvr[*row.qvr] : nullptr);
            ImGui::TableNextColumn();
            folder_table_file_cell(row.video ? &doc.videos[*row.video] : nullptr);
            ImGui::TableNextColumn();
            std::optional<FolderTableAction> action;
            naming_cell(k, row, doc, action);
            if (action) {
                req.action = action;  // a later click in the frame replaces an earlier one
                s.selected_row = k;
            }
        }
    }
    // What the user made of the columns: their requested widths, which
    // dragging an edge changes and nothing else does.
    if (ImGuiTable* t = ImGui::GetCurrentTable()) {
        // Read from ImGui's internal table while it is still the current one, so this has to stay
        // ahead of EndTable.
        std::array<float, 4> w{};
        for (int c = 0; c < 4; ++c) w[std::size_t(c)] = t->Columns[c].WidthRequest;
        req.widths = w;
    }
    ImGui::EndTable();
}

} // namespace

// Starting from the defaults covers a list that is too short as well as bad entries: {120, 40}
// gives {120, 300, 300, 300}.
std::array<float, 4> folder_column_widths_from(const std::vector<float>& saved) {
    std::array<float, 4> out = kFolderColumnWidths;
    for (std::size_t i = 0; i < std::min<std::size_t>(saved.size(), 4); ++i)
        if (std::isfinite(saved[i]) && saved[i] >= kFolderColumnMinWidth) out[i] = saved[i];
    return out;
}

// A column going from 300 to 300.4 is ignored, while 300.6 is saved as 301. Rounding shifts a
// width by half a point at most and the test is strict, so once the rounded widths are stored the
// same columns do not ask to be saved again.
std::optional<std::array<float, 4>> folder_widths_to_save(const std::array<float, 4>& stored,
                                                          const std::array<float, 4>& reported, bool pointer_down) {
    if (pointer_down) return std::nullopt;
    bool moved = false;
    for (std::size_t i = 0; i < 4; ++i) moved |= std::abs(reported[i] - stored[i]) > 0.5f;
    if (!moved) return std::nullopt;
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = std::round(reported[i]);
    return out;
}

void folder_table_file_cell(const Element* e) {
    const ui::Palette& p = ui::palette();
    const ui::FontId body = ui::text_style(ui::TextStyle::Body);
    if (!e) {
        ui::text_label("\u2014", body, p.text_weak);
        return;
    }
    ui::text_label(e->fichier, body, p.text);
    // A read error takes the place of the time source, so a cell never needs more than the two
    // lines the row height allows for.
    if (e->read_error) ui::text_label(e->read_error->text(), ui::text_style(ui::TextStyle::Small), p.danger);
    else ui::text_label(dossier::time_source_label(*e), ui::text_style(ui::TextStyle::Small), p.text_weak);
}

FolderAnalysisRequests folder_analysis_body(FolderAnalysis& s, const std::optional<std::filesystem::path>& folder) {
    FolderAnalysisRequests req;
    const ui::Palette& p = ui::palette();
    if (ui::icon_button("folder-open", tr("Choisir un dossier\u2026", "Choose a folder\u2026")).clicked)
        req.choose_folder = true;
    // Running again needs a folder and is not offered while a scan is under way.
    if (folder && !s.job) {
        ImGui::SameLine();
        if (ui::icon_button("rotate-cw", tr("Relancer", "Run again")).clicked) req.run_again = true;
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::text_label(folder ? folder->string() : std::string(), ui::text_style(ui::TextStyle::Body), p.text_weak);

    if (s.job) {
        spinner();
        ImGui::SameLine();
        ImGui::TextUnformatted(
            fmt::format(fmt::runtime(tr("Analyse : {} / {} fichiers", "Analysing: {} / {} files")), s.done, s.total)
                .c_str());
    }
    if (s.status) {
        const ImU32 colour = ui::to_imgui(s.status_is_error ? p.danger : p.text);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        // The text goes through "%s" because a message may contain a percent sign, which ImGui
        // would otherwise read as a format.
        ImGui::TextWrapped("%s", s.status->c_str());
        ImGui::PopStyleColor();
    }
    if (s.result) {
        ImGui::Separator();
        folder_table(s, req);
    }
    return req;
}

FolderAnalysisRequests show_folder_analysis_window(bool& open, FolderAnalysis& s,
                                                   const std::optional<std::filesystem::path>& folder) {
    if (!open) return {};
    // ImGui takes the id from the part after "###" only, so the window stays the same one when the
    // language changes its visible title.
    const std::string title = std::string(tr("Analyse répertoire", "Folder analysis")) + "###analyse_dossier";
    ui::next_dialog_size(title.c_str(), ImVec2(1260, 480));
    FolderAnalysisRequests req;
    // Begin returns false when the window is clipped, and the body is then skipped. The closing
    // call stays outside the condition because ImGui wants each Begin matched.
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) req = folder_analysis_body(s, folder);
    ui::end_dialog(open);
    return req;
}

} // namespace vorn
