#pragma once
// Values of GPMF items decoded by their type character.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tesk-gpmf/klv.h"

namespace tesk::gpmf {

struct SampleLayout {
    std::vector<std::uint8_t> types;     // one type character per element of a structure
    std::vector<std::uint64_t> offsets;  // byte offset of each element in a structure
    std::uint64_t struct_size = 0;
};

// Element size of a type character, 0 for types without a fixed element.
std::size_t element_size(std::uint8_t type);

// Numeric value of the element starting at `b`; none for non-numeric types or too few bytes.
std::optional<double> number_at(std::uint8_t type, Bytes b);
std::vector<double> read_numbers(const KlvItem& item);
std::string read_text(const KlvItem& item);
std::optional<std::string> read_struct_text(const KlvItem& item, std::size_t index);
std::vector<std::string> read_struct_texts(const KlvItem& item);
std::optional<SampleLayout> sample_layout(const KlvItem& item, std::optional<std::string_view> type_text);
// One list of values per structure, divided by the stream's scales (NaN
// where the scale is 0); none when any structure is unreadable.
std::optional<std::vector<std::vector<double>>> decode_samples(const KlvItem& item,
                                                               std::optional<std::string_view> type_text,
                                                               const std::vector<double>& scales);

} // namespace tesk::gpmf
