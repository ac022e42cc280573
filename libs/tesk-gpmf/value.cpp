/*
 * Turns the payload bytes of an item into doubles and UTF-8 text according to its type character.
 * One switch gives the byte size of a type and another reads a single big-endian number; the
 * functions that read numbers rest on those two. For stream data, the layout of one structure is
 * worked out first, then applied to each repeat, and the raw numbers are divided by their scales.
 * Nothing is kept between calls, and the results own their memory while the items only view
 * theirs.
 */
#include "tesk-gpmf/value.h"

#include <bit>
#include <cstring>
#include <limits>

#include "tesk-mp4/text.h"

namespace tesk::gpmf {

// 0 means the type has no fixed size here, which callers take as undecodable. A size given for a
// numeric type must match the bytes `number_at` reads for it. Text types have sizes too, so a
// nonzero size alone does not mean a number.
std::size_t element_size(std::uint8_t t) {
    switch (t) {
    case 'b': case 'B': case 'c': return 1;
    case 's': case 'S': return 2;
    case 'l': case 'L': case 'f': case 'q': case 'F': return 4;
    case 'd': case 'j': case 'J': case 'Q': return 8;
    case 'G': case 'U': return 16;
    default: return 0;
    }
}

// Reads only the first element and ignores what follows, so callers may pass a view running to the
// payload's end. Integers of 64 bits beyond 2^53 are rounded by the double.
std::optional<double> number_at(std::uint8_t t, Bytes b) {
    const std::uint8_t* p = b.data();
    const std::size_t n = b.size();
    switch (t) {
    case 'b': if (n < 1) return std::nullopt; return double(std::int8_t(p[0]));
    case 'B': if (n < 1) return std::nullopt; return double(p[0]);
    case 's': if (n < 2) return std::nullopt; return double(std::int16_t(be16(p)));
    case 'S': if (n < 2) return std::nullopt; return double(be16(p));
    case 'l': if (n < 4) return std::nullopt; return double(std::int32_t(be32(p)));
    case 'L': if (n < 4) return std::nullopt; return double(be32(p));
    case 'f': if (n < 4) return std::nullopt; return double(std::bit_cast<float>(be32(p)));
    // Fixed point with 16 fraction bits, signed: 0x00018000 is 98304, which gives 1.5.
    case 'q': if (n < 4) return std::nullopt; return double(std::int32_t(be32(p))) / 65536.0;
    case 'd': if (n < 8) return std::nullopt; return std::bit_cast<double>(be64(p));
    case 'j': if (n < 8) return std::nullopt; return double(std::int64_t(be64(p)));
    case 'J': if (n < 8) return std::nullopt; return double(be64(p));
    case 'Q': if (n < 8) return std::nullopt; return double(std::int64_t(be64(p))) / 4294967296.0;
    default: return std::nullopt;
    }
}

std::vector<double> read_numbers(const KlvItem& item) {
    const std::size_t size = element_size(item.type_char);
    std::vector<double> out;
    if (size == 0) return out;
    // Whole elements only: 10 bytes of type 'l' give 2 numbers and the last 2 bytes are dropped.
    const std::size_t count = item.data.size() / size;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (auto v = number_at(item.type_char, item.data.subspan(i * size))) out.push_back(*v);
    return out;
}

namespace {

// Zero padding is cut before trimming, so that blanks standing in front of it become the end of
// the text. Zeros inside the text are not cut here.
std::string latin1_text(Bytes b) {
    std::size_t end = b.size();
    while (end > 0 && b[end - 1] == 0) --end;
    return trim_unicode(latin1_to_utf8(b.first(end)));
}

} // namespace

std::string read_text(const KlvItem& item) {
    if (item.type_char == 'G') {
        static const char kHex[] = "0123456789abcdef";
        std::string s;
        s.reserve(item.data.size() * 2);
        for (std::uint8_t c : item.data) {
            // High half first: 0xA5 becomes "a5", so 16 bytes give 32 digits.
            s += kHex[c >> 4];
            s += kHex[c & 15];
        }
        return s;
    }
    return latin1_text(item.data);
}

std::optional<std::string> read_struct_text(const KlvItem& item, std::size_t index) {
    const std::size_t ss = item.struct_size;
    const std::size_t start = index * ss;
    // The first test keeps the subtraction from wrapping. With 12 bytes and structures of 4, index
    // 2 starts at 8 and fits, while index 3 starts at 12 and gives none.
    if (start > item.data.size() || item.data.size() - start < ss) return std::nullopt;
    return latin1_text(item.data.subspan(start, ss));
}

// Only structures at the end can be missing, so a text's position stays its structure's index.
std::vector<std::string> read_struct_texts(const KlvItem& item) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < item.repeat; ++i)
        if (auto s = read_struct_text(item, i)) out.push_back(std::move(*s));
    return out;
}

std::optional<SampleLayout> sample_layout(const KlvItem& item, std::optional<std::string_view> type_text) {
    SampleLayout l;
    l.struct_size = item.struct_size;
    const std::uint8_t t = item.type_char;
    if (t == '?') {
        if (!type_text) return std::nullopt;
        std::uint64_t off = 0;
        for (char c : *type_text) {
            const std::size_t size = element_size(std::uint8_t(c));
            // One unknown type refuses the whole layout, since the offsets after it cannot be
            // known.
            if (size == 0) return std::nullopt;
            l.types.push_back(std::uint8_t(c));
            l.offsets.push_back(off);
            off += size;
        }
        // Types may fill less than the structure, leaving its last bytes unread: "lS" takes
        // offsets 0 and 4, so 6 bytes, and fits a structure of 8.
        if (off > l.struct_size) return std::nullopt;
        return l;
    }
    const std::size_t size = element_size(t);
    if (size == 0 || l.struct_size % size != 0) return std::nullopt;
    for (std::uint64_t off = 0; off < l.struct_size; off += size) {
        l.types.push_back(t);
        l.offsets.push_back(off);
    }
    return l;
}

// All or nothing: one unreadable element gives none for the whole item, whereas a repeat of 0
// gives an empty list.
std::optional<std::vector<std::vector<double>>> decode_samples(const KlvItem& item,
                                                               std::optional<std::string_view> type_text,
                                                               const std::vector<double>& scales) {
    const std::uint8_t t = item.type_char;
    if (t == 'F' || t == 'G' || t == 'U' || t == 'c') return std::nullopt;
    auto layout = sample_layout(item, type_text);
    if (!layout) return std::nullopt;
    const std::size_t ss = item.struct_size;
    const std::size_t elems = std::min(layout->types.size(), layout->offsets.size());
    std::vector<std::vector<double>> out;
    // repeat × struct size is the payload length, so this count is backed by bytes.
    out.reserve(item.repeat);
    for (std::size_t k = 0; k < item.repeat; ++k) {
        const std::size_t base = k * ss;
        if (base + ss > item.data.size()) return std::nullopt;
        std::vector<double> sample(elems);
        for (std::size_t j = 0; j < elems; ++j) {
            if (layout->offsets[j] > ss) return std::nullopt;
            auto v = number_at(layout->types[j], item.data.subspan(base + layout->offsets[j]));
            if (!v) return std::nullopt;
            // A single scale serves every element; otherwise each takes the one at its position,
            // or 1 past the end. Scales 100 and 10 turn 250, 30, 7 into 2.5, 3, 7.
            double scale = 1.0;
            if (scales.size() == 1) scale = scales[0];
            else if (j < scales.size()) scale = scales[j];
            // A scale of 0 cannot be: the raw count is no value in any unit.
            sample[j] = scale != 0.0 ? *v / scale : std::numeric_limits<double>::quiet_NaN();
        }
        out.push_back(std::move(sample));
    }
    return out;
}

} // namespace tesk::gpmf
