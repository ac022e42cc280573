// The three fusion filters over one minute of a car at 100 Hz (6,000
// samples: standing 20 s, then a right turn at 10 m/s), 10 Hz GNSS held on
// the IMU rows.
// Counter: ratio = the run's time / the time of a plain dense 15 × 15
// covariance step (P := Φ·P·Φᵀ + Q, symmetrised) per sample, timed in the
// same process, so the figure holds from one machine to another. The
// orientation run is one pass of 6 × 6 algebra per sample (goal: about
// 5 ms for the 6,000 samples on a desktop machine).
//
//   build/bench/fusion_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include "core/fusion/fusion_run.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSamples = 6000;
constexpr double kPi = std::numbers::pi;

vorn::Channel channel(const char* name, std::vector<double> values) {
    vorn::Channel ch;
    ch.name = name;
    ch.values = std::move(values);
    return ch;
}

// Standing 20 s facing east, 4 s of 2.5 m/s², then 10 m/s with a right
// turn of 9 °/s for 10 s; noisy IMU, fix every tenth row.
vorn::Dataset minute_drive() {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    vorn::Dataset ds;
    std::vector<std::vector<double>> c(11, std::vector<double>(kSamples));
    double n = 0, e = 0, v = 0, yaw = kPi / 2;
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = double(i) / 100;
        ds.time.push_back(t);
        const double a = t >= 20 && t < 24 ? 2.5 : 0.0;
        const double w = t >= 30 && t < 40 ? 9 * kPi / 180 : 0.0;
        c[0][i] = a + 0.05 * noise(rng);
        c[1][i] = v * w + 0.05 * noise(rng);
        c[2][i] = -9.81 + 0.05 * noise(rng);
        c[3][i] = 0.05 * noise(rng);
        c[4][i] = 0.05 * noise(rng);
        c[5][i] = w * 180 / kPi + 0.05 * noise(rng);
        if (i % 10 == 0) {
            c[6][i] = 47.2 + n / 6.37e6 * 180 / kPi;
            c[7][i] = 5.1 + e / 4.33e6 * 180 / kPi;
            c[8][i] = 250;
            c[9][i] = v * 3.6;
            c[10][i] = std::fmod(yaw * 180 / kPi + 360, 360);
        } else {
            for (int k = 6; k < 11; ++k) c[std::size_t(k)][i] = c[std::size_t(k)][i - 1];
        }
        n += v * std::cos(yaw) * 0.01;
        e += v * std::sin(yaw) * 0.01;
        v += a * 0.01;
        yaw += w * 0.01;
    }
    const char* names[] = {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z",
                           "gps_lat", "gps_lng", "gps_alt", "gps_speed_kmh", "gps_course"};
    for (std::size_t k = 0; k < 11; ++k) ds.channels.push_back(channel(names[k], std::move(c[k])));
    return ds;
}

double seconds_of_plain_steps(std::size_t steps) {
    using M = Eigen::Matrix<double, 15, 15>;
    M phi = M::Identity();
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j) phi(i, j) += 1e-3 * std::sin(i * 15.0 + j);
    M P = M::Identity(), Q = M::Identity() * 1e-6;
    const auto t0 = Clock::now();
    for (std::size_t k = 0; k < steps; ++k) {
        const M next = phi * P * phi.transpose() + Q;
        P = (next + next.transpose()) * 0.5;
        P /= P(0, 0);  // keeps the numbers bounded
    }
    benchmark::DoNotOptimize(P(1, 1));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void run_mode(benchmark::State& state, vorn::FusionMode mode) {
    const vorn::Dataset ds = minute_drive();
    vorn::FusionConfig cfg = vorn::FusionConfig::for_recording(ds);
    cfg.mode = mode;
    double run_s = 0, plain_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        vorn::FusionOutput out = vorn::run_fusion(ds, cfg);
        run_s += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(out.channels.data());
        if (out.channels.empty()) state.SkipWithError("the run made nothing");
        state.PauseTiming();
        plain_s += seconds_of_plain_steps(kSamples);
        state.ResumeTiming();
    }
    state.counters["ratio"] = plain_s > 0 ? run_s / plain_s : 0;
}

void BM_FusionOrientation(benchmark::State& state) { run_mode(state, vorn::FusionMode::Orientation); }
void BM_FusionNavigation(benchmark::State& state) { run_mode(state, vorn::FusionMode::Navigation); }
void BM_FusionMono(benchmark::State& state) { run_mode(state, vorn::FusionMode::MonoAntenna); }
BENCHMARK(BM_FusionOrientation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FusionNavigation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FusionMono)->Unit(benchmark::kMillisecond);

} // namespace
