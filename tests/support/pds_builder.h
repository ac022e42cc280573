/*
 * Assembles a log in one growing byte vector, noting where each area begins and filling the
 * directory last from those positions. The put helpers write little-endian at absolute offsets.
 * Negative count and offset fields mean the real value; setting them lets a test declare figures
 * that disagree with the contents.
 */
#pragma once
// Builds small Pi ".pds" files in memory for reader tests: a directory at
// 144 (two entries), then the name table, the master index, the sample data
// and the XML conversion records.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vorn::test::pds {

using Bytes = std::vector<std::uint8_t>;

// Grows the buffer with zeros when the write ends past it, which is how sample data gets appended;
// bits above the low 16 are dropped.
inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    put32(b, at, std::uint32_t(v));
    put32(b, at + 4, std::uint32_t(v >> 32));
}
// Writes no terminator: the zeroed record supplies it. In a name record, 168 bytes separate the
// two texts, so a first name beyond 84 characters would run into the second.
inline void put_utf16(Bytes& b, std::size_t at, const std::string& ascii) {
    for (std::size_t i = 0; i < ascii.size(); ++i) put16(b, at + 2 * i, std::uint8_t(ascii[i]));
}

struct PdsName {
    std::string name, second;
    std::uint8_t type = 2;  // Int16
};
struct PdsBlock {
    // Index into PdsFile::names; one past the table is accepted and its samples are stored as two
    // bytes.
    std::uint32_t id;
    std::uint64_t start;   // 100 ns
    std::uint32_t period;  // 100 ns
    std::vector<double> samples;
    // Changes only the offset declared in the index; the samples are still written at the running
    // position.
    std::int64_t offset = -1;  // data offset; -1: written after the index
    std::int64_t count = -1;   // -1: samples.size()
};
struct PdsFile {
    std::vector<PdsName> names;
    std::vector<PdsBlock> blocks;
    std::string xml;
    std::uint16_t year = 2024, month = 3, day = 23, hour = 14, minute = 5, second = 12, ms = 250;
    std::int64_t name_count = -1;   // declared; -1: real
    std::int64_t index_count = -1;  // declared; -1: real
};

// Directory at 144 (two entries), then the name table, the master index, the
// sample data and the XML conversion records.
inline Bytes build_pds(const PdsFile& f) {
    Bytes b(144 + 32 * 2, 0);
    put32(b, 0, 1);
    // Same order as a Windows SYSTEMTIME, whose third word is the weekday: the fixed 6, Saturday,
    // suits the default date and does not follow another.
    const std::uint16_t st[8] = {f.year, f.month, 6, f.day, f.hour, f.minute, f.second, f.ms};
    for (int i = 0; i < 8; ++i) put16(b, 24 + 2 * i, st[i]);
    const std::size_t names_at = b.size();
    b.resize(names_at + 304 * f.names.size());
    for (std::size_t i = 0; i < f.names.size(); ++i) {
        const std::size_t r = names_at + 304 * i;
        put_utf16(b, r + 8, f.names[i].name);
        put_utf16(b, r + 176, f.names[i].second);
        b[r + 208] = f.names[i].type;
    }
    const std::size_t index_at = b.size();
    b.resize(index_at + 8 + 64 * f.blocks.size());
    // With two names and one block, the names start at 208, the index at 208 + 608 = 816 and the
    // data at 816 + 8 + 64 = 888.
    std::size_t data = b.size();
    for (std::size_t i = 0; i < f.blocks.size(); ++i) {
        const PdsBlock& k = f.blocks[i];
        const std::size_t r = index_at + 8 + 64 * i;
        const std::uint8_t type = k.id < f.names.size() ? f.names[k.id].type : 3;
        // Type 1 takes one byte, other types up to 3 take two, and the rest four, of which only
        // type 6 is stored as a float.
        const std::size_t size = type == 1 ? 1 : type <= 3 ? 2 : 4;
        put64(b, r + 8, k.start);
        put32(b, r + 16, k.period);
        put32(b, r + 20, std::uint32_t(k.count < 0 ? k.samples.size() : std::size_t(k.count)));
        put32(b, r + 48, std::uint32_t(k.offset < 0 ? data : std::size_t(k.offset)));
        put32(b, r + 60, k.id);
        for (double v : k.samples) {
            if (size == 1) {
                b.resize(std::max(b.size(), data + 1));
                b[data] = std::uint8_t(v);
            } else if (size == 2) {
                // Going through the signed type keeps negative samples as two's complement, -2
                // becoming 0xFFFE; values must fit the signed range.
                put16(b, data, std::uint16_t(std::int16_t(v)));
            } else if (type == 6) {
                float x = float(v);
                std::uint32_t bits;
                std::memcpy(&bits, &x, 4);
                put32(b, data, bits);
            } else {
                put32(b, data, std::uint32_t(std::int32_t(v)));
            }
            data += size;
        }
    }
    b.resize(std::max(b.size(), data));
    // The XML follows the last sample directly, and neither directory entry points to it.
    b.insert(b.end(), f.xml.begin(), f.xml.end());
    // Directory: the name table (1/3) and the master index (1/1).
    put32(b, 144, 1);
    put32(b, 148, 3);
    // Each 32-byte entry holds its identifying pair, then the count at +8 and the area's position
    // at +16.
    put64(b, 152, f.name_count < 0 ? f.names.size() : std::uint64_t(f.name_count));
    put64(b, 160, names_at);
    put32(b, 176, 1);
    put32(b, 180, 1);
    put64(b, 184, f.index_count < 0 ? f.blocks.size() : std::uint64_t(f.index_count));
    put64(b, 192, index_at);
    return b;
}

} // namespace vorn::test::pds
