#pragma once
// Drives in scenes, with their truth, for the cases a road drive does not
// make: a car that creeps and turns below walking pace, a unit standing
// tilted on its mount, a receiver that reports a speed at rest and whose
// position drifts slowly as real ones do, a fix that comes first while the
// car already rolls, a logger that repeats its last fix through a loss.
// The body rolls in corners (half a degree per m/s² across the car, outwards)
// and squats and dives along the path, and the road climbs and falls.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "fusion_drive.h"

namespace vorn::test {

// One step of the scene: `seconds` long, towards the speed `speed` m/s at
// `accel` m/s² at most, turning at `yaw_rate` °/s (right turns positive)
// while the car moves; the foot and the hands ease in over 0.3 s.
struct Step {
    double seconds, speed = 0, accel = 2, yaw_rate = 0;
};

struct SceneOptions {
    std::vector<Step> steps;
    double speed0 = 0;              // m/s at the first sample
    double yaw0 = 30;               // degrees
    double imu_hz = 100;
    double fix_hz = 10;             // 0: a fix on every IMU row
    double gnss_from = 0;           // s: no GNSS cell before
    double grade = 0.05;            // peak grade, rise over run
    double grade_length = 700;      // m of road per grade cycle
    double mount_roll = 0, mount_pitch = 0;  // degrees, the unit on its mount
    double body_roll = 0.5;         // degrees per m/s² across the car
    double body_pitch = 0.3;        // degrees per m/s² along it (nose down braking)
    std::array<double, 3> gyro_bias{0.02, -0.02, 0.02};  // °/s
    double accel_sigma = 0.05, gyro_sigma = 0.05;        // m/s², °/s
    double speed_sigma = 0.05;      // m/s on the move
    double rest_speed_sigma = 0.17; // m/s per axis of a receiver's velocity at rest
    double course_sigma = 0.3;      // degrees on the move
    double pos_sigma = 0.3;         // m, the slow drift of the position
    double pos_tau = 60;            // s, its correlation time
    double pos_jitter = 0.02;       // m, white on each fix
    bool valid_column = true;
    // [from, to) s where the logger repeats its last fix (no "gps_valid" 0).
    std::vector<std::array<double, 2>> frozen;
    unsigned seed = 5;
};

struct SceneTruth {
    std::vector<double> roll, pitch, yaw, speed;  // degrees (yaw in [0, 360)), m/s
};

inline Dataset scene_drive(const SceneOptions& o, SceneTruth* truth = nullptr) {
    std::mt19937 rng(o.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 360.0);
    const Radii k = radii();
    double total = 0;
    for (const Step& s : o.steps) total += s.seconds;
    const double dt = 1.0 / o.imu_hz;
    const std::size_t n = std::size_t(std::llround(total * o.imu_hz));

    // The path first, then the attitude it makes, then the readings.
    std::vector<double> t(n), v(n), psi(n), theta(n), phi(n), pn(n), pe(n), pd(n), a_long(n), a_lat(n), wpsi(n);
    double speed = o.speed0, heading = o.yaw0 * kPi / 180, dist = 0, rate = 0, acc = 0, n_ = 0, e_ = 0, d_ = 0;
    std::size_t step = 0;
    double step_end = o.steps.empty() ? kInf : o.steps[0].seconds;
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = double(i) * dt;
        while (step + 1 < o.steps.size() && t[i] >= step_end) step_end += o.steps[++step].seconds;
        const Step& s = o.steps[step];
        const double want = std::clamp((s.speed - speed) / 0.5, -s.accel, s.accel);
        acc += (want - acc) * std::min(1.0, dt / 0.3);
        rate += (s.yaw_rate * kPi / 180 - rate) * std::min(1.0, dt / 0.3);
        const double w = speed > 0.02 ? rate : 0.0;
        const double slope = o.grade * std::sin(2 * kPi * dist / o.grade_length);
        v[i] = speed;
        psi[i] = heading;
        wpsi[i] = w;
        a_long[i] = acc;
        a_lat[i] = speed * w;
        theta[i] = std::atan(slope) + o.mount_pitch * kPi / 180 - o.body_pitch * kPi / 180 * acc;
        phi[i] = o.mount_roll * kPi / 180 + o.body_roll * kPi / 180 * a_lat[i];
        const double c = std::cos(std::atan(slope));
        pn[i] = n_;
        pe[i] = e_;
        pd[i] = d_;
        n_ += speed * c * std::cos(heading) * dt;
        e_ += speed * c * std::sin(heading) * dt;
        d_ -= speed * std::sin(std::atan(slope)) * dt;
        dist += speed * dt;
        heading += w * dt;
        speed = std::max(0.0, speed + acc * dt);
        if (speed == 0.0 && acc < 0) acc = 0;
    }
    auto diff = [&](const std::vector<double>& x, std::size_t i) {
        const std::size_t a = i ? i - 1 : 0, b = std::min(n - 1, i + 1);
        return b > a ? (x[b] - x[a]) / (t[b] - t[a]) : 0.0;
    };

    Dataset ds;
    const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z", "gps_lat", "gps_lng",
                           "gps_alt", "gps_speed_kmh", "gps_course", "gps_valid"};
    for (const char* name : names) ds.channels.push_back(test::channel(name, std::vector<double>(n, kNaN)));
    auto col = [&](int c) -> std::vector<double>& { return ds.channels[std::size_t(c)].values; };
    SceneTruth x;
    double drift_n = 0, drift_e = 0, next_fix = o.gnss_from;
    std::size_t fix_row = n;
    const double fix_dt = o.fix_hz > 0 ? 1.0 / o.fix_hz : 0.0;
    const double keep = std::exp(-fix_dt / o.pos_tau), push = o.pos_sigma * std::sqrt(1 - keep * keep);
    drift_n = o.pos_sigma * noise(rng);
    drift_e = o.pos_sigma * noise(rng);
    auto in = [](const std::vector<std::array<double, 2>>& spans, double s) {
        return std::any_of(spans.begin(), spans.end(), [s](const auto& w) { return s >= w[0] && s < w[1]; });
    };
    for (std::size_t i = 0; i < n; ++i) {
        ds.time.push_back(t[i]);
        const double ps = psi[i], th = theta[i], ph = phi[i];
        const double cps = std::cos(ps), sps = std::sin(ps), cth = std::cos(th), sth = std::sin(th),
                     cph = std::cos(ph), sph = std::sin(ph);
        // Body → NED, yaw then pitch then roll.
        const double C[3][3] = {{cth * cps, sph * sth * cps - cph * sps, cph * sth * cps + sph * sps},
                                {cth * sps, sph * sth * sps + cph * cps, cph * sth * sps - sph * cps},
                                {-sth, sph * cth, cph * cth}};
        // The path's acceleration, NED, from the positions it ran through.
        auto second = [&](const std::vector<double>& p) {
            return i > 0 && i + 1 < n ? (p[i + 1] - 2 * p[i] + p[i - 1]) / (dt * dt) : 0.0;
        };
        const double accel_n = second(pn), accel_e = second(pe), accel_d = second(pd);
        const double f_n = accel_n, f_e = accel_e, f_d = accel_d - kG;
        for (int r = 0; r < 3; ++r)
            col(r)[i] = C[0][r] * f_n + C[1][r] * f_e + C[2][r] * f_d + o.accel_sigma * noise(rng);
        const double dph = diff(phi, i), dth = diff(theta, i), dps = wpsi[i];
        const double w[3] = {dph - dps * sth, dth * cph + dps * sph * cth, -dth * sph + dps * cph * cth};
        for (int r = 0; r < 3; ++r)
            col(3 + r)[i] = w[r] * 180 / kPi + o.gyro_bias[std::size_t(r)] + o.gyro_sigma * noise(rng);

        x.roll.push_back(ph * 180 / kPi);
        x.pitch.push_back(th * 180 / kPi);
        x.yaw.push_back(std::fmod(std::fmod(ps * 180 / kPi, 360) + 360, 360));
        x.speed.push_back(v[i]);

        if (t[i] + 1e-9 >= next_fix) {
            next_fix = fix_dt > 0 ? next_fix + fix_dt : t[i];
            drift_n = keep * drift_n + push * noise(rng);
            drift_e = keep * drift_e + push * noise(rng);
            double speed_fix, course_fix;
            const double cg = std::cos(theta[i] - o.mount_pitch * kPi / 180);
            if (v[i] < 0.05) {
                // A receiver at rest: a velocity of noise, in any direction.
                const double vn = o.rest_speed_sigma * noise(rng), ve = o.rest_speed_sigma * noise(rng);
                speed_fix = std::hypot(vn + v[i] * cps, ve + v[i] * sps);
                course_fix = uniform(rng);
            } else {
                const double vn = v[i] * cg * cps + o.speed_sigma * noise(rng),
                             ve = v[i] * cg * sps + o.speed_sigma * noise(rng);
                speed_fix = std::hypot(vn, ve);
                course_fix = std::fmod(std::atan2(ve, vn) * 180 / kPi + o.course_sigma * noise(rng) + 720, 360.0);
            }
            col(6)[i] = kDriveLat0 + (pn[i] + drift_n + o.pos_jitter * noise(rng)) / k.k_n * 180 / kPi;
            col(7)[i] = kLon0 + (pe[i] + drift_e + o.pos_jitter * noise(rng)) / k.k_e * 180 / kPi;
            col(8)[i] = kH0 - pd[i] + 0.3 * noise(rng);
            col(9)[i] = speed_fix * 3.6;
            col(10)[i] = course_fix;
            col(11)[i] = 1;
            fix_row = i;
        } else if (fix_row < n) {
            for (int c = 6; c <= 11; ++c) col(c)[i] = col(c)[fix_row];
        }
        if (i > 0 && in(o.frozen, t[i]))
            for (int c = 6; c <= 11; ++c) col(c)[i] = col(c)[i - 1];
    }
    if (!o.valid_column) ds.channels.pop_back();
    if (truth) *truth = std::move(x);
    return ds;
}

} // namespace vorn::test
