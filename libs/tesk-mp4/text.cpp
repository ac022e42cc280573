/*
 * Checks, repairs, converts and trims text bytes, giving UTF-8 strings. The UTF-8 functions step
 * through their input with one strict decoder that reports a sequence's length, or 0 when it is
 * invalid, and each decides for itself what an invalid byte means. Every loop moves at least one
 * byte per turn or stops.
 */
#include "tesk-mp4/text.h"

namespace tesk {

namespace {

// Length of the valid sequence at p (0 when invalid) and its code point.
int decode_one(const std::uint8_t* p, std::size_t n, std::uint32_t& cp) {
    // The first byte is read unchecked, so `n` must be at least 1. After a return of 0, `cp` may
    // be unset or half built and must not be used.
    std::uint8_t c = p[0];
    if (c < 0x80) { cp = c; return 1; }
    int len;
    std::uint32_t min;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (std::size_t(len) > n) return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes require.
    // Surrogate halves and values past U+10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_space(std::uint32_t cp) {
    return (cp >= 9 && cp <= 13) || cp == 32 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

} // namespace

std::string utf8_lossy(Bytes b) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        std::uint32_t cp;
        int len = decode_one(b.data() + i, b.size() - i, cp);
        if (len == 0) {
            append_utf8(out, 0xFFFD);
            // Moving one byte at a time means a broken sequence can give several replacement
            // characters: E2 82 with its third byte missing gives two.
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(b.data() + i), std::size_t(len));
            i += std::size_t(len);
        }
    }
    return out;
}

bool utf8_clean(Bytes b) {
    std::size_t i = 0;
    while (i < b.size()) {
        std::uint32_t cp;
        int len = decode_one(b.data() + i, b.size() - i, cp);
        // The length is tested first because `cp` has no usable value after a failed decode.
        if (len == 0 || cp <= 31 || (cp >= 127 && cp <= 159)) return false;
        i += std::size_t(len);
    }
    return true;
}

std::string latin1_to_utf8(Bytes b) {
    std::string out;
    out.reserve(b.size());
    for (std::uint8_t c : b) append_utf8(out, c);
    return out;
}

std::string trim_unicode(std::string_view s) {
    auto bytes = [&](std::size_t from) {
        return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()) + from, s.size() - from);
    };
    std::size_t start = 0;
    while (start < s.size()) {
        std::uint32_t cp;
        Bytes rest = bytes(start);
        int len = decode_one(rest.data(), rest.size(), cp);
        if (len == 0 || !is_space(cp)) break;
        start += std::size_t(len);
    }
    // Walk forward remembering where the last non-space character ends.
    std::size_t end = start, i = start;
    while (i < s.size()) {
        std::uint32_t cp;
        Bytes rest = bytes(i);
        int len = decode_one(rest.data(), rest.size(), cp);
        // An invalid byte counts as a visible character, so it is kept and the loop still
        // advances.
        if (len == 0) len = 1, cp = 0xFFFD;
        i += std::size_t(len);
        // Inner spaces survive because the end moves past them at the next visible character: " a
        // b " keeps bytes 1 to 3. All-space input leaves `end` at `start` and gives an empty
        // string.
        if (!is_space(cp)) end = i;
    }
    return std::string(s.substr(start, end - start));
}

} // namespace tesk
