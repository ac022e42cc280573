/*
 * Turns the single frames that decoders leave in their slots into one batch with an entry per
 * stream, and picks how far pictures are scaled down. Slots are emptied first, then their frames
 * are placed by stream position. The divisor choice runs separately, on sizes alone.
 */
#include "core/video/decoded_frame.h"

#include <algorithm>

namespace vorn::video {

std::vector<DecodedFrame> take_filled_slots(FrameSlots& slots) {
    std::vector<DecodedFrame> taken;
    for (auto& slot : slots) {
        if (!slot) continue;
        taken.push_back(std::move(*slot));
        // Moving the frame out leaves the optional engaged, so without the reset the slot would
        // still count as filled.
        slot.reset();
    }
    return taken;
}

std::vector<DecodedFrame> assemble_batch_frames(std::vector<DecodedFrame> taken,
                                                const std::vector<std::size_t>& positions,
                                                std::size_t stream_count) {
    std::vector<DecodedFrame> frames(stream_count);
    if (!taken.empty())
        for (auto& f : frames) {
            f.time_s = taken.front().time_s;
            f.index = taken.front().index;
        }
    for (std::size_t i = 0; i < taken.size() && i < positions.size(); ++i)
        if (positions[i] < stream_count) frames[positions[i]] = std::move(taken[i]);
    return frames;
}

std::vector<std::uint32_t> exact_scale_divisors(std::uint32_t width, std::uint32_t height,
                                                const std::optional<std::array<std::uint32_t, 3>>& layout) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t d = 1; d <= 8; ++d) {
        // For 1920x1080, 4 passes (480x270), 7 does not divide, and 8 gives an odd height of 135.
        if (width % d || height % d || (width / d) % 2 || (height / d) % 2) continue;
        if (layout && std::any_of(layout->begin(), layout->end(), [d](std::uint32_t m) { return m % d != 0; }))
            continue;
        out.push_back(d);
    }
    return out;
}

std::uint32_t choose_scale_divisor(std::uint32_t width, std::uint32_t height, std::uint32_t max_width,
                                   const std::optional<std::array<std::uint32_t, 3>>& layout) {
    const auto candidates = exact_scale_divisors(width, height, layout);
    if (candidates.empty()) return 1;
    // Candidates ascend, so the first fit is the smallest: 3840 wide with a limit of 1920 gives 2.
    for (std::uint32_t d : candidates)
        if (width / d <= max_width) return d;
    return candidates.back();
}

} // namespace vorn::video
