#pragma once
// Finding, beside a QVR file being opened, the video it was saved with: by
// the file name its link stores, by the name of the recording's own source
// when that was a video, or by the video's shooting time among the folder's
// videos.
#include <filesystem>
#include <optional>
#include <string>

#include "core/import/video_import.h"
#include "core/qvr/qvr_format.h"

namespace vorn {

// The piece after the last "/" or "\" (one trailing separator ignored);
// the whole text without a separator.
std::string last_path_component(std::string_view text);

// A 360° camera's file: the extension "360" in any letter case.
bool is_360_video_path(const std::filesystem::path& path);

// The date of a shooting time in messages: "2023-05-01 14:03:07 UTC" of the
// whole second toward zero; the bare number of seconds outside the calendar.
std::string format_shot_date(double utc_seconds);

// The video found for a recording: it sits at the recording's start, the
// link's recording time as its offset; it is 360° as the link says, else by
// its ".360" extension.
VideoPlacement build_video_source(std::optional<double> recording_start_utc, const std::filesystem::path& path,
                                  const std::optional<VideoLien>& link);

// What the shooting-time search knows of one video of the folder.
struct ShotCandidate {
    std::optional<double> creation_utc;      // the movie header's creation time
    double duration_s = 0.0;                 // the movie header's duration
    std::optional<double> modified_utc;      // the file's last write
    std::filesystem::path path;
};

// The movie header's creation time of the video at `path` (seconds since
// 1970, by the camera's clock, often its local time), when the header gives
// one after 2000; none for a file without a readable movie header.
std::optional<double> movie_creation_utc(const std::filesystem::path& path);

// How far the candidate's start lies from `shot_utc`: by its creation time
// within 5 s, or by its last write less its duration within 10 s, the closer
// one; none when neither is close enough.
std::optional<double> shot_time_score(const ShotCandidate& candidate, double shot_utc);

// None when there is no name to look for and no shooting time worth a
// search; else the video found in the QVR file's folder or "not found" with
// what was looked for. A name (the link's file, else the recording's video
// source) is only ever looked for as a plain file name inside that folder:
// the exact name first, then the first entry equal to it in any ASCII case.
// Without a name, a link's shooting time after mid-2017 picks the folder's
// video (".mp4", ".mov", ".360" with a readable movie header) that started
// closest to it; not found says "tournée le <date>".
std::optional<VideoLookup> find_linked_file(const std::optional<VideoLien>& link, const std::string& recording_source,
                                            std::optional<double> recording_start_utc,
                                            const std::filesystem::path& qvr_path);

} // namespace vorn
