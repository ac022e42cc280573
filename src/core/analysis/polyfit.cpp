#include "core/analysis/polyfit.h"

#include <Eigen/SVD>

#include <cmath>

namespace vorn {

std::optional<std::vector<double>> least_squares_polynomial(std::span<const double> x, std::span<const double> y,
                                                            std::size_t degree) {
    const std::size_t m = x.size();
    if (y.size() != m || m <= degree) return std::nullopt;
    const Eigen::Index rows = Eigen::Index(m), cols = Eigen::Index(degree + 1);
    Eigen::MatrixXd a(rows, cols);
    Eigen::VectorXd b(rows);
    for (Eigen::Index k = 0; k < rows; ++k) {
        double p = 1.0;
        for (Eigen::Index j = 0; j < cols; ++j) {
            // A power past the double range (x of 1e60 at degree 6) has no
            // least-squares answer worth drawing; keep it away from the SVD.
            if (!std::isfinite(p)) return std::nullopt;
            a(k, j) = p;
            p *= x[std::size_t(k)];
        }
        b(k) = y[std::size_t(k)];
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success) return std::nullopt;
    // c = V · S⁺ · Uᵀ · b, with S⁺ zero where a singular value is below the floor.
    const Eigen::VectorXd& s = svd.singularValues();
    Eigen::VectorXd utb = svd.matrixU().transpose() * b;
    for (Eigen::Index i = 0; i < s.size(); ++i) utb(i) = s(i) < kPolyfitSingularFloor ? 0.0 : utb(i) / s(i);
    const Eigen::VectorXd c = svd.matrixV() * utb;
    std::vector<double> out(c.data(), c.data() + c.size());
    for (const double v : out)
        if (!std::isfinite(v)) return std::nullopt;
    return out;
}

double polynomial_value(std::span<const double> coefficients, double x) {
    double p = 0.0;
    for (std::size_t k = coefficients.size(); k-- > 0;) p = p * x + coefficients[k];
    return p;
}

} // namespace vorn
