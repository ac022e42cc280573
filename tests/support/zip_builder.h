/*
 * Turns a list of named members into the bytes of a whole archive, held in one vector. Two buffers
 * grow side by side, one with the local records and one with the central directory; they are then
 * joined and closed by the end record. The declared size and the announced entry count can be made
 * to disagree with what is stored, while the checksums and offsets still describe the real bytes.
 */
#pragma once
// Builds small ZIP archives in memory for reader tests: stored or deflated
// members, optional comment, and hooks to damage the result.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

struct ZipMember {
    std::string name;
    std::string data;
    std::uint16_t method = 8;                 // 0 stored, 8 deflate; others stored as-is
    // Replaces the length in both the local header and the directory entry; the CRC and compressed
    // size still come from the real data.
    std::int64_t declared_size = -1;          // uncompressed size to write; -1 = real
};

inline std::vector<std::uint8_t> raw_deflate(const std::string& data) {
    z_stream zs{};
    // Negative window bits give a bare deflate stream, as ZIP members need, without the zlib
    // header and trailer.
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so the single Z_FINISH call below can finish without a loop.
    std::vector<std::uint8_t> out(deflateBound(&zs, uLong(data.size())) + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::vector<std::uint8_t> build_zip(const std::vector<ZipMember>& members, const std::string& comment = "",
                                           int announce_extra_entries = 0) {
    std::vector<std::uint8_t> z, dir;
    auto put16 = [](std::vector<std::uint8_t>& b, std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](std::vector<std::uint8_t>& b, std::uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); };
    for (const ZipMember& m : members) {
        std::vector<std::uint8_t> payload = m.method == 8 ? raw_deflate(m.data)
                                                          : std::vector<std::uint8_t>(m.data.begin(), m.data.end());
        std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size())));
        std::uint32_t usize = m.declared_size >= 0 ? std::uint32_t(m.declared_size) : std::uint32_t(m.data.size());
        // Taken before the local header is appended, since the directory entry must point at its
        // first byte. After one stored member "a" of 3 bytes, the next offset is 30 + 1 + 3 = 34.
        std::uint32_t offset = std::uint32_t(z.size());
        put32(z, 0x04034B50); put16(z, 20); put16(z, 0); put16(z, m.method); put16(z, 0); put16(z, 0);
        put32(z, crc); put32(z, std::uint32_t(payload.size())); put32(z, usize);
        put16(z, std::uint32_t(m.name.size())); put16(z, 0);
        z.insert(z.end(), m.name.begin(), m.name.end());
        z.insert(z.end(), payload.begin(), payload.end());

        put32(dir, 0x02014B50); put16(dir, 20); put16(dir, 20); put16(dir, 0); put16(dir, m.method);
        put16(dir, 0); put16(dir, 0); put32(dir, crc); put32(dir, std::uint32_t(payload.size())); put32(dir, usize);
        put16(dir, std::uint32_t(m.name.size())); put16(dir, 0); put16(dir, 0); put16(dir, 0); put16(dir, 0);
        put32(dir, 0); put32(dir, offset);
        dir.insert(dir.end(), m.name.begin(), m.name.end());
    }
    std::uint32_t dir_offset = std::uint32_t(z.size());
    z.insert(z.end(), dir.begin(), dir.end());
    // Two members with one extra announce 3 entries while the directory holds 2.
    std::uint32_t n = std::uint32_t(members.size() + announce_extra_entries);
    put32(z, 0x06054B50); put16(z, 0); put16(z, 0); put16(z, n); put16(z, n);
    put32(z, std::uint32_t(dir.size())); put32(z, dir_offset); put16(z, std::uint32_t(comment.size()));
    z.insert(z.end(), comment.begin(), comment.end());
    return z;
}

} // namespace vorn::test
