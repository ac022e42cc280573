/*
 * Turns the separate tables of a track's stbl box into one flat list of samples with file offset,
 * size, time and sync flag. Each reader first checks its table's declared count against the bytes
 * present, or against the data limit for a uniform size, and then the tables are merged in a
 * single pass over the chunks. The sample count from the size table governs the rest: durations
 * are cut to it and sync flags are sized by it. Table views point into the caller's bytes, which
 * must outlive the parse.
 */
#include "tesk-mp4/sample_table.h"

#include <algorithm>
#include <utility>

#include "tesk-mp4/boxes.h"

namespace tesk::mp4 {

namespace {

// Sample sizes: one uniform size, or a table held in the box (never copied).
struct Sizes {
    std::uint32_t count = 0;
    // Zero means the sizes differ and come from `table`.
    std::uint32_t uniform = 0;
    Bytes table;         // entries from payload offset 12
    unsigned bits = 32;  // 4, 8, 16 (stz2) or 32

    // `i` must be below `count`; nothing is checked here because read_sizes has already matched
    // the table's length to the count. With 4-bit entries the even sample takes the high half of
    // the byte: 0xA3 gives 10 for sample 0 and 3 for sample 1.
    std::uint32_t at(std::uint32_t i) const {
        if (uniform) return uniform;
        switch (bits) {
        case 4: { std::uint8_t b = table[i / 2]; return (i % 2) ? (b & 0x0F) : (b >> 4); }
        case 8: return table[i];
        case 16: return be16(table.data() + 2 * std::size_t(i));
        default: return be32(table.data() + 4 * std::size_t(i));
        }
    }
};

// Every count below is checked against the bytes of its box before anything
// is sized by it, so a hostile count cannot make us allocate.
Mp4Result<Sizes> read_sizes(Bytes stbl, std::uint64_t data_limit) {
    if (auto stsz = find_box(stbl, "stsz")) {
        Bytes b = *stsz;
        if (b.size() < 4) return Mp4Error::table("stsz header");
        if (b.size() < 8) return Mp4Error::table("stsz uniform");
        if (b.size() < 12) return Mp4Error::table("stsz count");
        Sizes s;
        s.uniform = be32(b.data() + 4);
        s.count = be32(b.data() + 8);
        if (s.uniform) {
            // With a limit of 1000 bytes and a uniform size of 300, the quotient is 3, so a count
            // of 3 passes and 4 is refused.
            if (std::uint64_t(s.count) > data_limit / s.uniform) return Mp4Error::table("stsz count");
        } else {
            if ((b.size() - 12) / 4 < s.count) return Mp4Error::table("stsz entry");
            s.table = b.subspan(12, 4 * std::size_t(s.count));
        }
        return s;
    }
    if (auto stz2 = find_box(stbl, "stz2")) {
        Bytes b = *stz2;
        if (b.size() < 8) return Mp4Error::table("stsz header");
        if (b.size() < 12) return Mp4Error::table("stsz count");
        Sizes s;
        // The entry width is the last byte of the second 32-bit word; the three bytes before it
        // are reserved and are not looked at.
        s.bits = b[7];
        if (s.bits != 4 && s.bits != 8 && s.bits != 16) return Mp4Error::table("stsz header");
        s.count = be32(b.data() + 8);
        // Rounds up to whole bytes, so three 4-bit entries need (12 + 7) / 8 = 2. The product is
        // widened to 64 bits first because count times width can exceed 32.
        const std::uint64_t need = (std::uint64_t(s.count) * s.bits + 7) / 8;
        if (b.size() - 12 < need) return Mp4Error::table("stsz entry");
        s.table = b.subspan(12, need);
        return s;
    }
    return Mp4Error::table("no stsz");
}

// Both box kinds come out as 64-bit offsets, so the merge needs no second path. When a track has
// both, stco is used.
Mp4Result<std::vector<std::uint64_t>> read_chunk_offsets(Bytes stbl) {
    if (auto stco = find_box(stbl, "stco")) {
        Bytes b = *stco;
        if (b.size() < 4) return Mp4Error::table("stco header");
        if (b.size() < 8) return Mp4Error::table("stco count");
        const std::uint32_t n = be32(b.data() + 4);
        if ((b.size() - 8) / 4 < n) return Mp4Error::table("stco entry");
        std::vector<std::uint64_t> out(n);
        for (std::uint32_t i = 0; i < n; ++i) out[i] = be32(b.data() + 8 + 4 * std::size_t(i));
        return out;
    }
    if (auto co64 = find_box(stbl, "co64")) {
        Bytes b = *co64;
        if (b.size() < 4) return Mp4Error::table("co64 header");
        if (b.size() < 8) return Mp4Error::table("co64 count");
        const std::uint32_t n = be32(b.data() + 4);
        if ((b.size() - 8) / 8 < n) return Mp4Error::table("co64 entry");
        std::vector<std::uint64_t> out(n);
        for (std::uint32_t i = 0; i < n; ++i) out[i] = be64(b.data() + 8 + 8 * std::size_t(i));
        return out;
    }
    return Mp4Error::table("no stco or co64");
}

// `first_chunk` counts from 1, and a run holds until the next run's first chunk.
struct ChunkRun {
    std::uint32_t first_chunk;
    std::uint32_t per_chunk;
};

// Entries lie 12 bytes apart but just their first 8 are read, so the last one may be cut after
// those: two entries need 28 bytes, not 32. The check tests for zero entries first, as `n - 1`
// would wrap.
Mp4Result<std::vector<ChunkRun>> read_chunk_map(Bytes b) {
    if (b.size() < 4) return Mp4Error::table("stsc header");
    if (b.size() < 8) return Mp4Error::table("stsc count");
    const std::uint32_t n = be32(b.data() + 4);
    // Entry i needs its two read fields: bytes up to 16 + 12i.
    if (n > 0 && (b.size() < 16 || (b.size() - 16) / 12 < std::uint64_t(n) - 1)) return Mp4Error::table("stsc entry");
    std::vector<ChunkRun> out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = b.data() + 8 + 12 * std::size_t(i);
        out[i] = {be32(p), be32(p + 4)};
    }
    return out;
}

struct DurationRun {
    std::uint32_t count;
    std::uint32_t delta;
};

// Durations as runs, already cut to `n` samples in all; samples past the runs
// take the last delta (0 when there is none).
Mp4Result<std::vector<DurationRun>> read_durations(Bytes b, std::uint32_t n) {
    if (b.size() < 4) return Mp4Error::table("stts header");
    if (b.size() < 8) return Mp4Error::table("stts count");
    const std::uint32_t entries = be32(b.data() + 4);
    if ((b.size() - 8) / 8 < entries) return Mp4Error::table("stts entry");
    std::vector<DurationRun> runs;
    runs.reserve(entries);
    std::uint64_t missing = n;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* p = b.data() + 8 + 8 * std::size_t(i);
        // Clamping to the samples still missing keeps the runs' total at or below `n`: for 10
        // samples, runs of 6 and 8 become 6 and 4.
        const std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(be32(p), missing));
        // Empty runs must be dropped, because parse_sample_table leaves a run when its used count,
        // raised first, equals the run's count, and that would not match 0.
        if (count > 0) runs.push_back({count, be32(p + 4)});
        missing -= count;
    }
    return runs;
}

} // namespace

// Without an stss box every sample is a sync sample, whereas a box with no entries marks none.
// Stored sample numbers start at 1, so number 1 sets flag 0; numbers outside the range are
// ignored.
Mp4Result<std::vector<bool>> parse_stss(Bytes stbl, std::uint32_t sample_count) {
    auto stss = find_box(stbl, "stss");
    if (!stss) return std::vector<bool>(sample_count, true);
    Bytes b = *stss;
    if (b.size() < 4) return Mp4Error::table("stss header");
    if (b.size() < 8) return Mp4Error::table("stss count");
    const std::uint32_t n = be32(b.data() + 4);
    if ((b.size() - 8) / 4 < n) return Mp4Error::table("stss entry");
    std::vector<bool> flags(sample_count, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t k = be32(b.data() + 8 + 4 * std::size_t(i));
        if (k >= 1 && k <= sample_count) flags[k - 1] = true;
    }
    return flags;
}

Mp4Result<std::vector<Sample>> parse_sample_table(Bytes stbl, std::uint64_t data_limit) {
    // The size, duration and chunk-map boxes are looked up before any is parsed, so a missing one
    // is reported ahead of a damaged one.
    if (!find_box(stbl, "stsz") && !find_box(stbl, "stz2")) return Mp4Error::table("no stsz");
    auto stts = find_box(stbl, "stts");
    if (!stts) return Mp4Error::table("no stts");
    auto stsc = find_box(stbl, "stsc");
    if (!stsc) return Mp4Error::table("no stsc");

    auto sizes = read_sizes(stbl, data_limit);
    if (!sizes) return sizes.error();
    const std::uint32_t n = sizes->count;
    auto chunks = read_chunk_offsets(stbl);
    if (!chunks) return chunks.error();
    auto map = read_chunk_map(*stsc);
    if (!map) return map.error();
    auto durations = read_durations(*stts, n);
    if (!durations) return durations.error();
    auto sync = parse_stss(stbl, n);
    if (!sync) return sync.error();

    std::vector<Sample> out;
    out.reserve(n);
    std::size_t run = 0;              // current duration run
    std::uint32_t used_in_run = 0;
    std::uint32_t last_delta = 0;
    std::size_t entry = 0;            // chunk-map entry reached so far
    std::uint64_t decode_time = 0;
    const auto& cmap = map.value();
    // Stops when either chunks or samples run out. Samples that no chunk holds are dropped, so the
    // result can be shorter than `n`.
    for (std::size_t c = 0; c < chunks->size() && out.size() < n; ++c) {
        const std::uint64_t chunk_no = c + 1;
        std::uint64_t in_chunk = 0;
        // Chunks ahead of the first map entry get no samples. With entries {1, 3} and {3, 1}, four
        // chunks hold 3, 3, 1 and 1 samples.
        if (!cmap.empty() && cmap[0].first_chunk <= chunk_no) {
            // Entries reached only move forward as the chunk number grows.
            while (entry + 1 < cmap.size() && cmap[entry + 1].first_chunk <= chunk_no) ++entry;
            in_chunk = cmap[entry].per_chunk;
        }
        // Samples of a chunk lie back to back, so each offset is the chunk's start plus the sizes
        // before it.
        std::uint64_t offset = (*chunks)[c];
        for (std::uint64_t k = 0; k < in_chunk && out.size() < n; ++k) {
            Sample s;
            s.index = std::uint32_t(out.size());
            s.offset = offset;
            s.size = sizes->at(s.index);
            // Once the runs are used up, `last_delta` keeps its value for the remaining samples.
            // Runs {2, 10} and {1, 20} over four samples give durations 10, 10, 20, 20 and decode
            // times 0, 10, 20, 40.
            if (run < durations->size()) {
                last_delta = (*durations)[run].delta;
                if (++used_in_run == (*durations)[run].count) ++run, used_in_run = 0;
            }
            s.duration = last_delta;
            s.decode_time = decode_time;
            s.sync = (*sync)[s.index];
            decode_time += s.duration;
            offset += s.size;
            out.push_back(s);
        }
    }
    return out;
}

} // namespace tesk::mp4
