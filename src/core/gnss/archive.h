#pragma once
// Downloaded GNSS files: gzip decompression and bytes turned into text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorn::gnss {

// The most one gzip member may inflate to (a day of 1 Hz observations from a
// busy station stays well below it).
inline constexpr std::uint64_t kGunzipLimit = 256ull << 20;

// Inflates one gzip member; bytes after it are ignored. A corrupt, truncated
// or oversized stream fails with "gzip : {}" / "gzip: {}".
Result<std::string> gunzip_bytes(std::string_view bytes, std::uint64_t limit = kGunzipLimit);

// True when the bytes start with the gzip magic number.
inline bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0x1f && std::uint8_t(bytes[1]) == 0x8b;
}

} // namespace vorn::gnss
