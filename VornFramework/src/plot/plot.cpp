// The plot widget. Items are queued during the contents and drawn by
// end_plot, once the bounds of the frame are final (commands, auto-fit).
#include "plot/plot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "plot/circle_fill.h"
#include "plot/mapped.h"
#include "plot/markers.h"
#include "plot/ticks.h"
#include "base/numbers.h"
#include "framework/theme.h"
#include "base/threads.h"
#include "framework/widgets.h"

namespace vorn::ui {
namespace {

// Screen coordinates are floats: far-off points are pulled in to this many
// pixels so a segment leaving the plot keeps a usable direction.
constexpr double kScreenLimit = 1e7;
// ImGui's 16-bit indices: one polyline call stays well under 65536 vertices.
constexpr std::size_t kPolylineChunk = 4096;
constexpr float kBoxMinPx = 8.0f;
constexpr float kHoverPx = 6.0f;
constexpr double kAutoPad = 0.05;  // of the data span, above and below, for an automatic Y

struct PlotState {
    PlotRange x, y;
    bool auto_x = true, auto_y = true;
    std::uint64_t seen_link = 0;  // version of the X link group last adopted or published
    int press_button = -1;        // mouse button that activated the plot
    ImVec2 press_pos{0, 0};
    std::optional<double> cursor;  // used when the plot is in no cursor group
};

struct XLink {
    PlotRange range;
    std::uint64_t version = 0;
};

struct Store {
    std::unordered_map<ImGuiID, PlotState> plots;
    std::unordered_map<std::string, XLink> x_links;
    std::unordered_map<std::string, std::optional<double>> cursors;
};

Store& store() {
    static Store s;
    return s;
}

enum class ItemKind : std::uint8_t { Line, HLine, VLine, Points };

struct Item {
    ItemKind kind = ItemKind::Line;
    std::string name;
    LineStyle line;
    PointStyle point;
    std::vector<PlotPoint> pts;  // Line and Points
    bool same_pixel_skip = false;  // drawn point by point: a point on the previous one's pixel is left out
    bool has_break = true;         // Line: holds a NaN point
    double value = 0.0;          // HLine (y) and VLine (x)
    std::optional<PlotRange> x_extent;
    // plot_mapped_line and plot_mapped_points: the caller's arrays, read by
    // end_plot in place of `pts`.
    bool mapped = false;
    std::span<const double> src_x, src_y;
    YMap map;
};

// Room for screen points that is not cleared when it grows: for a curve of
// 360,000 points the clearing alone would cost a pass over them. A point is
// only read after it was written.
class PointRoom {
public:
    ImVec2* get(std::size_t n) {
        if (n > size_) {
            // ImVec2 is trivially copyable and destructible: raw memory holds
            // the points as they are assigned, no constructor run first.
            data_.reset(static_cast<ImVec2*>(::operator new(n * sizeof(ImVec2))));
            size_ = n;
        }
        return data_.get();
    }

private:
    struct Free {
        void operator()(ImVec2* p) const { ::operator delete(p); }
    };
    std::unique_ptr<ImVec2, Free> data_;
    std::size_t size_ = 0;
};

// The pairs of a mapped item as plot coordinates. `kept` is the caller's
// rule (both values finite); `at` may still give a non-finite y (overflow).
struct MappedPairs {
    std::span<const double> x, y;
    YMap map;
    std::size_t size() const { return std::min(x.size(), y.size()); }
    bool kept(std::size_t i) const { return std::isfinite(x[i]) && std::isfinite(y[i]); }
    PlotPoint at(std::size_t i) const { return {x[i], map(y[i])}; }
};

// A list of the caller's points, every one of them on the line.
struct ListPairs {
    std::span<const PlotPoint> pts;
    std::size_t size() const { return pts.size(); }
    bool kept(std::size_t) const { return true; }
    PlotPoint at(std::size_t i) const { return pts[i]; }
};

MappedPairs mapped_pairs(const Item& it) { return {it.src_x, it.src_y, it.map}; }

// A pending command per axis: the last one issued wins.
struct AxisCommand {
    enum Kind : std::uint8_t { None, Set, Fit } kind = None;
    PlotRange range;
};

struct Current {
    bool open = false;
    PlotState* state = nullptr;
    PlotFlags flags = 0;
    std::string x_label, y_label, x_link, cursor_link;
    TickFormatter x_ticks, y_ticks;
    PlotView view;
    bool box_drag = false;  // a right drag in progress: the box is drawn
    AxisCommand cmd_x, cmd_y;
    std::vector<Item> items;
    // Point buffers of the items of earlier frames, kept for the next ones: an
    // X/Y curve copies hundreds of thousands of points every frame, and fresh
    // memory is slow to touch.
    std::vector<std::vector<PlotPoint>> spare;
    std::vector<ImVec2> run;    // screen points of the line being drawn
    PointRoom long_run;         // the same for a long line cut on several threads,
    PointRoom long_run_slices;  // and its slices before they are closed up
    std::vector<std::unique_ptr<ImDrawList>> marker_lists;  // scratch lists of draw_markers_parallel
};

Current g_cur;
PlotView g_last;

// Spare buffers kept from one frame to the next: more than the curves of
// every plot a window shows.
constexpr std::size_t kMaxSpareBuffers = 64;

// A buffer for at least n points: the smallest spare one that holds them, else the largest.
std::vector<PlotPoint> take_buffer(std::size_t n) {
    auto& spare = g_cur.spare;
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it) {
        const bool fits = it->capacity() >= n;
        if (best == spare.end()) best = it;
        else if (fits && (best->capacity() < n || it->capacity() < best->capacity())) best = it;
        else if (!fits && best->capacity() < n && it->capacity() > best->capacity()) best = it;
    }
    if (best == spare.end()) return {};
    std::vector<PlotPoint> out = std::move(*best);
    spare.erase(best);
    out.clear();
    return out;
}

void recycle_items() {
    auto& spare = g_cur.spare;
    for (Item& it : g_cur.items)
        if (it.pts.capacity() > 0) spare.push_back(std::move(it.pts));
    g_cur.items.clear();
    // Items whose buffers are not taken again (a plot that lost curves)
    // would otherwise add to the list every frame: the oldest go.
    if (spare.size() > kMaxSpareBuffers)
        spare.erase(spare.begin(), spare.begin() + std::ptrdiff_t(spare.size() - kMaxSpareBuffers));
}

PlotRange ordered(double a, double b) { return a <= b ? PlotRange{a, b} : PlotRange{b, a}; }

// Bounds a transform can use: finite, ordered, not empty. `fallback` when
// the range is not finite.
PlotRange usable(PlotRange r, PlotRange fallback) {
    if (!std::isfinite(r.lo) || !std::isfinite(r.hi)) r = fallback;
    r = ordered(r.lo, r.hi);
    if (r.hi - r.lo <= 0) {
        r.lo -= 0.5;
        r.hi += 0.5;
    }
    return r;
}

std::string tick_text(const TickFormatter& f, double value, double step) {
    return f ? f(value, step) : plot_tick_label(value, step);
}

std::uint32_t colour(Rgba c) { return to_imgui(c); }

float clamp_px(double v) { return float(std::clamp(v, -kScreenLimit, kScreenLimit)); }

float width_of(const PlotView& v) { return std::max(v.max.x - v.min.x, 1.0f); }
float height_of(const PlotView& v) { return std::max(v.max.y - v.min.y, 1.0f); }

// --- drawing helpers ---------------------------------------------------------

// Dashes or dots along a polyline, the pattern carried across its corners.
void stroke_pattern(ImDrawList* dl, const ImVec2* p, std::size_t n, const LineStyle& s, std::uint32_t col) {
    const float period = std::max(s.spacing, 1.0f);
    const bool dots = s.stroke == Stroke::Dotted;
    float phase = 0.0f;  // distance walked since the start of the current period
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const ImVec2 a = p[i], b = p[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (!(len > 0) || len > 4 * kScreenLimit) continue;
        float t = 0.0f;
        while (t < len) {
            const float in_period = dots ? phase : std::fmod(phase, 2 * period);
            if (dots) {
                // A dot at every period boundary.
                const float to_dot = in_period == 0.0f ? 0.0f : period - in_period;
                if (t + to_dot > len) {
                    phase += len - t;
                    break;
                }
                t += to_dot;
                const ImVec2 q(a.x + dx * t / len, a.y + dy * t / len);
                dl->AddCircleFilled(q, std::max(s.width * 0.5f, 0.75f), col, 6);
                phase = 0.0f;
                t += 0.001f;
                phase += 0.001f;
                continue;
            }
            const bool on = in_period < period;
            const float left = on ? period - in_period : 2 * period - in_period;
            const float step = std::min(left, len - t);
            if (on) {
                const ImVec2 q0(a.x + dx * t / len, a.y + dy * t / len);
                const ImVec2 q1(a.x + dx * (t + step) / len, a.y + dy * (t + step) / len);
                dl->AddLine(q0, q1, col, s.width);
            }
            t += step;
            phase += step;
        }
    }
}

// --- long lines on several threads -------------------------------------------
//
// A line drawn point by point (an X/Y curve of hundreds of thousands of
// points) costs most of a frame in ImGui's polyline. Above kParallelLineMin
// points, a solid line of a width ImGui draws as geometry gets the same
// anti-aliased shape (four vertices a point: fringe, edge, edge, fringe; three
// quads a segment), written by several threads into room reserved on the
// draw list in batches that each stay under the 16-bit index limit.

constexpr std::size_t kParallelLineMin = 32768;
constexpr std::size_t kBatchPoints = 16000;  // 64,000 vertices

// Threads for `n` points of a long line: one per 16,384 points, at most 8.
std::size_t slice_threads(std::size_t n) {
    if (n < kParallelLineMin) return 1;
    return std::clamp<std::size_t>(n / 16384, 1, std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8));
}


// Runs batch(0) … batch(count − 1) on `threads` threads, each taking the
// next batch no one has taken: on a busy machine a thread held back delays
// the one batch it holds, not a fixed share of them.
template <class Batch>
void share_batches(std::size_t threads, std::size_t count, const Batch& batch) {
    std::atomic<std::size_t> next{0};
    on_threads(threads, [&](std::size_t) {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) batch(k);
    });
}

struct LineBatch {
    std::size_t first = 0, last = 0;  // points, inclusive; a batch starts on the last point of the one before
    std::size_t vtx = 0, idx = 0;     // offsets into the draw list's buffers
    unsigned base = 0;                // index of the batch's first vertex
};

ImVec2 segment_normal(ImVec2 a, ImVec2 b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > 0.0f) {
        const float inv = 1.0f / std::sqrt(d2);
        dx *= inv;
        dy *= inv;
    }
    return {dy, -dx};
}

// The mean of the normals a and b of the segments meeting at a point,
// lengthened for the miter (at most 10 times, as ImGui does).
ImVec2 miter_normal(ImVec2 a, ImVec2 b) {
    ImVec2 m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    const float d2 = m.x * m.x + m.y * m.y;
    if (d2 > 0.000001f) {
        const float inv = std::min(1.0f / d2, 100.0f);
        m.x *= inv;
        m.y *= inv;
    }
    return m;
}

struct LineShape {
    float half_inner, outer;  // half width of the opaque core; plus the fringe
    ImVec2 uv;
    ImU32 col, col_trans;
};

void fill_line_batch(ImDrawVert* v, ImDrawIdx* idx, const ImVec2* p, std::size_t n, const LineBatch& b,
                     const LineShape& sh) {
    // Each segment's normal is worked out once, for both of its ends.
    ImVec2 before = b.first > 0 ? segment_normal(p[b.first - 1], p[b.first]) : ImVec2();
    for (std::size_t i = b.first; i <= b.last; ++i, v += 4) {
        const ImVec2 after = i + 1 < n ? segment_normal(p[i], p[i + 1]) : before;
        const ImVec2 m = i == 0 ? after : i + 1 == n ? before : miter_normal(before, after);
        before = after;
        const ImVec2 q = p[i];
        v[0] = {ImVec2(q.x + m.x * sh.outer, q.y + m.y * sh.outer), sh.uv, sh.col_trans};
        v[1] = {ImVec2(q.x + m.x * sh.half_inner, q.y + m.y * sh.half_inner), sh.uv, sh.col};
        v[2] = {ImVec2(q.x - m.x * sh.half_inner, q.y - m.y * sh.half_inner), sh.uv, sh.col};
        v[3] = {ImVec2(q.x - m.x * sh.outer, q.y - m.y * sh.outer), sh.uv, sh.col_trans};
    }
    for (std::size_t k = 0; k < b.last - b.first; ++k, idx += 18) {
        const auto a = ImDrawIdx(b.base + 4 * k), c = ImDrawIdx(a + 4);
        const ImDrawIdx quads[18] = {ImDrawIdx(a + 1), ImDrawIdx(c + 1), ImDrawIdx(c + 0), ImDrawIdx(c + 0),
                                     ImDrawIdx(a + 0), ImDrawIdx(a + 1), ImDrawIdx(a + 2), ImDrawIdx(c + 2),
                                     ImDrawIdx(c + 1), ImDrawIdx(c + 1), ImDrawIdx(a + 1), ImDrawIdx(a + 2),
                                     ImDrawIdx(a + 3), ImDrawIdx(c + 3), ImDrawIdx(c + 2), ImDrawIdx(c + 2),
                                     ImDrawIdx(a + 2), ImDrawIdx(a + 3)};
        std::memcpy(idx, quads, sizeof quads);
    }
}

// False when the line is not one this path draws (short, or a width ImGui
// draws from its line texture, or no anti-aliasing, or a renderer without
// vertex offsets): the caller strokes it as usual.
bool stroke_long_run(ImDrawList* dl, const ImVec2* p, std::size_t n, float width, std::uint32_t col) {
    const float fringe = dl->_FringeScale;
    const bool textured = (dl->Flags & ImDrawListFlags_AntiAliasedLinesUseTex) && width == std::floor(width) &&
                          width < float(IM_DRAWLIST_TEX_LINES_WIDTH_MAX);
    if (n < kParallelLineMin || !(dl->Flags & ImDrawListFlags_AntiAliasedLines) ||
        !(dl->Flags & ImDrawListFlags_AllowVtxOffset) || textured || !(width > fringe))
        return false;
    const std::size_t batches = (n - 2) / (kBatchPoints - 1) + 1;
    std::vector<LineBatch> plan(batches);
    for (std::size_t k = 0; k < batches; ++k) {
        LineBatch& b = plan[k];
        b.first = k * (kBatchPoints - 1);
        b.last = std::min(b.first + kBatchPoints - 1, n - 1);
        const int vtx = int(4 * (b.last - b.first + 1)), idx = int(18 * (b.last - b.first));
        dl->PrimReserve(idx, vtx);
        b.base = dl->_VtxCurrentIdx;
        b.vtx = std::size_t(dl->_VtxWritePtr - dl->VtxBuffer.Data);
        b.idx = std::size_t(dl->_IdxWritePtr - dl->IdxBuffer.Data);
        dl->_VtxWritePtr += vtx;
        dl->_IdxWritePtr += idx;
        dl->_VtxCurrentIdx += unsigned(vtx);
    }
    const float half_inner = (width - fringe) * 0.5f;
    const LineShape shape{half_inner, half_inner + fringe, ImGui::GetFontTexUvWhitePixel(), col, col & ~IM_COL32_A_MASK};
    const std::size_t threads = std::min(slice_threads(n), batches);
    share_batches(threads, batches, [&](std::size_t k) {
        fill_line_batch(dl->VtxBuffer.Data + plan[k].vtx, dl->IdxBuffer.Data + plan[k].idx, p, n, plan[k], shape);
    });
    return true;
}

void stroke_run(ImDrawList* dl, const ImVec2* p, std::size_t n, const LineStyle& s) {
    if (n < 2) return;
    const std::uint32_t col = colour(s.colour);
    if (s.stroke == Stroke::Solid && stroke_long_run(dl, p, n, s.width, col)) return;
    if (s.stroke != Stroke::Solid) {
        stroke_pattern(dl, p, n, s, col);
        return;
    }
    for (std::size_t a = 0; a + 1 < n; a += kPolylineChunk - 1) {
        const std::size_t count = std::min(kPolylineChunk, n - a);
        dl->AddPolyline(p + a, int(count), col, ImDrawFlags_None, s.width);
    }
}

void draw_marker(ImDrawList* dl, ImVec2 c, const PointStyle& s, std::uint32_t col) {
    const float r = s.radius;
    switch (s.marker) {
    case Marker::Circle:
        if (s.filled) dl->AddCircleFilled(c, r, col);
        else dl->AddCircle(c, r, col);
        break;
    case Marker::Diamond: {
        const ImVec2 a(c.x, c.y - r), b(c.x + r, c.y), d(c.x, c.y + r), e(c.x - r, c.y);
        if (s.filled) dl->AddQuadFilled(a, b, d, e, col);
        else dl->AddQuad(a, b, d, e, col);
        break;
    }
    case Marker::Square: {
        const float h = r * 0.8862f;  // same area as the circle of radius r
        if (s.filled) dl->AddRectFilled(ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), col);
        else dl->AddRect(ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), col);
        break;
    }
    case Marker::Cross: {
        const float h = r * 0.7071f;
        dl->AddLine(ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), col);
        dl->AddLine(ImVec2(c.x - h, c.y + h), ImVec2(c.x + h, c.y - h), col);
        break;
    }
    case Marker::Plus:
        dl->AddLine(ImVec2(c.x - r, c.y), ImVec2(c.x + r, c.y), col);
        dl->AddLine(ImVec2(c.x, c.y - r), ImVec2(c.x, c.y + r), col);
        break;
    case Marker::Asterisk: {
        // Three strokes 60° apart: a six-pointed star.
        const float sx = r * 0.866f, sy = r * 0.5f;
        dl->AddLine(ImVec2(c.x, c.y - r), ImVec2(c.x, c.y + r), col);
        dl->AddLine(ImVec2(c.x - sx, c.y - sy), ImVec2(c.x + sx, c.y + sy), col);
        dl->AddLine(ImVec2(c.x - sx, c.y + sy), ImVec2(c.x + sx, c.y - sy), col);
        break;
    }
    }
}

// --- many markers on several threads ------------------------------------------
//
// Tens of thousands of markers cost most of a frame in ImGui's shape calls.
// Above kParallelMarkersMin, threads draw them with the same calls into
// scratch lists of their own, one batch of markers each, and the batches are
// then moved into room reserved on the window's list, in order: the same
// vertices and triangles in the same order as drawing them one by one.

constexpr std::size_t kParallelMarkersMin = 4096;
// Vertices of a batch: well under the 16-bit index limit.
constexpr std::size_t kBatchVertices = 30000;
// Room a scratch list has beyond its batch's share.
constexpr std::size_t kScratchSlack = 1024;

// A scratch list ready for shapes as `dl` draws them, with room for `vtx`
// vertices and `idx` indices reserved here, so that nothing of ImGui's
// allocates on the drawing threads.
void reset_scratch(ImDrawList& s, const ImDrawList* dl, std::size_t vtx, std::size_t idx) {
    s._Data = dl->_Data;  // the list may outlive an ImGui context
    s._ResetForNewFrame();
    s.Flags = dl->Flags & ~ImDrawListFlags_AllowVtxOffset;
    s._FringeScale = dl->_FringeScale;
    s.VtxBuffer.reserve(int(vtx));
    s.IdxBuffer.reserve(int(idx));
    s._Path.reserve(256);
}

// False when there are too few markers to be worth it: the caller draws them.
bool draw_markers_parallel(ImDrawList* dl, std::span<const ImVec2> centres, const PointStyle& style,
                           std::uint32_t col) {
    const std::size_t n = centres.size();
    if (n < kParallelMarkersMin || !(dl->Flags & ImDrawListFlags_AllowVtxOffset)) return false;
    auto& lists = g_cur.marker_lists;
    if (lists.empty()) lists.push_back(std::make_unique<ImDrawList>(dl->_Data));
    // One marker gives the size of each: the shape calls depend on the style only.
    ImDrawList& probe = *lists[0];
    reset_scratch(probe, dl, 0, 0);
    draw_marker(&probe, centres[0], style, col);
    const std::size_t vtx1 = std::size_t(probe.VtxBuffer.Size), idx1 = std::size_t(probe.IdxBuffer.Size);
    if (vtx1 == 0 || vtx1 > kBatchVertices) return false;
    const std::size_t per_batch = kBatchVertices / vtx1;
    const std::size_t batches = (n + per_batch - 1) / per_batch;
    while (lists.size() < batches) lists.push_back(std::make_unique<ImDrawList>(dl->_Data));
    const std::size_t vtx_room = per_batch * vtx1 + kScratchSlack, idx_room = per_batch * idx1 + 3 * kScratchSlack;
    for (std::size_t k = 0; k < batches; ++k) reset_scratch(*lists[k], dl, vtx_room, idx_room);
    const std::size_t threads = std::min(slice_threads(n * vtx1 / 4), batches);
    std::vector<std::uint8_t> fits(batches, 1);
    share_batches(threads, batches, [&](std::size_t k) {
        ImDrawList& s = *lists[k];
        for (std::size_t i = k * per_batch, e = std::min(n, i + per_batch); i < e; ++i) {
            draw_marker(&s, centres[i], style, col);
            if (std::size_t(s.VtxBuffer.Size) + vtx1 > vtx_room || std::size_t(s.IdxBuffer.Size) + idx1 > idx_room) {
                fits[k] = i + 1 == e;  // a marker drew more than the first: leave the batch to the caller
                break;
            }
        }
    });
    // Room on the window's list for each batch in turn, or, for a batch that
    // did not fit its scratch list, its markers drawn there one by one.
    struct Room {
        std::size_t vtx = 0, idx = 0;
        unsigned base = 0;
    };
    std::vector<Room> room(batches);
    for (std::size_t k = 0; k < batches; ++k) {
        if (!fits[k]) {
            for (std::size_t i = k * per_batch, e = std::min(n, i + per_batch); i < e; ++i)
                draw_marker(dl, centres[i], style, col);
            continue;
        }
        const ImDrawList& s = *lists[k];
        dl->PrimReserve(s.IdxBuffer.Size, s.VtxBuffer.Size);
        room[k] = {std::size_t(dl->_VtxWritePtr - dl->VtxBuffer.Data),
                   std::size_t(dl->_IdxWritePtr - dl->IdxBuffer.Data), dl->_VtxCurrentIdx};
        dl->_VtxWritePtr += s.VtxBuffer.Size;
        dl->_IdxWritePtr += s.IdxBuffer.Size;
        dl->_VtxCurrentIdx += unsigned(s.VtxBuffer.Size);
    }
    share_batches(threads, batches, [&](std::size_t k) {
        if (!fits[k]) return;
        const ImDrawList& s = *lists[k];
        std::memcpy(dl->VtxBuffer.Data + room[k].vtx, s.VtxBuffer.Data, std::size_t(s.VtxBuffer.Size) * sizeof(ImDrawVert));
        ImDrawIdx* out = dl->IdxBuffer.Data + room[k].idx;
        for (int i = 0; i < s.IdxBuffer.Size; ++i) out[i] = ImDrawIdx(s.IdxBuffer.Data[i] + room[k].base);
    });
    return true;
}

float segment_distance(ImVec2 p, ImVec2 a, ImVec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

struct Hover {
    float dist = kHoverPx;
    const std::string* name = nullptr;
    void offer(float d, const std::string& n) {
        if (!n.empty() && d <= dist) {
            dist = d;
            name = &n;
        }
    }
};

// --- items ------------------------------------------------------------------

template <class X, class Y>
bool ascending_and_finite(std::size_t n, X x, Y) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x(i)) || (i > 0 && x(i) < x(i - 1))) return false;
    return true;
}

// The X range a line queued now is decimated for: the pending command, the
// item's own extent while X is automatic (the final range then covers it),
// else the bounds of this frame.
PlotRange decimation_range(PlotRange extent) {
    const AxisCommand& c = g_cur.cmd_x;
    if (c.kind == AxisCommand::Set) return c.range;
    if (c.kind == AxisCommand::Fit || (c.kind == AxisCommand::None && g_cur.state->auto_x)) return extent;
    return g_cur.view.x;
}

template <class X, class Y, class Decimate>
void queue_line(std::string_view name, std::size_t n, X x, Y y, const LineStyle& style, XOrder order,
                Decimate decimate) {
    if (!g_cur.open) return;
    Item item;
    item.kind = ItemKind::Line;
    item.name = std::string(name);
    item.line = style;
    if (order == XOrder::Check) order = ascending_and_finite(n, x, y) ? XOrder::Ascending : XOrder::Unordered;
    if (order == XOrder::Ascending && n > 0) {
        item.x_extent = PlotRange{x(0), x(n - 1)};
        const PlotRange r = decimation_range(*item.x_extent);
        const int columns = int(width_of(g_cur.view));
        item.pts = take_buffer(std::size_t(columns) * 4 + 2);
        decimate(r.lo, r.hi, columns, item.pts);
    } else {
        item.same_pixel_skip = true;
        item.pts = take_buffer(n);
        item.pts.resize(n);
        // Copied in slices (several threads for a long line), noting breaks and the finite X extent.
        struct Slice {
            bool has_break = false;
            double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
        };
        const std::size_t threads = slice_threads(n);
        std::vector<Slice> slices(threads);
        on_threads(threads, [&](std::size_t t) {
            Slice& s = slices[t];
            for (std::size_t i = n * t / threads, end = n * (t + 1) / threads; i < end; ++i) {
                const double xi = x(i), yi = y(i);
                item.pts[i] = std::isnan(xi) ? PlotPoint{xi, kNaN} : PlotPoint{xi, yi};
                s.has_break |= std::isnan(xi) || std::isnan(yi);
                if (std::isfinite(xi) && std::isfinite(yi)) {
                    s.lo = std::min(s.lo, xi);
                    s.hi = std::max(s.hi, xi);
                }
            }
        });
        item.has_break = false;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Slice& s : slices) {
            item.has_break |= s.has_break;
            lo = std::min(lo, s.lo);
            hi = std::max(hi, s.hi);
        }
        if (lo <= hi) item.x_extent = PlotRange{lo, hi};
    }
    g_cur.items.push_back(std::move(item));
}

template <class X, class Y>
void queue_points(std::string_view name, std::size_t n, X x, Y y, const PointStyle& style) {
    if (!g_cur.open) return;
    Item item;
    item.kind = ItemKind::Points;
    item.name = std::string(name);
    item.point = style;
    item.same_pixel_skip = true;
    item.pts = take_buffer(n);
    item.pts.reserve(n);
    // The finite points, in one pass: a copy costs what reading the points
    // costs, and threads started for it cost more than they save.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = x(i), yi = y(i);
        if (!std::isfinite(xi) || !std::isfinite(yi)) continue;
        item.pts.push_back({xi, yi});
        lo = xi < lo ? xi : lo;
        hi = hi < xi ? xi : hi;
    }
    if (lo <= hi) item.x_extent = PlotRange{lo, hi};
    g_cur.items.push_back(std::move(item));
}

// --- auto-fit ---------------------------------------------------------------

std::optional<PlotRange> fit_x() {
    std::optional<PlotRange> r;
    auto take = [&](double lo, double hi) {
        r = r ? PlotRange{std::min(r->lo, lo), std::max(r->hi, hi)} : PlotRange{lo, hi};
    };
    // Reference lines (a cursor, a zero line) frame the data, not the other
    // way round: they count only when the plot holds nothing else.
    for (const Item& it : g_cur.items) {
        if (it.x_extent) take(it.x_extent->lo, it.x_extent->hi);
        if (!it.mapped) continue;
        // Read only when X is automatic: the X/Y view, which draws the
        // longest mapped sets, sets its bounds itself.
        const MappedPairs pairs = mapped_pairs(it);
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t i = 0, n = pairs.size(); i < n; ++i) {
            const PlotPoint p = pairs.at(i);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            lo = p.x < lo ? p.x : lo;
            hi = hi < p.x ? p.x : hi;
        }
        if (lo <= hi) take(lo, hi);
    }
    if (!r)
        for (const Item& it : g_cur.items)
            if (it.kind == ItemKind::VLine && std::isfinite(it.value)) take(it.value, it.value);
    return r;
}

std::optional<PlotRange> fit_y(PlotRange x) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool has_data = false;
    for (const Item& it : g_cur.items) {
        if (it.kind != ItemKind::Line && it.kind != ItemKind::Points) continue;
        has_data = true;
        auto take = [&](PlotPoint p) {
            if (!(p.x >= x.lo && p.x <= x.hi) || !std::isfinite(p.y)) return;
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        };
        // A mapped pair left out has a value that is not finite, and so an x
        // outside the range or a y that is not finite: the test leaves it out.
        if (it.mapped)
            for (std::size_t i = 0, n = mapped_pairs(it).size(); i < n; ++i) take(mapped_pairs(it).at(i));
        else
            for (const PlotPoint& p : it.pts) take(p);
    }
    if (!has_data)
        for (const Item& it : g_cur.items)
            if (it.kind == ItemKind::HLine && std::isfinite(it.value)) {
                lo = std::min(lo, it.value);
                hi = std::max(hi, it.value);
            }
    if (!(lo <= hi)) return std::nullopt;
    const double pad = (hi - lo) * kAutoPad;
    return PlotRange{lo - pad, hi + pad};
}

// --- layout -----------------------------------------------------------------

float y_axis_width(const PlotState& st, float height, const TickFormatter& f) {
    const AxisTicks t = axis_ticks(st.y.lo, st.y.hi, height, ImGui::GetTextLineHeight() * 2.5f);
    float w = 0.0f;
    for (int i = 0; i < t.count; ++i) w = std::max(w, ImGui::CalcTextSize(tick_text(f, t.value(i), t.step).c_str()).x);
    return w + 6.0f;
}

void draw_axes(ImDrawList* dl, const PlotView& v, bool grid_pass) {
    const Palette& pal = palette();
    const float line_h = ImGui::GetTextLineHeight();
    const AxisTicks xt = axis_ticks(v.x.lo, v.x.hi, width_of(v), line_h * 6.0f);
    const AxisTicks yt = axis_ticks(v.y.lo, v.y.hi, height_of(v), line_h * 2.5f);
    if (grid_pass) {
        if (g_cur.flags & kPlotNoGrid) return;
        const std::uint32_t grid = colour(pal.grid);
        for (int i = 0; i < xt.count; ++i) {
            const float x = std::round(v.x_to_screen(xt.value(i))) + 0.5f;
            dl->AddLine(ImVec2(x, v.min.y), ImVec2(x, v.max.y), grid);
        }
        for (int i = 0; i < yt.count; ++i) {
            const float y = std::round(v.y_to_screen(yt.value(i))) + 0.5f;
            dl->AddLine(ImVec2(v.min.x, y), ImVec2(v.max.x, y), grid);
        }
        return;
    }
    const std::uint32_t text = colour(pal.plot_text);
    // Labels stay within the widget and what its window shows of it.
    const ImVec2 lo(std::max(v.frame_min.x, dl->GetClipRectMin().x), std::max(v.frame_min.y, dl->GetClipRectMin().y));
    const ImVec2 hi(std::min(v.frame_max.x, dl->GetClipRectMax().x), std::min(v.frame_max.y, dl->GetClipRectMax().y));
    if (!(g_cur.flags & kPlotNoXAxis)) {
        for (int i = 0; i < xt.count; ++i) {
            const std::string s = tick_text(g_cur.x_ticks, xt.value(i), xt.step);
            const float w = ImGui::CalcTextSize(s.c_str()).x;
            const float x = label_start_inside(v.x_to_screen(xt.value(i)), w, lo.x, hi.x);
            dl->AddText(ImVec2(x, v.max.y + 2.0f), text, s.c_str());
        }
        if (!g_cur.x_label.empty()) {
            const float w = ImGui::CalcTextSize(g_cur.x_label.c_str()).x;
            dl->AddText(ImVec2((v.min.x + v.max.x - w) * 0.5f, v.max.y + 4.0f + line_h), colour(pal.plot_label),
                        g_cur.x_label.c_str());
        }
    }
    if (!(g_cur.flags & kPlotNoYAxis)) {
        for (int i = 0; i < yt.count; ++i) {
            const std::string s = tick_text(g_cur.y_ticks, yt.value(i), yt.step);
            const float w = ImGui::CalcTextSize(s.c_str()).x;
            const float y = label_start_inside(v.y_to_screen(yt.value(i)), line_h, lo.y, hi.y);
            dl->AddText(ImVec2(v.min.x - 4.0f - w, y), text, s.c_str());
        }
        // Over the tick labels, in the band kept above the data area.
        if (!g_cur.y_label.empty())
            dl->AddText(ImVec2(v.frame_min.x + 2.0f, v.frame_min.y), colour(pal.plot_label), g_cur.y_label.c_str());
    }
}

// std::floor of a screen coordinate (finite, within ±1e7), by truncation:
// the same integer, without the library call std::floor is on a processor
// baseline without rounding instructions.
int pixel_floor(float v) {
    const int t = int(v);
    return t - int(float(t) > v);
}

// Whether a screen point lands on the pixel of the previous one drawn (and
// remembers it when not). Screen coordinates are clamped to ±1e7, so the
// pixel indices fit an int.
struct SamePixel {
    bool any = false;
    int x = 0, y = 0;
    bool repeats(ImVec2 q) {
        const int px = pixel_floor(q.x), py = pixel_floor(q.y);
        if (any && px == x && py == y) return true;
        any = true;
        x = px;
        y = py;
        return false;
    }
};

// The screen points of a line without breaks (no pair it keeps has a NaN
// plot coordinate), a point on the pixel of the last point kept left out,
// computed in slices on several threads into `slices`, then closed up into
// `room` (several threads again); returns how many. A
// point is left out only when it shares the pixel of the last point kept, so
// the last pair kept before a slice lies on the pixel of the last point kept
// before it: each slice starts from that pixel and the result is that of one
// pass.
template <class Pairs>
std::size_t screen_run_parallel(const PlotView& v, const Pairs& pairs, PointRoom& slices, PointRoom& room) {
    const std::size_t n = pairs.size();
    const std::size_t threads = slice_threads(n);
    ImVec2* const run = slices.get(n);
    std::vector<std::size_t> kept(threads);
    on_threads(threads, [&](std::size_t t) {
        const std::size_t a = n * t / threads, b = n * (t + 1) / threads;
        SamePixel last;
        for (std::size_t j = a; j-- > 0;)
            if (pairs.kept(j)) {
                const PlotPoint p = pairs.at(j);
                last.repeats(v.to_screen(p.x, p.y));
                break;
            }
        std::size_t k = a;
        for (std::size_t i = a; i < b; ++i) {
            if (!pairs.kept(i)) continue;
            const PlotPoint p = pairs.at(i);
            const ImVec2 q = v.to_screen(p.x, p.y);
            if (!last.repeats(q)) run[k++] = q;
        }
        kept[t] = k - a;
    });
    std::vector<std::size_t> at(threads + 1, 0);
    for (std::size_t t = 0; t < threads; ++t) at[t + 1] = at[t] + kept[t];
    ImVec2* const out = room.get(n);
    on_threads(threads, [&](std::size_t t) {
        if (kept[t] > 0) std::memcpy(out + at[t], run + n * t / threads, kept[t] * sizeof(ImVec2));
    });
    return at[threads];
}

// Whether a map gives no NaN for a finite value (an overflow gives an
// infinity, which is drawn far outside): then a mapped line has no break.
bool map_keeps_numbers(const YMap& m) {
    return std::isfinite(m.base) && std::isfinite(m.origin) && std::isfinite(m.scale) && m.scale != 0.0;
}

// A line's pairs drawn point by point, a NaN breaking it. `breaks`: whether
// one can hold a NaN; a long line without any is cut on several threads.
template <class Pairs>
void draw_line_pairs(ImDrawList* dl, const PlotView& v, const Item& it, const Pairs& pairs, bool breaks,
                     Hover& hover, bool hit_test, ImVec2 mouse) {
    auto stroke = [&](const ImVec2* p, std::size_t n) {
        stroke_run(dl, p, n, it.line);
        if (hit_test)
            for (std::size_t i = 0; i + 1 < n; ++i) hover.offer(segment_distance(mouse, p[i], p[i + 1]), it.name);
    };
    if (it.same_pixel_skip && !breaks && pairs.size() >= kParallelLineMin) {
        const std::size_t n = screen_run_parallel(v, pairs, g_cur.long_run_slices, g_cur.long_run);
        stroke(g_cur.long_run.get(n), n);
        return;
    }
    std::vector<ImVec2>& run = g_cur.run;
    run.clear();
    auto flush = [&] {
        stroke(run.data(), run.size());
        run.clear();
    };
    SamePixel last;
    for (std::size_t i = 0, n = pairs.size(); i < n; ++i) {
        if (!pairs.kept(i)) continue;
        const PlotPoint p = pairs.at(i);
        if (std::isnan(p.x) || std::isnan(p.y)) {
            flush();
            last = {};
            continue;
        }
        const ImVec2 q = v.to_screen(p.x, p.y);
        if (it.same_pixel_skip && last.repeats(q)) continue;
        run.push_back(q);
    }
    flush();
}

void draw_items(ImDrawList* dl, const PlotView& v, Hover& hover) {
    const bool hit_test = v.hovered && !(g_cur.flags & kPlotNoHoverLabel);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    std::vector<ImVec2>& run = g_cur.run;  // marker centres
    for (const Item& it : g_cur.items) {
        switch (it.kind) {
        case ItemKind::Line:
            if (it.mapped) draw_line_pairs(dl, v, it, mapped_pairs(it), !map_keeps_numbers(it.map), hover, hit_test, mouse);
            else draw_line_pairs(dl, v, it, ListPairs{it.pts}, it.has_break, hover, hit_test, mouse);
            break;
        case ItemKind::HLine:
        case ItemKind::VLine: {
            if (!std::isfinite(it.value)) break;
            const bool h = it.kind == ItemKind::HLine;
            const float at = h ? v.y_to_screen(it.value) : v.x_to_screen(it.value);
            const ImVec2 ends[2] = {h ? ImVec2(v.min.x, at) : ImVec2(at, v.min.y),
                                    h ? ImVec2(v.max.x, at) : ImVec2(at, v.max.y)};
            stroke_run(dl, ends, 2, it.line);
            if (hit_test) hover.offer(std::fabs(h ? mouse.y - at : mouse.x - at), it.name);
            break;
        }
        case ItemKind::Points: {
            const std::uint32_t col = colour(it.point.colour);
            if (it.mapped) marker_centres(v, it.src_x, it.src_y, it.map, it.point.radius, run);
            else marker_centres(v, it.pts, it.point.radius, run);
            // Filled circles, the usual marker, are written straight into the
            // list; other shapes go through ImGui's calls.
            const bool written = it.point.marker == Marker::Circle && it.point.filled &&
                                 fill_circle_markers(dl, run, it.point.radius, col, slice_threads(run.size() * 3)) != CircleFill::Refused;
            if (!written && !draw_markers_parallel(dl, run, it.point, col))
                for (const ImVec2 c : run) draw_marker(dl, c, it.point, col);
            if (hit_test)
                for (const ImVec2 c : run) {
                    const float dx = c.x - mouse.x, dy = c.y - mouse.y;
                    hover.offer(std::max(std::sqrt(dx * dx + dy * dy) - it.point.radius, 0.0f), it.name);
                }
            break;
        }
        }
    }
}

void draw_hover_label(ImDrawList* dl, const std::string& name) {
    const Palette& pal = palette();
    const ImVec2 m = ImGui::GetIO().MousePos;
    const ImVec2 size = ImGui::CalcTextSize(name.c_str());
    const ImVec2 p(m.x + 14.0f, m.y - size.y - 6.0f);
    dl->AddRectFilled(ImVec2(p.x - 4, p.y - 2), ImVec2(p.x + size.x + 4, p.y + size.y + 2), colour(pal.window_fill), 3.0f);
    dl->AddRect(ImVec2(p.x - 4, p.y - 2), ImVec2(p.x + size.x + 4, p.y + size.y + 2), colour(pal.border), 3.0f);
    dl->AddText(p, colour(pal.plot_text), name.c_str());
}

} // namespace

// --- view -------------------------------------------------------------------

float PlotView::x_to_screen(double v) const {
    return clamp_px(double(min.x) + (v - x.lo) / (x.hi - x.lo) * double(max.x - min.x));
}

float PlotView::y_to_screen(double v) const {
    return clamp_px(double(max.y) - (v - y.lo) / (y.hi - y.lo) * double(max.y - min.y));
}

PlotPoint PlotView::to_plot(ImVec2 s) const {
    return {x.lo + double(s.x - min.x) / double(width_of(*this)) * (x.hi - x.lo),
            y.lo + double(max.y - s.y) / double(height_of(*this)) * (y.hi - y.lo)};
}

const PlotView& plot_view() { return g_cur.open ? g_cur.view : g_last; }

// --- begin / end --------------------------------------------------------------

bool begin_plot(const char* id, ImVec2 size, const PlotConfig& config) {
    IM_ASSERT(!g_cur.open && "begin_plot without end_plot");
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (size.x <= 0) size.x = avail.x;
    if (size.y <= 0) size.y = avail.y;
    size = ImVec2(std::max(size.x, 16.0f), std::max(size.y, 16.0f));

    const ImGuiID gid = ImGui::GetID(id);
    Store& s = store();
    auto [slot, fresh] = s.plots.try_emplace(gid);
    PlotState& st = slot->second;
    if (fresh) {
        if (config.initial_x) st.x = usable(*config.initial_x, st.x), st.auto_x = false;
        if (config.initial_y) st.y = usable(*config.initial_y, st.y), st.auto_y = false;
    }
    if (!config.x_link.empty()) {
        auto it = s.x_links.find(config.x_link);
        if (it != s.x_links.end() && it->second.version != st.seen_link) {
            st.x = it->second.range;
            st.auto_x = false;
            st.seen_link = it->second.version;
        }
    }

    const PlotFlags flags = config.flags;
    const float line_h = ImGui::GetTextLineHeight();
    float bottom = 0.0f;
    if (!(flags & kPlotNoXAxis)) bottom = line_h + 4.0f + (config.x_label.empty() ? 0.0f : line_h + 2.0f);
    bottom = std::min(bottom, size.y - 8.0f);
    const float top = (flags & kPlotNoYAxis) || config.y_label.empty() ? 0.0f : std::min(line_h + 2.0f, size.y - bottom - 8.0f);
    float left = (flags & kPlotNoYAxis) ? 0.0f : y_axis_width(st, size.y - bottom - top, config.y_ticks);
    left = std::min(left, size.x - 8.0f);

    PlotView v;
    v.frame_min = ImGui::GetCursorScreenPos();
    v.frame_max = ImVec2(v.frame_min.x + size.x, v.frame_min.y + size.y);
    v.min = ImVec2(v.frame_min.x + left, v.frame_min.y + std::max(top, 0.0f));
    v.max = ImVec2(v.frame_max.x, v.frame_max.y - bottom);

    ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    if (!ImGui::IsItemVisible()) {
        v.x = st.x;
        v.y = st.y;
        g_last = v;
        return false;
    }

    // Before anything the view draws over the data area from here on.
    if (flags & kPlotThemeDecor) paint_theme_background(ImGui::GetWindowDrawList(), v.min, v.max);

    const ImGuiIO& io = ImGui::GetIO();
    const bool in_rect = io.MousePos.x >= v.min.x && io.MousePos.x < v.max.x && io.MousePos.y >= v.min.y &&
                         io.MousePos.y < v.max.y;
    v.hovered = in_rect && item_under_pointer();
    v.x = usable(st.x, {0, 1});
    v.y = usable(st.y, {0, 1});
    const double px_x = v.x.size() / double(width_of(v));
    const double px_y = v.y.size() / double(height_of(v));

    if (ImGui::IsItemActivated()) {
        st.press_button = io.MouseClicked[1] ? 1 : 0;
        st.press_pos = io.MousePos;
    }
    const bool active = ImGui::IsItemActive();
    // The press frame's movement happened before the press: not a drag.
    if (active && st.press_button == 0 && !ImGui::IsItemActivated()) {
        if (!(flags & kPlotNoPanX) && io.MouseDelta.x != 0) {
            const double d = -double(io.MouseDelta.x) * px_x;
            v.x = {v.x.lo + d, v.x.hi + d};
            st.auto_x = false;
        }
        if (!(flags & kPlotNoPanY) && io.MouseDelta.y != 0) {
            const double d = double(io.MouseDelta.y) * px_y;
            v.y = {v.y.lo + d, v.y.hi + d};
            st.auto_y = false;
        }
    }
    if (ImGui::IsItemDeactivated() && st.press_button == 1 && !(flags & kPlotNoBoxZoom)) {
        const ImVec2 a = st.press_pos, b = io.MousePos;
        const PlotPoint pa = v.to_plot(a), pb = v.to_plot(b);
        if (std::fabs(b.x - a.x) > kBoxMinPx) v.x = ordered(pa.x, pb.x), st.auto_x = false;
        if (std::fabs(b.y - a.y) > kBoxMinPx) v.y = ordered(pa.y, pb.y), st.auto_y = false;
    }
    if (!active && !ImGui::IsItemDeactivated()) st.press_button = -1;
    if (v.hovered && io.MouseWheel != 0 && !(flags & kPlotNoWheelZoom)) {
        // One notch shows 1/1.1 of the range, about the point under the pointer.
        const double f = std::pow(1.1, -double(io.MouseWheel));
        const PlotPoint c = v.to_plot(io.MousePos);
        v.x = {c.x - f * (c.x - v.x.lo), c.x + f * (v.x.hi - c.x)};
        v.y = {c.y - f * (c.y - v.y.lo), c.y + f * (v.y.hi - c.y)};
        st.auto_x = st.auto_y = false;
    }
    if (v.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !(flags & kPlotNoDoubleClickFit))
        st.auto_x = st.auto_y = true;
    v.x = usable(v.x, st.x);
    v.y = usable(v.y, st.y);
    st.x = v.x;
    st.y = v.y;
    if (v.hovered) v.pointer = v.to_plot(io.MousePos);

    g_cur.open = true;
    g_cur.state = &st;
    g_cur.flags = flags;
    g_cur.x_label = config.x_label;
    g_cur.y_label = config.y_label;
    g_cur.x_link = config.x_link;
    g_cur.cursor_link = config.cursor_link;
    g_cur.x_ticks = config.x_ticks;
    g_cur.y_ticks = config.y_ticks;
    g_cur.view = v;
    g_cur.box_drag = active && st.press_button == 1 && !(flags & kPlotNoBoxZoom);
    g_cur.cmd_x = {};
    g_cur.cmd_y = {};
    recycle_items();
    return true;
}

void end_plot() {
    IM_ASSERT(g_cur.open && "end_plot without begin_plot");
    PlotState& st = *g_cur.state;
    PlotView v = g_cur.view;

    auto apply = [](const AxisCommand& cmd, PlotRange& range, bool& auto_fit) {
        if (cmd.kind == AxisCommand::Set) {
            range = usable(cmd.range, range);
            auto_fit = false;
        } else if (cmd.kind == AxisCommand::Fit) {
            auto_fit = true;
        }
    };
    apply(g_cur.cmd_x, v.x, st.auto_x);
    apply(g_cur.cmd_y, v.y, st.auto_y);
    if (st.auto_x)
        if (auto r = fit_x()) v.x = usable(*r, v.x);
    if (st.auto_y)
        if (auto r = fit_y(v.x)) v.y = usable(*r, v.y);
    st.x = v.x;
    st.y = v.y;
    if (!g_cur.x_link.empty()) {
        XLink& link = store().x_links[g_cur.x_link];
        if (link.version == 0 || link.range != v.x) {
            link.range = v.x;
            ++link.version;
        }
        st.seen_link = link.version;
    }
    if (v.hovered) v.pointer = v.to_plot(ImGui::GetIO().MousePos);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Palette& pal = palette();
    const bool background = !(g_cur.flags & kPlotNoBackground);
    if (background) dl->AddRectFilled(v.min, v.max, colour(pal.plot_background));
    dl->PushClipRect(v.min, v.max, true);
    draw_axes(dl, v, true);
    Hover hover;
    draw_items(dl, v, hover);
    if (g_cur.box_drag) {
        const ImVec2 a = st.press_pos, b = ImGui::GetIO().MousePos;
        const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
        dl->AddRectFilled(lo, hi, colour(scale_premultiplied(pal.accent, 0.12f)));
        dl->AddRect(lo, hi, colour(pal.accent));
    }
    dl->PopClipRect();
    if (background) dl->AddRect(v.min, v.max, colour(pal.plot_frame));
    draw_axes(dl, v, false);  // tick labels and the X label lie outside the data area
    if (hover.name) draw_hover_label(dl, *hover.name);

    g_last = v;
    g_cur.open = false;
    g_cur.state = nullptr;
    recycle_items();
}

// --- commands -----------------------------------------------------------------

void set_plot_x_bounds(double lo, double hi) {
    if (g_cur.open) g_cur.cmd_x = {AxisCommand::Set, {lo, hi}};
}

void set_plot_y_bounds(double lo, double hi) {
    if (g_cur.open) g_cur.cmd_y = {AxisCommand::Set, {lo, hi}};
}

void fit_plot(bool x, bool y) {
    if (!g_cur.open) return;
    if (x) g_cur.cmd_x = {AxisCommand::Fit, {}};
    if (y) g_cur.cmd_y = {AxisCommand::Fit, {}};
}

std::optional<double> plot_cursor() {
    if (!g_cur.open) return std::nullopt;
    if (g_cur.cursor_link.empty()) return g_cur.state->cursor;
    auto it = store().cursors.find(g_cur.cursor_link);
    return it == store().cursors.end() ? std::nullopt : it->second;
}

void set_plot_cursor(double x) {
    if (!g_cur.open) return;
    if (g_cur.cursor_link.empty()) g_cur.state->cursor = x;
    else store().cursors[g_cur.cursor_link] = x;
}

// --- items --------------------------------------------------------------------

void plot_line(std::string_view name, std::span<const double> xs, std::span<const double> ys, const LineStyle& style,
               XOrder order) {
    const std::size_t n = std::min(xs.size(), ys.size());
    queue_line(
        name, n, [&](std::size_t i) { return xs[i]; }, [&](std::size_t i) { return ys[i]; }, style, order,
        [&](double lo, double hi, int columns, std::vector<PlotPoint>& out) {
            decimate_min_max(xs.first(n), ys.first(n), lo, hi, columns, out);
        });
}

void plot_line(std::string_view name, std::span<const PlotPoint> points, const LineStyle& style, XOrder order) {
    queue_line(
        name, points.size(), [&](std::size_t i) { return points[i].x; }, [&](std::size_t i) { return points[i].y; },
        style, order, [&](double lo, double hi, int columns, std::vector<PlotPoint>& out) {
            decimate_min_max(points, lo, hi, columns, out);
        });
}

namespace {

// The item of a list handed over by the caller, drawn point by point.
Item handed_item(ItemKind kind, std::string_view name, std::vector<PlotPoint>&& points) {
    Item item;
    item.kind = kind;
    item.name = std::string(name);
    item.same_pixel_skip = true;
    item.pts = std::move(points);
    return item;
}

} // namespace

void plot_unordered_line(std::string_view name, std::vector<PlotPoint>&& points, const LineStyle& style) {
    if (!g_cur.open) return;
    Item item = handed_item(ItemKind::Line, name, std::move(points));
    item.line = style;
    // As queue_line copies an unordered line, in place: breaks noted, the
    // finite X extent taken, a point of NaN x made a break whatever its y.
    bool has_break = false;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (PlotPoint& p : item.pts) {
        if (std::isnan(p.x)) p.y = kNaN;
        has_break |= std::isnan(p.x) || std::isnan(p.y);
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            lo = p.x < lo ? p.x : lo;
            hi = hi < p.x ? p.x : hi;
        }
    }
    item.has_break = has_break;
    if (lo <= hi) item.x_extent = PlotRange{lo, hi};
    g_cur.items.push_back(std::move(item));
}

namespace {

// Queues a mapped item; the caller sets its style.
Item& queue_mapped(ItemKind kind, std::string_view name, std::span<const double> xs, std::span<const double> ys, YMap map) {
    return g_cur.items.emplace_back(Item{.kind = kind, .name = std::string(name), .line = {}, .point = {}, .pts = {},
                                         .same_pixel_skip = true, .has_break = false, .x_extent = {}, .mapped = true,
                                         .src_x = xs, .src_y = ys, .map = map});
}

} // namespace

void plot_mapped_line(std::string_view name, std::span<const double> xs, std::span<const double> ys, YMap map,
                      const LineStyle& style) {
    if (g_cur.open) queue_mapped(ItemKind::Line, name, xs, ys, map).line = style;
}

void plot_mapped_points(std::string_view name, std::span<const double> xs, std::span<const double> ys, YMap map,
                        const PointStyle& style) {
    if (g_cur.open) queue_mapped(ItemKind::Points, name, xs, ys, map).point = style;
}

void plot_hline(std::string_view name, double y, const LineStyle& style) {
    if (!g_cur.open) return;
    Item item;
    item.kind = ItemKind::HLine;
    item.name = std::string(name);
    item.line = style;
    item.value = y;
    g_cur.items.push_back(std::move(item));
}

void plot_vline(std::string_view name, double x, const LineStyle& style) {
    if (!g_cur.open) return;
    Item item;
    item.kind = ItemKind::VLine;
    item.name = std::string(name);
    item.line = style;
    item.value = x;
    g_cur.items.push_back(std::move(item));
}

void plot_points(std::string_view name, std::span<const double> xs, std::span<const double> ys,
                 const PointStyle& style) {
    queue_points(
        name, std::min(xs.size(), ys.size()), [&](std::size_t i) { return xs[i]; }, [&](std::size_t i) { return ys[i]; },
        style);
}

void plot_points(std::string_view name, std::span<const PlotPoint> points, const PointStyle& style) {
    queue_points(
        name, points.size(), [&](std::size_t i) { return points[i].x; }, [&](std::size_t i) { return points[i].y; },
        style);
}

void plot_points(std::string_view name, std::vector<PlotPoint>&& points, const PointStyle& style) {
    if (!g_cur.open) return;
    Item item = handed_item(ItemKind::Points, name, std::move(points));
    item.point = style;
    // The finite points closed up in place: a set that has none other (the
    // usual case) is only read, in slices on several threads when long.
    std::vector<PlotPoint>& pts = item.pts;
    struct Slice {
        double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
        bool all_finite = true;
    };
    const std::size_t n = pts.size();
    const std::size_t threads = slice_threads(n);
    std::vector<Slice> slices(threads);
    on_threads(threads, [&](std::size_t t) {
        Slice sl;
        bool finite = true;
        for (std::size_t i = n * t / threads, e = n * (t + 1) / threads; i < e; ++i) {
            const PlotPoint p = pts[i];
            const bool ok = std::isfinite(p.x) && std::isfinite(p.y);
            finite &= ok;
            // Ternaries, not std::min and std::max, whose references keep
            // the two in memory through the loop.
            sl.lo = ok && p.x < sl.lo ? p.x : sl.lo;
            sl.hi = ok && sl.hi < p.x ? p.x : sl.hi;
        }
        sl.all_finite = finite;
        slices[t] = sl;
    });
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool all_finite = true;
    for (const Slice& sl : slices) {
        lo = std::min(lo, sl.lo);
        hi = std::max(hi, sl.hi);
        all_finite &= sl.all_finite;
    }
    if (!all_finite)
        pts.erase(std::remove_if(pts.begin(), pts.end(),
                                 [](const PlotPoint& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); }),
                  pts.end());
    if (lo <= hi) item.x_extent = PlotRange{lo, hi};
    g_cur.items.push_back(std::move(item));
}

std::vector<PlotPoint> plot_points_buffer(std::size_t n) { return take_buffer(n); }

// --- marker centres -------------------------------------------------------------

// One pass in the points' order: a point is kept when it is finite, its
// marker can reach the data area and no earlier kept point has its pixel.
// The pixels seen are one bit each over the area the kept centres can fall
// on (a window's size: a few hundred kilobytes at most), so the pass costs
// about what turning the points to screen coordinates costs.
namespace {

// The pixels a marker centre can land on: its reach around the data area.
struct MarkerGrid {
    ImVec2 lo, hi;
    int x0 = 0, y0 = 0;
    std::size_t stride = 0, height = 0;  // 64-pixel words a row; rows
};

// The centres of pairs [a, b) within the grid whose pixel no earlier one of
// them took, written from `kept` on; `seen` (one bit a pixel) is cleared
// first. The view is a copy: stores to `kept` cannot change it, so its
// figures stay in registers through the loop.
template <class Pairs>
std::size_t first_centres_on_pixels(const PlotView view, const Pairs pairs, std::size_t a, std::size_t b,
                                    const MarkerGrid g, std::vector<std::uint64_t>& seen, ImVec2* kept) {
    seen.assign(g.stride * g.height, 0);
    std::size_t k = 0;
    for (std::size_t i = a; i < b; ++i) {
        // A pair the caller leaves out has a value that is not finite, and so
        // a plot coordinate that is not finite either.
        const PlotPoint p = pairs.at(i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        const ImVec2 c = view.to_screen(p.x, p.y);
        if (!(c.x >= g.lo.x && c.x <= g.hi.x && c.y >= g.lo.y && c.y <= g.hi.y)) continue;
        const std::size_t row = std::size_t(pixel_floor(c.y) - g.y0);
        const std::size_t col = std::size_t(pixel_floor(c.x) - g.x0);
        std::uint64_t& word = seen[row * g.stride + col / 64];
        const std::uint64_t bit = std::uint64_t(1) << (col % 64);
        // Every centre is written and the count moves on only for a kept
        // one: whether a point repeats a pixel is as good as random on a
        // dense curve, and a branch on it would often be mispredicted.
        kept[k] = c;
        k += (word & bit) == 0;
        word |= bit;
    }
    return k;
}

template <class Pairs>
void marker_centres_of(const PlotView& v, const Pairs& pairs, float radius, std::vector<ImVec2>& out) {
    out.clear();
    const float r = radius + 1.0f;  // the marker's reach, its fringe included
    MarkerGrid g;
    g.lo = ImVec2(v.min.x - r, v.min.y - r);
    g.hi = ImVec2(v.max.x + r, v.max.y + r);
    const std::size_t n = pairs.size();
    // Written so that a NaN (a view of no width) keeps nothing.
    if (n == 0 || !(g.hi.x >= g.lo.x && g.hi.y >= g.lo.y)) return;
    g.x0 = int(std::floor(g.lo.x));
    g.y0 = int(std::floor(g.lo.y));
    g.stride = (std::size_t(int(std::floor(g.hi.x)) - g.x0 + 1) + 63) / 64;
    g.height = std::size_t(int(std::floor(g.hi.y)) - g.y0 + 1);
    // Long sets are cut in slices, each reduced on its own thread to the
    // points first on their pixel within the slice; the slices' survivors
    // then go through one set in order. A point is first on its pixel in
    // the whole set exactly when it is first in its slice and no earlier
    // slice kept that pixel, so the result is the one-pass result.
    static thread_local std::vector<std::vector<std::uint64_t>> seen_of_thread;
    static thread_local PointRoom room_of_thread;
    // The caller's sets, named here: inside the workers the thread-local
    // names would mean each worker's own.
    std::vector<std::vector<std::uint64_t>>& seen = seen_of_thread;
    ImVec2* const centres = room_of_thread.get(n);
    const std::size_t threads = slice_threads(n);
    if (seen.size() < threads) seen.resize(threads);
    std::vector<std::size_t> kept(threads);
    on_threads(threads, [&](std::size_t t) {
        const std::size_t a = n * t / threads, b = n * (t + 1) / threads;
        kept[t] = first_centres_on_pixels(v, pairs, a, b, g, seen[t], centres + a);
    });
    std::vector<std::uint64_t>& taken = seen[0];  // the pixels of slice 0's centres
    std::size_t k = kept[0];
    for (std::size_t t = 1; t < threads; ++t) {
        for (std::size_t i = n * t / threads, e = i + kept[t]; i < e; ++i) {
            const ImVec2 c = centres[i];
            const std::size_t col = std::size_t(pixel_floor(c.x) - g.x0);
            std::uint64_t& word = taken[std::size_t(pixel_floor(c.y) - g.y0) * g.stride + col / 64];
            const std::uint64_t bit = std::uint64_t(1) << (col % 64);
            centres[k] = c;  // k <= i: the survivors move down in place
            k += (word & bit) == 0;
            word |= bit;
        }
    }
    out.assign(centres, centres + k);
}

} // namespace

void marker_centres(const PlotView& v, std::span<const PlotPoint> pts, float radius, std::vector<ImVec2>& out) {
    marker_centres_of(v, ListPairs{pts}, radius, out);
}

void marker_centres(const PlotView& v, std::span<const double> xs, std::span<const double> ys, YMap map, float radius,
                    std::vector<ImVec2>& out) {
    marker_centres_of(v, MappedPairs{xs, ys, map}, radius, out);
}

// --- value scale ----------------------------------------------------------------

void paint_value_scale(const PlotView& view, ImDrawList* draw, ImFont* font, float font_px, float x, Rgba colour_,
                       double lo, double hi, double b0, double b1, float max_label_w) {
    if (!(hi > lo)) return;
    const double band_px = std::fabs(double(view.y_to_screen(b1)) - double(view.y_to_screen(b0)));
    const std::uint32_t col = colour(colour_);
    // A tick at the top or bottom of what is shown keeps its whole label;
    // ticks out of sight (a zoomed view shows part of the band) are left
    // out, or their labels would all be pushed in and pile up at the ends.
    const float top = draw->GetClipRectMin().y, bottom = draw->GetClipRectMax().y;
    const float y0 = view.y_to_screen(b0), y1 = view.y_to_screen(b1);
    const std::vector<ValueTick> ticks = value_scale_ticks(lo, hi, band_px);
    float px = font_px;
    if (max_label_w > 0.0f) {
        float widest = 0.0f;
        for (const ValueTick& t : ticks) widest = std::max(widest, font->CalcTextSizeA(font_px, 1e9f, 0.0f, t.text.c_str()).x);
        if (widest > max_label_w) px = font_px * max_label_w / widest;
    }
    for (const ValueTick& t : ticks) {
        const float y = std::clamp(view.y_to_screen(b0 + (b1 - b0) * (t.value - lo) / (hi - lo)), std::min(y0, y1),
                                   std::max(y0, y1));
        if (y < top || y > bottom) continue;
        draw->AddLine(ImVec2(x - 3.0f, y), ImVec2(x, y), col);
        const ImVec2 size = font->CalcTextSizeA(px, 1e9f, 0.0f, t.text.c_str());
        draw->AddText(font, px, ImVec2(x - 5.0f - size.x, label_start_inside(y, size.y, top, bottom)), col,
                      t.text.c_str());
    }
}

void clear_plot_states() {
    IM_ASSERT(!g_cur.open);
    store() = Store{};
    g_last = PlotView{};
    g_cur.spare = {};
    g_cur.run = {};
    g_cur.long_run = {};
    g_cur.long_run_slices = {};
    g_cur.marker_lists.clear();
}

} // namespace vorn::ui
