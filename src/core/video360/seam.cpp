/*
 * Slides a candidate position across the middle of each seam face and scores how well the luma
 * just left of it correlates with the luma one seam width further right. estimate_seam_offset
 * wraps the widths as stitch parameters, picks the usable frames and hands each to face_position,
 * which returns that face's position or nothing. The results are then merged into one median
 * position. No state is kept between calls, so a later frame can be tried afresh.
 */
#include "core/video360/seam.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorn::video360 {

namespace {

constexpr std::array<std::uint8_t, 4> kSeamFaces{0, 2, 5, 3};
constexpr int kRows = 96;
constexpr int kPairsPerRow = 24;
// A candidate can gather at most 96 × 24 = 2304 pairs; below this count its correlation means too
// little.
constexpr double kMinSamples = 200;
constexpr double kMinVariance = 4;  // per sample, for each of the two sets
constexpr double kMinCorrelation = 0.55;
constexpr double kNearBest = 0.01;

struct Candidate {
    float s;
    double rho;
};

std::optional<float> face_position(const EacLayout& layout, const tesk::proj::Face& face, const Nv12Frame& frame,
                                   const StitchParams& stitch) {
    const float size = float(layout.face_size);
    const float x_face = layout.face_left(face);
    const float wh = std::max(size / 34, 8.0f);
    const float row_step = std::max(float(frame.height) / kRows, 1.0f);
    std::vector<Candidate> found;
    // Candidates cover 9% of the face on each side of its middle, one pixel apart: for a size of
    // 1000, about 410 to 590.
    for (float s = size / 2 - 0.09f * size; s <= size / 2 + 0.09f * size; s += 1) {
        const float x = x_face + s;
        double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        if (!stitch.widths.empty())
            for (int r = 0; r < kRows; ++r) {
                const float y = (float(r) + 0.5f) * row_step;
                const auto d = layout.pixel_to_direction(face.track, x, y);
                if (!d) continue;
                const float w = seam_width_at(stitch, *d);
                // At width zero both samples would be the same pixel and correlate perfectly for
                // no reason; the negated test also drops NaN.
                if (!(w > 1)) continue;
                const auto yi = std::int64_t(y);
                for (int k = 0; k < kPairsPerRow; ++k) {
                    const float xa = x - wh + float(k) * wh / kPairsPerRow, xb = xa + w;
                    // Both samples must lie inside the face, or texels from beyond its edges would
                    // enter the sums.
                    if (!(xa >= x_face && xb < x_face + size)) continue;
                    const double a = frame.luma_at(std::int64_t(xa), yi), b = frame.luma_at(std::int64_t(xb), yi);
                    n += 1;
                    sa += a;
                    sb += b;
                    saa += a * a;
                    sbb += b * b;
                    sab += a * b;
                }
            }
        if (n < kMinSamples) continue;
        // These are variances times n, hence the limits scaled by n. Flat picture areas are
        // refused here, which also keeps the root below from being zero.
        const double vb = sbb - sb * sb / n, va = saa - sa * sa / n;
        if (vb >= kMinVariance * n && va >= kMinVariance * n) found.push_back({s, (sab - sa * sb / n) / std::sqrt(vb * va)});
    }
    double best = -INFINITY;
    for (const Candidate& c : found)
        if (c.rho > best) best = c.rho;  // NaN never wins
    // With no candidates `best` is still minus infinity, so this covers the empty list too.
    if (!(best > kMinCorrelation)) return std::nullopt;
    std::optional<float> position;
    // With 0.80 at 500, 0.795 at 503 and 0.78 at 505, the limit is 0.79 and 503 is taken.
    for (const Candidate& c : found)
        if (c.rho >= best - kNearBest) position = c.s;  // candidates run upwards: the last is the largest
    return position;
}

} // namespace

SeamPositions estimate_seam_offset(const EacLayout& layout, Frames frames, std::span<const std::uint8_t> widths,
                                   float width_scale) {
    SeamPositions out{};
    StitchParams stitch;
    stitch.widths.assign(widths.begin(), widths.end());
    stitch.width_scale = width_scale;
    for (const std::uint8_t id : kSeamFaces) {
        const tesk::proj::Face& face = layout.face(id);
        if (face.number != id || face.track >= frames.size()) continue;
        const Nv12Frame& frame = frames[face.track];
        // luma_at reads without a bound: a short buffer is as good as no frame.
        if (frame.width == 0 || frame.height == 0 || frame.data.size() < std::size_t(frame.width) * frame.height)
            continue;
        out[id] = face_position(layout, face, frame, stitch);
    }
    std::vector<float> offsets;
    const float half = float(layout.face_size) / 2;
    for (const std::uint8_t id : kSeamFaces)
        if (out[id]) offsets.push_back(*out[id] - half);
    // A lone result stays on its own face; with none, every entry stays absent.
    if (offsets.size() < 2) return out;
    std::sort(offsets.begin(), offsets.end());
    const std::size_t m = offsets.size() / 2;
    const float median = offsets.size() % 2 ? offsets[m] : (offsets[m - 1] + offsets[m]) / 2;
    // The median overwrites all four faces, including those that found nothing: offsets −4, 2, 3
    // and 9 with a size of 1000 give 502.5.
    for (const std::uint8_t id : kSeamFaces) out[id] = median + half;
    return out;
}

} // namespace vorn::video360
