#pragma once
// How far two renderings of one view differ where both renderers follow the
// same rule: pixels whose aim lies 3 % or more from every face border (the
// edge bands use taps and colour matching on the processor only).
#include <cstdint>
#include <span>

#include "core/video360/projection.h"

namespace vorn::video360 {

struct PictureDiff {
    double mean = 0;       // mean absolute channel difference, in 1/255
    int max = 0;           // largest channel difference, in 1/255
    std::size_t pixels = 0;  // pixels compared
};

// `a` and `b`: width × height RGBA pictures of the view whose rays `basis` gives.
PictureDiff video360_interior_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                   std::uint32_t width, std::uint32_t height, const EacLayout& layout,
                                   const ViewRayBasis& basis);

} // namespace vorn::video360
