#pragma once
// Start-up hooks of the video engine, called before anything else runs.
#include <string>

namespace vorn {

// Points GStreamer at a plugin folder shipped beside the executable, when there
// is one. Nothing is read back.
void configure_gstreamer_env();

// The video self-test requested through VORN_ESSAI_VIDEO: decodes a video and
// writes a report; returns the process exit code.
int run_video_self_test(const std::string& value);

} // namespace vorn
