#pragma once
// The lanes of compared laps: each compared selection that has a video gets
// a lane playing its own video at its own lap. The list is rebuilt from the
// application's request whenever that changes, keeping every decoder that
// can be kept, so that reordering or relabelling never reopens a video.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video_window/video_window.h"

namespace vorn {

// What the application asks for one lane, in display order.
struct VideoLaneSpec {
    std::optional<double> epoch_utc;
    std::filesystem::path path;
    double offset_s = 0;  // video time of the lane's data time 0
    bool spherical = false;
    std::optional<std::pair<double, double>> lap_window;  // in the lane's video time
    std::string key;      // the same lane from one rebuild to the next
    std::string label;
    double position = 0;  // video time to show now
    std::uint32_t colour = 0;
    bool outside = false;  // the lap does not stand at the cursor (before its start, past its end)
};

// One slot per spec, in spec order: the first old lane whose key equals the
// spec's (taken out of `old`), or nothing.
std::vector<std::optional<VideoLane>> fill_video_slots(std::vector<VideoLane>& old,
                                                       const std::vector<VideoLaneSpec>& specs);

// Makes the window's lanes one per spec, in spec order. A lane matched by key
// keeps its identity and decoder; a new lane takes over the decoder of a
// no-longer-wanted lane on the same file. Lanes left over are dropped with
// their players.
void reconcile_video_windows(VideoWindow& window, std::vector<VideoLaneSpec> specs);

} // namespace vorn
