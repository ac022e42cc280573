#include "core/view3d/ground_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/view3d/obj_mesh.h"
#include "core/view3d/splat_scene.h"

namespace vorn {

namespace {

constexpr float kGroundNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kGroundEmpty = std::numeric_limits<float>::infinity();
constexpr std::size_t kGroundSlots = 8;

struct GroundTransform {
    std::array<double, 9> a;
    std::array<double, 3> t;
    Vec3d operator()(const std::array<float, 3>& p) const {
        return {a[0] * p[0] + a[3] * p[1] + a[6] * p[2] + t[0], a[1] * p[0] + a[4] * p[1] + a[7] * p[2] + t[1],
                a[2] * p[0] + a[5] * p[1] + a[8] * p[2] + t[2]};
    }
};

// Only finite heights ever enter a slot and every one fills an empty slot
// first, so a cell's finite slots number min(points, 8): fewer than 4 finite
// slots is fewer than 4 points. The height is then the second highest of
// the slots kept (the slot at F − 2 in ascending order).
float ground_cell_height(const float* slots) {
    float top = -kGroundEmpty, second = -kGroundEmpty;
    int finite = 0;
    for (std::size_t k = 0; k < kGroundSlots; ++k) {
        const float v = slots[k];
        if (v == kGroundEmpty) continue;
        ++finite;
        if (v >= top) {
            second = top;
            top = v;
        } else if (v > second) {
            second = v;
        }
    }
    return finite < 4 ? kGroundNaN : second;
}

} // namespace

GroundGridBuild start_ground_grid(double xmin, double xmax, double ymin, double ymax) {
    GroundGridBuild b;
    GroundGrid& g = b.grid;
    g.x0 = xmin - 60;
    g.y0 = ymin - 60;
    b.x1 = xmax + 60;
    b.y1 = ymax + 60;
    const double w = b.x1 - g.x0, h = b.y1 - g.y0;
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) {
        // An extent that cannot be gridded: one unknown cell, no point inside.
        g.heights.assign(1, kGroundNaN);
        b.x1 = g.x0;
        b.y1 = g.y0;
        b.slots.assign(kGroundSlots, kGroundEmpty);
        return b;
    }
    // The second test only matters for a strip far longer than wide (absurd
    // fixes), where rounding each side up could multiply the cells.
    while ((w / g.cell) * (h / g.cell) > kGroundMaxCells ||
           std::ceil(w / g.cell) * std::ceil(h / g.cell) > 2 * kGroundMaxCells)
        g.cell *= 1.5;
    g.nx = std::max<std::size_t>(1, std::size_t(std::ceil(w / g.cell)));
    g.ny = std::max<std::size_t>(1, std::size_t(std::ceil(h / g.cell)));
    const std::size_t cells = g.nx * g.ny;
    b.slots.assign(cells * kGroundSlots, kGroundEmpty);
    return b;
}

namespace {

// The cell p falls in, when it is ground inside the grid.
inline std::optional<std::size_t> ground_cell_of(const GroundGridBuild& b, const Vec3d& p) {
    const GroundGrid& g = b.grid;
    if (!std::isfinite(p[2])) return std::nullopt;
    if (!(p[0] >= g.x0 && p[0] < b.x1 && p[1] >= g.y0 && p[1] < b.y1)) return std::nullopt;
    const std::size_t i = std::min(g.nx - 1, std::size_t((p[0] - g.x0) / g.cell));
    const std::size_t j = std::min(g.ny - 1, std::size_t((p[1] - g.y0) / g.cell));
    return i + g.nx * j;
}

// z replaces the cell's highest slot (the first of equal highest ones) when
// lower: the slots end up holding the eight lowest heights.
inline void ground_keep_lowest(float* slots, float z) {
#if defined(__SSE2__)
    const __m128 a = _mm_loadu_ps(slots), b = _mm_loadu_ps(slots + 4);
    __m128 top = _mm_max_ps(a, b);
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(2, 3, 0, 1)));
    // Slots are never NaN (only finite heights and ±inf enter), so the
    // maximum equals one of them and the mask is never empty.
    if (!(_mm_cvtss_f32(top) > z)) return;
    const int at = _mm_movemask_ps(_mm_cmpeq_ps(a, top)) | _mm_movemask_ps(_mm_cmpeq_ps(b, top)) << 4;
    slots[__builtin_ctz(unsigned(at))] = z;
#else
    std::size_t top = 0;
    for (std::size_t k = 1; k < kGroundSlots; ++k)
        if (slots[k] > slots[top]) top = k;
    if (slots[top] > z) slots[top] = z;
#endif
}

// The body of insert_ground_sample, inlined into the model's loop.
inline void ground_insert(GroundGridBuild& b, const Vec3d& p) {
    if (const auto cell = ground_cell_of(b, p)) ground_keep_lowest(&b.slots[*cell * kGroundSlots], float(p[2]));
}

// Every point given in order, as ground_insert would take them one by one.
// The slot array is far larger than the caches and the points land in it at
// random: a batch's cells are found and their slots fetched ahead, so the
// memory waits overlap instead of coming one after another.
template <class PointAt>
void ground_insert_all(GroundGridBuild& b, std::size_t n, const PointAt& point_at) {
    constexpr std::size_t kBatch = 32;
    std::size_t cells[kBatch];
    float heights[kBatch];
    for (std::size_t first = 0; first < n; first += kBatch) {
        const std::size_t last = std::min(n, first + kBatch);
        std::size_t m = 0;
        for (std::size_t i = first; i < last; ++i) {
            const std::optional<Vec3d> p = point_at(i);
            if (!p) continue;
            const auto cell = ground_cell_of(b, *p);
            if (!cell) continue;
            const float* slots = &b.slots[*cell * kGroundSlots];
            __builtin_prefetch(slots, 1);
            __builtin_prefetch(slots + kGroundSlots - 1, 1);
            cells[m] = *cell;
            heights[m] = float((*p)[2]);
            ++m;
        }
        for (std::size_t k = 0; k < m; ++k) ground_keep_lowest(&b.slots[cells[k] * kGroundSlots], heights[k]);
    }
}

} // namespace

void insert_ground_sample(GroundGridBuild& b, const Vec3d& p) { ground_insert(b, p); }

namespace {

// One pass with `before` as the copy of the heights it reads, so that the
// passes of one grid share one buffer.
void ground_fill_pass_with(GroundGrid& g, std::vector<float>& before) {
    before = g.heights;
    for (std::size_t j = 0; j < g.ny; ++j)
        for (std::size_t i = 0; i < g.nx; ++i) {
            const std::size_t at = i + j * g.nx;
            if (std::isfinite(before[at])) continue;
            double sum = 0;
            int n = 0;
            const auto take = [&](std::size_t k) {
                if (std::isfinite(before[k])) {
                    sum += before[k];
                    ++n;
                }
            };
            if (i > 0) take(at - 1);
            if (i + 1 < g.nx) take(at + 1);
            if (j > 0) take(at - g.nx);
            if (j + 1 < g.ny) take(at + g.nx);
            g.heights[at] = n > 0 ? float(sum / n) : kGroundNaN;
        }
}

} // namespace

void ground_fill_pass(GroundGrid& g) {
    std::vector<float> before;
    ground_fill_pass_with(g, before);
}

GroundGrid finish_ground_grid(GroundGridBuild b) {
    GroundGrid g = std::move(b.grid);
    const std::size_t cells = b.slots.size() / kGroundSlots;
    g.heights.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) g.heights[c] = ground_cell_height(&b.slots[c * kGroundSlots]);
    std::vector<float> before;
    for (int pass = 0; pass < 3; ++pass) ground_fill_pass_with(g, before);
    return g;
}

GroundGrid build_model_ground(const std::vector<Vec3d>& track, const Vec3d& target, const std::array<double, 9>& a,
                              const std::array<double, 3>& t, const SplatScene* scene, const TexturedMesh* mesh) {
    double xmin = target[0] - 150, xmax = target[0] + 150, ymin = target[1] - 150, ymax = target[1] + 150;
    if (!track.empty()) {
        xmin = ymin = std::numeric_limits<double>::infinity();
        xmax = ymax = -std::numeric_limits<double>::infinity();
        for (const Vec3d& p : track) {
            xmin = std::min(xmin, p[0]);
            xmax = std::max(xmax, p[0]);
            ymin = std::min(ymin, p[1]);
            ymax = std::max(ymax, p[1]);
        }
    }
    GroundGridBuild b = start_ground_grid(xmin, xmax, ymin, ymax);
    const GroundTransform to_scene{a, t};
    if (mesh)
        ground_insert_all(b, mesh->vertices.size(),
                          [&](std::size_t i) { return std::optional(to_scene(mesh->vertices[i].position)); });
    if (scene) {
        const std::size_t n = std::min(scene->centres.size(), scene->colours.size());
        ground_insert_all(b, n, [&](std::size_t i) -> std::optional<Vec3d> {
            if ((scene->colours[i] >> 24) < 100) return std::nullopt;
            return to_scene(scene->centres[i]);
        });
    }
    return finish_ground_grid(std::move(b));
}

double ground_height_at(const GroundGrid* grid, double x, double y, double z) {
    if (!grid || grid->heights.size() != grid->nx * grid->ny) return z;
    const GroundGrid& g = *grid;
    const double gx = (x - g.x0) / g.cell - 0.5, gy = (y - g.y0) / g.cell - 0.5;
    if (!std::isfinite(gx) || !std::isfinite(gy)) return z;
    const double fi = std::floor(gx), fj = std::floor(gy);
    const auto at = [&](double i, double j) -> double {
        if (i < 0 || j < 0 || i >= double(g.nx) || j >= double(g.ny)) return std::nan("");
        return g.heights[std::size_t(i) + std::size_t(j) * g.nx];
    };
    const double h00 = at(fi, fj), h10 = at(fi + 1, fj), h01 = at(fi, fj + 1), h11 = at(fi + 1, fj + 1);
    const bool all = std::isfinite(h00) && std::isfinite(h10) && std::isfinite(h01) && std::isfinite(h11);
    if (all) {
        const double fx = gx - fi, fy = gy - fj;
        return (1 - fy) * ((1 - fx) * h00 + fx * h10) + fy * ((1 - fx) * h01 + fx * h11);
    }
    double sum = 0;
    int n = 0;
    for (double h : {h00, h10, h01, h11})
        if (std::isfinite(h)) {
            sum += h;
            ++n;
        }
    return n > 0 ? sum / n : z;
}

bool ground_rebuild_due(bool ground_on, bool model_shown, std::uint64_t grid_generation,
                        std::uint64_t placement_generation,
                        const std::optional<std::chrono::steady_clock::time_point>& placement_changed_at,
                        std::chrono::steady_clock::time_point now) {
    if (!ground_on || !model_shown || grid_generation == placement_generation) return false;
    return !placement_changed_at || now - *placement_changed_at >= std::chrono::milliseconds(400);
}

} // namespace vorn
