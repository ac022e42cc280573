#pragma once
// The header row of the folder-analysis table ("analyse_dossier_table"): the
// four column titles in strong text, relabelled on every frame so that a
// language switch shows at once.

namespace vorn {

// The table's header row height, in points.
inline constexpr float kAnalysisHeaderHeight = 24.0f;

// Adds the next cell of the current table row and shows the title, chosen
// in the current language, in strong text.
void video_links_table_cell(const char* fr, const char* en);

// Inside the table (four columns): one header row of kAnalysisHeaderHeight
// holding "Début (UTC)", "Enregistrement (QVR)", "Vidéo", "Renommer".
void analysis_table_header_row();

} // namespace vorn
