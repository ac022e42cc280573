/*
 * Prepares a splat scene for drawing on the graphics card. The load worker reads a scene file,
 * packs it into 32-bit words and sends both together, while the uniform block carries placement,
 * camera and view size. The ellipse function turns a screen covariance into an axis and radii,
 * which the footprint function can then cull or enlarge.
 */
#include "core/view3d/splat_pack.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/view3d/load_guard.h"

namespace vorn {

std::vector<std::uint32_t> pack_splat_data(const SplatScene& scene) {
    // Arrays of unequal length are cut to the shortest, so each packed splat has all its parts.
    const std::size_t n = std::min({scene.centres.size(), scene.covariances.size(), scene.colours.size()});
    // The zero fill is what leaves words 10 and 11 of each splat at 0.
    std::vector<std::uint32_t> out(n * kSplatPackedWords, 0u);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t* w = out.data() + i * kSplatPackedWords;
        const auto& c = scene.centres[i];
        const auto& s = scene.covariances[i];
        for (int k = 0; k < 3; ++k) w[k] = std::bit_cast<std::uint32_t>(c[k]);
        w[3] = scene.colours[i];
        for (int k = 0; k < 4; ++k) w[4 + k] = std::bit_cast<std::uint32_t>(s[k]);
        w[8] = std::bit_cast<std::uint32_t>(s[4]);
        w[9] = std::bit_cast<std::uint32_t>(s[5]);
    }
    return out;
}

void splat_load_packed_worker(std::string path, Sender<Result<LoadedSplats>> tx) {
    send_guarded_load(tx, [&]() -> Result<LoadedSplats> {
        Result<SplatScene> scene = load_splat_file(path, SPLAT_LOAD_LIMIT);
        if (!scene) return scene.error();
        // Packing must come before the next line moves the scene away.
        auto packed = std::make_shared<const std::vector<std::uint32_t>>(pack_splat_data(*scene));
        return LoadedSplats{std::move(scene).value(), std::move(packed)};
    });
}

SplatUniform splat_uniform(const std::array<double, 9>& a, const std::array<double, 3>& t, const SceneCamera& cam,
                           float view_w, float view_h, float size_multiplier) {
    const auto v4 = [](double x, double y, double z) { return std::array<float, 4>{float(x), float(y), float(z), 0.0f}; };
    SplatUniform u;
    u.m0 = v4(a[0], a[1], a[2]);
    u.m1 = v4(a[3], a[4], a[5]);
    u.m2 = v4(a[6], a[7], a[8]);
    u.t = v4(t[0], t[1], t[2]);
    u.right = v4(cam.right[0], cam.right[1], cam.right[2]);
    u.up = v4(cam.up[0], cam.up[1], cam.up[2]);
    u.fwd = v4(cam.forward[0], cam.forward[1], cam.forward[2]);
    u.campos = v4(cam.eye[0], cam.eye[1], cam.eye[2]);
    u.fsk = {float(cam.focal), view_w, view_h, size_multiplier * size_multiplier};
    return u;
}

SplatEllipse splat_gpu_ellipse(float a, float b, float d) {
    const float mid = (a + d) / 2;
    const float sd = std::sqrt(std::max((a - d) * (a - d) / 4 + b * b, 0.0f));
    const float l1 = std::max(mid + sd, 1e-8f), l2 = std::max(mid - sd, 1e-8f);
    SplatEllipse e;
    // (b, l1 - a) is zero when b is 0 and a is at least d; the default axis (1, 0) then holds.
    const float ax = b, ay = l1 - a, len2 = ax * ax + ay * ay;
    if (len2 >= 1e-18f) {
        const float len = std::sqrt(len2);
        e.axis = {ax / len, ay / len};
    }
    e.e1 = 3 * std::sqrt(l1);
    e.e2 = 3 * std::sqrt(l2);
    return e;
}

SplatGpuFootprint splat_gpu_footprint(float e1, float e2, float alpha) {
    SplatGpuFootprint fp{e1, e2, alpha, false};
    if (e2 < 0.5f && e1 > 60 * e2) return fp;
    // Growth comes after the needle test and before the size and alpha limits: radii of 0.45 at
    // alpha 0.02 become 0.9 at alpha 0.005 and are not drawn.
    const float g1 = std::max(0.9f / e1, 1.0f), g2 = std::max(0.9f / e2, 1.0f);
    fp.alpha = alpha / (g1 * g2);
    fp.e1 = e1 * g1;
    fp.e2 = e2 * g2;
    fp.drawn = !(fp.e1 > 600 || fp.alpha < 0.008f);
    return fp;
}

} // namespace vorn
