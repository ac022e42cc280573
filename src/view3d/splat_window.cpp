/*
 * Draws the 3D view of a recording: one loaded model, the track, the car and the ruler under an
 * orbiting camera, with replay and video capture. Each frame, show takes in finished loads and a
 * finishing recorder, and update then moves the replay, lets the control rows edit the placement
 * and paints the view from back to front. Loads run on detached threads and hand their result back
 * through a receiver, which is polled so that the frame does not wait for them. The placement is
 * the shared centre: a change raises placement_generation, which makes the ground due again, and
 * hand-made changes also set the flag that has show save the file. A splat scene and a mesh
 * replace each other, so at most one is shown.
 */
#include "view3d/splat_window.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <tuple>

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/keys.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "framework/window.h"
#include "panels/time_row.h"
#include "view3d/replay_paint.h"
#include "view3d/shaded_mesh.h"
#include "view3d/mesh_gpu.h"
#include "view3d/splat_gpu.h"

namespace vorn {

namespace {

constexpr double kLoadPoll = 0.15;  // s between repaints while a load runs
constexpr double kSortPoll = 0.02;
constexpr double kFinishPoll = 0.05;  // while a stopped recording is written

ui::Rgba splat_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return ui::Rgba{r, g, b, 255}; }

// Takes a finished load: the result, an error for the window, or nothing yet.
template <class T, class Install>
void splat_poll_load(std::optional<Receiver<Result<T>>>& rx, std::optional<std::string>& error, Install install) {
    if (!rx) return;
    // Placeholder only: it is read after the switch, which goes on only when try_recv reported a
    // value.
    Result<T> answer = Msg{};
    switch (rx->try_recv(answer)) {
    case RecvStatus::Empty: ui::request_repaint_after(kLoadPoll); return;
    // The sender went away without an answer, so the load stops counting as pending and polling
    // ends.
    case RecvStatus::Disconnected: rx.reset(); return;
    case RecvStatus::Value: break;
    }
    // The slot is emptied before the result is looked at, so a failed load is over too, and
    // load_pending is already false when the error is drawn.
    rx.reset();
    if (!answer) {
        error = answer.error().text();
        return;
    }
    install(std::move(answer).value());
}

// Computes a * p + t with the matrix stored by columns: a[0], a[3], a[6] form the first row. With
// 2 at a[0], a[4], a[8], zeros elsewhere and t = {10, 0, 0}, the point {1, 2, 3} becomes {12, 4,
// 6}.
Vec3d splat_apply(const Mat3& a, const std::array<double, 3>& t, const std::array<float, 3>& p) {
    return {a[0] * p[0] + a[3] * p[1] + a[6] * p[2] + t[0], a[1] * p[0] + a[4] * p[1] + a[7] * p[2] + t[1],
            a[2] * p[0] + a[5] * p[1] + a[8] * p[2] + t[2]};
}

// The placement as the change check sees it: seven numbers and the convention.
struct PlacementKey {
    std::array<double, 7> values;
    AxisConvention axes;
    // The comparison is exact, with no tolerance, so even the smallest edit in a placement field
    // counts as a change and gets saved.
    bool operator==(const PlacementKey&) const = default;
};
PlacementKey placement_key(const GeoRef& g) {
    // Holds the result of effective_axes rather than the stored axes field, so an edit of that
    // field which leaves the effective convention alone is no change.
    return {{g.lat, g.lon, g.alt, g.yaw_deg, g.pitch_deg, g.roll_deg, g.scale}, effective_axes(g)};
}

} // namespace

// A closed window returns before any polling, so a finished load or recording waits in its slot
// until the window is open again. Polling comes before drawing so that a new model is shown in the
// same frame. If a mesh and a splat scene are both ready, the splat scene is installed second and
// stays.
void SplatWindow::show(const Dataset& recording, std::uint64_t channel_revision, double& cursor, ImVec2 lo,
                       ImVec2 hi) {
    if (!open) return;
    poll_finishing_recorder();
    splat_poll_load(mesh_load, error_message, [&](TexturedMesh m) { install_mesh(std::move(m)); });
    splat_poll_load(splat_load, error_message, [&](LoadedSplats s) { install_scene(std::move(s.scene), std::move(s.packed)); });

    ImGui::SetNextWindowSize(ImVec2(ui::pt(720), ui::pt(540)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(lo.x + ui::pt(40), lo.y + ui::pt(40)), ImGuiCond_FirstUseEver);
    // The upper limits are raised to the lower ones, so the minimum never exceeds the maximum when
    // the central area is very small.
    ImGui::SetNextWindowSizeConstraints(ImVec2(ui::pt(200), ui::pt(120)),
                                        ImVec2(std::max(ui::pt(200), hi.x - lo.x), std::max(ui::pt(120), hi.y - lo.y)));
    if (ImGui::Begin("3D Render###splat_window", &open, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        // Confined to the central area.
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        // std::clamp needs its lower bound not above its upper one, hence the inner max. For an
        // area from 0 to 500 and a window 600 wide, hi.x - size.x is -100 and is raised to 0,
        // which pins the window to the left edge.
        const ImVec2 clamped(std::clamp(pos.x, lo.x, std::max(lo.x, hi.x - size.x)),
                             std::clamp(pos.y, lo.y, std::max(lo.y, hi.y - size.y)));
        if (clamped.x != pos.x || clamped.y != pos.y) ImGui::SetWindowPos(clamped);
        update(recording, channel_revision, cursor);
    }
    // ImGui wants End after every Begin, also when Begin returned false for a collapsed window.
    ImGui::End();
    // Saving waits until the body is done, so several changes in one frame cost one write.
    // Installing a model does not set the flag: a placement taken by default is not written until
    // something changes it.
    if (placement_dirty && model_shown()) {
        const std::string& path = splat_scene ? splat_scene->path : mesh->path;
        (void)save_georef(placement, path);  // not reported; the file is replaced whole
        placement_dirty = false;
    }
}

void SplatWindow::import_model(const std::filesystem::path& path) {
    error_message.reset();
    if (is_obj_model_path(path)) {
        auto [tx, rx] = make_channel<Result<TexturedMesh>>();
        // The thread is detached and owns its path string and its sender, so the window keeps
        // nothing but the receiver and never has to join it.
        std::thread(load_obj_mesh_thread, std::move(tx), path.string()).detach();
        // Assigning over a pending receiver drops it, so the answer of an earlier mesh load is no
        // longer taken. Splat loads have their own slot and are not affected.
        mesh_load = std::move(rx);
    } else {
        auto [tx, rx] = make_channel<Result<LoadedSplats>>();
        std::thread(splat_load_packed_worker, path.string(), std::move(tx)).detach();
        splat_load = std::move(rx);
    }
}

namespace {

// The placement of a newly loaded model: its sidecar, else the export's
// metadata, else on the track origin with the format's usual axes. The flag:
// the default was taken with no track origin known, so the model waits at
// 0°, 0° for one.
std::pair<GeoRef, bool> splat_initial_placement(const std::filesystem::path& model,
                                                const std::optional<std::filesystem::path>& metadata,
                                                const std::optional<std::array<double, 2>>& track_origin,
                                                std::optional<double> height_origin, bool is_mesh) {
    // A saved placement wins over everything else, so what the user adjusted earlier comes back
    // when the model is loaded again.
    if (auto g = load_georef(model)) return {*g, false};
    if (metadata)
        if (Result<EnuOrigin> o = parse_metadata_xml(*metadata)) return {georef_from_metadata(*o, height_origin), false};
    GeoRef g;
    if (track_origin) {
        g.lat = (*track_origin)[0];
        g.lon = (*track_origin)[1];
    }
    g.axes = is_mesh ? 3 : 0;
    // The flag is true only on this last path. A sidecar or metadata placement is a real position
    // and must not be moved when a track origin turns up.
    return {g, !track_origin};
}

} // namespace

// Everything that reads the scene, from the metadata search to the packing, has to run before the
// scene is moved into its shared pointer. Recentring comes last because it needs both the new
// placement and the stored scene.
void SplatWindow::install_scene(SplatScene scene, std::shared_ptr<const std::vector<std::uint32_t>> packed) {
    info_message.reset();
    metadata_path = find_metadata_xml(scene.path);
    std::tie(placement, placement_awaits_origin) =
        splat_initial_placement(scene.path, metadata_path, track_origin, height_origin, false);
    // Raised even if the new placement equals the old one, because the ground has to be made again
    // for a different model.
    ++placement_generation;
    mesh.reset();
    // A packing made on the load thread is reused; otherwise the scene is packed here, on the
    // calling thread, which takes time for a large scene.
    packed_splats = packed ? std::move(packed) : std::make_shared<const std::vector<std::uint32_t>>(pack_splat_data(scene));
    ++data_generation;
    splat_scene = std::make_shared<const SplatScene>(std::move(scene));
    recentre_on_model();
}

// The mesh counterpart of install_scene, with the same rule: m.path is read before m is moved
// away. The splat scene is dropped so that the mesh is the one model shown.
void SplatWindow::install_mesh(TexturedMesh m) {
    info_message.reset();
    metadata_path = find_metadata_xml(m.path);
    std::tie(placement, placement_awaits_origin) =
        splat_initial_placement(m.path, metadata_path, track_origin, height_origin, true);
    ++placement_generation;
    splat_scene.reset();
    mesh = std::make_shared<const TexturedMesh>(std::move(m));
    ++mesh_generation;
    recentre_on_model();
}

void SplatWindow::recentre_on_model() {
    // A placement with a non-finite value would put the camera target at a meaningless point, so
    // the target stays where it was.
    if (!georef_is_finite(placement)) return;
    const Mat3 a = model_matrix();
    const auto t = model_translation();
    if (mesh) {
        camera.target = splat_apply(a, t, mesh->centre);
        return;
    }
    if (!splat_scene || splat_scene->centres.empty()) return;
    const std::size_t n = splat_scene->centres.size();
    // Averages a sample instead of all centres. 250,000 splats give a step of 250 and 1,000
    // samples; 2,500 give a step of 2 and 1,250 samples; below 2,000 the step is 1 and every splat
    // counts.
    const std::size_t k = std::max<std::size_t>(1, n / 1000);
    Vec3d sum{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; i += k) {
        const Vec3d p = splat_apply(a, t, splat_scene->centres[i]);
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        ++count;
    }
    // count is at least 1 here, since an empty scene returned above and the loop always takes
    // index 0.
    for (int c = 0; c < 3; ++c) camera.target[c] = sum[c] / double(count);
}

// Common end of every edit of the placement. It schedules the save in show, outdates the ground
// through the generation, and records the time from which the ground rebuild judges whether the
// placement has come to rest. The info text describes the earlier placement, so it goes unless the
// caller has just written it.
void SplatWindow::note_placement_change(bool keep_info) {
    if (!model_shown()) return;
    placement_awaits_origin = false;  // placed by hand: it stays where it was put
    placement_dirty = true;
    ++placement_generation;
    placement_changed_at = now();
    if (!keep_info) info_message.reset();
}

void SplatWindow::take_dialog_answer(SplatDialog purpose, const std::optional<std::filesystem::path>& answer) {
    if (!answer) return;  // cancelled: errors, loads and recorder stay as they are
    switch (purpose) {
    case SplatDialog::Model: import_model(*answer); break;
    case SplatDialog::MetadataXml: apply_metadata_file(*answer, true); break;
    case SplatDialog::RecordOutput: start_recording(*answer); break;
    }
}

void SplatWindow::apply_metadata_file(const std::filesystem::path& path, bool chosen) {
    Result<EnuOrigin> o = parse_metadata_xml(path);
    if (!o) {
        // A file that cannot be read leaves the placement and metadata_path untouched; only the
        // messages change.
        error_message = o.error().text();
        info_message.reset();
        (void)chosen;  // a chosen file is simply not kept; a found one stays
        return;
    }
    const PlacementKey before = placement_key(placement);
    // Replaces the whole placement, so manual changes to angles, scale or axes are lost as well,
    // not just the position.
    placement = georef_from_metadata(*o, height_origin);
    placement_awaits_origin = false;
    recentre_on_model();
    info_message = metadata_info_text(*o, height_origin);
    error_message.reset();
    metadata_path = path;
    // When this runs inside update, the comparison there sees the same change again and would
    // clear the info text without this flag. When it runs between frames, update resets the flag
    // but takes its own snapshot afterwards, so it finds no change and the text stays too.
    keep_message = true;
    // Applying the same file twice gives an equal key and therefore no save and no ground rebuild.
    if (placement_key(placement) != before) note_placement_change(true);
}

void SplatWindow::toggle_recording() {
    if (finishing_recorder) return;  // the last video is still being written
    if (!recorder) {
        dialog_request = SplatDialogRequest{SplatDialog::RecordOutput, std::nullopt};
        return;
    }
    // The pictures still queued are written by the recorder's thread; the
    // window only looks each frame whether it is done, so nothing waits.
    recorder->close_input(std::chrono::duration<double>(now() - recorder->started).count());
    finishing_recorder = std::move(recorder);
    // Needed after the move: a moved-from optional still holds a value, so the tests of recorder
    // would go on seeing a running recording.
    recorder.reset();
    // Polled at once so that the result is taken now if it is ready, and otherwise the first
    // repaint is scheduled.
    poll_finishing_recorder();
}

void SplatWindow::poll_finishing_recorder() {
    if (!finishing_recorder) return;
    if (!finishing_recorder->finished()) {
        ui::request_repaint_after(kFinishPoll);
        return;
    }
    // stop is called only after finished() returned true, so the drawing thread is not held up by
    // pictures still being written.
    Result<std::uint64_t> done = finishing_recorder->stop();
    finishing_recorder.reset();
    if (done) recorder_message = recorded_frames_text(*done);
    else error_message = done.error().text();
}

void SplatWindow::start_recording(const std::filesystem::path& output) {
    // The chooser answers some time after it was asked for, so the state is checked again here
    // rather than only in toggle_recording.
    if (recorder || finishing_recorder) return;
    Result<video::Mp4Recorder> r = video::Mp4Recorder::start(output, 30);
    if (!r) {
        error_message = r.error().text();
        return;
    }
    recorder.emplace(std::move(r).value());
    // Zero point of the video's time. Both picture_due and close_input get seconds counted from
    // here, so it must come from the same now() clock as they do.
    recorder->started = now();
    recorder_message.reset();
}

void SplatWindow::refresh_track(const Dataset& recording, std::uint64_t channel_revision) {
    if (!refresh_track_cache(track, recording, trajectory_smoothing, channel_revision)) return;
    // Another origin moves the model in the scene frame: its transforms,
    // order and ground are made again (the placement itself is unchanged).
    if (track.origin != track_origin || track.height_origin != height_origin) ++placement_generation;
    // Copied only after the comparison above, which needs the old values, and before the
    // recentring below, because model_translation reads track_origin.
    track_origin = track.origin;
    height_origin = track.height_origin;
    // A model put at 0°, 0° for want of an origin goes onto the first one.
    if (placement_awaits_origin && track_origin && model_shown()) {
        // Only latitude and longitude are filled in; the other placement fields keep their values.
        // note_placement_change is not called, so this automatic move is not saved as if it were a
        // manual one.
        placement.lat = (*track_origin)[0];
        placement.lon = (*track_origin)[1];
        placement_awaits_origin = false;
        ++placement_generation;
        recentre_on_model();
    }
    track_start = track.start;
    track_end = track.end;
    track_points = track.smoothed.size();
}

// The order matters: the track is refreshed first, since its origin and end feed the replay and
// the model transform; the rows then edit the state; the view is painted last from the results.
void SplatWindow::update(const Dataset& recording, std::uint64_t channel_revision, double& cursor) {
    refresh_track(recording, channel_revision);
    if (replay_step(playing, replay_clock, now(), replay_speed, track_end, cursor)) ui::request_repaint_after(0.0);
    // Taken after refresh_track, so a model moved onto its first origin does not count as an edit.
    // The comparison below covers the placement row and the ruler row together.
    const PlacementKey before = placement_key(placement);
    keep_message = false;

    splat_control_bar_ui(*this, cursor);
    splat_time_row_ui(cursor, track_start, track_end);
    if (model_shown()) {
        splat_georef_ui(*this);
        if (ruler_active) {
            scale_ruler_ui(*this);
            // The keyboard test comes first so that Escape is left alone while something else,
            // such as a text field, holds the keyboard.
            if (!ui::keyboard_taken() && ui::consume_key(0, GLFW_KEY_ESCAPE)) {
                ruler_active = false;
                ruler_points.clear();
            }
        }
        if (info_message) ImGui::TextWrapped("%s", info_message->c_str());
        if (placement_key(placement) != before) note_placement_change(keep_message);
    } else if (!load_pending()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text_weak));
        ImGui::TextWrapped("%s", tr("Importez un environnement 3D — .ply (3DGS), .splat, ou .obj texturé — puis "
                                    "placez-le géographiquement : la trace GPS et la voiture (curseur) se rejouent "
                                    "dedans.",
                                    "Import a 3D environment — .ply (3DGS), .splat, or a textured .obj — then "
                                    "georeference it: the GPS track and the car (cursor) replay inside."));
        ImGui::PopStyleColor();
    }
    if (error_message) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().danger));
        ImGui::TextWrapped("%s", error_message->c_str());
        ImGui::PopStyleColor();
    }

    // The 3D view takes what is left.
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Cleared before the size check, so that it stays empty when the view is too small to draw.
    last_view.reset();
    // Leaves before the clip rectangle is pushed, which keeps push and pop paired. The ground, the
    // camera and the picture capture are skipped for such a frame.
    if (avail.x < ui::pt(40) || avail.y < ui::pt(40)) return;
    const ImVec2 hi(lo.x + avail.x, lo.y + avail.y);
    // An item covering the whole view claims the mouse, so a drag turns the camera instead of
    // moving the ImGui window.
    ImGui::InvisibleButton("##splat_view", avail, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(lo, hi, true);
    dl->AddRectFilled(lo, hi, IM_COL32(16, 18, 22, 255));

    const ImGuiIO& io = ImGui::GetIO();
    if (ground_rebuild_due(ground_3d, model_shown(), ground_generation, placement_generation, placement_changed_at,
                           now())) {
        ground_grid = build_model_ground(track.smoothed, camera.target, model_matrix(), model_translation(),
                                         splat_scene.get(), mesh.get());
        ground_generation = placement_generation;
    }
    // Null when the ground is switched off or not built yet. It points into ground_grid, which
    // must not be replaced during the rest of the frame.
    const GroundGrid* ground = ground_3d && ground_grid ? &*ground_grid : nullptr;

    // Car pose, a little ahead of the cursor while playing, and the camera following it.
    const double dt = pose_frame_time(io.DeltaTime);
    frame_rate = next_frame_rate(frame_rate, dt);
    // The lead of 0.12 s is scaled by the replay speed because the cursor counts recording time:
    // at double speed with the cursor at 10 s, the pose is taken at 10.24 s. It offsets the lag of
    // the gliding pose.
    const double pose_time = playing ? cursor + replay_speed * 0.12 : cursor;
    car_shown = false;
    if (const auto at = track_position_at(track, pose_time)) {
        const Vec3d target{(*at)[0], (*at)[1], ground_height_at(ground, (*at)[0], (*at)[1], (*at)[2])};
        if (glide_car_pose(car_position, car_heading, target, track_heading_at(track, pose_time), dt))
            ui::request_repaint_after(0.0);
        // Runs after glide_car_pose because the camera follows the smoothed position, not the raw
        // track point.
        if (follow && follow_car(camera.target, *car_position, dt)) ui::request_repaint_after(0.0);
        car_shown = true;
    } else {
        // Forgets the smoothed pose, so that a car which reappears later does not glide in from an
        // outdated place.
        car_position.reset();
        car_heading.reset();
    }

    // Camera.
    if (active && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        const bool pan = io.KeyShift || ImGui::IsMouseDown(ImGuiMouseButton_Right);
        orbit_drag(camera, io.MouseDelta.x, io.MouseDelta.y, pan);
    }
    if (hovered && io.MouseWheel != 0) orbit_wheel(camera, io.MouseWheel * 50.0);  // wheel notches to points
    // Built once the following, dragging and wheel steps are done. Picking, model, track, car and
    // ruler marks all use this one camera and so line up with each other.
    const SceneCamera cam = orbit_scene_camera(camera, lo.x, lo.y, avail.x, avail.y);
    last_view = ImVec4(lo.x, lo.y, hi.x, hi.y);
    last_camera = cam;

    // Ruler picking, on the plane of the track point nearest the target.
    if (ruler_active && ruler_points.size() < 2 && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        if (auto p = ruler_pick(cam, io.MousePos.x, io.MousePos.y, track_height_near(track, camera.target)))
            ruler_points.push_back(*p);

    // Model.
    if (mesh) {
        // A missing context or a refused shader is a missing GPU: for good.
        if (!mesh_gpu && !no_gpu) {
            if (auto made = MeshGpu::create()) mesh_gpu = std::move(made).value();
            else no_gpu = true;
        }
        mesh_drawn_by_gpu = mesh_gpu && !no_gpu;
        if (mesh_drawn_by_gpu) {
            if (georef_is_finite(placement)) {
                // The frame takes shared ownership of the renderer and the mesh, so both stay
                // alive for the draw callback even if the window lets go of them first.
                MeshCallback frame;
                frame.gpu = mesh_gpu;
                frame.mesh = mesh;
                frame.mesh_generation = mesh_generation;
                frame.uniform = mesh_uniform(mesh_view_projection(cam, avail.x, avail.y), model_matrix(),
                                             model_translation(), kLightDirection);
                add_mesh_view(dl, lo, hi, std::move(frame));
            }
        } else {
            const char* notice =
                tr("Le rendu des maillages demande le rendu GPU.", "Mesh rendering needs the GPU renderer.");
            ui::paint_localised_str(dl, {ui::Align::Center, ui::Align::Center}, notice, ui::FontId{14},
                                    splat_rgb(160, 160, 160), ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2));
        }
    } else if (splat_scene && georef_is_finite(placement)) {
        // Comes before the choice of path because both paths draw from the order it maintains.
        refresh_splat_order(*this, cam);
        if (splat_gpu && splat_gpu->unusable()) {
            // Found out while rendering the last frame; the objects go now,
            // while the window's context is current.
            no_gpu = true;
            splat_gpu.reset();
        }
        // Setting no_gpu above keeps this from creating a new renderer right after the unusable
        // one was dropped.
        if (!splat_gpu && !no_gpu) {
            if (auto made = SplatGpu::create()) splat_gpu = std::move(made).value();
            else no_gpu = true;
        }
        if (splat_gpu) {
            SplatCallback frame;
            frame.gpu = splat_gpu;
            frame.data = packed_splats;
            frame.data_generation = data_generation;
            frame.order = order_by_index;
            frame.order_generation = order_generation;
            frame.uniform = splat_uniform(model_matrix(), model_translation(), cam, avail.x, avail.y, size_multiplier);
            // Until a first depth order exists the pointer is null, and the count of 0 makes the
            // frame draw no splats.
            frame.count = order_by_index ? order_by_index->size() : 0;
            add_splat_view(dl, lo, hi, std::move(frame));
            splats_drawn_by_gpu = true;
        } else {
            paint_splats_cpu(*this, dl, cam, lo, hi);
            splats_drawn_by_gpu = false;
        }
    }

    // Track line and car.
    paint_track_line(dl, cam, track, ground);
    // car_shown guarantees that both the heading and the position hold a value. The attitude is
    // read at the cursor itself, not at the pose time, which runs ahead during playback.
    if (car_shown)
        build_shaded_mesh(dl, cam, car_faces_at(car_attitude_at(recording, cursor, *car_heading), *car_position));

    // Ruler marks.
    const ImU32 amber = IM_COL32(245, 166, 35, 255);
    std::vector<std::optional<ImVec2>> marks;
    for (const Vec3d& p : ruler_points) {
        const auto at = project_point(cam, p);
        // A point that does not project, or lies at a depth of 0.05 or less, keeps an empty entry
        // instead of being left out. marks.size() thus equals the number of picked points, and the
        // line needs both ends visible.
        marks.push_back(at && at->second > 0.05 ? std::optional(ImVec2(at->first[0], at->first[1])) : std::nullopt);
    }
    if (marks.size() == 2 && marks[0] && marks[1]) dl->AddLine(*marks[0], *marks[1], amber, 2.0f);
    for (const auto& m : marks)
        if (m) {
            dl->AddCircleFilled(*m, 5.0f, amber);
            dl->AddCircle(*m, 5.0f, IM_COL32_WHITE, 0, 1.5f);
        }

    if (hud && !track.smoothed.empty()) paint_replay_hud(dl, lo, hi, recording, track, cursor, frame_rate);
    ui::paint_localised_str(dl, {ui::Align::Start, ui::Align::End},
                            tr("glisser : orbite — Maj/droit : déplacer — molette : distance",
                               "drag: orbit — Shift/right: pan — wheel: distance"),
                            ui::FontId{11}, splat_rgb(140, 140, 140), ImVec2(lo.x + ui::pt(6), hi.y - ui::pt(6)));

    // Recording: the pictures delivered to this frame (asked for in the
    // last one) become video frames, then a picture of this frame is asked
    // for when it is the first at or after a slot of the video.
    std::vector<ui::RgbaImage> pictures = ui::take_frame_pictures();
    if (recorder) {
        const double elapsed = std::chrono::duration<double>(now() - recorder->started).count();
        // Falls back to 1 when ImGui reports no usable scale. The view rectangle is in points
        // while the picture is in pixels, so the crop needs this ratio.
        const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
        for (const ui::RgbaImage& img : pictures)
            if (auto frame = crop_recorder_frame(img.pixels, img.width, img.height, lo.x, lo.y, hi.x, hi.y, ppp))
                (void)recorder->send_picture(std::move(*frame));  // a worker that ended says why at the stop
        if (recorder->picture_due(elapsed)) ui::request_frame_picture();
        // Keeps frames coming without any input, since both the delivery of pictures and the check
        // for the next slot happen only inside a frame.
        ui::request_repaint_after(0.0);
        const ImU32 red = IM_COL32(224, 64, 56, 255);
        dl->AddCircleFilled(ImVec2(lo.x + ui::pt(16), lo.y + ui::pt(44)), 5.0f, red);
        ui::paint_localised_str(dl, {}, rec_mark_text(elapsed),
                                ui::FontId{13}, splat_rgb(224, 64, 56), ImVec2(lo.x + ui::pt(26), lo.y + ui::pt(37)));
    }
    dl->PopClipRect();
    // While the pointer is on the view or dragging, frames run without a pause, which keeps camera
    // movement smooth.
    if (hovered || active) ui::request_repaint_after(0.0);
}

} // namespace vorn
