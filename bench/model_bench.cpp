// Channel math at recording scale: both must run at memory speed
// (well under 5 ns per sample).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <vector>

#include "core/filters.h"
#include "core/interp.h"

namespace {

// Keep freed blocks in the heap: glibc otherwise maps and unmaps every output
// above 32 MB, and the figure would measure first-touch page faults (very slow
// in sandboxes) rather than the interpolation.
const bool kHeapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// A 1 kHz channel with a little jitter in its stamps.
void make_channel(std::size_t n, std::vector<double>& t, std::vector<double>& v) {
    t.resize(n);
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = i * 1e-3 + 1e-5 * std::sin(0.37 * i);
        v[i] = std::sin(i * 1e-3) + 0.1 * std::sin(i * 0.05);
    }
}

// 10 M sorted lookups into a one-hour 1 kHz channel.
void BM_ResampleSortedQueries(benchmark::State& state) {
    std::vector<double> t, v;
    make_channel(3'600'000, t, v);
    const std::size_t nq = 10'000'000;
    std::vector<double> q(nq);
    for (std::size_t i = 0; i < nq; ++i) q[i] = 3600.0 * i / nq;
    benchmark::DoNotOptimize(vorn::resample_linear(t, v, q).data()); // fault the heap in once
    for (auto _ : state) {
        auto out = vorn::resample_linear(t, v, q);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(nq) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResampleSortedQueries)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Point lookups by bisection, for comparison: what a cursor read-out costs.
void BM_InterpSortedPointLookups(benchmark::State& state) {
    std::vector<double> t, v;
    make_channel(3'600'000, t, v);
    const std::size_t nq = 1'000'000;
    for (auto _ : state) {
        double acc = 0;
        for (std::size_t i = 0; i < nq; ++i) acc += vorn::interp_sorted(t, v, 3600.0 * i / nq);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(nq) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InterpSortedPointLookups)->Unit(benchmark::kMillisecond);

// One hour at 1 kHz through each display filter.
template <class F>
void run_filter(benchmark::State& state, F filter) {
    std::vector<double> t, v;
    make_channel(3'600'000, t, v);
    v[1000] = NAN;
    benchmark::DoNotOptimize(filter(t, v).data());
    for (auto _ : state) {
        auto out = filter(t, v);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(v.size()) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LowPassHourAt1kHz(benchmark::State& state) {
    run_filter(state, [](const auto& t, const auto& v) { return vorn::low_pass_filter(t, v, 5.0); });
}
BENCHMARK(BM_LowPassHourAt1kHz)->Unit(benchmark::kMillisecond);

void BM_MovingAverageHourAt1kHz(benchmark::State& state) {
    run_filter(state, [](const auto& t, const auto& v) { return vorn::moving_average_filter(t, v, 200.0); });
}
BENCHMARK(BM_MovingAverageHourAt1kHz)->Unit(benchmark::kMillisecond);

} // namespace
