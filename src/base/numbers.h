#pragma once
// Constants shared by many files: defined once so no two files of a library
// carry their own copy.
#include <limits>

namespace vorn {

// A missing sample: series keep gaps as NaN.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
// Standard gravity (m/s²): accelerations in g.
inline constexpr double kG = 9.80665;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

} // namespace vorn
