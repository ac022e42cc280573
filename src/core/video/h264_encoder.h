#pragma once
// H.264 encoding for the 3D-view recorder: RGB pictures to I420, an encoder
// interface (OpenH264 behind it; tests give their own) and the split of the
// Annex-B bit stream it produces into NAL units.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "tesk-mp4/fourcc.h"

namespace vorn::video {

// Y plane, then U, then V (each chroma plane a quarter of the pixels).
struct I420Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;
};

// RGB8 rows top to bottom, even width and height, into `out` (resized).
// BT.601 limited range, chroma the mean of each 2 × 2 block: what a player
// assumes of a stream that does not say.
void rgb_to_i420(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, I420Picture& out);

struct H264Settings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_rate = 30;
    std::uint32_t bit_rate = 120000;  // bit/s
};

class H264Encoder {
public:
    virtual ~H264Encoder() = default;
    // The picture's Annex-B bit stream into `out` (cleared first); empty when
    // the encoder gave nothing for it. A failure carries the library's text.
    virtual Result<void> encode(const I420Picture& picture, std::vector<std::uint8_t>& out) = 0;
};

using H264EncoderFactory = std::function<Result<std::unique_ptr<H264Encoder>>(const H264Settings&)>;

// OpenH264 at the given size, rate and bit rate, frame skipping off (rate
// control would otherwise drop frames and the file would play fast).
Result<std::unique_ptr<H264Encoder>> create_openh264_encoder(const H264Settings& settings);

// NAL units between Annex-B start codes (00 00 00 01, else 00 00 01, looked
// for from the start): bytes before the first code are left out, empty units
// are kept. The views point into `stream`.
std::vector<tesk::Bytes> split_annexb(tesk::Bytes stream);

inline std::uint8_t nal_type(tesk::Bytes unit) { return unit.empty() ? 0 : unit[0] & 0x1F; }

} // namespace vorn::video
