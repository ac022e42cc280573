/*
 * Unpacks delta-coded samples and places the "DISP" ones in time. decompress_samples copies the
 * first sample as stored, then decodes each lane from its own bit stream: a 16-bit window picks a
 * token, which says how many samples repeat, what delta follows and how many bits to step. Lanes
 * are stored one after another but written interleaved, so a lane's start depends on where the one
 * before ended. collect_disp_samples spreads the results over a duration, and gpmf_sample_at picks
 * one by time.
 */
#include "tesk-gpmf/compressed.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace tesk::gpmf {

namespace {

constexpr std::uint16_t kEscape = 0xE3C4;
constexpr std::uint16_t kEndOfLane = 0xE3C5;

struct ValueCode {
    int value;
    std::string_view code;
};

// Codes for the magnitudes 1 to 38; one sign bit follows each, so 38, with 15 bits, just fills a
// 16-bit window. Larger values come through the escape.
constexpr ValueCode kValueCodes[] = {
    {1, "10"}, {2, "1100"}, {3, "11011"}, {4, "11101"}, {5, "110100"}, {6, "110101"}, {7, "111110"},
    {8, "1110000"}, {9, "1110011"}, {10, "1111000"}, {11, "1111001"}, {12, "1111011"}, {13, "11100100"},
    {14, "11100101"}, {15, "11110100"}, {16, "111000101"}, {17, "111000110"}, {18, "111101010"},
    {19, "1110001000"}, {20, "1110001110"}, {21, "1111010110"}, {22, "1111111100"}, {23, "11100010010"},
    {24, "11100011111"}, {25, "11110101110"}, {26, "111000100111"}, {27, "111000111101"},
    {28, "111101011111"}, {29, "1110001001101"}, {30, "1110001111001"}, {31, "1111010111101"},
    {32, "11100010011000"}, {33, "11100011110000"}, {34, "11110101111000"}, {35, "11110101111001"},
    {36, "111000100110010"}, {37, "111000100110011"}, {38, "111000111100011"},
};

struct RunPrefix {
    unsigned len;
    unsigned bits;
    unsigned run;
};
constexpr RunPrefix kRunPrefixes[] = {{10, 0x3FD, 128}, {9, 0x1FF, 64}, {8, 0xFE, 32}, {7, 0x7E, 16}};

// Reads a window as an optional run prefix, single zero bits, then an optional value with its
// sign. 0x5000 is 0101 followed by zeros: one zero bit makes run 1, "10" is magnitude 1, the sign
// bit 1 makes it -1, and 4 bits are used.
Token make_token(unsigned w) {
    Token t;
    if (w == kEscape) return {0, 2, 16, 0, 0};
    if (w == kEndOfLane) return {0, 1, 16, 0, 0};
    unsigned used = 0, run = 0;
    for (const RunPrefix& p : kRunPrefixes) {
        if ((w >> (16 - p.len)) == p.bits) {
            used = p.len;
            run = p.run;
            break;
        }
    }
    // Each zero bit adds one unchanged sample. The longest run is 128 plus 6 zeros, 134, which
    // fits the 8-bit field.
    while (used < 16 && !((w >> (15 - used)) & 1)) {
        ++used;
        run = std::min(run + 1, 255u);
    }
    for (const ValueCode& vc : kValueCodes) {
        const unsigned len = unsigned(vc.code.size());
        // A code cut off by the window's end is left alone: the token carries just the run, and
        // the next window starts at the code.
        if (used + len + 1 > 16) continue;
        unsigned bits = 0;
        for (char c : vc.code) bits = (bits << 1) | unsigned(c == '1');
        if (((w >> (16 - used - len)) & ((1u << len) - 1)) != bits) continue;
        const bool negative = (w >> (15 - used - len)) & 1;
        used += len + 1;
        t.has_value = 1;
        t.value = std::int16_t(negative ? -vc.value : vc.value);
        break;
    }
    if (used == 0) return t;  // no code
    t.kind = 0;
    t.bits = std::uint8_t(used);
    t.run = std::uint8_t(run);
    return t;
}

const std::array<Token, 65536>& token_table() {
    // Built once under the runtime's one-time initialisation guard, then read-only.
    static const std::unique_ptr<std::array<Token, 65536>> table = [] {
        auto t = std::make_unique<std::array<Token, 65536>>();
        for (unsigned w = 0; w < 65536; ++w) (*t)[w] = make_token(w);
        return t;
    }();
    return *table;
}

// MSB-first bit stream of big-endian 16-bit words; past the end it reads zeros.
struct BitReader {
    Bytes data;
    std::uint64_t base = 0;  // byte offset of the first word
    std::uint64_t pos = 0;   // bits consumed

    std::uint32_t word(std::uint64_t j) const {
        const std::uint64_t at = base + 2 * j;
        std::uint32_t hi = at < data.size() ? data[at] : 0;
        std::uint32_t lo = at + 1 < data.size() ? data[at + 1] : 0;
        return (hi << 8) | lo;
    }
    std::uint16_t window() const {
        const std::uint64_t j = pos / 16;
        // Two words are joined because a window may start inside one: at pos 20 the shift is 12,
        // taking 12 bits of word 1 and 4 of word 2.
        const std::uint32_t two = (word(j) << 16) | word(j + 1);
        return std::uint16_t(two >> (16 - pos % 16));
    }
    std::uint32_t take(unsigned n) {  // n ≤ 16
        const std::uint32_t v = window() >> (16 - n);
        pos += n;
        return v;
    }
};

} // namespace

const Token& token_for(std::uint16_t window) { return token_table()[window]; }

std::optional<DecompressedItem> decompress_samples(Bytes payload) {
    if (payload.size() <= 7) return std::nullopt;
    DecompressedItem out;
    out.type_char = payload[0];
    out.struct_size = payload[1];
    out.repeat = be16(payload.data() + 2);
    const std::size_t total = std::size_t(out.struct_size) * out.repeat;
    if (total == 0) return std::nullopt;
    std::size_t w, elem;
    switch (out.type_char) {
    case 'b': case 'B': w = 1; elem = 1; break;
    case 's': case 'S': w = 2; elem = 2; break;
    case 'l': case 'L': w = 2; elem = 4; break;
    default: return std::nullopt;
    }
    // d counts lanes of w bytes. A 32-bit element is coded as two 16-bit halves, so 'l' with
    // struct_size 12 has 3 elements and 6 lanes.
    std::size_t d = out.struct_size / elem;
    if (elem == 4) d *= 2;
    if (d == 0 || d * w > total) return std::nullopt;
    // Offsets below count from the first sample, four bytes into the payload.
    const Bytes data = payload.subspan(4);
    if (data.size() < out.struct_size) return std::nullopt;

    std::vector<std::uint8_t> buf(total + 8, 0);
    std::copy_n(data.begin(), out.struct_size, buf.begin());
    const std::size_t g = total / (d * w);
    const std::uint32_t mask = w == 1 ? 0xFF : 0xFFFF;
    // put checks no bounds, so callers keep u below g. With d = 3 and w = 2, sample 2 of lane 1 is
    // word 7, bytes 14 and 15, high byte first.
    auto put = [&](std::size_t lane, std::size_t u, std::uint32_t m) {
        if (w == 1) {
            buf[lane + d * u] = std::uint8_t(m);
        } else {
            const std::size_t at = 2 * (lane + d * u);
            buf[at] = std::uint8_t(m >> 8);
            buf[at + 1] = std::uint8_t(m);
        }
    };
    // Every sample index below is < g, and lane + d·(g − 1) fits in `total`.
    const auto& table = token_table();
    std::uint64_t h = out.struct_size;
    for (std::size_t lane = 0; lane < d; ++lane) {
        std::uint32_t m = w == 1 ? buf[lane] : (std::uint32_t(buf[2 * lane]) << 8) | buf[2 * lane + 1];
        if (h + w > data.size()) return std::nullopt;
        // q scales each delta of the lane, escaped ones included.
        const std::uint32_t q = w == 1 ? data[h] : be16(data.data() + h);
        // The bit stream starts at an even offset: a one-byte q at 5 puts it at 6, one at 6 puts
        // it at 8.
        BitReader br{data, (h + w + 1) & ~std::uint64_t(1)};
        std::size_t u = 1;
        for (;;) {
            const Token& t = table[br.window()];
            if (t.kind == 3) return std::nullopt;
            if (t.kind == 1) {
                br.pos += 16;
                for (; u < g; ++u) put(lane, u, m);
                break;
            }
            if (t.kind == 2) {
                br.pos += 16;
                const std::uint32_t raw = br.take(unsigned(w * 8));
                if (u + 1 > g) return std::nullopt;
                m = (m + q * raw) & mask;  // two's complement: adding the raw bits wraps as a signed delta
                put(lane, u++, m);
                continue;
            }
            // The stream order is the run of unchanged samples, then the value:
            // the run repeats the previous value and only the sample after it moves.
            br.pos += t.bits;
            // Tested before writing. Past the data the reader gives zeros, which decode as runs of
            // 16, so a lane without an end mark fails here rather than looping on.
            if (u + t.run + t.has_value > g) return std::nullopt;
            for (unsigned k = 0; k < t.run; ++k) put(lane, u++, m);
            if (t.has_value) {
                m = (m + q * std::uint32_t(std::int32_t(t.value))) & mask;
                put(lane, u++, m);
            }
        }
        // The next lane starts on a whole word: 35 bits used round up to 3 words, 6 bytes past
        // base.
        h = br.base + 2 * ((br.pos + 15) / 16);
    }
    buf.resize(total);
    out.bytes = std::move(buf);
    return out;
}

void collect_disp_samples(const KlvItem& devc, double time, double duration, std::vector<TimedPayload>& out) {
    KlvCursor cur{devc.data};
    while (auto item = klv_next(cur)) {
        if (item->type_char != 0) continue;
        std::vector<std::vector<std::uint8_t>> found;
        KlvCursor inner{item->data};
        while (auto child = klv_next(inner)) {
            if (child->key != key("DISP") || child->type_char != '#') continue;
            if (auto d = decompress_samples(child->data)) found.push_back(std::move(d->bytes));
        }
        // Only payloads that unpacked share the duration: two in a 1 s payload at 5 s get 5.0 and
        // 5.5. Each nested container is spread on its own.
        const double n = double(found.size());
        for (std::size_t k = 0; k < found.size(); ++k)
            out.push_back({std::move(found[k]), time + duration / n * double(k)});
    }
}

// Gives the last sample not later than t, or the first when t precedes them all; samples must be
// in rising time order. With times 0, 0.5 and 1, t = 0.7 gives the second. The span points into
// samples.
std::optional<std::span<const std::uint8_t>> gpmf_sample_at(const std::vector<TimedPayload>& samples, double t) {
    if (samples.empty()) return std::nullopt;
    auto it = std::upper_bound(samples.begin(), samples.end(), t,
                               [](double v, const TimedPayload& p) { return v < p.time; });
    const std::size_t p = std::size_t(it - samples.begin());
    return std::span<const std::uint8_t>(samples[p == 0 ? 0 : p - 1].bytes);
}

} // namespace tesk::gpmf
