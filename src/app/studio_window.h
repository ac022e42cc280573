#pragma once
// The video studio's window body: the export panel along the bottom, the
// layout editor on the left and the preview in the rest.
#include "core/dataset.h"
#include "core/studio/studio_state.h"
#include "video_window/video_window.h"

namespace vorn {

struct StudioWindowInputs {
    const studio::StudioLaps& laps;
    const Dataset* recording;  // none: no session open
    VideoWindow* video;        // none: no video in the session
    bool video_is_360 = false;
    double time = 0;  // the picture's instant, recording seconds
};

// Draws inside the studio window; `export_requested` is set by the export
// button.
void studio_window_body(studio::StudioState& s, const StudioWindowInputs& in, bool& export_requested);

} // namespace vorn
