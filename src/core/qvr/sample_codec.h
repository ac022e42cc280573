#pragma once
// Little-endian sample decoders shared by the binary readers and the QVR
// writer. Pure functions: a trailing partial element is ignored, never an error.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn {

using Bytes = std::span<const std::uint8_t>;

std::vector<double> qvr_decode_f64_blob(Bytes b);

// i × period for i = a … b − 1.
std::vector<double> collect_sample_times(std::size_t a, std::size_t b, double period);
// Elements at 0, k, 2k, … (k = 0 is taken as 1).
std::vector<double> collect_every_nth_f64(std::span<const double> v, std::size_t k);
// Elements at skip, skip + k, skip + 2k, … (k = 0 is taken as 1).
std::vector<double> collect_strided_f64(std::span<const double> v, std::size_t skip, std::size_t k);

// Little-endian loads and stores of fixed-size numbers.
inline std::uint32_t load_u32_le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void store_u32_le(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

} // namespace vorn
