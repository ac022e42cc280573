/*
 * Compares two RGBA pictures of one 360 view, pixel by pixel, skipping pixels that no face sees or
 * that aim at the band along a face border. Mean and maximum cover red, green and blue; alpha is
 * left out.
 */
#include "core/video360/picture_diff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorn::video360 {

PictureDiff video360_interior_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                   std::uint32_t width, std::uint32_t height, const EacLayout& layout,
                                   const ViewRayBasis& basis) {
    PictureDiff d;
    const std::size_t need = std::size_t(width) * height * 4;
    // `pixels` staying at 0 is what tells a buffer too short for the size from a perfect match.
    if (a.size() < need || b.size() < need) return d;
    double sum = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t hint = kNoHint;
        for (std::uint32_t col = 0; col < width; ++col) {
            const Aim aim = eac_direction_to_pixel(layout, basis.ray(col, row), hint);
            if (aim.face < 0 || 1 - std::max(std::fabs(aim.eu), std::fabs(aim.ev)) < kEdgeBand) continue;
            const std::size_t at = (std::size_t(row) * width + col) * 4;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(a[at + std::size_t(c)]) - int(b[at + std::size_t(c)]));
                sum += diff;
                d.max = std::max(d.max, diff);
            }
            ++d.pixels;
        }
    }
    // One pixel differing by 3, 0 and 6 gives a mean of 3 and a maximum of 6.
    if (d.pixels) d.mean = sum / double(d.pixels * 3);
    return d;
}

} // namespace vorn::video360
