/*
 * Turns a splat scene into a far-to-near mesh of textured quads on the processor. A subset of
 * scene indices is chosen first; the sort worker orders positions within it, and the transform
 * cache holds world positions and covariances by the same positions. The mesh builder walks that
 * order, projects the cached splats and joins the chunks' quads. The cache must be refreshed for
 * the subset before a mesh is built from it, and a position becomes a scene index through
 * subset[position].
 */
#include "core/view3d/splat_order.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vorn {

namespace {

constexpr int kSortBuckets = 4096;
constexpr double kSplatNear = 0.1;      // m: nearer splats are not drawn
constexpr double kSplatMargin = 120.0;  // points outside the view still drawn
constexpr double kSplatBlur = 0.15;     // square points added to the footprint

double splat_dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::uint64_t sip_rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1; v1 = sip_rotl(v1, 13); v1 ^= v0; v0 = sip_rotl(v0, 32);
    v2 += v3; v3 = sip_rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = sip_rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = sip_rotl(v1, 17); v1 ^= v2; v2 = sip_rotl(v2, 32);
}

// Alpha, from 0 to 255, replaces the colour's own top byte. A channel of 200 at alpha 127.9 gives
// a = 127 and 200 · 127 / 255 = 99.6, stored as 100.
std::uint32_t splat_premultiplied(std::uint32_t colour, double alpha) {
    const std::uint32_t a = std::uint32_t(std::min(255.0, std::floor(alpha)));
    if (a == 255) return (colour & 0x00FFFFFFu) | 0xFF000000u;
    std::uint32_t out = a << 24;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t c = (colour >> (8 * k)) & 0xFF;
        out |= std::uint32_t(std::lround(double(c) * a / 255.0)) << (8 * k);
    }
    return out;
}

} // namespace

std::vector<std::uint32_t> splat_subset(std::size_t count, std::uint64_t budget) {
    std::uint64_t step = 1;
    // Rounding up keeps the result within the budget: 10 splats with a budget of 4 give step 3 and
    // indices 0, 3, 6, 9, where step 2 would give five.
    if (budget != 0) step = std::max<std::uint64_t>(1, (std::uint64_t(count) + budget - 1) / budget);
    step = std::min<std::uint64_t>(step, std::numeric_limits<std::uint32_t>::max());
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t((count + step - 1) / step));
    for (std::uint64_t i = 0; i < count; i += step) out.push_back(std::uint32_t(i));
    return out;
}

std::vector<std::uint32_t> splat_depth_order(const std::vector<std::array<float, 3>>& centres,
                                             const std::vector<std::uint32_t>& subset, const Vec3d& d) {
    const std::size_t n = subset.size();
    std::vector<float> depth(n);
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < n; ++j) {
        const auto& c = centres[subset[j]];
        const double z = d[0] * c[0] + d[1] * c[1] + d[2] * c[2];
        depth[j] = float(z);
        if (z < lo) lo = z;  // NaN compares false both ways
        if (z > hi) hi = z;
    }
    // Equal depths, an empty subset or all-NaN depths leave hi no greater than lo; scale 0 then
    // puts everything in bucket 0, in subset order.
    const double scale = hi > lo ? (kSortBuckets - 1) / (hi - lo) : 0.0;
    std::vector<std::uint16_t> keys(n);
    std::vector<std::uint32_t> count(kSortBuckets, 0);
    for (std::size_t j = 0; j < n; ++j) {
        // With depths from 2 to 10 the scale is 511.875: depth 6 gives 2047.5 and key 2047, depth
        // 10 gives key 4095. The bounds are tested before the cast because converting an
        // out-of-range double is undefined.
        const double k = std::floor(scale * (double(depth[j]) - lo));
        std::uint16_t key = 0;
        if (k >= kSortBuckets - 1) key = kSortBuckets - 1;
        else if (k > 0) key = std::uint16_t(k);  // negative and NaN stay 0
        keys[j] = key;
        ++count[key];
    }
    // The deepest bucket first: far to near.
    std::vector<std::uint32_t> offset(kSortBuckets, 0);
    // Each bucket starts after all deeper ones: with 3 splats in bucket 4095 and 2 in 4094, the
    // starts are 0, 3 and, for 4093, 5.
    for (int k = kSortBuckets - 2; k >= 0; --k) offset[k] = offset[k + 1] + count[k + 1];
    std::vector<std::uint32_t> order(n);
    // Walking j upwards while advancing the bucket's offset keeps ties in subset order. The value
    // stored is the position j, not subset[j].
    for (std::size_t j = 0; j < n; ++j) order[offset[keys[j]]++] = std::uint32_t(j);
    return order;
}

// The request is taken by value, so its shared pointers hold the scene and subset while the thread
// sorts.
void splat_sort_worker(SplatSortRequest request) {
    SplatOrder out;
    out.by_position = splat_depth_order(request.scene->centres, *request.subset, request.model_direction);
    auto by_index = std::make_shared<std::vector<std::uint32_t>>(out.by_position.size());
    for (std::size_t k = 0; k < out.by_position.size(); ++k) (*by_index)[k] = (*request.subset)[out.by_position[k]];
    out.by_index = std::move(by_index);
    out.forward = request.forward;
    out.eye = request.eye;
    out.placement_generation = request.placement_generation;
    out.subset_length = request.subset_length;
    request.reply.send(std::move(out));
}

std::size_t splat_worker_count() {
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return 4;
    return std::clamp<std::size_t>(n, 1, 8);
}

bool refresh_splat_transforms(SplatTransformCache& cache, const SplatScene& scene,
                              const std::vector<std::uint32_t>& subset, const Mat3d& a,
                              const std::array<double, 3>& t, std::uint64_t generation, std::size_t workers) {
    // Generation and length stand for the whole input, so a change in a, t or the scene needs a
    // new generation.
    if (cache.generation == generation && cache.length == subset.size()) return false;
    cache.positions.resize(subset.size());
    cache.covariances.resize(subset.size());
    run_splat_chunks(subset.size(), workers, [&](std::size_t first, std::size_t last, std::size_t) {
        for (std::size_t i = first; i < last; ++i) {
            const std::uint32_t s = subset[i];
            const auto& c = scene.centres[s];
            for (int r = 0; r < 3; ++r)
                cache.positions[i][r] = float(a[r] * c[0] + a[3 + r] * c[1] + a[6 + r] * c[2] + t[r]);
            cache.covariances[i] = transform_splat_covariance(a, scene.covariances[s]);
        }
    });
    // Recorded after the chunks have joined; a fault rethrown above skips this, so the new
    // generation is not marked as done.
    cache.generation = generation;
    cache.length = subset.size();
    return true;
}

std::uint64_t siphash13(const std::uint8_t* data, std::size_t len) {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;
    const std::size_t whole = len / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        for (int k = 0; k < 8; ++k) m |= std::uint64_t(data[i + std::size_t(k)]) << (8 * k);
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The last word has the low byte of the length on top and up to 7 leftover bytes below. For 88
    // bytes nothing is left over and it is 88 << 56.
    std::uint64_t last = std::uint64_t(len & 0xFF) << 56;
    for (std::size_t k = 0; k < len - whole; ++k) last |= std::uint64_t(data[whole + k]) << (8 * k);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t splat_mesh_key(const Vec3d& eye, const Vec3d& forward, float view_w, float view_h, float size_multiplier,
                             std::uint64_t placement_generation, std::size_t subset_length) {
    // Rounding makes small moves share a key: the eye goes in 2 cm steps, so 1.004 m gives 50 and
    // 1.011 m gives 51, and the direction in steps of 0.00005.
    const std::int64_t values[11] = {
        std::llround(eye[0] * 50), std::llround(eye[1] * 50), std::llround(eye[2] * 50),
        std::llround(forward[0] * 20000), std::llround(forward[1] * 20000), std::llround(forward[2] * 20000),
        std::int64_t(view_w), std::int64_t(view_h), std::int64_t(std::floor(double(size_multiplier) * 100)),
        std::int64_t(placement_generation), std::int64_t(subset_length)};
    std::uint8_t bytes[sizeof values];
    for (int i = 0; i < 11; ++i)
        for (int k = 0; k < 8; ++k) bytes[8 * i + k] = std::uint8_t(std::uint64_t(values[i]) >> (8 * k));
    return siphash13(bytes, sizeof bytes);
}

void project_splat(const SceneCamera& cam, const SplatViewRect& view, float size_multiplier,
                   const std::array<float, 3>& position, const std::array<float, 6>& cov, std::uint32_t colour,
                   SplatMesh& out) {
    const Vec3d q{double(position[0]) - cam.eye[0], double(position[1]) - cam.eye[1], double(position[2]) - cam.eye[2]};
    const double z = splat_dot(q, cam.forward);
    // Written as a negation so that a NaN depth is rejected too.
    if (!(z > kSplatNear)) return;
    const double x = splat_dot(q, cam.right), y = splat_dot(q, cam.up);
    const double f = cam.focal;
    const float scx = float(cam.centre[0] + f * x / z), scy = float(cam.centre[1] - f * y / z);
    if (!(scx >= view.left - kSplatMargin && scx <= view.right + kSplatMargin && scy >= view.top - kSplatMargin &&
          scy <= view.bottom + kSplatMargin))
        return;
    const double s = f / z;
    Vec3d j1, j2;
    for (int k = 0; k < 3; ++k) {
        // j1 and j2 are the derivatives of screen x and upward screen y with respect to world
        // position; through them the 3D covariance becomes a 2×2 screen one.
        j1[k] = s * (cam.right[k] - cam.forward[k] * x / z);
        j2[k] = s * (cam.up[k] - cam.forward[k] * y / z);
    }
    const double sxx = cov[0], sxy = cov[1], sxz = cov[2], syy = cov[3], syz = cov[4], szz = cov[5];
    const auto quad = [&](const Vec3d& u, const Vec3d& v) {
        return u[0] * (sxx * v[0] + sxy * v[1] + sxz * v[2]) + u[1] * (sxy * v[0] + syy * v[1] + syz * v[2]) +
               u[2] * (sxz * v[0] + syz * v[1] + szz * v[2]);
    };
    const double k2 = double(size_multiplier) * double(size_multiplier);
    // The multiplier scales radii, hence its square here. The blur goes on the diagonal alone: a
    // zero covariance still gets a radius of 3 · √0.15, about 1.16 points.
    const double a = k2 * quad(j1, j1) + kSplatBlur, b = k2 * quad(j1, j2), c = k2 * quad(j2, j2) + kSplatBlur;
    // Eigenvalues of [[a, b], [b, c]]: a = 5, b = 2, c = 2 give mid 3.5 and sd 2.5, so 6 and 1,
    // with (4, -2) as the axis before it is normalised.
    const double mid = (a + c) / 2, sd = std::sqrt(((a - c) / 2) * ((a - c) / 2) + b * b);
    const double l1 = std::max(mid + sd, 1e-8), l2 = std::max(mid - sd, 1e-8);
    // (λ1 − c, b) is the major axis with y up; the screen's y runs down.
    double vx = l1 - c, vy = -b;
    const double len = std::sqrt(vx * vx + vy * vy);
    // The vector vanishes when b is 0 and c is at least a; the major axis is then the vertical
    // one, or any direction for a circle.
    if (len >= 1e-12) {
        vx /= len;
        vy /= len;
    } else {
        vx = 0;
        vy = 1;
    }
    SplatFootprint fp = splat_footprint(3 * std::sqrt(l1), 3 * std::sqrt(l2), double(colour >> 24));
    if (!fp.drawn) return;
    const std::uint32_t col = splat_premultiplied(colour, fp.alpha);
    const double px = -vy, py = vx;  // perpendicular
    const auto base = std::uint32_t(out.vertices.size());
    const double ax = fp.e1 * vx, ay = fp.e1 * vy, bx = fp.e2 * px, by = fp.e2 * py;
    out.vertices.push_back({float(scx - ax - bx), float(scy - ay - by), 0, 0, col});
    out.vertices.push_back({float(scx + ax - bx), float(scy + ay - by), 1, 0, col});
    out.vertices.push_back({float(scx + ax + bx), float(scy + ay + by), 1, 1, col});
    out.vertices.push_back({float(scx - ax + bx), float(scy - ay + by), 0, 1, col});
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) out.indices.push_back(base + i);
}

SplatFootprint splat_footprint(double e1, double e2, double alpha) {
    SplatFootprint fp{e1, e2, alpha, false};
    if (e1 > 500 || (e2 < 0.5 && e1 > 60 * e2)) return fp;
    if (e1 < 0.9 || e2 < 0.9) {
        // Growing a radius divides alpha by the same factor, so e1 · e2 · alpha is unchanged:
        // radii 1.8 and 0.45 at alpha 100 become 1.8 and 0.9 at alpha 50.
        const double g1 = std::max(0.9 / e1, 1.0), g2 = std::max(0.9 / e2, 1.0);
        fp.alpha = alpha / (g1 * g2);
        fp.e1 = e1 * g1;
        fp.e2 = e2 * g2;
    }
    fp.drawn = fp.alpha >= 2;
    return fp;
}

SplatMesh build_splat_mesh(const SceneCamera& camera, const SplatViewRect& view, float size_multiplier,
                           const SplatTransformCache& cache, const std::vector<std::uint32_t>& order,
                           const std::vector<std::uint32_t>& subset, const std::vector<std::uint32_t>& colours,
                           std::size_t workers) {
    workers = std::max<std::size_t>(1, workers);
    // This must match the chunk length in run_splat_chunks, as the chunk number c picks the slot
    // in parts. An order of 10 on 4 workers gives chunks of 3, 3, 3 and 1.
    const std::size_t chunk = std::max<std::size_t>(1, (order.size() + workers - 1) / workers);
    std::vector<SplatMesh> parts((order.size() + chunk - 1) / chunk);
    run_splat_chunks(order.size(), workers, [&](std::size_t first, std::size_t last, std::size_t c) {
        SplatMesh& part = parts[c];
        part.vertices.reserve((last - first) * 4);
        part.indices.reserve((last - first) * 6);
        for (std::size_t k = first; k < last; ++k) {
            const std::uint32_t j = order[k];
            if (j >= cache.positions.size() || j >= subset.size()) continue;
            project_splat(camera, view, size_multiplier, cache.positions[j], cache.covariances[j], colours[subset[j]],
                          part);
        }
    });
    SplatMesh out;
    std::size_t nv = 0, ni = 0;
    for (const SplatMesh& p : parts) {
        nv += p.vertices.size();
        ni += p.indices.size();
    }
    out.vertices.reserve(nv);
    out.indices.reserve(ni);
    for (const SplatMesh& p : parts) {
        // Indices in a part count from its own first vertex: after a first part of 8 vertices,
        // index 0 of the second becomes 8.
        const auto base = std::uint32_t(out.vertices.size());
        out.vertices.insert(out.vertices.end(), p.vertices.begin(), p.vertices.end());
        for (std::uint32_t i : p.indices) out.indices.push_back(base + i);
    }
    return out;
}

std::vector<std::uint8_t> splat_sprite_pixels() {
    std::vector<std::uint8_t> px(std::size_t(kSplatSpriteSide) * kSplatSpriteSide * 4);
    for (int j = 0; j < kSplatSpriteSide; ++j)
        for (int i = 0; i < kSplatSpriteSide; ++i) {
            const double u = (i - 31.5) / 31.5, v = (j - 31.5) / 31.5, r2 = u * u + v * v;
            // exp(-4.5 r²) is a Gaussian that reaches 3 σ at r = 1, matching quads whose half-axes
            // are 3 σ. Alpha runs from 254 beside the middle to 2 near the rim.
            const std::uint8_t a = r2 < 1 ? std::uint8_t(std::min(255.0, std::floor(255 * std::exp(-4.5 * r2)))) : 0;
            std::memset(&px[(std::size_t(j) * kSplatSpriteSide + i) * 4], a, 4);
        }
    return px;
}

} // namespace vorn
