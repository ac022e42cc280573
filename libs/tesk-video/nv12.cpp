#include "tesk-video/nv12.h"

#include <algorithm>
#include <cmath>

namespace tesk::video {

namespace {

std::int64_t clamp_to(std::int64_t v, std::int64_t hi) { return std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(hi, 0)); }

// Float coordinate to a sample index without overflow; NaN goes to 0.
std::int64_t to_index(float f) {
    if (f >= -1e9f && f <= 1e9f) return std::int64_t(f);
    return f > 0 ? std::int64_t(1e9) : 0;
}

// One channel: in [0, 1] after scaling, then to a byte rounding halves away
// from zero.
inline std::uint8_t to_byte(float value) {
    const float unit = std::clamp(value / 255.0f, 0.0f, 1.0f);
    return std::uint8_t(std::min(std::round(unit * 255.0f), 255.0f));
}

inline void put_rgba(std::uint8_t* px, float luma, float u, float v) {
    px[0] = to_byte(luma + 1.5748f * v);
    px[1] = to_byte(luma - 0.1873f * u - 0.4681f * v);
    px[2] = to_byte(luma + 1.8556f * u);
}

} // namespace

std::vector<std::uint8_t> Nv12Frame::to_rgba() const {
    const std::size_t w = width, h = height, luma_size = w * h;
    std::vector<std::uint8_t> out(luma_size * 4, 255);
    if (data.size() < luma_size + luma_size / 2) return out;
    const std::size_t even_w = w & ~std::size_t(1);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* luma = data.data() + y * w;
        const std::size_t chroma_row = luma_size + (y / 2) * even_w;
        std::uint8_t* px = out.data() + y * w * 4;
        for (std::size_t x = 0; x < w; ++x, px += 4) {
            const std::size_t c = chroma_row + (x & ~std::size_t(1));
            const bool inside = c + 1 < data.size();
            const float u = inside ? float(data[c]) - 128.0f : 0.0f;
            const float v = inside ? float(data[c + 1]) - 128.0f : 0.0f;
            put_rgba(px, float(luma[x]), u, v);
        }
    }
    return out;
}

float Nv12Frame::luma_at(std::int64_t x, std::int64_t y) const {
    const std::int64_t cx = clamp_to(x, std::int64_t(width) - 1);
    const std::int64_t cy = clamp_to(y, std::int64_t(height) - 1);
    return data[std::size_t(cy) * width + std::size_t(cx)];
}

std::array<float, 2> Nv12Frame::chroma_at(std::int64_t cx, std::int64_t cy) const {
    const std::int64_t half_w = width / 2;
    const std::int64_t x = clamp_to(cx, half_w - 1);
    const std::int64_t y = clamp_to(cy, std::int64_t(height / 2) - 1);
    const std::size_t at = std::size_t(width) * height + 2 * std::size_t(y * half_w + x);
    return {float(data[at]), float(data[at + 1])};
}

Rgb Nv12Frame::sample_rgb(float x, float y) const {
    float u = x - 0.5f, v = y - 0.5f;
    float x0 = std::floor(u), y0 = std::floor(v);
    float fx = u - x0, fy = v - y0;
    auto ix = to_index(x0), iy = to_index(y0);
    const float y00 = luma_at(ix, iy), y10 = luma_at(ix + 1, iy);
    const float y01 = luma_at(ix, iy + 1), y11 = luma_at(ix + 1, iy + 1);
    const float top = y00 + fx * (y10 - y00);
    const float bottom = y01 + fx * (y11 - y01);
    const float luma = top + fy * (bottom - top);

    u = x / 2 - 0.5f;
    v = y / 2 - 0.5f;
    x0 = std::floor(u);
    y0 = std::floor(v);
    fx = u - x0;
    fy = v - y0;
    ix = to_index(x0);
    iy = to_index(y0);
    const auto c00 = chroma_at(ix, iy), c10 = chroma_at(ix + 1, iy);
    const auto c01 = chroma_at(ix, iy + 1), c11 = chroma_at(ix + 1, iy + 1);
    float c[2];
    for (int k = 0; k < 2; ++k) {
        const float t = c00[k] + fx * (c10[k] - c00[k]);
        const float b = c01[k] + fx * (c11[k] - c01[k]);
        c[k] = t + fy * (b - t) - 128.0f;
    }
    // Full-range BT.709.
    const float r = luma + 1.5748f * c[1];
    const float g = luma - 0.1873f * c[0] - 0.4681f * c[1];
    const float b = luma + 1.8556f * c[0];
    const auto unit = [](float s) { return std::clamp(s / 255.0f, 0.0f, 1.0f); };
    return {unit(r), unit(g), unit(b)};
}

Rgb sample_rgb(std::span<const Nv12Frame> frames, std::size_t i, float x, float y) {
    if (frames.empty()) return {0, 0, 0};
    return frames[i < frames.size() ? i : 0].sample_rgb(x, y);
}

} // namespace tesk::video
