#pragma once
// The loaded video beside the data: how the shared cursor and the video's
// time follow each other through a spliced timeline, the compare mode's
// cursor wrap while playing, and the lanes asked of the video window for
// the compared laps. Pure functions, so that tests need no window.
#include <optional>
#include <span>
#include <vector>

#include "app/lap_state.h"
#include "core/dataset.h"
#include "core/laps/splice.h"
#include "plot_window/plot_window.h"
#include "video_window/video_lanes.h"
#include "video_window/video_panel.h"
#include "video_window/video_window.h"

namespace vorn {

// The displayed time of source time `u` on a spliced timeline: inside a
// segment, its place there; in a gap or before the first, the start of the
// next segment; none when `u` lies after every segment.
std::optional<double> source_to_spliced(const std::vector<SpliceSegment>& segments, double u);

// The cursor after the video moved its time from `u_before` to `u_after`
// (changes of 1e-9 s or less are ignored). Without a spliced timeline the
// cursor moves by the same amount; with one it maps back, and past the last
// segment playback stops at the end, or starts over from 0 when it was
// already there while playing.
void follow_video_time(double& cursor, double u_before, double u_after,
                       const std::vector<SpliceSegment>* segments, double splice_length, bool& playing);

// In compare mode while playing: a cursor past the longest compared lap
// moves back by that lap's duration when that lands inside it, else to 0.
double wrap_compare_cursor(double cursor, double longest, bool playing);
// The longest duration among the laps the entries name (a compared file's
// laps for its entries, `laps` for the loaded recording's).
double longest_compared_lap(const CompareState& compare, const std::vector<Lap>& laps);

// One lane per entry that has a video: the loaded recording's entries play
// the loaded video, a compared file's its own. Keys "{source}:{lap}",
// labels "{name} · {lap}" (the name alone without a lap), the video time of
// the shared cursor and the lap's span in the lane's video time. The time of
// an entry is where its selection among `selections` stands at the cursor
// (at the shared distance when they carry one); a lap that does not stand
// there is marked outside.
std::vector<VideoLaneSpec> compare_lane_specs(const CompareState& compare, const Dataset* recording,
                                              const std::vector<Lap>& laps, const VideoWindow& video,
                                              double cursor_time, std::span<const Selection> selections = {});

// The video panes of one frame, tiles or floating windows: what they share
// and what they ask, carried out once all are drawn.
struct VideoPaneHost {
    VideoWindow& video;
    TickRecording rec;
    double u = 0;  // the video's source time of the cursor, read and written by the panes
    PanelEnv env;
    std::vector<std::uint64_t> close;
    bool add_view = false;
    std::vector<std::pair<std::uint64_t, PanelTrace>> traces;

    // The body of view `view`'s pane.
    ui::VideoPanelAnswer pane(std::uint64_t view);
    // Removes the views asked closed, adds the one asked for.
    void apply();
};

// "Vidéo · {direction}" of a view; "Vidéo · " for an unknown one.
std::string video_pane_title(const VideoWindow& video, std::uint64_t view);

} // namespace vorn
