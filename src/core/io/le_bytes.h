#pragma once
// Little-endian integers of the binary formats. The caller has checked that
// the bytes are there.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn {

inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

} // namespace vorn
