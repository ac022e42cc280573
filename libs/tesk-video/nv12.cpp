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

// One channel to a byte. The rule divides by 255, clamps to [0, 1],
// multiplies by 255 and rounds halves away from zero; for every Y, U, V this
// gives the same byte as clamping to [0, 255] and truncating after adding a
// half (checked exhaustively; the benchmark checks it again against the rule
// written out), which needs neither a division nor a library call.
inline std::uint8_t to_byte(float value) {
    return std::uint8_t(int(std::clamp(value, 0.0f, 255.0f) + 0.5f));
}

// Full-range BT.709 with u, v centred on 0; the terms are summed in the order
// of the rule so the bytes never depend on how the loop is arranged.
inline void put_rgba(std::uint8_t* px, float luma, float u, float v) {
    px[0] = to_byte(luma + 1.5748f * v);
    px[1] = to_byte(luma - 0.1873f * u - 0.4681f * v);
    px[2] = to_byte(luma + 1.8556f * u);
}

// Red depends only on Y and V, blue only on Y and U: both come from tables of
// the same rule (64 KiB each, built once), green is computed per pixel.
struct RgbaTables {
    std::array<std::uint8_t, 65536> red{}, blue{};  // [chroma byte × 256 + Y]
    RgbaTables() {
        for (int c = 0; c < 256; ++c)
            for (int luma = 0; luma < 256; ++luma) {
                const float centred = float(c) - 128.0f;
                red[std::size_t(c * 256 + luma)] = to_byte(float(luma) + 1.5748f * centred);
                blue[std::size_t(c * 256 + luma)] = to_byte(float(luma) + 1.8556f * centred);
            }
    }
};

const RgbaTables& rgba_tables() {
    static const RgbaTables tables;
    return tables;
}

} // namespace

std::vector<std::uint8_t> Nv12Frame::to_rgba() const {
    std::vector<std::uint8_t> out;
    to_rgba_into(out);
    return out;
}

void Nv12Frame::to_rgba_into(std::vector<std::uint8_t>& out) const {
    const std::size_t w = width, h = height, luma_size = w * h;
    out.resize(luma_size * 4);
    if (data.size() < luma_size + luma_size / 2) {
        std::fill(out.begin(), out.end(), std::uint8_t(255));
        return;
    }
    const std::size_t even_w = w & ~std::size_t(1);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* luma = data.data() + y * w;
        const std::size_t chroma_row = luma_size + (y / 2) * even_w;
        std::uint8_t* px = out.data() + y * w * 4;
        std::size_t x = 0;
        // Whole pairs whose chroma lies inside the buffer: one (U, V) for two pixels.
        const std::size_t inside_pairs =
            data.size() > chroma_row + 1 ? std::min(w / 2, (data.size() - chroma_row) / 2) : 0;
        const std::uint8_t* chroma = data.data() + chroma_row;
        const RgbaTables& t = rgba_tables();
        for (std::size_t pair = 0; pair < inside_pairs; ++pair, x += 2, px += 8) {
            const std::uint8_t cu = chroma[2 * pair], cv = chroma[2 * pair + 1];
            const float u = float(cu) - 128.0f, v = float(cv) - 128.0f;
            const float gu = 0.1873f * u, gv = 0.4681f * v;
            const std::uint8_t* red = t.red.data() + cv * 256;
            const std::uint8_t* blue = t.blue.data() + cu * 256;
            const std::uint8_t y0 = luma[x], y1 = luma[x + 1];
            px[0] = red[y0];
            px[1] = to_byte(float(y0) - gu - gv);
            px[2] = blue[y0];
            px[3] = 255;
            px[4] = red[y1];
            px[5] = to_byte(float(y1) - gu - gv);
            px[6] = blue[y1];
            px[7] = 255;
        }
        // The rest (an odd last column, or chroma cut short): bounded reads, grey past the end.
        for (; x < w; ++x, px += 4) {
            const std::size_t c = chroma_row + (x & ~std::size_t(1));
            const bool inside = c + 1 < data.size();
            const float u = inside ? float(data[c]) - 128.0f : 0.0f;
            const float v = inside ? float(data[c + 1]) - 128.0f : 0.0f;
            put_rgba(px, float(luma[x]), u, v);
            px[3] = 255;
        }
    }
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
