#include "core/video360/renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace vorn::video360 {

namespace {

constexpr std::uint32_t kChunkRows = 4;

// A NaN channel (a degenerate layout) becomes 0 rather than an undefined conversion.
std::uint8_t to_byte(float c) {
    const float unit = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;
    return std::uint8_t(std::min(255, int(unit * 255 + 0.5f)));
}

void put(std::uint8_t* px, const Rgb& c) {
    px[0] = to_byte(c[0]);
    px[1] = to_byte(c[1]);
    px[2] = to_byte(c[2]);
    px[3] = 255;
}

// Fills rows [first, first + count) of `out` with `row_fn(row, pixels of that row)`:
// four-row chunks taken from one shared counter by `threads` workers.
template <class RowFn>
RgbaFrame render_rows(std::uint32_t width, std::uint32_t height, unsigned threads, const RowFn& row_fn) {
    RgbaFrame out;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * height * 4, 255);
    const std::uint32_t chunks = video360_chunk_count(height);
    const auto fill_chunk = [&](std::uint32_t chunk) {
        const std::uint32_t first = chunk * kChunkRows, last = std::min(height, first + kChunkRows);
        for (std::uint32_t row = first; row < last; ++row)
            row_fn(row, out.pixels.data() + std::size_t(row) * width * 4);
    };
    if (threads <= 1 || chunks <= 1) {
        for (std::uint32_t c = 0; c < chunks; ++c) fill_chunk(c);
        return out;
    }
    std::atomic<std::uint32_t> next{0};
    std::mutex error_lock;
    std::exception_ptr error;
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                try {
                    for (std::uint32_t c = next++; c < chunks; c = next++) fill_chunk(c);
                } catch (...) {
                    const std::lock_guard lock(error_lock);
                    if (!error) error = std::current_exception();
                }
            });
    }  // joined here
    if (error) std::rethrow_exception(error);
    return out;
}

Vec3 unit(const Vec3& v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 0)) return v;
    return {v[0] / len, v[1] / len, v[2] / len};
}

// The colour of a pixel followed by its ray.
Rgb by_ray(const EacLayout& layout, Frames frames, const StitchParams* stitch, const Vec3& ray, std::uint8_t& hint) {
    if (stitch) return stitched_sample_rgb(layout, frames, unit(ray), *stitch);
    return eac_sample_rgb(layout, frames, ray, hint);
}

Video360Params params_of(std::uint32_t width, std::uint32_t height, std::uint32_t size, std::uint32_t pitch,
                         std::uint32_t first, const std::optional<StitchParams>& stitch,
                         const std::optional<Quat>& correction, float yaw, float pitch_deg, float fov,
                         OutputSize out) {
    Video360Params p;
    p.correction = correction;
    if (stitch) p.seam = stitch->seam_x;
    p.width = width;
    p.height = height;
    p.face_size = size;
    p.face_pitch = pitch;
    p.face_x0 = first;
    p.yaw = yaw;
    p.pitch = pitch_deg;
    p.fov = fov;
    p.out_width = out.width;
    p.out_height = out.height;
    return p;
}

ViewRayBasis basis_of(const Video360Params& p) {
    return view_ray_basis(video360_orientation(p.correction, p.yaw, p.pitch), p.fov, p.out_width, p.out_height);
}

// A map of the view's size and rays, its entries still black.
Video360Map empty_map(const Video360Params& params) {
    Video360Map map;
    map.params = params;
    map.width = params.out_width;
    map.height = params.out_height;
    map.basis = basis_of(params);
    map.entries.resize(std::size_t(map.width) * map.height);
    return map;
}

// The cache rule shared by both entry points: the map when there is one,
// a new map on a second request, otherwise nothing (and the request noted).
template <class Build>
const Video360Map* cached_map(Video360Cache& cache, const Video360Params& p, const Build& build) {
    for (auto it = cache.maps.begin(); it != cache.maps.end(); ++it)
        if (it->params == p) {
            if (it != cache.maps.begin()) {
                Video360Map hit = std::move(*it);
                cache.maps.erase(it);
                cache.maps.push_front(std::move(hit));
            }
            return &cache.maps.front();
        }
    if (contains_video360_params(cache.pending, p)) {
        remove_matching_video360_params(cache.pending, p);
        cache.maps.push_front(build());
        while (cache.maps.size() > Video360Cache::kMaxMaps) cache.maps.pop_back();
        return &cache.maps.front();
    }
    cache.pending.push_front(p);
    while (cache.pending.size() > Video360Cache::kMaxPending) cache.pending.pop_back();
    return nullptr;
}

} // namespace

bool contains_video360_params(const std::deque<Video360Params>& pending, const Video360Params& p) {
    return std::find(pending.begin(), pending.end(), p) != pending.end();
}

void remove_matching_video360_params(std::deque<Video360Params>& pending, const Video360Params& p) {
    std::erase(pending, p);
}

std::uint32_t video360_chunk_count(std::uint32_t height) { return (height + kChunkRows - 1) / kChunkRows; }

unsigned video360_thread_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min(n, 8u);
}

Video360Map build_eac_map(const EacLayout& layout, const Video360Params& params, const StitchParams* stitch) {
    Video360Map map = empty_map(params);
    const float size = float(layout.face_size);
    const float zone = size * 18.75f / 90;
    for (std::uint32_t row = 0; row < map.height; ++row) {
        std::uint8_t hint = kNoHint;
        for (std::uint32_t col = 0; col < map.width; ++col) {
            Video360MapEntry& e = map.entries[std::size_t(row) * map.width + col];
            const Aim a = eac_direction_to_pixel(layout, map.basis.ray(col, row), hint);
            if (a.face < 0) {
                e.track = Video360MapEntry::kBlack;
                continue;
            }
            const tesk::proj::Face& face = layout.faces[std::size_t(a.face)];
            bool by_ray = 1 - std::max(std::fabs(a.eu), std::fabs(a.ev)) < kEdgeBand;
            if (!by_ray && stitch && face.number < 6 && stitch->seam_x[face.number]) {
                const float v = *stitch->seam_x[face.number], xf = a.px - a.x0;
                by_ray = xf >= v - 0.15f * size - 1 && xf < v + zone + 1;
            }
            if (by_ray || face.track >= Video360MapEntry::kBlack) {
                e.track = Video360MapEntry::kByRay;
                continue;
            }
            e = {a.px, a.py, std::uint8_t(face.track)};
        }
    }
    return map;
}

Video360Map build_lrv_map(const Nv12Frame& frame, const Video360Params& params) {
    Video360Map map = empty_map(params);
    const float w = float(frame.width), h = float(frame.height);
    for (std::uint32_t row = 0; row < map.height; ++row)
        for (std::uint32_t col = 0; col < map.width; ++col) {
            const auto xy = lrv_pixel(map.basis.ray(col, row), w, h);
            map.entries[std::size_t(row) * map.width + col] = {xy[0], xy[1], 0};
        }
    return map;
}

RgbaFrame video360_parallel_rows(const Video360Map& map, const EacLayout* layout, Frames frames,
                                 const StitchParams* stitch, unsigned threads) {
    // The frame each track reads, looked up once: a missing track reads the first.
    std::array<const Nv12Frame*, 254> source{};
    for (std::size_t t = 0; t < source.size() && !frames.empty(); ++t) {
        const Nv12Frame& f = frames[t < frames.size() ? t : 0];
        source[t] = nv12_frame_usable(f) ? &f : nullptr;
    }
    return render_rows(map.width, map.height, threads, [&](std::uint32_t row, std::uint8_t* px) {
        std::uint8_t hint = kNoHint;
        const Video360MapEntry* e = map.entries.data() + std::size_t(row) * map.width;
        for (std::uint32_t col = 0; col < map.width; ++col, ++e, px += 4) {
            if (e->track < Video360MapEntry::kBlack) {
                const Nv12Frame* f = source[e->track];
                Rgb c{0, 0, 0};
                if (f && !nv12_sample_interior(*f, e->x, e->y, c)) c = f->sample_rgb(e->x, e->y);
                put(px, c);
            } else if (e->track == Video360MapEntry::kByRay && layout) {
                put(px, by_ray(*layout, frames, stitch, map.basis.ray(col, row), hint));
            } else {
                put(px, {0, 0, 0});
            }
        }
    });
}

RgbaFrame render_video360_view_parallel(const ViewRayBasis& basis, std::uint32_t width, std::uint32_t height,
                                        const EacLayout& layout, Frames frames, const StitchParams* stitch,
                                        unsigned threads) {
    return render_rows(width, height, threads, [&](std::uint32_t row, std::uint8_t* px) {
        std::uint8_t hint = kNoHint;
        for (std::uint32_t col = 0; col < width; ++col, px += 4)
            put(px, by_ray(layout, frames, stitch, basis.ray(col, row), hint));
    });
}

RgbaFrame video360_process_frame(Video360Cache& cache, const EacLayout& layout, Frames frames,
                                 std::uint32_t requested_width, std::uint32_t requested_height,
                                 const std::optional<StitchParams>& stitch, const std::optional<Quat>& correction,
                                 float yaw, float pitch, float fov) {
    const OutputSize out = video360_output_size(requested_width, requested_height);
    const Video360Params p = params_of(layout.strip_width, layout.strip_height, layout.face_size, layout.face_pitch,
                                       layout.face_x0, stitch, correction, yaw, pitch, fov, out);
    const StitchParams* s = stitch ? &*stitch : nullptr;
    const unsigned threads = video360_thread_count();
    if (const Video360Map* map = cached_map(cache, p, [&] { return build_eac_map(layout, p, s); }))
        return video360_parallel_rows(*map, &layout, frames, s, threads);
    return render_video360_view_parallel(basis_of(p), out.width, out.height, layout, frames, s, threads);
}

std::optional<RgbaFrame> video360_render_proxy_view(Video360Cache& cache, Frames frames, float yaw, float pitch,
                                                    float fov, std::uint32_t requested_width,
                                                    std::uint32_t requested_height,
                                                    const std::optional<Quat>& correction) {
    if (frames.empty() || frames[0].width == 0 || frames[0].data.empty()) return std::nullopt;
    const Nv12Frame& frame = frames[0];
    const OutputSize out = video360_output_size(requested_width, requested_height);
    const Video360Params p =
        params_of(frame.width, frame.height, 0, 0, 0, std::nullopt, correction, yaw, pitch, fov, out);
    const unsigned threads = video360_thread_count();
    if (const Video360Map* map = cached_map(cache, p, [&] { return build_lrv_map(frame, p); }))
        return video360_parallel_rows(*map, nullptr, frames.first(1), nullptr, threads);
    const Video360Map once = build_lrv_map(frame, p);
    return video360_parallel_rows(once, nullptr, frames.first(1), nullptr, threads);
}

} // namespace vorn::video360
