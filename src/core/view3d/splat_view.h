#pragma once
// The splat window's small rules that need no window: the orbit camera, when
// a new order is due, the ruler's picking ray, the recorded frame cut out of
// a screenshot, and the texts of its control row.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/video/mp4_recorder.h"
#include "core/view3d/solids.h"

namespace vorn {

struct OrbitCamera {
    Vec3d target{};         // scene frame
    double yaw = 0.6;       // rad, from north towards east
    double pitch = 0.5;     // rad above the target, within ±1.45
    double distance = 120;  // m, within [2, 5000]
};

// A drag of (dx, dy) points: pans (Shift or the secondary button) or orbits.
void orbit_drag(OrbitCamera& cam, double dx, double dy, bool pan);
// A wheel scroll of s points.
void orbit_wheel(OrbitCamera& cam, double s);
// The camera of a view rectangle (points): 55° wide.
SceneCamera orbit_scene_camera(const OrbitCamera& cam, float left, float top, float width, float height);

// What the last order was made for.
struct SortedView {
    Vec3d forward{};
    Vec3d eye{};
    std::uint64_t placement_generation = 0;
    std::size_t subset_length = 0;
};

// A new order is due when the subset or the placement changed, the view
// turned past dot 0.999, or the eye moved more than max(25 % of the
// distance, 5 m).
bool splat_sort_due(std::size_t subset_length, std::size_t order_length, const std::optional<SortedView>& sorted,
                    std::uint64_t placement_generation, const SceneCamera& camera, double distance);

// The ruler's click at (px, py): where its ray meets the plane z = h, when
// that lies ahead within 100 km.
std::optional<Vec3d> ruler_pick(const SceneCamera& camera, double px, double py, double h);

// The recorded picture: the view rectangle (points) times the pixel ratio,
// edges rounded, clamped to the image, sizes made even; none under 16 px.
// `rgba` rows top to bottom.
std::optional<video::RecorderFrame> crop_recorder_frame(const std::vector<std::uint8_t>& rgba, int width, int height,
                                                        float left, float top, float right, float bottom,
                                                        float pixels_per_point);
// "REC mm:ss" of the whole seconds elapsed.
std::string rec_mark_text(double elapsed_s);

// The import button's routing: "obj" in any letter case loads as a mesh.
bool is_obj_model_path(const std::filesystem::path& path);

struct SplatBudgetChoice {
    std::uint64_t value;
    const char* label;
};
inline constexpr SplatBudgetChoice SPLAT_BUDGET_CHOICES[] = {
    {100000, "100 k"}, {300000, "300 k"}, {600000, "600 k"}, {1000000, "1 M"}, {0, "tout"}};
// The closed text of the budget combo ("300 k" for a value not offered).
const char* splat_budget_label(std::uint64_t budget);
// "{d} k / {t} k": the budget (or the kept count when 0 or not smaller) and the file's count.
std::string splat_stats_text(std::uint64_t budget, std::size_t kept, std::uint64_t total_in_file);
// "{k} k tris — {n} tex".
std::string mesh_stats_text(std::size_t index_count, std::size_t textures);
// "{n} images enregistrées" / "{n} frames recorded".
std::string recorded_frames_text(std::uint64_t frames);

// Play: rewinds to the start when the cursor is at the end; true when it did.
bool splat_play_rewinds(double& cursor, double start, double end);

} // namespace vorn
