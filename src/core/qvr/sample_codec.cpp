/*
 * Turns raw bytes into doubles, and generates or picks evenly spaced samples; each function
 * returns a new vector and keeps no state. The every-nth form is the strided one started at index
 * 0, so both share its k = 0 rule.
 */
#include "core/qvr/sample_codec.h"

#include <bit>
#include <cstring>

namespace vorn {
namespace {

// Reads chunks of sizeof(T) bytes as little-endian T. The host is
// little-endian (x86_64), checked at compile time.
static_assert(std::endian::native == std::endian::little);

template <class T, class Out = double>
std::vector<Out> decode(Bytes b) {
    const std::size_t n = b.size() / sizeof(T);
    std::vector<Out> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        T v;
        // Copied rather than read through a cast pointer, since the bytes may not be aligned for
        // T.
        std::memcpy(&v, b.data() + i * sizeof(T), sizeof(T));
        out[i] = static_cast<Out>(v);
    }
    return out;
}

} // namespace

std::vector<double> qvr_decode_f64_blob(Bytes b) { return decode<double>(b); }

std::vector<double> collect_sample_times(std::size_t a, std::size_t b, double period) {
    std::vector<double> out;
    if (b > a) out.reserve(b - a);
    for (std::size_t i = a; i < b; ++i) out.push_back(static_cast<double>(i) * period);
    return out;
}

std::vector<double> collect_every_nth_f64(std::span<const double> v, std::size_t k) {
    return collect_strided_f64(v, 0, k);
}

std::vector<double> collect_strided_f64(std::span<const double> v, std::size_t skip, std::size_t k) {
    if (k == 0) k = 1;
    std::vector<double> out;
    // The count rounded up: 10 elements from skip 1 by 4 give (9 + 3) / 4 = 3, at 1, 5 and 9. The
    // test keeps the unsigned subtraction from wrapping.
    if (skip < v.size()) out.reserve((v.size() - skip + k - 1) / k);
    for (std::size_t i = skip; i < v.size(); i += k) out.push_back(v[i]);
    return out;
}

} // namespace vorn
