#pragma once
// The folder analysis window: its state inside the application, the table
// of recordings and videos, and what the window asks for in one frame. The
// scan, the rows and the renaming are the core's (core/import).
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/import/analyse_dossier.h"
#include "core/import/folder_table.h"

namespace vorn {

// Column widths before the preferences hold any (points), and the narrowest
// saved width taken back.
inline constexpr std::array<float, 4> kFolderColumnWidths = {300, 300, 300, 300};
inline constexpr float kFolderColumnMinWidth = 60.0f;

struct FolderAnalysis {
    std::optional<Receiver<dossier::FolderScanMessage>> job;  // while a scan runs
    std::optional<dossier::Correspondances> result;
    std::vector<dossier::FolderRow> rows;  // of `result`, in table order
    std::optional<std::string> status;
    bool status_is_error = false;
    std::size_t done = 0, total = 0;
    std::array<float, 4> column_widths = kFolderColumnWidths;  // saved as "analyse_colonnes"
    std::optional<std::size_t> selected_row;
};

// A rename asked from a row of the table.
struct FolderTableAction {
    dossier::FolderRow row;
    dossier::VideoNaming naming = dossier::VideoNaming::SameName;
};

// What the window asked for this frame; acted on after it is drawn.
struct FolderAnalysisRequests {
    bool run_again = false;
    bool choose_folder = false;
    std::optional<FolderTableAction> action;
    std::optional<std::array<float, 4>> widths;  // the table's columns as drawn
};

// Each saved width that is finite and at least kFolderColumnMinWidth, the
// default for the others; entries past the fourth are ignored.
std::array<float, 4> folder_column_widths_from(const std::vector<float>& saved);
// The widths to save when the table's `reported` ones moved by more than half
// a point from `stored` and no pointer button is down: each rounded.
std::optional<std::array<float, 4>> folder_widths_to_save(const std::array<float, 4>& stored,
                                                          const std::array<float, 4>& reported, bool pointer_down);

// One side of a row: the file's name and, under it, where its time came from
// (or why it could not be read); "—" without a file.
void folder_table_file_cell(const dossier::Element* element);

// The window's contents: folder row, progress, status and table.
FolderAnalysisRequests folder_analysis_body(FolderAnalysis& state, const std::optional<std::filesystem::path>& folder);

// The window "Analyse répertoire" (1260 × 480 at first); its close button clears `open`.
FolderAnalysisRequests show_folder_analysis_window(bool& open, FolderAnalysis& state,
                                                   const std::optional<std::filesystem::path>& folder);

} // namespace vorn
