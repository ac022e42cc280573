#pragma once
// What the textured-mesh renderer needs beyond the mesh itself: the 144-byte
// uniform block of the lit pass (camera, placement, light) and the checks
// that keep a draw range inside the buffers it reads.
#include <array>
#include <cstdint>
#include <vector>

#include "core/view3d/obj_mesh.h"
#include "core/view3d/solids.h"

namespace vorn {

// std140: a column-major 4 × 4, three padded columns, two vec4.
struct MeshUniform {
    std::array<float, 16> vp{};  // scene frame to clip space, by columns
    std::array<float, 4> m0{}, m1{}, m2{};  // columns of the model-to-scene linear map
    std::array<float, 4> t{};  // model-to-scene translation (E, N, alt), w 0
    std::array<float, 4> light{};  // towards the light, w 0
};
static_assert(sizeof(MeshUniform) == 144);

// The view's near and far planes (metres along the view).
inline constexpr double kMeshNear = 0.1, kMeshFar = 10'000.0;

// The camera's perspective for a view of `view_w` × `view_h` points whose
// optical axis is its centre; GL's clip depth (−1 at the near plane, 1 at the
// far one). Computed in f64, stored as f32.
std::array<float, 16> mesh_view_projection(const SceneCamera& camera, double view_w, double view_h);

MeshUniform mesh_uniform(const std::array<float, 16>& vp, const std::array<double, 9>& linear,
                         const std::array<double, 3>& translation, const Vec3d& light);

// The off-screen target for a view of that many pixels: at least 16 a side.
std::array<std::uint32_t, 2> mesh_target_size(std::uint32_t width, std::uint32_t height);

// The draws whose index range lies inside `indices` and whose indices all
// name a vertex, in order; the others would read past a buffer, so they are
// not drawn at all. Materials are checked by the renderer (it knows which
// textures it could make).
std::vector<MeshDraw> mesh_draws_in_range(const TexturedMesh& mesh);

} // namespace vorn
