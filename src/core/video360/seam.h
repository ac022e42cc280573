#pragma once
// Where a dual-lens camera's doubled band starts along its lens seam: the
// seam crosses the middle of the left, right, top and bottom faces; the band
// shown twice is found by correlating the luma left of a candidate position
// with the luma one seam width further right.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/video360/projection.h"

namespace vorn::video360 {

// By face id: the seam's x inside the face, from its left edge. Faces 1 and 4
// (front and back) never carry one.
using SeamPositions = std::array<std::optional<float>, 6>;

// The common position (the median of the faces that found one) for all four
// seam faces; with only one usable face, that face's own. Nothing found
// leaves every value absent: the caller tries again on a later frame.
SeamPositions estimate_seam_offset(const EacLayout& layout, Frames frames, std::span<const std::uint8_t> widths,
                                   float width_scale);

} // namespace vorn::video360
