#pragma once
// The studio's central area: the current layout painted over a 16:9
// picture at the cursor, as it will be exported, and edited with the mouse
// (select, move, resize from the corner handle, right-drag to aim a 360
// view, wheel for its field, Delete to remove).
#include "core/studio/studio_state.h"
#include "video_window/video_window.h"

namespace vorn::studio {

// `video`: the session's video window, or none (its frames then stay grey);
// `time`: the cursor, recording seconds.
void studio_preview_ui(StudioState& s, VideoWindow* video, const Dataset* recording, bool video_is_360,
                       double time);

} // namespace vorn::studio
