#include "core/video_env.h"

namespace vorn {

// The video engine is not part of this build yet: there is no plugin folder to
// configure and no decoder to test.
void configure_gstreamer_env() {}

int run_video_self_test(const std::string&) { return 0; }

} // namespace vorn
