#pragma once
// The splat window's work on a scene: the display subset the budget keeps,
// the far-to-near order (a counting sort on a thread of its own per request)
// and the processor drawing path (world transform and projection of the
// subset, cut into chunks run on scoped threads).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/view3d/solids.h"
#include "core/view3d/splat_scene.h"

namespace vorn {

using Mat3d = std::array<double, 9>;  // by columns

// k · step for k = 0 … ⌈n / step⌉ − 1, step = max(1, ⌈n / budget⌉) (1 for budget 0).
std::vector<std::uint32_t> splat_subset(std::size_t count, std::uint64_t budget);

struct SplatOrder {
    std::vector<std::uint32_t> by_position;                     // subset positions, far to near
    std::shared_ptr<const std::vector<std::uint32_t>> by_index;  // subset[by_position[k]]
    Vec3d forward{}, eye{};
    std::uint64_t placement_generation = 0;
    std::size_t subset_length = 0;
};

struct SplatSortRequest {
    std::shared_ptr<const SplatScene> scene;
    std::shared_ptr<const std::vector<std::uint32_t>> subset;
    Vec3d model_direction{};  // Aᵀ · forward: the view direction in model coordinates
    Vec3d forward{}, eye{};
    std::uint64_t placement_generation = 0;
    std::size_t subset_length = 0;
    Sender<SplatOrder> reply;
};

// Subset positions from the farthest along `direction` to the nearest:
// 4096 buckets over the f32 depths, stable within a bucket.
std::vector<std::uint32_t> splat_depth_order(const std::vector<std::array<float, 3>>& centres,
                                             const std::vector<std::uint32_t>& subset, const Vec3d& direction);

// Thread body: one order sent, dropped silently when nobody listens.
void splat_sort_worker(SplatSortRequest request);

// Chunk threads of the processor path: the machine's parallelism held to [1, 8] (4 when unknown).
std::size_t splat_worker_count();

// One scoped thread on one chunk; the caller joins it before going on.
template <class F>
std::thread splat_chunk_worker(F&& body) {
    return std::thread(std::forward<F>(body));
}

// Runs body(first, last, chunk) over ⌈len / workers⌉-long chunks, one thread
// each, all joined before it returns; a fault in a chunk is raised again
// here. A thread the system refuses ends the program.
template <class F>
void run_splat_chunks(std::size_t len, std::size_t workers, F&& body) {
    if (len == 0) return;
    workers = workers == 0 ? 1 : workers;
    const std::size_t chunk = std::max<std::size_t>(1, (len + workers - 1) / workers);
    const std::size_t chunks = (len + chunk - 1) / chunk;
    if (chunks == 1) {
        body(std::size_t(0), len, std::size_t(0));
        return;
    }
    std::vector<std::exception_ptr> faults(chunks);
    std::vector<std::thread> handles;
    handles.reserve(chunks);
    bool refused = false;
    for (std::size_t c = 0; c < chunks && !refused; ++c) {
        const std::size_t first = c * chunk, last = std::min(len, first + chunk);
        try {
            handles.push_back(splat_chunk_worker([&, first, last, c] {
                try {
                    body(first, last, c);
                } catch (...) {
                    faults[c] = std::current_exception();
                }
            }));
        } catch (...) {
            refused = true;
        }
    }
    for (std::thread& t : handles) t.join();
    if (refused) std::terminate();
    for (const std::exception_ptr& f : faults)
        if (f) std::rethrow_exception(f);
}

// World positions and covariances of the subset, in subset order, and what they were made for.
struct SplatTransformCache {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 6>> covariances;
    std::optional<std::uint64_t> generation;
    std::size_t length = 0;
};

// Remakes the cache when the placement generation or the subset length
// differs from what it was made for; true when it did.
bool refresh_splat_transforms(SplatTransformCache& cache, const SplatScene& scene,
                              const std::vector<std::uint32_t>& subset, const Mat3d& linear,
                              const std::array<double, 3>& translation, std::uint64_t generation,
                              std::size_t workers);

// SipHash-1-3 with both keys 0.
std::uint64_t siphash13(const std::uint8_t* data, std::size_t len);

// What the painter mesh is made from; equal keys paint the cached mesh.
std::uint64_t splat_mesh_key(const Vec3d& eye, const Vec3d& forward, float view_w, float view_h, float size_multiplier,
                             std::uint64_t placement_generation, std::size_t subset_length);

// Painter vertex: screen position, texture coordinate, premultiplied RGBA8
// (red in the lowest byte). The UI painter's own vertex has this layout.
struct SplatVertex {
    float x = 0, y = 0, u = 0, v = 0;
    std::uint32_t colour = 0;
};
static_assert(sizeof(SplatVertex) == 20);

struct SplatMesh {
    std::vector<SplatVertex> vertices;
    std::vector<std::uint32_t> indices;
};

struct SplatViewRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The tiny-splat rule: radii under 0.9 point grow to 0.9 with the alpha
// divided alike; culled (drawn false) when too large, needle-like or fainter than 2.
struct SplatFootprint {
    double e1 = 0, e2 = 0, alpha = 0;
    bool drawn = false;
};
SplatFootprint splat_footprint(double e1, double e2, double alpha);

// One splat's quad appended, or nothing when it is culled (behind the near
// limit of 0.1 m, far off the view, too large, needle-like or too faint).
void project_splat(const SceneCamera& camera, const SplatViewRect& view, float size_multiplier,
                   const std::array<float, 3>& position, const std::array<float, 6>& covariance,
                   std::uint32_t colour, SplatMesh& out);

// The quads of the subset in the given order (subset positions), chunk by
// chunk on `workers` threads, joined in chunk order so far-to-near survives.
SplatMesh build_splat_mesh(const SceneCamera& camera, const SplatViewRect& view, float size_multiplier,
                           const SplatTransformCache& cache, const std::vector<std::uint32_t>& order,
                           const std::vector<std::uint32_t>& subset, const std::vector<std::uint32_t>& colours,
                           std::size_t workers);

// The "splat_gauss" sprite: 64 × 64 RGBA8, white, premultiplied, edge at 3 σ.
inline constexpr int kSplatSpriteSide = 64;
std::vector<std::uint8_t> splat_sprite_pixels();

} // namespace vorn
