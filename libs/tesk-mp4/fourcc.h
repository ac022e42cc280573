#pragma once
// Four-character codes and big-endian reads over in-memory bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tesk {

using Bytes = std::span<const std::uint8_t>;

// Four bytes exactly as stored in the file; compared byte for byte, never case-folded.
struct FourCc {
    std::uint8_t b[4] = {' ', ' ', ' ', ' '};

    constexpr FourCc() = default;
    constexpr FourCc(const char (&s)[5])
        : b{std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2]), std::uint8_t(s[3])} {}
    static FourCc from(const std::uint8_t* p) {
        FourCc f;
        for (int i = 0; i < 4; ++i) f.b[i] = p[i];
        return f;
    }
    constexpr bool operator==(const FourCc&) const = default;

    // Printable bytes as they are, any other byte as "\xNN".
    std::string to_string() const;
};

inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

} // namespace tesk
