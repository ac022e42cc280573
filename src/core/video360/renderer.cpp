#include "core/video360/renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Four pixels read from one frame at once, when all four lie inside it: lane
// by lane the operations of nv12_sample_interior and put, in their order, so
// the bytes are the same.
bool put_four_interior(const Nv12Frame& f, const Video360MapEntry* e, std::uint8_t* px) {
    const __m128 x = _mm_setr_ps(e[0].x, e[1].x, e[2].x, e[3].x);
    const __m128 y = _mm_setr_ps(e[0].y, e[1].y, e[2].y, e[3].y);
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    const __m128 fx = _mm_sub_ps(x, half), fy = _mm_sub_ps(y, half);
    const __m128 cx = _mm_sub_ps(_mm_mul_ps(x, half), half), cy = _mm_sub_ps(_mm_mul_ps(y, half), half);
    const std::uint32_t hw = f.width / 2, hh = f.height / 2;
    __m128 ok = _mm_and_ps(_mm_cmpge_ps(fx, zero), _mm_cmpge_ps(fy, zero));
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(cx, zero), _mm_cmpge_ps(cy, zero)));
    ok = _mm_and_ps(ok, _mm_cmplt_ps(fx, _mm_set1_ps(float(f.width) - 1)));
    ok = _mm_and_ps(ok, _mm_cmplt_ps(fy, _mm_set1_ps(float(f.height) - 1)));
    ok = _mm_and_ps(ok, _mm_cmplt_ps(cx, _mm_set1_ps(float(hw) - 1)));
    ok = _mm_and_ps(ok, _mm_cmplt_ps(cy, _mm_set1_ps(float(hh) - 1)));
    if (_mm_movemask_ps(ok) != 0xF) return false;

    const __m128i ix = _mm_cvttps_epi32(fx), iy = _mm_cvttps_epi32(fy);
    const __m128i jx = _mm_cvttps_epi32(cx), jy = _mm_cvttps_epi32(cy);
    const __m128 tx = _mm_sub_ps(fx, _mm_cvtepi32_ps(ix)), ty = _mm_sub_ps(fy, _mm_cvtepi32_ps(iy));
    const __m128 sx = _mm_sub_ps(cx, _mm_cvtepi32_ps(jx)), sy = _mm_sub_ps(cy, _mm_cvtepi32_ps(jy));
    alignas(16) std::int32_t at[4][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), iy);
    _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), jx);
    _mm_store_si128(reinterpret_cast<__m128i*>(at[3]), jy);
    // Per lane, the four luma neighbours in one word, and the chroma pairs
    // (U, V, U, V) of the upper and the lower row in one word each.
    alignas(16) std::uint32_t luma4[4], upper[4], lower[4];
    const std::size_t stride = f.width, cstride = 2 * std::size_t(hw);
    const std::uint8_t* chroma_plane = f.data.data() + stride * f.height;
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t* luma = f.data.data() + std::size_t(at[1][k]) * stride + std::size_t(at[0][k]);
        std::uint16_t top = 0, bottom = 0;
        std::memcpy(&top, luma, 2);
        std::memcpy(&bottom, luma + stride, 2);
        luma4[k] = std::uint32_t(top) | std::uint32_t(bottom) << 16;
        const std::uint8_t* ch = chroma_plane + 2 * std::size_t(at[2][k]) + cstride * std::size_t(at[3][k]);
        std::memcpy(&upper[k], ch, 4);
        std::memcpy(&lower[k], ch + cstride, 4);
    }
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    // Byte j of each lane's word, as floats.
    const auto byte_of = [&](const std::uint32_t* words, int j) {
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
        return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, 8 * j), low_byte));
    };
    const auto lerp = [](__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a))); };
    const __m128 yv = lerp(lerp(byte_of(luma4, 0), byte_of(luma4, 1), tx), lerp(byte_of(luma4, 2), byte_of(luma4, 3), tx), ty);
    __m128 uv[2];
    for (int k = 0; k < 2; ++k) {
        const __m128 t = lerp(byte_of(upper, k), byte_of(upper, 2 + k), sx);
        const __m128 b = lerp(byte_of(lower, k), byte_of(lower, 2 + k), sx);
        uv[k] = _mm_sub_ps(lerp(t, b, sy), _mm_set1_ps(128.0f));
    }
    const __m128 one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f);
    const auto clamp_unit = [&](__m128 s) { return _mm_min_ps(_mm_max_ps(s, zero), one); };
    const auto byte = [&](__m128 s) {
        const __m128 unit = clamp_unit(clamp_unit(_mm_div_ps(s, full)));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(unit, full), half));
    };
    const __m128i r = byte(_mm_add_ps(yv, _mm_mul_ps(_mm_set1_ps(1.5748f), uv[1])));
    const __m128i g = byte(_mm_sub_ps(_mm_sub_ps(yv, _mm_mul_ps(_mm_set1_ps(0.1873f), uv[0])),
                                      _mm_mul_ps(_mm_set1_ps(0.4681f), uv[1])));
    const __m128i b = byte(_mm_add_ps(yv, _mm_mul_ps(_mm_set1_ps(1.8556f), uv[0])));
    const __m128i rgba = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                      _mm_or_si128(_mm_slli_epi32(b, 16), _mm_set1_epi32(std::int32_t(0xFF000000u))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), rgba);
    return true;
}
#else
bool put_four_interior(const Nv12Frame&, const Video360MapEntry*, std::uint8_t*) { return false; }
#endif

// The frame each track reads, looked up once: a missing track reads the
// first, an unusable frame none (black).
using Sources = std::array<const Nv12Frame*, Video360MapEntry::kEdge>;
Sources sources_of(Frames frames) {
    Sources source{};
    for (std::size_t t = 0; t < source.size() && !frames.empty(); ++t) {
        const Nv12Frame& f = frames[t < frames.size() ? t : 0];
        source[t] = nv12_frame_usable(f) ? &f : nullptr;
    }
    return source;
}

// One row of map entries into `px`: entries that read a track here, four at
// a time where they can; any other entry through other(col, entry, pixel).
template <class Other>
void sample_row(const Video360MapEntry* e, std::uint32_t width, const Sources& source, std::uint8_t* px,
                const Other& other) {
    for (std::uint32_t col = 0; col < width; ++col, ++e, px += 4) {
        if (e->track >= Video360MapEntry::kEdge) {
            other(col, *e, px);
            continue;
        }
        const Nv12Frame* f = source[e->track];
        if (f && col + 4 <= width && e[1].track == e->track && e[2].track == e->track && e[3].track == e->track &&
            put_four_interior(*f, e, px)) {
            col += 3;
            e += 3;
            px += 12;
            continue;
        }
        Rgb c{0, 0, 0};
        if (f && !nv12_sample_interior(*f, e->x, e->y, c)) c = f->sample_rgb(e->x, e->y);
        put(px, c);
    }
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

// The entry of a pixel that eac_sample_rgb reads from aim `a`.
void set_from_aim(Video360Map& map, Video360MapEntry& e, const EacLayout& layout, const Aim& a) {
    if (a.face < 0) {
        e.track = Video360MapEntry::kBlack;
        return;
    }
    const std::uint64_t track = layout.faces[std::size_t(a.face)].track;
    if (in_edge_band(a)) {
        e = {std::bit_cast<float>(std::uint32_t(map.edges.size())), 0, Video360MapEntry::kEdge};
        map.edges.push_back(eac_edge_sampling(layout, a));
    } else if (track < Video360MapEntry::kEdge) {
        e = {a.px, a.py, std::uint8_t(track)};
    } else {
        e.track = Video360MapEntry::kByRay;
    }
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
            const Vec3 ray = map.basis.ray(col, row);
            const Aim a = eac_direction_to_pixel(layout, ray, hint);
            if (a.face < 0) {
                e.track = Video360MapEntry::kBlack;
                continue;
            }
            const tesk::proj::Face& face = layout.faces[std::size_t(a.face)];
            if (!stitch) {
                set_from_aim(map, e, layout, a);
                continue;
            }
            bool by_ray = in_edge_band(a);
            if (!by_ray && face.number < 6 && stitch->seam_x[face.number]) {
                const float v = *stitch->seam_x[face.number], xf = a.px - a.x0;
                by_ray = xf >= v - 0.15f * size - 1 && xf < v + zone + 1;
            }
            if (!by_ray && face.track < Video360MapEntry::kEdge) {
                e = {a.px, a.py, std::uint8_t(face.track)};
                continue;
            }
            // What the stitched sampler does with the ray: the seam zones
            // stay with it, the rest is an ordinary view lookup.
            const Vec3 d = unit(ray);
            const tesk::proj::FaceUv at = layout.direction_to_face_uv(d);
            if (at.number == 255) {
                e.track = Video360MapEntry::kBlack;
            } else if (at.number < 6 && stitch->seam_x[at.number]) {
                e.track = Video360MapEntry::kByRay;
            } else {
                std::uint8_t none = kNoHint;
                set_from_aim(map, e, layout, eac_direction_to_pixel(layout, d, none));
            }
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
    const Sources source = sources_of(frames);
    return render_rows(map.width, map.height, threads, [&](std::uint32_t row, std::uint8_t* px) {
        std::uint8_t hint = kNoHint;
        sample_row(map.entries.data() + std::size_t(row) * map.width, map.width, source, px,
                   [&](std::uint32_t col, const Video360MapEntry& e, std::uint8_t* at) {
                       if (e.track == Video360MapEntry::kEdge)
                           put(at, eac_edge_rgb(map.edges[std::bit_cast<std::uint32_t>(e.x)], frames));
                       else if (e.track == Video360MapEntry::kByRay && layout)
                           put(at, by_ray(*layout, frames, stitch, map.basis.ray(col, row), hint));
                       else
                           put(at, {0, 0, 0});
                   });
    });
}

RgbaFrame render_video360_view_parallel(const ViewRayBasis& basis, std::uint32_t width, std::uint32_t height,
                                        const EacLayout& layout, Frames frames, const StitchParams* stitch,
                                        unsigned threads) {
    if (stitch)
        return render_rows(width, height, threads, [&](std::uint32_t row, std::uint8_t* px) {
            std::uint8_t hint = kNoHint;
            for (std::uint32_t col = 0; col < width; ++col, px += 4)
                put(px, by_ray(layout, frames, stitch, basis.ray(col, row), hint));
        });
    // Each row's aims become a row of map entries, read as a map is; the
    // pixels of the edge bands are drawn on the way.
    const Sources source = sources_of(frames);
    return render_rows(width, height, threads, [&](std::uint32_t row, std::uint8_t* px) {
        thread_local std::vector<Video360MapEntry> entries;
        entries.resize(width);
        std::uint8_t hint = kNoHint;
        for (std::uint32_t col = 0; col < width;) {
            float x[4], y[4];
            if (col + 4 <= width && eac_aim_four_interior(layout, basis, col, row, hint, x, y) &&
                layout.faces[hint].track < Video360MapEntry::kEdge) {
                const auto track = std::uint8_t(layout.faces[hint].track);
                for (int k = 0; k < 4; ++k) entries[col + std::uint32_t(k)] = {x[k], y[k], track};
                col += 4;
                continue;
            }
            Video360MapEntry& e = entries[col];
            const Aim a = eac_direction_to_pixel(layout, basis.ray(col, row), hint);
            if (a.face < 0) {
                e.track = Video360MapEntry::kBlack;
            } else if (in_edge_band(a)) {
                e.track = Video360MapEntry::kEdge;
                put(px + std::size_t(col) * 4, eac_edge_rgb(eac_edge_sampling(layout, a), frames));
            } else if (const std::uint64_t track = layout.faces[std::size_t(a.face)].track;
                       track < Video360MapEntry::kEdge) {
                e = {a.px, a.py, std::uint8_t(track)};
            } else {
                e.track = Video360MapEntry::kByRay;
                put(px + std::size_t(col) * 4, nv12_sample_rgb(frames, track, a.px, a.py));
            }
            ++col;
        }
        sample_row(entries.data(), width, source, px, [](std::uint32_t, const Video360MapEntry& e, std::uint8_t* at) {
            if (e.track == Video360MapEntry::kBlack) put(at, {0, 0, 0});
        });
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
