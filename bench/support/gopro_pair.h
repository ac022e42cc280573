#pragma once
// A synthetic GoPro-sized EAC pair for the 360-degree timings: two 4096 × 1344
// NV12 tracks with faces of 1344 pixels from x = 32, textured so that no two
// neighbouring pixels are alike.
#include <cstdint>
#include <vector>

#include "tesk-proj/eac.h"
#include "tesk-video/nv12.h"
#include "tesk-video/probe.h"

namespace vorn::bench {

inline tesk::proj::EacLayout gopro_pair_layout() {
    tesk::proj::EacLayout l = tesk::video::gopro_eac_faces();
    l.strip_width = 4096;
    l.strip_height = 1344;
    l.face_size = l.face_pitch = 1344;
    l.face_x0 = 32;
    return l;
}

inline std::vector<tesk::video::Nv12Frame> gopro_pair() {
    std::vector<tesk::video::Nv12Frame> frames(2);
    for (std::uint32_t t = 0; t < 2; ++t) {
        tesk::video::Nv12Frame& f = frames[t];
        f.width = 4096;
        f.height = 1344;
        f.data.resize(std::size_t(f.width) * f.height * 3 / 2);
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x)
                f.data[std::size_t(y) * f.width + x] = std::uint8_t((x / 3 + y / 5 + t * 90 + ((x ^ y) & 15)) & 255);
        for (std::size_t i = std::size_t(f.width) * f.height; i < f.data.size(); i += 2) {
            f.data[i] = std::uint8_t(100 + (i / 7) % 50);
            f.data[i + 1] = std::uint8_t(110 + (i / 4099) % 40);
        }
    }
    return frames;
}

// A 1280 × 720 frame for the flat conversion the views are measured against.
inline tesk::video::Nv12Frame flat_720p() {
    tesk::video::Nv12Frame f;
    f.width = 1280;
    f.height = 720;
    f.data.resize(std::size_t(f.width) * f.height * 3 / 2);
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = std::uint8_t(i * 31 >> 4);
    return f;
}

} // namespace vorn::bench
