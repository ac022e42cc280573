#pragma once
// The one place where a floating-point pixel or sample position becomes an
// integer. A cast of NaN, of an infinity or of a value beyond the target type
// is undefined behaviour in C++, and plot math produces all three when a range
// is empty or a series holds gaps; every such conversion goes through here.
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vorn {

// floor(v) limited to [lo, hi]; NaN gives lo. lo ≤ hi is the caller's promise.
inline std::size_t to_index_clamped(double v, std::size_t lo, std::size_t hi) {
    if (!(v >= static_cast<double>(lo))) return lo;  // NaN and below
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::size_t>(std::floor(v));
}

// Truncation toward zero, as a plain cast would do, limited to [lo, hi]; NaN gives lo.
inline std::int64_t to_int_clamped(double v, std::int64_t lo, std::int64_t hi) {
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(v);
}

// A pixel count or coordinate: truncated, within ±2^30 so sums stay in an int.
inline int pixel_to_int(double v) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 30;
    return static_cast<int>(to_int_clamped(v, -kLimit, kLimit));
}

} // namespace vorn
