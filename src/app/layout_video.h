#pragma once
// The layout's "video" entry: the loaded video's window written back as the
// layout keeps it, and restored over the recording being opened.
#include <optional>

#include "core/dataset.h"
#include "core/docs/video_doc.h"
#include "video_window/video_window.h"

namespace vorn {

// The window `saved` describes, over `rec`: none when its file is gone, or
// when both clocks are known with the video's duration and the video's span
// [start, start + duration] shares no instant with the recording's (touching
// ends do not count). A recording without a UTC start is placed by the date
// and time its file header gives, and a video without one by its movie
// header's creation time, the span widened by the time zones they may be in.
std::optional<VideoWindow> video_from_layout(const VideoConfig& saved, const Dataset& rec);

} // namespace vorn
