#include "core/fusion/fusion_orientation.h"

#include <Eigen/LU>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/fusion/fusion_checks.h"
#include "core/fusion/fusion_inputs.h"
#include "core/fusion/mono_filter.h"
#include "core/fusion/orientation_filter.h"
#include "core/fusion/standstill.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// rad/s: the gyro bias an uncalibrated logger IMU may carry (1 °/s).
constexpr double kUncalibratedBias = 1.0 * kDegToRad;

// The start: 0.1 rad² on the attitude, and a gyro bias of up to 1 °/s
// thought likely, or more when the settings' σ gyro bias says so. A start
// of 0.1 (rad/s)² there — a bias of 18 °/s thought as likely as none —
// lets the first readings of a still car set biases of degrees a second,
// whose share about the vertical then turns the heading as roll and pitch
// settle. A start at the settings' σ (0.0005 rad/s by default, a
// calibrated gyro's) holds an uncalibrated gyro's 1 °/s for ever: the
// car's turn taken out of each reading of gravity is then that bias times
// the speed, and the roll of a whole drive is degrees off.
// Without a course at the start the heading is not known at all: π² about
// the vertical, so that the first course is taken whatever it says.
// An axis without a gyro has no bias to learn: its variance stays 0, or
// the readings of gravity would make up a rate the car never had.
Mat6 initial_covariance(const FusionConfig& cfg, const Eigen::Vector4d& q, bool heading_known,
                        const Eigen::Vector3d& has_gyro) {
    Mat6 P = Mat6::Identity() * 0.1;
    if (!heading_known) {
        const Eigen::Vector3d down = rotation_of(q).row(2).transpose();
        P.topLeftCorner<3, 3>() += down * down.transpose() * (std::numbers::pi * std::numbers::pi - 0.1);
    }
    const double s = std::fabs(cfg.gyro_bias_std);
    const double b = std::isfinite(s) ? std::pow(std::max(s, kUncalibratedBias), 2) : 0.1;
    P.bottomRightCorner<3, 3>() = (has_gyro * b).asDiagonal();
    return P;
}

double at(const std::optional<std::vector<double>>& s, std::size_t i) { return s ? (*s)[i] : 0.0; }

// Under this turn rate (rad/s, about 0.6 °/s) a reading taken without a
// known speed holds little of the car's turn: at 45 m/s, 0.45 m/s² across
// it. The levelling at the start, which averages a second of readings,
// allows five times that.
constexpr double kLevelStillRate = 0.01;

using Series = std::optional<std::vector<double>>;

// The first sample carries a course to take as the heading.
bool heading_at_start(const Series& speed, const Series& course, const Series& valid, const FusionConfig& cfg) {
    return speed && !speed->empty() && (!valid || (*valid)[0] != 0.0) && (*speed)[0] > cfg.init_speed_gate &&
           course && std::isfinite((*course)[0]);
}

// The first attitude: roll and pitch from readings of gravity alone (level
// without the three accelerometers; with none, the first reading above
// 1 m/s² as it is), yaw from the course when it is usable at the first
// sample (else north).
Eigen::Vector4d initial_attitude(const std::vector<double>& t, const std::array<Series, 3>& f,
                                 const std::array<Series, 3>& w, const Series& speed, const Series& course,
                                 const Series& valid, const FusionConfig& cfg) {
    const std::size_t n = t.size();
    double roll = 0.0, pitch = 0.0, yaw = 0.0;
    if (f[0] && f[1] && f[2]) {
        const auto level = level_from_gravity(
            t, {&*f[0], &*f[1], &*f[2]}, {w[0] ? &*w[0] : nullptr, w[1] ? &*w[1] : nullptr, w[2] ? &*w[2] : nullptr},
            speed ? &*speed : nullptr, 0, kOrientationG);
        if (level) {
            roll = level->roll;
            pitch = level->pitch;
        }
        for (std::size_t i = 0; !level && i < n; ++i) {
            const Eigen::Vector3d a((*f[0])[i], (*f[1])[i], (*f[2])[i]);
            if (!(a.norm() > 1.0)) continue;
            // Levelling: a car standing level reads (0, 0, −g).
            roll = std::atan2(-a[1], -a[2]);
            pitch = std::atan2(a[0], std::hypot(a[1], a[2]));
            break;
        }
    }
    if (n && heading_at_start(speed, course, valid, cfg)) yaw = (*course)[0] * kDegToRad;
    return quat_from_euler(roll, pitch, yaw);
}

// The car's acceleration along its path (m/s²) at each sample: the slope
// of a straight line fitted to the speed over a window around it, with the
// forward accelerometer's departure from its own mean over that window
// added back. The speed's slope over one fix interval (0.1 s at 10 Hz)
// turns 0.05 m/s of receiver noise into 0.7 m/s², four degrees of tilt; a
// fitted line over a second or two holds a fraction of it. The window is
// sized from the receiver's own rate and noise: a second for a good one,
// about three for a cheap one that scatters its speed by tenths of a metre
// a second. A wider window does not lag a braking: the accelerometer gives
// the shape within it (a braking that starts or ends in it), where
// gravity's share of its reading barely moves, and its mean is taken with
// the weights the fit gives each instant, so the two cancel on the level.
// The speed is the line through the rows where its value changes. A value
// held longer than one and a half of the usual times between changes (a
// car standing, a speed that stays on one step) is steady until one usual
// time before the next change. NaN where the window holds a row without a
// usable speed (before the first fix, a GNSS loss, a fix "gps_valid"
// rejects): the run then knows nothing of that acceleration. `forward` is
// the forward accelerometer on the same rows, or null.
//
// The speed is known only between its first fix and its last one, and not
// across a gap in the log (`gaps`): the line there runs flat through a
// speed nobody measured, and a window reaching over it reads half of a
// braking that goes on. Before such an end the window keeps its length but
// lies on the known side of it, its slope then read from that side alone;
// after a start it is cut short at the start.
// The last value of a stretch counts as a fix held (known up to the row
// where it came) unless it stayed longer than one and a half usual times,
// which makes it a steady speed, known to the stretch's last row.
struct AlongTrack {
    std::vector<double> accel;    // m/s²
    std::vector<double> speed;    // m/s, the line's value at the row: a fix held until the next is a fix late
    // m/s, the lower of the line's values at the window's two ends; NaN
    // where the window is moved off its row by an edge of the speed
    std::vector<double> slowest;
    std::vector<double> forward_mean;  // m/s², the forward accelerometer's mean over the window, as the fit weighs it
};

// The receiver's speed noise (m/s, one σ), from the second differences of
// successive changes a usual time apart: a car's own speed bends little
// over a few tenths of a second, and the median passes over the bends it
// does make. 0 when too few changes are evenly spaced.
double speed_noise(const std::vector<double>& ct, const std::vector<double>& cv, double usual) {
    std::vector<double> d2;
    auto even = [&](double dt) { return dt > 0.5 * usual && dt < 1.5 * usual; };
    for (std::size_t k = 1; k + 1 < ct.size(); ++k)
        if (even(ct[k] - ct[k - 1]) && even(ct[k + 1] - ct[k])) d2.push_back(std::fabs(cv[k + 1] - 2 * cv[k] + cv[k - 1]));
    if (d2.size() < 10) return 0.0;
    std::nth_element(d2.begin(), d2.begin() + std::ptrdiff_t(d2.size() / 2), d2.end());
    // A second difference holds six times the variance of one value; the
    // median of its size is 0.6745 σ.
    return d2[d2.size() / 2] / 0.6745 / std::sqrt(6.0);
}

// Half the window (s) over which the speed's slope is fitted: enough fixes
// that the slope's noise stays near 0.07 m/s² (0.4° of tilt), from half a
// second (or one fix interval) to two. A line fitted over ±W s to fixes
// `usual` s apart with noise σ has a slope of noise σ·√(3·usual / (2·W³)).
double slope_half_window(double sigma, double usual) {
    constexpr double kSlopeNoise = 0.07;
    const double lo = std::max(0.5, usual), hi = std::max(2.0, usual);
    return std::clamp(std::cbrt(1.5 * sigma * sigma * usual / (kSlopeNoise * kSlopeNoise)), lo, hi);
}

AlongTrack along_track_acceleration(const std::vector<double>& t, const std::vector<double>& v,
                                    const std::vector<double>* forward, const std::vector<LogGap>& gaps) {
    const std::size_t n = t.size();
    AlongTrack out{std::vector<double>(n, kNaN), std::vector<double>(n, kNaN), std::vector<double>(n, kNaN),
                   std::vector<double>(n, kNaN)};
    std::vector<double> ct, cv;  // rows where the value changes
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i]) || !std::isfinite(t[i]) || (!cv.empty() && v[i] == cv.back())) continue;
        if (!ct.empty() && !(t[i] > ct.back())) {
            cv.back() = v[i];  // a repeated stamp: the later value stands
            continue;
        }
        ct.push_back(t[i]);
        cv.push_back(v[i]);
    }
    if (ct.empty()) return out;
    // A speed that never changes (a car parked throughout) is a steady one.
    double usual = 0.1;
    if (ct.size() > 1) {
        std::vector<double> steps(ct.size() - 1);
        for (std::size_t k = 0; k + 1 < ct.size(); ++k) steps[k] = ct[k + 1] - ct[k];
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
        usual = steps[steps.size() / 2];
    }

    std::vector<double> kt{ct[0]}, kv{cv[0]};  // the line's knots
    for (std::size_t k = 1; k < ct.size(); ++k) {
        if (ct[k] - ct[k - 1] > 1.5 * usual) {
            kt.push_back(ct[k] - usual);
            kv.push_back(cv[k - 1]);
        }
        kt.push_back(ct[k]);
        kv.push_back(cv[k]);
    }
    // The line's value at τ.
    struct Line {
        const std::vector<double>&kt, &kv;
        std::size_t j = 0;
        double value(double tau) {
            if (tau <= kt[0]) return kv[0];
            while (j > 0 && kt[j] > tau) --j;
            while (j + 1 < kt.size() && kt[j + 1] <= tau) ++j;
            if (j + 1 == kt.size()) return kv.back();
            return kv[j] + (kv[j + 1] - kv[j]) * (tau - kt[j]) / (kt[j + 1] - kt[j]);
        }
    };
    // The line read on an even grid, a twentieth of a second apart or a
    // fix interval when fixes come faster (never more points than a few per
    // row), with running sums of the values and of the values times their
    // index: a straight line fitted over any window is then a few
    // subtractions, and the grid is fine enough that the points in a
    // window lie evenly about its middle.
    // The grid spans the rows as well as the knots: the line holds its first
    // value before its first knot and its last after the last (a steady
    // speed, a car that never changes its speed).
    double g0 = kt.front(), g1 = kt.back();
    for (double x : t)
        if (std::isfinite(x)) g0 = std::min(g0, x), g1 = std::max(g1, x);
    const double span = g1 - g0;
    const double step = std::max({std::min(usual, 0.05), span / double(4 * n + 16), 1e-6});
    const std::size_t grid = std::size_t(span / step) + 2;
    std::vector<double> sum_v(grid + 1, 0.0), sum_mv(grid + 1, 0.0);
    {
        Line g{kt, kv};
        for (std::size_t m = 0; m < grid; ++m) {
            const double value = g.value(g0 + double(m) * step);
            sum_v[m + 1] = sum_v[m] + value;
            sum_mv[m + 1] = sum_mv[m] + double(m) * value;
        }
    }
    // The slope of the line fitted to the grid points in [a, b]; NaN with
    // fewer than two.
    auto fitted_slope = [&](double a, double b) {
        const double lo_m = std::max(0.0, std::ceil((a - g0) / step - 1e-9));
        const double hi_m = std::min(double(grid - 1), std::floor((b - g0) / step + 1e-9));
        if (!(hi_m > lo_m)) return kNaN;
        const std::size_t m0 = std::size_t(lo_m), m1 = std::size_t(hi_m);
        const double count = double(m1 - m0 + 1), mean_m = 0.5 * (lo_m + hi_m);
        const double sv = sum_v[m1 + 1] - sum_v[m0], smv = sum_mv[m1 + 1] - sum_mv[m0];
        const double sxx = count * (count * count - 1.0) / 12.0;  // Σ (m − m̄)²
        return (smv - mean_m * sv) / (sxx * step);
    };

    const double shortest = std::max(0.5, usual);
    const double half = slope_half_window(speed_noise(ct, cv, usual), usual);
    Line lo{kt, kv}, hi{kt, kv}, mid{kt, kv};
    // The window's rows [first, last), with how many of them lack a usable
    // speed, and sums of the forward readings (f), of the rows (1), each
    // times τ⁰, τ¹ and τ², τ counted from `origin`. The fit weighs the
    // speed's change at τ by W² − (τ − c)², c the window's middle and W
    // its half length: the accelerometer's mean is taken with those
    // weights.
    std::size_t first = 0, last = 0, missing = 0;
    double origin = 0.0;
    std::array<double, 3> sf{}, s1{};
    auto row = [&](std::size_t k, int sign) {
        missing = std::size_t(std::ptrdiff_t(missing) + (std::isfinite(v[k]) ? 0 : sign));
        const double tau = t[k] - origin, x = forward ? (*forward)[k] : 0.0;
        const std::array<double, 3> p{double(sign), sign * tau, sign * tau * tau};
        for (int j = 0; j < 3; ++j) sf[std::size_t(j)] += x * p[std::size_t(j)], s1[std::size_t(j)] += p[std::size_t(j)];
    };
    auto move_origin = [&](double to) {
        const double d = to - origin;
        for (auto* s : {&sf, &s1}) {
            (*s)[2] += d * (d * (*s)[0] - 2.0 * (*s)[1]);
            (*s)[1] -= d * (*s)[0];
        }
        origin = to;
    };
    // The stretches between gaps in the log, each on its own.
    std::size_t change = 0;  // the first change at or after the stretch
    for (std::size_t g = 0, r0 = 0; r0 < n; ++g) {
        const std::size_t r1 = g < gaps.size() ? gaps[g].row : n;
        // Where the speed is known in [r0, r1).
        double known_from = kNaN, known_to = kNaN, last_change = kNaN;
        for (std::size_t i = r0; i < r1; ++i)
            if (std::isfinite(v[i]) && std::isfinite(t[i])) {
                if (!std::isfinite(known_from)) known_from = t[i];
                known_to = t[i];
            }
        while (change < ct.size() && ct[change] < t[r0]) ++change;
        for (std::size_t k = change; k < ct.size() && !(ct[k] > known_to); ++k) last_change = ct[k];
        if (std::isfinite(last_change) && known_to - last_change <= 1.5 * usual) known_to = last_change;
        known_from = std::max(known_from, kt.front());
        first = last = r0;
        missing = 0;
        sf = s1 = {};
        // Empty sums take any origin: one near the rows keeps τ² small on a
        // time axis that counts from far away (a time of day, an epoch).
        if (std::isfinite(known_from)) origin = known_from;
        for (std::size_t i = r0; i < r1; ++i) {
            if (!std::isfinite(t[i]) || !(known_to - known_from >= shortest)) continue;
            double a = t[i] - half, b = t[i] + half;
            const bool edge = a < known_from || b > known_to;
            a = std::max(a, known_from);
            if (b > known_to) b = known_to, a = std::max(known_to - 2 * half, known_from);
            while (last < r1 && t[last] <= b) row(last++, +1);
            while (last > first && t[last - 1] > b) row(--last, -1);
            while (first < last && !(t[first] >= a)) row(first++, -1);
            while (first > r0 && t[first - 1] >= a) row(--first, +1);
            if (!(b - a >= shortest) || last <= first || missing > 0) continue;
            const double va = lo.value(a), vb = hi.value(b);
            // Rows hours apart leave no two grid points in a window: the
            // line's change across it is then its slope.
            const double slope = fitted_slope(a, b);
            out.accel[i] = std::isfinite(slope) ? slope : (vb - va) / (b - a);
            if (forward) {
                move_origin(0.5 * (a + b));
                const double w2 = 0.25 * (b - a) * (b - a);
                const double weight = w2 * s1[0] - s1[2];
                out.forward_mean[i] = weight > 0 ? (w2 * sf[0] - sf[2]) / weight : sf[0] / s1[0];
                out.accel[i] += (*forward)[i] - out.forward_mean[i];
            }
            out.speed[i] = mid.value(t[i]);
            if (!edge && b - a > 1.99 * half) out.slowest[i] = std::min(va, vb);
        }
        r0 = r1;
    }
    return out;
}

// Where the car stands, seen without any speed (before the first fix, in a
// GNSS loss): over the 5 s before and the 5 s after the sample each
// accelerometer keeps its mean within 0.1 m/s², and the reading's mean over
// the second around it has the size of gravity as the accelerometers read
// it where the car is seen standing with a speed (their scale is seldom
// exact; 9.81 m/s² when it never is) within 0.05 m/s². A car speeding up
// over a crest may read gravity's size for a moment; over ten seconds its
// speed and its grade change what it reads.
std::vector<std::uint8_t> stands_without_speed(const std::vector<double>& t, const std::array<Series, 3>& f,
                                               const std::vector<std::uint8_t>& still,
                                               const std::vector<std::uint8_t>& steady) {
    constexpr double kReach = 5.0, kShift = 0.1, kSize = 0.05;
    const std::size_t n = t.size();
    std::array<std::vector<double>, 3> sum;
    for (int k = 0; k < 3; ++k) {
        sum[k].assign(n + 1, 0.0);
        for (std::size_t i = 0; i < n; ++i) sum[k][i + 1] = sum[k][i] + (*f[k])[i];
    }
    // Mean of axis k over the rows [a, b).
    auto mean = [&](int k, std::size_t a, std::size_t b) { return (sum[k][b] - sum[k][a]) / double(b - a); };
    std::vector<double> size(n);
    double g = 0.0;
    std::size_t g_rows = 0;
    for (std::size_t i = 0, a = 0, b = 0; i < n; ++i) {
        while (a < i && t[a] < t[i] - 0.5) ++a;
        b = std::max(b, i + 1);
        while (b < n && t[b] <= t[i] + 0.5) ++b;
        const double x = mean(0, a, b), y = mean(1, a, b), z = mean(2, a, b);
        size[i] = std::sqrt(x * x + y * y + z * z);
        if (still[i]) g += size[i], ++g_rows;
    }
    g = g_rows ? g / double(g_rows) : kOrientationG;
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0, a = 0, b = 0; i < n; ++i) {
        while (t[a] < t[i] - kReach) ++a;
        b = std::max(b, i + 1);
        while (b < n && t[b] <= t[i] + kReach) ++b;
        if (!steady[i] || !(std::fabs(size[i] - g) < kSize) || a == i || b == i + 1) continue;
        bool same = true;
        for (int k = 0; k < 3 && same; ++k) same = std::fabs(mean(k, a, i + 1) - mean(k, i, b)) < kShift;
        out[i] = same;
    }
    return out;
}

// Why a run stopped at `at` s: its covariance or its attitude is no longer
// a set of numbers it can go on from.
Msg orientation_stopped_at(double at) {
    return {localize_number_text(fmt::format("filtre d'orientation arrêté à {:.2f} s : sa covariance n'est plus "
                                             "définie (entrées ou réglages hors d'échelle) ; angles vides ensuite",
                                             at)),
            fmt::format("orientation filter stopped at {:.2f} s: its covariance is no longer defined (inputs or "
                        "settings out of scale); angles empty from there",
                        at)};
}

} // namespace

FusionOutput run_fusion_orientation(const Dataset& ds, const FusionConfig& cfg, FusionProgress* progress) {
    if (auto missing = fusion_missing_inputs(ds, cfg, FusionMode::Orientation, true))
        return FusionOutput{{}, std::move(missing)};
    const std::vector<double>& t = fusion_axis(ds, cfg);
    const std::size_t n = t.size();
    if (n < 2) return FusionOutput{{}, Msg{"moins de 2 échantillons", "fewer than 2 samples"}};

    const std::array<Series, 3> f = {fusion_imu_series(ds, cfg.ax, cfg.accel_filter, t, kMaxSpecificForce),
                                     fusion_imu_series(ds, cfg.ay, cfg.accel_filter, t, kMaxSpecificForce),
                                     fusion_imu_series(ds, cfg.az, cfg.accel_filter, t, kMaxSpecificForce)};
    const std::array<Series, 3> w = {fusion_imu_series(ds, cfg.wx, cfg.gyro_filter, t, kMaxRate),
                                     fusion_imu_series(ds, cfg.wy, cfg.gyro_filter, t, kMaxRate),
                                     fusion_imu_series(ds, cfg.wz, cfg.gyro_filter, t, kMaxRate)};
    const auto valid = fusion_held_series(ds, InputRef{"gps_valid", 1.0}, t);
    auto ptr = [](const Series& s) { return s ? &*s : nullptr; };
    Series lat = fusion_held_series(ds, cfg.gps_lat, t), lon = fusion_held_series(ds, cfg.gps_lon, t);
    // A fix no car could have reached is no position of the car's: it would
    // read as the car moving off a stand.
    FarFixes far;
    if (lat && lon) {
        far = fusion_far_fixes(t, *lat, *lon, ptr(valid));
        for (std::size_t i = 0; i < far.rows.size(); ++i)
            if (far.rows[i]) (*lat)[i] = (*lon)[i] = kNaN;
    }
    Series raw_speed = fusion_held_series(ds, cfg.gps_speed, t), raw_course = fusion_held_series(ds, cfg.gps_course, t);
    // A fix "gps_valid" rejects is no fix: its speed and course (often the
    // last good ones, held) are not the car's. Nor is one that has stopped
    // changing while it says the car moves: a logger repeating its last fix
    // through a loss, without a "gps_valid" to say so.
    const std::vector<std::uint8_t> frozen =
        fusion_frozen_fixes(t, ptr(lat), ptr(lon), ptr(raw_speed), ptr(raw_course), standstill_speed(cfg));
    auto usable = [&](Series s) {
        if (s)
            for (std::size_t i = 0; i < n; ++i)
                if ((valid && (*valid)[i] == 0.0) || frozen[i]) (*s)[i] = kNaN;
        return s;
    };
    const Series speed = usable(std::move(raw_speed));
    const Series course = usable(std::move(raw_course));
    const bool has_accel = f[0] && f[1] && f[2];
    const Eigen::Vector3d has_gyro(w[0] ? 1.0 : 0.0, w[1] ? 1.0 : 0.0, w[2] ? 1.0 : 0.0);
    const std::vector<LogGap> gaps = fusion_log_gaps(t);
    const AlongTrack track = speed ? along_track_acceleration(t, *speed, f[0] ? &*f[0] : nullptr, gaps)
                                   : AlongTrack{std::vector<double>(n, kNaN), std::vector<double>(n, kNaN),
                                                std::vector<double>(n, kNaN), std::vector<double>(n, kNaN)};

    // Standing, the car does not turn: what its gyros read there is their bias.
    std::vector<std::uint8_t> steady;
    std::vector<std::uint8_t> still =
        standstill_mask(t, {ptr(f[0]), ptr(f[1]), ptr(f[2])}, {ptr(w[0]), ptr(w[1]), ptr(w[2])}, ptr(speed),
                        ptr(valid), standstill_speed(cfg), {ptr(lat), ptr(lon)}, &steady);
    if (!has_gyro.any()) still.assign(n, 0);
    // Only rows without a usable speed ask it.
    const bool speed_gaps = !speed || std::any_of(speed->begin(), speed->end(), [](double v) { return !std::isfinite(v); });
    const std::vector<std::uint8_t> stands_unseen = has_accel && speed_gaps && cfg.comp_kinematic
                                                        ? stands_without_speed(t, f, still, steady)
                                                        : std::vector<std::uint8_t>(n, 0);
    const Eigen::Vector3d r_still = standstill_rate_noise({ptr(w[0]), ptr(w[1]), ptr(w[2])}, still);

    OrientationFilter o;
    o.q = initial_attitude(t, f, w, speed, course, valid, cfg);
    o.P = initial_covariance(cfg, o.q, heading_at_start(speed, course, valid, cfg), has_gyro);
    // Until a course is taken as the heading, the heading is nothing measured
    // (its start is a guess): none is shown. A log without a course (a
    // camera's clip, a course channel without a value) has only the gyros'
    // turn from its start, shown as such.
    const bool any_course =
        course && std::any_of(course->begin(), course->end(), [](double c) { return std::isfinite(c); });
    bool heading_known = !any_course || heading_at_start(speed, course, valid, cfg);

    const Eigen::Matrix3d R_a = Eigen::Matrix3d::Identity() * (cfg.accel_noise * cfg.accel_noise);
    const double q_g = cfg.gyro_noise * cfg.gyro_noise;
    const double tau = std::isnan(cfg.gyro_bias_tau) ? 1.0 : std::max(cfg.gyro_bias_tau, 1.0);
    const Eigen::Vector3d q_b = has_gyro * (2.0 * cfg.gyro_bias_std * cfg.gyro_bias_std / tau);
    const double gate = cfg.accel_gate * kOrientationG;

    std::array<std::vector<double>, 3> out;
    for (auto& v : out) v.assign(n, kNaN);
    std::optional<Msg> stopped;
    std::size_t i_end = n - 1;  // the last row the filter reached
    std::size_t next_gap = 0;
    CourseCheck course_check;
    double followed_at = -kInf;  // s, the last row that was moving
    constexpr double kStillMoving = 2.0;
    constexpr int kRestBatch = 10;
    Eigen::Vector3d rest_sum = Eigen::Vector3d::Zero();
    int rest_count = 0;
    // The forward accelerometer's mean over the car's last stand: gravity's
    // share of it on that spot, against which a start shows as a change.
    double stand_forward = kNaN, stand_sum = 0.0;
    std::size_t stand_rows = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!fusion_tick(progress, i, n)) return FusionOutput{{}, Msg{"calcul interrompu", "computation cancelled"}};
        double dt = 0.0;
        if (i > 0) {
            dt = t[i] - t[i - 1];
            dt = std::isfinite(dt) ? std::clamp(dt, 1e-4, 1.0) : 1e-4;
        }
        const Eigen::Vector3d wm(at(w[0], i), at(w[1], i), at(w[2], i));
        const double v = speed ? (*speed)[i] : kNaN;

        const Eigen::Vector3d wc = wm - o.b;
        if (dt > 0) orientation_predict(o, wc, dt, q_g, q_b);
        if (next_gap < gaps.size() && gaps[next_gap].row == i) {
            // A gap in the log longer than a step can bridge: the attitude
            // carried across it (a second of a turn that went on for
            // longer) is no longer known. Its uncertainty goes back to a
            // start's, the heading's to any, so that gravity and the next
            // courses set it again within a second or two; the bias, which
            // a gap does not change, keeps its own.
            ++next_gap;
            // Nor can the course's turn across the gap be checked against
            // a gyro that was not logged: the check starts afresh.
            course_check = CourseCheck{};
            followed_at = -kInf;
            const Mat6 start = initial_covariance(cfg, o.q, false, has_gyro);
            o.P.topLeftCorner<3, 3>() = start.topLeftCorner<3, 3>();
            o.P.topRightCorner<3, 3>().setZero();
            o.P.bottomLeftCorner<3, 3>().setZero();
        }
        if (still[i] && f[0]) {
            if (i == 0 || !still[i - 1]) stand_sum = 0.0, stand_rows = 0;
            stand_sum += (*f[0])[i];
            stand_forward = stand_sum / double(++stand_rows);
        }
        if (still[i]) {
            // The readings of a tenth of a second at rest, averaged, are one
            // reading of the bias: the same information as each taken in
            // turn, for a tenth of the algebra.
            rest_sum += wm;
            if (++rest_count == kRestBatch || i + 1 == n || !still[i + 1]) {
                orientation_rate_update(o, rest_sum / double(rest_count), r_still / double(rest_count));
                rest_sum.setZero();
                rest_count = 0;
            }
        }

        const double crs = course ? (*course)[i] : kNaN;
        const Eigen::Matrix3d C_pred = rotation_of(o.q);
        const double yaw_rate = C_pred.row(2).dot(wm - o.b);
        course_check.step(crs, yaw_rate, dt, v <= cfg.init_speed_gate);
        // Moving: above the speed gate, along a course that follows the gyro.
        // Otherwise the speed and the course are the receiver's noise, and
        // neither a heading nor an acceleration of the car. Without a gyro
        // there is no turn to check the course against: it is taken as it
        // comes.
        const bool moving = v > cfg.init_speed_gate && (course_check.follows || !has_gyro.any());
        // A car that was moving a moment ago still is while its speed stays
        // above the gate, even when a course or two disagrees with the gyro:
        // at walking pace a cheap receiver's course scatters by degrees, and
        // one fix off by 10° is its noise, not the car stopping. Its turn
        // (speed times the gyro's rate) is then still taken out of the
        // reading of gravity, or a slow U-turn's 3 m/s² across the car is
        // read as 17° of roll. The course is still only taken as the heading
        // while it follows.
        if (moving) followed_at = t[i];
        const bool on_the_move = moving || (v > cfg.init_speed_gate && t[i] - followed_at < kStillMoving);

        if (has_accel) {
            const Eigen::Matrix3d& C = C_pred;
            Eigen::Vector3d m((*f[0])[i], (*f[1])[i], (*f[2])[i]);
            bool take = true, across = false;
            if (cfg.comp_kinematic && std::isfinite(v) && std::isfinite(track.accel[i])) {
                // The car's own acceleration (along its course and towards the
                // centre of its turn) is not gravity. Below the speed that
                // counts as moving the speed's slope may be the receiver's
                // noise, or a last fix still rolling before the zeros of a
                // car at rest, a sharp stop the accelerometer never felt:
                // there, and on a stretch that starts or ends below that
                // speed, the acceleration is taken out only when the reading
                // bears out at least half of it, looking that much more like
                // gravity without it (a start from rest, the end of a
                // braking), never the turn. A receiver creeping about a car
                // at rest says the car speeds up and slows by a metre a
                // second, which the accelerometer's noise bears out by
                // chance, not by half. So too at the speed's first and last
                // second, where the window is cut short and its slope is the
                // noisier.
                //
                // The heading's cosine and sine: the forward axis, levelled.
                const double level = std::hypot(C(0, 0), C(1, 0));
                const double cpsi = level > 0 ? C(0, 0) / level : 1.0, spsi = level > 0 ? C(1, 0) / level : 0.0;
                // The path turns at the heading's rate, (ωy·sin φ + ωz·cos φ)/cos θ,
                // not at the rate about the vertical: the two part by
                // φ̇·sin θ, half a g's worth of a fast roll on a grade.
                const double level_sq = C(2, 1) * C(2, 1) + C(2, 2) * C(2, 2);
                const double heading_rate = level_sq > 1e-6 ? (wc[1] * C(2, 1) + wc[2] * C(2, 2)) / level_sq : yaw_rate;
                const double psi_rate = on_the_move ? heading_rate : 0.0;
                const double vp = std::max(track.speed[i], 0.0), al = track.accel[i];
                const Eigen::Vector3d a_k(al * cpsi - vp * psi_rate * spsi, al * spsi + vp * psi_rate * cpsi, 0.0);
                const Eigen::Vector3d taken = m - C.transpose() * a_k;
                const Eigen::Vector3d e = C.transpose() * Eigen::Vector3d(0.0, 0.0, -kOrientationG);
                // Once the reading has been taken as gravity for a while (a
                // car pulling away slowly, under the moving speed for a
                // second or more) the attitude has leant with it, and that
                // test fails however real the start: there the forward
                // accelerometer's change since the car last stood, over the
                // same second as the speed's, bears it out instead.
                const double speed_slope = track.accel[i] - (*f[0])[i] + track.forward_mean[i];
                const bool felt = std::fabs(track.forward_mean[i] - stand_forward - speed_slope) <
                                  0.5 * std::fabs(speed_slope);
                if ((on_the_move && track.slowest[i] > cfg.init_speed_gate) ||
                    (m - e).norm() - (taken - e).norm() > 0.5 * a_k.norm() || felt)
                    m = taken;
            } else if (cfg.comp_kinematic) {
                // No speed (a GNSS loss, a fix the receiver rejects, no GNSS
                // at all): the car's acceleration is not known, and a reading
                // taken in a turn holds as much of it as of gravity. As in
                // the levelling at the start, only readings taken while the
                // car does not turn serve, and of those only the right axis:
                // the others hold the car's speeding up or braking, which no
                // turn rate shows. Pitch is then the gyro's until the speed
                // is back.
                take = std::fabs(yaw_rate) < kLevelStillRate;
                across = true;
                // Unless the car stands: a car waiting for its first fix
                // still reads gravity, on every axis.
                if (stands_unseen[i]) take = true, across = false;
            }
            const double norm = m.norm();
            if (take && std::isfinite(norm) && std::fabs(norm - kOrientationG) < gate) {
                if (across) orientation_gravity_update_across(o, m, R_a);
                else orientation_gravity_update(o, m, R_a);
            }
        }

        // Heading from the GNSS course, once per fix: a course held on the
        // rows until the next fix is one reading, not one per row, and the
        // gyro turns the heading between fixes. Without a gyro nothing does:
        // the latest course is the heading on every row. Without a course
        // series there is no heading to pull towards.
        const bool fresh = i == 0 || !course || !fusion_same_reading((*course)[i], (*course)[i - 1]) ||
                           (speed && !fusion_same_reading((*speed)[i], (*speed)[i - 1]));
        if ((fresh || !has_gyro.any()) && moving && std::isfinite(crs)) {
            orientation_heading_update(o, crs * kDegToRad);
            heading_known = true;
        }

        // A filter whose numbers are gone would go on adding "no rotation"
        // and show its last angles to the end as if they were measured: it
        // stops here, and says so.
        if (!orientation_sound(o)) {
            stopped = orientation_stopped_at(t[i]);
            i_end = i;
            break;
        }
        const Eigen::Vector3d e = euler_degrees(rotation_of(o.q));
        out[0][i] = e[0];
        out[1][i] = e[1];
        out[2][i] = heading_known ? e[2] : kNaN;
    }
    if (progress) progress->fraction = 1.0;

    const char* names[3] = {"fused_roll", "fused_pitch", "fused_yaw"};
    std::vector<Channel> channels;
    for (int k = 0; k < 3; ++k) {
        Channel ch;
        ch.name = names[k];
        ch.values = std::move(out[k]);
        ch.is_virtual = true;
        if (&t != &ds.time) ch.time = t;
        channels.push_back(std::move(ch));
    }
    FusionOutput result{std::move(channels), std::nullopt};
    result.fault = std::move(stopped);
    ScaleInputs scale;
    scale.t = &t;
    for (std::size_t k = 0; k < 3; ++k) {
        scale.f[k] = ptr(f[k]);
        scale.w[k] = ptr(w[k]);
    }
    scale.lat = ptr(lat);
    scale.lon = ptr(lon);
    scale.speed = ptr(speed);
    scale.course = ptr(course);
    scale.valid = ptr(valid);
    fusion_join(result.fault, fusion_scale_mismatch(scale));
    result.note = fusion_gaps_note(gaps, t, i_end + 1,
                                   {"incertitude d'attitude élargie ensuite pour la rattraper",
                                    "attitude uncertainty widened after it to catch up"});
    fusion_join(result.note, fusion_far_fixes_note(far.fixes, far.first_at));
    return result;
}

} // namespace vorn

