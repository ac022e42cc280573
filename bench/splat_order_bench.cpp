// The splat window's processor work. Goals: the sort job on 2,500,000
// splats within 0.3× a std::stable_sort of the same depths; the painter mesh
// of the default 300,000-splat budget on all threads against one (speed-up
// reported); a frame whose mesh key is unchanged within 2 % of a rebuild.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

#include "core/view3d/splat_order.h"

namespace {

using namespace vorn;

// The fixed seed makes the scene repeat from run to run. The three arrays run in parallel, entry i
// of each describing splat i, and the braces fix the draws in left-to-right order.
SplatScene bench_scene(std::size_t n) {
    SplatScene s;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xy(-200, 200), h(0, 20), sc(0.02f, 0.4f);
    s.centres.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.centres.push_back({xy(rng), h(rng), xy(rng)});
        s.covariances.push_back(splat_covariance({1, 0.1f, 0.2f, 0.1f}, {sc(rng), sc(rng), sc(rng)}));
        s.colours.push_back(0xC0806040u);
    }
    return s;
}

// Built once and shared, so that both sort benchmarks order the same centres.
const SplatScene& big_scene() {
    static const SplatScene s = bench_scene(2'500'000);
    return s;
}

void BM_SortJob(benchmark::State& state) {
    const SplatScene& s = big_scene();
    const auto subset = splat_subset(s.centres.size(), 0);
    // The direction must stay equal to the weights in BM_StableSortOfDepths, or the two timings no
    // longer compare the same depths.
    for (auto _ : state) benchmark::DoNotOptimize(splat_depth_order(s.centres, subset, {0.3, 0.4, 0.866}));
}
BENCHMARK(BM_SortJob)->Unit(benchmark::kMillisecond);

void BM_StableSortOfDepths(benchmark::State& state) {
    const SplatScene& s = big_scene();
    // Depths are worked out ahead of the loop, so only the index reset and the sort are timed. A
    // centre at (10, 5, 100) has depth 3 + 2 + 86.6 = 91.6.
    std::vector<float> depth(s.centres.size());
    for (std::size_t i = 0; i < depth.size(); ++i)
        depth[i] = float(0.3 * s.centres[i][0] + 0.4 * s.centres[i][1] + 0.866 * s.centres[i][2]);
    std::vector<std::uint32_t> order(depth.size());
    for (auto _ : state) {
        // Without this reset, later iterations would sort an order that is already sorted.
        std::iota(order.begin(), order.end(), 0u);
        // Largest depth first; equal depths keep their index order.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return depth[a] > depth[b]; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StableSortOfDepths)->Unit(benchmark::kMillisecond);

struct MeshInputs {
    SplatScene scene = bench_scene(1'200'000);
    // Reads scene, so it has to stay declared after it: members are initialised in declaration
    // order.
    std::vector<std::uint32_t> subset = splat_subset(scene.centres.size(), 300'000);
    SplatTransformCache cache;
    std::vector<std::uint32_t> order;
    SceneCamera cam;
    MeshInputs() {
        // A quarter turn about the first axis, which lays the scene's height (0 to 20) along the
        // third axis, the one the eye is raised on.
        const Mat3d a{1, 0, 0, 0, 0, -1, 0, 1, 0};
        refresh_splat_transforms(cache, scene, subset, a, {0, 0, 0}, 1, splat_worker_count());
        order = splat_depth_order(scene.centres, subset, {0, 0, 1});
        // From here the forward direction meets height 0 after about 275 units, near y = -2, so
        // the camera looks at the middle of the scene.
        cam.eye = {0, -250, 120};
        cam.forward = {0, 0.9, -0.436};
        cam.right = {1, 0, 0};
        cam.up = {0, 0.436, 0.9};
        cam.focal = 700;
        // The middle of the 1280 × 720 area that the mesh benchmarks pass in; change them
        // together.
        cam.centre = {640, 360};
    }
};
MeshInputs& mesh_inputs() {
    static MeshInputs m;
    return m;
}

void BM_MeshBuild(benchmark::State& state) {
    MeshInputs& m = mesh_inputs();
    // Argument 0 stands for splat_worker_count(), other values for themselves. If that count is 1,
    // both runs do the same work and carry the label "one thread".
    const std::size_t workers = state.range(0) == 0 ? splat_worker_count() : std::size_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(build_splat_mesh(m.cam, {0, 0, 1280, 720}, 1, m.cache, m.order, m.subset,
                                                  m.scene.colours, workers));
    state.SetLabel(workers == 1 ? "one thread" : "all threads");
}
BENCHMARK(BM_MeshBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The frame with an unchanged key: the key compared, then the cached mesh
// copied out as the painter takes it (compare with BM_MeshBuild on all threads).
void BM_UnchangedKeyFrame(benchmark::State& state) {
    MeshInputs& m = mesh_inputs();
    // Takes the same arguments as the call in the loop; if they differed, the comparison could
    // fail and the copy would be skipped.
    const std::uint64_t cached = splat_mesh_key(m.cam.eye, m.cam.forward, 1280, 720, 1, 1, m.subset.size());
    auto mesh = std::make_shared<const SplatMesh>(
        build_splat_mesh(m.cam, {0, 0, 1280, 720}, 1, m.cache, m.order, m.subset, m.scene.colours, 1));
    // Sized in advance, so the copy has room and no allocation is timed.
    std::vector<SplatVertex> painter(mesh->vertices.size());
    for (auto _ : state) {
        const bool same = splat_mesh_key(m.cam.eye, m.cam.forward, 1280, 720, 1, 1, m.subset.size()) == cached;
        if (same) std::copy(mesh->vertices.begin(), mesh->vertices.end(), painter.begin());
        benchmark::DoNotOptimize(painter.data());
    }
}
BENCHMARK(BM_UnchangedKeyFrame);

} // namespace
