/*
 * Draws two ImGui windows afresh each frame, one listing a folder's recordings and one showing QVR
 * metadata as a tree or as text. A click only fills the returned request struct, while the mode
 * and filter are changed directly in the caller's viewer. For the tree, the window walks the top
 * entries, and each branch recurses into its children until a leaf row prints the value. Which
 * branches stand open is remembered by ImGui under the pushed IDs, so those IDs must stay the same
 * from frame to frame.
 */
#include "app/file_windows.h"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/dialog_size.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "panels/browse_grid.h"

namespace vorn {

namespace {

// A value longer than this is cut for display: a hostile file may hold a
// string of many megabytes, which one text row cannot show anyway.
constexpr std::size_t kLeafTextMax = 4096;

// Limits the text to 4096 bytes plus the ellipsis. UTF-8 continuation bytes have the form
// 10xxxxxx, so the cut moves back until it lands on the start of a character. If a three-byte
// character fills bytes 4095 to 4097, text[4096] is a continuation byte, the cut becomes 4095 and
// the whole character is dropped.
std::string shown_text(std::string text) {
    if (text.size() <= kLeafTextMax) return text;
    std::size_t cut = kLeafTextMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    text.resize(cut);
    return text + "\u2026";
}

// The text is passed by its two ends and never as a format, so it needs no terminating null and a
// percent sign in a path or key shows as it is.
void dimmed(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// A Selectable of width 0 would stretch over the rest of the row; the measured text width leaves
// room for what SameLine puts after it.
bool mode_label(const char* label, bool selected) {
    return ImGui::Selectable(label, selected, 0, ImVec2(ImGui::CalcTextSize(label).x, 0));
}

} // namespace

BrowseRequests show_browse_window(bool& open, const std::optional<std::filesystem::path>& folder,
                                  std::span<const BrowseRow> rows) {
    BrowseRequests req;
    if (!open) return req;
    const char* title = tr("Parcourir un dossier", "Browse a folder");
    ui::next_dialog_size(title, ImVec2(820, 460));
    if (ImGui::Begin(title, &open, ImGuiWindowFlags_NoCollapse)) {
        if (ui::icon_button("folder-open", tr("Choisir\u2026", "Choose\u2026")).clicked) req.choose_folder = true;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        dimmed(folder ? folder->string() : std::string(tr("(aucun dossier)", "(no folder)")));
        ImGui::Separator();
        if (!rows.empty()) {
            // The zero size takes the room left in the window, so the grid scrolls while the
            // button and folder name stay in view.
            ImGui::BeginChild("browse_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
            ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 2));  // 14 × 4 between cells
            browse_grid_ui(rows, req.to_open);
            ImGui::PopStyleVar();
            ImGui::EndChild();
        } else {
            ImGui::TextUnformatted(tr("Aucun fichier reconnu dans ce dossier.", "No recognised file in this folder."));
        }
    }
    // Stays outside the test on Begin, because ImGui wants each Begin closed even when it returns
    // false.
    ui::end_dialog(open);
    return req;
}

void json_leaf_row(std::string_view key, const json::BufferedValue& value) {
    // The key comes from the file as much as the value does, so it is shortened too.
    dimmed(shown_text(fmt::format("{} :", key)));
    ImGui::SameLine();
    const std::string text = shown_text(json_value_text(value));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (std::optional<std::string> date = epoch_date_text(key, value)) {
        ImGui::SameLine();
        dimmed(*date);
    }
}

void json_tree_node(std::string_view key, const json::BufferedValue& value, std::string_view filter, int id,
                    int depth, bool whole) {
    // This return comes before PushID, so a node filtered out leaves the ID stack balanced. Each
    // later way out has its own PopID.
    if (!whole && !filter.empty() && !json_node_matches(key, value, filter)) return;
    ImGui::PushID(id);
    if (!json_is_branch(value)) {
        json_leaf_row(key, value);
        ImGui::PopID();
        return;
    }
    const std::vector<JsonChild> children = json_children(value);
    // With a filter, the open state is forced at each frame and a click cannot close the node.
    // Without one, Once only sets a first state, which the user can then change: a top branch with
    // 12 children starts open, one with 13 starts closed.
    if (!filter.empty()) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    else if (depth == 0 && children.size() < 13) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    const std::string label = shown_text(fmt::format("{}  {}", key, json_branch_summary(value)));
    // Every node has the same "##node" label, so only the pushed sibling index tells them apart,
    // even when keys repeat. The visible label goes through "%s" so that file text is not read as
    // a format.
    if (ImGui::TreeNodeEx("##node", ImGuiTreeNodeFlags_SpanAvailWidth, "%s", label.c_str())) {
        // A key that matches shows everything under it.
        const bool below_whole = whole || (!filter.empty() && json_key_matches(key, filter));
        for (std::size_t i = 0; i < children.size(); ++i)
            json_tree_node(children[i].key, *children[i].value, filter, static_cast<int>(i), depth + 1, below_whole);
        // TreeNodeEx pushes onto the stack only when it returns true, hence the pop inside the
        // branch.
        ImGui::TreePop();
    }
    ImGui::PopID();
}

MetaViewerRequests show_qvr_meta_window(MetaViewer& m) {
    MetaViewerRequests req;
    if (!m.open) return req;
    // ImGui derives the window's identity from the part after "###" alone, so its position and
    // size survive a change of language.
    const std::string title = std::string(tr("Métadonnées QVR", "QVR metadata")) + "###meta_qvr";
    ui::next_dialog_size(title.c_str(), ImVec2(560, 620));
    if (ImGui::Begin(title.c_str(), &m.open, ImGuiWindowFlags_NoCollapse)) {
        if (ui::icon_button("folder-open", tr("Ouvrir\u2026", "Open\u2026")).clicked) req.choose_file = true;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        dimmed(m.path ? m.path->string() : std::string());

        if (mode_label(tr("Arborescence", "Tree"), m.mode == MetaViewMode::Tree)) m.mode = MetaViewMode::Tree;
        ImGui::SameLine();
        if (mode_label(tr("Texte", "Text"), m.mode == MetaViewMode::Text)) m.mode = MetaViewMode::Text;
        if (m.mode == MetaViewMode::Tree) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(ui::pt(180));
            ui::input_text("##meta_filter", tr("Filtrer\u2026", "Filter\u2026"), m.filter);
        }
        // Null when the content holds something other than loaded metadata; the copy button and
        // the body both depend on it.
        MetaLoaded* loaded = std::get_if<MetaLoaded>(&m.content);
        if (loaded) {
            ImGui::SameLine();
            // Copies the whole formatted text, whatever the mode, the filter or the display limit.
            if (ui::icon_button("copy", tr("Copier", "Copy")).clicked) ImGui::SetClipboardText(loaded->pretty.c_str());
        }
        ImGui::Separator();

        if (const MetaError* error = std::get_if<MetaError>(&m.content)) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().danger));
            ImGui::TextWrapped("%s", error->text.c_str());
            ImGui::PopStyleColor();
        } else if (loaded) {
            ImGui::BeginChild("meta_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
            if (m.mode == MetaViewMode::Text) {
                // The size passed includes the terminating null that std::string keeps after its
                // characters. The read-only flag stops ImGui from editing the string's buffer in
                // place.
                ImGui::InputTextMultiline("##meta_text", loaded->pretty.data(), loaded->pretty.size() + 1,
                                          ImVec2(-1, -1), ImGuiInputTextFlags_ReadOnly);
            } else {
                // Keyed once here, because json_tree_node expects the keyed form and passes it
                // unchanged to every level.
                const std::string filter = meta_filter_key(m.filter);
                const std::vector<JsonChild> top = json_top_children(loaded->value);
                ImGui::PushID("meta_qvr");
                for (std::size_t i = 0; i < top.size(); ++i)
                    json_tree_node(top[i].key, *top[i].value, filter, static_cast<int>(i), 0);
                ImGui::PopID();
            }
            ImGui::EndChild();
        }
    }
    ui::end_dialog(m.open);
    return req;
}

} // namespace vorn
