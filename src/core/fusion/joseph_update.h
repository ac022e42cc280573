#pragma once
// The covariance update every fusion filter makes after a measurement.
// Fixed-size Eigen: include only where a filter runs or is tested.
#include <Eigen/Core>

namespace vorn {

// P := (I − K·H)·P·(I − K·H)ᵀ + K·R·Kᵀ, then made exactly symmetric. Right
// for any gain, a gain cut to leave some states alone included, and it keeps
// P positive through rounding: (I − K·H)·P, or the Joseph form expanded as
// P + K·S·Kᵀ − K·H·P − (K·H·P)ᵀ, each take small differences of large terms
// when one variance is far above the others (π² on an unknown heading next
// to 10⁻⁷ on a gyro bias), and the rounding left there turns P indefinite,
// then growing at each step until it is not a number.
template <int N, int M>
void joseph_update(Eigen::Matrix<double, N, N>& P, const Eigen::Matrix<double, N, M>& K,
                   const Eigen::Matrix<double, M, N>& H, const Eigen::Matrix<double, M, M>& R) {
    Eigen::Matrix<double, N, N> A;
    A.noalias() = -K * H;
    A.diagonal().array() += 1.0;
    Eigen::Matrix<double, N, N> AP;
    AP.noalias() = A * P;
    Eigen::Matrix<double, N, N> next;
    next.noalias() = AP * A.transpose();
    const Eigen::Matrix<double, N, M> KR = K * R;
    next.noalias() += KR * K.transpose();
    P = (next + next.transpose()) * 0.5;
}

} // namespace vorn
