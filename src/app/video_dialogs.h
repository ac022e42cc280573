#pragma once
// The two questions a video raises when it joins the session: its clock
// shares no instant with the open file's, or the folder analysis paired the
// recording with several videos. The windows edit their record and return the
// answer; App carries it out.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/import/video_import.h"

namespace vorn {

// One video the folder analysis linked to the opened recording.
struct LinkedVideoCandidate {
    std::string name;       // file name
    std::string path;
    std::string span_text;  // "{} → {} · {}": start, end and where the time comes from
    VideoPlacement video;   // where it sits on the recording's timeline
};

struct LinkedVideoChoice {
    std::string recording_name;
    std::vector<LinkedVideoCandidate> candidates;
    std::optional<std::size_t> chosen;  // none: "Aucune vidéo"
};

struct GridRow {
    std::string label, value;
};

// "Fichier ouvert", "Vidéo" ("name   span" by format_utc_clock) and "Écart".
std::vector<GridRow> disjoint_grid_rows(const std::string& open_name, std::optional<UtcSpan> open_span,
                                        const std::string& video_name, std::optional<UtcSpan> video_span,
                                        double gap_s);
void draw_grid_rows(const char* id, const std::vector<GridRow>& rows);

enum class NoOverlapAnswer { None, CorrectAndMerge, LoadVideo, KeepData };

// "Enregistrements sans recouvrement": the offset and the VBOX option are
// edited in `pending`; closing the window answers KeepData.
NoOverlapAnswer no_overlap_dialog(PendingVideoImport& pending);

// "Vidéo liée": true when "Valider" was pressed; `closed` when the window's
// close button was.
bool linked_video_dialog(LinkedVideoChoice& choice, bool& closed);

} // namespace vorn
