#include "core/video360/renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/threads.h"

namespace vorn::video360 {

namespace {

constexpr std::uint32_t kChunkRows = 4;

// The widest lane count the renderer uses; 0: what the processor has.
std::atomic<unsigned> g_lane_limit{0};

unsigned processor_lanes() {
#if defined(__x86_64__)
    static const unsigned lanes = __builtin_cpu_supports("avx512f") ? 16 : __builtin_cpu_supports("avx2") ? 8 : 4;
    return lanes;
#elif defined(__SSE2__)
    return 4;
#else
    return 1;
#endif
}

unsigned lanes_in_use() {
    const unsigned limit = g_lane_limit.load(std::memory_order_relaxed);
    return limit ? std::min(limit, processor_lanes()) : processor_lanes();
}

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

// Where the vector reads of a track's frame go: a frame they cannot read
// (unusable, or too large for 32-bit offsets) has no word at all (last_word
// −1), so its lanes are read one by one.
struct FrameReads {
    const std::uint8_t* data = nullptr;
    std::int32_t width = 2, height = 2;
    std::int32_t last_word = -1;  // the last offset a 4-byte read may start at
};

// Lanes without a texel read these bytes, at offsets below 16.
constexpr std::uint8_t kNothing[16] = {};

// The frame each track reads, looked up once: a missing track reads the
// first, an unusable frame none (black).
struct Sources {
    std::array<const Nv12Frame*, Video360MapEntry::kEdge> frame{};
    std::array<FrameReads, Video360MapEntry::kEdge> reads{};
};
Sources sources_of(Frames frames) {
    Sources source;
    for (std::size_t t = 0; t < source.frame.size(); ++t) {
        source.reads[t].data = kNothing;
        if (frames.empty()) continue;
        const Nv12Frame& f = frames[t < frames.size() ? t : 0];
        if (!nv12_frame_usable(f)) continue;
        source.frame[t] = &f;
        if (f.data.size() > 0x7FFFFFFF || std::size_t(f.width) * f.height * 2 > 0x7FFFFFFF) continue;
        source.reads[t] = {f.data.data(), std::int32_t(f.width), std::int32_t(f.height),
                           std::int32_t(f.data.size()) - 4};
    }
    return source;
}

// Whether the n entries from `track` all read the same track.
bool same_track(const std::uint8_t* track, int n) {
    if (n == 8) {
        std::uint64_t eight;
        std::memcpy(&eight, track, 8);
        return eight == track[0] * 0x0101010101010101ull;
    }
    std::uint32_t four;
    std::memcpy(&four, track, 4);
    return four == track[0] * 0x01010101u;
}

#if defined(__SSE2__)
// The interior sampler below is one routine for every vector width: the
// operations of nv12_sample_interior in their order, lane by lane, so each
// width gives the per-pixel sampler's bytes. A width is a set of operations
// on its vectors; the entry points of the wider ones are compiled for their
// instruction sets (`flatten` takes the routine into them whole). Instances
// of the routine that are never called alone warn that they pass vectors
// their own instruction set lacks (GCC places that warning at the end of the
// file, so it stays off from here on).
#pragma GCC diagnostic ignored "-Wpsabi"

// Four lanes in 128-bit vectors: SSE2, which every x86-64 processor has. It
// has no gathered reads and no 32-bit product: those go lane by lane.
struct Lanes4 {
    static constexpr int kCount = 4;
    using F = __m128;
    using I = __m128i;
    using M = __m128;
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static F set(float v) { return _mm_set1_ps(v); }
    static I set(std::int32_t v) { return _mm_set1_epi32(v); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static M ge(F a, F b) { return _mm_cmpge_ps(a, b); }
    static M lt(F a, F b) { return _mm_cmplt_ps(a, b); }
    static M both(M a, M b) { return _mm_and_ps(a, b); }
    static int bits(M m) { return _mm_movemask_ps(m); }
    static I trunc(F a) { return _mm_cvttps_epi32(a); }
    static F to_float(I a) { return _mm_cvtepi32_ps(a); }
    static I add(I a, I b) { return _mm_add_epi32(a, b); }
    static I twice(I a) { return _mm_slli_epi32(a, 1); }
    static I mul(I a, I b) {
        alignas(16) std::int32_t x[4], y[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(x), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(y), b);
        return _mm_setr_epi32(x[0] * y[0], x[1] * y[1], x[2] * y[2], x[3] * y[3]);
    }
    // Four bytes from `base[k]` at offset k, one word a lane.
    static I gather(const std::uint8_t* const (&base)[4], I offsets) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), offsets);
        std::int32_t w[4];
        for (int k = 0; k < 4; ++k) std::memcpy(&w[k], base[k] + at[k], 4);
        return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
    }
    static F byte_of(I w, int j) { return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, 8 * j), _mm_set1_epi32(0xFF))); }
    static void put(std::uint8_t* px, I r, I g, I b) {
        const I rgba = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                    _mm_or_si128(_mm_slli_epi32(b, 16), _mm_set1_epi32(std::int32_t(0xFF000000u))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px), rgba);
    }
};

// Where the lanes read: one frame for all (a row of map entries), or, with
// four lanes only, a frame each (an edge's taps). Offsets are 32-bit, so a
// frame of more than 2 GB is read one pixel at a time elsewhere.
template <class V>
struct LaneFrames {
    bool fits = true;
    const std::uint8_t* base[V::kCount];
    typename V::I stride, cstride, plane;                    // bytes
    typename V::F luma_w, luma_h, chroma_w, chroma_h;  // the last interior texel + 1
};

bool fits_32bit(const Nv12Frame& f) { return std::size_t(f.width) * f.height * 2 <= 0x7FFFFFFF; }

template <class V>
LaneFrames<V> one_frame(const Nv12Frame& f) {
    LaneFrames<V> s;
    s.fits = fits_32bit(f);
    for (auto& b : s.base) b = f.data.data();
    if (!s.fits) return s;
    s.stride = V::set(std::int32_t(f.width));
    s.cstride = V::set(std::int32_t(2 * (f.width / 2)));
    s.plane = V::set(std::int32_t(f.width * f.height));
    s.luma_w = V::set(float(f.width) - 1);
    s.luma_h = V::set(float(f.height) - 1);
    s.chroma_w = V::set(float(f.width / 2) - 1);
    s.chroma_h = V::set(float(f.height / 2) - 1);
    return s;
}

LaneFrames<Lanes4> four_frames(const Nv12Frame* const (&f)[4]) {
    LaneFrames<Lanes4> s;
    std::int32_t stride[4] = {}, cstride[4] = {}, plane[4] = {};
    float luma_w[4], luma_h[4], chroma_w[4], chroma_h[4];
    for (int k = 0; k < 4; ++k) {
        const Nv12Frame& g = *f[k];
        s.fits = s.fits && fits_32bit(g);
        s.base[k] = g.data.data();
        if (s.fits) {
            stride[k] = std::int32_t(g.width);
            cstride[k] = std::int32_t(2 * (g.width / 2));
            plane[k] = std::int32_t(g.width * g.height);
        }
        luma_w[k] = float(g.width) - 1;
        luma_h[k] = float(g.height) - 1;
        chroma_w[k] = float(g.width / 2) - 1;
        chroma_h[k] = float(g.height / 2) - 1;
    }
    s.stride = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stride));
    s.cstride = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cstride));
    s.plane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
    s.luma_w = _mm_loadu_ps(luma_w);
    s.luma_h = _mm_loadu_ps(luma_h);
    s.chroma_w = _mm_loadu_ps(chroma_w);
    s.chroma_h = _mm_loadu_ps(chroma_h);
    return s;
}

template <class V>
typename V::F lerp(const typename V::F& a, const typename V::F& b, const typename V::F& t) {
    return V::add(a, V::mul(t, V::sub(b, a)));
}

// A value clamped to [0, 1].
template <class V>
typename V::F clamp_unit(const typename V::F& v) {
    return V::min(V::max(v, V::set(0.0f)), V::set(1.0f));
}

// Which lanes' points lie where nv12_sample_interior reads them: bit k for lane k.
template <class V>
int interior_lanes(const LaneFrames<V>& s, const typename V::F& x, const typename V::F& y) {
    const auto half = V::set(0.5f), zero = V::set(0.0f);
    const auto fx = V::sub(x, half), fy = V::sub(y, half);
    const auto cx = V::sub(V::mul(x, half), half), cy = V::sub(V::mul(y, half), half);
    auto ok = V::both(V::both(V::ge(fx, zero), V::ge(fy, zero)), V::both(V::ge(cx, zero), V::ge(cy, zero)));
    ok = V::both(ok, V::both(V::lt(fx, s.luma_w), V::lt(fy, s.luma_h)));
    ok = V::both(ok, V::both(V::lt(cx, s.chroma_w), V::lt(cy, s.chroma_h)));
    return V::bits(ok);
}

// The unit colours of points that all lie inside (interior_lanes all set).
template <class V>
void sample_interior(const LaneFrames<V>& s, const typename V::F& x, const typename V::F& y,
                     typename V::F (&rgb)[3]) {
    using F = typename V::F;
    const F half = V::set(0.5f);
    const F fx = V::sub(x, half), fy = V::sub(y, half);
    const F cx = V::sub(V::mul(x, half), half), cy = V::sub(V::mul(y, half), half);
    const auto ix = V::trunc(fx), iy = V::trunc(fy), jx = V::trunc(cx), jy = V::trunc(cy);
    const F tx = V::sub(fx, V::to_float(ix)), ty = V::sub(fy, V::to_float(iy));
    const F sx = V::sub(cx, V::to_float(jx)), sy = V::sub(cy, V::to_float(jy));
    // Four bytes from each offset: the luma pair (and two more bytes, still
    // inside the buffer: the chroma plane follows), the chroma pairs (U, V, U, V).
    const auto top = V::add(V::mul(iy, s.stride), ix);
    const auto bottom = V::add(top, s.stride);
    const auto upper = V::add(s.plane, V::add(V::twice(jx), V::mul(jy, s.cstride)));
    const auto lower = V::add(upper, s.cstride);
    const auto w_top = V::gather(s.base, top), w_bottom = V::gather(s.base, bottom);
    const auto w_upper = V::gather(s.base, upper), w_lower = V::gather(s.base, lower);
    const F yv = lerp<V>(lerp<V>(V::byte_of(w_top, 0), V::byte_of(w_top, 1), tx),
                         lerp<V>(V::byte_of(w_bottom, 0), V::byte_of(w_bottom, 1), tx), ty);
    F uv[2];
    for (int k = 0; k < 2; ++k) {
        const F t = lerp<V>(V::byte_of(w_upper, k), V::byte_of(w_upper, 2 + k), sx);
        const F b = lerp<V>(V::byte_of(w_lower, k), V::byte_of(w_lower, 2 + k), sx);
        uv[k] = V::sub(lerp<V>(t, b, sy), V::set(128.0f));
    }
    const F full = V::set(255.0f);
    rgb[0] = clamp_unit<V>(V::div(V::add(yv, V::mul(V::set(1.5748f), uv[1])), full));
    rgb[1] = clamp_unit<V>(V::div(V::sub(V::sub(yv, V::mul(V::set(0.1873f), uv[0])), V::mul(V::set(0.4681f), uv[1])), full));
    rgb[2] = clamp_unit<V>(V::div(V::add(yv, V::mul(V::set(1.8556f), uv[0])), full));
}

// V::kCount map entries of one frame, as put does with nv12_sample_interior's
// colours; false (nothing written) unless all lie inside.
template <class V>
bool put_interior(const Nv12Frame& f, const float* xs, const float* ys, std::uint8_t* px) {
    const LaneFrames<V> s = one_frame<V>(f);
    if (!s.fits) return false;
    const typename V::F x = V::load(xs), y = V::load(ys);
    if (interior_lanes(s, x, y) != (1 << V::kCount) - 1) return false;
    typename V::F rgb[3];
    sample_interior(s, x, y, rgb);
    for (auto& c : rgb) c = V::add(V::mul(clamp_unit<V>(c), V::set(255.0f)), V::set(0.5f));
    V::put(px, V::trunc(rgb[0]), V::trunc(rgb[1]), V::trunc(rgb[2]));
    return true;
}

bool put_four_interior(const Nv12Frame& f, const float* x, const float* y, std::uint8_t* px) {
    return put_interior<Lanes4>(f, x, y, px);
}

#if defined(__x86_64__)
#define VORN_AVX2 __attribute__((target("avx2"))) static

// Eight lanes in 256-bit vectors with gathered reads: AVX2.
struct Lanes8 {
    static constexpr int kCount = 8;
    using F = __m256;
    using I = __m256i;
    using M = __m256;
    VORN_AVX2 F load(const float* p) { return _mm256_loadu_ps(p); }
    VORN_AVX2 F set(float v) { return _mm256_set1_ps(v); }
    VORN_AVX2 I set(std::int32_t v) { return _mm256_set1_epi32(v); }
    VORN_AVX2 F add(F a, F b) { return _mm256_add_ps(a, b); }
    VORN_AVX2 F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    VORN_AVX2 F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    VORN_AVX2 F div(F a, F b) { return _mm256_div_ps(a, b); }
    VORN_AVX2 F min(F a, F b) { return _mm256_min_ps(a, b); }
    VORN_AVX2 F max(F a, F b) { return _mm256_max_ps(a, b); }
    VORN_AVX2 M ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    VORN_AVX2 M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    VORN_AVX2 M both(M a, M b) { return _mm256_and_ps(a, b); }
    VORN_AVX2 int bits(M m) { return _mm256_movemask_ps(m); }
    VORN_AVX2 I trunc(F a) { return _mm256_cvttps_epi32(a); }
    VORN_AVX2 F to_float(I a) { return _mm256_cvtepi32_ps(a); }
    VORN_AVX2 I add(I a, I b) { return _mm256_add_epi32(a, b); }
    VORN_AVX2 I twice(I a) { return _mm256_slli_epi32(a, 1); }
    VORN_AVX2 I mul(I a, I b) { return _mm256_mullo_epi32(a, b); }
    VORN_AVX2 I gather(const std::uint8_t* const (&base)[8], I offsets) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base[0]), offsets, 1);
    }
    VORN_AVX2 F byte_of(I w, int j) {
        return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srlv_epi32(w, _mm256_set1_epi32(8 * j)), _mm256_set1_epi32(0xFF)));
    }
    VORN_AVX2 void put(std::uint8_t* px, I r, I g, I b) {
        const I rgba =
            _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_set1_epi32(std::int32_t(0xFF000000u))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), rgba);
    }
};
#undef VORN_AVX2

#define VORN_AVX512 __attribute__((target("avx512f"))) static

// Sixteen lanes in 512-bit vectors: AVX-512F. Its comparisons give bit masks.
struct Lanes16 {
    static constexpr int kCount = 16;
    using F = __m512;
    using I = __m512i;
    using M = __mmask16;
    VORN_AVX512 F load(const float* p) { return _mm512_loadu_ps(p); }
    VORN_AVX512 F set(float v) { return _mm512_set1_ps(v); }
    VORN_AVX512 I set(std::int32_t v) { return _mm512_set1_epi32(v); }
    VORN_AVX512 F add(F a, F b) { return _mm512_add_ps(a, b); }
    VORN_AVX512 F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    VORN_AVX512 F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    VORN_AVX512 F div(F a, F b) { return _mm512_div_ps(a, b); }
    VORN_AVX512 F min(F a, F b) { return _mm512_min_ps(a, b); }
    VORN_AVX512 F max(F a, F b) { return _mm512_max_ps(a, b); }
    VORN_AVX512 M ge(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
    VORN_AVX512 M lt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    VORN_AVX512 M both(M a, M b) { return M(a & b); }
    VORN_AVX512 int bits(M m) { return int(m); }
    VORN_AVX512 I trunc(F a) { return _mm512_cvttps_epi32(a); }
    VORN_AVX512 F to_float(I a) { return _mm512_cvtepi32_ps(a); }
    VORN_AVX512 I add(I a, I b) { return _mm512_add_epi32(a, b); }
    VORN_AVX512 I twice(I a) { return _mm512_slli_epi32(a, 1); }
    VORN_AVX512 I mul(I a, I b) { return _mm512_mullo_epi32(a, b); }
    VORN_AVX512 I gather(const std::uint8_t* const (&base)[16], I offsets) {
        return _mm512_i32gather_epi32(offsets, base[0], 1);
    }
    VORN_AVX512 F byte_of(I w, int j) {
        return _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(w, unsigned(8 * j)), _mm512_set1_epi32(0xFF)));
    }
    VORN_AVX512 void put(std::uint8_t* px, I r, I g, I b) {
        const I rgba =
            _mm512_or_si512(_mm512_or_si512(r, _mm512_slli_epi32(g, 8)),
                            _mm512_or_si512(_mm512_slli_epi32(b, 16), _mm512_set1_epi32(std::int32_t(0xFF000000u))));
        _mm512_storeu_si512(px, rgba);
    }
};
#undef VORN_AVX512

__attribute__((target("avx2"), flatten)) bool put_eight_interior(const Nv12Frame& f, const float* x, const float* y,
                                                                  std::uint8_t* px) {
    return put_interior<Lanes8>(f, x, y, px);
}

// GCC 12's own AVX-512 conversion leaves its pass-through operand undefined
// on purpose; once inlined here it reads as a maybe-uninitialized use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"), flatten)) bool put_sixteen_interior(const Nv12Frame& f, const float* x,
                                                                       const float* y, std::uint8_t* px) {
    return put_interior<Lanes16>(f, x, y, px);
}
#pragma GCC diagnostic pop
#endif

#if defined(__x86_64__)
#define VORN_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Byte j of each lane's word, as floats.
VORN_AVX2 __m256 avx_byte_of(__m256i w, int j) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srlv_epi32(w, _mm256_set1_epi32(8 * j)), _mm256_set1_epi32(0xFF)));
}
VORN_AVX2 __m256 avx_lerp(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
}
VORN_AVX2 __m256 avx_clamp_unit(__m256 s) {
    return _mm256_min_ps(_mm256_max_ps(s, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// An index clamped to [0, size − 1].
VORN_AVX2 __m256i avx_clamp_index(__m256i v, __m256i size) {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_sub_epi32(size, _mm256_set1_epi32(1)));
}
// The byte of each lane's word at its own bit shift, as floats.
VORN_AVX2 __m256 avx_shifted_byte(__m256i w, __m256i shift) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srlv_epi32(w, shift), _mm256_set1_epi32(0xFF)));
}
// A channel's figure (0…255 scale) to its unit value, as the samplers clamp it.
VORN_AVX2 __m256 avx_unit(__m256 s) { return avx_clamp_unit(_mm256_div_ps(s, _mm256_set1_ps(255.0f))); }

// An edge entry's texels (eac_texel_rgb of each) read at once, lane by lane
// the operations of Nv12Frame::sample_rgb with its clamped borders, so the
// same figures inside the frame and along its edges. Returns the lanes read;
// the others (not laid out for vectors, or a read past the buffer's end) are
// left to the caller.
__attribute__((target("avx2"))) int read_eight_planes(const EdgeTexels& t, const Sources& source,
                                                        float (&rgb)[3][8]) {
    // Lanes of one track (the usual case in a group's slot) read its frame
    // with vector gathers; others lane by lane.
    const bool one_track = same_track(t.track, 8);
    alignas(32) std::int32_t widths[8], heights[8], last[8];
    const std::uint8_t* data[8];
    for (int k = 0; k < (one_track ? 1 : 8); ++k) {
        const FrameReads& r = source.reads[t.track[k]];
        data[k] = r.data;
        widths[k] = r.width;
        heights[k] = r.height;
        last[k] = r.last_word;
    }
    const __m256 x = _mm256_load_ps(t.x), y = _mm256_load_ps(t.y), half = _mm256_set1_ps(0.5f);
    const __m256i w = one_track ? _mm256_set1_epi32(widths[0])
                                : _mm256_load_si256(reinterpret_cast<const __m256i*>(widths));
    const __m256i h = one_track ? _mm256_set1_epi32(heights[0])
                                : _mm256_load_si256(reinterpret_cast<const __m256i*>(heights));
    const __m256i one = _mm256_set1_epi32(1);
    // Luma at (x − ½, y − ½), chroma at (x/2 − ½, y/2 − ½): corners, weights.
    const __m256 u = _mm256_sub_ps(x, half), v = _mm256_sub_ps(y, half);
    const __m256 cu = _mm256_sub_ps(_mm256_mul_ps(x, half), half);
    const __m256 cv = _mm256_sub_ps(_mm256_mul_ps(y, half), half);
    const __m256 x0 = _mm256_floor_ps(u), y0 = _mm256_floor_ps(v);
    const __m256 cx0 = _mm256_floor_ps(cu), cy0 = _mm256_floor_ps(cv);
    const __m256 fx = _mm256_sub_ps(u, x0), fy = _mm256_sub_ps(v, y0);
    const __m256 sx = _mm256_sub_ps(cu, cx0), sy = _mm256_sub_ps(cv, cy0);
    const __m256i ix = _mm256_cvttps_epi32(x0), iy = _mm256_cvttps_epi32(y0);
    const __m256i jx = _mm256_cvttps_epi32(cx0), jy = _mm256_cvttps_epi32(cy0);
    const __m256i hw = _mm256_srli_epi32(w, 1), hh = _mm256_srli_epi32(h, 1);
    // Each row's pair of corners is one 4-byte word: the right corner is the
    // next byte (luma) or pair (chroma), or the same one where the border
    // clamps it.
    const __m256i lx0 = avx_clamp_index(ix, w), lx1 = avx_clamp_index(_mm256_add_epi32(ix, one), w);
    const __m256i ly0 = _mm256_mullo_epi32(avx_clamp_index(iy, h), w);
    const __m256i ly1 = _mm256_mullo_epi32(avx_clamp_index(_mm256_add_epi32(iy, one), h), w);
    const __m256i plane = _mm256_mullo_epi32(w, h), cstride = _mm256_slli_epi32(hw, 1);
    const __m256i cx0i = avx_clamp_index(jx, hw), cx1i = avx_clamp_index(_mm256_add_epi32(jx, one), hw);
    const __m256i cy0i = _mm256_add_epi32(plane, _mm256_mullo_epi32(avx_clamp_index(jy, hh), cstride));
    const __m256i cy1i =
        _mm256_add_epi32(plane, _mm256_mullo_epi32(avx_clamp_index(_mm256_add_epi32(jy, one), hh), cstride));
    const __m256i luma_step = _mm256_slli_epi32(_mm256_sub_epi32(lx1, lx0), 3);
    const __m256i chroma_step = _mm256_slli_epi32(_mm256_sub_epi32(cx1i, cx0i), 4);
    const __m256i lower = _mm256_add_epi32(cy1i, _mm256_slli_epi32(cx0i, 1));
    // The lower chroma word is the farthest read; lanes whose reads would
    // leave the buffer read nothing here.
    const __m256i lane_bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i laid_out =
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(t.lanes), lane_bits), lane_bits);
    const __m256i last_word =
        one_track ? _mm256_set1_epi32(last[0]) : _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    const __m256i ok = _mm256_andnot_si256(_mm256_cmpgt_epi32(lower, last_word), laid_out);
    const int read = _mm256_movemask_ps(_mm256_castsi256_ps(ok));
    if (!read) return 0;
    alignas(32) std::int32_t at[4][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at[0]), _mm256_and_si256(ok, _mm256_add_epi32(ly0, lx0)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(at[1]), _mm256_and_si256(ok, _mm256_add_epi32(ly1, lx0)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(at[2]),
                       _mm256_and_si256(ok, _mm256_add_epi32(cy0i, _mm256_slli_epi32(cx0i, 1))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(at[3]), _mm256_and_si256(ok, lower));
    __m256i words[4];
    if (one_track) {
        // Lanes not read stay 0, as the bytes of kNothing read them.
        const auto* base = reinterpret_cast<const int*>(data[0]);
        for (int c = 0; c < 4; ++c)
            words[c] = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base,
                                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(at[c])), ok, 1);
    } else {
        for (int k = 0; k < 8; ++k)
            if (!(read >> k & 1)) data[k] = kNothing;
        const auto word = [&](const std::int32_t* offsets, int k) {
            std::int32_t v;
            std::memcpy(&v, data[k] + offsets[k], 4);
            return v;
        };
        for (int c = 0; c < 4; ++c)
            words[c] = _mm256_setr_epi32(word(at[c], 0), word(at[c], 1), word(at[c], 2), word(at[c], 3),
                                         word(at[c], 4), word(at[c], 5), word(at[c], 6), word(at[c], 7));
    }
    const __m256 top = avx_lerp(avx_byte_of(words[0], 0), avx_shifted_byte(words[0], luma_step), fx);
    const __m256 bottom = avx_lerp(avx_byte_of(words[1], 0), avx_shifted_byte(words[1], luma_step), fx);
    const __m256 luma = avx_lerp(top, bottom, fy);
    __m256 c[2];
    for (int k = 0; k < 2; ++k) {
        const __m256i at_k = _mm256_set1_epi32(8 * k);
        const __m256 t0 = avx_lerp(avx_shifted_byte(words[2], at_k),
                                   avx_shifted_byte(words[2], _mm256_add_epi32(at_k, chroma_step)), sx);
        const __m256 b0 = avx_lerp(avx_shifted_byte(words[3], at_k),
                                   avx_shifted_byte(words[3], _mm256_add_epi32(at_k, chroma_step)), sx);
        c[k] = _mm256_sub_ps(avx_lerp(t0, b0, sy), _mm256_set1_ps(128.0f));
    }
    _mm256_storeu_ps(rgb[0], avx_unit(_mm256_add_ps(luma, _mm256_mul_ps(_mm256_set1_ps(1.5748f), c[1]))));
    _mm256_storeu_ps(rgb[1], avx_unit(_mm256_sub_ps(_mm256_sub_ps(luma, _mm256_mul_ps(_mm256_set1_ps(0.1873f), c[0])),
                                                   _mm256_mul_ps(_mm256_set1_ps(0.4681f), c[1]))));
    _mm256_storeu_ps(rgb[2], avx_unit(_mm256_add_ps(luma, _mm256_mul_ps(_mm256_set1_ps(1.8556f), c[0]))));
    return read;
}

// The same, one colour a lane.
int read_eight(const EdgeTexels& t, const Sources& source, Rgb* out) {
    float rgb[3][8];
    const int read = read_eight_planes(t, source, rgb);
    for (int k = 0; k < 8; ++k)
        if (read >> k & 1) out[k] = {rgb[0][k], rgb[1][k], rgb[2][k]};
    return read;
}

// Lane k set where bit k of `bits` is.
VORN_AVX2 __m256 avx_lane_mask(std::uint8_t bits) {
    const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), lane), lane));
}

// A unit colour channel to put's byte (NaN to 0).
VORN_AVX2 __m256i avx_put_byte(__m256 c) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 below_one = _mm256_blendv_ps(one, c, _mm256_cmp_ps(c, one, _CMP_LT_OQ));
    const __m256 unit = _mm256_and_ps(below_one, _mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GT_OQ));
    const __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(unit, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    return _mm256_min_epi32(b, _mm256_set1_epi32(255));
}

// An edge group's pixels from its texels (`texel[slot][channel][pixel]`):
// eac_edge_combine and put lane by lane, in their order of operations, so
// the same bytes.
__attribute__((target("avx2"))) void put_edge_group(const EdgeGroup& g, const float (&texel)[8][3][8],
                                                     std::uint8_t* px) {
    const __m256 tx = _mm256_load_ps(g.tx), ty = _mm256_load_ps(g.ty), weight = _mm256_load_ps(g.weight);
    const __m256 four = avx_lane_mask(g.four_taps), matched = avx_lane_mask(g.matched);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 sign_bit = _mm256_set1_ps(-0.0f);
    __m256i rgba = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    for (int c = 0; c < 3; ++c) {
        __m256 colour = _mm256_loadu_ps(texel[0][c]);
        if (g.four_taps) {
            const __m256 mixed = avx_lerp(avx_lerp(colour, _mm256_loadu_ps(texel[1][c]), tx),
                                          avx_lerp(_mm256_loadu_ps(texel[2][c]), _mm256_loadu_ps(texel[3][c]), tx), ty);
            colour = _mm256_blendv_ps(colour, mixed, four);
        }
        if (g.matched) {
            const int r = EdgeGroup::kRowSlot;
            const __m256 a0 = _mm256_loadu_ps(texel[r][c]), a1 = _mm256_loadu_ps(texel[r + 1][c]);
            const __m256 b0 = _mm256_loadu_ps(texel[r + 2][c]), b1 = _mm256_loadu_ps(texel[r + 3][c]);
            const __m256 threehalves = _mm256_set1_ps(1.5f);
            const __m256 mine = _mm256_sub_ps(_mm256_mul_ps(threehalves, a0), _mm256_mul_ps(half, a1));
            const __m256 theirs = _mm256_sub_ps(_mm256_mul_ps(threehalves, b0), _mm256_mul_ps(half, b1));
            const __m256 gradients = _mm256_add_ps(_mm256_andnot_ps(sign_bit, _mm256_sub_ps(a0, a1)),
                                                   _mm256_andnot_ps(sign_bit, _mm256_sub_ps(b0, b1)));
            const __m256 diff = _mm256_sub_ps(theirs, mine);
            const __m256 excess = _mm256_sub_ps(_mm256_andnot_ps(sign_bit, diff), _mm256_mul_ps(gradients, half));
            const __m256 sign =
                _mm256_blendv_ps(_mm256_set1_ps(-1.0f), one, _mm256_cmp_ps(diff, zero, _CMP_GT_OQ));
            const __m256 pulled = _mm256_add_ps(colour, _mm256_mul_ps(_mm256_mul_ps(weight, sign), excess));
            __m256 v = _mm256_blendv_ps(colour, pulled, _mm256_cmp_ps(excess, zero, _CMP_GT_OQ));
            v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));  // std::clamp's order
            v = _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
            colour = _mm256_blendv_ps(colour, v, matched);
        }
        rgba = _mm256_or_si256(rgba, _mm256_slli_epi32(avx_put_byte(colour), 8 * c));
    }
    alignas(32) std::uint32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), rgba);
    for (int p = 0; p < 8; ++p)
        if (g.pixels >> p & 1) std::memcpy(px + std::size_t(g.col[p]) * 4, &out[p], 4);
}


bool has_avx512() { return lanes_in_use() >= 16; }
bool has_avx2() { return lanes_in_use() >= 8; }
#undef VORN_AVX2
#else
bool put_eight_interior(const Nv12Frame&, const float*, const float*, std::uint8_t*) { return false; }
bool put_sixteen_interior(const Nv12Frame&, const float*, const float*, std::uint8_t*) { return false; }
bool has_avx512() { return false; }
int read_eight(const EdgeTexels&, const Sources&, Rgb*) { return 0; }
int read_eight_planes(const EdgeTexels&, const Sources&, float (&)[3][8]) { return 0; }
void put_edge_group(const EdgeGroup&, const float (&)[8][3][8], std::uint8_t*) {}
bool has_avx2() { return false; }
#endif

// Four texels (eac_texel_rgb of each), those inside their frames read at once.
void read_four(const std::array<TexelRef, 4>& t, const Sources& source, Frames frames, std::array<Rgb, 4>& out) {
    const Nv12Frame* f[4];
    float x[4], y[4];
    int usable = 0;
    for (int k = 0; k < 4; ++k) {
        const TexelRef& r = t[std::size_t(k)];
        f[k] = r.black || r.track >= source.frame.size() ? nullptr : source.frame[r.track];
        x[k] = r.x;
        y[k] = r.y;
        if (f[k]) usable |= 1 << k;
    }
    int inside = 0;
    if (usable) {
        // Lanes without a frame borrow a usable lane's, only to be tested.
        const int j = std::countr_zero(unsigned(usable));
        const Nv12Frame* g[4] = {f[0] ? f[0] : f[j], f[1] ? f[1] : f[j], f[2] ? f[2] : f[j], f[3] ? f[3] : f[j]};
        const LaneFrames<Lanes4> s = four_frames(g);
        if (s.fits) inside = interior_lanes(s, _mm_loadu_ps(x), _mm_loadu_ps(y)) & usable;
    }
    if (inside) {
        // Lanes read elsewhere take the place of one read here.
        const int j = std::countr_zero(unsigned(inside));
        const Nv12Frame* g[4];
        for (int k = 0; k < 4; ++k) {
            const bool in = inside >> k & 1;
            g[k] = in ? f[k] : f[j];
            if (!in) x[k] = x[j], y[k] = y[j];
        }
        __m128 c[3];
        sample_interior(four_frames(g), _mm_loadu_ps(x), _mm_loadu_ps(y), c);
        alignas(16) float v[3][4];
        for (int ch = 0; ch < 3; ++ch) _mm_store_ps(v[ch], c[ch]);
        for (int k = 0; k < 4; ++k)
            if (inside >> k & 1) out[std::size_t(k)] = {v[0][k], v[1][k], v[2][k]};
    }
    for (int k = 0; k < 4; ++k)
        if (!(inside >> k & 1)) out[std::size_t(k)] = eac_texel_rgb(t[std::size_t(k)], frames);
}
#else
bool put_four_interior(const Nv12Frame&, const float*, const float*, std::uint8_t*) { return false; }
void read_four(const std::array<TexelRef, 4>& t, const Sources&, Frames frames, std::array<Rgb, 4>& out) {
    for (std::size_t k = 0; k < 4; ++k) out[k] = eac_texel_rgb(t[k], frames);
}
#endif

// eac_edge_rgb, its four-point reads at once where they can be.
Rgb edge_rgb(const EdgeSampling& e, const EdgeTexels& lanes, const Sources& source, Frames frames) {
    std::array<Rgb, 4> taps{}, rows{};
    if (has_avx2()) {
        // The taps and the rows in one go.
        Rgb colours[8];
        const int read = read_eight(lanes, source, colours);
        const auto texel = [&](int k) {
            return read >> k & 1 ? colours[k] : eac_texel_rgb(k < e.tap_count ? e.taps[std::size_t(k)]
                                                                               : e.rows[std::size_t(k - e.tap_count)],
                                                              frames);
        };
        for (int k = 0; k < e.tap_count; ++k) taps[std::size_t(k)] = texel(k);
        if (e.matched)
            for (int k = 0; k < 4; ++k) rows[std::size_t(k)] = texel(e.tap_count + k);
        return eac_edge_combine(e, taps, rows);
    }
    if (e.tap_count == 1)
        taps[0] = eac_texel_rgb(e.taps[0], frames);
    else
        read_four(e.taps, source, frames, taps);
    if (e.matched) read_four(e.rows, source, frames, rows);
    return eac_edge_combine(e, taps, rows);
}

// One row of map entries into `px`: entries that read a track here, eight or
// four at a time where they can; any other entry through
// other(col, entry, pixel).
template <class Other>
void sample_row(EntryRow e, std::uint32_t width, const Sources& source, std::uint8_t* px, const Other& other) {
    const bool four = lanes_in_use() >= 4, wide = has_avx2(), wider = wide && has_avx512();
    for (std::uint32_t col = 0; col < width; ++col, px += 4) {
        const std::uint8_t track = e.track[col];
        if (track >= Video360MapEntry::kEdge) {
            other(col, Video360MapEntry{e.x[col], e.y[col], track}, px);
            continue;
        }
        const Nv12Frame* f = source.frame[track];
        if (f && col + 16 <= width && wider && same_track(e.track + col, 8) && e.track[col + 8] == track &&
            same_track(e.track + col + 8, 8) && put_sixteen_interior(*f, e.x + col, e.y + col, px)) {
            col += 15;
            px += 60;
            continue;
        }
        if (f && col + 8 <= width && wide && same_track(e.track + col, 8) &&
            put_eight_interior(*f, e.x + col, e.y + col, px)) {
            col += 7;
            px += 28;
            continue;
        }
        if (f && col + 4 <= width && four && same_track(e.track + col, 4) &&
            put_four_interior(*f, e.x + col, e.y + col, px)) {
            col += 3;
            px += 12;
            continue;
        }
        Rgb c{0, 0, 0};
        if (f && !nv12_sample_interior(*f, e.x[col], e.y[col], c)) c = f->sample_rgb(e.x[col], e.y[col]);
        put(px, c);
    }
}

// A view walks down its frames about one source row per output row, so the
// first reads of each row's lower texel rows miss the cache, and vector
// reads wait for them one group at a time. Asking for those lines a few
// rows ahead lets them arrive while the rows between are drawn. A 64-byte
// line holds some sixty texels of a row: one look every 16 pixels finds them.
constexpr std::uint32_t kPrefetchRows = 8;
constexpr std::uint32_t kPrefetchStep = 16;

// noipa: GCC's interprocedural analysis counts prefetches as doing nothing,
// finds the function free of effects and drops its calls.
__attribute__((noipa)) void prefetch_row_sources(EntryRow e, std::uint32_t width, const Sources& source) {
    for (std::uint32_t col = 0; col < width; col += kPrefetchStep) {
        const std::uint8_t track = e.track[col];
        if (track >= Video360MapEntry::kEdge) continue;
        const FrameReads& r = source.reads[track];
        const float x = e.x[col], y = e.y[col];
        // Inside by a texel (NaN fails too): every index below is in range.
        if (r.last_word < 0 || !(x >= 1 && y >= 1 && x < float(r.width - 1) && y < float(r.height - 1))) continue;
        const auto ix = std::int64_t(x - 0.5f), iy = std::int64_t(y - 0.5f);
        const auto jx = std::int64_t(x * 0.5f - 0.5f), jy = std::int64_t(y * 0.5f - 0.5f);
        const std::int64_t luma = (iy + 1) * r.width + ix;
        const std::int64_t chroma = std::int64_t(r.width) * r.height + (jy + 1) * 2 * (r.width / 2) + 2 * jx;
        if (luma <= r.last_word) __builtin_prefetch(r.data + luma);
        if (chroma <= r.last_word) __builtin_prefetch(r.data + chroma);
    }
}

// Fills rows [first, first + count) of `out` with `row_fn(row, pixels of that row)`:
// four-row chunks taken from one shared counter by `threads` workers.
template <class RowFn>
void render_rows(std::uint32_t width, std::uint32_t height, unsigned threads, const RowFn& row_fn, RgbaFrame& out) {
    out.width = width;
    out.height = height;
    // Every byte is written: a kept buffer is reused as it stands.
    out.pixels.resize(std::size_t(width) * height * 4);
    const std::uint32_t chunks = video360_chunk_count(height);
    const auto fill_chunk = [&](std::uint32_t chunk) {
        const std::uint32_t first = chunk * kChunkRows, last = std::min(height, first + kChunkRows);
        for (std::uint32_t row = first; row < last; ++row)
            row_fn(row, out.pixels.data() + std::size_t(row) * width * 4);
    };
    if (threads <= 1 || chunks <= 1) {
        for (std::uint32_t c = 0; c < chunks; ++c) fill_chunk(c);
        return;
    }
    // Workers kept between calls: a view is drawn every frame, and starting
    // threads each time cost more than the split gained.
    std::atomic<std::uint32_t> next{0};
    on_threads(threads, [&](std::size_t) {
        for (std::uint32_t c = next++; c < chunks; c = next++) fill_chunk(c);
    });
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

// Texel `r` into lane k of `out`, when vectors can read it.
void lay_texel(EdgeTexels& out, int k, const TexelRef& r) {
    // Far coordinates would not convert exactly to 32-bit indices.
    if (r.black || r.track >= Video360MapEntry::kEdge || !(std::fabs(r.x) <= 1e8f) || !(std::fabs(r.y) <= 1e8f))
        return;
    out.x[k] = r.x;
    out.y[k] = r.y;
    out.track[k] = std::uint8_t(r.track);
    out.lanes |= std::uint8_t(1 << k);
}

// An edge sampling's texels as eight lanes.
EdgeTexels edge_texels_of(const EdgeSampling& e) {
    EdgeTexels out;
    const int taps = std::min<int>(e.tap_count, 4);
    for (int k = 0; k < taps; ++k) lay_texel(out, k, e.taps[std::size_t(k)]);
    if (e.matched)
        for (int k = 0; k < 4; ++k) lay_texel(out, taps + k, e.rows[std::size_t(k)]);
    return out;
}

// The map's edge entries, eight at most to a group, row by row.
void group_map_edges(Video360Map& map) {
    map.row_groups.assign(std::size_t(map.height) + 1, 0);
    for (std::uint32_t row = 0; row < map.height; ++row) {
        map.row_groups[row] = std::uint32_t(map.edge_groups.size());
        const EntryRow e = map.entries.row(std::size_t(row) * map.width);
        int lane = 8;
        for (std::uint32_t col = 0; col < map.width; ++col) {
            if (e.track[col] != Video360MapEntry::kEdge) continue;
            if (lane == 8) {
                map.edge_groups.emplace_back();
                lane = 0;
            }
            EdgeGroup& g = map.edge_groups.back();
            const std::uint32_t index = std::bit_cast<std::uint32_t>(e.x[col]);
            const EdgeSampling& s = map.edges[index];
            g.col[lane] = col;
            g.edge[lane] = index;
            g.pixels |= std::uint8_t(1 << lane);
            g.tx[lane] = s.tx;
            g.ty[lane] = s.ty;
            g.weight[lane] = s.weight;
            if (s.tap_count != 1) g.four_taps |= std::uint8_t(1 << lane);
            if (s.matched) g.matched |= std::uint8_t(1 << lane);
            for (int k = 0; k < std::min<int>(s.tap_count, 4); ++k) lay_texel(g.slot[k], lane, s.taps[std::size_t(k)]);
            if (s.matched)
                for (int k = 0; k < 4; ++k) lay_texel(g.slot[EdgeGroup::kRowSlot + k], lane, s.rows[std::size_t(k)]);
            ++lane;
        }
    }
    // A lane without a texel takes a laid one's track, so that a slot whose
    // texels share a track reads as one.
    for (EdgeGroup& g : map.edge_groups)
        for (EdgeTexels& slot : g.slot)
            if (slot.lanes)
                for (int k = 0; k < 8; ++k)
                    if (!(slot.lanes >> k & 1)) slot.track[k] = slot.track[std::countr_zero(unsigned(slot.lanes))];
    map.row_groups[map.height] = std::uint32_t(map.edge_groups.size());
}

// A row's edge pixels into its pixels `px`: each group's texels a slot at a
// time, the lanes vectors cannot read one by one, then its pixels mixed as
// eac_edge_rgb mixes them.
void draw_edge_groups(const Video360Map& map, std::uint32_t row, const Sources& source, Frames frames,
                      std::uint8_t* px) {
    const bool wide = has_avx2();
    for (std::uint32_t g = map.row_groups[row]; g < map.row_groups[row + 1]; ++g) {
        const EdgeGroup& group = map.edge_groups[g];
        float texel[8][3][8];  // [slot][channel][pixel]
        int read[8] = {};
        if (wide)
            for (int slot = 0; slot < 8; ++slot)
                if (group.slot[slot].lanes) read[slot] = read_eight_planes(group.slot[slot], source, texel[slot]);
        for (int p = 0; p < 8; ++p) {
            if (!(group.pixels >> p & 1)) continue;
            const EdgeSampling& e = map.edges[group.edge[p]];
            const auto fill = [&](int slot, const TexelRef& r) {
                if (read[slot] >> p & 1) return;
                const Rgb c = eac_texel_rgb(r, frames);
                for (int k = 0; k < 3; ++k) texel[slot][k][p] = c[std::size_t(k)];
            };
            for (int k = 0; k < std::min<int>(e.tap_count, 4); ++k) fill(k, e.taps[std::size_t(k)]);
            if (e.matched)
                for (int k = 0; k < 4; ++k) fill(EdgeGroup::kRowSlot + k, e.rows[std::size_t(k)]);
            if (wide) continue;
            const auto colour = [&](int slot) {
                return Rgb{texel[slot][0][p], texel[slot][1][p], texel[slot][2][p]};
            };
            std::array<Rgb, 4> taps{}, rows{};
            for (int k = 0; k < std::min<int>(e.tap_count, 4); ++k) taps[std::size_t(k)] = colour(k);
            if (e.matched)
                for (int k = 0; k < 4; ++k) rows[std::size_t(k)] = colour(EdgeGroup::kRowSlot + k);
            put(px + std::size_t(group.col[p]) * 4, eac_edge_combine(e, taps, rows));
        }
        if (wide) put_edge_group(group, texel, px);
    }
}

// The entry of a pixel that eac_sample_rgb reads from aim `a`.
Video360MapEntry entry_from_aim(Video360Map& map, const EacLayout& layout, const Aim& a) {
    if (a.face < 0) return {0, 0, Video360MapEntry::kBlack};
    const std::uint64_t track = layout.faces[std::size_t(a.face)].track;
    if (in_edge_band(a)) {
        const Video360MapEntry e{std::bit_cast<float>(std::uint32_t(map.edges.size())), 0, Video360MapEntry::kEdge};
        map.edges.push_back(eac_edge_sampling(layout, a));
        return e;
    }
    if (track < Video360MapEntry::kEdge) return {a.px, a.py, std::uint8_t(track)};
    return {0, 0, Video360MapEntry::kByRay};
}

// The entry of the pixel whose ray is `ray`, its edge sampling added to `map`.
Video360MapEntry eac_map_entry(Video360Map& map, const EacLayout& layout, const StitchParams* stitch, const Vec3& ray,
                               std::uint8_t& hint) {
    const Aim a = eac_direction_to_pixel(layout, ray, hint);
    if (a.face < 0) return {0, 0, Video360MapEntry::kBlack};
    const tesk::proj::Face& face = layout.faces[std::size_t(a.face)];
    if (!stitch) return entry_from_aim(map, layout, a);
    const float size = float(layout.face_size);
    bool by_ray = in_edge_band(a);
    if (!by_ray && face.number < 6 && stitch->seam_x[face.number]) {
        const float v = *stitch->seam_x[face.number], xf = a.px - a.x0;
        by_ray = xf >= v - 0.15f * size - 1 && xf < v + size * 18.75f / 90 + 1;
    }
    if (!by_ray && face.track < Video360MapEntry::kEdge) return {a.px, a.py, std::uint8_t(face.track)};
    // What the stitched sampler does with the ray: the seam zones stay with
    // it, the rest is an ordinary view lookup.
    const Vec3 d = unit(ray);
    const tesk::proj::FaceUv at = layout.direction_to_face_uv(d);
    if (at.number == 255) return {0, 0, Video360MapEntry::kBlack};
    if (at.number < 6 && stitch->seam_x[at.number]) return {0, 0, Video360MapEntry::kByRay};
    std::uint8_t none = kNoHint;
    return entry_from_aim(map, layout, eac_direction_to_pixel(layout, d, none));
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
    map.row_groups.assign(std::size_t(map.height) + 1, 0);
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

std::vector<unsigned> video360_lane_choices() {
    std::vector<unsigned> out;
    for (const unsigned lanes : {16u, 8u, 4u})
        if (lanes <= processor_lanes()) out.push_back(lanes);
    return out;
}

void video360_limit_lanes(unsigned lanes) { g_lane_limit.store(lanes, std::memory_order_relaxed); }

unsigned video360_thread_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min(n, 8u);
}

Video360Map build_eac_map(const EacLayout& layout, const Video360Params& params, const StitchParams* stitch) {
    Video360Map map = empty_map(params);
    for (std::uint32_t row = 0; row < map.height; ++row) {
        std::uint8_t hint = kNoHint;
        for (std::uint32_t col = 0; col < map.width; ++col)
            map.entries.set(std::size_t(row) * map.width + col,
                            eac_map_entry(map, layout, stitch, map.basis.ray(col, row), hint));
    }
    group_map_edges(map);
    return map;
}

Video360Map build_lrv_map(const Nv12Frame& frame, const Video360Params& params) {
    Video360Map map = empty_map(params);
    const float w = float(frame.width), h = float(frame.height);
    for (std::uint32_t row = 0; row < map.height; ++row)
        for (std::uint32_t col = 0; col < map.width; ++col) {
            const auto xy = lrv_pixel(map.basis.ray(col, row), w, h);
            map.entries.set(std::size_t(row) * map.width + col, {xy[0], xy[1], 0});
        }
    return map;
}

RgbaFrame video360_parallel_rows(const Video360Map& map, const EacLayout* layout, Frames frames,
                                 const StitchParams* stitch, unsigned threads) {
    RgbaFrame out;
    video360_parallel_rows_into(map, layout, frames, stitch, threads, out);
    return out;
}

void video360_parallel_rows_into(const Video360Map& map, const EacLayout* layout, Frames frames,
                                 const StitchParams* stitch, unsigned threads, RgbaFrame& out) {
    const Sources source = sources_of(frames);
    render_rows(map.width, map.height, threads, [&](std::uint32_t row, std::uint8_t* px) {
        std::uint8_t hint = kNoHint;
        if (row + kPrefetchRows < map.height)
            prefetch_row_sources(map.entries.row(std::size_t(row + kPrefetchRows) * map.width), map.width, source);
        sample_row(map.entries.row(std::size_t(row) * map.width), map.width, source, px,
                   [&](std::uint32_t col, const Video360MapEntry& e, std::uint8_t* at) {
                       if (e.track == Video360MapEntry::kEdge) return;  // drawn below, in groups
                       if (e.track == Video360MapEntry::kByRay && layout)
                           put(at, by_ray(*layout, frames, stitch, map.basis.ray(col, row), hint));
                       else
                           put(at, {0, 0, 0});
                   });
        draw_edge_groups(map, row, source, frames, px);
    }, out);
}

RgbaFrame render_video360_view_parallel(const ViewRayBasis& basis, std::uint32_t width, std::uint32_t height,
                                        const EacLayout& layout, Frames frames, const StitchParams* stitch,
                                        unsigned threads) {
    RgbaFrame out;
    render_video360_view_parallel_into(basis, width, height, layout, frames, stitch, threads, out);
    return out;
}

void render_video360_view_parallel_into(const ViewRayBasis& basis, std::uint32_t width, std::uint32_t height,
                                        const EacLayout& layout, Frames frames, const StitchParams* stitch,
                                        unsigned threads, RgbaFrame& out) {
    if (stitch) {
        render_rows(
            width, height, threads,
            [&](std::uint32_t row, std::uint8_t* px) {
                std::uint8_t hint = kNoHint;
                for (std::uint32_t col = 0; col < width; ++col, px += 4)
                    put(px, by_ray(layout, frames, stitch, basis.ray(col, row), hint));
            },
            out);
        return;
    }
    // Each row's aims become a row of map entries, read as a map is; the
    // pixels of the edge bands are drawn on the way.
    const Sources source = sources_of(frames);
    render_rows(width, height, threads, [&](std::uint32_t row, std::uint8_t* px) {
        thread_local Video360MapEntries entries;
        entries.resize(width);
        std::uint8_t hint = kNoHint;
        for (std::uint32_t col = 0; col < width;) {
            float x[4], y[4];
            if (col + 4 <= width && eac_aim_four_interior(layout, basis, col, row, hint, x, y) &&
                layout.faces[hint].track < Video360MapEntry::kEdge) {
                const auto track = std::uint8_t(layout.faces[hint].track);
                for (int k = 0; k < 4; ++k) entries.set(col + std::uint32_t(k), {x[k], y[k], track});
                col += 4;
                continue;
            }
            Video360MapEntry e;
            const Aim a = eac_direction_to_pixel(layout, basis.ray(col, row), hint);
            if (a.face < 0) {
                e.track = Video360MapEntry::kBlack;
            } else if (in_edge_band(a)) {
                e.track = Video360MapEntry::kEdge;
                const EdgeSampling sampling = eac_edge_sampling(layout, a);
                put(px + std::size_t(col) * 4, edge_rgb(sampling, edge_texels_of(sampling), source, frames));
            } else if (const std::uint64_t track = layout.faces[std::size_t(a.face)].track;
                       track < Video360MapEntry::kEdge) {
                e = {a.px, a.py, std::uint8_t(track)};
            } else {
                e.track = Video360MapEntry::kByRay;
                put(px + std::size_t(col) * 4, nv12_sample_rgb(frames, track, a.px, a.py));
            }
            entries.set(col, e);
            ++col;
        }
        sample_row(entries.row(0), width, source, px, [](std::uint32_t, const Video360MapEntry& e, std::uint8_t* at) {
            if (e.track == Video360MapEntry::kBlack) put(at, {0, 0, 0});
        });
    }, out);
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
