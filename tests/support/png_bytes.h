#pragma once
// A PNG file in memory from RGB pixels (rows top to bottom): the tiles the
// stub server hands out in the map tests.
#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

inline std::string png_bytes(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::string out;
    stbi_write_png_to_func([](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), std::size_t(size));
    }, &out, width, height, 3, rgb.data(), width * 3);
    return out;
}

// A 256-pixel tile of one grey.
inline std::string png_tile(std::uint8_t shade) {
    return png_bytes(256, 256, std::vector<std::uint8_t>(256 * 256 * 3, shade));
}

} // namespace vorn::test
