#include "plot/circle_fill.h"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "base/threads.h"

namespace vorn::ui {
namespace {

// ImGui's fast arc takes at most one sample of its table per point.
constexpr int kCircleMaxPoints = IM_DRAWLIST_ARCFAST_TABLE_SIZE;
// Vertices of one batch a thread fills: well under the 16-bit index limit.
constexpr std::size_t kCircleBatchVertices = 24000;

// The outline of one circle, less its centre: the same points, in the same
// order, as ImGui's fast arc over the whole turn (the closing point left
// out), and the indices of its triangles from its first vertex on.
struct CircleShape {
    int points = 0;
    float ox[kCircleMaxPoints], oy[kCircleMaxPoints];  // table sample × radius, as ImGui rounds it
    int vtx = 0, idx = 0;                              // per circle
    ImDrawIdx offsets[3 * (kCircleMaxPoints - 2) + 6 * kCircleMaxPoints];
    float half_fringe = 0.5f;
    ImVec2 uv;
    ImU32 col = 0, col_trans = 0;
};

// False when the arc would not be the one of the table (a radius of no size).
bool circle_shape(const ImDrawList* dl, float radius, ImU32 col, CircleShape& s) {
    const ImDrawListSharedData* data = dl->_Data;
    constexpr int kSampleMax = IM_DRAWLIST_ARCFAST_SAMPLE_MAX;
    int step = kSampleMax / dl->_CalcCircleAutoSegmentCount(radius);
    step = ImClamp(step, 1, IM_DRAWLIST_ARCFAST_TABLE_SIZE / 4);
    const int next_step = step;
    bool extra = false;
    if (step > 1 && kSampleMax % step > 0) {
        extra = true;
        // The first step is shortened so the last one is not a sliver.
        step -= (step - kSampleMax % step) / 2;
    }
    int samples[kCircleMaxPoints + 2];
    int count = 0;
    for (int a = 0, at = 0; a <= kSampleMax; a += step, at += step, step = next_step) {
        if (at >= kSampleMax) at -= kSampleMax;
        if (count == kCircleMaxPoints + 2) return false;
        samples[count++] = at;
    }
    if (extra) {
        if (count == kCircleMaxPoints + 2) return false;
        samples[count++] = 0;
    }
    // The last sample closes the turn on the first one: a filled circle drops it.
    const int n = count - 1;
    if (n < 3 || n > kCircleMaxPoints) return false;
    s.points = n;
    for (int i = 0; i < n; ++i) {
        const ImVec2 u = data->ArcFastVtx[samples[i]];
        s.ox[i] = u.x * radius;
        s.oy[i] = u.y * radius;
    }
    s.vtx = 2 * n;
    s.idx = 3 * (n - 2) + 6 * n;
    int k = 0;
    for (int i = 2; i < n; ++i) {
        s.offsets[k++] = 0;
        s.offsets[k++] = ImDrawIdx((i - 1) << 1);
        s.offsets[k++] = ImDrawIdx(i << 1);
    }
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
        const int inner1 = i1 << 1, inner0 = i0 << 1;
        const ImDrawIdx ring[6] = {ImDrawIdx(inner1),     ImDrawIdx(inner0),     ImDrawIdx(inner0 + 1),
                                   ImDrawIdx(inner0 + 1), ImDrawIdx(inner1 + 1), ImDrawIdx(inner1)};
        for (const ImDrawIdx r : ring) s.offsets[k++] = r;
    }
    s.half_fringe = dl->_FringeScale * 0.5f;
    s.uv = data->TexUvWhitePixel;
    s.col = col;
    s.col_trans = col & ~IM_COL32_A_MASK;
    return true;
}

// One circle's anti-aliased fill: an inner vertex (opaque) and an outer one
// (transparent) per point, moved half a fringe along the mean of the
// normals of the two edges meeting there; the arithmetic, operation for
// operation, of ImGui's convex fill, so that the floats come out the same.
void circle_fill_one(const CircleShape& s, ImVec2 c, unsigned base, ImDrawVert* v, ImDrawIdx* idx) {
    const int n = s.points;
    float px[kCircleMaxPoints], py[kCircleMaxPoints], nx[kCircleMaxPoints], ny[kCircleMaxPoints];
    for (int i = 0; i < n; ++i) {
        px[i] = c.x + s.ox[i];
        py[i] = c.y + s.oy[i];
    }
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
        float dx = px[i1] - px[i0], dy = py[i1] - py[i0];
        const float d2 = dx * dx + dy * dy;
        if (d2 > 0.0f) {
            const float inv = ImRsqrt(d2);
            dx *= inv;
            dy *= inv;
        }
        nx[i0] = dy;
        ny[i0] = -dx;
    }
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
        float mx = (nx[i0] + nx[i1]) * 0.5f, my = (ny[i0] + ny[i1]) * 0.5f;
        const float d2 = mx * mx + my * my;
        if (d2 > 0.000001f) {
            float inv2 = 1.0f / d2;
            if (inv2 > 100.0f) inv2 = 100.0f;
            mx *= inv2;
            my *= inv2;
        }
        mx *= s.half_fringe;
        my *= s.half_fringe;
        v[2 * i1] = ImDrawVert{ImVec2(px[i1] - mx, py[i1] - my), s.uv, s.col};
        v[2 * i1 + 1] = ImDrawVert{ImVec2(px[i1] + mx, py[i1] + my), s.uv, s.col_trans};
    }
    for (int k = 0; k < s.idx; ++k) idx[k] = ImDrawIdx(base + s.offsets[k]);
}

// Four circles at once, one per SSE lane: the same operations as
// circle_fill_one, each lane rounded as the scalar operation rounds, the
// branches of the scalar code turned into selections.
void circle_fill_four(const CircleShape& s, const ImVec2* c, unsigned base, ImDrawVert* v, ImDrawIdx* idx) {
    const int n = s.points;
    __m128 px[kCircleMaxPoints], py[kCircleMaxPoints], nx[kCircleMaxPoints], ny[kCircleMaxPoints];
    const __m128 cx = _mm_setr_ps(c[0].x, c[1].x, c[2].x, c[3].x), cy = _mm_setr_ps(c[0].y, c[1].y, c[2].y, c[3].y);
    for (int i = 0; i < n; ++i) {
        px[i] = _mm_add_ps(cx, _mm_set1_ps(s.ox[i]));
        py[i] = _mm_add_ps(cy, _mm_set1_ps(s.oy[i]));
    }
    const __m128 sign = _mm_set1_ps(-0.0f);
    auto select = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
        __m128 dx = _mm_sub_ps(px[i1], px[i0]), dy = _mm_sub_ps(py[i1], py[i0]);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const __m128 some = _mm_cmpgt_ps(d2, _mm_setzero_ps());
        const __m128 inv = _mm_rsqrt_ps(d2);
        dx = select(some, _mm_mul_ps(dx, inv), dx);
        dy = select(some, _mm_mul_ps(dy, inv), dy);
        nx[i0] = dy;
        ny[i0] = _mm_xor_ps(dx, sign);
    }
    const __m128 half = _mm_set1_ps(0.5f), fringe = _mm_set1_ps(s.half_fringe);
    const __m128 least = _mm_set1_ps(0.000001f), most = _mm_set1_ps(100.0f), one = _mm_set1_ps(1.0f);
    alignas(16) float ix[4], iy[4], ox[4], oy[4];
    for (int i0 = n - 1, i1 = 0; i1 < n; i0 = i1++) {
        __m128 mx = _mm_mul_ps(_mm_add_ps(nx[i0], nx[i1]), half), my = _mm_mul_ps(_mm_add_ps(ny[i0], ny[i1]), half);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my));
        const __m128 some = _mm_cmpgt_ps(d2, least);
        __m128 inv2 = _mm_div_ps(one, d2);
        inv2 = select(_mm_cmpgt_ps(inv2, most), most, inv2);
        mx = select(some, _mm_mul_ps(mx, inv2), mx);
        my = select(some, _mm_mul_ps(my, inv2), my);
        mx = _mm_mul_ps(mx, fringe);
        my = _mm_mul_ps(my, fringe);
        _mm_store_ps(ix, _mm_sub_ps(px[i1], mx));
        _mm_store_ps(iy, _mm_sub_ps(py[i1], my));
        _mm_store_ps(ox, _mm_add_ps(px[i1], mx));
        _mm_store_ps(oy, _mm_add_ps(py[i1], my));
        for (int l = 0; l < 4; ++l) {
            ImDrawVert* w = v + std::size_t(l) * std::size_t(s.vtx) + 2 * i1;
            w[0] = ImDrawVert{ImVec2(ix[l], iy[l]), s.uv, s.col};
            w[1] = ImDrawVert{ImVec2(ox[l], oy[l]), s.uv, s.col_trans};
        }
    }
    for (int l = 0; l < 4; ++l) {
        ImDrawIdx* out = idx + std::size_t(l) * std::size_t(s.idx);
        const unsigned b = base + unsigned(l * s.vtx);
        for (int k = 0; k < s.idx; ++k) out[k] = ImDrawIdx(b + s.offsets[k]);
    }
}

bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
    return std::memcmp(&a.pos, &b.pos, sizeof a.pos) == 0 && std::memcmp(&a.uv, &b.uv, sizeof a.uv) == 0 &&
           a.col == b.col;
}

// Whether ImGui's own call draws, for this list and this centre, what
// circle_fill_one writes: a guard against an ImGui whose circle differs.
bool circle_matches_imgui(const ImDrawList* dl, const CircleShape& s, ImVec2 c, float radius) {
    ImDrawList probe(dl->_Data);
    probe._ResetForNewFrame();
    probe.Flags = dl->Flags & ~ImDrawListFlags_AllowVtxOffset;
    probe._FringeScale = dl->_FringeScale;
    probe.AddCircleFilled(c, radius, s.col);
    if (probe.VtxBuffer.Size != s.vtx || probe.IdxBuffer.Size != s.idx) return false;
    ImDrawVert v[4 * 2 * kCircleMaxPoints];
    ImDrawIdx idx[4 * (3 * (kCircleMaxPoints - 2) + 6 * kCircleMaxPoints)];
    const ImVec2 four[4] = {c, c, c, c};
    circle_fill_four(s, four, 0, v, idx);
    for (int l = 0; l < 4; ++l) {
        for (int i = 0; i < s.vtx; ++i)
            if (!same_vertex(v[l * s.vtx + i], probe.VtxBuffer[i])) return false;
        for (int k = 0; k < s.idx; ++k)
            if (idx[l * s.idx + k] != ImDrawIdx(probe.IdxBuffer[k] + l * s.vtx)) return false;
    }
    circle_fill_one(s, c, 0, v, idx);
    for (int i = 0; i < s.vtx; ++i)
        if (!same_vertex(v[i], probe.VtxBuffer[i])) return false;
    return std::memcmp(idx, probe.IdxBuffer.Data, std::size_t(s.idx) * sizeof(ImDrawIdx)) == 0;
}

struct CircleBatch {
    std::size_t first = 0, count = 0;  // circles
    std::size_t vtx = 0, idx = 0;      // offsets into the list's buffers
    unsigned base = 0;                 // index of the batch's first vertex
};

// Where a set of circles went in a draw list, and everything its bytes
// follow from. ImGui empties a list at each new frame without clearing its
// memory: a set drawn again on the next frame, from the same place of the
// same buffers (not reallocated since: a buffer's capacity only grows), and
// with the same centres, shape and colour, would write the very bytes
// already there. A plot redrawn only for its cursor (playback) then skips
// millions of vertices.
struct CircleWrite {
    const ImGuiContext* context = nullptr;
    const ImDrawList* list = nullptr;
    int frame = 0;
    const ImDrawVert* vtx_data = nullptr;
    const ImDrawIdx* idx_data = nullptr;
    int vtx_capacity = 0, idx_capacity = 0;
    int vtx_at = 0, idx_at = 0;  // the buffers' sizes before the set
    unsigned vtx_current = 0;    // the first vertex's index before the set
    unsigned vtx_offset = 0;     // of the draw command the set started in
    int points = 0;
    float ox[kCircleMaxPoints] = {}, oy[kCircleMaxPoints] = {};
    float half_fringe = 0.0f;
    ImVec2 uv;
    ImU32 col = 0;
    std::vector<ImVec2> centres;
};

bool same_floats(const float* a, const float* b, int n) { return std::memcmp(a, b, std::size_t(n) * sizeof(float)) == 0; }

// The part of a CircleWrite known before the set is written, reservations made.
CircleWrite circle_write_key(const ImDrawList* dl, const CircleShape& s, int vtx_at, int idx_at, unsigned vtx_current,
                             unsigned vtx_offset) {
    CircleWrite w;
    w.context = ImGui::GetCurrentContext();
    w.list = dl;
    w.frame = w.context ? ImGui::GetFrameCount() : 0;
    w.vtx_data = dl->VtxBuffer.Data;
    w.idx_data = dl->IdxBuffer.Data;
    w.vtx_capacity = dl->VtxBuffer.Capacity;
    w.idx_capacity = dl->IdxBuffer.Capacity;
    w.vtx_at = vtx_at;
    w.idx_at = idx_at;
    w.vtx_current = vtx_current;
    w.vtx_offset = vtx_offset;
    w.points = s.points;
    std::copy(s.ox, s.ox + s.points, w.ox);
    std::copy(s.oy, s.oy + s.points, w.oy);
    w.half_fringe = s.half_fringe;
    w.uv = s.uv;
    w.col = s.col;
    return w;
}

// Whether `last`, written on the frame before, left in the buffers what
// `now` would write.
bool circle_write_repeats(const CircleWrite& last, const CircleWrite& now, std::span<const ImVec2> centres) {
    return last.context == now.context && now.context != nullptr && last.list == now.list &&
           last.frame + 1 == now.frame && last.vtx_data == now.vtx_data && last.idx_data == now.idx_data &&
           last.vtx_capacity == now.vtx_capacity && last.idx_capacity == now.idx_capacity &&
           last.vtx_at == now.vtx_at && last.idx_at == now.idx_at && last.vtx_current == now.vtx_current &&
           last.vtx_offset == now.vtx_offset && last.points == now.points &&
           same_floats(last.ox, now.ox, now.points) && same_floats(last.oy, now.oy, now.points) &&
           std::memcmp(&last.half_fringe, &now.half_fringe, sizeof(float)) == 0 &&
           std::memcmp(&last.uv, &now.uv, sizeof(ImVec2)) == 0 && last.col == now.col &&
           last.centres.size() == centres.size() &&
           std::memcmp(last.centres.data(), centres.data(), centres.size() * sizeof(ImVec2)) == 0;
}

// A check of the bytes left there, at the cost of a few circles: each
// batch's first and last circle as it would be written. It guards against
// a writer that went past a list's end and stepped back (which nothing in
// ImGui does over memory it leaves written).
bool circle_batches_in_place(const ImDrawList* dl, const CircleShape& s, std::span<const ImVec2> centres,
                             std::span<const CircleBatch> plan) {
    ImDrawVert v[2 * kCircleMaxPoints];
    ImDrawIdx idx[3 * (kCircleMaxPoints - 2) + 6 * kCircleMaxPoints];
    const auto vtx1 = std::size_t(s.vtx), idx1 = std::size_t(s.idx);
    for (const CircleBatch& b : plan)
        for (const std::size_t j : {std::size_t(0), b.count - 1}) {
            circle_fill_one(s, centres[b.first + j], b.base + unsigned(j * vtx1), v, idx);
            const ImDrawVert* at = dl->VtxBuffer.Data + b.vtx + j * vtx1;
            for (std::size_t i = 0; i < vtx1; ++i)
                if (!same_vertex(v[i], at[i])) return false;
            if (std::memcmp(idx, dl->IdxBuffer.Data + b.idx + j * idx1, idx1 * sizeof(ImDrawIdx)) != 0) return false;
        }
    return true;
}

// The sets of this thread's recent frames (ImGui's context is per thread
// at most); a handful of plots' curves.
constexpr std::size_t kCircleWritesKept = 32;

std::vector<CircleWrite>& circle_writes() {
    static thread_local std::vector<CircleWrite> writes;
    return writes;
}

} // namespace

CircleFill fill_circle_markers(ImDrawList* dl, std::span<const ImVec2> centres, float radius, std::uint32_t col,
                               std::size_t threads) {
    const std::size_t n = centres.size();
    if (n == 0 || !(radius > 0.0f) || (col & IM_COL32_A_MASK) == 0 || !(dl->Flags & ImDrawListFlags_AntiAliasedFill) ||
        !(dl->Flags & ImDrawListFlags_AllowVtxOffset) || sizeof(ImDrawIdx) != 2)
        return CircleFill::Refused;
    CircleShape shape;
    if (!circle_shape(dl, radius, col, shape) || !circle_matches_imgui(dl, shape, centres[0], radius))
        return CircleFill::Refused;

    // Room reserved batch by batch on the calling thread, the list starting
    // a new vertex offset exactly where reserving circle by circle would:
    // before the first circle that would pass the 16-bit index limit.
    const auto vtx1 = std::size_t(shape.vtx), idx1 = std::size_t(shape.idx);
    // ImGui counts its buffers in ints.
    if (n > std::size_t(std::numeric_limits<int>::max() / 2) / idx1) return CircleFill::Refused;
    dl->VtxBuffer.reserve(dl->VtxBuffer.Size + int(n * vtx1));
    dl->IdxBuffer.reserve(dl->IdxBuffer.Size + int(n * idx1));
    CircleWrite now = circle_write_key(dl, shape, dl->VtxBuffer.Size, dl->IdxBuffer.Size, dl->_VtxCurrentIdx,
                                       dl->_CmdHeader.VtxOffset);
    const std::size_t per_batch = std::max<std::size_t>(kCircleBatchVertices / vtx1, 1);
    constexpr std::size_t kIndexLimit = std::size_t(1) << 16;
    std::vector<CircleBatch> plan;
    plan.reserve(n / per_batch + 8 + n * vtx1 / kIndexLimit);
    for (std::size_t done = 0; done < n;) {
        const std::size_t used = dl->_VtxCurrentIdx;
        std::size_t fit = used + vtx1 < kIndexLimit ? (kIndexLimit - 1 - used) / vtx1 : (kIndexLimit - 1) / vtx1;
        const std::size_t m = std::min({per_batch, n - done, std::max<std::size_t>(fit, 1)});
        dl->PrimReserve(int(m * idx1), int(m * vtx1));
        CircleBatch b;
        b.first = done;
        b.count = m;
        b.base = dl->_VtxCurrentIdx;
        b.vtx = std::size_t(dl->_VtxWritePtr - dl->VtxBuffer.Data);
        b.idx = std::size_t(dl->_IdxWritePtr - dl->IdxBuffer.Data);
        dl->_VtxWritePtr += m * vtx1;
        dl->_IdxWritePtr += m * idx1;
        dl->_VtxCurrentIdx += unsigned(m * vtx1);
        plan.push_back(b);
        done += m;
    }
    std::vector<CircleWrite>& writes = circle_writes();
    // Entries of older frames, or of another context, can never match again.
    std::erase_if(writes, [&](const CircleWrite& w) { return w.context != now.context || w.frame + 1 < now.frame; });
    const auto last = std::find_if(writes.begin(), writes.end(), [&](const CircleWrite& w) {
        return w.list == now.list && w.vtx_at == now.vtx_at && w.idx_at == now.idx_at;
    });
    const bool kept = last != writes.end() && circle_write_repeats(*last, now, centres) &&
                      circle_batches_in_place(dl, shape, centres, plan);
    if (now.context) {
        CircleWrite& entry = last != writes.end() ? *last : writes.emplace_back();
        now.centres = std::move(entry.centres);
        if (!kept) now.centres.assign(centres.begin(), centres.end());
        entry = std::move(now);
        if (writes.size() > kCircleWritesKept) writes.erase(writes.begin());
    }
    if (kept) return CircleFill::Kept;
    std::atomic<std::size_t> next{0};
    on_threads(std::clamp<std::size_t>(threads, 1, plan.size()), [&](std::size_t) {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < plan.size();) {
            const CircleBatch& b = plan[k];
            ImDrawVert* v = dl->VtxBuffer.Data + b.vtx;
            ImDrawIdx* idx = dl->IdxBuffer.Data + b.idx;
            std::size_t j = 0;
            for (; j + 4 <= b.count; j += 4)
                circle_fill_four(shape, centres.data() + b.first + j, b.base + unsigned(j * vtx1), v + j * vtx1,
                                 idx + j * idx1);
            for (; j < b.count; ++j)
                circle_fill_one(shape, centres[b.first + j], b.base + unsigned(j * vtx1), v + j * vtx1, idx + j * idx1);
        }
    });
    return CircleFill::Written;
}

} // namespace vorn::ui
