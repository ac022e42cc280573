#pragma once
// Least-squares polynomials y ≈ c0 + c1·x + … + cd·x^d through a singular-value
// decomposition, and their evaluation.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

// Singular values below this are taken as zero. It is absolute on purpose:
// Eigen's own threshold is relative to the largest singular value.
inline constexpr double kPolyfitSingularFloor = 1e-12;

// The coefficients c0 … cd (constant first) minimising Σ (p(x_k) − y_k)² over
// the pairs (x[k], y[k]). With singular values zeroed the result is the
// minimum-norm solution. None when the spans differ in length, hold no more
// pairs than `degree`, a power of x or a coefficient is not finite. The
// caller hands finite pairs only.
std::optional<std::vector<double>> least_squares_polynomial(std::span<const double> x, std::span<const double> y,
                                                            std::size_t degree);

// p(x) by Horner's rule from the highest power; 0 for no coefficient.
double polynomial_value(std::span<const double> coefficients, double x);

} // namespace vorn
