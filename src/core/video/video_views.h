#pragma once
// The extra views of a video ("Vue vidéo"): where a new one looks.
#include <cstddef>

#include "core/docs/video_doc.h"

namespace vorn::video {

// Every view renders at this size until the user changes it.
inline constexpr int kVideoViewWidth = 1280;
inline constexpr int kVideoViewHeight = 720;

// A new view, given how many views the video already has: the first looks
// ahead, the second right, the third left, every later one to the rear; level,
// with a 100° field of view.
inline VideoViewConfig new_video_view(std::size_t views_present) {
    constexpr float kYaw[] = {0.0f, 90.0f, -90.0f, 180.0f};
    return VideoViewConfig{.yaw = kYaw[views_present < 3 ? views_present : 3], .pitch = 0.0f, .fov = 100.0f};
}

} // namespace vorn::video
