#pragma once
// Synthetic NV12 tracks on the GoPro face table, for the 360-degree tests.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "tesk-proj/eac.h"
#include "tesk-video/nv12.h"
#include "tesk-video/probe.h"

namespace vorn::video360::testing {

// GoPro faces of `size` pixels in strips of 3 × size + 2 × margin by size + 2 × band.
inline tesk::proj::EacLayout gopro_layout(std::uint32_t size, std::uint32_t margin = 8, std::uint32_t band = 0) {
    tesk::proj::EacLayout l = tesk::video::gopro_eac_faces();
    l.face_size = l.face_pitch = size;
    l.face_x0 = margin;
    l.strip_width = 3 * size + 2 * margin;
    l.strip_height = size + 2 * band;
    return l;
}

// luma(x, y) and (u, v)(chroma x, chroma y) give the bytes.
inline tesk::video::Nv12Frame nv12(std::uint32_t w, std::uint32_t h,
                                   const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& luma,
                                   const std::function<std::array<std::uint8_t, 2>(std::uint32_t, std::uint32_t)>& uv) {
    tesk::video::Nv12Frame f;
    f.width = w;
    f.height = h;
    f.data.resize(std::size_t(w) * h + 2 * std::size_t(w / 2) * (h / 2));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) f.data[std::size_t(y) * w + x] = luma(x, y);
    for (std::uint32_t y = 0; y < h / 2; ++y)
        for (std::uint32_t x = 0; x < w / 2; ++x) {
            const auto c = uv(x, y);
            const std::size_t at = std::size_t(w) * h + 2 * (std::size_t(y) * (w / 2) + x);
            f.data[at] = c[0];
            f.data[at + 1] = c[1];
        }
    return f;
}

// A textured pair: smooth gradients that differ per track, so every face and
// position gives its own colour.
inline std::vector<tesk::video::Nv12Frame> textured_pair(const tesk::proj::EacLayout& l) {
    std::vector<tesk::video::Nv12Frame> frames;
    for (std::uint32_t t = 0; t < 2; ++t)
        frames.push_back(nv12(
            l.strip_width, l.strip_height,
            [&](std::uint32_t x, std::uint32_t y) { return std::uint8_t((x * 3 + y * 5 + t * 70 + ((x * y) % 13)) % 256); },
            [&](std::uint32_t x, std::uint32_t y) {
                return std::array<std::uint8_t, 2>{std::uint8_t(100 + (x + t * 40) % 60), std::uint8_t(90 + (y * 2) % 70)};
            }));
    return frames;
}

// Each face a plain colour (luma by face column and track), chroma grey.
inline std::vector<tesk::video::Nv12Frame> plain_faces(const tesk::proj::EacLayout& l,
                                                       const std::array<std::uint8_t, 6>& luma_by_face) {
    std::vector<tesk::video::Nv12Frame> frames;
    for (std::uint32_t t = 0; t < 2; ++t)
        frames.push_back(nv12(
            l.strip_width, l.strip_height,
            [&](std::uint32_t x, std::uint32_t) {
                const std::uint32_t col = x < l.face_x0 ? 0 : std::min<std::uint32_t>(2, (x - l.face_x0) / l.face_pitch);
                return luma_by_face[t * 3 + col];
            },
            [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 2>{128, 128}; }));
    return frames;
}

} // namespace vorn::video360::testing
