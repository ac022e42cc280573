#pragma once
// Builds small MoTeC ".ld" logs in memory for reader tests: a header, the
// channel records one after another (each with room for a tail), then the
// data area.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vorn::test::ld {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline void put_text(Bytes& b, std::size_t at, const std::string& s) { std::memcpy(&b[at], s.data(), s.size()); }

struct LdChannel {
    std::string name;
    std::string unit;
    std::uint16_t rate = 10;
    std::uint16_t kind = 3;  // offset 18: 0, 3, 5 integers, 7 floats, as real logs write it
    std::uint16_t size = 2;
    std::uint8_t type = 3;   // offset 101: real logs write 3 whatever the encoding
    std::int16_t shift = 0, multiplier = 1, scale = 1, decimals = 0;
    std::vector<double> samples;  // stored as kind and size say
    std::string tail;             // bytes written right after the record (long names)
};

struct LdFile {
    std::vector<LdChannel> channels;
    std::string date = "23/03/2024";
    std::string time = "14:05:12";
    std::int32_t declared = -1;    // -1: the real count
    std::uint32_t first = 0x400;
};

// Header, then the records one after another (each with room for a tail),
// then the data area.
inline Bytes build_ld(const LdFile& f) {
    const std::size_t stride = 104 + 300;
    const std::size_t data_area = f.first + stride * f.channels.size();
    std::size_t data_bytes = 0;
    for (const LdChannel& c : f.channels) data_bytes += c.samples.size() * c.size;
    Bytes b(data_area + data_bytes, 0);
    put32(b, 0, 0x40);
    put32(b, 8, f.first);
    put32(b, 12, std::uint32_t(data_area));
    put16(b, 86, f.declared < 0 ? std::uint32_t(f.channels.size()) : std::uint32_t(f.declared));
    put_text(b, 94, f.date);
    put_text(b, 126, f.time);
    std::size_t data = data_area;
    for (std::size_t i = 0; i < f.channels.size(); ++i) {
        const LdChannel& c = f.channels[i];
        const std::size_t r = f.first + i * stride;
        put32(b, r, i == 0 ? 0 : std::uint32_t(r - stride));
        put32(b, r + 4, i + 1 == f.channels.size() ? 0 : std::uint32_t(r + stride));
        put32(b, r + 8, std::uint32_t(data));
        put32(b, r + 12, std::uint32_t(c.samples.size()));
        put16(b, r + 18, c.kind);
        put16(b, r + 20, c.size);
        put16(b, r + 22, c.rate);
        put16(b, r + 24, std::uint16_t(c.shift));
        put16(b, r + 26, std::uint16_t(c.multiplier));
        put16(b, r + 28, std::uint16_t(c.scale));
        put16(b, r + 30, std::uint16_t(c.decimals));
        put_text(b, r + 32, c.name.substr(0, 32));
        put_text(b, r + 64, c.name.substr(0, 7));  // short name
        put_text(b, r + 72, c.unit);
        b[r + 101] = c.type;
        put_text(b, r + 104, c.tail);
        for (double v : c.samples) {
            if (c.kind == 7 && c.size == 4) {
                float x = float(v);
                std::memcpy(&b[data], &x, 4);
            } else if (c.size == 2) {
                put16(b, data, std::uint16_t(std::int32_t(v)));  // half floats: raw bits given as the sample
            } else if (c.size == 4) {
                put32(b, data, std::uint32_t(std::int32_t(v)));
            }
            data += c.size;
        }
    }
    return b;
}

inline LdChannel ld_channel(std::string name, std::vector<double> samples, std::uint16_t rate = 10) {
    LdChannel c;
    c.name = std::move(name);
    c.samples = std::move(samples);
    c.rate = rate;
    return c;
}

// Offset of record i in build_ld's layout.
inline std::size_t record_at(const LdFile& f, std::size_t i) { return f.first + i * 404; }

} // namespace vorn::test::ld
