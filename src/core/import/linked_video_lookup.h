#pragma once
// Finding, beside a QVR file being opened, the video it was saved with: by
// the file name its link stores, or by the name of the recording's own
// source when that was a video.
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

// None when there is no name to look for; else the video found in the QVR
// file's folder (the exact name first, then the first entry equal to it in
// any ASCII case) or "not found" with the name. A found video sits at the
// recording's start with the link's recording time as its offset; it is
// 360° as the link says, else by its ".360" extension. The search of the
// folder's videos by start time is not made here.
std::optional<VideoLookup> find_linked_file(const std::optional<VideoLien>& link, const std::string& recording_source,
                                            std::optional<double> recording_start_utc,
                                            const std::filesystem::path& qvr_path);

} // namespace vorn
