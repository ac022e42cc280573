#include "app/layout_video.h"

#include <algorithm>

namespace vorn {

namespace {

// A logger's header clock is the local time of its place, written as if it
// were UTC: the true UTC lies from 14 h before it (UTC+14) to 12 h after it
// (UTC−12).
constexpr double kLocalAheadMax = 14.0 * 3600.0;
constexpr double kLocalBehindMax = 12.0 * 3600.0;

} // namespace

std::optional<VideoWindow> video_from_layout(const VideoConfig& saved, const Dataset& rec) {
    std::optional<VideoWindow> w = VideoWindow::from_config(saved);
    if (!w || !w->epoch_utc || !w->duration_s) return w;
    const double first = rec.time.empty() ? 0.0 : rec.time.front();
    const double last = rec.time.empty() ? 0.0 : rec.time.back();
    double rec_start = 0.0, rec_end = 0.0;
    if (rec.start_utc) {
        rec_start = *rec.start_utc + first;
        rec_end = *rec.start_utc + last;
    } else if (rec.utc_hint) {
        rec_start = *rec.utc_hint + first - kLocalAheadMax;
        rec_end = *rec.utc_hint + last + kLocalBehindMax;
    } else {
        return w;
    }
    const double video_start = *w->epoch_utc, video_end = *w->epoch_utc + *w->duration_s;
    // A video saved with another recording of another day: not this one's.
    if (std::min(rec_end, video_end) <= std::max(rec_start, video_start)) return std::nullopt;
    return w;
}

} // namespace vorn
