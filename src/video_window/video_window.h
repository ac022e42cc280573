#pragma once
// The video window as data: what it is made from, its views into the
// picture (the whole frame of a flat video, directions into a 360 one), the
// settings the layout keeps, the mouse steering of a view, and the helpers
// that trade decoding detail for smooth playback. The per-frame driver and
// the drawing work on these fields; everything here runs on the UI thread.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/docs/video_doc.h"
#include "core/import/video_telemetry.h"
#include "core/qvr/qvr_format.h"
#include "core/video/ffmpeg_locate.h"
#include "core/video/video_player.h"
#include "core/video/video_son.h"
#include "core/video360/renderer.h"
#include "framework/texture.h"
#include "tesk-proj/eac.h"

namespace vorn::ui {
enum class VideoPanelAnswer : std::uint8_t;
}
namespace vorn::gpu {
class Video360Gpu;
}

namespace vorn {

struct TickRecording;
struct PanelEnv;
struct PanelTrace;

// What a window is created from: the video, where it sits on the data's
// timeline and whether it is a 360 video.
using VideoSource = VideoPlacement;

using Instant = std::chrono::steady_clock::time_point;

// A layout or a sidecar travels with shared videos; each view renders a
// picture of its own, so only this many are taken from either.
inline constexpr std::size_t kMaxVideoViews = 64;

// One direction of a view, degrees: heading, elevation, horizontal field;
// the layout's record of a view.
using ViewAngles = VideoViewConfig;

struct VideoView {
    std::optional<ui::Texture> texture;  // the last rendered picture
    // One per lane when lanes are shown: the picture and its frame time.
    std::vector<std::pair<std::optional<ui::Texture>, double>> lane_textures;
    std::uint64_t id = 0;
    double texture_time = kNaN;  // frame time of `texture`; NaN: render again
    std::uint32_t render_width = 1280;
    std::uint32_t render_height = 720;
    float yaw = 0.0f, pitch = 0.0f, fov = 100.0f;
    float shown_yaw = kNaNf, shown_pitch = kNaNf, shown_fov = kNaNf;  // the angles `texture` shows
    std::uint64_t uploads = 0;  // pictures sent to the GPU, the view's and its lanes'

    ViewAngles angles() const { return {yaw, pitch, fov}; }

    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    static constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
};

// The receiving end of a running opening thread; `done` once its one
// message (or its end without one) has been seen.
struct VideoOpening {
    Receiver<video::OpenedPlayer> rx;
    bool done = false;
};

// The search for a 360 camera's low-resolution proxy, done once.
struct LrvCache {
    bool searched = false;
    std::optional<std::filesystem::path> path;  // none found
};

// The views and mount angle last read from or written to the sidecar.
struct SidecarState {
    std::vector<ViewAngles> views;
    float mount_deg = 0.0f;

    bool operator==(const SidecarState&) const = default;
};
struct SidecarPending {
    Instant since;
    SidecarState state;
};

// One easing step, kept until its gain is measured.
struct EaseStep {
    enum Kind : std::uint8_t { HalfRate, Limit } kind = HalfRate;
    std::uint32_t limit = 0;  // the limit lowered to, for Limit

    bool operator==(const EaseStep&) const = default;
};

// What a lane showed at the last progress sample.
struct LaneProgress {
    std::string key;
    double position = 0;
    double frame_time = 0;
};

// One compared video inside the window.
struct VideoLane {
    std::optional<double> epoch_utc;
    std::filesystem::path path;
    double offset_s = 0;
    bool spherical = false;
    std::optional<std::pair<double, double>> lap_window;  // in this video's time
    std::unique_ptr<video::VideoPlayer> player;
    std::optional<VideoOpening> opening;
    std::optional<Msg> error;
    std::optional<std::filesystem::path> opened_source;
    LrvCache lrv_proxy;
    std::string key;
    std::string label;
    double position = 0;      // video time shown
    std::uint32_t colour = 0; // RGBA of the compared selection
    bool outside = false;     // its lap does not stand at the cursor: the lane shows no picture
    std::array<std::uint32_t, 6> seam_offsets{};
    std::shared_ptr<gpu::Video360Gpu> gpu_state;  // this lane's 360 pictures on the graphics card
    bool gpu_refused = false;                     // its pipeline could not be made: drawn by the processor
};

// Decode-size limit the player opens with, by quality.
std::uint32_t quality_decode_limit(VideoQuality q);
// The highest limit raising the detail may reach; Smooth has none.
std::optional<std::uint32_t> quality_ceiling(VideoQuality q);
// The limit one step up from `cap` (2048, then 4096) when the quality's
// ceiling allows it and it is above `cap`.
std::optional<std::uint32_t> next_detail_step(VideoQuality q, std::uint32_t cap);

// The preset direction of the view at `index` (from 3 on: the rear).
float preset_view_yaw(std::size_t index);

// "Avant"/"Front", "Droite"/"Right", "Gauche"/"Left", "Arrière"/"Rear"
// within 15° of the preset, else the yaw in whole degrees with "°", in the
// current language's number typography.
std::string view_direction_label(float yaw);

// What the picture under a view reported this frame. `drag` is the pointer
// motion in screen points while the picture is dragged; `zoom` the screen
// points per picture point of the layer it is drawn in; `width` the
// picture's width in its own points.
struct SteerInput {
    std::optional<std::array<float, 2>> drag;
    bool double_clicked = false;
    bool hovered = false;
    float scroll_y = 0.0f;  // smoothed vertical scroll of this frame
    float width = 0.0f;
    float zoom = 1.0f;
};
// A drag turns the view by its field of view per picture width (yaw kept in
// [0, 360), pitch within ±89); a double click goes back to the preset of
// `index`; the wheel narrows or widens the field within 30..140.
ViewAngles steer_angles(ViewAngles a, std::size_t index, const SteerInput& in);

bool has_nonzero_region(const std::array<std::uint32_t, 6>& seam_offsets);

// The error, working attempt and working flag the decoder thread shares.
video::DecodeStatus decode_status_snapshot(const video::VideoPlayer& player);

struct VideoWindow {
    std::optional<double> epoch_utc;
    std::filesystem::path path;
    double offset_s = 0;
    bool spherical = false;
    std::optional<double> duration_s;
    std::optional<double> outside_by;
    bool playing = false;
    bool linked = true;
    double speed = 1.0;
    double clock = 0.0;
    double last_cursor = 0.0;
    std::optional<Instant> last_play_tick;
    std::unique_ptr<video::VideoPlayer> player;
    std::optional<VideoOpening> opening;
    std::optional<Msg> error;
    std::optional<std::filesystem::path> opened_source;
    std::optional<VideoEngine> engine_at_open;
    std::uint8_t accel_at_open = 0;
    LrvCache lrv_proxy;
    VideoQuality quality = VideoQuality::Auto;
    LaneDetail lane_detail = LaneDetail::Auto;
    std::uint32_t decode_cap = 4096;
    float mount_deg = 0.0f;
    bool level = true;
    bool angle_locked = false;
    bool level_kept = false;
    bool sound_on = false;
    std::optional<video::VideoSound> sound;
    std::optional<Msg> sound_error;
    std::vector<VideoView> views;  // open while not empty
    std::uint64_t next_view_id = 1;
    std::optional<std::vector<ViewAngles>> extra_views;
    std::optional<std::pair<ui::Texture, double>> extra_texture;  // the studio's flat picture and its frame time
    std::uint64_t extra_uploads = 0;  // pictures sent for the studio's flat elements
    std::vector<VideoLane> lanes;
    std::array<std::uint32_t, 2> lane_cell_size{1280, 720};
    std::array<bool, 2> track_flags{true, true};
    std::optional<std::array<bool, 2>> pending_track_flags;
    std::optional<Instant> track_flags_since;
    std::optional<SidecarState> sidecar_saved;
    std::optional<SidecarPending> sidecar_pending;
    std::array<std::uint32_t, 6> seam_offsets{};
    std::uint32_t seam_attempts = 0;
    bool half_rate = false;
    bool eased = false;
    bool easing_locked = false;
    std::uint32_t ease_count = 0;
    std::optional<EaseStep> pending_step;
    float ratio_at_step = 0.0f;
    std::optional<Instant> ease_since;
    double clock_at_ease = 0.0;
    std::optional<std::pair<Instant, std::vector<LaneProgress>>> lane_watch;
    float shown_fps = 0.0f;
    Instant created_at;
    std::uint32_t frames_counted = 0;
    Instant fps_since;
    double last_frame_time = VideoView::kNaN;
    float ui_frame_ms = 0.0f;
    float queue_avg = 0.0f;
    std::uint32_t player_generation = 0;
    std::optional<Instant> last_tick;
    bool gpu_ready = false;
    float gpu_ms = 0.0f;
    // The GL context current in this UI frame, given by the main loop; null
    // without one (headless, or no OpenGL 3.3): the processor draws the views.
    void* gpu_context = nullptr;
    // The 360 pictures on the graphics card, shared with the paint callbacks
    // that draw this frame's views (the pipeline locks itself).
    std::shared_ptr<gpu::Video360Gpu> gpu_state;
    bool gpu_refused = false;  // the pipeline could not be made: the processor draws
    // The processor renderer's lookup maps, reused while a view keeps still.
    video360::Video360Cache projection_cache;

    // A window on `source` with one default view, then the sidecar's views.
    static VideoWindow create(const VideoSource& source);
    // The window a layout saved; none when its video is gone.
    static std::optional<VideoWindow> from_config(const VideoConfig& config);
    VideoConfig to_config() const;

    // The body of view `view`'s pane for this frame (nothing for an unknown
    // id); what its close and add buttons ask. `cursor` is the shared cursor.
    ui::VideoPanelAnswer panel_ui(double& cursor, const TickRecording& rec, std::uint64_t view, const PanelEnv& env,
                                  PanelTrace* trace = nullptr);
    // Removes a view and its pictures; the others keep their ids.
    void remove_view(std::uint64_t view);

    // Appends a view looking in its position's preset direction; its id.
    std::uint64_t add_view();
    // Replaces the views and mount angle by the sidecar's (360 videos only)
    // and remembers what the sidecar now holds.
    void load_sidecar_views();
    // The views and mount angle as the sidecar would keep them now.
    SidecarState sidecar_state() const;

    // Directions other panels draw from this video; none drops their picture.
    void set_extra_views(std::optional<std::vector<ViewAngles>> views);
    // The correction the 360 views are turned by: the mount angle and, while
    // levelling with a player open, the camera's mean measured gravity; none
    // when there is nothing to correct or the video is flat.
    std::optional<tesk::proj::Quat> view_correction() const;
    // The same, the identity rotation when there is none.
    tesk::proj::Quat view_rotation() const;
    // Readies the graphics card's copy of the current frame of a 360 video:
    // false when it cannot draw it (no context, no player or frame, no
    // layout, sides it cannot hold). Uploads only a new frame time.
    bool prepare_gpu_frame();
    // Mouse steering of view `index`; nothing while the angle is locked.
    void steer_view(std::size_t index, const SteerInput& in);

    // A new decode-size limit: the window's and every lane's player and
    // opening are dropped, to be reopened with it.
    void set_decode_cap(std::uint32_t cap);
    void raise_detail();
    void undo_easing(const EaseStep& step);
    // Lighter 360 work when lanes cannot keep up: lock the angle and stop
    // levelling, unless the user chose to keep levelling.
    void lighten_360();

    // The file the window decodes for its sound: a 360 video's proxy when
    // there is one, else the video.
    std::filesystem::path decode_source() const;
    // The link a QVR save keeps to this video.
    std::optional<VideoLien> qvr_link(std::optional<double> recording_start) const;
    VideoSource source() const;

private:
    static VideoWindow blank(const VideoSource& source);
};

} // namespace vorn
