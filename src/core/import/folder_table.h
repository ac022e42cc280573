#pragma once
// The folder analysis as a table: its rows and their order, the texts of its
// cells, the dated names, and what a rename asked from a row does to the
// folder and to the analysis.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/docs/links_doc.h"

namespace vorn::dossier {

// One row: a recording (index into `qvr`), a video (index into `videos`), or both.
struct FolderRow {
    std::optional<std::size_t> qvr;
    std::optional<std::size_t> video;
    bool operator==(const FolderRow&) const = default;
};

// How a row's video is to be renamed: after its recording, or after its start.
enum class VideoNaming : std::uint8_t { SameName, DatedName };

// One row per link whose names are both found, then every recording and every
// video left alone; ordered by the recording's start (the video's when the
// row has no recording; unknown last), then by the video's start.
std::vector<FolderRow> folder_links_rows(const Correspondances& doc);

// "%Y-%m-%d_%Hh%Mm%S" of the whole second at or before `t` (Unix seconds);
// none outside the calendar.
std::optional<std::string> format_utc_seconds(double t);
// "%Y-%m-%d %H:%M:%S.mmm" and "%H:%M:%S" of `t` taken to the nearest
// millisecond; empty outside the calendar.
std::string format_utc_date_time(double t);
std::string format_utc_time_of_day(double t);

// "10:20:30 → 10:32:30 · 12 min · GPS de la vidéo", or "sans heure" and where
// the time came from.
std::string time_source_label(const Element& e);

// The row's start: its recording's when known, else its video's.
std::optional<double> folder_row_start(const FolderRow& row, const Correspondances& doc);
// The start cell: that start with date and time, or "—".
std::string folder_row_start_text(const FolderRow& row, const Correspondances& doc);
// The stem "Même nom" would give the video: the recording's, offered only
// when the row has both and the stems differ (case counts).
std::optional<std::string> same_name_offer(const FolderRow& row, const Correspondances& doc);
// The stem "Nom daté" would give the video: its own start as a dated name;
// none for a row without a video or a video without start.
std::optional<std::string> dated_name_offer(const FolderRow& row, const Correspondances& doc);

// Two paths name the same file: on Linux their absolute, normalised forms are
// equal byte for byte (the file system tells cases apart).
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// "a → b · c → d".
std::string format_link_pairs(const std::vector<std::pair<std::string, std::string>>& renamed);

// What a rename asked from a row did.
struct FolderRenameOutcome {
    std::vector<std::pair<std::string, std::string>> renamed;  // old name, new name
    std::string status;
    bool status_is_error = false;
};
// Dated name: the row's video takes the dated stem of its own start; same
// name: the video takes the recording's stem. The recording is never renamed. The first failure stops; the names
// changed before it follow in `doc`, and the links file is written again.
// None when the row gives no new stem.
std::optional<FolderRenameOutcome> apply_folder_rename(const std::filesystem::path& folder, Correspondances& doc,
                                                       const FolderRow& row, VideoNaming naming);

} // namespace vorn::dossier
