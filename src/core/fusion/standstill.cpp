#include "core/fusion/standstill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vorn {
namespace {

constexpr double kSpeedReach = 1.0;     // s either side over which the speed must stay low
constexpr double kHalf = 0.5;           // s, each half of the steadiness window
constexpr double kAccelShift = 0.2;     // m/s², largest change of mean between the halves
constexpr double kAccelScatter = 1.0;   // m/s², largest standard deviation over the window
constexpr double kStillRate = 0.05;     // rad/s, about 3 °/s: not turning
constexpr double kRateShift = 0.01;     // rad/s between the halves
constexpr double kFixReach = 5.0;       // s, each half of the positions' window
constexpr double kFixShift = 0.3;       // m, largest move of the positions' mean between the halves
constexpr double kStillFixShift = 5.0;  // m, the same where the speed tells a stand: wander, not a car pulling away
constexpr double kWalk = 1.0;           // m/s, the speed a receiver at rest may report when its fixes stay put
constexpr double kStillSpeed = 0.1;     // m/s, mean speed over the speed window of a receiver that tells a stand
constexpr double kEarthRadius = 6371000.0;  // m

// Running sums of up to six series over a span of samples. The values are
// taken about an offset per series (their first finite value), so that the
// scatter of readings near 9.81 m/s² does not drown in the squares.
struct Sums {
    std::array<const std::vector<double>*, 6> s{};
    std::array<double, 6> off{}, sum{}, sq{};
    std::size_t n = 0, bad = 0;

    void change(std::size_t k, double sign) {
        bool finite = true;
        for (std::size_t j = 0; j < 6; ++j) {
            if (!s[j]) continue;
            const double v = (*s[j])[k];
            if (!std::isfinite(v)) {
                finite = false;
                continue;
            }
            const double d = v - off[j];
            sum[j] += sign * d;
            sq[j] += sign * d * d;
        }
        if (sign > 0) ++n;
        else --n;
        if (!finite) {
            if (sign > 0) ++bad;
            else --bad;
        }
    }
    double mean(std::size_t j) const { return off[j] + sum[j] / double(n); }
};

// The usable fixes' positions (radians from the first one) summed
// over a span of samples, added and taken off in turn.
struct FixSums {
    const std::vector<double>* lat = nullptr;
    const std::vector<double>* lon = nullptr;
    const std::vector<double>* valid = nullptr;
    double lat0 = 0, lon0 = 0, east = 1;  // east: metres per radian of longitude
    double n = 0, e = 0;                  // radians, summed
    std::ptrdiff_t count = 0;

    bool usable(std::size_t k) const {
        return std::isfinite((*lat)[k]) && (*lat)[k] != 0.0 && std::isfinite((*lon)[k]) &&
               (!valid || (*valid)[k] != 0.0);
    }
    void change(std::size_t k, int sign) {
        if (!usable(k)) return;
        const double s = sign;
        n += s * ((*lat)[k] - lat0);
        e += s * ((*lon)[k] - lon0);
        count += sign;
    }
};

} // namespace

double standstill_speed(const FusionConfig& config) { return config.init_speed_gate; }

std::vector<std::uint8_t> standstill_mask(const std::vector<double>& t,
                                          const std::array<const std::vector<double>*, 3>& f,
                                          const std::array<const std::vector<double>*, 3>& w,
                                          const std::vector<double>* speed, const std::vector<double>* valid,
                                          double stop_speed, const std::array<const std::vector<double>*, 2>& fix,
                                          std::vector<std::uint8_t>* steady_out) {
    const std::size_t n = t.size();
    std::vector<std::uint8_t> out(n, 0);
    if (steady_out) steady_out->assign(n, 0);
    if (!f[0] || !f[1] || !f[2] || n == 0) return out;

    // The fixes' halves [fa, i] and [i, fb], when there are positions.
    FixSums fix_before, fix_after;
    const bool positions = fix[0] && fix[1];
    if (positions) {
        fix_before.lat = fix_after.lat = fix[0];
        fix_before.lon = fix_after.lon = fix[1];
        fix_before.valid = fix_after.valid = valid;
        for (std::size_t k = 0; k < n; ++k)
            if (fix_before.usable(k)) {
                fix_before.lat0 = fix_after.lat0 = (*fix[0])[k];
                fix_before.lon0 = fix_after.lon0 = (*fix[1])[k];
                fix_before.east = fix_after.east = kEarthRadius * std::cos((*fix[0])[k]);
                break;
            }
    }
    const double slow_speed = positions ? std::max(stop_speed, kWalk) : stop_speed;

    auto usable = [&](std::size_t k) {
        return speed && std::isfinite((*speed)[k]) && (!valid || (*valid)[k] != 0.0);
    };
    auto fast = [&](std::size_t k) { return usable(k) && !((*speed)[k] <= slow_speed); };

    Sums before, after;
    bool any_gyro = false;
    for (std::size_t j = 0; j < 6; ++j) {
        const std::vector<double>* s = j < 3 ? f[j] : w[j - 3];
        before.s[j] = after.s[j] = s;
        if (!s) continue;
        if (j >= 3) any_gyro = true;
        for (double v : *s)
            if (std::isfinite(v)) {
                before.off[j] = after.off[j] = v;
                break;
            }
    }

    std::size_t a = 0, b = 0;        // the steadiness window [a, b]
    std::size_t sa = 0, sb = 0;      // the speed window [sa, sb), and how many fast rows it holds
    std::size_t fa = 0, fb = 0;      // the positions' window [fa, fb)
    std::size_t fast_rows = 0;
    double speed_sum = 0;            // the usable speeds in [sa, sb), and how many
    std::size_t speed_rows = 0;
    after.change(0, +1);
    for (std::size_t i = 0; i < n; ++i) {
        // Halves [a, i] and [i, b].
        before.change(i, +1);
        while (t[a] < t[i] - kHalf) before.change(a++, -1);
        if (i > 0) after.change(i - 1, -1);
        while (b + 1 < n && t[b + 1] <= t[i] + kHalf) after.change(++b, +1);
        if (speed) {
            for (; sb < n && t[sb] <= t[i] + kSpeedReach; ++sb) {
                fast_rows += fast(sb);
                if (usable(sb)) speed_sum += (*speed)[sb], ++speed_rows;
            }
            for (; t[sa] < t[i] - kSpeedReach; ++sa) {
                fast_rows -= fast(sa);
                if (usable(sa)) speed_sum -= (*speed)[sa], --speed_rows;
            }
            if (speed_rows == 0) speed_sum = 0;  // what the sums' rounding left
        }
        if (positions) {
            // Halves [fa, i] and [i, fb).
            fix_before.change(i, +1);
            while (t[fa] < t[i] - kFixReach) fix_before.change(fa++, -1);
            if (i > 0) {
                fix_after.change(i - 1, -1);
            } else {
                fix_after.change(0, +1);
                fb = 1;
            }
            while (fb < n && t[fb] <= t[i] + kFixReach) fix_after.change(fb++, +1);
        }

        if (before.bad + after.bad > 0) continue;
        bool steady = true;
        double rate[3] = {0, 0, 0};
        for (std::size_t j = 0; j < 6 && steady; ++j) {
            if (!before.s[j]) continue;
            const double m0 = before.mean(j), m1 = after.mean(j);
            const double count = double(before.n + after.n);
            const double d0 = (before.sum[j] + after.sum[j]) / count;
            const double var = (before.sq[j] + after.sq[j]) / count - d0 * d0;
            if (j < 3) steady = std::fabs(m1 - m0) < kAccelShift && var < kAccelScatter * kAccelScatter;
            else {
                steady = std::fabs(m1 - m0) < kRateShift;
                rate[j - 3] = before.off[j] + d0;
            }
        }
        if (steady && any_gyro && !(std::hypot(rate[0], rate[1], rate[2]) < kStillRate)) steady = false;
        if (steady_out) (*steady_out)[i] = steady ? 1 : 0;
        if (!steady || !usable(i) || fast_rows > 0) continue;
        // A receiver whose speed stays at a few centimetres a second tells a
        // stand though its positions wander by metres, more than a creep
        // would move them; not where they move off by more than any wander
        // (a fix held through a loss, its speed held at 0, while the car
        // pulls away).
        const bool still_speed = speed_rows > 0 && speed_sum / double(speed_rows) <= kStillSpeed;
        if (positions) {
            if (fix_before.count == 0 || fix_after.count == 0) continue;
            const double dn = (fix_after.n / double(fix_after.count) - fix_before.n / double(fix_before.count)) *
                              kEarthRadius;
            const double de =
                (fix_after.e / double(fix_after.count) - fix_before.e / double(fix_before.count)) * fix_before.east;
            if (!(std::hypot(dn, de) < (still_speed ? kStillFixShift : kFixShift))) continue;
        }
        out[i] = 1;
    }
    return out;
}

Eigen::Vector3d standstill_rate_noise(const std::array<const std::vector<double>*, 3>& w,
                                      const std::vector<std::uint8_t>& still) {
    constexpr double kFloor = 0.002 * 0.002;
    Eigen::Vector3d r = Eigen::Vector3d::Constant(kFloor);
    std::vector<double> d;
    for (int k = 0; k < 3; ++k) {
        const std::vector<double>* s = w[std::size_t(k)];
        if (!s) continue;
        d.clear();
        for (std::size_t i = 1; i < still.size() && i < s->size(); ++i)
            if (still[i] && still[i - 1]) {
                const double step = (*s)[i] - (*s)[i - 1];
                if (std::isfinite(step)) d.push_back(step * step);
            }
        if (d.empty()) continue;
        std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(d.size() / 2), d.end());
        // A difference of two readings has twice their variance, and the
        // median of a squared normal is 0.455 of its mean.
        r[k] = std::max(kFloor, d[d.size() / 2] / (2 * 0.455));
    }
    return r;
}

} // namespace vorn
