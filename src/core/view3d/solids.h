#pragma once
// Flat-shaded solids drawn without the GPU: the car body, buildings and small
// boxes are lists of flat polygons, projected through a pinhole camera,
// shaded by one fixed light and painted far to near.
// Scene axes: east, north, up in metres. Body axes: x forward, y right, z
// down, origin on the ground under the car's centre.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorn {

using Vec3d = std::array<double, 3>;
using ScreenPos = std::array<float, 2>;

struct ShadedFace {
    std::vector<Vec3d> vertices; // scene metres; at least 3 to be drawn
    std::uint32_t colour = 0;    // RGBA8, red in the lowest byte
    float specular = 0.0f;       // highlight strength, 0 to 1
    bool lit = true;             // one-sided, diffuse + highlight, back faces culled
    bool outline = false;        // 1-point dark edge
};

struct SceneCamera {
    Vec3d eye{};
    Vec3d right{1, 0, 0};
    Vec3d up{0, 0, 1};
    Vec3d forward{0, 1, 0};
    double focal = 1.0;   // screen points
    ScreenPos centre{};   // screen position of the optical axis
};

// Towards the light (up, from the south-west); fixed in the scene.
inline constexpr Vec3d kLightDirection{-0.35045588917675863, -0.45058614322726115, 0.8210680832141203};
// Points at or closer than this in front of the camera are not projected.
inline constexpr double kNearLimit = 0.05;

// Screen position and depth, or none at or before the near limit.
std::optional<std::pair<ScreenPos, double>> project_point(const SceneCamera& camera, const Vec3d& p);
// All points or none: a polygon crossing the near limit is dropped whole.
std::optional<std::vector<std::pair<ScreenPos, double>>> project_points_to_screen(const SceneCamera& camera,
                                                                                  const std::vector<Vec3d>& points);

// A lit face whose front side looks away from `centre` (order reversed when needed).
ShadedFace orient_face_outward(std::vector<Vec3d> vertices, const Vec3d& centre, std::uint32_t colour,
                               float specular);
// The six sides of the axis-aligned box spanned by two opposite corners.
std::vector<ShadedFace> box_faces(const Vec3d& a, const Vec3d& b, float specular);

// The car, about 4.0 × 1.9 m, centred on the scene origin; `attitude` takes
// body axes to scene axes, stored by columns (images of body x, y, z).
std::vector<ShadedFace> build_car_body(const std::array<double, 9>& attitude);

// One face as the painter receives it: screen polygon, final opaque colour.
struct PaintedFace {
    std::vector<ScreenPos> points;
    std::uint32_t colour = 0;
    bool outline = false;
    double depth = 0.0; // mean depth of the vertices
};

// Shades, culls, projects and sorts far to near (stable: equal depths keep
// list order) what the painter then fills in that order.
std::vector<PaintedFace> shade_faces(const SceneCamera& camera, const std::vector<ShadedFace>& faces);

// The same faces in the same order, without one allocation a face: every
// screen point in one buffer, each face a range of it. A list kept from
// frame to frame reuses its storage.
struct PaintedFaceList {
    struct Face {
        std::size_t first = 0, count = 0;  // its points: points[first, first + count)
        std::uint32_t colour = 0;
        bool outline = false;
        double depth = 0.0;
    };
    std::vector<ScreenPos> points;
    std::vector<Face> faces;  // far to near
};
void shade_faces_into(const SceneCamera& camera, const std::vector<ShadedFace>& faces, PaintedFaceList& out);

inline constexpr std::uint32_t rgba_word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}
inline constexpr std::uint32_t kOutlineColour = rgba_word(32, 32, 36);

} // namespace vorn
