/*
 * Opens one header row, then fills it cell by cell, each title picked between its French and
 * English wording at the moment it is drawn.
 */
#include "panels/folder_analysis_header.h"

#include <imgui.h>

#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/labels.h"

namespace vorn {

void video_links_table_cell(const char* fr, const char* en) {
    ImGui::TableNextColumn();
    ui::strong_label(tr(fr, en));
}

void analysis_table_header_row() {
    // The row is opened first because each cell below advances within it.
    ui::table_header_row(ui::pt(kAnalysisHeaderHeight));
    video_links_table_cell("D\u00e9but (UTC)", "Start (UTC)");
    video_links_table_cell("Enregistrement (QVR)", "Recording (QVR)");
    video_links_table_cell("Vid\u00e9o", "Video");
    video_links_table_cell("Renommer", "Rename");
}

} // namespace vorn
