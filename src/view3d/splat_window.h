#pragma once
// The "3D Render" window: a Gaussian-splat scene or a textured mesh placed on
// the earth around the recording's track, seen through an orbiting camera.
// Loads and depth orders run on threads of their own; the splats are drawn
// by the graphics card when it can, else on the processor; the view can be
// recorded as an MP4 file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "core/channel.h"
#include "core/dataset.h"
#include "core/video/mp4_recorder.h"
#include "core/view3d/georef.h"
#include "core/view3d/ground_grid.h"
#include "core/view3d/obj_mesh.h"
#include "core/view3d/splat_order.h"
#include "core/view3d/splat_pack.h"
#include "core/view3d/splat_scene.h"
#include "core/view3d/splat_view.h"
#include "core/view3d/track_cache.h"
#include "framework/texture.h"

namespace vorn {

class SplatGpu;
class MeshGpu;

// The file choosers the window asks its host for; the answer comes back
// through SplatWindow::take_dialog_answer.
enum class SplatDialog : std::uint8_t { Model, MetadataXml, RecordOutput };
struct SplatDialogRequest {
    SplatDialog purpose = SplatDialog::Model;
    std::optional<std::filesystem::path> start_dir;
};

struct SplatSubsetState {
    std::shared_ptr<const std::vector<std::uint32_t>> indices;
    std::uint64_t budget = 0;
    std::size_t count = 0;
};

struct SplatWindow {
    bool open = false;
    bool follow = true;
    bool playing = false;
    bool hud = true;
    bool ground_3d = true;
    bool ruler_active = false;
    bool placement_dirty = false;
    // Set for good once the graphics card cannot draw the splats (or the
    // processor path is asked for): the processor paints them from then on.
    bool no_gpu = false;

    std::shared_ptr<const SplatScene> splat_scene;
    std::shared_ptr<const TexturedMesh> mesh;
    std::optional<Receiver<Result<LoadedSplats>>> splat_load;
    std::optional<Receiver<Result<TexturedMesh>>> mesh_load;

    GeoRef placement;
    // The model took the default placement while no track origin was known:
    // it goes onto the origin once there is one, unless placed by hand first.
    bool placement_awaits_origin = false;
    std::uint64_t placement_generation = 0;
    std::optional<std::chrono::steady_clock::time_point> placement_changed_at;
    std::optional<std::filesystem::path> metadata_path;
    std::uint64_t mesh_generation = 0;

    // The scene packed for the graphics card, once per scene.
    std::shared_ptr<const std::vector<std::uint32_t>> packed_splats;
    std::uint64_t data_generation = 0;
    std::shared_ptr<SplatGpu> splat_gpu;
    // Which path drew the splats in the last frame that drew them.
    bool splats_drawn_by_gpu = false;
    // Made on the first frame with a mesh; meshes have no processor path.
    std::shared_ptr<MeshGpu> mesh_gpu;
    // Whether the last frame with a mesh drew it (else it showed the notice).
    bool mesh_drawn_by_gpu = false;

    std::uint64_t display_budget = 300'000;
    float size_multiplier = 1.0f;
    std::optional<SplatSubsetState> subset;
    std::optional<Receiver<SplatOrder>> sort_load;
    std::vector<std::uint32_t> order_by_position;
    std::shared_ptr<const std::vector<std::uint32_t>> order_by_index;
    std::uint64_t order_generation = 0;
    std::optional<SortedView> sorted_view;
    SplatTransformCache transforms;
    std::uint64_t mesh_key = 0;
    std::shared_ptr<const SplatMesh> cpu_mesh;
    std::uint64_t cpu_mesh_builds = 0;  // how many times the painter mesh was made
    std::optional<ui::Texture> sprite;
    // Placement generation the ground grid was made for (all ones: none).
    std::uint64_t ground_generation = ~std::uint64_t(0);
    std::optional<GroundGrid> ground_grid;

    OrbitCamera camera;
    double replay_speed = 1.0;
    std::optional<std::chrono::steady_clock::time_point> replay_clock;
    float trajectory_smoothing = 0.5f;
    float frame_rate = 60.0f;
    // The track in the scene frame: its origin (degrees) and height origin,
    // copied from the track at every rebuild.
    TrackCache track;
    std::optional<std::array<double, 2>> track_origin;
    std::optional<double> height_origin;
    double track_start = 0.0, track_end = 1.0;
    std::size_t track_points = 0;
    // The car's smoothed pose, and whether this frame placed it.
    std::optional<Vec3d> car_position;
    std::optional<double> car_heading;
    bool car_shown = false;
    // The clock of the replay and of the placement's stillness; tests set their own.
    std::function<ReplayClock::time_point()> now = [] { return ReplayClock::now(); };

    std::vector<Vec3d> ruler_points;
    double ruler_length = 10.0;
    std::optional<std::string> recorder_message;
    std::optional<std::string> info_message;
    std::optional<std::string> error_message;
    std::optional<video::Mp4Recorder> recorder;
    // A stopped recording whose queued pictures are still being written.
    std::optional<video::Mp4Recorder> finishing_recorder;

    // A chooser asked for this frame; the host starts it.
    std::optional<SplatDialogRequest> dialog_request;
    // The view's rectangle and camera of the last frame drawn (none: too small).
    std::optional<ImVec4> last_view;
    SceneCamera last_camera;
    // Set by the placement row for one frame: its status line stays.
    bool keep_message = false;

    // Once per frame from the application, while a recording is shown:
    // takes finished loads, then draws the window inside [lo, hi].
    // `channel_revision` changes whenever the recording's channels may have
    // (another file, a calibration, computed or alias channels).
    void show(const Dataset& recording, std::uint64_t channel_revision, double& cursor, ImVec2 lo, ImVec2 hi);
    // The window's body.
    void update(const Dataset& recording, std::uint64_t channel_revision, double& cursor);
    // The track built again when its key changed; the origins follow it.
    void refresh_track(const Dataset& recording, std::uint64_t channel_revision);

    // Starts a load of `path`: an "obj" file in any letter case as a mesh,
    // anything else through the splat loader (which picks the format).
    void import_model(const std::filesystem::path& path);
    // A load result made the shown model (placement chosen anew).
    // `packed`: the scene's packing when the load thread made it, else made here.
    void install_scene(SplatScene scene, std::shared_ptr<const std::vector<std::uint32_t>> packed = nullptr);
    void install_mesh(TexturedMesh mesh);
    // The orbit target on the model's centre.
    void recentre_on_model();
    // The model-to-scene transform of the current placement.
    Mat3 model_matrix() const { return axes_matrix(placement); }
    std::array<double, 3> model_translation() const { return placement_translation(placement, track_origin); }
    // A chooser's answer (none: cancelled).
    void take_dialog_answer(SplatDialog purpose, const std::optional<std::filesystem::path>& answer);
    // The metadata button's work on a file (chosen: picked in the chooser now).
    void apply_metadata_file(const std::filesystem::path& path, bool chosen);
    // The record toggle: stops a running recorder (its file is finished on
    // its thread), else asks for the output; nothing while one is finishing.
    void toggle_recording();
    // Takes the result of a stopped recording once its file is finished.
    void poll_finishing_recorder();
    void start_recording(const std::filesystem::path& output);
    // The placement changed outside the frame's comparison (dialog answers).
    void note_placement_change(bool keep_info);
    bool model_shown() const { return splat_scene || mesh; }
    bool load_pending() const { return splat_load.has_value() || mesh_load.has_value(); }
};

// The window's rows (splat_controls.cpp).
void splat_control_bar_ui(SplatWindow& w, double& cursor);
void splat_georef_ui(SplatWindow& w);
void scale_ruler_ui(SplatWindow& w);

// The display subset kept for the budget, and the depth order asked for and
// taken in when due; both drawing paths use them (splat_paint.cpp).
void refresh_splat_order(SplatWindow& w, const SceneCamera& camera);
// The splats drawn on the processor into the view (splat_paint.cpp).
void paint_splats_cpu(SplatWindow& w, ImDrawList* dl, const SceneCamera& camera, ImVec2 lo, ImVec2 hi);

} // namespace vorn
