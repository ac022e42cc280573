#pragma once
// Compressed GPMF samples (type "#"): delta-coded lanes with a fixed
// variable-length code, decoded through a 65,536-entry token table.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tesk-gpmf/klv.h"

namespace tesk::gpmf {

struct DecompressedItem {
    std::vector<std::uint8_t> bytes;  // repeat × struct_size bytes
    std::uint16_t repeat = 0;
    std::uint8_t type_char = 0;
    std::uint8_t struct_size = 0;

    // A view to decode like any uncompressed item (valid while this lives).
    KlvItem as_item(std::uint32_t item_key) const {
        return {Bytes(bytes), item_key, repeat, type_char, struct_size};
    }
};

struct TimedPayload {
    std::vector<std::uint8_t> bytes;
    double time = 0;  // seconds
};

// One entry of the token table, for one 16-bit window of the bit stream.
struct Token {
    std::int16_t value = 0;     // signed delta magnitude
    std::uint8_t kind = 3;      // 0 zeros and/or value, 1 end of lane, 2 escape, 3 no code
    std::uint8_t bits = 16;     // bits consumed
    std::uint8_t has_value = 0;
    std::uint8_t run = 0;       // zero-delta samples before the value
};
const Token& token_for(std::uint16_t window);

std::optional<DecompressedItem> decompress_samples(Bytes payload);
// Appends the decompressed "DISP" payloads found one level inside a device container.
void collect_disp_samples(const KlvItem& devc, double time, double duration, std::vector<TimedPayload>& out);
std::optional<std::span<const std::uint8_t>> gpmf_sample_at(const std::vector<TimedPayload>& samples, double t);

} // namespace tesk::gpmf
