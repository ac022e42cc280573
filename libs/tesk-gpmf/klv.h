#pragma once
// GPMF key-length-value items walked over a byte view (nothing is copied).
#include <cstdint>
#include <optional>
#include <vector>

#include "tesk-mp4/fourcc.h"

namespace tesk::gpmf {

using tesk::Bytes;

// The four key bytes in file order, as a big-endian number ("DEVC" = 0x44455643).
constexpr std::uint32_t key(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

struct KlvItem {
    Bytes data;  // struct_size × repeat bytes
    std::uint32_t key = 0;
    std::uint16_t repeat = 0;
    std::uint8_t type_char = 0;  // 0: nested container
    std::uint8_t struct_size = 0;
};

struct KlvCursor {
    Bytes data;
    std::uint64_t pos = 0;
};

// The item at the cursor, advancing past it and its padding; none when no whole item is there.
std::optional<KlvItem> klv_next(KlvCursor& cur);
// After a walk: the key of the item it stopped on when a whole header was
// there but its payload ran past the container (a damaged or cut item).
std::optional<std::uint32_t> klv_stopped_on(const KlvCursor& cur);
// Offsets of the top-level "DEVC" containers of a raw payload, skipping foreign bytes.
std::vector<std::uint64_t> find_devc_offsets(Bytes payload);

// A key that differs from `k` in one byte only: `k` with a bit flipped or a
// byte overwritten.
bool key_one_byte_off(std::uint32_t got, std::uint32_t k);
// The items of `data` fill it exactly, each one whole (and, unless
// `nested_ok`, none a container): a container's layout holds together.
bool walks_whole(Bytes data, bool nested_ok);
// Device containers whose key was damaged: top-level containers whose key is
// one byte off "DEVC", standing where a device container stands (at the
// payload's start, or right after one of `devc` or of these, past its
// padding). Their offsets, in order.
std::vector<std::uint64_t> find_damaged_devc(Bytes payload, const std::vector<std::uint64_t>& devc);

} // namespace tesk::gpmf
