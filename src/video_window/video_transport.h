#pragma once
// The transport bar on top of every video view: play and pause, the link to
// the shared cursor, the camera mount rotation, sound, horizon levelling, the
// angle lock, the camera's .LRV proxy, the speed, which view and frame are
// shown, and the decoding badge with its menu. Each control writes fields of
// the window; the per-frame driver carries out what they mean for playback.
// The rules behind the clicks are plain functions, usable without a frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/video/ffmpeg_locate.h"
#include "core/video/video_monitor.h"
#include "framework/list_widgets.h"
#include "video_window/video_decoding_menu.h"
#include "video_window/video_tick.h"

namespace vorn {

// ---- the rules behind the controls ----------------------------------------------

// Play or pause, as Play, Pause and the Space key do: a linked video at the
// end of the data starts over from its first sample; an unlinked one at the
// end of the video rewinds to 0 and puts the cursor at its data time.
void toggle_play(VideoWindow& w, const TickRecording& rec, double& cursor);
// Flips the link; linking again moves the cursor to the video's time at once.
void toggle_link(VideoWindow& w, const TickRecording& rec, double& cursor);
// Every view's picture is rendered again (new mount angle or levelling).
void invalidate_views(VideoWindow& w);
// Applies the mount menu's copy when it differs from the value before the
// menu by more than 0.001 and from the window's by at least 0.001; true when
// it was applied (the views are then rendered again).
bool apply_mount_choice(VideoWindow& w, float before, float copy);
void toggle_level(VideoWindow& w);
void toggle_angle_lock(VideoWindow& w);
// Whether the compared laps or the view read the camera's proxy: Light, or
// Auto with at least two 360 lanes.
bool lrv_in_use(const VideoWindow& w);
// The LRV button's click: the opposite choice, made explicit.
void toggle_lrv(VideoWindow& w);
// The proxy, searched the first time it is asked for.
const std::optional<std::filesystem::path>& lrv_proxy_of(VideoWindow& w);
// What the decoding menu's copies change once it is drawn: a new quality
// restarts decoding at its limit and forgets the easing; a new engine becomes
// the process's choice and restarts decoding.
void apply_decoding_choices(VideoWindow& w, VideoQuality quality, LaneDetail lane_detail, VideoEngine engine_before,
                            VideoEngine engine, const std::function<void(VideoEngine)>& set_engine);

// ---- the mount menu --------------------------------------------------------------

// "Caméra montée de travers" and one radio row per quarter turn, "{label} —
// {deg}°"; a click sets `copy`.
void video_mount_rotation_menu_ui(float& copy, std::vector<MenuRow>* rows = nullptr);

// ---- the bar ---------------------------------------------------------------------

// What the picture panel hands the bar for one view.
struct TransportInputs {
    std::string angle_text;       // "{yaw}° / {pitch}° · {fov}°"
    bool was_playing = false;     // `playing` before the row was drawn
    bool spherical = false;
    std::size_t view_index = 0;
    std::uint64_t view_id = 0;
    std::string direction_label;  // view_direction_label of the view
    double texture_time = VideoView::kNaN;
    std::optional<std::string> attempt;  // the working decoding attempt
};

// The process-wide things the bar reads and writes; the process's own by default.
struct TransportEnv {
    std::function<video::MonitorSnapshot()> snapshot;
    std::function<std::optional<std::string>()> host_emulation;    // the machine, when this program is emulated
    std::function<std::optional<std::string>()> ffmpeg_emulation;  // the ffmpeg's, when it is not native
    std::function<VideoEngine()> engine;
    std::function<void(VideoEngine)> set_engine;
    // Builds the report for "Copier le relevé" (only then).
    std::function<std::string(const VideoWindow&)> report;
    std::function<void(const std::string&)> set_clipboard;  // none: ImGui's clipboard
};
TransportEnv default_transport_env(int build_number);

// One control as drawn, for the developer tool and the tests.
struct BarControl {
    std::string name;  // play, pause, link, rotate, sound, level, lock, lrv, speed, labels, time, badge, eased, add, close
    ImVec2 min, max;
    bool enabled = true;
    bool selected = false;
    std::string tooltip;
};
struct TransportTrace {
    std::vector<BarControl> controls;
    std::string badge;
    std::vector<MenuRow> menu_rows;  // of the menu open this frame
    std::optional<ImVec2> copy_button;  // centre of "Copier le relevé" while its menu is open
    const BarControl* find(std::string_view name) const;
};

// At the right end of the current line: the close button (rightmost), then
// "plus" when another view may be opened; a click sets `result`. Traced as
// "close" and "add".
void video_view_buttons(ui::VideoPanelAnswer& result, bool allow_add, TransportTrace* trace = nullptr);

// Draws the row, left to right; `action` receives what the view's close and
// add buttons (a 360 video's only) ask.
void video_transport_bar_ui(VideoWindow& w, double& cursor, const TickRecording& rec, const TransportInputs& in,
                            ui::VideoPanelAnswer& action, const TransportEnv& env, TransportTrace* trace = nullptr);

} // namespace vorn
