/*
 * Turns the bytes of a vector map tile into layers of features, with geometry in tile units.
 * Decoding goes down one message level at a time, from decode_vector_tile to read_layer to
 * read_feature or read_value, and each level builds its own Reader over the view its parent got
 * from bytes(). Each loop reads a key, handles the field and wire pairs it knows and hands the
 * rest to skip(). The first read error travels up unchanged and ends the whole decode, so the
 * caller gets either the layer list or a message. Tags stay index pairs until feature_class looks
 * them up.
 */
#include "core/geo/mvt.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/import/cells.h"

namespace vorn::geo {
namespace {

// One message's byte range. Every read checks against `end`, so a nested
// message can never read its parent's bytes.
struct Reader {
    const unsigned char* p;
    const unsigned char* end;

    bool done() const { return p >= end; }

    // Each byte carries seven bits, lowest group first, and its high bit says that another byte
    // follows: 0x85 0x03 gives 5 + (3 << 7) = 389. Input that ends before a byte with a clear high
    // bit is an error, and so is empty input.
    Result<std::uint64_t> varint() {
        std::uint64_t v = 0;
        for (int i = 0; i < 10; ++i) {
            if (p >= end) return fail("varint tronqué", "truncated varint");
            const unsigned char b = *p++;
            if (i == 9) {
                // The tenth byte holds bit 63 only; a continuation is refused.
                if (b & 0x80) return fail("varint trop long", "varint too long");
                return v | (std::uint64_t(b & 1) << 63);
            }
            v |= std::uint64_t(b & 0x7f) << (7 * i);
            if (!(b & 0x80)) return v;
        }
        return v;  // not reached
    }

    // Reads a varint length and returns that many bytes as a view into the input, without copying.
    // The view is usable only while the tile's bytes are alive.
    Result<std::string_view> bytes() {
        auto len = varint();
        if (!len) return len.error();
        const std::uint64_t n = *len;
        // The length comes from the tile and can be any 64-bit number, so it is checked as an
        // integer before p moves. The first test decides which of the two messages a huge length
        // gets.
        const auto ptr = reinterpret_cast<std::uintptr_t>(p);
        if (n > UINTPTR_MAX - ptr) return fail("longueur invalide", "invalid length");
        if (n > std::uint64_t(end - p)) return fail("champ tronqué", "truncated field");
        std::string_view out(reinterpret_cast<const char*>(p), std::size_t(n));
        p += n;
        return out;
    }

    // A null `out` only moves the cursor, which is how skip() uses it. On failure the cursor stays
    // where it was.
    Result<void> fixed(std::size_t n, unsigned char* out) {
        if (std::size_t(end - p) < n) return fail("dépassement", "overflow");
        if (out) std::memcpy(out, p, n);
        p += n;
        return {};
    }

    // The wire type alone tells how long a value is, so fields the decoder does not know can be
    // passed over. Any other wire type has no length known here, and reading on would lose the
    // field boundaries, so it is an error.
    Result<void> skip(unsigned wire) {
        switch (wire) {
        case 0: { auto v = varint(); if (!v) return v.error(); return {}; }
        case 1: return fixed(8, nullptr);
        case 2: { auto b = bytes(); if (!b) return b.error(); return {}; }
        case 5: return fixed(4, nullptr);
        default: return fail(fmt::format("wire type inconnu : {}", wire), fmt::format("wire type inconnu : {}", wire));
        }
    }
};

Reader sub(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    return {b, b + s.size()};
}

struct Key {
    std::uint64_t field;
    unsigned wire;
};

// The low three bits are the wire type and the rest is the field number: 0x1A = 26 gives field 3,
// wire 2, which decode_vector_tile takes as a layer.
Result<Key> next_key(Reader& r) {
    auto k = r.varint();
    if (!k) return k.error();
    return Key{*k >> 3, unsigned(*k & 7)};
}

// If several known fields are present the last one wins; with none the text is empty, and
// read_layer still stores it so that later value indices do not shift.
Result<std::string> read_value(std::string_view msg) {
    Reader r = sub(msg);
    std::string text;
    while (!r.done()) {
        auto key = next_key(r);
        if (!key) return key.error();
        const auto [field, wire] = *key;
        if (field == 1 && wire == 2) {
            auto s = r.bytes();
            if (!s) return s.error();
            text = lossy_utf8(*s);
        } else if (field == 2 && wire == 5) {
            unsigned char b[4];
            if (auto f = r.fixed(4, b); !f) return f.error();
            text = fmt::format("{}", std::bit_cast<float>(b));
        } else if (field == 3 && wire == 1) {
            unsigned char b[8];
            if (auto f = r.fixed(8, b); !f) return f.error();
            text = fmt::format("{}", std::bit_cast<double>(b));
        } else if (field >= 4 && field <= 7 && wire == 0) {
            auto v = r.varint();
            if (!v) return v.error();
            // Field 6 is zigzag coded, with the sign in the lowest bit: 3 becomes 1 ^ -1 = -2, and
            // 4 becomes 2 ^ 0 = 2.
            if (field == 6) text = fmt::format("{}", std::int64_t(*v >> 1) ^ -std::int64_t(*v & 1));
            else if (field == 7) text = *v ? "true" : "false";
            else text = fmt::format("{}", *v);
        } else if (auto s = r.skip(wire); !s) {
            return s.error();
        }
    }
    return text;
}

// Packed varints; a field sent unpacked is skipped by the caller.
Result<std::vector<std::uint64_t>> packed(std::string_view bytes) {
    Reader r = sub(bytes);
    std::vector<std::uint64_t> out;
    // Only a first guess of two bytes per number; the vector grows when the numbers are shorter.
    out.reserve(bytes.size() / 2 + 1);
    while (!r.done()) {
        auto v = r.varint();
        if (!v) return v.error();
        out.push_back(*v);
    }
    return out;
}

// Each command word holds the operation in its low three bits and a repeat count above them,
// followed by zigzag deltas from a running cursor. For 9, 4, 3, 18, 10, 0, 0, 6, the 9 is one
// MoveTo to (2, -2) and the 18 is two LineTo, to (7, -2) and (7, 1).
std::vector<std::vector<VecPoint>> decode_geometry(const std::vector<std::uint64_t>& cmds) {
    std::vector<std::vector<VecPoint>> rings;
    std::vector<VecPoint> part;
    // Wrapping unsigned arithmetic: a hostile tile may push the cursor past
    // any range, which must not be undefined behaviour.
    std::uint64_t cx = 0, cy = 0;
    std::size_t i = 0;
    auto zigzag = [](std::uint64_t n) { return (n >> 1) ^ (~(n & 1) + 1); };
    while (i < cmds.size()) {
        const std::uint64_t c = cmds[i++];
        const std::uint64_t op = c & 7, count = c >> 3;
        if (op != 1 && op != 2) {
            // ClosePath has no parameters and adds no point, so the first point is not repeated at
            // the end of a ring. Any other operation ends the decoding, because its parameter
            // count is unknown; the parts read so far are kept.
            if (op == 7) continue;
            break;
        }
        bool truncated = false;
        for (std::uint64_t k = 0; k < count; ++k) {
            // This also bounds the loop: a count far larger than the list stops as soon as fewer
            // than two numbers remain.
            if (cmds.size() - i < 2) {
                truncated = true;
                break;
            }
            // A MoveTo closes the part before it, so a MoveTo with count 3 yields three parts of
            // one point each. The clear() makes the moved-from vector empty again.
            if (op == 1 && !part.empty()) rings.push_back(std::move(part)), part.clear();
            cx += zigzag(cmds[i]);
            cy += zigzag(cmds[i + 1]);
            i += 2;
            part.push_back({float(std::int64_t(cx)), float(std::int64_t(cy))});
        }
        // The unfinished part is dropped while the parts completed before it stay, and the feature
        // is still returned without an error.
        if (truncated) {
            part.clear();
            break;
        }
    }
    if (!part.empty()) rings.push_back(std::move(part));
    return rings;
}

Result<VectorFeature> read_feature(std::string_view msg) {
    Reader r = sub(msg);
    VectorFeature f;
    while (!r.done()) {
        auto key = next_key(r);
        if (!key) return key.error();
        const auto [field, wire] = *key;
        if ((field == 2 || field == 4) && wire == 2) {
            auto b = r.bytes();
            if (!b) return b.error();
            auto nums = packed(*b);
            if (!nums) return nums.error();
            if (field == 4) {
                f.rings = decode_geometry(*nums);
            } else {
                // Tags come as key index then value index; an odd last number has no partner and
                // is left out.
                for (std::size_t j = 0; j + 1 < nums->size(); j += 2)
                    f.tags.emplace_back(std::uint32_t((*nums)[j]), std::uint32_t((*nums)[j + 1]));
            }
        } else if (field == 3 && wire == 0) {
            auto v = r.varint();
            if (!v) return v.error();
            f.type = *v;
        } else if (auto s = r.skip(wire); !s) {
            return s.error();
        }
    }
    return f;
}

// Features may arrive before the keys and values they refer to, so tag indices are neither checked
// nor resolved here. Keys and values must keep their order of arrival, since the tags address them
// by position.
Result<VectorLayer> read_layer(std::string_view msg) {
    Reader r = sub(msg);
    VectorLayer layer;
    while (!r.done()) {
        auto key = next_key(r);
        if (!key) return key.error();
        const auto [field, wire] = *key;
        if (field == 5 && wire == 0) {
            auto v = r.varint();
            if (!v) return v.error();
            layer.extent = std::uint32_t(*v);
        } else if (field >= 1 && field <= 4 && wire == 2) {
            auto b = r.bytes();
            if (!b) return b.error();
            if (field == 1) {
                layer.name = lossy_utf8(*b);
            } else if (field == 3) {
                layer.keys.push_back(lossy_utf8(*b));
            } else if (field == 4) {
                auto v = read_value(*b);
                if (!v) return v.error();
                layer.values.push_back(std::move(*v));
            } else {
                auto f = read_feature(*b);
                if (!f) return f.error();
                layer.features.push_back(std::move(*f));
            }
        } else if (auto s = r.skip(wire); !s) {
            return s.error();
        }
    }
    return layer;
}

} // namespace

// Empty input gives an empty list, not an error.
Result<std::vector<VectorLayer>> decode_vector_tile(std::string_view bytes) {
    Reader r = sub(bytes);
    std::vector<VectorLayer> layers;
    while (!r.done()) {
        auto key = next_key(r);
        if (!key) return key.error();
        const auto [field, wire] = *key;
        if (field == 3 && wire == 2) {
            auto b = r.bytes();
            if (!b) return b.error();
            auto layer = read_layer(*b);
            if (!layer) return layer.error();
            layers.push_back(std::move(*layer));
        } else if (auto s = r.skip(wire); !s) {
            return s.error();
        }
    }
    return layers;
}

// The result points into layer.values, so it lasts only as long as that vector is neither changed
// nor destroyed. It is null when no tag matches.
const std::string* feature_class(const VectorLayer& layer, const VectorFeature& feature) {
    for (const auto& [k, v] : feature.tags)
        if (k < layer.keys.size() && v < layer.values.size() && layer.keys[k] == "class") return &layer.values[v];
    return nullptr;
}

} // namespace vorn::geo
