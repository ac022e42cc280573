#include "tesk-gpmf/klv.h"

#include <algorithm>

namespace tesk::gpmf {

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
            off += 8 + n;
        } else {
            ++off;
        }
    }
    return out;
}

} // namespace tesk::gpmf
