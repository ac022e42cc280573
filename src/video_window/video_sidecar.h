#pragma once
// The file beside a 360 video that keeps its viewing directions and camera
// mounting angle, so that the video shows the same views whatever layout or
// recording opens it. Every failure is silent for the window: an unreadable
// sidecar counts as absent.
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "core/docs/video_doc.h"

namespace vorn {

// "clip.360" → "clip.360.vornviewer.json" beside it; a path without a file
// name → ".vornviewer.json" in the same place.
std::filesystem::path video_sidecar_path(const std::filesystem::path& video);

// None when the file is missing, unreadable, not UTF-8, not a valid document
// or holds no view.
std::optional<Angles> read_video_sidecar(const std::filesystem::path& video);

// Replaces the whole file through a temporary one, so that an interrupted
// write never leaves a file the reader would refuse.
Result<void> write_video_sidecar(const std::filesystem::path& video, const Angles& angles);

} // namespace vorn
