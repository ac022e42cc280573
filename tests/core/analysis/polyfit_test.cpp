// Least-squares polynomials: exact data comes back exactly, noise is averaged
// out, a degenerate design gives the minimum-norm solution instead of
// infinities, and too few pairs give nothing.
#include "core/analysis/polyfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorn {
namespace {

TEST(Polyfit, ExactPolynomialsComeBackCoefficientByCoefficient) {
    const struct {
        std::vector<double> c;  // c0 first
    } cases[] = {{{1.0, 2.0}}, {{5.0, -0.3, 1.23456}}, {{-2.0, 0.0, 0.5, 0.0, 1e-3}}};
    for (const auto& k : cases) {
        std::vector<double> x, y;
        for (int i = -20; i <= 20; ++i) {
            x.push_back(0.25 * i);
            y.push_back(polynomial_value(k.c, x.back()));
        }
        const auto got = least_squares_polynomial(x, y, k.c.size() - 1);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), k.c.size());
        for (std::size_t j = 0; j < k.c.size(); ++j) EXPECT_NEAR((*got)[j], k.c[j], 1e-9) << "c" << j;
    }
}

TEST(Polyfit, NoiseAroundALineAveragesOut) {
    // y = 3 − x with ±0.5 alternating: the line through the middle.
    std::vector<double> x, y;
    for (int i = 0; i < 100; ++i) {
        x.push_back(i);
        y.push_back(3.0 - i + (i % 2 ? 0.5 : -0.5));
    }
    const auto got = least_squares_polynomial(x, y, 1);
    ASSERT_TRUE(got);
    // The alternation leans the line by Σ(i − 49.5)·e_i / Σ(i − 49.5)² = 25 / 83325.
    const double lean = 25.0 / 83325.0;
    EXPECT_NEAR((*got)[1], -1.0 + lean, 1e-12);
    EXPECT_NEAR((*got)[0], 3.0 - 49.5 * lean, 1e-10);
}

TEST(Polyfit, ASingleXValueGivesTheMinimumNormSolution) {
    // Every x is 2: only c0 + 2 c1 = 4 is known. The least-norm answer is
    // (0.8, 1.6), not a division by a zero singular value.
    const std::vector<double> x(10, 2.0), y(10, 4.0);
    const auto got = least_squares_polynomial(x, y, 1);
    ASSERT_TRUE(got);
    EXPECT_NEAR((*got)[0], 0.8, 1e-9);
    EXPECT_NEAR((*got)[1], 1.6, 1e-9);
}

TEST(Polyfit, NeedsMorePairsThanTheDegreeAndSpansOfOneLength) {
    const std::vector<double> six{0, 1, 2, 3, 4, 5}, seven{0, 1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(least_squares_polynomial(six, six, 6));
    EXPECT_TRUE(least_squares_polynomial(seven, seven, 6));
    EXPECT_FALSE(least_squares_polynomial(seven, six, 1));
    EXPECT_FALSE(least_squares_polynomial({}, {}, 0));
    // x⁶ of 1e60 is past the double range: no fit rather than NaN coefficients.
    const std::vector<double> huge{1e60, 2e60, 3e60, 4e60, 5e60, 6e60, 7e60};
    EXPECT_FALSE(least_squares_polynomial(huge, seven, 6));
    EXPECT_TRUE(least_squares_polynomial(huge, seven, 1));
}

TEST(Polyfit, HornerFromTheHighestPower) {
    const std::vector<double> c{1.0, -2.0, 3.0};  // 1 − 2x + 3x²
    EXPECT_DOUBLE_EQ(polynomial_value(c, 2.0), 9.0);
    EXPECT_DOUBLE_EQ(polynomial_value(c, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(polynomial_value({}, 5.0), 0.0);
}

} // namespace
} // namespace vorn
