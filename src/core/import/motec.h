#pragma once
// MoTeC ".ld" logs: a header, a doubly linked chain of channel records and the
// sample data they point to. Every channel keeps its own rate and time base;
// the recording's shared axis only spans the longest channel.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "base/result.h"

namespace vorn {

Result<Dataset> read_motec_ld(const std::string& path);

// The same read over a file already in memory; `source` becomes the
// recording's source text.
Result<Dataset> read_motec_ld_bytes(std::span<const std::uint8_t> file, const std::string& source);

// Why the reader refuses a file as a whole, judged from its first bytes
// `head` (the header and the first channel record) and its size; none when it
// opens. A log cut short still opens with the channels it holds whole.
std::optional<Msg> motec_header_fault(std::span<const std::uint8_t> head, std::uint64_t file_size);
// Bytes from the start a header check needs: through the first channel record.
std::uint64_t motec_head_size(std::span<const std::uint8_t> first16);

// Little-endian samples to doubles; the byte count must be a whole number of
// samples (a trailing partial sample is ignored).
std::vector<double> motec_decode_i16_samples(std::span<const std::uint8_t> bytes);
std::vector<double> motec_decode_i32_samples(std::span<const std::uint8_t> bytes);
std::vector<double> motec_decode_f32_samples(std::span<const std::uint8_t> bytes);

} // namespace vorn
