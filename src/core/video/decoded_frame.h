#pragma once
// Decoded frames on their way from the decoders to the screen: the batch that
// carries one frame per video stream, its assembly from the decoders' slots,
// and the choice of the decoded size.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tesk-video/nv12.h"

namespace vorn::video {

// The decoders' frame is the sampler's: the 360 renderers read it in place.
using DecodedFrame = tesk::video::Nv12Frame;

// One frame per video stream of the file, in stream order, from one restart.
struct FrameBatch {
    std::vector<DecodedFrame> frames;
    std::uint64_t generation = 0;
};

// One optional frame per running decoder of an attempt.
using FrameSlots = std::vector<std::optional<DecodedFrame>>;

// The frames of every filled slot, in slot order; the slots are left empty.
std::vector<DecodedFrame> take_filled_slots(FrameSlots& slots);

// `stream_count` frames: placeholders carrying the time and index of the first
// taken frame, each replaced by the frame of the decoder at that stream
// position (`positions[i]` for taken frame i; positions past the end dropped).
std::vector<DecodedFrame> assemble_batch_frames(std::vector<DecodedFrame> taken,
                                                const std::vector<std::size_t>& positions,
                                                std::size_t stream_count);

// Divisors d in 1..8 that keep the decoded size whole and even: d divides
// width and height, both quotients are even, and with a 360 layout d also
// divides its three pixel measures (face size and the two margins).
std::vector<std::uint32_t> exact_scale_divisors(std::uint32_t width, std::uint32_t height,
                                                const std::optional<std::array<std::uint32_t, 3>>& layout);
// The smallest candidate keeping width / d within max_width, else the largest
// candidate, else 1 (no scaling).
std::uint32_t choose_scale_divisor(std::uint32_t width, std::uint32_t height, std::uint32_t max_width,
                                   const std::optional<std::array<std::uint32_t, 3>>& layout);

} // namespace vorn::video
