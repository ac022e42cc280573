#pragma once
// The processor renderer of 360-degree views: an RGBA picture of a view per
// displayed frame, with per-pixel lookup maps cached for views that stay
// still, and the work split into four-row chunks over up to eight threads.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/video360/projection.h"
#include "core/video360/seam.h"

namespace vorn::video360 {

// The identity of a view rendering. Floats compare by IEEE rules, so a NaN
// angle never matches a cached map.
struct Video360Params {
    std::optional<Quat> correction;
    std::optional<SeamPositions> seam;  // absent as a whole without stitch parameters
    std::uint32_t width = 0, height = 0;  // source: the layout's coded size, or the proxy frame's
    std::uint32_t face_size = 0, face_pitch = 0, face_x0 = 0;  // zero for the proxy
    float yaw = 0, pitch = 0, fov = 0;  // degrees
    std::uint32_t out_width = 0, out_height = 0;

    bool operator==(const Video360Params&) const = default;
};

// Where an output pixel's colour is read. kBlack: no face; kByRay: computed
// from the pixel's ray at render time (seam zones); kEdge: a face's edge
// band, read as the map's `edges` entry whose index x holds (its bits).
struct Video360MapEntry {
    static constexpr std::uint8_t kEdge = 253;
    static constexpr std::uint8_t kBlack = 254;
    static constexpr std::uint8_t kByRay = 255;
    float x = 0, y = 0;
    std::uint8_t track = kBlack;
};

// An edge entry's texels (its taps, then its rows when matched) laid out to
// be read eight at once: the lanes set in `lanes` read their track's frame
// at (x, y); the others (past the texels, black, or too far out) are read
// one by one.
struct alignas(32) EdgeTexels {
    float x[8]{}, y[8]{};
    std::uint8_t track[8]{};
    std::uint8_t lanes = 0;
};

// Up to eight edge pixels of one row, read together: slot s holds each
// pixel's texel s (its taps, then its matching rows), so that one vector
// read fetches a texel of eight pixels, where a pixel alone fills five
// lanes of eight or fewer.
struct alignas(32) EdgeGroup {
    static constexpr int kRowSlot = 4;  // slots 0–3: taps; 4–7: rows
    EdgeTexels slot[8];
    float tx[8]{}, ty[8]{}, weight[8]{};  // each pixel's mixing figures (EdgeSampling's)
    std::uint32_t col[8]{};   // each pixel's column
    std::uint32_t edge[8]{};  // and its entry in Video360Map::edges
    std::uint8_t pixels = 0;  // lanes that hold a pixel
    std::uint8_t four_taps = 0, matched = 0;  // lanes whose pixel has four taps, colour matching
};

// Entries from one of them on: what a row of the renderer reads.
struct EntryRow {
    const float* x;
    const float* y;
    const std::uint8_t* track;
};

// One entry per output pixel, rows top to bottom, held as three arrays so
// that neighbouring entries load eight at once.
struct Video360MapEntries {
    std::vector<float> x, y;
    std::vector<std::uint8_t> track;

    void resize(std::size_t n) {
        x.resize(n);
        y.resize(n);
        track.resize(n, Video360MapEntry::kBlack);
    }
    void set(std::size_t i, const Video360MapEntry& e) {
        x[i] = e.x;
        y[i] = e.y;
        track[i] = e.track;
    }
    EntryRow row(std::size_t first) const { return {x.data() + first, y.data() + first, track.data() + first}; }
};

struct Video360Map {
    Video360MapEntries entries;
    std::vector<EdgeSampling> edges;        // of the kEdge entries
    std::vector<EdgeGroup> edge_groups;     // the kEdge entries, row by row
    std::vector<std::uint32_t> row_groups;  // row r's groups: [row_groups[r], row_groups[r + 1])
    Video360Params params;
    std::uint32_t width = 0, height = 0;
    ViewRayBasis basis;
};

// One per video window. A view is cached on its second request among the last
// eight distinct ones; while the user drags the view nothing is cached.
struct Video360Cache {
    static constexpr std::size_t kMaxMaps = 4;
    static constexpr std::size_t kMaxPending = 8;
    std::deque<Video360Map> maps;          // most recently used first
    std::deque<Video360Params> pending;    // most recently requested first
};

struct RgbaFrame {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, alpha 255
};

bool contains_video360_params(const std::deque<Video360Params>& pending, const Video360Params& p);
void remove_matching_video360_params(std::deque<Video360Params>& pending, const Video360Params& p);

// min(processors, 8), 1 when the count cannot be read.
unsigned video360_thread_count();

// The lane counts of the vector samplers this processor runs, widest first
// (16, 8, 4: AVX-512, AVX2, SSE2; none without vectors). Every picture is
// the same whichever reads it.
std::vector<unsigned> video360_lane_choices();
// From here on the renderer reads at most `lanes` entries at once (one of
// video360_lane_choices(); 0: the widest), so each variant can be compared
// with the others and with the per-pixel sampler. For tests and benchmarks.
void video360_limit_lanes(unsigned lanes);
// Pictures are filled in chunks of four rows, the last one possibly shorter.
std::uint32_t video360_chunk_count(std::uint32_t height);

Video360Map build_eac_map(const EacLayout& layout, const Video360Params& params, const StitchParams* stitch);
Video360Map build_lrv_map(const Nv12Frame& frame, const Video360Params& params);
// Rendering from a map; `layout` null (the proxy) makes ray entries black.
RgbaFrame video360_parallel_rows(const Video360Map& map, const EacLayout* layout, Frames frames,
                                 const StitchParams* stitch, unsigned threads);
// Rendering where every pixel follows its ray.
RgbaFrame render_video360_view_parallel(const ViewRayBasis& basis, std::uint32_t width, std::uint32_t height,
                                        const EacLayout& layout, Frames frames, const StitchParams* stitch,
                                        unsigned threads);
// The same two into a kept picture, its buffer reused (every byte is written).
void video360_parallel_rows_into(const Video360Map& map, const EacLayout* layout, Frames frames,
                                 const StitchParams* stitch, unsigned threads, RgbaFrame& out);
void render_video360_view_parallel_into(const ViewRayBasis& basis, std::uint32_t width, std::uint32_t height,
                                        const EacLayout& layout, Frames frames, const StitchParams* stitch,
                                        unsigned threads, RgbaFrame& out);

// The view of an EAC video: always a picture (black with no frames).
RgbaFrame video360_process_frame(Video360Cache& cache, const EacLayout& layout, Frames frames,
                                 std::uint32_t requested_width, std::uint32_t requested_height,
                                 const std::optional<StitchParams>& stitch, const std::optional<Quat>& correction,
                                 float yaw, float pitch, float fov);
// The view of a dual-fisheye proxy, from the first frame; none without one.
std::optional<RgbaFrame> video360_render_proxy_view(Video360Cache& cache, Frames frames, float yaw, float pitch,
                                                    float fov, std::uint32_t requested_width,
                                                    std::uint32_t requested_height,
                                                    const std::optional<Quat>& correction);

} // namespace vorn::video360
