#pragma once
// Drives for the single-antenna tests whose whole attitude is known: a car
// on hilly roads (grades that pitch it, corners that roll its body), with
// stops, a biased and noisy 100 Hz IMU and a GNSS receiver at 1 to 10 Hz
// held on the IMU rows; and a car parked with its receiver wandering.
#include <algorithm>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <numbers>

#include "base/numbers.h"
#include "core/fusion/fusion_mono.h"
#include "fusion_fixture.h"

namespace vorn::test {

// The drives' reference point and its metres per radian, as the filter
// measures them.
struct MonoSite {
    static constexpr double lat = 47.2, lon = 5.1, height = 250.0;
    double k_n, k_e;
};
inline MonoSite mono_site() {
    constexpr double kPi = std::numbers::pi;
    const double lat = MonoSite::lat * kPi / 180, e2 = 0.0066943799901413165, s = std::sin(lat), D = 1 - e2 * s * s;
    return {6335439.3272928195 / (D * std::sqrt(D)) + MonoSite::height,
            std::cos(lat) * (6378137.0 / std::sqrt(D) + MonoSite::height)};
}

inline const std::vector<double>& mono_values(const FusionOutput& out, const char* name) {
    for (const Channel& ch : out.channels)
        if (ch.name == name) return ch.values;
    static const std::vector<double> none;
    ADD_FAILURE() << "no channel " << name;
    return none;
}

// One stretch of a drive: held for `seconds` with a constant acceleration
// along the road (m/s²; a car braking to 0 stays stopped) and yaw rate
// (°/s, turning right when positive).
struct Leg {
    double seconds, accel = 0, yaw_rate = 0;
};

// The truth of one sample: attitude (rad, yaw about down, then pitch, then
// roll), body rates (rad/s) and specific force (m/s², body x forward,
// y right, z down), position and velocity NED (m, m/s).
struct Pose {
    double roll = 0, pitch = 0, yaw = 0;
    std::array<double, 3> rate{}, force{}, pos{}, vel{};
};

struct HillyOptions {
    double v0 = 0, yaw0 = 0;           // m/s, degrees
    double grade = 0.06;               // peak road grade (6 %)
    double hill_m = 900;               // metres from one crest to the next
    double roll_per_g = 4.0;           // degrees of body roll per g of lateral acceleration, outwards
    std::array<double, 3> gyro_bias{0.5, -0.5, 0.5};  // °/s
    double gyro_sigma = 0.05;          // °/s
    double accel_sigma = 0.05;         // m/s²
    std::size_t fix_every = 10;        // IMU rows per GNSS fix (10: 10 Hz)
    double speed_sigma = 0.05;         // m/s, on each horizontal velocity component
    double pos_sigma = 0.3;            // m
    unsigned seed = 4;
};

struct HillyDrive {
    Dataset ds;
    std::vector<Pose> truth;  // one per sample
};

// 100 Hz; the grade follows the distance driven (a sine of `grade` over
// `hill_m`), the body rolls outwards in corners through a 0.3 s lag.
inline HillyDrive hilly_drive(const std::vector<Leg>& legs, const HillyOptions& o = {}) {
    constexpr double kPi = std::numbers::pi;
    std::mt19937 rng(o.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const MonoSite k = mono_site();
    constexpr double dt = 0.01;
    HillyDrive d;
    double v = o.v0, yaw = o.yaw0 * kPi / 180, dist = 0, roll = 0;
    std::array<double, 3> pos{};
    for (const Leg& leg : legs) {
        const std::size_t steps = std::size_t(std::round(leg.seconds / dt));
        for (std::size_t s = 0; s < steps; ++s) {
            const double w = leg.yaw_rate * kPi / 180;
            const double v_next = std::max(0.0, v + leg.accel * dt), a = (v_next - v) / dt;
            const double phase = 2 * kPi * dist / o.hill_m;
            const double grade = o.grade * std::sin(phase), grade_rate = o.grade * 2 * kPi / o.hill_m * std::cos(phase) * v;
            const double pitch = std::atan(grade), pitch_rate = grade_rate / (1 + grade * grade);
            const double yaw_rate = v > 0 ? w : 0.0;  // a car standing does not turn
            const double lat = v * yaw_rate;           // m/s², to the right
            const double roll_target = -o.roll_per_g * kPi / 180 * lat / kG;
            const double roll_rate = (roll_target - roll) / 0.3;
            Pose p;
            p.roll = roll;
            p.pitch = pitch;
            p.yaw = yaw;
            const double cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
            const double cr = std::cos(roll), sr = std::sin(roll);
            // Body rates from the Euler rates.
            p.rate = {roll_rate - yaw_rate * sp, pitch_rate * cr + yaw_rate * cp * sr,
                      -pitch_rate * sr + yaw_rate * cp * cr};
            // The car goes where its nose points: v along the body x axis.
            const std::array<double, 3> u{cp * cy, cp * sy, -sp};
            const std::array<double, 3> du{-sp * cy * pitch_rate - cp * sy * yaw_rate,
                                           -sp * sy * pitch_rate + cp * cy * yaw_rate, -cp * pitch_rate};
            for (int i = 0; i < 3; ++i) p.vel[std::size_t(i)] = v * u[std::size_t(i)];
            p.pos = pos;
            // Specific force: Cᵀ·(a − g) with g = (0, 0, g) NED.
            const std::array<double, 3> acc{a * u[0] + v * du[0], a * u[1] + v * du[1], a * u[2] + v * du[2] - kG};
            const double C[3][3] = {{cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy},
                                    {cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy},
                                    {-sp, sr * cp, cr * cp}};
            for (int i = 0; i < 3; ++i)
                p.force[std::size_t(i)] = C[0][i] * acc[0] + C[1][i] * acc[1] + C[2][i] * acc[2];
            d.truth.push_back(p);
            for (int i = 0; i < 3; ++i) pos[std::size_t(i)] += p.vel[std::size_t(i)] * dt;
            dist += v * dt;
            v = v_next;
            yaw += yaw_rate * dt;
            roll += roll_rate * dt;
        }
    }
    const std::size_t n = d.truth.size();
    const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z", "gps_lat", "gps_lng",
                           "gps_alt", "gps_speed_kmh", "gps_course", "gps_valid"};
    for (const char* name : names) d.ds.channels.push_back(test::channel(name, std::vector<double>(n)));
    auto col = [&](int i) -> std::vector<double>& { return d.ds.channels[std::size_t(i)].values; };
    for (std::size_t i = 0; i < n; ++i) {
        const Pose& p = d.truth[i];
        d.ds.time.push_back(double(i) * dt);
        for (int a = 0; a < 3; ++a) {
            col(a)[i] = p.force[std::size_t(a)] + o.accel_sigma * noise(rng);
            col(3 + a)[i] = p.rate[std::size_t(a)] * 180 / kPi + o.gyro_bias[std::size_t(a)] + o.gyro_sigma * noise(rng);
        }
        if (i % o.fix_every == 0) {
            col(6)[i] = MonoSite::lat + (p.pos[0] + o.pos_sigma * noise(rng)) / k.k_n * 180 / kPi;
            col(7)[i] = MonoSite::lon + (p.pos[1] + o.pos_sigma * noise(rng)) / k.k_e * 180 / kPi;
            col(8)[i] = MonoSite::height - p.pos[2] + o.pos_sigma * noise(rng);
            const double vn = p.vel[0] + o.speed_sigma * noise(rng), ve = p.vel[1] + o.speed_sigma * noise(rng);
            col(9)[i] = std::hypot(vn, ve) * 3.6;
            col(10)[i] = std::fmod(std::atan2(ve, vn) * 180 / kPi + 360, 360.0);
            col(11)[i] = 1;
        } else {
            for (int j = 6; j <= 11; ++j) col(j)[i] = col(j)[i - 1];
        }
    }
    return d;
}

// Ten minutes of figure-eights on hilly roads from a standstill: corners of
// 20 to 30 °/s at 15 to 25 m/s, straights up to 45 m/s, and two stops.
inline std::vector<Leg> hilly_figure_eights() {
    std::vector<Leg> legs{{5}};
    for (int lap = 0; lap < 4; ++lap) {
        const double rate = lap % 2 ? 20 : 30, corner_speed = lap % 2 ? 22 : 15;
        legs.push_back({corner_speed / 3, 3});                 // away
        legs.push_back({360 / rate, 0, rate});                 // right loop
        legs.push_back({8, (45 - corner_speed) / 8});          // straight, up to 45 m/s
        legs.push_back({6});
        legs.push_back({8, -(45 - corner_speed) / 8});         // back to corner speed
        legs.push_back({360 / rate, 0, -rate});                // left loop
        legs.push_back({10});
        if (lap == 1 || lap == 3) {
            legs.push_back({corner_speed / 5 + 1, -5});        // brake to a stop
            legs.push_back({20});                              // and stand
        } else {
            legs.push_back({corner_speed / 3, -3});
        }
        legs.push_back({4, 0, 0});
    }
    double total = 0;
    for (const Leg& l : legs) total += l.seconds;
    legs.push_back({std::max(5.0, 600 - total)});  // parked until ten minutes
    return legs;
}

// Roll and heading errors of a run against the truth, from sample `from`.
struct AngleErrors {
    double roll_rms = 0, roll_max = 0, yaw_rms = 0, yaw_max = 0;
};
inline AngleErrors angle_errors(const FusionOutput& out, const std::vector<Pose>& truth, std::size_t from = 0) {
    constexpr double kPi = std::numbers::pi;
    const auto &roll = mono_values(out, "fused_roll"), &yaw = mono_values(out, "fused_yaw");
    AngleErrors e;
    double r2 = 0, y2 = 0, count = 0;
    for (std::size_t i = from; i < truth.size(); ++i) {
        const double dr = std::isfinite(roll[i]) ? std::remainder(roll[i] - truth[i].roll * 180 / kPi, 360.0) : 1e9;
        const double dy = std::isfinite(yaw[i]) ? std::remainder(yaw[i] - truth[i].yaw * 180 / kPi, 360.0) : 1e9;
        r2 += dr * dr;
        y2 += dy * dy;
        count += 1;
        e.roll_max = std::max(e.roll_max, std::fabs(dr));
        e.yaw_max = std::max(e.yaw_max, std::fabs(dy));
    }
    e.roll_rms = std::sqrt(r2 / count);
    e.yaw_rms = std::sqrt(y2 / count);
    return e;
}

// The greatest turn of "fused_yaw" away from its first value (degrees,
// unwrapped): how far a heading that should hold has wandered.
inline double heading_wander(const FusionOutput& out) {
    const auto& yaw = mono_values(out, "fused_yaw");
    double first = kNaN, prev = kNaN, turned = 0, worst = 0;
    for (double y : yaw) {
        if (!std::isfinite(y)) continue;
        if (std::isnan(first)) first = prev = y;
        turned += std::remainder(y - prev, 360.0);
        prev = y;
        worst = std::max(worst, std::fabs(turned));
    }
    return std::isnan(first) ? 1e9 : worst;
}

// A car parked facing east on a slight slope (roll, pitch in degrees) for
// `seconds` at 100 Hz, its gyros reading `gyro_bias` °/s plus noise, its
// accelerometers gravity plus the idling engine's shake. The 10 Hz fix
// reads a few centimetres of noise and 0.1 km/h; in each of the `wander`
// stretches (start s, length s) the receiver wanders at walking pace
// instead, its course pointing wherever its last step went.
struct Parked {
    double seconds = 600, roll = -1.8, pitch = 1.65;
    std::array<double, 3> gyro_bias{0.5, -0.5, 0.5};
    double gyro_sigma = 0.1, accel_sigma = 0.05;
    std::vector<std::array<double, 2>> wander{};
    unsigned seed = 9;
};
inline Dataset parked(const Parked& o) {
    constexpr double kPi = std::numbers::pi;
    std::mt19937 rng(o.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const MonoSite k = mono_site();
    const std::size_t n = std::size_t(o.seconds * 100) + 1;
    const double r = o.roll * kPi / 180, p = o.pitch * kPi / 180;
    const std::array<double, 3> g{kG * std::sin(p), -kG * std::sin(r) * std::cos(p), -kG * std::cos(r) * std::cos(p)};
    Dataset ds;
    const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z",
                           "gps_lat", "gps_lng", "gps_alt", "gps_speed_kmh", "gps_course"};
    for (const char* name : names) ds.channels.push_back(test::channel(name, std::vector<double>(n)));
    auto col = [&](int i) -> std::vector<double>& { return ds.channels[std::size_t(i)].values; };
    double pn = 0, pe = 0, course = 90;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / 100;
        ds.time.push_back(t);
        for (int a = 0; a < 3; ++a) {
            col(a)[i] = g[std::size_t(a)] + o.accel_sigma * noise(rng);
            col(3 + a)[i] = o.gyro_bias[std::size_t(a)] + o.gyro_sigma * noise(rng);
        }
        if (i % 10 != 0) {
            for (int j = 6; j <= 10; ++j) col(j)[i] = col(j)[i - 1];
            continue;
        }
        const bool wandering = std::any_of(o.wander.begin(), o.wander.end(),
                                           [&](const std::array<double, 2>& w) { return t >= w[0] && t < w[0] + w[1]; });
        double speed = 0.1 / 3.6 * std::fabs(noise(rng));
        if (wandering) {
            // Steps of about 1.4 m/s, pulled back towards where the car is.
            const double dn = 0.14 * noise(rng) - 0.01 * pn, de = 0.14 * noise(rng) - 0.01 * pe;
            pn += dn;
            pe += de;
            speed = std::hypot(dn, de) / 0.1;
            course = std::fmod(std::atan2(de, dn) * 180 / kPi + 10 * noise(rng) + 720, 360.0);
        }
        col(6)[i] = MonoSite::lat + (pn + 0.03 * noise(rng)) / k.k_n * 180 / kPi;
        col(7)[i] = MonoSite::lon + (pe + 0.03 * noise(rng)) / k.k_e * 180 / kPi;
        col(8)[i] = MonoSite::height + 0.05 * noise(rng);
        col(9)[i] = speed * 3.6;
        col(10)[i] = course;
    }
    return ds;
}

} // namespace vorn::test
