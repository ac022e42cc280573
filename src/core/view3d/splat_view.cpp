/*
 * Holds the arithmetic behind the splat window as free functions that keep no state: what changes
 * is passed in by reference. Drags and scrolls alter an OrbitCamera, orbit_scene_camera turns it
 * into an eye, three axes and a focal length, and that SceneCamera feeds both the test for a new
 * order and the ruler's ray. The rest cuts a recorded frame out of a screenshot and formats short
 * texts.
 */
#include "core/view3d/splat_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"

namespace vorn {

namespace {

// A zero or NaN length returns the vector as it came, avoiding a division by 0.
Vec3d view_normalised(const Vec3d& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(n > 0)) return v;
    return {v[0] / n, v[1] / n, v[2] / n};
}

Vec3d view_cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

} // namespace

void orbit_drag(OrbitCamera& cam, double dx, double dy, bool pan) {
    if (pan) {
        // Panning grows with the distance, so a drag covers a similar share of the view: at 120 m
        // a point moves the target 0.18 m. The yaw turns the drag into the ground plane, and the
        // target's height stays put.
        const double k = 0.0015 * cam.distance;
        cam.target[0] += k * (dy * std::sin(cam.yaw) - dx * std::cos(cam.yaw));
        cam.target[1] += k * (dy * std::cos(cam.yaw) + dx * std::sin(cam.yaw));
        return;
    }
    cam.yaw += 0.008 * dx;
    // The bound stays short of a right angle (about 1.571), where the view would be vertical and
    // the cross product giving the right axis would vanish.
    cam.pitch = std::clamp(cam.pitch + 0.006 * dy, -1.45, 1.45);
}

// Being exponential, a scroll back undoes a scroll forward unless a bound was hit: 100 points take
// 120 m to about 98 m.
void orbit_wheel(OrbitCamera& cam, double s) { cam.distance = std::clamp(cam.distance * std::exp(-0.002 * s), 2.0, 5000.0); }

SceneCamera orbit_scene_camera(const OrbitCamera& o, float left, float top, float width, float height) {
    SceneCamera c;
    const double cp = std::cos(o.pitch);
    // Yaw 0 puts the eye north of the target and π/2 puts it east.
    c.eye = {o.target[0] + o.distance * cp * std::sin(o.yaw), o.target[1] + o.distance * cp * std::cos(o.yaw),
             o.target[2] + o.distance * std::sin(o.pitch)};
    c.forward = view_normalised({o.target[0] - c.eye[0], o.target[1] - c.eye[1], o.target[2] - c.eye[2]});
    c.right = view_normalised(view_cross(c.forward, {0, 0, 1}));
    // Needs no normalising, as right and forward are perpendicular unit vectors.
    c.up = view_cross(c.right, c.forward);
    // Half the width over the tangent of half of 55°: 1000 points wide gives about 960. The height
    // plays no part, so the vertical angle follows the window's shape.
    c.focal = (double(width) / 2) / std::tan(27.5 * 3.141592653589793 / 180);
    c.centre = {left + width / 2, top + height / 2};
    return c;
}

bool splat_sort_due(std::size_t subset_length, std::size_t order_length, const std::optional<SortedView>& sorted,
                    std::uint64_t placement_generation, const SceneCamera& camera, double distance) {
    // An order of another length, or none yet, cannot serve the current subset.
    if (subset_length != order_length || !sorted) return true;
    if (sorted->placement_generation != placement_generation || sorted->subset_length != subset_length) return true;
    const Vec3d& f = sorted->forward;
    // Both directions are unit vectors, so this is the cosine of the turn; 0.999 is about 2.6°.
    if (camera.forward[0] * f[0] + camera.forward[1] * f[1] + camera.forward[2] * f[2] < 0.999) return true;
    const double dx = camera.eye[0] - sorted->eye[0], dy = camera.eye[1] - sorted->eye[1],
                 dz = camera.eye[2] - sorted->eye[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) > std::max(0.25 * distance, 5.0);
}

std::optional<Vec3d> ruler_pick(const SceneCamera& c, double px, double py, double h) {
    // Offsets from the view's centre in focal lengths. Screen y grows downwards, hence the minus
    // before the up axis below.
    const double x = (px - c.centre[0]) / c.focal, y = (py - c.centre[1]) / c.focal;
    const Vec3d d = view_normalised({c.forward[0] + x * c.right[0] - y * c.up[0],
                                     c.forward[1] + x * c.right[1] - y * c.up[1],
                                     c.forward[2] + x * c.right[2] - y * c.up[2]});
    // A ray almost level with the plane would meet it nowhere or absurdly far, and the division
    // below would blow up.
    if (!(std::abs(d[2]) > 1e-6)) return std::nullopt;
    // From a height of 50 with d[2] = -0.5, the plane z = 0 is reached at s = 100. The direction
    // has length 1, so s is a distance; a negative one lies behind the eye.
    const double s = (h - c.eye[2]) / d[2];
    if (!(s > 0 && s < 100000)) return std::nullopt;
    return Vec3d{c.eye[0] + s * d[0], c.eye[1] + s * d[1], c.eye[2] + s * d[2]};
}

std::optional<video::RecorderFrame> crop_recorder_frame(const std::vector<std::uint8_t>& rgba, int width, int height,
                                                        float left, float top, float right, float bottom,
                                                        float ppp) {
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return std::nullopt;
    // Clamps while still in double, since a huge edge would not fit the int. A NaN edge becomes 0.
    const auto edge = [&](float v, int limit) {
        const double px = std::max(0.0, std::round(double(v) * ppp));
        return int(std::min<double>(px, limit));
    };
    const int x0 = edge(left, width), y0 = edge(top, height), x1 = edge(right, width), y1 = edge(bottom, height);
    // Reversed edges give 0 and are refused by the size test.
    int w = std::max(0, x1 - x0), h = std::max(0, y1 - y0);
    if (w < 16 || h < 16) return std::nullopt;
    // Clearing the lowest bit drops the last column of an odd width: 641 becomes 640. The sizes
    // are at least 16 here, so neither can reach 0.
    w &= ~1;
    h &= ~1;
    video::RecorderFrame f{std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 3), std::uint32_t(w),
                           std::uint32_t(h)};
    for (int y = 0; y < h; ++y) {
        // Source rows span the full image at 4 bytes a pixel, while output rows are packed at 3
        // and lose the alpha.
        const std::uint8_t* src = rgba.data() + (std::size_t(y0 + y) * std::size_t(width) + std::size_t(x0)) * 4;
        std::uint8_t* dst = f.rgb.data() + std::size_t(y) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    return f;
}

std::string rec_mark_text(double elapsed_s) {
    const auto whole = std::uint64_t(std::max(0.0, std::floor(elapsed_s)));
    // Minutes run on past 59: 3725 s reads "REC 62:05".
    return fmt::format("REC {:02}:{:02}", whole / 60, whole % 60);
}

bool is_obj_model_path(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    // Four characters counting the dot; this also keeps substr(1) off an empty extension.
    if (ext.size() != 4) return false;
    std::string lower;
    for (char c : ext.substr(1)) lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return lower == "obj";
}

const char* splat_budget_label(std::uint64_t budget) {
    for (const SplatBudgetChoice& c : SPLAT_BUDGET_CHOICES)
        if (c.value == budget) return c.label;
    return "300 k";
}

std::string splat_stats_text(std::uint64_t budget, std::size_t kept, std::uint64_t total_in_file) {
    const std::uint64_t shown = budget != 0 && budget < kept ? budget : kept;
    return fmt::format("{} k / {} k", shown / 1000, total_in_file / 1000);
}

std::string mesh_stats_text(std::size_t index_count, std::size_t textures) {
    // Three indices per triangle times a thousand: 36,000 indices read "12 k".
    return fmt::format("{} k tris \u2014 {} tex", index_count / 3000, textures);
}

std::string recorded_frames_text(std::uint64_t frames) {
    return fmt::format("{} {}", frames, tr("images enregistrées", "frames recorded"));
}

bool splat_play_rewinds(double& cursor, double start, double end) {
    // The small tolerance counts a cursor a rounding error short of the end as there. Without the
    // rewind, replay_step would stop again at once.
    if (!(cursor >= end - 1e-9)) return false;
    cursor = start;
    return true;
}

} // namespace vorn
