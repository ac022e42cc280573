/*
 * Walks length-prefixed items in a byte buffer and finds the "DEVC" containers in it, intact or
 * with one key byte damaged. klv_next moves a cursor over items and leaves it in place when it
 * fails, which klv_stopped_on and walks_whole rely on. find_damaged_devc takes the offsets of the
 * intact containers and tries only the buffer's start and the places where a container ends.
 */
#include "tesk-gpmf/klv.h"

#include <algorithm>

namespace tesk::gpmf {

// An item is an 8-byte header, its data and padding to a multiple of 4: 6 data bytes move the
// cursor by 16. A size running past the buffer gives nothing.
std::optional<KlvItem> klv_next(KlvCursor& cur) {
    const std::uint64_t len = cur.data.size();
    if (cur.pos > len || len - cur.pos < 8) return std::nullopt;
    const std::uint8_t* p = cur.data.data() + cur.pos;
    KlvItem it;
    it.key = be32(p);
    it.type_char = p[4];
    it.struct_size = p[5];
    it.repeat = be16(p + 6);
    const std::uint64_t n = std::uint64_t(it.struct_size) * it.repeat;
    if (len - cur.pos - 8 < n) return std::nullopt;
    it.data = cur.data.subspan(cur.pos + 8, n);
    // A last item whose padding is missing is still accepted.
    cur.pos = std::min<std::uint64_t>(len, cur.pos + 8 + n + ((4 - n % 4) % 4));
    return it;
}

std::optional<std::uint32_t> klv_stopped_on(const KlvCursor& cur) {
    const std::uint64_t len = cur.data.size();
    if (cur.pos > len || len - cur.pos < 8) return std::nullopt;
    return be32(cur.data.data() + cur.pos);
}

std::vector<std::uint64_t> find_devc_offsets(Bytes b) {
    std::vector<std::uint64_t> out;
    std::uint64_t off = 0;
    const std::uint64_t len = b.size();
    while (len >= 8 && off <= len - 8) {
        const std::uint8_t* p = b.data() + off;
        const std::uint64_t n = std::uint64_t(p[5]) * be16(p + 6);
        if (be32(p) == key("DEVC") && p[4] == 0 && len - off - 8 >= n) {
            out.push_back(off);
            // A hit skips its whole data, so a container nested inside isn't reported; elsewhere
            // the scan moves byte by byte and needs no alignment.
            off += 8 + n;
        } else {
            ++off;
        }
    }
    return out;
}

bool key_one_byte_off(std::uint32_t got, std::uint32_t k) {
    // XOR leaves just the differing bits, which must fit in one byte: "DEVB" against "DEVC" leaves
    // 0x01 and passes, equal keys leave 0 and fail.
    const std::uint32_t d = got ^ k;
    return d != 0 && ((d & 0xFF000000u) == d || (d & 0xFF0000u) == d || (d & 0xFF00u) == d || (d & 0xFFu) == d);
}

bool walks_whole(Bytes data, bool nested_ok) {
    KlvCursor cur{data};
    while (auto it = klv_next(cur))
        if (!nested_ok && it->type_char == 0) return false;
    // Leftover bytes keep pos short of the end and fail; empty data passes.
    return cur.pos == data.size();
}

std::vector<std::uint64_t> find_damaged_devc(Bytes b, const std::vector<std::uint64_t>& devc) {
    std::vector<std::uint64_t> out;
    const std::uint64_t len = b.size();
    // The end of the container at `off`, with and without its padding.
    const auto ends = [&](std::uint64_t off) {
        const std::uint64_t n = std::uint64_t(b[off + 5]) * be16(b.data() + off + 6);
        return std::pair{off + 8 + n, off + 8 + n + ((4 - n % 4) % 4)};
    };
    std::vector<std::uint64_t> places{0};
    for (const std::uint64_t off : devc) {
        const auto [end, padded] = ends(off);
        places.push_back(end);
        places.push_back(padded);
    }
    // places grows while it is walked, so a damaged container leads on to the one after it; hence
    // the index. The checks against devc and out keep an offset from being taken twice, which also
    // lets the loop end.
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::uint64_t off = places[i];
        if (off > len || len - off < 8) continue;
        if (std::find(devc.begin(), devc.end(), off) != devc.end()) continue;
        if (std::find(out.begin(), out.end(), off) != out.end()) continue;
        const std::uint8_t* p = b.data() + off;
        const std::uint64_t n = std::uint64_t(p[5]) * be16(p + 6);
        if (p[4] != 0 || len - off - 8 < n || !key_one_byte_off(be32(p), key("DEVC"))) continue;
        out.push_back(off);
        const auto [end, padded] = ends(off);
        places.push_back(end);
        places.push_back(padded);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace tesk::gpmf
