/*
 * Ties the video window to the session's time cursor, to the lap comparison and to the panes that
 * show its views. Some functions convert between source-video time, spliced time and recording
 * time, and keep the cursor in step with playback. compare_lane_specs turns compare entries into
 * player descriptions, each with its position for the current cursor. VideoPaneHost collects what
 * the panes ask for while they are drawn and changes the list of views only in `apply`, which has
 * to run after them.
 */
#include "app/video_hosting.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/compare_entries.h"
#include "framework/list_widgets.h"

namespace vorn {

// Maps source time `u` to its place on the splice. Take segments 10–20 at offset 0 and 50–60 at
// offset 10: 55 gives 15; 30 lies in the gap and gives 10, the start of the next segment; 61 is
// past them all and gives nothing. Both ends are inclusive, and the first match in the list wins.
// The segments need not be sorted, since the nearest later start is searched for.
std::optional<double> source_to_spliced(const std::vector<SpliceSegment>& segments, double u) {
    const SpliceSegment* next = nullptr;
    for (const SpliceSegment& s : segments) {
        if (s.start <= u && u <= s.end) return s.offset + (u - s.start);
        if (u < s.start && (!next || s.start < next->start)) next = &s;
    }
    if (next) return next->offset;
    return std::nullopt;
}

// Moves the cursor after the video went from `u_before` to `u_after`. Without segments it advances
// by the same amount; with them its place is looked up afresh, so cut stretches are jumped over.
void follow_video_time(double& cursor, double u_before, double u_after,
                       const std::vector<SpliceSegment>* segments, double splice_length, bool& playing) {
    // Written as a negation so that a NaN time also leaves the cursor alone.
    if (!(std::fabs(u_after - u_before) > 1e-9)) return;
    if (!segments) {
        cursor += u_after - u_before;
        return;
    }
    if (const auto shown = source_to_spliced(*segments, u_after)) {
        cursor = *shown;
        return;
    }
    // Reached when the video is past the last segment. With a length of 20 and the cursor at 19.9,
    // the code below parks it at 20 and stops playback. If playback is on again while the cursor
    // stands at the end, this branch rewinds to 0 instead.
    if (cursor >= splice_length - 1e-6 && playing) {
        cursor = 0.0;
        return;
    }
    cursor = splice_length;
    playing = false;
}

// Loops the cursor during playback: with a longest lap of 90, 90.5 becomes 0.5, while 200 would
// leave 110, still too far, and restarts at 0. A paused cursor or a near-zero length is returned
// unchanged.
double wrap_compare_cursor(double cursor, double longest, bool playing) {
    if (!(longest > 1e-6) || !playing || !(cursor > longest)) return cursor;
    const double back = cursor - longest;
    return back >= 0.0 && back < longest ? back : 0.0;
}

// Gives 0 when there is no candidate, which wrap_compare_cursor takes as nothing to loop over.
double longest_compared_lap(const CompareState& compare, const std::vector<Lap>& laps) {
    double longest = 0.0;
    for (const LapCandidate& c : lap_candidates(compare, laps)) longest = std::max(longest, c.lap.end - c.lap.start);
    return longest;
}

namespace {

// Video time of a recording's time t, as the video window's own mapping.
double lane_video_time(const VideoSource& v, const std::optional<double>& rec_start, double t) {
    // The start times are compared only when both are known. For t = 100, an offset of 2, a
    // recording started at 1000 and a video at 990, the result is 112; without either start it is
    // 102.
    double out = t + v.offset_s;
    if (v.utc_start && rec_start) out += *rec_start - *v.utc_start;
    return out;
}

// Red goes in the lowest byte and alpha in the highest, so {226, 93, 93, 255} becomes 0xFF5D5DE2.
std::uint32_t packed(const ui::Rgba& c) {
    return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | std::uint32_t(c.a) << 24;
}

} // namespace

// Entries that cannot be shown are skipped, so a lane's index need not match its entry's; `key` is
// what ties a lane to its source and lap.
std::vector<VideoLaneSpec> compare_lane_specs(const CompareState& compare, const Dataset* recording,
                                              const std::vector<Lap>& laps, const VideoWindow& video,
                                              double cursor_time, std::span<const Selection> selections) {
    std::vector<VideoLaneSpec> specs;
    if (!compare.mode) return specs;
    for (const CompareEntry& e : compare.entries) {
        const Dataset* rec = recording;
        const std::vector<Lap>* own = &laps;
        std::optional<VideoSource> source;
        std::string name;
        std::string key_source = "rec";
        if (e.source == EntrySource::File) {
            if (e.file >= compare.files.size() || !compare.files[e.file].video) continue;
            rec = &compare.files[e.file].recording;
            own = &compare.files[e.file].laps;
            source = compare.files[e.file].video;
            name = compare.files[e.file].name.empty() ? recording_base_name(*rec) : compare.files[e.file].name;
            key_source = fmt::format("file{}", e.file);
        } else {
            if (!rec) continue;
            source = video.source();
            name = recording_base_name(*rec);
        }
        VideoLaneSpec spec;
        double start = 0.0, end = 0.0;
        // A missing or out-of-range lap falls back to the whole recording, and `lap_window` then
        // stays unset.
        if (e.lap && *e.lap < own->size()) {
            const Lap& lap = (*own)[*e.lap];
            start = lap.start;
            end = lap.end;
            spec.label = fmt::format("{} \u00b7 {}", name, lap_label(lap, own->size()));
            spec.lap_window = std::pair{lane_video_time(*source, rec->start_utc, lap.start),
                                        lane_video_time(*source, rec->start_utc, lap.end)};
        } else {
            if (rec->time.empty()) continue;
            start = rec->time.front();
            end = rec->time.back();
            spec.label = name;
        }
        // Gives for instance "file0:3" for lap index 3 of the first file, or "rec:-" for the open
        // recording without a lap.
        spec.key = fmt::format("{}:{}", key_source, e.lap ? fmt::format("{}", *e.lap) : std::string("-"));
        spec.epoch_utc = source->utc_start;
        spec.path = source->path;
        spec.offset_s = source->offset_s;
        spec.spherical = source->is_360;
        spec.colour = packed(e.colour);
        Selection own_sel;
        own_sel.dataset = rec;
        own_sel.start = start;
        own_sel.end = end;
        own_sel.offset_s = e.offset_s;
        // A caller's selection for the same recording and exactly the same bounds replaces the one
        // built above, so its own alignment decides the lane's time. The first match wins.
        for (const Selection& s : selections)
            if (s.dataset == rec && s.start == start && s.end == end) {
                own_sel = s;
                break;
            }
        double at = own_sel.time_at_cursor(cursor_time);
        // A lap that does not stand at the cursor keeps its player at its
        // nearer end, so that it loops and finishes as before, but shows nothing.
        spec.outside = std::isnan(at);
        // With a lap from 100 to 190, an entry offset of 5 and the cursor at 2, this gives 97,
        // held to 100.
        if (spec.outside) at = std::clamp(cursor_time + (start - e.offset_s), start, end);
        spec.position = lane_video_time(*source, rec->start_utc, at);
        specs.push_back(std::move(spec));
    }
    return specs;
}

// Only queues the request, because adding or removing a view here would change `video.views` while
// panes are still being drawn. The trace is kept with its view's id, and the answer is also handed
// back to the caller.
ui::VideoPanelAnswer VideoPaneHost::pane(std::uint64_t view) {
    PanelTrace trace;
    const ui::VideoPanelAnswer a = video.panel_ui(u, rec, view, env, &trace);
    switch (a) {
    case ui::VideoPanelAnswer::Nothing: break;
    case ui::VideoPanelAnswer::Close: close.push_back(view); break;
    case ui::VideoPanelAnswer::AddView: add_view = true; break;
    }
    traces.emplace_back(view, std::move(trace));
    return a;
}

// Removals go first, so closing one view can make room for a new one when the limit is reached.
// Both requests are then reset, so a second call does nothing; `traces` is left as it is.
void VideoPaneHost::apply() {
    for (std::uint64_t id : close) video.remove_view(id);
    if (add_view && video.views.size() < kMaxVideoViews) video.add_view();
    close.clear();
    add_view = false;
}

// The title follows the view's current yaw. An id that is no longer in the list gets the title
// made from an empty direction.
std::string video_pane_title(const VideoWindow& video, std::uint64_t view) {
    for (const VideoView& v : video.views)
        if (v.id == view) return ui::video_view_title(view_direction_label(v.yaw));
    return ui::video_view_title("");
}

} // namespace vorn
