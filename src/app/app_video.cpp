// The loaded video in the per-frame update: the compared laps' lanes, the
// tick that keeps the video and the cursor in step, and its view panes.
#include <imgui.h>

#include <chrono>
#include <utility>

#include "app/app.h"
#include "base/i18n.h"
#include "app/startup.h"
#include "app/video_hosting.h"
#include "framework/list_widgets.h"
#include "gpu/gl_api.h"

namespace vorn {

namespace {

// The floating view windows see the panes through the framework's interface.
class FloatingPanel final : public ui::VideoViewPanel {
public:
    explicit FloatingPanel(VideoPaneHost& host) : host_(host) {}
    // Each window's view goes through the same host, so a time change or a request made in one
    // pane is seen by finish_video_panes once all of them are drawn.
    ui::VideoPanelAnswer panel_ui(std::uint64_t view) override { return host_.pane(view); }

private:
    // Borrowed, so the host must outlive the panel; draw_floating_video_views keeps both on its
    // stack, host first.
    VideoPaneHost& host_;
};

} // namespace

// The loaded recording wins over the displayed one, since the video works in source time (see
// displayed_to_source in tick_video). With neither, the tick gets an empty TickRecording rather
// than none.
TickRecording App::video_tick_recording() const {
    const Dataset* rec = recording_ ? &*recording_ : displayed_recording();
    return rec ? tick_recording(*rec) : TickRecording{};
}

void App::wrap_compare_cursor_while_playing() {
    if (!compare_.mode) return;
    // Either player counts as playing: the video or the 3D view may be the one driving the cursor
    // past the longest lap.
    const bool playing = (video_ && video_->playing) || splat_window_.playing;
    cursor_time_ = wrap_compare_cursor(cursor_time_, longest_compared_lap(compare_, laps_.laps), playing);
}

void App::show_3d_windows(ImVec2 lo, ImVec2 hi) {
    const Dataset* shown = displayed_recording();
    if (!shown) return;
    const double mapped = compare_mapped_cursor();
    // tau is handed to both windows in turn, so the second sees a move made by the first; mapped
    // keeps the starting value to detect it.
    double tau = mapped;
    refresh_scene3d_key();
    scene3d_window_.show(*shown, tau, lo, hi);
    // The exchange clears the flag as it is read, so one request opens the dialog once.
    if (std::exchange(scene3d_window_.key_dialog_request, false)) menus_.maptiler_dialog_open = true;
    splat_window_.show(*shown, channel_revision_, tau, lo, hi);
    // Takes the mapping's shift back out. With the cursor at 5 and mapped at 65 the shift is 60,
    // so a window that moves tau to 70 puts the cursor at 10. Without a move the cursor is left
    // untouched, free of rounding.
    if (tau != mapped) cursor_time_ = tau - (mapped - cursor_time_);
    if (std::optional<SplatDialogRequest> ask = std::exchange(splat_window_.dialog_request, std::nullopt)) {
        // The request was already taken out above, so one made while a chooser is up is dropped,
        // not queued.
        if (chooser_) return;  // one chooser at a time
        switch (ask->purpose) {
        case SplatDialog::Model:
            start_chooser(platform::FileDialog::open(tr("Importer un environnement 3D", "Import a 3D environment"),
                                                     {{tr("Modèle 3D", "3D model"), {"ply", "splat", "obj"}}}),
                          ChooserFor::SplatModel);
            break;
        case SplatDialog::MetadataXml:
            start_chooser(platform::FileDialog::open("metadata.xml", {{"XML", {"xml"}}}, ask->start_dir, "metadata.xml"),
                          ChooserFor::SplatMetadata);
            break;
        case SplatDialog::RecordOutput:
            start_chooser(platform::FileDialog::save(tr("Enregistrer la vue 3D", "Record the 3D view"),
                                                     {{"MP4", {"mp4"}}}, "vorn3d.mp4"),
                          ChooserFor::SplatRecording);
            break;
        }
    }
}

void App::tick_video() {
    if (!video_) return;
    VideoWindow& v = *video_;
    // This frame's GL context, when it can draw 360 views; none keeps them on the processor.
    v.gpu_context = gpu::gl_api() ? gpu::gl_current_context() : nullptr;
    // The lanes are matched to the compared laps again on each tick, before the video advances, so
    // a changed selection or offset is taken up at once.
    if (compare_.mode && recording_)
        reconcile_video_windows(v, compare_lane_specs(compare_, &*recording_, laps_.laps, v, cursor_time_,
                                                      view_selections()));
    else if (!v.lanes.empty())
        reconcile_video_windows(v, {});  // compare mode off: every lane goes
    // The environment is built once and kept between frames; only its clock reading is renewed.
    if (!video_tick_env_) video_tick_env_ = default_tick_env();
    video_tick_env_->now = std::chrono::steady_clock::now();
    // The video runs on source time while the cursor may stand on a joined axis. The tick may
    // change u, and follow_video_time gets both the old and the new value to carry the change over
    // to the cursor.
    const double before = displayed_to_source(cursor_time_);
    double u = before;
    tick_video_window(v, video_tick_recording(), u, *video_tick_env_);
    follow_video_time(cursor_time_, before, u, laps_.splice_segments ? &*laps_.splice_segments : nullptr,
                      laps_.splice_length, v.playing);
}

// Prepares one round of pane drawing; finish_video_panes must close it with the u read before the
// first pane. The traces are cleared first, so none from an earlier frame remain when there is no
// host.
std::optional<VideoPaneHost> App::video_pane_host() {
    video_traces_.clear();
    if (!video_ || !recording_) return std::nullopt;
    VideoPaneHost host{*video_, video_tick_recording(), displayed_to_source(cursor_time_),
                       PanelEnv{default_transport_env(int(kBuildNumber))}, {}, false, {}};
    return host;
}

// Hands back what the panes changed: first the cursor, from the host's moved time, then the
// collected requests through apply(). The traces are moved out last, so the host is spent
// afterwards.
void App::finish_video_panes(VideoPaneHost& host, double u_before) {
    follow_video_time(cursor_time_, u_before, host.u, laps_.splice_segments ? &*laps_.splice_segments : nullptr,
                      laps_.splice_length, host.video.playing);
    host.apply();
    video_traces_ = std::move(host.traces);
}

void App::draw_floating_video_views() {
    std::optional<VideoPaneHost> host = video_pane_host();
    if (!host) return;
    const double before = host->u;
    // The ids are copied so that the loop does not walk the view list itself while pane code runs.
    std::vector<std::uint64_t> ids;
    for (const VideoView& v : host->video.views) ids.push_back(v.id);
    FloatingPanel panel(*host);
    ui::VideoViewRequests requests;
    for (std::uint64_t id : ids) {
        std::string label;
        for (const VideoView& v : host->video.views)
            if (v.id == id) label = view_direction_label(v.yaw);
        ui::extra_video_view_window(panel, id, label, requests);
    }
    // Closing and adding are only noted here and carried out in finish_video_panes, after the last
    // window is drawn.
    host->close.insert(host->close.end(), requests.close.begin(), requests.close.end());
    // Merged with "or", so a request already noted by a pane is not lost.
    host->add_view = host->add_view || requests.add_view;
    finish_video_panes(*host, before);
}

std::vector<std::uint64_t> App::video_view_ids() const {
    std::vector<std::uint64_t> ids;
    // Same condition as in video_pane_host: a video pane is listed only when a host can be made to
    // draw it.
    if (video_ && recording_)
        for (const VideoView& v : video_->views) ids.push_back(v.id);
    return ids;
}

} // namespace vorn
