/*
 * Creates video windows from a source or a saved configuration, turns them back into one, and
 * holds the rules for steering views and for trading decoding detail against speed. Both ways of
 * creating a window start from blank(), add views, then read the sidecar, whose angles replace the
 * ones already set. A window without views counts as closed. Detail has two levers, `decode_cap`
 * and `half_rate`; `eased` is worked out again from them whenever one is raised or undone.
 * Changing the cap drops the players, so code that follows must expect `player` to be null.
 */
#include "video_window/video_window.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/import/cells.h"
#include "core/import/video_import.h"
#include "core/video/video_views.h"
#include "core/video360/projection.h"
#include "video_window/lrv_proxy.h"
#include "video_window/video_sidecar.h"

namespace vorn {

namespace {

// A saved or shared field of view: out-of-range values come back to the
// widest and narrowest the views render; nonsense gives the default.
float restored_fov(float fov) {
    // Must come before the clamp, which would hand a NaN straight back and would turn -5 into 30
    // instead of the default 100.
    if (!std::isfinite(fov) || fov <= 0.0f) return 100.0f;
    return std::clamp(fov, 30.0f, 140.0f);
}

constexpr std::uint32_t kLimitStep = 2048;
constexpr std::uint32_t kLimitFull = 4096;

} // namespace

// Serves both as the cap a restored window starts with and as the mark below which the window
// counts as eased, so the two stay consistent.
std::uint32_t quality_decode_limit(VideoQuality q) {
    switch (q) {
    case VideoQuality::Balanced: return 2048;
    case VideoQuality::Smooth: return 1024;
    case VideoQuality::Auto:
    case VideoQuality::Max: break;
    }
    return kLimitFull;
}

std::optional<std::uint32_t> quality_ceiling(VideoQuality q) {
    // No ceiling means next_detail_step never offers a step: Smooth stays at its own limit.
    if (q == VideoQuality::Smooth) return std::nullopt;
    return quality_decode_limit(q);
}

std::optional<std::uint32_t> next_detail_step(VideoQuality q, std::uint32_t cap) {
    const auto ceiling = quality_ceiling(q);
    if (!ceiling) return std::nullopt;
    // Under Max, a cap of 1024 gives 2048, then 2048 gives 4096, and 4096 gives none. Under
    // Balanced, 2048 already gives none, because the next step, 4096, is above the ceiling.
    const std::uint32_t step = cap < kLimitStep ? kLimitStep : kLimitFull;
    if (cap < step && step <= *ceiling) return step;
    return std::nullopt;
}

float preset_view_yaw(std::size_t index) { return video::new_video_view(index).yaw; }

// The names are matched by index to presets 0 to 3 of new_video_view, so the two tables must keep
// that order. A yaw near none of them is shown as a rounded number of degrees.
std::string view_direction_label(float yaw) {
    static const char* const kFr[] = {"Avant", "Droite", "Gauche", "Arrière"};
    static const char* const kEn[] = {"Front", "Right", "Left", "Rear"};
    for (std::size_t i = 0; i < 4; ++i) {
        // The remainder of the distance, not the distance on the circle:
        // 350 is not taken for the front.
        if (std::fmod(std::fabs(yaw - preset_view_yaw(i)), 360.0f) < 15.0f) return tr(kFr[i], kEn[i]);
    }
    return localize_number_text(fmt::format("{:.0f}°", yaw));
}

ViewAngles steer_angles(ViewAngles a, std::size_t index, const SteerInput& in) {
    if (in.drag) {
        const float zoom = std::isfinite(in.zoom) && in.zoom > 0.0f ? in.zoom : 1.0f;
        const float dx = (*in.drag)[0] / zoom, dy = (*in.drag)[1] / zoom;
        // Dragging across the full width turns the view by one field of view. With fov 100, width
        // 1000 and zoom 2, a drag of 200 to the right is 100 unzoomed, so yaw drops by 10: from 5
        // to -5, then wrapped to 355.
        const float k = a.fov / std::max(in.width, 1.0f);
        float yaw = std::fmod(a.yaw - dx * k, 360.0f);
        if (yaw < 0.0f) yaw += 360.0f;
        if (yaw >= 360.0f) yaw = 0.0f;  // -1e-6 + 360 rounds to 360 in single precision
        a.yaw = yaw;
        a.pitch = std::clamp(a.pitch + dy * k, -89.0f, 89.0f);
    }
    // Comes after the drag and replaces its result; a scroll in the same call then starts from
    // 100.
    if (in.double_clicked) a = ViewAngles{preset_view_yaw(index), 0.0f, 100.0f};
    // A positive scroll narrows the view: 20 units take 100° to 99°.
    if (in.hovered && in.scroll_y != 0.0f) a.fov = std::clamp(a.fov - 0.05f * in.scroll_y, 30.0f, 140.0f);
    return a;
}

bool has_nonzero_region(const std::array<std::uint32_t, 6>& seam_offsets) {
    return std::any_of(seam_offsets.begin(), seam_offsets.end(), [](std::uint32_t w) { return w != 0; });
}

video::DecodeStatus decode_status_snapshot(const video::VideoPlayer& player) { return player.decode_status(); }

// ---- creation and the layout ------------------------------------------------------

VideoWindow VideoWindow::blank(const VideoSource& source) {
    // Has no view yet, so the caller must add one for the window to count as open.
    VideoWindow w;
    w.epoch_utc = source.utc_start;
    w.path = source.path;
    w.offset_s = source.offset_s;
    w.spherical = source.is_360;
    w.created_at = std::chrono::steady_clock::now();
    w.fps_since = w.created_at;
    w.next_view_id = 0;
    return w;
}

VideoWindow VideoWindow::create(const VideoSource& source) {
    VideoWindow w = blank(source);
    // The default view goes in first, so a flat video or one without a readable sidecar still has
    // something to show.
    w.add_view();
    w.load_sidecar_views();
    return w;
}

std::optional<VideoWindow> VideoWindow::from_config(const VideoConfig& config) {
    // The error code keeps a path that cannot be examined from throwing; it then counts as not a
    // file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(config.path), ec)) return std::nullopt;
    VideoWindow w = blank(VideoSource{config.epoch_utc, config.path, config.offset_s, config.spherical});
    w.duration_s = config.duration_s;
    w.linked = config.linked;
    w.angle_locked = config.angle_locked;
    w.level = config.level.value_or(true);
    w.mount_deg = config.mount_deg.value_or(0.0f);
    w.lane_detail = config.lane_detail.value_or(LaneDetail::Auto);
    w.quality = config.quality.value_or(VideoQuality::Auto);
    // Follows the quality just read. Assigned directly because no player exists yet that would
    // have to be dropped.
    w.decode_cap = quality_decode_limit(w.quality);
    const std::size_t n = std::min(config.views.size(), kMaxVideoViews);
    for (std::size_t i = 0; i < n; ++i) {
        w.add_view();
        VideoView& v = w.views.back();
        v.yaw = config.views[i].yaw;
        v.pitch = config.views[i].pitch;
        v.fov = restored_fov(config.views[i].fov);
    }
    // `open` matters only when no view was saved; saved views open the window whatever it says.
    if (w.views.empty() && config.open) w.add_view();
    // A closed window neither reads its sidecar nor ever writes one.
    if (!w.views.empty()) w.load_sidecar_views();
    return w;
}

VideoConfig VideoWindow::to_config() const {
    VideoConfig c;
    c.path = lossy_utf8(path.native());
    c.spherical = spherical;
    c.offset_s = offset_s;
    c.epoch_utc = epoch_utc;
    // Derived from the views rather than stored. The cap, half rate and easing are not written, so
    // a restored window starts again at the full limit of its quality.
    c.open = !views.empty();
    c.views.reserve(views.size());
    for (const VideoView& v : views) c.views.push_back(v.angles());
    c.duration_s = duration_s;
    c.linked = linked;
    c.quality = quality;
    c.level = level;
    c.mount_deg = mount_deg;
    c.lane_detail = lane_detail;
    c.angle_locked = angle_locked;
    return c;
}

std::uint64_t VideoWindow::add_view() {
    // Read before the view is appended, so the first view gets preset 0 and the second preset 1.
    // The maximum number of views is not checked here; the loops that restore views limit
    // themselves.
    const VideoViewConfig preset = video::new_video_view(views.size());
    VideoView& v = views.emplace_back();
    v.id = next_view_id++;
    v.render_width = video::kVideoViewWidth;
    v.render_height = video::kVideoViewHeight;
    v.yaw = preset.yaw;
    v.pitch = preset.pitch;
    v.fov = preset.fov;
    return v.id;
}

void VideoWindow::remove_view(std::uint64_t view) {
    // Views after the removed one move down an index but keep their ids, so hold an id, not an
    // index, across a removal. An unknown id changes nothing.
    std::erase_if(views, [&](const VideoView& v) { return v.id == view; });
}

void VideoWindow::load_sidecar_views() {
    sidecar_pending.reset();
    if (!spherical) {
        sidecar_saved.reset();
        return;
    }
    if (auto angles = read_video_sidecar(path)) {
        // The views are replaced as a whole and ids start again from 0, so an id taken before this
        // call may now name another view.
        views.clear();
        next_view_id = 0;
        const std::size_t n = std::min(angles->vues.size(), kMaxVideoViews);
        for (std::size_t i = 0; i < n; ++i) {
            const Regard& r = angles->vues[i];
            add_view();
            VideoView& v = views.back();
            v.yaw = std::isfinite(r.lacet) ? r.lacet : 0.0f;
            v.pitch = std::isfinite(r.tangage) ? std::clamp(r.tangage, -90.0f, 90.0f) : 0.0f;
            v.fov = restored_fov(r.champ);
        }
        // A mount angle that is not finite leaves the one already set, for instance from the
        // configuration.
        if (std::isfinite(angles->montage_deg)) mount_deg = angles->montage_deg;
    }
    // What the file holds now: it is written only after a later change.
    sidecar_saved = sidecar_state();
}

SidecarState VideoWindow::sidecar_state() const {
    SidecarState s;
    s.views.reserve(views.size());
    for (const VideoView& v : views) s.views.push_back(v.angles());
    s.mount_deg = mount_deg;
    return s;
}

// ---- views ------------------------------------------------------------------------

void VideoWindow::set_extra_views(std::optional<std::vector<ViewAngles>> views_wanted) {
    // Only an absent list releases the texture; an empty list keeps it.
    if (!views_wanted) extra_texture.reset();
    extra_views = std::move(views_wanted);
}

std::optional<tesk::proj::Quat> VideoWindow::view_correction() const {
    if (!spherical) return std::nullopt;
    std::optional<tesk::proj::Vec3> up;
    // The same choice as player_view_correction makes for a given player; change both together, or
    // the window's rotation and its rendered picture will disagree.
    if (level && player) up = player->gravity.mean;
    return video360::video360_view_rotation(up, mount_deg);
}

tesk::proj::Quat VideoWindow::view_rotation() const {
    return view_correction().value_or(tesk::proj::Quat{1.0f, 0.0f, 0.0f, 0.0f});
}

void VideoWindow::steer_view(std::size_t index, const SteerInput& in) {
    // The lock stops drags, zoom and the double-click reset alike.
    if (angle_locked || index >= views.size()) return;
    VideoView& v = views[index];
    const ViewAngles a = steer_angles(v.angles(), index, in);
    v.yaw = a.yaw;
    v.pitch = a.pitch;
    v.fov = a.fov;
}

// ---- decoding detail --------------------------------------------------------------

void VideoWindow::set_decode_cap(std::uint32_t cap) {
    decode_cap = cap;
    player.reset();
    opening.reset();
    // The lanes go with the window's own player, openings in progress included, so none carries on
    // with the old cap. `eased` is left for the caller to update.
    for (VideoLane& lane : lanes) {
        lane.player.reset();
        lane.opening.reset();
    }
}

void VideoWindow::raise_detail() {
    // Detail comes back before frame rate. Under Auto at 1024 with half rate on, the calls give
    // 2048, then 4096, both still eased; the third finds no step, restores the full rate and
    // clears `eased`.
    if (const auto step = next_detail_step(quality, decode_cap)) {
        set_decode_cap(*step);
        if (half_rate) {
            eased = true;
            return;
        }
    } else {
        half_rate = false;
    }
    eased = decode_cap < quality_decode_limit(quality);
}

void VideoWindow::undo_easing(const EaseStep& step) {
    // The test keeps the count from going below zero.
    if (ease_count > 0) --ease_count;
    if (step.kind == EaseStep::Limit) {
        if (const auto up = next_detail_step(quality, decode_cap)) set_decode_cap(*up);
    } else {
        half_rate = false;
    }
    // Looks at both levers, since undoing one may leave the other in force: full detail at half
    // rate is still eased.
    eased = half_rate || decode_cap < quality_decode_limit(quality);
}

void VideoWindow::lighten_360() {
    // Once lanes exist they alone decide, and one 360 lane is enough; the window's own flag counts
    // only without lanes.
    const bool applies = lanes.empty()
                             ? spherical
                             : std::any_of(lanes.begin(), lanes.end(), [](const VideoLane& l) { return l.spherical; });
    if (!applies || level_kept) return;
    // Both savings are already in place, so the pictures are not made again for nothing.
    if (angle_locked && !level) return;
    angle_locked = true;
    if (!level) return;
    level = false;
    for (VideoView& v : views) {
        // NaN equals no frame time, so the picture no longer passes for current. Needed only when
        // levelling changes, as the lock alone alters no picture.
        v.texture_time = VideoView::kNaN;
        v.lane_textures.clear();
    }
}

// ---- what is decoded --------------------------------------------------------------

std::filesystem::path VideoWindow::decode_source() const {
    if (!spherical) return path;
    // A finished search is trusted even when it found nothing. Before that, each call searches
    // again, since this const method does not store the answer.
    if (lrv_proxy.searched) return lrv_proxy.path.value_or(path);
    if (auto found = find_lrv_proxy(path)) return *found;
    return path;
}

// Names the original video, never the proxy that decode_source may pick, so links made from it
// point at the recording itself.
VideoSource VideoWindow::source() const { return VideoSource{epoch_utc, path.string(), offset_s, spherical}; }

std::optional<VideoLien> VideoWindow::qvr_link(std::optional<double> recording_start) const {
    return video_link_for_qvr(source(), recording_start);
}

} // namespace vorn
