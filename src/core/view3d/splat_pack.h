#pragma once
// What the graphics card's splat drawing is fed: the scene packed as 32-bit
// words (three RGBA32UI texels a splat), the 144-byte uniform block, and the
// footprint arithmetic its vertex stage runs, here on the processor so the
// rules can be checked without a context.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/view3d/solids.h"
#include "core/view3d/splat_scene.h"

namespace vorn {

// Words per splat: (centre x, y, z, colour), (Σxx, Σxy, Σxz, Σyy), (Σyz, Σzz, 0, 0).
// Floats are stored as their bits; the colour word is the scene's RGBA8 word unchanged.
inline constexpr std::size_t kSplatPackedWords = 12;

// In scene order, model coordinates (the placement is applied by the card).
std::vector<std::uint32_t> pack_splat_data(const SplatScene& scene);

// A loaded scene and its packing, both made on the load thread: packing a
// scene of millions of splats would stall the interface for a moment.
struct LoadedSplats {
    SplatScene scene;
    std::shared_ptr<const std::vector<std::uint32_t>> packed;
};

// Body of the window's load thread: splat_load_worker's scene, packed.
void splat_load_packed_worker(std::string path, Sender<Result<LoadedSplats>> tx);

// std140: nine vec4, the w of every 3-vector 0.
struct SplatUniform {
    std::array<float, 4> m0{}, m1{}, m2{};  // columns of the placement's linear map
    std::array<float, 4> t{};               // placement translation (E, N, alt)
    std::array<float, 4> right{}, up{}, fwd{}, campos{};
    std::array<float, 4> fsk{};  // focal (points), view width, view height, size multiplier squared
};
static_assert(sizeof(SplatUniform) == 144);

SplatUniform splat_uniform(const std::array<double, 9>& linear, const std::array<double, 3>& translation,
                           const SceneCamera& camera, float view_w, float view_h, float size_multiplier);

// The screen ellipse of a 2×2 covariance [[a, b], [b, d]] (square points):
// unit major axis (x right, y up) and radii at 3 σ. An isotropic footprint
// has no major axis of its own and takes (1, 0).
struct SplatEllipse {
    std::array<float, 2> axis{1, 0};
    float e1 = 0, e2 = 0;
};
SplatEllipse splat_gpu_ellipse(float a, float b, float d);

// The card's culling and sub-pixel rule on radii (points) and alpha in [0, 1]:
// needle-like footprints go, radii under 0.9 grow to 0.9 with the alpha
// divided alike, then too large (over 600) or too faint (under 0.008) go.
struct SplatGpuFootprint {
    float e1 = 0, e2 = 0, alpha = 0;
    bool drawn = false;
};
SplatGpuFootprint splat_gpu_footprint(float e1, float e2, float alpha);

// Nearer than this (metres along the view) the card draws nothing.
inline constexpr float kSplatGpuNear = 0.1f;

} // namespace vorn
