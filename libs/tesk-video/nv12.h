#pragma once
// Decoded frames in NV12 layout and their bilinear colour sampling. The
// sampler runs per output pixel of the 360-degree renderers, possibly on
// several threads over one frame: it allocates nothing and only reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tesk::video {

using Rgb = std::array<float, 3>;  // red, green, blue in 0 to 1

// Full range: luma plane of width × height bytes, then (width / 2) × (height / 2)
// interleaved U, V pairs, rows top to bottom.
struct Nv12Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;
    double time_s = 0;  // presentation time as set by the decoder
    std::uint64_t index = 0;  // 0 for a decoder's first frame after it starts, then 1, 2, …

    // A frame without pixels standing in for a stream that is not decoded.
    bool is_placeholder() const { return width == 0 && height == 0 && data.empty(); }

    // width × height × 4 bytes of RGBA (full-range BT.709). A buffer short of a
    // whole frame gives an opaque white picture; a chroma sample beyond the
    // buffer (odd sizes) counts as grey, so nothing is read past the end.
    std::vector<std::uint8_t> to_rgba() const;
    // The same into a buffer the caller keeps from frame to frame, so no fresh
    // pages are touched for each picture.
    void to_rgba_into(std::vector<std::uint8_t>& out) const;

    // Clamped into the frame. Needs a frame of at least 1 × 1 with the full NV12 buffer.
    float luma_at(std::int64_t x, std::int64_t y) const;
    // (U, V) clamped into the chroma plane. Needs a frame of at least 2 × 2.
    std::array<float, 2> chroma_at(std::int64_t cx, std::int64_t cy) const;
    // Colour at (x, y) in pixel units; pixel centres lie at integer + 0.5.
    Rgb sample_rgb(float x, float y) const;
};

// Frame i of a list (frame 0 when i is past the end); black for an empty list.
Rgb sample_rgb(std::span<const Nv12Frame> frames, std::size_t i, float x, float y);

} // namespace tesk::video
