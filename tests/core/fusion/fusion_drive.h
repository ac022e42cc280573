#pragma once
// Drives made for the fusion tests with a known truth: a level car on a
// plane near one reference point, a 100 Hz IMU and a 10 Hz GNSS held at the
// IMU rate, seeded noise; and the measures of how well a run followed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "core/fusion/fusion_mono.h"
#include "fusion_fixture.h"

namespace vorn::test {

constexpr double kPi = std::numbers::pi;
using vorn::kG;
constexpr double kDriveLat0 = 47.2, kLon0 = 5.1, kH0 = 250.0;

// Metres per radian at the reference point, as the filter measures them.
struct Radii {
    double k_n, k_e;
};
inline Radii radii() {
    const double lat = kDriveLat0 * kPi / 180, e2 = 0.0066943799901413165, s = std::sin(lat), D = 1 - e2 * s * s;
    return {6335439.3272928195 / (D * std::sqrt(D)) + kH0, std::cos(lat) * (6378137.0 / std::sqrt(D) + kH0)};
}

// The truth of a level drive at one instant, NED.
struct Truth {
    double n = 0, e = 0, vn = 0, ve = 0, an = 0, ae = 0;
    double yaw = 0, yaw_rate = 0;  // rad, rad/s
};

inline Truth at_rest(double) { return {}; }

inline Truth straight_east(double t) { return {0, 20 * t, 0, 20, 0, 0, kPi / 2, 0}; }

// Clockwise seen from above (turning right), radius 50 m at 20 m/s,
// starting northwards at the origin.
inline Truth circle(double t) {
    const double w = 0.4, r = 50, psi = w * t;
    return {r * std::sin(psi), r * (1 - std::cos(psi)), 20 * std::cos(psi), 20 * std::sin(psi),
            -20 * w * std::sin(psi), 20 * w * std::cos(psi), psi, w};
}

struct DriveOptions {
    double seconds = 20;
    std::array<double, 3> lever{0, 0, 0};
    bool speed_and_course = true;
    bool altitude = true;
    std::array<double, 3> gyro_bias{0, 0, 0};  // °/s added to each gyro axis
    unsigned seed = 1;
    double accel_sigma = 0.02;  // m/s²
    double gyro_sigma = 0.05;   // °/s
    std::size_t fix_every = 10;  // IMU rows per GNSS fix
    bool gyro = true;           // false: no gyro channel at all
};

// 100 Hz IMU, GNSS (10 Hz unless said) held at the IMU rate, seeded noise.
// A car standing keeps the course of its heading.
inline Dataset drive(const std::function<Truth(double)>& truth, const DriveOptions& o = {}) {
    std::mt19937 rng(o.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const Radii k = radii();
    const std::size_t n = std::size_t(o.seconds * 100) + 1;
    Dataset ds;
    const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z", "gps_lat", "gps_lng",
                           "gps_alt", "gps_speed_kmh", "gps_course", "gps_valid"};
    for (const char* name : names) ds.channels.push_back(test::channel(name, std::vector<double>(n)));
    auto col = [&](int i) -> std::vector<double>& { return ds.channels[std::size_t(i)].values; };
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / 100;
        ds.time.push_back(t);
        const Truth x = truth(t);
        const double c = std::cos(x.yaw), s = std::sin(x.yaw);
        // Specific force in the level body frame: the vehicle's acceleration
        // less gravity, turned by −yaw.
        col(0)[i] = c * x.an + s * x.ae + o.accel_sigma * noise(rng);
        col(1)[i] = -s * x.an + c * x.ae + o.accel_sigma * noise(rng);
        col(2)[i] = -kG + o.accel_sigma * noise(rng);
        col(3)[i] = o.gyro_bias[0] + o.gyro_sigma * noise(rng);
        col(4)[i] = o.gyro_bias[1] + o.gyro_sigma * noise(rng);
        col(5)[i] = x.yaw_rate * 180 / kPi + o.gyro_bias[2] + o.gyro_sigma * noise(rng);
        if (i % o.fix_every == 0) {
            const auto [lx, ly, lz] = o.lever;
            const double an = x.n + c * lx - s * ly, ae = x.e + s * lx + c * ly;
            // The antenna turns about the IMU: ω × L in the body, then to NED.
            const double ubx = -x.yaw_rate * ly, uby = x.yaw_rate * lx;
            const double vn = x.vn + c * ubx - s * uby, ve = x.ve + s * ubx + c * uby;
            col(6)[i] = kDriveLat0 + (an + 0.05 * noise(rng)) / k.k_n * 180 / kPi;
            col(7)[i] = kLon0 + (ae + 0.05 * noise(rng)) / k.k_e * 180 / kPi;
            col(8)[i] = kH0 - lz + 0.05 * noise(rng);
            col(9)[i] = std::hypot(vn, ve) * 3.6 + 0.02 * noise(rng);
            const double heading = vn == 0 && ve == 0 ? x.yaw : std::atan2(ve, vn);
            double course = std::fmod(heading * 180 / kPi + 0.1 * noise(rng), 360.0);
            col(10)[i] = course < 0 ? course + 360 : course;
            col(11)[i] = 1;
        } else {
            for (int j = 6; j <= 11; ++j) col(j)[i] = col(j)[i - 1];
        }
    }
    if (!o.speed_and_course) ds.channels.erase(ds.channels.begin() + 9, ds.channels.begin() + 11);
    if (!o.altitude) ds.channels.erase(ds.channels.begin() + 8);
    if (!o.gyro) ds.channels.erase(ds.channels.begin() + 3, ds.channels.begin() + 6);
    return ds;
}

// A level drive in phases, each held for its seconds with a constant
// acceleration along the path (m/s²) and yaw rate (°/s, turning right when
// positive), from the speed v0 (m/s) and heading yaw0 (degrees); integrated
// at 100 Hz, for `drive`.
struct Phase {
    double seconds, accel = 0, yaw_rate = 0;
};
inline std::function<Truth(double)> phases(double v0, double yaw0, const std::vector<Phase>& list) {
    std::vector<Truth> table;
    Truth x;
    x.yaw = yaw0 * kPi / 180;
    double v = v0, end = 0;
    for (const Phase& p : list) {
        end += p.seconds;
        const double w = p.yaw_rate * kPi / 180;
        while (double(table.size()) < std::round(end * 100)) {
            // A car braking to a stop stays stopped.
            const double v_next = std::max(0.0, v + p.accel * 0.01), a = (v_next - v) / 0.01;
            const double c = std::cos(x.yaw), s = std::sin(x.yaw);
            x.vn = v * c;
            x.ve = v * s;
            x.an = a * c - v * w * s;
            x.ae = a * s + v * w * c;
            x.yaw_rate = w;
            table.push_back(x);
            x.n += x.vn * 0.01;
            x.e += x.ve * 0.01;
            v = v_next;
            x.yaw += w * 0.01;
        }
    }
    table.push_back(table.back());
    return [table = std::move(table)](double t) {
        return table[std::min(table.size() - 1, std::size_t(std::max(0.0, std::round(t * 100))))];
    };
}

// A car standing level facing east for 30 s at 100 Hz, as a logger records
// it: the accelerometer reads (0, 0, −9.81) m/s² plus seeded noise of σ
// `accel_sigma` on each axis, the gyros read 0, and a 10 Hz fix is held at
// the IMU rate. The first fix still carries the 1.2 m/s and the 90° course
// of the car rolling to its stop; the later ones read 0 m/s about the same
// place, σ `fix_sigma` m apart. With `creep` they wander instead, as a
// receiver's do at rest: the position drifts a metre or two, the speed reads
// walking pace and the course points wherever the last step went, ±20°.
struct Standing {
    double accel_sigma = 0.3;
    double fix_sigma = 0.02;
    bool creep = false;
};
inline Dataset standing_east(const Standing& o) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const Radii k = radii();
    const std::size_t n = 3001;
    Dataset ds;
    const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z",
                           "gps_lat", "gps_lng", "gps_alt", "gps_speed_kmh", "gps_course"};
    for (const char* name : names) ds.channels.push_back(test::channel(name, std::vector<double>(n)));
    auto col = [&](int i) -> std::vector<double>& { return ds.channels[std::size_t(i)].values; };
    double pn = 0, pe = 0, speed = 1.2, course = 90;
    for (std::size_t i = 0; i < n; ++i) {
        ds.time.push_back(double(i) / 100);
        col(0)[i] = o.accel_sigma * noise(rng);
        col(1)[i] = o.accel_sigma * noise(rng);
        col(2)[i] = -9.81 + o.accel_sigma * noise(rng);
        if (i % 10 == 0) {
            double jn = 0, je = 0;
            if (i > 0 && o.creep) {
                const double dn = 0.1 * noise(rng) - 0.005 * pn, de = 0.1 * noise(rng) - 0.005 * pe;
                pn += dn;
                pe += de;
                speed = std::hypot(dn, de) / 0.1;
                course = std::fmod(std::atan2(de, dn) * 180 / kPi + 20 * noise(rng) + 720, 360.0);
            } else if (i > 0) {
                speed = 0;
                jn = o.fix_sigma * noise(rng);
                je = o.fix_sigma * noise(rng);
            }
            col(6)[i] = kDriveLat0 + (pn + jn) / k.k_n * 180 / kPi;
            col(7)[i] = kLon0 + (pe + je) / k.k_e * 180 / kPi;
            col(8)[i] = kH0;
            col(9)[i] = speed * 3.6;
            col(10)[i] = course;
        } else {
            for (int j = 6; j <= 10; ++j) col(j)[i] = col(j)[i - 1];
        }
    }
    return ds;
}

// The settings the program proposes for `ds`, in `mode`.
inline FusionConfig mode_config(const Dataset& ds, FusionMode mode) {
    FusionConfig cfg = FusionConfig::for_recording(ds);
    cfg.mode = mode;
    return cfg;
}

inline const std::vector<double>& values(const FusionOutput& out, const char* name) {
    for (const Channel& ch : out.channels)
        if (ch.name == name) return ch.values;
    static const std::vector<double> none;
    ADD_FAILURE() << "no channel " << name;
    return none;
}


// Worst horizontal distance (m) between the fused position and the truth
// over the samples from `from` s to the end less `to_end` s.
inline double worst_position_error(const FusionOutput& out, const Dataset& ds, const std::function<Truth(double)>& truth,
                            double from, double to_end) {
    const Radii k = radii();
    const auto &lat = values(out, "fused_lat"), &lon = values(out, "fused_lon");
    double worst = 0;
    for (std::size_t i = 0; i < ds.time.size(); ++i) {
        if (ds.time[i] < from || ds.time[i] > ds.time.back() - to_end) continue;
        const Truth x = truth(ds.time[i]);
        const double dn = (lat[i] - kDriveLat0) * kPi / 180 * k.k_n - x.n, de = (lon[i] - kLon0) * kPi / 180 * k.k_e - x.e;
        worst = std::max(worst, std::isfinite(dn + de) ? std::hypot(dn, de) : 1e9);
    }
    return worst;
}

// Largest |value − expected| over the samples from `from` s to the end less `to_end` s.
inline double worst_gap(const std::vector<double>& v, const Dataset& ds, double expected, double from, double to_end) {
    double worst = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (ds.time[i] >= from && ds.time[i] <= ds.time.back() - to_end)
            worst = std::max(worst, std::isfinite(v[i]) ? std::fabs(v[i] - expected) : 1e9);
    return worst;
}


// A road drive as cars make them, minutes long, with its truth: a 100 Hz
// IMU on a car that stands, starts, runs figure-eights (turns of 20–30 °/s
// at about 15 m/s, straights up to 45 m/s, braking and accelerating with
// the jerk of a driver's foot), climbs and descends grades of up to ±6 %,
// and stops; a GNSS held on the IMU rows at `fix_hz` with noise on every
// value. The body does not roll on its springs: truth roll is 0, pitch the
// grade's.
struct RoadOptions {
    double seconds = 300;
    double fix_hz = 10;
    double speed_sigma = 0.05;   // m/s
    double course_sigma = 0.3;   // degrees
    double pos_sigma = 0.3;      // m
    double accel_sigma = 0.05;   // m/s²
    double gyro_sigma = 0.05;    // °/s
    std::array<double, 3> gyro_bias{0.02, -0.02, 0.02};  // °/s
    double grade = 0.06;         // peak grade (rise over run)
    double grade_length = 900;   // m of road per grade cycle
    bool drive = true;           // false: the car stays parked throughout
    // GNSS outages [from, to) s: empty cells, or (`held_loss`) the last
    // values held with "gps_valid" 0.
    std::vector<std::array<double, 2>> losses;
    bool held_loss = false;
    // Stretches [from, to) s where a parked car's receiver wanders at
    // walking pace: its speed reads 0.5–2.5 m/s, its course anywhere.
    std::vector<std::array<double, 2>> wander;
    unsigned seed = 3;
};

struct RoadTruth {
    std::vector<double> roll, pitch, yaw;  // degrees, yaw in [0, 360)
    std::vector<double> speed;             // m/s along the road
};

// The driver's plan: each step holds its seconds, easing towards its
// acceleration along the road (m/s²) and its yaw rate (°/s, right turns
// positive) with a time constant of 0.4 s.
inline std::vector<Phase> road_plan(double seconds) {
    std::vector<Phase> plan{{20, 0, 0}, {7.5, 2, 0}};  // parked, then away to 15 m/s
    for (int lap = 0; plan.size() < 2000; ++lap) {
        const double turn = lap % 2 ? -1 : 1;
        plan.push_back({270.0 / 25, 0, 25 * turn});                 // the loop of the eight
        plan.push_back({10, 2, 0});                                 // to 35 m/s
        plan.push_back({4, 0, 0});
        plan.push_back({20.0 / 3, -3, 0});                          // back to 15 m/s
        plan.push_back({270.0 / 20, 0, -20 * turn});                // the other loop
        plan.push_back({12, 2.5, 0});                               // to 45 m/s
        plan.push_back({7.5, -4, 0});                               // to 15 m/s
        if (lap % 3 == 2) {
            plan.push_back({5, -3, 0});                             // a stop
            plan.push_back({15, 0, 0});
            plan.push_back({7.5, 2, 0});
        }
        double total = 0;
        for (const Phase& p : plan) total += p.seconds;
        if (total > seconds) break;
    }
    return plan;
}

inline Dataset road_drive(const RoadOptions& o, RoadTruth* truth = nullptr) {
    std::mt19937 rng(o.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const Radii k = radii();
    const std::size_t n = std::size_t(std::llround(o.seconds * 100)) + 1;
    const std::vector<Phase> plan = o.drive ? road_plan(o.seconds) : std::vector<Phase>{{o.seconds + 1, 0, 0}};
    Dataset ds;
    const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z", "gps_lat", "gps_lng",
                           "gps_alt", "gps_speed_kmh", "gps_course", "gps_valid"};
    for (const char* name : names) ds.channels.push_back(test::channel(name, std::vector<double>(n)));
    auto col = [&](int i) -> std::vector<double>& { return ds.channels[std::size_t(i)].values; };
    RoadTruth x;
    auto inside = [](const std::vector<std::array<double, 2>>& spans, double t) {
        return std::any_of(spans.begin(), spans.end(), [t](const auto& s) { return t >= s[0] && t < s[1]; });
    };

    const double dt = 0.01, G = o.grade, L = o.grade_length;
    double v = 0, a = 0, psi = 0.3, psi_rate = 0, dist = 0, pn = 0, pe = 0, pd = 0;
    double phase_end = plan[0].seconds, wander_n = 0, wander_e = 0;
    std::size_t phase = 0, fix_row = 0;
    const double fix_every = 100.0 / o.fix_hz;
    double next_fix = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) * dt;
        ds.time.push_back(t);
        while (phase + 1 < plan.size() && t >= phase_end) phase_end += plan[++phase].seconds;
        const Phase& p = plan[phase];
        // The foot and the hands ease in; a car braking to rest stays there.
        const double a_goal = v <= 0 && p.accel < 0 ? 0 : p.accel;
        a += (a_goal - a) * dt / 0.4;
        if (v <= 0 && a < 0) a = 0;
        psi_rate += (p.yaw_rate * kPi / 180 - psi_rate) * dt / 0.4;
        const double w_psi = v > 0.5 ? psi_rate : psi_rate * v / 0.5;  // no turning on the spot

        // Grade along the distance run; pitch nose up.
        const double arg = 2 * kPi * dist / L;
        const double slope = G * std::sin(arg);
        const double theta = std::atan(slope);
        const double theta_rate = G * 2 * kPi / L * std::cos(arg) / (1 + slope * slope) * v;
        const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(psi), sp = std::sin(psi);
        // Velocity along the road d, its acceleration v̇·d + v·ḋ, and the
        // specific force (acceleration less gravity) in body axes.
        const double dn = ct * cp, de = ct * sp, dd = -st;
        const double ddn = -st * theta_rate * cp - ct * sp * w_psi, dde = -st * theta_rate * sp + ct * cp * w_psi,
                     ddd = -ct * theta_rate;
        const double fn = a * dn + v * ddn, fe = a * de + v * dde, fd = a * dd + v * ddd - kG;
        const double f1x = cp * fn + sp * fe, f1y = -sp * fn + cp * fe, f1z = fd;
        col(0)[i] = ct * f1x - st * f1z + o.accel_sigma * noise(rng);
        col(1)[i] = f1y + o.accel_sigma * noise(rng);
        col(2)[i] = st * f1x + ct * f1z + o.accel_sigma * noise(rng);
        // Body rates with no roll: p = −ψ̇ sin θ, q = θ̇, r = ψ̇ cos θ.
        col(3)[i] = (-w_psi * st) * 180 / kPi + o.gyro_bias[0] + o.gyro_sigma * noise(rng);
        col(4)[i] = theta_rate * 180 / kPi + o.gyro_bias[1] + o.gyro_sigma * noise(rng);
        col(5)[i] = (w_psi * ct) * 180 / kPi + o.gyro_bias[2] + o.gyro_sigma * noise(rng);

        x.roll.push_back(0);
        x.pitch.push_back(theta * 180 / kPi);
        x.yaw.push_back(std::fmod(std::fmod(psi * 180 / kPi, 360) + 360, 360));
        x.speed.push_back(v);

        if (double(i) + 1e-9 >= next_fix) {
            next_fix += fix_every;
            double speed = v * ct, course = psi;
            double wn = 0, we = 0;
            if (inside(o.wander, t)) {
                // A receiver at rest wandering: steps of a metre a second.
                const double step_n = 0.8 * noise(rng) - 0.05 * wander_n, step_e = 0.8 * noise(rng) - 0.05 * wander_e;
                wander_n += step_n / o.fix_hz;
                wander_e += step_e / o.fix_hz;
                speed = std::hypot(step_n, step_e);
                course = std::atan2(step_e, step_n);
            }
            wn = wander_n;
            we = wander_e;
            col(6)[i] = kDriveLat0 + (pn + wn + o.pos_sigma * noise(rng)) / k.k_n * 180 / kPi;
            col(7)[i] = kLon0 + (pe + we + o.pos_sigma * noise(rng)) / k.k_e * 180 / kPi;
            col(8)[i] = kH0 - pd + o.pos_sigma * noise(rng);
            col(9)[i] = std::max(0.0, speed + o.speed_sigma * noise(rng)) * 3.6;
            const double c = std::fmod(course * 180 / kPi + o.course_sigma * noise(rng) + 720, 360.0);
            col(10)[i] = c;
            col(11)[i] = 1;
            fix_row = i;
        } else {
            for (int j = 6; j <= 11; ++j) col(j)[i] = col(j)[fix_row];
        }
        if (inside(o.losses, t)) {
            if (o.held_loss) {
                for (int j = 6; j <= 10; ++j) col(j)[i] = col(j)[i > 0 ? i - 1 : 0];
                col(11)[i] = 0;
            } else {
                for (int j = 6; j <= 11; ++j) col(j)[i] = kNaN;
            }
        }

        pn += v * dn * dt;
        pe += v * de * dt;
        pd += v * dd * dt;
        dist += v * dt;
        psi += w_psi * dt;
        v = std::max(0.0, v + a * dt);
    }
    if (truth) *truth = std::move(x);
    return ds;
}

// The logger of a drive turned nose up by `degrees` about its y axis on
// the car: each reading of the car's body seen in the logger's axes.
inline void pitch_logger(Dataset& ds, double degrees) {
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    for (const auto& [x, z] : {std::pair{0, 2}, std::pair{3, 5}}) {
        auto& vx = ds.channels[std::size_t(x)].values;
        auto& vz = ds.channels[std::size_t(z)].values;
        for (std::size_t i = 0; i < vx.size(); ++i) {
            const double bx = vx[i], bz = vz[i];
            vx[i] = c * bx - s * bz;
            vz[i] = s * bx + c * bz;
        }
    }
}

// Two runs gave the very same channels, bit for bit.
inline void expect_same_channels(const FusionOutput& a, const FusionOutput& b) {
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t c = 0; c < a.channels.size(); ++c) {
        ASSERT_EQ(a.channels[c].values.size(), b.channels[c].values.size());
        EXPECT_EQ(std::memcmp(a.channels[c].values.data(), b.channels[c].values.data(),
                              a.channels[c].values.size() * sizeof(double)),
                  0)
            << a.channels[c].name;
    }
}

// Root mean square and largest absolute angle error (degrees, wrapped) over
// the samples of `out` from `from` s until `to` s; a non-finite output counts as
// 180°.
struct AngleError {
    double rms = 0, max = 0;
    double at = 0;  // s, where the largest error is
};
inline AngleError angle_error(const std::vector<double>& out, const std::vector<double>& truth,
                              const std::vector<double>& t, double from = 0, double to = kInf) {
    double sum = 0, worst = 0, at = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < out.size() && i < truth.size(); ++i) {
        if (t[i] < from || !(t[i] < to)) continue;
        const double e = std::isfinite(out[i]) ? std::fabs(std::remainder(out[i] - truth[i], 360.0)) : 180.0;
        sum += e * e;
        if (e > worst) {
            worst = e;
            at = t[i];
        }
        ++count;
    }
    return {count ? std::sqrt(sum / double(count)) : 0.0, worst, at};
}

} // namespace vorn::test
