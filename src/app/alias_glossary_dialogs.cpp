// The channel aliases and the channel glossary dialogs.
#include <imgui.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_text.h"
#include "app/session_dialogs.h"
#include "base/i18n.h"
#include "core/glossary.h"
#include "core/import/cells.h"
#include "framework/inputs.h"
#include "framework/widget_states.h"
#include "plot_window/channel_picker.h"

namespace vorn {
namespace {

// A button showing `text` as stored: painted, not passed as a label, so "##"
// or "%" in a channel name shows as it is.
bool painted_button(std::string_view text) {
    // The id is the same for each button of this kind, so the caller must have pushed an id of its
    // own for the row; two in one scope would clash.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const bool clicked = ImGui::Button("##painted", ImVec2(size.x + 2 * style.FramePadding.x, ImGui::GetFrameHeight()));
    const ImVec2 at = ImGui::GetItemRectMin();
    // Drawn after the button so that it lies over the frame. Passing both ends of the text means
    // it needs no terminating zero.
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    return clicked;
}

bool remove_button(const char* tip_fr, const char* tip_en) {
    const bool clicked = ImGui::Button("\u00d7");
    // A null French tip means no tooltip, and the English one is then not looked at. The label is
    // the same everywhere, so the id comes from the scope the caller pushed.
    if (tip_fr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(tip_fr, tip_en));
    return clicked;
}

// One equivalent channel: remove, pick, "(absent)", slope and offset.
// True when the user marked it for removal.
bool candidate_row(const Dataset& ds, AliasCandidate& cand, AliasesDialogResult& result) {
    // Only reported, not acted on: cand is still used by the rest of the row, and
    // aliases_dialog_body erases it later.
    const bool remove = remove_button(nullptr, nullptr);
    ImGui::SameLine();
    // The label may be a view into cand.channel, so it is drawn before the picker below can
    // replace that string.
    const std::string_view label =
        cand.channel.empty() ? std::string_view(tr("(choisir un canal\u2026)", "(pick a channel\u2026)")) : cand.channel;
    if (painted_button(label)) ImGui::OpenPopup("##alias_channel");
    if (ui::begin_menu_popup("##alias_channel")) {
        if (std::optional<std::size_t> picked = alias_channel_picker_ui(ds, cand.channel)) {
            // The picker gives an index, but the name is what is stored, so the alias does not
            // depend on the order of channels in this recording.
            cand.channel = ds.channels[*picked].name;
            result.applied = true;
        }
        ui::end_menu_popup();
    }
    // A name this recording lacks is kept and only marked, so opening a file without the channel
    // does not lose the setting. The test follows the picker and sees a channel chosen in this
    // same frame.
    if (!cand.channel.empty() && !ds.find_channel(cand.channel)) {
        ImGui::SameLine();
        small_label(tr("(absent)", "(missing)"), ui::palette().text);
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("pente", "slope"));
    ImGui::SameLine();
    // The |= evaluates its right side whatever the flag holds, so the field is still drawn after
    // an earlier change; a || placed after the flag would skip it.
    result.applied |= ui::drag_value("##scale", cand.scale, ui::DragSpec{0.001, std::nullopt, std::nullopt, {}});
    ImGui::SameLine();
    ImGui::TextUnformatted("offset");
    ImGui::SameLine();
    result.applied |= ui::drag_value("##offset", cand.offset, ui::DragSpec{0.01, std::nullopt, std::nullopt, {}});
    return remove;
}

// The target field and its resolution. True when the user marked the entry for removal.
bool entry_row(const Dataset& ds, AliasConfig& alias, AliasesDialogResult& result) {
    const bool remove = remove_button("Retirer l'entr\u00e9e", "Remove entry");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(130));
    result.applied |= ui::input_text("##target", nullptr, alias.target);
    // The trimmed view serves the lookup, while alias.target keeps the spaces as typed. It is
    // taken after the input field because an edit can move the string's storage and leave an older
    // view dangling.
    const std::string_view target = trim_unicode_space(alias.target);
    if (!target.empty()) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        // Looks for the target name alone in the recording; the candidates play no part in this
        // label.
        if (ds.find_channel(target)) small_label(tr("r\u00e9solu", "resolved"), ui::palette().highlight);
        else small_label(tr("\u2014 non r\u00e9solu", "\u2014 unresolved"), ui::palette().text);
    }
    return remove;
}

} // namespace

std::optional<std::size_t> alias_channel_picker_ui(const Dataset& recording, const std::string& channel) {
    // Names are stored but the picker works with positions, so the current name is looked up first
    // to tell it what is selected.
    return channel_picker_ui("alias_picker", recording, recording.find_channel(channel));
}

// Edits the caller's list in place and raises result.applied on a change; the flag is never
// lowered here. Without a recording there is nothing to check names against, so the list is
// neither shown nor touched.
void aliases_dialog_body(const Dataset* recording, std::vector<AliasConfig>& aliases, AliasesDialogResult& result) {
    if (!recording) {
        ImGui::TextUnformatted(tr("Ouvrez d'abord un fichier.", "Open a file first."));
        return;
    }
    const Dataset& ds = *recording;
    small_note(tr("Si le canal cible n'existe pas dans le fichier, le premier \u00e9quivalent pr\u00e9sent est copi\u00e9 "
                  "sous ce nom (valeur = pente \u00d7 source + offset). gps_lat/gps_lng alimentent la carte GPS, "
                  "acc_y/acc_x le diagramme G-G.",
                  "If the target channel is missing from the file, the first matching equivalent is copied under "
                  "that name (value = slope \u00d7 source + offset). gps_lat/gps_lng feed the GPS map, acc_y/acc_x "
                  "the G-G diagram."));
    ImGui::Separator();
    // Removals wait until the rows that show them are drawn: a candidate
    // until its entry's block ends, an entry until the list ends.
    std::optional<std::size_t> remove_entry;
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        AliasConfig& alias = aliases[i];
        // The rows repeat the same labels, so the index is what tells their widgets apart.
        ImGui::PushID(static_cast<int>(i));
        if (entry_row(ds, alias, result)) remove_entry = i;
        ImGui::PopID();

        ImGui::Indent();
        // A scope of its own for the candidates, so their buttons and fields cannot share an id
        // with those of the entry row, which is numbered by the same index.
        ImGui::PushID("alias_cands");
        ImGui::PushID(static_cast<int>(i));
        std::optional<std::size_t> remove_cand;
        for (std::size_t j = 0; j < alias.candidates.size(); ++j) {
            ImGui::PushID(static_cast<int>(j));
            if (candidate_row(ds, alias.candidates[j], result)) remove_cand = j;
            ImGui::PopID();
        }
        // Appending can move the candidates in memory, which is harmless here because the loop
        // holding references to them has ended.
        if (ImGui::Button(tr("+ canal \u00e9quivalent", "+ equivalent channel")))
            alias.candidates.push_back(AliasCandidate{});  // nothing to resolve until a channel is picked
        ImGui::PopID();
        ImGui::PopID();
        ImGui::Unindent();
        if (remove_cand) {
            // The index is still right even if a candidate was added in this frame, since
            // additions go at the end.
            alias.candidates.erase(alias.candidates.begin() + static_cast<std::ptrdiff_t>(*remove_cand));
            result.applied = true;
        }
        ImGui::Separator();
    }
    // A blank entry does not raise the flag, as for a blank candidate. Adding at the end also
    // leaves the index in remove_entry correct for the erase that follows.
    if (ImGui::Button(tr("+ Ajouter une entr\u00e9e", "+ Add an entry"))) aliases.push_back(AliasConfig{});
    if (remove_entry) {
        aliases.erase(aliases.begin() + static_cast<std::ptrdiff_t>(*remove_entry));
        result.applied = true;
    }
}

void glossary_dialog_body(const Dataset* recording, std::map<std::string, std::string>& glossary,
                          GlossaryDialogState& state, GlossaryDialogResult& result) {
    ImGui::SetNextItemWidth(ui::pt(200));
    // Drawn before the filter runs, so the list below already follows the text typed in this
    // frame.
    ui::input_text("##glossary_search", tr("Rechercher\u2026", "Search\u2026"), state.search);
    ImGui::SameLine();
    // The two buttons only raise a flag; reading or writing the file is left to the caller.
    if (ImGui::Button(tr("Exporter JSON\u2026", "Export JSON\u2026"))) result.export_json = true;
    ImGui::SameLine();
    if (ImGui::Button(tr("Importer JSON\u2026", "Import JSON\u2026"))) result.import_json = true;
    small_note(tr("La description s'affiche en infobulle au survol d'un canal.",
                  "The description shows as a tooltip when hovering a channel."));
    ImGui::Separator();

    const std::vector<std::string_view> names = glossary_names(recording, glossary);
    std::vector<std::string_view> shown;
    filter_glossary_names(names, state.search, shown);
    // The glossary changes after the list is drawn, so the names the rows
    // point into stay put while they are drawn.
    std::optional<std::pair<std::string, std::string>> edit;
    if (ImGui::BeginChild("##glossary_rows", ImVec2(0, 0))) {
        const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
        const float cell_w = ui::pt(230), cell_h = ui::pt(18);
        // One string reused for the visible rows to spare allocations. An edit moves its contents
        // away, but each row assigns it again before reading it.
        std::string text;
        ImGuiListClipper clipper;
        // The clipper skips hidden rows by this height, so it must equal the real step between
        // rows: row_h below plus the item spacing. With a cell of 18, a frame of 22 and a spacing
        // of 4 it is 26; a different value would make the list jump while scrolling.
        clipper.Begin(static_cast<int>(shown.size()), std::max(cell_h, ImGui::GetFrameHeight()) +
                                                          ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const std::string_view name = shown[static_cast<std::size_t>(row)];
                // The id comes from the name, not the row number, so a field keeps its state when
                // the filter moves its row.
                ImGui::PushID(name.data(), name.data() + name.size());
                // The name as stored (never a format or a label), clipped to its cell.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                const float row_h = std::max(cell_h, ImGui::GetFrameHeight());
                ImGui::Dummy(ImVec2(cell_w, row_h));
                const ImVec2 text_at(at.x, at.y + (row_h - ImGui::GetFontSize()) * 0.5f);
                // The final true intersects the cell with the child's own clip area; without it a
                // half-scrolled name would be painted outside the list.
                ImGui::GetWindowDrawList()->PushClipRect(at, ImVec2(at.x + cell_w, at.y + row_h), true);
                ImGui::GetWindowDrawList()->AddText(text_at, ink, name.data(), name.data() + name.size());
                ImGui::GetWindowDrawList()->PopClipRect();
                ImGui::SameLine();
                // A lookup with find, because operator[] would add an empty description for each
                // name shown and change the map while the rows still point into it.
                const auto it = glossary.find(std::string(name));
                text = it == glossary.end() ? std::string() : it->second;
                ImGui::SetNextItemWidth(-FLT_MIN);
                // The name is copied into the edit, so it no longer depends on the glossary it is
                // about to change.
                if (ui::input_text("##description", "description\u2026", text)) edit.emplace(name, std::move(text));
                ImGui::PopID();
            }
        }
    }
    // ImGui requires this call even when BeginChild returned false, hence its place outside the
    // block.
    ImGui::EndChild();
    if (edit) set_glossary_description(glossary, edit->first, std::move(edit->second));
}

} // namespace vorn
