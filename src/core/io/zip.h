#pragma once
// ZIP archives read whole into memory: the central directory, lookup by name,
// and extraction of stored or deflated members. No ZIP64, nothing written.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace vorn {

struct ZipEntry {
    std::string name;  // UTF-8, invalid sequences replaced by U+FFFD
    std::uint32_t uncompressed_size = 0;  // as declared; never trusted
    std::uint32_t compressed_size = 0;
    std::uint32_t local_header_offset = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflate
};

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

Result<std::vector<ZipEntry>> read_zip_directory(ByteView archive);

// Later entries win when names repeat.
std::unordered_map<std::string, ZipEntry> index_records_by_name(const std::vector<ZipEntry>& entries);

// A member's bytes, an error, or none when no member has exactly that name.
Result<std::optional<Bytes>> read_zip_member(ByteView archive, const std::string& name);

// A member's bytes. Inflated output is capped: a deflate stream cannot expand
// more than 1032 times, and a member without ZIP64 cannot exceed 4 GiB, so
// anything beyond the smaller of the two is a corrupt or hostile stream.
Result<Bytes> extract_zip_member(ByteView archive, const ZipEntry& entry);

Msg zip_inflate_error_text(const std::string& name, const std::string& detail);
Msg zip_truncated_directory_error();

} // namespace vorn
