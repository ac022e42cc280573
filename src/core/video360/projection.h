#pragma once
// The geometry and the per-pixel colour of a perspective view into a
// 360-degree video: the view's rays and correction, where a direction falls in
// an EAC frame, NV12 sampling, the face borders (taps across an edge, colour
// matching of two faces), the lens-seam shift, and the dual-fisheye proxy.
// The processor renderer uses these for every pixel; the GL shader follows
// the same arithmetic.
//
// Camera frame: +z forward, +x right, +y up. Picture coordinates are pixels,
// +y downwards, a pixel's centre at its index + 0.5. Quaternions are (w, x, y, z).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tesk-proj/eac.h"
#include "tesk-video/nv12.h"

namespace vorn::video360 {

using tesk::proj::EacLayout;
using tesk::proj::Quat;
using tesk::proj::Vec3;
using tesk::video::Nv12Frame;
using tesk::video::Rgb;
using Frames = std::span<const Nv12Frame>;

// Proxy (LRV) lens focal length, as a fraction of the picture height.
inline constexpr float kLrvFocal = 0.314f;
// Width of a face's edge band, in equi-angular units of the half face.
inline constexpr float kEdgeBand = 0.03f;
inline constexpr float kDegToRad = 0.017453292f;

// A face hint: the index in `EacLayout::faces` of the previous pixel's face;
// kNoHint (or any value of 6 or more) makes the next lookup search all faces.
inline constexpr std::uint8_t kNoHint = 6;

// Where a direction falls. `face` is an index into `EacLayout::faces`, -1 for none.
struct Aim {
    int face = -1;
    float eu = 0, ev = 0;  // equi-angular coordinates on the face, -1 to 1
    float px = 0, py = 0;  // pixel aimed at in the face's track
    float x0 = 0, y0 = 0;  // the face's top-left corner
};

// The ray of output pixel (col, row) is origin + col × col_step + row × row_step (not normalised).
struct ViewRayBasis {
    Vec3 origin{}, col_step{}, row_step{};
    Vec3 ray(std::uint32_t col, std::uint32_t row) const;
};

// The lens-seam correction of a view.
struct StitchParams {
    std::array<std::optional<float>, 6> seam_x{};  // by face id, x from the face's left edge
    std::vector<std::uint8_t> widths;              // seam width by angle around the lens axis
    float width_scale = 1;
};

struct OutputSize {
    std::uint32_t width = 0, height = 0;
};

Quat quat_mul(const Quat& a, const Quat& b);
Vec3 quat_rotate(const Quat& q, const Vec3& v);

// Fits the request into 1280 × 720, keeping its aspect, never enlarging and
// never below 16 pixels a side.
OutputSize video360_output_size(std::uint32_t requested_width, std::uint32_t requested_height);

// The correction for the camera's mounting angle (degrees, about the forward
// axis) and its measured up vector; none when there is nothing to correct.
std::optional<Quat> video360_view_rotation(std::optional<Vec3> up, float mount_deg);
// correction ⊗ yaw-pitch rotation (degrees).
Quat video360_orientation(const std::optional<Quat>& correction, float yaw_deg, float pitch_deg);
ViewRayBasis view_ray_basis(const Quat& orientation, float fov_deg, std::uint32_t width, std::uint32_t height);

Aim eac_direction_to_pixel(const EacLayout& layout, const Vec3& d, std::uint8_t& hint);

// The aims of the four pixels (col … col + 3, row) on face `hint` when all
// four fall inside that face and outside its edge band (the same figures as
// eac_direction_to_pixel with that hint); false otherwise.
bool eac_aim_four_interior(const EacLayout& layout, const ViewRayBasis& basis, std::uint32_t col, std::uint32_t row,
                           std::uint8_t hint, float (&px)[4], float (&py)[4]);

// Bilinear, full-range BT.709; a missing track reads the first frame; no frame,
// a frame without pixels or one whose buffer is short of its size gives black.
Rgb nv12_sample_rgb(Frames frames, std::size_t track, float x, float y);
// Whether a frame can be sampled at all (at least 2 × 2 with its whole buffer).
bool nv12_frame_usable(const Nv12Frame& f);

// The sample where its four luma and four chroma neighbours lie inside the
// frame; false elsewhere (and for NaN), where the clamped sampler answers.
// Inline: the renderer calls it for nearly every pixel. The frame must be usable.
inline bool nv12_sample_interior(const Nv12Frame& f, float x, float y, Rgb& out) {
    const float fx = x - 0.5f, fy = y - 0.5f, cx = x * 0.5f - 0.5f, cy = y * 0.5f - 0.5f;
    const std::uint32_t hw = f.width / 2, hh = f.height / 2;
    // floor(t) + 1 < n is t < n - 1 for whole n; non-negative, so truncation is the floor.
    if (!(fx >= 0 && fy >= 0 && cx >= 0 && cy >= 0 && fx < float(f.width) - 1 && fy < float(f.height) - 1 &&
          cx < float(hw) - 1 && cy < float(hh) - 1))
        return false;
    const std::size_t ix = std::size_t(fx), iy = std::size_t(fy), jx = std::size_t(cx), jy = std::size_t(cy);
    const std::size_t stride = f.width;
    const std::uint8_t* luma = f.data.data() + iy * stride + ix;
    const float tx = fx - float(ix), ty = fy - float(iy);
    const float top = luma[0] + tx * (float(luma[1]) - luma[0]);
    const float bottom = luma[stride] + tx * (float(luma[stride + 1]) - luma[stride]);
    const float yv = top + ty * (bottom - top);
    const std::size_t cstride = 2 * std::size_t(hw);
    const std::uint8_t* chroma = f.data.data() + stride * f.height + 2 * jx + cstride * jy;
    const float sx = cx - float(jx), sy = cy - float(jy);
    float c[2];
    for (int k = 0; k < 2; ++k) {
        const float t = chroma[k] + sx * (float(chroma[2 + k]) - chroma[k]);
        const float b = chroma[cstride + k] + sx * (float(chroma[cstride + 2 + k]) - chroma[cstride + k]);
        c[k] = t + sy * (b - t) - 128.0f;
    }
    const auto unit = [](float s) {
        s /= 255.0f;
        return s > 0 ? (s < 1 ? s : 1.0f) : 0.0f;
    };
    out = {unit(yv + 1.5748f * c[1]), unit(yv - 0.1873f * c[0] - 0.4681f * c[1]), unit(yv + 1.8556f * c[0])};
    return true;
}
// With taps across face borders and colour matching along an edge.
Rgb eac_sample_rgb(const EacLayout& layout, Frames frames, const Vec3& d, std::uint8_t& hint);

// A point of a track's frame read by the bilinear sampler, or black.
struct TexelRef {
    std::uint64_t track = 0;
    float x = 0, y = 0;
    bool black = true;
};

// What a pixel in a face's edge band reads and how it mixes it: where its
// bilinear footprint crosses the border, four taps (each continued onto the
// face that sees it); and, where the neighbouring face meets this one at an
// angle, the two texel rows next to the border on both faces that the colour
// matching compares. Depends on the geometry only, so a cached view keeps it
// and reads the frames alone.
// The mixing figures come first: the renderer reads them for every edge
// pixel of a cached view, the texels themselves only now and then.
struct EdgeSampling {
    std::uint8_t tap_count = 1;
    bool matched = false;            // colour matching applies
    float tx = 0, ty = 0;            // the taps' bilinear weights
    float weight = 0;
    std::array<TexelRef, 4> taps{};  // one read, or four taps (top-left, top-right, bottom-left, bottom-right)
    std::array<TexelRef, 4> rows{};  // this face's border row and the next, then the neighbour's
};

// The edge sampling of an aim on a face (a.face ≥ 0).
EdgeSampling eac_edge_sampling(const EacLayout& layout, const Aim& a);
// The colour of a pixel from its edge sampling: eac_sample_rgb in the edge band.
Rgb eac_edge_rgb(const EdgeSampling& s, Frames frames);
// The same from the colours read at its taps (the first tap_count) and, when
// matched, at its rows: eac_texel_rgb of each.
Rgb eac_edge_combine(const EdgeSampling& s, const std::array<Rgb, 4>& taps, const std::array<Rgb, 4>& rows);
Rgb eac_texel_rgb(const TexelRef& t, Frames frames);
// Whether an aim lies in its face's edge band (where eac_edge_sampling is needed).
inline bool in_edge_band(const Aim& a) {
    const float m = std::max(std::fabs(a.eu), std::fabs(a.ev));
    return !(1 - m >= kEdgeBand);
}
// Seam width (pixels) at a direction.
float seam_width_at(const StitchParams& stitch, const Vec3& d);
// The colour with the lens seam's doubled band skipped; `d` is unit length.
Rgb stitched_sample_rgb(const EacLayout& layout, Frames frames, const Vec3& d, const StitchParams& stitch);

// Pixel of the dual-fisheye proxy that sees direction r (track 0).
std::array<float, 2> lrv_pixel(Vec3 r, float width, float height);

// Which of the two tracks a view reads (a margin of 10° added to the field of
// view); both when it cannot tell.
std::array<bool, 2> video360_tracks_needed(const EacLayout& layout, std::uint32_t requested_width,
                                           std::uint32_t requested_height, const std::optional<Quat>& correction,
                                           float yaw_deg, float pitch_deg, float fov_deg);

} // namespace vorn::video360
