#pragma once
// Two windows on files: the folder browser's grid of recordings and the
// QVR metadata viewer's tree and text. Each draws, then returns what the
// user asked for; App carries it out.
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/import/folder_browse.h"
#include "core/qvr/qvr_meta_view.h"

namespace vorn {

struct BrowseRequests {
    bool choose_folder = false;                   // "Choisir…"
    std::optional<std::filesystem::path> to_open;  // a name double-clicked
};

// "Parcourir un dossier" (820 × 460 at first); its close button clears `open`.
BrowseRequests show_browse_window(bool& open, const std::optional<std::filesystem::path>& folder,
                                  std::span<const BrowseRow> rows);

struct MetaViewerRequests {
    bool choose_file = false;  // "Ouvrir…"
};

// One node of the metadata tree and, for a branch shown open, its children
// one level deeper. `filter` is already keyed (meta_filter_key); a node whose
// own key matches shows its whole subtree (`whole`: an ancestor's did);
// while the filter is not empty every header shown is open.
void json_tree_node(std::string_view key, const json::BufferedValue& value, std::string_view filter, int id,
                    int depth, bool whole = false);
// A leaf: "key :" dimmed, the value as a JSON literal, and an "epoch…"
// number's UTC date dimmed.
void json_leaf_row(std::string_view key, const json::BufferedValue& value);

// "Métadonnées QVR" (id "meta_qvr", 560 × 620 at first), bound to `viewer.open`.
MetaViewerRequests show_qvr_meta_window(MetaViewer& viewer);

} // namespace vorn
