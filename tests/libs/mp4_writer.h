/*
 * Builds files in memory from the inside out: the put helpers append big-endian numbers to a
 * `Buf`, `box` and `klv` put a header before a finished payload, and the larger builders nest the
 * results. A box's length is computed once from its payload, so children must be complete before
 * they are wrapped. `make_mp4` drives the MP4 side: it lays out the sample bytes first, records
 * their sizes and offsets in its own copy of the tracks, and then lets `moov` turn those into
 * tables. The builders share no state; `TempFile` puts a finished buffer on disk for code that
 * needs a path.
 */
#pragma once
// A small MP4 and GPMF writer for tests and benchmarks: builds synthetic
// files box by box so each test can show exactly the bytes it is about.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::test {

using Buf = std::vector<std::uint8_t>;

// Keeps only the low byte, which the wider helpers rely on: `put16` of 0x1234 passes 0x12 and then
// 0x1234, stored as 0x34.
inline void put8(Buf& b, std::uint32_t v) { b.push_back(std::uint8_t(v)); }
inline void put16(Buf& b, std::uint32_t v) { put8(b, v >> 8); put8(b, v); }
inline void put32(Buf& b, std::uint32_t v) { put16(b, v >> 16); put16(b, v); }
inline void put64(Buf& b, std::uint64_t v) { put32(b, std::uint32_t(v >> 32)); put32(b, std::uint32_t(v)); }
inline void put_str(Buf& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// `b` and `more` must be different buffers, since a vector cannot insert its own range into
// itself.
inline void append(Buf& b, const Buf& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Buf cat(std::initializer_list<Buf> parts) {
    Buf out;
    for (const Buf& p : parts) append(out, p);
    return out;
}

inline Buf be32s(std::initializer_list<std::uint32_t> v) {
    Buf b;
    for (auto x : v) put32(b, x);
    return b;
}

// ---- MP4 boxes ------------------------------------------------------------

inline Buf box(std::string_view type, const Buf& payload) {
    Buf b;
    // The length counts its own 8-byte header, so a 4-byte payload gives 12.
    put32(b, std::uint32_t(8 + payload.size()));
    // Longer types are cut but shorter ones are not padded, so a type needs four characters to
    // keep the header at 8 bytes.
    put_str(b, type.substr(0, 4));
    append(b, payload);
    return b;
}

inline Buf box64(std::string_view type, const Buf& payload) {
    Buf b;
    // A 32-bit size of 1 says that the real length follows the type as 64 bits, which makes the
    // header 16 bytes.
    put32(b, 1);
    put_str(b, type.substr(0, 4));
    put64(b, 16 + payload.size());
    append(b, payload);
    return b;
}

// A box whose payload starts with version and flags.
inline Buf full_box(std::string_view type, std::uint8_t version, const Buf& body) {
    Buf p;
    // Version is the top byte and the 24 flag bits stay zero: version 1 gives 0x01000000.
    put32(p, std::uint32_t(version) << 24);
    append(p, body);
    return box(type, p);
}

inline Buf ftyp(std::string_view brand = "mp41") {
    Buf p;
    put_str(p, brand);
    put32(p, 0);
    put_str(p, brand);
    return box("ftyp", p);
}

inline Buf mvhd(std::uint32_t creation, std::uint32_t timescale, std::uint32_t duration) {
    Buf b;
    put32(b, creation);
    put32(b, creation);
    put32(b, timescale);
    put32(b, duration);
    // The four fields above take 16 bytes; the rest, such as rate and matrix, stays zero. With
    // version and flags this makes the 100 bytes of a version 0 mvhd.
    b.resize(96, 0);
    return full_box("mvhd", 0, b);
}

struct TrackSpec {
    std::uint32_t id = 1;
    std::string handler = "meta";
    std::string handler_name = "GoPro MET";
    std::string codec = "gpmd";
    std::uint32_t timescale = 1000;
    // Zero lets `make_mp4` fill in the sum of the sample durations.
    std::uint64_t duration = 0;
    std::vector<std::uint32_t> sizes;       // one per sample
    std::vector<std::uint64_t> offsets;     // one chunk per sample, at these file offsets
    std::vector<std::uint32_t> durations;   // one per sample (stts is run-length coded here)
    std::uint16_t width = 0, height = 0;    // visual sample entries
};

inline Buf stbl(const TrackSpec& t) {
    Buf entry;
    put32(entry, 0);  // reserved
    put16(entry, 0);
    put16(entry, 1);  // data reference index
    if (t.width || t.height) {
        // Zeroes the 16 bytes before width and height, which must start at byte 24; the second
        // resize completes the fixed 78 bytes of a visual entry.
        entry.resize(8 + 16, 0);
        put16(entry, t.width);
        put16(entry, t.height);
        entry.resize(8 + 70, 0);
    } else {
        put32(entry, 0);
    }
    Buf stsd_body;
    put32(stsd_body, 1);
    append(stsd_body, box(t.codec, entry));

    Buf stts_body;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    // Equal neighbours share a run: durations 10, 10, 5 become {2, 10}, {1, 5}.
    for (auto d : t.durations) {
        if (!runs.empty() && runs.back().second == d) ++runs.back().first;
        else runs.push_back({1, d});
    }
    put32(stts_body, std::uint32_t(runs.size()));
    for (auto [n, d] : runs) { put32(stts_body, n); put32(stts_body, d); }

    Buf stsz_body;
    put32(stsz_body, 0);
    put32(stsz_body, std::uint32_t(t.sizes.size()));
    for (auto s : t.sizes) put32(stsz_body, s);

    // All entries of an offset table have one width, so a single offset above 32 bits moves the
    // whole table to co64.
    bool big = false;
    for (auto o : t.offsets) big |= o > 0xFFFFFFFFull;
    Buf co_body;
    put32(co_body, std::uint32_t(t.offsets.size()));
    for (auto o : t.offsets) {
        if (big) put64(co_body, o);
        else put32(co_body, std::uint32_t(o));
    }
    // The single stsc run puts one sample in every chunk, so `offsets` and `sizes` must have equal
    // length.
    return box("stbl", cat({full_box("stsd", 0, stsd_body), full_box("stts", 0, stts_body),
                            full_box("stsc", 0, be32s({1, 1, 1, 1})), full_box("stsz", 0, stsz_body),
                            full_box(big ? "co64" : "stco", 0, co_body)}));
}

inline Buf trak(const TrackSpec& t) {
    Buf tkhd;
    put32(tkhd, 0);
    put32(tkhd, 0);
    put32(tkhd, t.id);
    // Pads to the 84 bytes of a version 0 tkhd, counting version and flags. Duration, matrix and
    // dimensions stay zero, even for a track with a width and height.
    tkhd.resize(80, 0);
    Buf mdhd;
    put32(mdhd, 0);
    put32(mdhd, 0);
    put32(mdhd, t.timescale);
    put32(mdhd, std::uint32_t(t.duration));
    put32(mdhd, 0);
    Buf hdlr;
    put_str(hdlr, "mhlr");
    put_str(hdlr, t.handler);
    // Twelve zero bytes separate the handler from the name, provided the handler has four
    // characters.
    hdlr.resize(4 + 4 + 12, 0);
    put8(hdlr, std::uint32_t(t.handler_name.size()));  // a counted QuickTime string
    put_str(hdlr, t.handler_name);
    return box("trak", cat({full_box("tkhd", 0, tkhd),
                            box("mdia", cat({full_box("mdhd", 0, mdhd), full_box("hdlr", 0, hdlr),
                                             box("minf", stbl(t))}))}));
}

inline Buf moov(const std::vector<TrackSpec>& tracks, const std::optional<Buf>& udta_gpmf = std::nullopt,
                std::uint32_t creation = 3786912000u /* 2024-01-01 */) {
    Buf body = mvhd(creation, 1000, 0);
    for (const auto& t : tracks) append(body, trak(t));
    Buf udta = box("FIRM", Buf{'H', 'D', '9', '.', '0', '1', 0});
    // An empty buffer still writes an empty GPMF box; only `nullopt` leaves it out.
    if (udta_gpmf) append(udta, box("GPMF", *udta_gpmf));
    append(body, box("udta", udta));
    return box("moov", body);
}

// ftyp | mdat (the samples of every track, back to back) | moov.
// `samples[i]` are the payloads of `tracks[i]`; sizes and offsets are filled in.
inline Buf make_mp4(std::vector<TrackSpec> tracks, const std::vector<std::vector<Buf>>& samples,
                    const std::optional<Buf>& udta_gpmf = std::nullopt) {
    Buf file = ftyp();
    Buf mdat;
    // The 8 is the header of the mdat box added below. ftyp takes 20 bytes, so the first sample
    // sits at 28, and after a 100-byte sample the next is at 128. With moov last, its size cannot
    // shift these offsets.
    const std::uint64_t base = file.size() + 8;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        auto& t = tracks[i];
        t.sizes.clear();
        t.offsets.clear();
        for (const Buf& s : samples[i]) {
            t.offsets.push_back(base + mdat.size());
            t.sizes.push_back(std::uint32_t(s.size()));
            append(mdat, s);
        }
        // Missing durations become one second each, as `timescale` ticks make a second.
        if (t.durations.size() < t.sizes.size()) t.durations.resize(t.sizes.size(), t.timescale);
        if (t.duration == 0)
            for (auto d : t.durations) t.duration += d;
    }
    append(file, box("mdat", mdat));
    append(file, moov(tracks, udta_gpmf));
    return file;
}

// ---- GPMF items -----------------------------------------------------------

inline Buf klv(std::string_view key, char type, std::uint8_t struct_size, std::uint16_t repeat, const Buf& payload) {
    // `struct_size` and `repeat` are written as given, not checked against the payload. Zero
    // padding to a multiple of 4 is not counted in them: a 6-byte payload makes 14 bytes, padded
    // to 16.
    Buf b;
    put_str(b, key.substr(0, 4));
    put8(b, std::uint8_t(type));
    put8(b, struct_size);
    put16(b, repeat);
    append(b, payload);
    while (b.size() % 4) b.push_back(0);
    return b;
}

inline Buf klv_nest(std::string_view key, const Buf& children) {
    // `repeat` has 16 bits, so larger nests count in units of 4 bytes: 70000 bytes become 17500
    // units. Children built by `klv` are padded, so the division loses nothing.
    if (children.size() <= 0xFFFF) return klv(key, 0, 1, std::uint16_t(children.size()), children);
    return klv(key, 0, 4, std::uint16_t(children.size() / 4), children);
}

inline Buf klv_text(std::string_view key, std::string_view text, char type = 'c') {
    Buf p;
    put_str(p, text);
    // The whole text is one struct whose size is a single byte, which limits it to 255 characters.
    return klv(key, type, std::uint8_t(text.size()), 1, p);
}

// Rows of signed 16-bit values ("s").
inline Buf klv_s16(std::string_view key, const std::vector<std::vector<int>>& rows) {
    Buf p;
    for (const auto& r : rows)
        for (int v : r) put16(p, std::uint32_t(v));
    // The first row sets the struct size, so all rows need the same length: three columns give 6
    // bytes.
    const std::size_t per = rows.empty() ? 0 : rows[0].size();
    return klv(key, 's', std::uint8_t(2 * per), std::uint16_t(rows.size()), p);
}

inline Buf klv_s32(std::string_view key, const std::vector<std::vector<std::int64_t>>& rows) {
    Buf p;
    for (const auto& r : rows)
        for (auto v : r) put32(p, std::uint32_t(v));
    const std::size_t per = rows.empty() ? 0 : rows[0].size();
    return klv(key, 'l', std::uint8_t(4 * per), std::uint16_t(rows.size()), p);
}

inline Buf klv_u32(std::string_view key, std::uint32_t v) { return klv(key, 'L', 4, 1, be32s({v})); }
inline Buf klv_u64(std::string_view key, std::uint64_t v) {
    Buf p;
    put64(p, v);
    return klv(key, 'J', 8, 1, p);
}

inline Buf klv_f32(std::string_view key, std::initializer_list<float> values) {
    Buf p;
    for (float f : values) {
        std::uint32_t u;
        // Copies the bit pattern, not the value, so that `put32` can store it big-endian: 1.0f
        // becomes 3F 80 00 00.
        std::memcpy(&u, &f, 4);
        put32(p, u);
    }
    return klv(key, 'f', 4, std::uint16_t(values.size()), p);
}

// A file of `bytes` in the temporary folder, removed when the test ends.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const Buf& bytes, const std::string& tag = "f") {
        // The process id keeps parallel test runs apart; within one process, files alive together
        // need different tags.
        path = std::filesystem::temp_directory_path() /
               ("vorn_test_mp4_" + std::to_string(::getpid()) + "_" + tag + ".mp4");
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the constructor returns.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(path); }
    // A copy would delete the same file a second time, while the other object still uses it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string str() const { return path.string(); }
};

} // namespace vorn::test
