#include "app/layout_video.h"

#include <algorithm>

namespace vorn {

std::optional<VideoWindow> video_from_layout(const VideoConfig& saved, const Dataset& rec) {
    std::optional<VideoWindow> w = VideoWindow::from_config(saved);
    if (!w || !rec.start_utc || !w->epoch_utc || !w->duration_s) return w;
    const double first = rec.time.empty() ? 0.0 : rec.time.front();
    const double last = rec.time.empty() ? 0.0 : rec.time.back();
    const double rec_start = *rec.start_utc + first, rec_end = *rec.start_utc + last;
    const double video_start = *w->epoch_utc, video_end = *w->epoch_utc + *w->duration_s;
    // A video saved with another recording of another day: not this one's.
    if (std::min(rec_end, video_end) <= std::max(rec_start, video_start)) return std::nullopt;
    return w;
}

} // namespace vorn
