#include "app/layout_video.h"

#include <algorithm>

#include "core/import/linked_video_lookup.h"

namespace vorn {

namespace {

// A logger's header clock, and a camera's, is the local time of its place
// written as if it were UTC: the true UTC lies from 14 h before it (UTC+14)
// to 12 h after it (UTC−12).
constexpr double kLocalAheadMax = 14.0 * 3600.0;
constexpr double kLocalBehindMax = 12.0 * 3600.0;

} // namespace

std::optional<VideoWindow> video_from_layout(const VideoConfig& saved, const Dataset& rec) {
    std::optional<VideoWindow> w = VideoWindow::from_config(saved);
    if (!w || !w->duration_s) return w;
    // Each start by its UTC clock, else by a local clock (the log's header,
    // the camera's movie header), which leaves the time zone unknown.
    const std::optional<double> rec_start = rec.start_utc ? rec.start_utc : rec.utc_hint;
    const std::optional<double> video_start = w->epoch_utc ? w->epoch_utc : movie_creation_utc(w->path);
    if (!rec_start || !video_start) return w;
    const bool local = !rec.start_utc || !w->epoch_utc;
    const double first = rec.time.empty() ? 0.0 : rec.time.front();
    const double last = rec.time.empty() ? 0.0 : rec.time.back();
    const double rec_lo = *rec_start + first - (local ? kLocalAheadMax : 0.0);
    const double rec_hi = *rec_start + last + (local ? kLocalBehindMax : 0.0);
    const double video_end = *video_start + *w->duration_s;
    // A video saved with another recording of another day: not this one's.
    if (std::min(rec_hi, video_end) <= std::max(rec_lo, *video_start)) return std::nullopt;
    return w;
}

} // namespace vorn
