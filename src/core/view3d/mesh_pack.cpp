/*
 * Turns scene-side doubles into the float data a mesh pass reads, and filters the mesh's draw
 * ranges. The matrix from mesh_view_projection is handed to mesh_uniform, which packs it with
 * placement and light; target sizing and draw filtering stand apart. The functions share no state,
 * so they can be called in any order otherwise.
 */
#include "core/view3d/mesh_pack.h"

#include <algorithm>

namespace vorn {

std::array<float, 16> mesh_view_projection(const SceneCamera& camera, double view_w, double view_h) {
    const auto dot = [](const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double sx = 2.0 * camera.focal / view_w, sy = 2.0 * camera.focal / view_h;
    const double a = (kMeshFar + kMeshNear) / (kMeshFar - kMeshNear);
    // Clip z is a·d + b and w is d, for depth d: at d = 0.1 that gives −0.1 / 0.1 = −1, at 10,000
    // it gives 1.
    const double b = -2.0 * kMeshFar * kMeshNear / (kMeshFar - kMeshNear);
    // Rows of the view matrix: the camera's axes and their offsets.
    const std::array<const Vec3d*, 3> axes{&camera.right, &camera.up, &camera.forward};
    double view[3][4];
    for (int r = 0; r < 3; ++r) {
        const Vec3d& ax = *axes[std::size_t(r)];
        view[r][0] = ax[0];
        view[r][1] = ax[1];
        view[r][2] = ax[2];
        view[r][3] = -dot(ax, camera.eye);
    }
    double rows[4][4];
    for (int c = 0; c < 4; ++c) {
        rows[0][c] = sx * view[0][c];
        rows[1][c] = sy * view[1][c];
        rows[2][c] = a * view[2][c] + (c == 3 ? b : 0.0);
        // w is the depth along `forward`, positive ahead of the eye, so the perspective divide
        // shrinks distant points.
        rows[3][c] = view[2][c];
    }
    std::array<float, 16> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[std::size_t(c * 4 + r)] = float(rows[r][c]);
    return out;
}

MeshUniform mesh_uniform(const std::array<float, 16>& vp, const std::array<double, 9>& linear,
                         const std::array<double, 3>& translation, const Vec3d& light) {
    MeshUniform u;
    u.vp = vp;
    // Only three floats of each column are written; the fourth keeps the 0 of its initialiser.
    std::array<float, 4>* columns[3] = {&u.m0, &u.m1, &u.m2};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) (*columns[c])[std::size_t(r)] = float(linear[std::size_t(c * 3 + r)]);
    for (int k = 0; k < 3; ++k) {
        u.t[std::size_t(k)] = float(translation[std::size_t(k)]);
        u.light[std::size_t(k)] = float(light[std::size_t(k)]);
    }
    return u;
}

std::array<std::uint32_t, 2> mesh_target_size(std::uint32_t width, std::uint32_t height) {
    return {std::max<std::uint32_t>(16, width), std::max<std::uint32_t>(16, height)};
}

std::vector<MeshDraw> mesh_draws_in_range(const TexturedMesh& mesh) {
    std::vector<MeshDraw> out;
    const std::uint64_t n_indices = mesh.indices.size(), n_vertices = mesh.vertices.size();
    for (const MeshDraw& d : mesh.draws) {
        // Summed in 64 bits so the end cannot wrap; this must pass before the iterators below are
        // formed.
        if (d.index_count == 0 || std::uint64_t(d.first_index) + d.index_count > n_indices) continue;
        const auto first = mesh.indices.begin() + std::ptrdiff_t(d.first_index);
        if (std::any_of(first, first + std::ptrdiff_t(d.index_count), [&](std::uint32_t i) { return i >= n_vertices; }))
            continue;
        out.push_back(d);
    }
    return out;
}

} // namespace vorn
